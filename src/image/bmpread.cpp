/*
 * Reads BMP files as RGB rows through the row-reader interface. Start parses the file header, the
 * info header, the masks and the colour map through ReadHeader. ReadRow then hands out one row per
 * call, top row first. A top-down uncompressed picture is read one stored row at a time. A
 * bottom-up or RLE picture is read whole into Stored on the first ReadRow, and Loaded marks that
 * this has happened. Convert turns each stored row into RGB: indexed depths and RLE indexes go
 * through Map, 16 and 32 bits through Masks and Field, and 24 bits by swapping bytes.
 */
#include "image/bmpread.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image/readerbytes.h"

namespace zorvex {
namespace {

// h holds these 14 bytes plus the 4-byte size field that begins the next header.
constexpr size_t FILE_HEADER = 14;
constexpr uint32_t CORE_HEADER = 12;  // OS/2 1.x: 16-bit sides, 3-byte map entries
constexpr uint32_t INFO_HEADER = 40;
constexpr uint32_t V2_HEADER = 52;  // the 40 bytes and the RGB masks
constexpr uint32_t V3_HEADER = 56;  // and the alpha mask
constexpr uint32_t V4_HEADER = 108;
constexpr uint32_t V5_HEADER = 124;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// Any other header size is rejected by ReadHeader with PIC_BMP_BADHEADER.
bool KnownHeader(uint32_t size) {
    return size == CORE_HEADER || size == INFO_HEADER || size == V2_HEADER || size == V3_HEADER ||
           size == V4_HEADER || size == V5_HEADER;
}

}  // namespace

// Everything is reset before reading, so one reader can take several files. Map is zeroed so that
// indexes past this file's map give 0,0,0 rather than an earlier file's colours.
bool TBmpReader::Start(TPictureSource& source, TRowImage& image, TPicReport& report) {
    Source = &source;
    Stored.clear();
    Loaded = false;
    NextRow = 0;
    std::memset(Map, 0, sizeof Map);
    if (!ReadHeader(report)) return false;
    image.Width = Width;
    image.Height = Height;
    image.Components = 3;
    image.HasTransparent = false;
    return true;
}

// Shift is the lowest set bit, and Width spans from there to the highest set bit. For example,
// 0x03E0 gives Shift 5, 0x03E0 >> 5 = 0x1F, and Width 5.
bool TBmpReader::SetMasks(const uint32_t masks[3], TPicReport& report) {
    for (int i = 0; i < 3; ++i) {
        // Only the bits a pixel has count.
        const uint32_t bits = Depth == 16 ? masks[i] & 0xFFFF : masks[i];
        // A zero mask would give Width 0, and Field's loop would then never reach 8 bits.
        if (bits == 0) return report.Fail(PIC_BMP_BADMASK, i);
        Masks[i].Bits = bits;
        Masks[i].Shift = std::countr_zero(bits);
        Masks[i].Width = std::bit_width(bits >> Masks[i].Shift);
    }
    return true;
}

bool TBmpReader::ReadHeader(TPicReport& report) {
    uint8_t h[FILE_HEADER + 4];
    // A short file that is not a bitmap still says so.
    size_t got = Source->Read(h, 2);
    // Each byte is checked as it arrives, so a 1-byte file that does not start with 'B' fails as
    // not a bitmap instead of as too short.
    if ((got > 0 && h[0] != 'B') || (got > 1 && h[1] != 'M')) return report.Fail(PIC_BMP_NOT);
    if (got < 2) return report.Fail(PIC_INPUT_EOF);
    // This brings h to 18 bytes: the rest of the file header and the header size.
    if (!Source->ReadExact(h + 2, sizeof h - 2, report)) return false;
    const uint32_t offBits = U32(h + 10);
    const uint32_t headerSize = U32(h + 14);
    if (!KnownHeader(headerSize))
        return report.Fail(PIC_BMP_BADHEADER, static_cast<long>(headerSize));

    int64_t width, height;
    unsigned planes, depth;
    uint32_t compression = BI_RGB, colours = 0;
    size_t entrySize;
    uint32_t masks[3] = {0, 0, 0};
    bool haveMasks = false;
    // Holds the rest of the largest header, since its first 4 bytes (the size) are already read.
    uint8_t info[V5_HEADER - 4];
    // at is the file offset reached so far; it grows as masks and map entries are read and is
    // compared with offBits.
    size_t at = FILE_HEADER + headerSize;
    // The 12-byte header has unsigned 16-bit sides, so such a picture is never top-down.
    if (headerSize == CORE_HEADER) {
        if (!Source->ReadExact(info, 8, report)) return false;
        width = U16(info);
        height = U16(info + 2);
        planes = U16(info + 4);
        depth = U16(info + 6);
        entrySize = 3;
    } else {
        if (!Source->ReadExact(info, headerSize - 4, report)) return false;
        // The sides are signed 32-bit numbers; a negative height marks a top-down picture.
        width = static_cast<int32_t>(U32(info));
        height = static_cast<int32_t>(U32(info + 4));
        planes = U16(info + 8);
        depth = U16(info + 10);
        compression = U32(info + 12);
        colours = U32(info + 28);
        entrySize = 4;
        // Headers longer than 40 bytes carry the masks right after the first 40. They are used as
        // read only when the compression is BI_BITFIELDS; otherwise the defaults below replace
        // them.
        if (headerSize > INFO_HEADER) {
            for (int i = 0; i < 3; ++i) masks[i] = U32(info + 36 + 4 * i);
            haveMasks = compression == BI_BITFIELDS;
        }
    }
    if (planes != 1) return report.Fail(PIC_BMP_BADPLANES, static_cast<long>(planes));
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return report.Fail(PIC_BMP_BADDEPTH, static_cast<long>(depth));
    const bool fits = compression == BI_RGB || (compression == BI_RLE8 && depth == 8) ||
                      (compression == BI_RLE4 && depth == 4) ||
                      (compression == BI_BITFIELDS && (depth == 16 || depth == 32));
    if (!fits) return report.Fail(PIC_BMP_COMPRESSED, static_cast<long>(compression));
    // The negation is done in int64_t, so a height of INT32_MIN cannot overflow.
    TopDown = height < 0;
    if (TopDown) height = -height;
    if (PictureTooLarge(width, height))
        return report.Fail(PIC_TOO_LARGE, static_cast<long>(width), static_cast<long>(height));
    Width = static_cast<int>(width);
    Height = static_cast<int>(height);
    Depth = static_cast<int>(depth);
    Compression = compression;
    // Each row is rounded up to whole 32-bit words. For example, width 3 at 24 bits is 72 bits,
    // (72+31)/32 = 3 words, so 12 bytes.
    Stride = ((static_cast<size_t>(Width) * Depth + 31) / 32) * 4;

    // An offset of 0 is taken as "right after the map"; one inside the
    // headers cannot be.
    if (offBits != 0 && offBits < at)
        return report.Fail(PIC_BMP_BADHEADER, static_cast<long>(offBits));
    // For headers longer than 40 bytes, haveMasks is already set here, so only a 40-byte header
    // reads the extra 12 bytes.
    if (compression == BI_BITFIELDS && !haveMasks) {
        // The 40-byte header is followed by the three masks.
        uint8_t m[12];
        if (!Source->ReadExact(m, sizeof m, report)) return false;
        for (int i = 0; i < 3; ++i) masks[i] = U32(m + 4 * i);
        at += sizeof m;
    } else if (compression != BI_BITFIELDS) {
        // The defaults: 5-5-5 and 8-8-8.
        if (Depth == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        if (Depth == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    if ((Depth == 16 || Depth == 32) && !SetMasks(masks, report)) return false;
    if (Depth <= 8) {
        // A depth of 8 gives 256 possible entries and a depth of 1 gives 2; a colour count of 0
        // means all of them.
        const size_t entries = size_t{1} << Depth;
        size_t count = colours == 0 ? entries : colours;
        // Map has 256 rows, so any larger count is refused.
        if (count > 256) return report.Fail(PIC_BMP_BADCMAP, static_cast<long>(colours));
        // Writers that leave the count at 0 may store fewer entries: the
        // pixels start where the file says they do.
        if (offBits != 0 && at + count * entrySize > offBits) count = (offBits - at) / entrySize;
        if (count == 0) return report.Fail(PIC_BMP_BADCMAP, 0);
        uint8_t table[256 * 4];
        if (!Source->ReadExact(table, count * entrySize, report)) return false;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* e = table + i * entrySize;
            // Entries are stored blue, green, red and kept here as red, green, blue.
            Map[i][0] = e[2];
            Map[i][1] = e[1];
            Map[i][2] = e[0];
        }
        at += count * entrySize;
    }
    // When offBits is 0 or already reached, the pixels are read from the current position.
    if (offBits > at && !Source->Skip(offBits - at, report)) return false;
    return true;
}

// The field's bits repeated down to 8 (5 bits abcde give abcdeabc), as
// ImageMagick widens them; a wider field keeps its top 8 bits.
uint8_t TBmpReader::Field(uint32_t pixel, const TMask& mask) const {
    // For example, a 5-bit v of 10110 builds 1011010110 (filled 10), and shifting right by 2 gives
    // 10110101, which is 0xB5.
    const uint32_t v = (pixel & mask.Bits) >> mask.Shift;
    uint64_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = out << mask.Width | v;
        filled += mask.Width;
    }
    return static_cast<uint8_t>(out >> (filled - 8));
}

void TBmpReader::Convert(const uint8_t* stored, uint8_t* row) const {
    // An RLE picture is kept as one index byte per pixel, whatever its depth.
    if (Compression == BI_RLE8 || Compression == BI_RLE4) {
        for (int x = 0; x < Width; ++x, row += 3) std::memcpy(row, Map[stored[x]], 3);
        return;
    }
    switch (Depth) {
        case 1:
        case 4:
        case 8: {
            // Pixels are packed from the most significant bits. At depth 1, x = 3 gives shift
            // 8-1*4 = 4, so bit 4 of byte 0.
            const int perByte = 8 / Depth;
            const unsigned mask = (1u << Depth) - 1;
            for (int x = 0; x < Width; ++x, row += 3) {
                const int shift = 8 - Depth * (x % perByte + 1);
                std::memcpy(row, Map[stored[x / perByte] >> shift & mask], 3);
            }
            break;
        }
        case 16:
        case 32:
            for (int x = 0; x < Width; ++x, row += 3) {
                // Pixels are 2 or 4 bytes each; the alpha bits of 32-bit pixels are not covered by
                // any mask.
                const uint32_t pixel = Depth == 16 ? U16(stored + 2 * static_cast<size_t>(x))
                                                   : U32(stored + 4 * static_cast<size_t>(x));
                row[0] = Field(pixel, Masks[0]);
                row[1] = Field(pixel, Masks[1]);
                row[2] = Field(pixel, Masks[2]);
            }
            break;
        default:
            // 24-bit pixels are stored blue, green, red.
            for (int x = 0; x < Width; ++x, stored += 3, row += 3) {
                row[0] = stored[2];
                row[1] = stored[1];
                row[2] = stored[0];
            }
            break;
    }
}

bool TBmpReader::ReadStored(TPicReport& report) {
    // Grown a row at a time, so that a short file fails before the whole
    // picture has been allocated.
    const size_t total = Stride * static_cast<size_t>(Height);
    for (int y = 0; y < Height; ++y) {
        size_t at = Stored.size();
        if (Stored.capacity() < at + Stride)
            Stored.reserve(std::min(total, std::max(at + Stride, 2 * Stored.capacity())));
        Stored.resize(at + Stride);
        if (!Source->ReadExact(Stored.data() + at, Stride, report)) return false;
    }
    return true;
}

// Runs and literal groups, row by row from the first stored row. Pixels a
// run puts past the end of a row are dropped (some writers round RLE4 runs
// up to whole bytes); a delta or pixels beyond the picture are corrupt
// data. Pixels the stream skips keep index 0.
bool TBmpReader::DecodeRle(TPicReport& report) {
    // Stored is Width bytes a row in stream order (the bottom row first unless the picture is
    // top-down), and it grows only as far as the stream reaches.
    const size_t width = static_cast<size_t>(Width);
    const bool four = Compression == BI_RLE4;
    size_t x = 0, y = 0;
    auto put = [&](unsigned index) {
        // x still advances past the row's end, so the rest of an overlong run is dropped too.
        if (x < width) Stored[y * width + x] = static_cast<uint8_t>(index);
        ++x;
    };
    auto grow = [&] {
        // Rows are added as the stream reaches them.
        const size_t need = (y + 1) * width;
        if (Stored.size() < need) {
            if (Stored.capacity() < need)
                Stored.reserve(std::min(width * static_cast<size_t>(Height),
                                        std::max(need, 2 * Stored.capacity())));
            // New rows are zero-filled, which is why skipped pixels keep index 0.
            Stored.resize(need, 0);
        }
    };
    for (;;) {
        uint8_t pair[2];
        if (!Source->ReadExact(pair, 2, report)) return false;
        // An encoded run repeats pair[1]. In RLE4 it alternates its two nibbles, high first: count
        // 5 of 0x12 gives 1,2,1,2,1.
        if (pair[0] > 0) {
            // Rows run out after an end-of-row on the last row; any pixels after that are corrupt.
            if (y >= static_cast<size_t>(Height)) return report.Fail(PIC_BMP_BADRLE);
            grow();
            for (unsigned i = 0; i < pair[0]; ++i)
                put(four ? (i % 2 ? pair[1] & 0x0F : pair[1] >> 4) : pair[1]);
            continue;
        }
        switch (pair[1]) {
            case 0:  // end of the row
                x = 0;
                // y may reach Height here; only an end-of-picture or a bad-data failure can
                // follow.
                ++y;
                break;
            case 1:  // end of the picture
                // Rows the stream never reached are added as index 0, so ReadRow can address all
                // Height rows.
                if (Stored.size() < width * static_cast<size_t>(Height))
                    Stored.resize(width * static_cast<size_t>(Height), 0);
                return true;
            case 2: {  // move right and up
                uint8_t delta[2];
                if (!Source->ReadExact(delta, 2, report)) return false;
                x += delta[0];
                y += delta[1];
                // A delta may land exactly at a row's end (x == width), or at Height only with x
                // 0, which is the point just past the picture.
                if (x > width || y > static_cast<size_t>(Height) ||
                    (y == static_cast<size_t>(Height) && x > 0))
                    return report.Fail(PIC_BMP_BADRLE);
                break;
            }
            default: {  // that many pixels as they are, padded to 16 bits
                const unsigned count = pair[1];
                // For example, an RLE4 literal of 5 pixels is 3 bytes, read as 4 to keep 16-bit
                // alignment. Since count is at most 255, this never goes past literal's 256 bytes.
                const size_t bytes = four ? (count + 1) / 2 : count;
                uint8_t literal[256];
                if (!Source->ReadExact(literal, (bytes + 1) & ~size_t{1}, report)) return false;
                if (y >= static_cast<size_t>(Height)) return report.Fail(PIC_BMP_BADRLE);
                grow();
                for (unsigned i = 0; i < count; ++i)
                    put(four ? (i % 2 ? literal[i / 2] & 0x0F : literal[i / 2] >> 4) : literal[i]);
                break;
            }
        }
    }
}

bool TBmpReader::ReadRow(uint8_t* row, TPicReport& report) {
    // Fails before Start has been called or once every row has been given.
    if (!Source || NextRow >= Height) return report.Fail(PIC_INPUT_EOF);
    const bool rle = Compression == BI_RLE8 || Compression == BI_RLE4;
    // For a top-down uncompressed picture, file order is output order, so one row buffer is
    // refilled each call.
    if (TopDown && !rle) {
        Stored.resize(Stride);
        if (!Source->ReadExact(Stored.data(), Stride, report)) return false;
        Convert(Stored.data(), row);
    } else {
        if (!Loaded) {
            if (!(rle ? DecodeRle(report) : ReadStored(report))) return false;
            Loaded = true;
        }
        // RLE rows are stored as Width index bytes, not padded to Stride.
        const size_t stride = rle ? static_cast<size_t>(Width) : Stride;
        // A bottom-up picture's top row is stored last: with Height 10, the first call converts
        // stored row 9.
        const int stored = TopDown ? NextRow : Height - 1 - NextRow;
        Convert(Stored.data() + static_cast<size_t>(stored) * stride, row);
    }
    ++NextRow;
    return true;
}

}  // namespace zorvex
