#include "image/fitsread.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zorvex {

namespace {

constexpr size_t CARD_SIZE = 80;
constexpr int CARDS_PER_BLOCK = 36;
constexpr double MAX_BZERO = 4611686018427387904.0;  // 2^62
// The stretch ends at the level below which this share of the samples lies.
constexpr double KEPT_SHARE = 0.998;

// The integer from the 11th character on, as sscanf's %ld reads it; false
// when there is none or it does not fit 64 bits.
bool CardValue(const char* card, int64_t& value) {
    const char* p = card + 10;
    const char* end = card + CARD_SIZE;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || *p < '0' || *p > '9') return false;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// A real number from the 11th character on: an integer, with a decimal
// point or an exponent (E or D); false when there is none or it is not
// finite.
bool CardReal(const char* card, double& value) {
    char text[CARD_SIZE - 10 + 1];
    size_t n = 0;
    const char* p = card + 10;
    const char* end = card + CARD_SIZE;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    for (; p < end && n + 1 < sizeof text; ++p) {
        const char c = *p;
        const bool part = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' ||
                          c == 'e' || c == 'D' || c == 'd';
        if (!part) break;
        text[n++] = c == 'D' || c == 'd' ? 'E' : c;
    }
    text[n] = '\0';
    // strtod would also take "inf", "nan" and hexadecimal; a card may not.
    size_t digit = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (text[digit] == '.') ++digit;
    if (text[digit] < '0' || text[digit] > '9') return false;
    char* stop = nullptr;
    const double v = std::strtod(text, &stop);
    if (stop == text || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// A range too small for a double to divide by makes the scale infinite,
// and the darkest sample's level 0 x infinity: NaN, taken as black.
uint8_t Level8(double level) {
    if (level >= 255.0) return 255;
    return level > 0 ? static_cast<uint8_t>(level) : 0;
}

std::string_view Keyword(const char* card) {
    std::string_view key(card, 8);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    return key;
}

}  // namespace

// BZERO is not added: it moves every value alike, so the stretch, which
// goes by differences from the darkest, is the same without it, and a large
// BZERO would only cost the samples their precision.
double TFitsReader::Sample(size_t index) const {
    const uint8_t* p = Data.data() + index * SampleBytes;
    uint64_t raw = 0;
    for (int i = 0; i < SampleBytes; ++i) raw = raw << 8 | p[i];
    double v;
    switch (Bitpix) {
        case 8:
            v = static_cast<double>(raw);
            break;
        case 16:
            v = static_cast<int16_t>(static_cast<uint16_t>(raw));
            break;
        case 32:
            v = static_cast<int32_t>(static_cast<uint32_t>(raw));
            break;
        case 64:
            v = static_cast<double>(static_cast<int64_t>(raw));
            break;
        case -32:
            v = std::bit_cast<float>(static_cast<uint32_t>(raw));
            break;
        default:
            v = std::bit_cast<double>(raw);
            break;
    }
    v *= ScaleCard;
    return std::isfinite(v) ? v : std::nan("");
}

bool TFitsReader::Start(TPictureSource& source, TRowImage& image, TPicReport& report) {
    char card[CARD_SIZE];
    int64_t cards = 0;
    bool haveBitpix = false, haveWidth = false, haveHeight = false;
    int64_t bitpix = 0, width = 0, height = 0;
    double zero = 0, scaleCard = 1;
    for (bool end = false; !end;) {
        if (!source.ReadExact(reinterpret_cast<uint8_t*>(card), CARD_SIZE, report))
            return report.Fail(PIC_FITS_EOF);
        ++cards;
        for (int i = 0; i < 10; ++i)
            if (card[i] < 0x20 || card[i] > 0x7E) return report.Fail(PIC_FITS_BADCARD);
        const std::string_view key = Keyword(card);
        if (key == "BITPIX") {
            if (!CardValue(card, bitpix)) return report.Fail(PIC_FITS_BITPIX);
            haveBitpix = true;
        } else if (key == "NAXIS1") {
            if (!CardValue(card, width)) return report.Fail(PIC_FITS_NAXIS1);
            haveWidth = true;
        } else if (key == "NAXIS2") {
            if (!CardValue(card, height)) return report.Fail(PIC_FITS_NAXIS2);
            haveHeight = true;
        } else if (key == "BZERO") {
            if (!CardReal(card, zero) || std::fabs(zero) > MAX_BZERO)
                return report.Fail(PIC_FITS_BZERO);
        } else if (key == "BSCALE") {
            if (!CardReal(card, scaleCard) || scaleCard == 0) return report.Fail(PIC_FITS_BSCALE);
        } else if (key == "END") {
            end = true;
        }
    }
    for (; cards % CARDS_PER_BLOCK != 0; ++cards)
        if (!source.ReadExact(reinterpret_cast<uint8_t*>(card), CARD_SIZE, report))
            return report.Fail(PIC_FITS_EOF);

    if (!haveBitpix) return report.Fail(PIC_FITS_BITPIX);
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 &&
        bitpix != -64)
        return report.Fail(PIC_FITS_BADBITPIX, static_cast<long>(bitpix));
    if (!haveWidth) return report.Fail(PIC_FITS_NAXIS1);
    if (!haveHeight) return report.Fail(PIC_FITS_NAXIS2);
    if (PictureTooLarge(width, height))
        return report.Fail(PIC_TOO_LARGE, static_cast<long>(width), static_cast<long>(height));

    Width = static_cast<int>(width);
    Height = static_cast<int>(height);
    Bitpix = static_cast<int>(bitpix);
    SampleBytes = static_cast<int>((bitpix < 0 ? -bitpix : bitpix) / 8);
    ScaleCard = scaleCard;
    NextRow = 0;
    // Grows with what the file really holds, not with what its header says.
    const size_t rowBytes = static_cast<size_t>(Width) * SampleBytes;
    Data.clear();
    Data.reserve(std::min<size_t>(rowBytes * Height, size_t{1} << 20));
    for (int y = 0; y < Height; ++y) {
        Data.resize(Data.size() + rowBytes);
        if (!source.ReadExact(Data.data() + Data.size() - rowBytes, rowBytes, report)) {
            Data = {};
            return false;
        }
    }

    const size_t count = static_cast<size_t>(Width) * Height;
    double min = INFINITY, max = -INFINITY;
    for (size_t i = 0; i < count; ++i) {
        const double s = Sample(i);
        if (std::isnan(s)) continue;
        min = std::min(min, s);
        max = std::max(max, s);
    }
    Min = min;
    Half = 1;
    Scale = 0;
    if (max > min) {
        // Floats far apart have a difference beyond the largest double.
        if (!std::isfinite(max - min)) Half = 0.5;
        double scale = 255.0 / (max * Half - min * Half);
        uint64_t histogram[256] = {};
        for (size_t i = 0; i < count; ++i) {
            const double s = Sample(i);
            if (std::isnan(s)) continue;
            const double level = (s * Half - min * Half) * scale;
            ++histogram[Level8(level)];
        }
        // The few brightest samples (stars) would leave the rest dark: they
        // are clipped to white.
        const double kept = KEPT_SHARE * static_cast<double>(count);
        uint64_t sum = 0;
        int bin = 0;
        for (; bin < 255; ++bin) {
            sum += histogram[bin];
            if (static_cast<double>(sum) > kept) break;
        }
        if (bin > 0) {
            const double range = bin / scale;  // the new max less min
            scale = 255.0 / range;
        }
        Scale = scale;
    }

    image.Width = Width;
    image.Height = Height;
    image.Components = 1;
    image.HasTransparent = false;
    return true;
}

bool TFitsReader::ReadRow(uint8_t* row, TPicReport& report) {
    if (NextRow >= Height) return report.Fail(PIC_INPUT_EOF);
    const size_t first = static_cast<size_t>(NextRow) * Width;
    for (int x = 0; x < Width; ++x) {
        const double s = Sample(first + x);
        if (std::isnan(s)) {
            row[x] = 0;
            continue;
        }
        const double level = (s * Half - Min * Half) * Scale;
        row[x] = Level8(level);
    }
    ++NextRow;
    return true;
}

}  // namespace zorvex
