/*
 * Reads a WebP file whole into memory up to its RIFF length, has libwebp decode it into one packed
 * RGB or RGBA buffer, then hands it out a row at a time as RGB. Start must succeed before ReadRow
 * is called. ReadRow composites any alpha over white, and it frees the buffer once the last row
 * has gone out.
 */
#include "image/webpread.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>

#include "image/readerbytes.h"

namespace zorvex {

namespace {

constexpr size_t RIFF_HEADER = 12;  // "RIFF", the size of what follows, "WEBP"
constexpr size_t READ_STEP = size_t{1} << 16;

// Blends over white with rounding: a = 255 gives c, a = 0 gives 255, and c = 0 with a = 128 gives
// (0 + 255·127 + 127) / 255 = 127.
inline uint8_t OverWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "not enough data";
        default:
            return "decoding failed";
    }
}

bool FailWith(TPicReport& report, const char* detail) {
    report.Fail(PIC_WEBP_BADDATA);
    report.Error.Text = detail;
    return false;
}

}  // namespace

bool TWebpReader::Start(TPictureSource& source, TRowImage& image, TPicReport& report) {
    Pixels = {};
    Width = Height = 0;
    NextRow = 0;
    std::vector<uint8_t> file(RIFF_HEADER);
    const size_t got = source.Read(file.data(), RIFF_HEADER);
    static const uint8_t RIFF[4] = {'R', 'I', 'F', 'F'}, WEBP[4] = {'W', 'E', 'B', 'P'};
    // Only the bytes that arrived are compared, so a short file with a right prefix is reported as
    // cut short rather than as not WebP; with got = 6 just "RIFF" is checked.
    if (std::memcmp(file.data(), RIFF, std::min<size_t>(got, 4)) != 0 ||
        (got > 8 && std::memcmp(file.data() + 8, WEBP, std::min<size_t>(got - 8, 4)) != 0))
        return report.Fail(PIC_WEBP_NOT);
    if (got < RIFF_HEADER) return report.Fail(PIC_INPUT_EOF);
    // The RIFF size counts from "WEBP" on; bytes after it are not the picture's.
    const size_t total = size_t{8} + U32(file.data() + 4);
    while (file.size() < total) {
        const size_t at = file.size();
        file.resize(at + std::min(READ_STEP, total - at));
        if (!source.ReadExact(file.data() + at, file.size() - at, report)) return false;
    }

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return FailWith(report, "library version mismatch");
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &config.input);
    // All the RIFF header claims has been read: a picture that needs more
    // is corrupt, not cut short.
    if (status != VP8_STATUS_OK) return FailWith(report, StatusText(status));
    if (config.input.has_animation) return FailWith(report, "animation is not supported");
    if (PictureTooLarge(config.input.width, config.input.height))
        return report.Fail(PIC_TOO_LARGE, config.input.width, config.input.height);
    Width = config.input.width;
    Height = config.input.height;
    Channels = config.input.has_alpha ? 4 : 3;
    Pixels.resize(static_cast<size_t>(Width) * Height * Channels);
    config.output.colorspace = Channels == 4 ? MODE_RGBA : MODE_RGB;
    // libwebp writes straight into Pixels with this stride and size, so the rows need no copy out
    // of a library buffer.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = Pixels.data();
    config.output.u.RGBA.stride = Width * Channels;
    config.output.u.RGBA.size = Pixels.size();
    const VP8StatusCode decoded = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) {
        // Pixels are dropped on failure, so a later ReadRow has nothing left from a half-decoded
        // picture.
        Pixels = {};
        return FailWith(report, StatusText(decoded));
    }
    image.Width = Width;
    image.Height = Height;
    // Alpha is composited in ReadRow, so the caller always gets three components and no
    // transparent colour.
    image.Components = 3;
    image.HasTransparent = false;
    return true;
}

bool TWebpReader::ReadRow(uint8_t* row, TPicReport& report) {
    // Asking past the last row fails as end of input.
    if (NextRow >= Height) return report.Fail(PIC_INPUT_EOF);
    const uint8_t* from = Pixels.data() + static_cast<size_t>(NextRow) * Width * Channels;
    if (Channels == 3) {
        std::memcpy(row, from, static_cast<size_t>(Width) * 3);
    } else {
        for (int x = 0; x < Width; ++x, from += 4, row += 3) {
            row[0] = OverWhite(from[0], from[3]);
            row[1] = OverWhite(from[1], from[3]);
            row[2] = OverWhite(from[2], from[3]);
        }
    }
    // The decoded picture is freed after its last row; a Start call resets everything for a new
    // file.
    if (++NextRow == Height) Pixels = {};
    return true;
}

}  // namespace zorvex
