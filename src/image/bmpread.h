// bmpread: Windows and OS/2 bitmaps of 1, 4, 8, 16, 24 and 32 bits, plain,
// run-length encoded (RLE8, RLE4) or with bit-field masks, bottom-up or
// top-down. Rows come out as RGB; an index beyond the map is black. The
// alpha of 32-bit pixels is dropped, as most writers leave it unset.
// A bottom-up or run-length encoded file is read whole before its first
// (top) row is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/rowreader.h"

namespace zorvex {

class TBmpReader final : public TRowReader {
  public:
    bool Start(TPictureSource& source, TRowImage& image, TPicReport& report) override;
    bool ReadRow(uint8_t* row, TPicReport& report) override;

  private:
    struct TMask {
        uint32_t Bits = 0;
        int Shift = 0;
        int Width = 0;  // in bits, from the lowest set to the highest
    };

    bool ReadHeader(TPicReport& report);
    bool SetMasks(const uint32_t masks[3], TPicReport& report);
    bool ReadStored(TPicReport& report);
    bool DecodeRle(TPicReport& report);
    void Convert(const uint8_t* stored, uint8_t* row) const;
    uint8_t Field(uint32_t pixel, const TMask& mask) const;

    TPictureSource* Source = nullptr;
    int Width = 0;
    int Height = 0;
    int Depth = 0;  // of a stored row: 1, 4, 8, 16, 24 or 32
    uint32_t Compression = 0;
    size_t Stride = 0;  // a stored row, padded to 4 bytes
    bool TopDown = false;
    TMask Masks[3];            // red, green, blue of 16- and 32-bit pixels
    uint8_t Map[256][3] = {};  // entries beyond the file's map stay black
    // One row for a top-down picture; the whole picture, in file order,
    // for a bottom-up one (its top row is stored last). A run-length
    // encoded picture is kept as 8-bit indexes.
    std::vector<uint8_t> Stored;
    bool Loaded = false;
    int NextRow = 0;
};

}  // namespace zorvex
