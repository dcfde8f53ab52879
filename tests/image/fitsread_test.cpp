// The FITS reader: the stretch to gray (against levels Python worked out
// for files it wrote, and against the rule worked out here), what BITPIX,
// BZERO and BSCALE do, ImageMagick's gradients, the header's cards and
// blocks, and every way a header fails.
#include "image/fitsread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/output.h"

namespace zorvex {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(ZORVEX_TEST_DATA) + "/images/fits/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Pads or cuts the text to exactly 80 characters, the length of a FITS card: "END" becomes END and
// 77 spaces, and a 100-character text loses its last 20.
std::string Card(const std::string& text) {
    return (text + std::string(80, ' ')).substr(0, 80);
}

// Builds a keyword card: the key is padded or cut to 8 columns, "= " takes columns 9 and 10, and a
// value shorter than 20 characters is right-aligned to end in column 30. Value("NAXIS", "2") gives
// "NAXIS   = ", 19 spaces, then "2". A longer value is not cut here; only Card's 80-column limit
// cuts it.
std::string Value(const std::string& key, const std::string& value) {
    std::string field = value.size() < 20 ? std::string(20 - value.size(), ' ') + value : value;
    return Card((key + "        ").substr(0, 8) + "= " + field);
}

// The cards, END, blank cards to the end of the block.
std::string Header(const std::vector<std::string>& cards) {
    // A block is 2880 bytes, or 36 cards. Three cards plus END fill 320 bytes, so 32 blank cards
    // follow to finish the block.
    std::string h;
    for (const std::string& c : cards) h += c;
    h += Card("END");
    while (h.size() % 2880) h += Card("");
    return h;
}

// Writes each value big-endian in bits/8 bytes, most significant byte first. With 16 bits, 0x1234
// gives 0x12 then 0x34, and bits above the width are dropped. Callers pass raw bit patterns, not
// numbers to be converted.
std::string Samples(int bits, const std::vector<uint64_t>& raw) {
    std::string data;
    for (uint64_t v : raw)
        for (int shift = bits - 8; shift >= 0; shift -= 8)
            data += static_cast<char>((v >> shift) & 0xFF);
    return data;
}

// A minimal two-axis header in which the extra cards go after NAXIS2 and before END. std::abs lets
// a float BITPIX such as -32 write 4 bytes a sample.
std::string Fits(int bitpix, int width, int height, const std::vector<uint64_t>& raw,
                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> cards = {Value("SIMPLE", "T"), Value("BITPIX", std::to_string(bitpix)),
                                      Value("NAXIS", "2"), Value("NAXIS1", std::to_string(width)),
                                      Value("NAXIS2", std::to_string(height))};
    cards.insert(cards.end(), extra.begin(), extra.end());
    return Header(cards) + Samples(std::abs(bitpix), raw);
}

// The stretch as the reader documents it, worked out on its own here.
std::vector<uint8_t> Stretch(const std::vector<int64_t>& s) {
    // Maps lo..hi onto 0..255 and counts samples into 256 bins. It walks up to the first bin b
    // where the running count exceeds 0.998 of all samples, then rescales so that value b/scale,
    // the start of that bin, becomes 255. With 0..1000 and stars at 30000, scale is 0.0085 and
    // 1000 lands in bin 8. If bins 0..8 hold more than 0.998 of the samples, the new scale is
    // 255/(8/0.0085), so anything above about 941 turns white.
    const int64_t lo = *std::min_element(s.begin(), s.end());
    const int64_t hi = *std::max_element(s.begin(), s.end());
    // With every sample equal the range is zero, so all pixels are black and nothing is divided by
    // it.
    if (lo == hi) return std::vector<uint8_t>(s.size(), 0);
    double scale = 255.0 / static_cast<double>(hi - lo);
    std::vector<size_t> histogram(256);
    // hi itself gives exactly 255.0; the min keeps it in the last bin, and the int cast truncates.
    for (int64_t v : s) ++histogram[std::min(255, static_cast<int>((v - lo) * scale))];
    size_t sum = 0;
    int b = 0;
    while (b < 255) {
        sum += histogram[b];
        // The comparison is strict: 998 of 1000 samples is not more than 998, so the walk goes on
        // past that bin.
        if (static_cast<double>(sum) > 0.998 * static_cast<double>(s.size())) break;
        ++b;
    }
    // b == 0 would divide by zero, so the scale stays. A walk that reaches 255 without breaking
    // gives 255/(255/scale), which leaves the scale unchanged.
    if (b > 0) scale = 255.0 / (b / scale);
    std::vector<uint8_t> out;
    for (int64_t v : s) out.push_back(static_cast<uint8_t>(std::min(255.0, (v - lo) * scale)));
    return out;
}

struct TLoad {
    bool Ok = false;
    TPicture Picture;
    TPicReport Report;
    std::vector<uint8_t> Gray;  // one sample a pixel
};

// Runs the reader over the bytes in memory. The bitmap holds 3 bytes a pixel; each pixel must have
// three equal bytes, and only one is kept. Gray stays empty when the load fails.
TLoad Load(const std::string& bytes) {
    TLoad load;
    TFitsReader reader;
    TMemoryPictureSource source(bytes);
    load.Ok = LoadRowPicture(reader, source, load.Picture, load.Report);
    if (load.Ok) {
        const std::vector<uint8_t>& p = load.Picture.Bitmap->Pixels;
        for (size_t i = 0; i < p.size(); i += 3) {
            EXPECT_TRUE(p[i] == p[i + 1] && p[i] == p[i + 2]) << "pixel " << i / 3;
            load.Gray.push_back(p[i]);
        }
    }
    return load;
}

// Each .fts has a .pgm holding the expected levels. The PGM header is read with >> only for its
// size.
TEST(FitsRead, FixturesGiveTheLevelsWorkedOutForThem) {
    for (const char* name : {"bitpix8", "bitpix16", "bitpix32", "bitpixm32", "bitpixm64", "clip"}) {
        SCOPED_TRACE(name);
        const std::string pgm = Fixture(std::string(name) + ".pgm");
        std::istringstream in(pgm);
        std::string magic;
        int width = 0, height = 0, maxval = 0;
        in >> magic >> width >> height >> maxval;
        // The last width*height bytes are the pixels, one byte each, so the header's exact length
        // does not matter.
        const std::vector<uint8_t> expected(pgm.end() - static_cast<ptrdiff_t>(width) * height,
                                            pgm.end());
        TLoad load = Load(Fixture(std::string(name) + ".fts"));
        ASSERT_TRUE(load.Ok) << load.Report.Error.Code;
        EXPECT_EQ(load.Picture.Width, width);
        EXPECT_EQ(load.Picture.Height, height);
        EXPECT_EQ(load.Gray, expected);
        // More than 50 distinct levels, so a stretch that collapses to a few levels fails here.
        EXPECT_GT(std::set<uint8_t>(load.Gray.begin(), load.Gray.end()).size(), 50u);
    }
}

TEST(FitsRead, TheBrightestFewClipToWhite) {
    // Samples spread over 0..1000 and a few stars far above: the walk stops
    // below the stars only when more than 0.998 of the samples lie below.
    struct TCase {
        int Width, Height, Stars;
        bool Clips;
    } cases[] = {
        {64, 32, 4, true},   // 2044 > 2043.9
        {64, 32, 5, false},  // 2043 is not
        {40, 25, 1, true},   // 999 > 998
        {40, 25, 2, false},  // 998 is not more than 998
        {25, 20, 1, false},  // 499 is not more than 499
    };
    // 64x32 is 2048 samples, and 0.998*2048 is 2043.9: 4 stars leave 2044 below, which is more,
    // and 5 leave 2043. 40x25 gives 1000 with a threshold of 998. 25x20 gives 500 with a threshold
    // of 499, and 1 star leaves exactly 499.
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << ", " << c.Stars);
        std::vector<uint64_t> raw;
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) raw.push_back((x * 37 + y * 101) % 1001);
        // Stars go at indexes 3, 404, 807 and so on. The highest used here is 1607, which is
        // inside the smallest picture that has that many stars.
        for (int i = 0; i < c.Stars; ++i) raw[i * 401 + 3] = 30000;
        TLoad load = Load(Fits(16, c.Width, c.Height, raw));
        ASSERT_TRUE(load.Ok);
        EXPECT_EQ(load.Gray, Stretch(std::vector<int64_t>(raw.begin(), raw.end())));
        const auto white = std::count(load.Gray.begin(), load.Gray.end(), 255);
        const auto mid = std::count_if(load.Gray.begin(), load.Gray.end(),
                                       [](uint8_t v) { return v > 100 && v < 255; });
        if (c.Clips) {
            EXPECT_GT(white, c.Stars);               // the upper part of the spread too
            EXPECT_GT(mid, c.Width * c.Height / 4);  // the rest spread over the levels
        } else {
            // Without clipping, 1000 maps to 1000*255/30000 = 8.5, so everything but the stars
            // sits at level 8 or below.
            EXPECT_EQ(white, c.Stars);
            EXPECT_EQ(mid, 0);  // all in the lowest levels
        }
    }
}

