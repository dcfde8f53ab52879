// pngread: PNG files through libpng, every colour type and bit depth,
// interlaced or not. Gray pictures (with or without alpha) give one
// component a pixel, the others RGB; 16-bit samples are scaled to 8 bits
// with rounding. Alpha, from an alpha channel or a tRNS chunk, is
// composited on white: a viewer shows what was meant to be seen through as
// the white of a page, not as whatever colour the transparent pixels hold.
// The gamma and background chunks are not applied. An interlaced picture is
// gathered whole before its first row is handed out, each row allocated
// when the first pass that reaches it comes, so that a short file fails
// before a hostile size is allocated.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/rowreader.h"

struct png_struct_def;
struct png_info_def;

namespace zorvex {

class TPngReader final : public TRowReader {
  public:
    TPngReader() = default;
    ~TPngReader() override;
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    bool Start(TPictureSource& source, TRowImage& image, TPicReport& report) override;
    bool ReadRow(uint8_t* row, TPicReport& report) override;

  private:
    void Destroy();
    // Runs one libpng step; libpng's errors jump back here and become the
    // report's code.
    bool Protected(void (*step)(TPngReader&), TPicReport& report);
    static void ReadInfo(TPngReader& self);
    static void ReadNextRow(TPngReader& self);
    static void ReadInterlaced(TPngReader& self);
    static void ReadBytes(png_struct_def* png, uint8_t* bytes, size_t count);
    static void OnError(png_struct_def* png, const char* message);
    static void OnWarning(png_struct_def* png, const char* message);
    void Flatten(const uint8_t* from, uint8_t* row) const;

    TPictureSource* Source = nullptr;
    png_struct_def* Png = nullptr;
    png_info_def* Info = nullptr;
    int Width = 0, Height = 0;
    int Channels = 0;    // in libpng's rows: 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA
    int Components = 0;  // handed out: 1 or 3
    bool Interlaced = false;
    bool Eof = false;           // the source ended inside the file
    bool TooLarge = false;      // the header's size is beyond the limits
    std::string ErrorText;      // libpng's message for the last error
    std::vector<uint8_t> Head;  // the first bytes, read before libpng starts
    size_t HeadAt = 0;
    std::vector<uint8_t> Line;               // one row as libpng gives it
    std::vector<std::vector<uint8_t>> Rows;  // an interlaced picture
    int NextRow = 0;
};

}  // namespace zorvex
