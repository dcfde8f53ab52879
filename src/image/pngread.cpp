/*
 * Reads a PNG row by row through libpng. Start reads the signature and IHDR itself to refuse an
 * oversized picture before libpng allocates anything, and ReadBytes then serves those same bytes
 * to libpng before the rest of the source. libpng reports failures by longjmp, so each libpng step
 * runs inside Protected, which turns the flags set by the callbacks (TooLarge, Eof, ErrorText)
 * into a report code. An interlaced picture is decoded whole in Start into Rows; any other is
 * decoded one row per ReadRow into Line, and Flatten composites alpha over white. Start must come
 * before ReadRow.
 */
#include "image/pngread.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace zorvex {

namespace {

constexpr size_t SIGNATURE = 8;
// The signature and the IHDR chunk: its length, type, 13 bytes and CRC.
constexpr size_t HEAD = SIGNATURE + 8 + 13 + 4;

// The IHDR sizes are big-endian: bytes 00 00 01 00 give 256.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// c over white at alpha a, rounded.
inline uint8_t OverWhite(unsigned c, unsigned a) {
    // Traced: a=255 gives c, a=0 gives 255, and c=0 at a=128 gives (32385+127)/255 = 127.
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

}  // namespace

TPngReader::~TPngReader() {
    Destroy();
}

void TPngReader::Destroy() {
    // Info is null when png_create_info_struct failed, and then only the read struct is destroyed.
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    Png = nullptr;
    Info = nullptr;
}

void TPngReader::ReadBytes(png_struct_def* png, uint8_t* bytes, size_t count) {
    auto* self = static_cast<TPngReader*>(png_get_io_ptr(png));
    // Head's bytes are served first, HeadAt marking how many were used, then the source until
    // count is met. A short read sets Eof, and png_error ends in OnError's longjmp, which
    // Protected reports as PIC_INPUT_EOF.
    size_t got = std::min(count, self->Head.size() - self->HeadAt);
    std::memcpy(bytes, self->Head.data() + self->HeadAt, got);
    self->HeadAt += got;
    while (got < count) {
        const size_t n = self->Source->Read(bytes + got, count - got);
        if (n == 0) break;
        got += n;
    }
    if (got < count) {
        self->Eof = true;
        png_error(png, "the file ends early");
    }
}

void TPngReader::OnError(png_struct_def* png, const char* message) {
    auto* self = static_cast<TPngReader*>(png_get_error_ptr(png));
    // png_longjmp does not return, so the message is kept here for Protected to put in the report.
    self->ErrorText = message ? message : "";
    png_longjmp(png, 1);
}

// libpng warns of ancillary chunks it skips (a bad colour profile, text it
// cannot read); the picture is whole without them.
void TPngReader::OnWarning(png_struct_def*, const char*) {}

bool TPngReader::Protected(void (*step)(TPngReader&), TPicReport& report) {
    // Nothing with a destructor lives in this frame or the step's: libpng
    // leaves them by longjmp.
    if (setjmp(png_jmpbuf(Png))) {
        // TooLarge is tested first because ReadInfo longjmps for it without an error text. Eof
        // comes next, and anything else is libpng's own error with its message as detail.
        if (TooLarge) return report.Fail(PIC_TOO_LARGE, Width, Height);
        if (Eof) return report.Fail(PIC_INPUT_EOF);
        report.Fail(PIC_PNG_BADDATA);
        report.Error.Text = ErrorText;
        return false;
    }
    step(*this);
    return true;
}

void TPngReader::ReadInfo(TPngReader& self) {
    png_structp png = self.Png;
    png_infop info = self.Info;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    // Refused before libpng or this reader allocates anything for the rows.
    if (PictureTooLarge(width, height)) {
        self.Width = static_cast<int>(width);
        self.Height = static_cast<int>(height);
        self.TooLarge = true;
        png_longjmp(png, 1);
    }
    // Palette to RGB, gray below 8 bits to 8, tRNS to an alpha channel.
    png_set_expand(png);
    // 16-bit samples become 8, so Channels counts bytes a pixel: 1 gray, 2 gray+alpha, 3 RGB, 4
    // RGBA.
    png_set_scale_16(png);
    // png_set_interlace_handling returns the pass count: 7 for Adam7, 1 otherwise.
    self.Interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    self.Width = static_cast<int>(width);
    self.Height = static_cast<int>(height);
    self.Channels = png_get_channels(png, info);
    // A palette type has the colour bit, so after expansion it counts as 3 components.
    self.Components = (colourType & PNG_COLOR_MASK_COLOR) ? 3 : 1;
}

void TPngReader::ReadNextRow(TPngReader& self) {
    png_read_row(self.Png, self.Line.data(), nullptr);
}

void TPngReader::ReadInterlaced(TPngReader& self) {
    const size_t rowBytes = static_cast<size_t>(self.Width) * self.Channels;
    for (int pass = 0; pass < 7; ++pass) {
        for (int y = 0; y < self.Height; ++y) {
            uint8_t* into = nullptr;
            // libpng touches a row only in the passes that hold it.
            if (PNG_ROW_IN_INTERLACE_PASS(y, pass) &&
                PNG_PASS_COLS(static_cast<png_uint_32>(self.Width), pass) > 0) {
                std::vector<uint8_t>& row = self.Rows[static_cast<size_t>(y)];
                // A row gets its storage on the first pass that touches it. Rows no pass has
                // reached yet are given null, which libpng skips.
                if (row.empty()) row.assign(rowBytes, 0);
                into = row.data();
            }
            png_read_row(self.Png, into, nullptr);
        }
    }
}

bool TPngReader::Start(TPictureSource& source, TRowImage& image, TPicReport& report) {
    Destroy();
    Source = &source;
    Width = Height = Channels = Components = 0;
    Eof = TooLarge = false;
    ErrorText.clear();
    Line.clear();
    Rows.clear();
    NextRow = 0;

    // The size is checked here, before libpng reads on to the first IDAT,
    // and then libpng reads these bytes again.
    Head.assign(HEAD, 0);
    HeadAt = 0;
    const size_t got = source.Read(Head.data(), HEAD);
    // The signature is compared on however many bytes came, so a short non-PNG file reports
    // PIC_PNG_NOT, not an early end. An empty file (got 0) reports PIC_INPUT_EOF.
    if (got > 0 && png_sig_cmp(Head.data(), 0, std::min(got, SIGNATURE)) != 0)
        return report.Fail(PIC_PNG_NOT);
    if (got < HEAD) return report.Fail(PIC_INPUT_EOF);
    // Offsets after the signature: length 0..3, type 4..7, width 8..11, height 12..15.
    if (std::memcmp(Head.data() + SIGNATURE + 4, "IHDR", 4) == 0) {
        const uint32_t width = BigEndian32(Head.data() + SIGNATURE + 8);
        const uint32_t height = BigEndian32(Head.data() + SIGNATURE + 12);
        // A zero side is left to libpng, which rejects it as bad data.
        if (width != 0 && height != 0 && PictureTooLarge(width, height))
            return report.Fail(PIC_TOO_LARGE, static_cast<long>(width), static_cast<long>(height));
    }

    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (!Png) return report.Fail(PIC_PNG_BADDATA);
    Info = png_create_info_struct(Png);
    if (!Info) {
        Destroy();
        return report.Fail(PIC_PNG_BADDATA);
    }
    png_set_read_fn(Png, this, ReadBytes);
    // The sizes are limited above, for every width libpng can hold.
    png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    if (!Protected(ReadInfo, report)) {
        Destroy();
        return false;
    }
    // One row after the transformations, for example 400 bytes for 100 RGBA pixels.
    Line.assign(static_cast<size_t>(Width) * Channels, 0);
    if (Interlaced) {
        Rows.resize(static_cast<size_t>(Height));
        if (!Protected(ReadInterlaced, report)) {
            Rows = {};
            Destroy();
            return false;
        }
    }
    image.Width = Width;
    image.Height = Height;
    image.Components = Components;
    // Alpha is flattened over white, so no transparent colour is reported.
    image.HasTransparent = false;
    return true;
}

void TPngReader::Flatten(const uint8_t* from, uint8_t* row) const {
    const size_t count = static_cast<size_t>(Width);
    switch (Channels) {
        case 1:
        case 3:
            // Gray and RGB need no compositing and are copied as they are.
            std::memcpy(row, from, count * Channels);
            break;
        case 2:
            for (size_t x = 0; x < count; ++x, from += 2) row[x] = OverWhite(from[0], from[1]);
            break;
        default:
            for (size_t x = 0; x < count; ++x, from += 4, row += 3) {
                row[0] = OverWhite(from[0], from[3]);
                row[1] = OverWhite(from[1], from[3]);
                row[2] = OverWhite(from[2], from[3]);
            }
            break;
    }
}

bool TPngReader::ReadRow(uint8_t* row, TPicReport& report) {
    // Reading past the last row, or after a failure destroyed the libpng state, reports an early
    // end.
    if (!Png || NextRow >= Height) return report.Fail(PIC_INPUT_EOF);
    if (Interlaced) {
        std::vector<uint8_t>& stored = Rows[static_cast<size_t>(NextRow)];
        Flatten(stored.data(), row);
        // Each stored row is freed once it is given out, so Rows shrinks as the picture is taken.
        stored = {};
    } else {
        if (!Protected(ReadNextRow, report)) {
            // Destroying here makes any later ReadRow report PIC_INPUT_EOF, not touch libpng after
            // its longjmp.
            Destroy();
            return false;
        }
        Flatten(Line.data(), row);
    }
    ++NextRow;
    return true;
}

}  // namespace zorvex