// The float's IEEE bit pattern, widened so that Samples can write it with 32 bits.
uint64_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

uint64_t DoubleBits(double d) {
    return std::bit_cast<uint64_t>(d);
}

TEST(FitsRead, SamplesAreReadAsTheirBitpixSays) {
    // Each picture is 2x2: the gray levels say which sample is darkest and
    // which brightest, and so how the bits were taken.
    const uint64_t nan = FloatBits(std::nanf("")), inf = FloatBits(INFINITY);
    // Worked levels for the cases below: for 16 bits, 0x8000 is -32768 and gives 0. -1 gives
    // 32767*255/65535 = 127.498 and 0 gives 127.502, both truncated to 127. For floats -2..2, 1
    // gives 3*63.75 = 191.25, or 191. A BSCALE of -1.5 gives 0, -1.5, -3 and -6, so 0 is brightest
    // and -1.5 gives 4.5*42.5 = 191.25. Four samples never pass 0.998 before the top bin, so no
    // case clips.
    struct TCase {
        const char* Label;
        int Bitpix;
        std::vector<uint64_t> Raw;
        std::vector<std::string> Extra;
        std::vector<uint8_t> Gray;
    } cases[] = {
        {"8 bits are unsigned", 8, {0x00, 0x7F, 0x80, 0xFF}, {}, {0, 127, 128, 255}},
        {"16 bits are signed", 16, {0x8000, 0xFFFF, 0x0000, 0x7FFF}, {}, {0, 127, 127, 255}},
        {"32 bits are signed", 32, {0x80000000, 0xFFFFFFFF, 0, 0x7FFFFFFF}, {}, {0, 127, 127, 255}},
        {"64 bits are signed",
         64,
         {uint64_t{1} << 63, ~uint64_t{0}, 0, ~uint64_t{0} >> 1},
         {},
         {0, 127, 127, 255}},
        {"-32 is a float",
         -32,
         {FloatBits(-2.0f), FloatBits(0.0f), FloatBits(1.0f), FloatBits(2.0f)},
         {},
         {0, 127, 191, 255}},
        {"-64 is a double",
         -64,
         {DoubleBits(-1e300), DoubleBits(0), DoubleBits(5e299), DoubleBits(1e300)},
         {},
         {0, 127, 191, 255}},
        {"NaN and infinity are black and left out",
         -32,
         {FloatBits(10.0f), nan, inf, FloatBits(20.0f)},
         {},
         {0, 0, 0, 255}},
        {"all NaN is black", -32, {nan, nan, nan, nan}, {}, {0, 0, 0, 0}},
        {"a range too small to divide by",
         -64,
         {DoubleBits(0), DoubleBits(5e-324), DoubleBits(0), DoubleBits(5e-324)},
         {},
         {0, 255, 0, 255}},
        {"a negative BSCALE turns the levels round",
         16,
         {0, 1, 2, 4},
         {Value("BSCALE", "-1.5")},
         {255, 191, 127, 0}},
        {"BSCALE with an exponent",
         16,
         {0, 1, 2, 4},
         {Value("BSCALE", "2.5E-3")},
         {0, 63, 127, 255}},
        {"BSCALE with a D exponent",
         16,
         {0, 1, 2, 4},
         {Value("BSCALE", "-1.0D0")},
         {255, 191, 127, 0}},
        {"BSCALE 1 with a point",
         16,
         {0x8000, 0xFFFF, 0x0000, 0x7FFF},
         {Value("BSCALE", "1.0"), Value("BZERO", "32768.0")},
         {0, 127, 127, 255}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // Every case is a 2x2 picture with its extra cards after NAXIS2.
        const TLoad load = Load(Fits(c.Bitpix, 2, 2, c.Raw, c.Extra));
        ASSERT_TRUE(load.Ok) << load.Report.Error.Code;
        EXPECT_EQ(load.Gray, c.Gray);
    }
}

// ImageMagick's gradient (white at the top, written bottom row first):
// every column rises from the first row to the last without a break.
TEST(FitsRead, ImageMagickGradientsAreUnbrokenRamps) {
    for (const char* name : {"gradient8", "gradient16", "gradient32", "gradient-32"}) {
        SCOPED_TRACE(name);
        const TLoad load = Load(Fixture(std::string(name) + ".fits"));
        ASSERT_TRUE(load.Ok) << load.Report.Error.Code;
        const int w = load.Picture.Width, h = load.Picture.Height;
        ASSERT_EQ(w, 8);
        ASSERT_EQ(h, 256);
        for (int x = 0; x < w; ++x) {
            // With 256 rows spread over 255 levels, each step down a column rises by 0, 1 or 2
            // levels.
            EXPECT_EQ(load.Gray[x], 0) << x;
            EXPECT_EQ(load.Gray[static_cast<size_t>(h - 1) * w + x], 255) << x;
            for (int y = 1; y < h; ++y) {
                const int above = load.Gray[static_cast<size_t>(y - 1) * w + x];
                const int here = load.Gray[static_cast<size_t>(y) * w + x];
                ASSERT_GE(here, above) << x << "," << y;
                ASSERT_LE(here - above, 2) << x << "," << y;
            }
        }
    }
}

// BZERO adds the same offset to every sample, and the stretch uses only differences from the
// lowest sample, so the grays must match the plain load. The values cover signs, exponents with E
// and D, a leading point, and magnitudes up to 2^62.
TEST(FitsRead, BzeroMovesEverySampleAlike) {
    const std::vector<uint64_t> raw = {0, 1, 0xFFFFFFFF, 0x80000000, 7, 0x7FFFFFFF};
    const TLoad plain = Load(Fits(32, 3, 2, raw));
    ASSERT_TRUE(plain.Ok);
    for (const char* zero :
         {"0", "32768", "-2147483648", "4611686018427387904", "-4611686018427387904", "+12",
          "  -5.5E3", "3.2768E4", ".5", "1.0D2"}) {
        SCOPED_TRACE(zero);
        const TLoad moved = Load(Fits(32, 3, 2, raw, {Value("BZERO", zero)}));
        ASSERT_TRUE(moved.Ok) << moved.Report.Error.Code;
        EXPECT_EQ(moved.Gray, plain.Gray);
    }
}

TEST(FitsRead, EqualSamplesAreBlackAndRowsComeInFileOrder) {
    // Equal samples are all black (level 0).
    const TLoad flat = Load(Fits(16, 4, 3, std::vector<uint64_t>(12, 5000)));
    ASSERT_TRUE(flat.Ok);
    EXPECT_EQ(flat.Gray, std::vector<uint8_t>(12, 0));

    // The first row in the file is bright: it is the top row.
    std::vector<uint64_t> raw(4 * 3, 10);
    // The first 4 samples, the first row in the file, are 200 and the rest are 10. The range is
    // 190, so the first row gives 255 and the rest give 0.
    std::fill(raw.begin(), raw.begin() + 4, 200);
    const TLoad rows = Load(Fits(8, 4, 3, raw));
    ASSERT_TRUE(rows.Ok);
    const std::vector<uint8_t> top(rows.Gray.begin(), rows.Gray.begin() + 4);
    EXPECT_EQ(top, std::vector<uint8_t>(4, 255));
    EXPECT_EQ(rows.Gray[11], 0);
}

TEST(FitsRead, DataStartsAtTheNextHeaderBlock) {
    // END as the 1st, 36th, 37th and 72nd card.
    for (int before : {0, 35, 36, 71}) {
        SCOPED_TRACE(before);
        std::vector<std::string> cards = {Value("BITPIX", "8"), Value("NAXIS1", "2"),
                                          Value("NAXIS2", "2")};
        // COMMENT cards go in front, so the three keyword cards stay last, just before END.
        while (static_cast<int>(cards.size()) < before)
            cards.insert(cards.begin(), Card("COMMENT"));
        if (before == 0) cards.clear();
        std::string header;
        for (const std::string& c : cards) header += c;
        header += Card("END");
        while (header.size() % 2880) header += Card("");
        if (before == 0) {
            // Nothing but END: the first card that counts is missing.
            const TLoad load = Load(header + "\x01\x02\x03\x04");
            EXPECT_EQ(load.Report.Error.Code, PIC_FITS_BITPIX);
            continue;
        }
        // For BITPIX 8 the range is 0..255 and the scale is 1, so the levels come out unchanged.
        const TLoad load = Load(header + std::string("\x00\x40\x80\xFF", 4));
        ASSERT_TRUE(load.Ok) << load.Report.Error.Code;
        EXPECT_EQ(load.Gray, (std::vector<uint8_t>{0, 64, 128, 255}));
    }
}

TEST(FitsRead, BadHeadersFailWithTheirCodes) {
    // The header has no SIMPLE or NAXIS card; these cases expect only BITPIX, NAXIS1 and NAXIS2 to
    // be needed. Four bytes are 2x2 samples of 8 bits.
    auto with = [](std::vector<std::string> replace) {
        // BITPIX, NAXIS1, NAXIS2 as given (empty: left out), then 2x2 of data.
        std::vector<std::string> cards;
        for (const std::string& c : replace)
            if (!c.empty()) cards.push_back(c);
        return Header(cards) + std::string(4, '\x05');
    };
    const std::string b8 = Value("BITPIX", "8"), w2 = Value("NAXIS1", "2"),
                      h2 = Value("NAXIS2", "2");
    const std::string good = with({b8, w2, h2});
    // The cases expect columns 1 to 10 to be printable ASCII, so a control character, a tab or a
    // byte above 126 is refused, while later columns are not checked. A header ending before its
    // block is complete gives PIC_FITS_EOF, and missing sample bytes give PIC_INPUT_EOF.
    struct TCase {
        const char* Label;
        std::string Bytes;
        int Code;
        // Only bad-BITPIX and too-large codes have their Param values checked; for a size they are
        // NAXIS1 and NAXIS2 as read.
        long Param = 0, Param2 = 0;
    } cases[] = {
        {"good", good, PIC_OK},
        {"control character in a keyword", with({Card("BIT\x01PIX = 8"), b8, w2, h2}),
         PIC_FITS_BADCARD},
        {"tab in column 9", with({b8, w2, h2, Card("COMMENT \t")}), PIC_FITS_BADCARD},
        {"byte above 126 in column 10", with({b8, Card("NAXIS1  =\x80  2"), h2}), PIC_FITS_BADCARD},
        {"anything after column 10", with({b8, w2, h2, Card("COMMENT   \x01\xFF\x7F")}), PIC_OK},
        {"BITPIX not a number", with({Value("BITPIX", "abc"), w2, h2}), PIC_FITS_BITPIX},
        {"BITPIX beyond 64 bits", with({Value("BITPIX", "99999999999999999999"), w2, h2}),
         PIC_FITS_BITPIX},
        {"no BITPIX", with({w2, h2}), PIC_FITS_BITPIX},
        {"BITPIX 12", with({Value("BITPIX", "12"), w2, h2}), PIC_FITS_BADBITPIX, 12},
        {"BITPIX -16", with({Value("BITPIX", "-16"), w2, h2}), PIC_FITS_BADBITPIX, -16},
        {"BITPIX -8", with({Value("BITPIX", "-8"), w2, h2}), PIC_FITS_BADBITPIX, -8},
        {"BITPIX 0", with({Value("BITPIX", "0"), w2, h2}), PIC_FITS_BADBITPIX, 0},
        {"NAXIS1 not a number", with({b8, Value("NAXIS1", "x"), h2}), PIC_FITS_NAXIS1},
        {"no NAXIS1", with({b8, h2}), PIC_FITS_NAXIS1},
        {"NAXIS10 is not NAXIS1", with({b8, Value("NAXIS10", "2"), h2}), PIC_FITS_NAXIS1},
        {"NAXIS2 blank", with({b8, w2, Value("NAXIS2", "")}), PIC_FITS_NAXIS2},
        {"no NAXIS2", with({b8, w2}), PIC_FITS_NAXIS2},
        {"BZERO not a number", with({b8, w2, h2, Value("BZERO", "e5")}), PIC_FITS_BZERO},
        {"BZERO beyond 2^62", with({b8, w2, h2, Value("BZERO", "4.7E18")}), PIC_FITS_BZERO},
        {"BZERO infinite", with({b8, w2, h2, Value("BZERO", "1E999")}), PIC_FITS_BZERO},
        {"BZERO inf", with({b8, w2, h2, Value("BZERO", "inf")}), PIC_FITS_BZERO},
        {"BZERO nan", with({b8, w2, h2, Value("BZERO", "nan")}), PIC_FITS_BZERO},
        {"BZERO hexadecimal", with({b8, w2, h2, Value("BZERO", "0x10")}), PIC_OK},
        {"BSCALE 0", with({b8, w2, h2, Value("BSCALE", "0.0")}), PIC_FITS_BSCALE},
        {"BSCALE not a number", with({b8, w2, h2, Value("BSCALE", "'one'")}), PIC_FITS_BSCALE},
        {"BSCALE blank", with({b8, w2, h2, Value("BSCALE", "")}), PIC_FITS_BSCALE},
        {"no width", with({b8, Value("NAXIS1", "0"), h2}), PIC_TOO_LARGE, 0, 2},
        {"negative height", with({b8, w2, Value("NAXIS2", "-3")}), PIC_TOO_LARGE, 2, -3},
        {"too wide", with({b8, Value("NAXIS1", "40000"), h2}), PIC_TOO_LARGE, 40000, 2},
        {"too many pixels", with({b8, Value("NAXIS1", "8193"), Value("NAXIS2", "8193")}),
         PIC_TOO_LARGE, 8193, 8193},
        {"no END", b8 + w2 + h2, PIC_FITS_EOF},
        {"card cut short", b8 + w2.substr(0, 40), PIC_FITS_EOF},
        {"block cut short", b8 + w2 + h2 + Card("END") + Card(""), PIC_FITS_EOF},
        {"empty file", "", PIC_FITS_EOF},
        {"data cut short", good.substr(0, good.size() - 1), PIC_INPUT_EOF},
        {"no data", good.substr(0, 2880), PIC_INPUT_EOF},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const TLoad load = Load(c.Bytes);
        EXPECT_EQ(load.Ok, c.Code == PIC_OK);
        EXPECT_EQ(load.Report.Error.Code, c.Code);
        if (c.Code == PIC_OK) continue;
        // A failed load leaves no bitmap behind.
        EXPECT_FALSE(load.Picture.Bitmap);
        if (c.Code == PIC_FITS_BADBITPIX || c.Code == PIC_TOO_LARGE) {
            EXPECT_EQ(load.Report.Error.Param, c.Param);
            EXPECT_EQ(load.Report.Error.Param2, c.Param2);
        }
    }
}

TEST(FitsRead, ReaderGivesOneGrayComponentAndNoMoreRowsThanItHas) {
    TFitsReader reader;
    // The samples span 1000..1255, a range of 255, so the scale stays 1: 1051 gives 51 and 1255
    // gives 255.
    const std::string bytes = Fits(16, 3, 2, {1000, 1051, 1100, 1150, 1200, 1255});
    TMemoryPictureSource source(bytes);
    TRowImage image;
    TPicReport report;
    ASSERT_TRUE(reader.Start(source, image, report));
    EXPECT_EQ(image.Width, 3);
    EXPECT_EQ(image.Height, 2);
    EXPECT_EQ(image.Components, 1);
    EXPECT_FALSE(image.HasTransparent);
    // Three bytes: the width of 3 times one gray component.
    uint8_t row[3];
    ASSERT_TRUE(reader.ReadRow(row, report));
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 51);
    ASSERT_TRUE(reader.ReadRow(row, report));
    EXPECT_EQ(row[2], 255);
    // After the two rows that exist, a third read fails with an end-of-input code.
    EXPECT_FALSE(reader.ReadRow(row, report));
    EXPECT_EQ(report.Error.Code, PIC_INPUT_EOF);
}

}  // namespace
}  // namespace zorvex
