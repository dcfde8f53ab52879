/*
 * Maps a file name's extension to a picture kind, maps a kind to the reader that hands its rows
 * out, and checks a header's size against the picture limits. KnownPictureKind scans the single
 * extension table. PictureKindOf falls back to JPEG. MakeRowReader gives null for JPEG.
 */
#include "image/rowreader.h"

#include "image/bmpread.h"
#include "image/fitsread.h"
#include "image/gifread.h"
#include "image/pngread.h"
#include "image/tgaread.h"
#include "image/webpread.h"
#include "library/ascii.h"

namespace zorvex {

namespace {

// Looked up by a linear scan with the first match winning, so order does not matter; each
// extension keeps its dot and is lower case.
constexpr TPictureExtension EXTENSIONS[] = {
    {".jpg", TPictureKind::JPEG},  {".jpe", TPictureKind::JPEG},  {".jpeg", TPictureKind::JPEG},
    {".gif", TPictureKind::GIF},   {".bmp", TPictureKind::BMP},   {".tga", TPictureKind::TARGA},
    {".fts", TPictureKind::FITS},  {".fits", TPictureKind::FITS}, {".png", TPictureKind::PNG},
    {".webp", TPictureKind::WEBP},
};

}  // namespace

std::span<const TPictureExtension> PictureExtensions() {
    return EXTENSIONS;
}

std::optional<TPictureKind> KnownPictureKind(std::string_view path) {
    // Only '/' separates directories, and the dot is searched in the base name alone:
    // "dir.x/photo" has no extension, while "a.tar.PNG" gives ".PNG", which matches ".png".
    size_t slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view ext = base.substr(dot);
    for (const TPictureExtension& known : EXTENSIONS)
        if (EqualsIgnoringCase(ext, known.Extension)) return known.Kind;
    return std::nullopt;
}

TPictureKind PictureKindOf(std::string_view path) {
    return KnownPictureKind(path).value_or(TPictureKind::JPEG);
}

std::unique_ptr<TRowReader> MakeRowReader(TPictureKind kind) {
    switch (kind) {
        case TPictureKind::GIF:
            return std::make_unique<TGifReader>();
        case TPictureKind::BMP:
            return std::make_unique<TBmpReader>();
        case TPictureKind::TARGA:
            return std::make_unique<TTargaReader>();
        case TPictureKind::FITS:
            return std::make_unique<TFitsReader>();
        case TPictureKind::PNG:
            return std::make_unique<TPngReader>();
        case TPictureKind::WEBP:
            return std::make_unique<TWebpReader>();
        case TPictureKind::JPEG:
            break;
    }
    // JPEG has no row reader here; a value outside the listed kinds also lands on null.
    return nullptr;
}

// A side of zero or less fails first; the product is taken only after both sides pass their limit.
bool PictureTooLarge(int64_t width, int64_t height) {
    return width <= 0 || height <= 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE ||
           width * height > MAX_PICTURE_PIXELS;
}

}  // namespace zorvex
