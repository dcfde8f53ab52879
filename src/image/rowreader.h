// rowreader: the readers of GIF, BMP, Targa, FITS, PNG and WebP files. Each reads its
// header, then hands out the picture one row at a time, top row first,
// 8-bit samples: one a pixel for grayscale, three (red, green, blue) for
// colour. The output stage makes the bitmap from the rows as it does from
// the JPEG decompressor's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "image/picture.h"
#include "image/source.h"

namespace zorvex {

struct TRowImage {
    int Width = 0;
    int Height = 0;
    int Components = 3;  // 1 grayscale, 3 RGB
    bool HasTransparent = false;
    uint8_t TransparentRgb[3] = {0, 0, 0};
};

class TRowReader {
  public:
    virtual ~TRowReader() = default;
    // Reads the header: the size, the kind, the colour map. A side of 0
    // or beyond MAX_PICTURE_SIDE, or more than MAX_PICTURE_PIXELS, fails
    // with PIC_TOO_LARGE before anything is allocated for the picture.
    virtual bool Start(TPictureSource& source, TRowImage& image, TPicReport& report) = 0;
    // The next row: Width × Components bytes.
    virtual bool ReadRow(uint8_t* row, TPicReport& report) = 0;
};

enum class TPictureKind { JPEG, GIF, BMP, TARGA, FITS, PNG, WEBP };

struct TPictureExtension {
    const char* Extension;  // with its dot, lower case
    TPictureKind Kind;
};

// Every extension a picture is known by: ".jpg", ".jpe", ".jpeg", ".gif",
// ".bmp", ".tga", ".fts", ".fits", ".png", ".webp". The one list the
// loader and the catalog go by.
std::span<const TPictureExtension> PictureExtensions();

// The kind the name's extension (any case) is listed with; none for an
// extension not listed or a name without one.
std::optional<TPictureKind> KnownPictureKind(std::string_view path);

// KnownPictureKind, or JPEG for anything not listed.
TPictureKind PictureKindOf(std::string_view path);

// The reader for a kind other than JPEG.
std::unique_ptr<TRowReader> MakeRowReader(TPictureKind kind);

// True when a side or the pixel count is beyond the limits above.
bool PictureTooLarge(int64_t width, int64_t height);

}  // namespace zorvex
