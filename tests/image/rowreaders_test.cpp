// The GIF, BMP, Targa, PNG and WebP readers: files made by ImageMagick, PIL
// and cwebp decode
// to what those tools decode them to (scripts/make-image-fixtures.sh), and
// hostile or broken files end with their code, never past their buffers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/bmpread.h"
#include "image/gifread.h"
#include "image/pngread.h"
#include "image/tgaread.h"
#include "image/webpread.h"

namespace zorvex {
namespace {

using TBytes = std::vector<uint8_t>;

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(ZORVEX_TEST_DATA) + "/images/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes written after each row must stay as they were.
constexpr size_t GUARD = 16;
constexpr uint8_t GUARD_BYTE = 0xA5;

struct TDecoded {
    bool Started = false;
    bool Ok = false;
    int RowsRead = 0;
    bool GuardIntact = true;
    TRowImage Image;
    TPicReport Report;
    TBytes Pixels;  // the rows read, packed
};

template <class TReader>
TDecoded Decode(std::string_view bytes) {
    TReader reader;
    TDecoded d;
    TMemoryPictureSource source(bytes);
    d.Started = reader.Start(source, d.Image, d.Report);
    if (!d.Started) return d;
    const size_t rowBytes = static_cast<size_t>(d.Image.Width) * d.Image.Components;
    TBytes row(rowBytes + GUARD);
    for (int y = 0; y < d.Image.Height; ++y) {
        std::memset(row.data(), 0x5A, rowBytes);
        std::memset(row.data() + rowBytes, GUARD_BYTE, GUARD);
        const bool ok = reader.ReadRow(row.data(), d.Report);
        for (size_t i = 0; i < GUARD; ++i)
            if (row[rowBytes + i] != GUARD_BYTE) d.GuardIntact = false;
        if (!ok) return d;
        d.Pixels.insert(d.Pixels.end(), row.begin(), row.begin() + rowBytes);
        ++d.RowsRead;
    }
    d.Ok = true;
    return d;
}

std::string Str(const TBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string Rgb(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TBytes TransparentOf(const TRowImage& image) {
    if (!image.HasTransparent) return {};
    return TBytes(image.TransparentRgb, image.TransparentRgb + 3);
}

std::vector<std::pair<int, long>> WarningsOf(const TPicReport& report) {
    std::vector<std::pair<int, long>> warnings;
    for (const TPicMessage& m : report.Warnings) warnings.emplace_back(m.Code, m.Param);
    return warnings;
}

// A tool-made file and what it decodes to.
struct TFixtureCase {
    const char* File;
    int Width, Height, Components;
    TBytes Transparent;  // empty: none
};

template <class TReader>
void CheckFixtures(const std::vector<TFixtureCase>& cases) {
    for (const TFixtureCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file(c.File);
        const std::string expected =
            Fixture(file.substr(0, file.rfind('.')) + (c.Components == 1 ? ".gray" : ".rgb"));
        const TDecoded d = Decode<TReader>(Fixture(file));
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_TRUE(d.Report.Warnings.empty()) << d.Report.Warnings[0].Code;
        EXPECT_EQ(d.Image.Width, c.Width);
        EXPECT_EQ(d.Image.Height, c.Height);
        EXPECT_EQ(d.Image.Components, c.Components);
        EXPECT_EQ(TransparentOf(d.Image), c.Transparent);
        EXPECT_TRUE(Str(d.Pixels) == expected) << "decoded pixels differ";
    }
}

// Every prefix of a tool-made file shorter than what its picture needs
// fails with PIC_INPUT_EOF, rows included; the longer ones (cutting only
// what follows the picture: a trailer, a footer) decode in full.
struct TTruncationCase {
    const char* File;
    size_t Unneeded;  // bytes at the end the picture does not need
};

template <class TReader>
void CheckTruncations(const std::vector<TTruncationCase>& cases) {
    for (const TTruncationCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = Fixture(c.File);
        const TDecoded whole = Decode<TReader>(file);
        ASSERT_TRUE(whole.Ok);
        ASSERT_GT(file.size(), c.Unneeded);
        const size_t needed = file.size() - c.Unneeded;
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const TDecoded d = Decode<TReader>(std::string_view(file).substr(0, cut));
            ASSERT_TRUE(d.GuardIntact) << cut;
            if (cut < needed) {
                ASSERT_FALSE(d.Ok) << cut;
                ASSERT_EQ(d.Report.Error.Code, PIC_INPUT_EOF) << cut;
            } else {
                ASSERT_TRUE(d.Ok) << cut;
                ASSERT_EQ(d.Pixels, whole.Pixels) << cut;
            }
        }
    }
}

// A refusal: the code and its parameters.
struct TRefusal {
    const char* Name;
    std::string Bytes;
    int Code;
    long Param = 0;
    long Param2 = 0;
};

template <class TReader>
void CheckRefusals(const std::vector<TRefusal>& cases) {
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TReader>(c.Bytes);
        EXPECT_FALSE(d.Started);
        EXPECT_EQ(d.Report.Error.Code, c.Code);
        EXPECT_EQ(d.Report.Error.Param, c.Param);
        EXPECT_EQ(d.Report.Error.Param2, c.Param2);
    }
}

// ---------------------------------------------------------------- BMP --

struct TBmpHeader {
    int32_t Width = 2;
    int32_t Height = 2;
    uint16_t Planes = 1;
    uint16_t Depth = 24;
    uint32_t Compression = 0;
    uint32_t Colours = 0;
    uint32_t HeaderSize = 40;
    int64_t OffBits = -1;  // -1: right after the map
    std::string InHeader;  // the start of a header's bytes beyond the 40 (masks)
    std::string Masks;     // after a 40-byte header, before the map
    std::string Map;       // 4 bytes an entry (3 with the 12-byte header)
};

std::string Bmp(const TBmpHeader& h, const std::string& pixels = "") {
    std::string info;
    Put32(info, h.HeaderSize);
    if (h.HeaderSize == 12) {
        Put16(info, static_cast<unsigned>(h.Width));
        Put16(info, static_cast<unsigned>(h.Height));
        Put16(info, h.Planes);
        Put16(info, h.Depth);
    } else {
        Put32(info, static_cast<uint32_t>(h.Width));
        Put32(info, static_cast<uint32_t>(h.Height));
        Put16(info, h.Planes);
        Put16(info, h.Depth);
        Put32(info, h.Compression);
        Put32(info, 0);
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, h.Colours);
        Put32(info, 0);
        if (h.HeaderSize > 40)
            info +=
                (h.InHeader + std::string(h.HeaderSize - 40, '\0')).substr(0, h.HeaderSize - 40);
    }
    info += h.Masks;
    const uint32_t off =
        h.OffBits < 0 ? static_cast<uint32_t>(14 + info.size() + h.Map.size()) : h.OffBits;
    std::string s = "BM";
    Put32(s, static_cast<uint32_t>(14 + info.size() + h.Map.size() + pixels.size()));
    Put32(s, 0);
    Put32(s, off);
    return s + info + h.Map + pixels;
}

TEST(BmpReaderTest, DecodesToolMadeFiles) {
    CheckFixtures<TBmpReader>({
        {"bmp/bmp24.bmp", 17, 11, 3, {}},
        {"bmp/bmp24-v5.bmp", 17, 11, 3, {}},
        {"bmp/bmp24-os2.bmp", 17, 11, 3, {}},
        {"bmp/bmp24-topdown.bmp", 17, 11, 3, {}},
        {"bmp/bmp8.bmp", 17, 11, 3, {}},
        {"bmp/bmp8-os2.bmp", 17, 11, 3, {}},
        {"bmp/bmp8-pil.bmp", 17, 11, 3, {}},
        {"bmp/bmp8-topdown.bmp", 17, 11, 3, {}},
        {"bmp/bmp1.bmp", 17, 11, 3, {}},
        {"bmp/bmp4.bmp", 17, 11, 3, {}},
        {"bmp/bmp4-rle.bmp", 17, 11, 3, {}},
        {"bmp/bmp8-rle.bmp", 17, 11, 3, {}},
        {"bmp/bmp16-555.bmp", 17, 11, 3, {}},
        {"bmp/bmp16-565.bmp", 17, 11, 3, {}},
        {"bmp/bmp16-555-v5.bmp", 17, 11, 3, {}},
        {"bmp/bmp16-565-v5.bmp", 17, 11, 3, {}},
        {"bmp/bmp32.bmp", 17, 11, 3, {}},
        {"bmp/bmp32-rgb.bmp", 17, 11, 3, {}},
    });
}

TEST(BmpReaderTest, RefusesWhatItDoesNotRead) {
    TBmpHeader planes;
    planes.Planes = 2;
    TBmpHeader depth2;
    depth2.Depth = 2;
    TBmpHeader depth64;
    depth64.Depth = 64;
    TBmpHeader jpeg;
    jpeg.Compression = 4;
    TBmpHeader bitfields24;  // masks are for 16 and 32 bits only
    bitfields24.Compression = 3;
    bitfields24.Masks = std::string(12, '\xFF');
    TBmpHeader rle8With4Bits;
    rle8With4Bits.Depth = 4;
    rle8With4Bits.Compression = 1;
    TBmpHeader rle4With8Bits;
    rle4With8Bits.Depth = 8;
    rle4With8Bits.Compression = 2;
    TBmpHeader zeroGreen;
    zeroGreen.Depth = 16;
    zeroGreen.Compression = 3;
    zeroGreen.Masks = Rgb({0, 0xF8, 0, 0, 0, 0, 0, 0, 0x1F, 0, 0, 0});
    TBmpHeader maskBeyond16Bits;  // only its upper half: nothing of a 16-bit pixel
    maskBeyond16Bits.Depth = 16;
    maskBeyond16Bits.Compression = 3;
    maskBeyond16Bits.Masks = Rgb({0, 0, 1, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
    TBmpHeader zeroBlueV4;
    zeroBlueV4.Depth = 32;
    zeroBlueV4.Compression = 3;
    zeroBlueV4.HeaderSize = 108;
    zeroBlueV4.InHeader = Rgb({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0});
    TBmpHeader masksCut;
    masksCut.Depth = 32;
    masksCut.Compression = 3;
    masksCut.Masks = Rgb({0, 0, 0xFF, 0});
    TBmpHeader header64;
    header64.HeaderSize = 64;
    TBmpHeader manyColours;
    manyColours.Depth = 8;
    manyColours.Colours = 257;
    TBmpHeader offInHeader;
    offInHeader.OffBits = 30;
    TBmpHeader noRoomForMap;  // the pixels start where the map would
    noRoomForMap.Depth = 8;
    noRoomForMap.Colours = 2;
    noRoomForMap.OffBits = 54;
    CheckRefusals<TBmpReader>({
        {"2 bits", Bmp(depth2), PIC_BMP_BADDEPTH, 2},
        {"64 bits", Bmp(depth64), PIC_BMP_BADDEPTH, 64},
        {"JPEG inside", Bmp(jpeg), PIC_BMP_COMPRESSED, 4},
        {"bit fields of 24 bits", Bmp(bitfields24), PIC_BMP_COMPRESSED, 3},
        {"RLE8 of 4 bits", Bmp(rle8With4Bits), PIC_BMP_COMPRESSED, 1},
        {"RLE4 of 8 bits", Bmp(rle4With8Bits), PIC_BMP_COMPRESSED, 2},
        {"green mask zero", Bmp(zeroGreen), PIC_BMP_BADMASK, 1},
        {"red mask beyond 16 bits", Bmp(maskBeyond16Bits), PIC_BMP_BADMASK, 0},
        {"blue mask zero in a V4 header", Bmp(zeroBlueV4), PIC_BMP_BADMASK, 2},
        {"masks cut short", Bmp(masksCut), PIC_INPUT_EOF},
        {"two planes", Bmp(planes), PIC_BMP_BADPLANES, 2},
        {"64-byte header", Bmp(header64), PIC_BMP_BADHEADER, 64},
        {"pixels inside the header", Bmp(offInHeader), PIC_BMP_BADHEADER, 30},
        {"257 colours", Bmp(manyColours), PIC_BMP_BADCMAP, 257},
        {"no room for the map", Bmp(noRoomForMap), PIC_BMP_BADCMAP},
        {"a GIF", Fixture("gif/gif89a.gif"), PIC_BMP_NOT},
        {"one wrong byte", "X", PIC_BMP_NOT},
        {"BA", "BA" + std::string(60, '\0'), PIC_BMP_NOT},
        {"empty", "", PIC_INPUT_EOF},
        {"B alone", "B", PIC_INPUT_EOF},
    });
}

TEST(BmpReaderTest, RefusesAbsurdSizesBeforeReadingPixels) {
    struct {
        int32_t Width, Height;
        long ReportedHeight;
    } const sizes[] = {
        {0, 5, 5},
        {5, 0, 0},
        {-5, 5, 5},
        {MAX_PICTURE_SIDE + 1, 1, 1},
        {1, -(MAX_PICTURE_SIDE + 1), MAX_PICTURE_SIDE + 1},
        {20000, 20000, 20000},
        {1, INT32_MIN, 2147483648L},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.Width) + "x" + std::to_string(s.Height));
        TBmpHeader h;
        h.Width = s.Width;
        h.Height = s.Height;
        // No pixels at all: the size alone refuses it.
        const TDecoded d = Decode<TBmpReader>(Bmp(h));
        EXPECT_FALSE(d.Started);
        EXPECT_EQ(d.Report.Error.Code, PIC_TOO_LARGE);
        EXPECT_EQ(d.Report.Error.Param, s.Width);
        EXPECT_EQ(d.Report.Error.Param2, s.ReportedHeight);
    }
}

TEST(BmpReaderTest, TruncatedFilesEndWithInputEof) {
    CheckTruncations<TBmpReader>({
        {"bmp/bmp24.bmp", 0},
        {"bmp/bmp8.bmp", 0},
        {"bmp/bmp24-topdown.bmp", 0},
        {"bmp/bmp8-os2.bmp", 0},
        {"bmp/bmp1.bmp", 0},
        {"bmp/bmp4-rle.bmp", 0},
        {"bmp/bmp8-rle.bmp", 0},
        {"bmp/bmp16-565.bmp", 0},
        {"bmp/bmp32.bmp", 0},
    });
    // The largest picture allowed, bottom-up, with one row of data: it
    // fails at the end of the data, not after allocating the picture.
    TBmpHeader h;
    h.Width = 8192;
    h.Height = 8192;
    const TDecoded d = Decode<TBmpReader>(Bmp(h, std::string(8192 * 3, '\x40')));
    EXPECT_TRUE(d.Started);
    EXPECT_EQ(d.RowsRead, 0);
    EXPECT_EQ(d.Report.Error.Code, PIC_INPUT_EOF);
}

TEST(BmpReaderTest, ColourMapEdges) {
    // 8-bit, 4x1, a map of two entries: indexes 2 and 255 are beyond it and
    // come out black.
    TBmpHeader shortMap;
    shortMap.Width = 4;
    shortMap.Height = 1;
    shortMap.Depth = 8;
    shortMap.Colours = 2;
    shortMap.Map = Rgb({30, 20, 10, 0, 60, 50, 40, 0});
    // The 12-byte header has no count: the pixels' offset says the map
    // holds two 3-byte entries.
    TBmpHeader core = shortMap;
    core.HeaderSize = 12;
    core.Map = Rgb({30, 20, 10, 60, 50, 40});
    // A gap between the map and the pixels, skipped to the offset.
    TBmpHeader gap = shortMap;
    gap.Map += "junkjunk";
    gap.OffBits = 14 + 40 + 16;
    const std::string pixels = Rgb({1, 0, 2, 255});
    const std::string expected = Rgb({40, 50, 60, 10, 20, 30, 0, 0, 0, 0, 0, 0});
    for (const auto& [name, file] :
         {std::pair{"short map", Bmp(shortMap, pixels)},
          std::pair{"core header", Bmp(core, pixels)}, std::pair{"gap", Bmp(gap, pixels)}}) {
        SCOPED_TRACE(name);
        const TDecoded d = Decode<TBmpReader>(file);
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_EQ(Str(d.Pixels), expected);
    }
}

TEST(BmpReaderTest, RowOrderAndPadding) {
    // 24-bit 1x3: each row of 3 bytes is padded to 4; bottom-up by default.
    TBmpHeader h;
    h.Width = 1;
    h.Height = 3;
    const std::string rows = Rgb({3, 2, 1, 0xEE, 6, 5, 4, 0xEE, 9, 8, 7, 0xEE});
    const TDecoded up = Decode<TBmpReader>(Bmp(h, rows));
    ASSERT_TRUE(up.Ok);
    EXPECT_EQ(Str(up.Pixels), Rgb({7, 8, 9, 4, 5, 6, 1, 2, 3}));
    h.Height = -3;
    const TDecoded down = Decode<TBmpReader>(Bmp(h, rows));
    ASSERT_TRUE(down.Ok);
    EXPECT_EQ(down.Image.Height, 3);
    EXPECT_EQ(Str(down.Pixels), Rgb({1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A run-length encoded picture, 4 pixels by 2, of the map below: index i
// is (10 i, 20 i, 30 i) as red, green, blue.
std::string RleBmp(int compression, const std::string& stream, int width = 4, int height = 2) {
    TBmpHeader h;
    h.Width = width;
    h.Height = height;
    h.Depth = compression == 1 ? 8 : 4;
    h.Compression = static_cast<uint32_t>(compression);
    h.Colours = 16;
    for (int i = 0; i < 16; ++i) h.Map += Rgb({30 * i % 256, 20 * i, 10 * i, 0});
    return Bmp(h, stream);
}

// The pixels of indexes, top row first.
std::string Indexed(std::initializer_list<int> indexes) {
    std::string s;
    for (int i : indexes) s += Rgb({10 * i, 20 * i, 30 * i % 256});
    return s;
}

TEST(BmpReaderTest, RunLengthStreams) {
    struct TCase {
        const char* Name;
        int Compression;
        std::string Stream;
        int Code;  // PIC_OK: decodes to Pixels
        std::string Pixels;
    } const cases[] = {
        // The bottom row is stored first.
        {"RLE8 runs", 1, Rgb({2, 5, 2, 6, 0, 0, 4, 7, 0, 1}), PIC_OK,
         Indexed({7, 7, 7, 7, 5, 5, 6, 6})},
        {"RLE8 literal of three, padded", 1,
         Rgb({0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 0, 4, 9, 8, 7, 6, 0, 1}), PIC_OK,
         Indexed({9, 8, 7, 6, 1, 2, 3, 4})},
        {"RLE8 delta skips pixels, left at index 0", 1, Rgb({1, 5, 0, 2, 2, 1, 1, 6, 0, 1}), PIC_OK,
         Indexed({0, 0, 0, 6, 5, 0, 0, 0})},
        {"RLE8 end of picture early", 1, Rgb({4, 3, 0, 1}), PIC_OK,
         Indexed({0, 0, 0, 0, 3, 3, 3, 3})},
        {"RLE8 run past the row end is dropped", 1, Rgb({9, 5, 0, 0, 4, 1, 0, 1}), PIC_OK,
         Indexed({1, 1, 1, 1, 5, 5, 5, 5})},
        {"RLE4 runs alternate nibbles", 2, Rgb({4, 0x12, 0, 0, 3, 0x34, 0, 1}), PIC_OK,
         Indexed({3, 4, 3, 0, 1, 2, 1, 2})},
        {"RLE4 literal of three, padded", 2, Rgb({0, 3, 0x56, 0x70, 0, 0, 4, 0x99, 0, 1}), PIC_OK,
         Indexed({9, 9, 9, 9, 5, 6, 7, 0})},
        {"RLE4 odd run rounded up is dropped", 2, Rgb({5, 0xAB, 0, 0, 4, 0x11, 0, 1}), PIC_OK,
         Indexed({1, 1, 1, 1, 10, 11, 10, 11})},
        {"delta past the right edge", 1, Rgb({0, 2, 5, 0, 0, 1}), PIC_BMP_BADRLE, ""},
        {"delta past the top", 1, Rgb({0, 2, 0, 3, 0, 1}), PIC_BMP_BADRLE, ""},
        {"pixels above the top row", 1, Rgb({4, 1, 0, 0, 4, 2, 0, 0, 1, 3, 0, 1}), PIC_BMP_BADRLE,
         ""},
        {"literal above the top row", 2, Rgb({0, 0, 0, 0, 0, 3, 0x12, 0x30, 0, 1}), PIC_BMP_BADRLE,
         ""},
        {"no end of picture", 1, Rgb({4, 1, 0, 0, 4, 2}), PIC_INPUT_EOF, ""},
        {"literal cut short", 1, Rgb({0, 4, 1, 2}), PIC_INPUT_EOF, ""},
        {"delta cut short", 1, Rgb({0, 2, 1}), PIC_INPUT_EOF, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TBmpReader>(RleBmp(c.Compression, c.Stream));
        ASSERT_TRUE(d.Started) << d.Report.Error.Code;
        EXPECT_TRUE(d.GuardIntact);
        EXPECT_EQ(d.Report.Error.Code, c.Code);
        if (c.Code == PIC_OK) {
            ASSERT_TRUE(d.Ok);
            EXPECT_EQ(Str(d.Pixels), c.Pixels);
        } else {
            EXPECT_EQ(d.RowsRead, 0);
        }
    }
}

TEST(BmpReaderTest, BitFieldsAndPackedDepths) {
    struct TCase {
        const char* Name;
        TBmpHeader Header;
        std::string Pixels;  // one row, padded
        std::string Expected;
    };
    TBmpHeader rgb555;  // 16 bits without masks: 5-5-5
    rgb555.Width = 3;
    rgb555.Height = 1;
    rgb555.Depth = 16;
    TBmpHeader rgb565 = rgb555;  // masks after the 40-byte header
    rgb565.Compression = 3;
    rgb565.Masks = Rgb({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
    TBmpHeader v4 = rgb555;  // masks inside a V4 header: 4-4-4 in the low bits
    v4.Compression = 3;
    v4.HeaderSize = 108;
    v4.InHeader = Rgb({0, 0x0F, 0, 0, 0xF0, 0, 0, 0, 0x0F, 0, 0, 0});
    TBmpHeader v3 = rgb565;  // the masks inside a 56-byte header
    v3.Masks.clear();
    v3.HeaderSize = 56;
    v3.InHeader = rgb565.Masks;
    TBmpHeader xrgb;  // 32 bits without masks: the fourth byte is dropped
    xrgb.Width = 2;
    xrgb.Height = 1;
    xrgb.Depth = 32;
    TBmpHeader tenBits = xrgb;  // 10-10-10 in a 124-byte header
    tenBits.Compression = 3;
    tenBits.HeaderSize = 124;
    tenBits.InHeader = Rgb({0, 0, 0xF0, 0x3F, 0, 0xFC, 0x0F, 0, 0xFF, 0x03, 0, 0});
    TBmpHeader mono;  // 1 bit: the high bit is the left pixel
    mono.Width = 10;
    mono.Height = 1;
    mono.Depth = 1;
    mono.Map = Rgb({0, 0, 0, 0, 255, 255, 255, 0});
    TBmpHeader nibbles = mono;
    nibbles.Width = 3;
    nibbles.Depth = 4;
    nibbles.Colours = 3;
    nibbles.Map = Rgb({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0});
    const TCase cases[] = {
        {"5-5-5", rgb555, Rgb({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}),
         Rgb({255, 0, 0, 0, 255, 0, 0, 0, 255})},
        {"5-6-5", rgb565, Rgb({0x00, 0xF8, 0x20, 0x00, 0x01, 0x00, 0, 0}),
         Rgb({255, 0, 0, 0, 4, 0, 0, 0, 8})},
        {"5-6-5 in a 56-byte header", v3, Rgb({0x00, 0xF8, 0x20, 0x00, 0x01, 0x00, 0, 0}),
         Rgb({255, 0, 0, 0, 4, 0, 0, 0, 8})},
        {"4-4-4 in a V4 header", v4, Rgb({0x00, 0x0F, 0x80, 0x00, 0x05, 0x00, 0, 0}),
         Rgb({255, 0, 0, 0, 136, 0, 0, 0, 85})},
        {"32 bits, no masks", xrgb, Rgb({1, 2, 3, 0xEE, 4, 5, 6, 0x00}), Rgb({3, 2, 1, 6, 5, 4})},
        {"10-10-10", tenBits, Rgb({0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}),
         Rgb({0, 0, 255, 255, 0, 0})},
        {"1 bit", mono, Rgb({0xA5, 0x80, 0, 0}),
         Rgb({255, 255, 255, 0, 0, 0, 255, 255, 255, 0,   0,   0,   0, 0, 0,
              255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0})},
        {"4 bits, beyond a short map", nibbles, Rgb({0x12, 0xF0, 0, 0}),
         Rgb({6, 5, 4, 9, 8, 7, 0, 0, 0})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TBmpReader>(Bmp(c.Header, c.Pixels));
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_EQ(Str(d.Pixels), c.Expected);
    }
}

// ---------------------------------------------------------------- GIF --

// Codes packed as a GIF encoder packs them: least significant bit first,
// the width growing as the decoder's table does (one entry a code after
// the first since a clear code, up to 4096 entries and 12 bits).
std::string PackCodes(int minCodeSize, const std::vector<int>& codes) {
    const int clear = minCodeSize < 12 ? 1 << minCodeSize : 0;
    int bits = minCodeSize + 1, next = clear + 2;
    bool first = true;
    std::string data;
    uint32_t acc = 0;
    int count = 0;
    for (int code : codes) {
        acc |= static_cast<uint32_t>(code) << count;
        count += bits;
        while (count >= 8) {
            data += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            count -= 8;
        }
        if (code == clear) {
            bits = minCodeSize + 1;
            next = clear + 2;
            first = true;
        } else if (code != clear + 1) {
            if (!first && next < 4096 && ++next == 1 << bits && bits < 12) ++bits;
            first = false;
        }
    }
    if (count > 0) data += static_cast<char>(acc & 0xFF);
    std::string blocks;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        blocks += static_cast<char>(n);
        blocks += data.substr(at, n);
    }
    return blocks + '\0';
}

// Entry i of a crafted colour table: (10 i + 1, 10 i + 2, 10 i + 3).
std::string GifTable(int entries) {
    std::string t;
    for (int i = 0; i < entries; ++i) t += Rgb({10 * i + 1, 10 * i + 2, 10 * i + 3});
    return t;
}

int TableBits(int entries) {
    int b = 0;
    while ((2 << b) < entries) ++b;
    return b;
}

std::string GifScreen(int globalEntries, const char* version = "89a", int aspect = 0) {
    std::string s = std::string("GIF") + version;
    Put16(s, 100);  // the logical screen, not the picture's size
    Put16(s, 100);
    s += static_cast<char>(globalEntries ? 0x80 | TableBits(globalEntries) : 0);
    s += '\0';
    s += static_cast<char>(aspect);
    return s + GifTable(globalEntries);
}

std::string GifImage(int width, int height, int minCodeSize, const std::vector<int>& codes,
                     bool interlaced = false, int localEntries = 0) {
    std::string s = ",";
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, static_cast<unsigned>(width));
    Put16(s, static_cast<unsigned>(height));
    s += static_cast<char>((interlaced ? 0x40 : 0) |
                           (localEntries ? 0x80 | TableBits(localEntries) : 0));
    // A local table, told from the global one: its entries are reversed.
    std::string local = GifTable(localEntries);
    std::reverse(local.begin(), local.end());
    s += local;
    s += static_cast<char>(minCodeSize);
    return s + PackCodes(minCodeSize, codes);
}

std::string Gce(int packed, int index) {
    return Rgb({'!', 0xF9, 4, packed, 0, 0, index, 0});
}

TEST(GifReaderTest, DecodesToolMadeFiles) {
    CheckFixtures<TGifReader>({
        {"gif/gif89a.gif", 17, 11, 3, {}},
        {"gif/gif87a.gif", 17, 11, 3, {}},
        {"gif/gif-gray.gif", 17, 11, 3, {}},
        {"gif/gif-local.gif", 17, 11, 3, {}},
        {"gif/gif-interlaced.gif", 40, 30, 3, {}},
        {"gif/gif-noise.gif", 64, 64, 3, {}},
        {"gif/gif-transparent.gif", 17, 11, 3, {255, 0, 0}},
    });
}

// Each case: a stream of codes (minimum code size 2: clear 4, end 5, the
// table from 6) for a picture of width × height, the indexes it decodes to
// (table entry i is 10 i + 1..3; a missing pixel is index 0) and the
// warning it gives.
struct TLzwCase {
    const char* Name;
    int Width, Height;
    std::vector<int> Codes;
    std::vector<int> Indexes;
    int Warning;
};

TEST(GifReaderTest, DecodesLzwStreams) {
    const std::vector<TLzwCase> cases = {
        // 0 1 | 6=01 | 7=10 (read at 4 bits: the table reached 8).
        {"table codes", 3, 2, {4, 0, 1, 6, 7, 5}, {0, 1, 0, 1, 1, 0}, PIC_OK},
        // A code the table is just defining: the previous string and its
        // own first index.
        {"code being defined", 3, 2, {4, 2, 6, 7, 5}, {2, 2, 2, 2, 2, 2}, PIC_OK},
        {"no leading clear", 3, 1, {1, 2, 3, 5}, {1, 2, 3}, PIC_OK},
        {"clear midway", 4, 1, {4, 1, 3, 4, 2, 2, 5}, {1, 3, 2, 2}, PIC_OK},
        // The end code while pixels are still wanted.
        {"early end", 4, 1, {4, 1, 2, 5}, {1, 2, 0, 0}, PIC_GIF_ENDCODE},
        // A code one past the table's end (8 is next; 9 is read at 4 bits).
        {"code beyond the table", 5, 1, {4, 1, 2, 3, 9, 3, 5}, {1, 2, 3}, PIC_GIF_BADDATA},
        // A table code right after a clear: no previous string to extend.
        {"table code first", 2, 1, {4, 6, 5}, {0, 0}, PIC_GIF_BADDATA},
        {"table code after clear", 3, 1, {4, 1, 2, 4, 6, 5}, {1, 2, 0}, PIC_GIF_BADDATA},
        // The sub-blocks end without an end code (the padding bits decode
        // as index 0 too).
        {"no end code", 40, 1, {4, 1, 2, 3}, {1, 2, 3}, PIC_GIF_NOMOREDATA},
    };
    for (const TLzwCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = GifScreen(4) + GifImage(c.Width, c.Height, 2, c.Codes) + ";";
        const TDecoded d = Decode<TGifReader>(file);
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_TRUE(d.GuardIntact);
        std::vector<int> indexes(static_cast<size_t>(c.Width) * c.Height, 0);
        std::copy(c.Indexes.begin(), c.Indexes.end(), indexes.begin());
        std::string expected;
        for (int i : indexes) expected += Rgb({10 * i + 1, 10 * i + 2, 10 * i + 3});
        EXPECT_EQ(Str(d.Pixels), expected);
        if (c.Warning == PIC_OK) {
            EXPECT_TRUE(d.Report.Warnings.empty());
        } else {
            ASSERT_EQ(d.Report.Warnings.size(), 1u);
            EXPECT_EQ(d.Report.Warnings[0].Code, c.Warning);
        }
    }
}

TEST(GifReaderTest, FullTableKeepsItsLastWidth) {
    // 5000 literal codes and no clear: the table fills at 4096 entries and
    // the codes stay 12 bits wide.
    std::vector<int> codes;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        codes.push_back(i * 7 % 4);
        expected += Rgb({10 * (i * 7 % 4) + 1, 10 * (i * 7 % 4) + 2, 10 * (i * 7 % 4) + 3});
    }
    codes.push_back(5);
    const TDecoded d = Decode<TGifReader>(GifScreen(4) + GifImage(100, 50, 2, codes) + ";");
    ASSERT_TRUE(d.Ok);
    EXPECT_TRUE(d.Report.Warnings.empty());
    EXPECT_TRUE(Str(d.Pixels) == expected);
}

TEST(GifReaderTest, CodeSizes) {
    for (int size : {0, 1, 12, 255}) {
        SCOPED_TRACE(size);
        const TDecoded d = Decode<TGifReader>(GifScreen(4) + GifImage(1, 1, size, {}) + ";");
        EXPECT_FALSE(d.Started);
        EXPECT_EQ(d.Report.Error.Code, PIC_GIF_CODESIZE);
        EXPECT_EQ(d.Report.Error.Param, size);
    }
    // 11: clear is 2048, the first codes 12 bits wide. Index 3 is in the
    // table; 2047 is beyond it and comes out black.
    const TDecoded d =
        Decode<TGifReader>(GifScreen(4) + GifImage(2, 1, 11, {2048, 3, 2047, 2049}) + ";");
    ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
    EXPECT_EQ(Str(d.Pixels), Rgb({31, 32, 33, 0, 0, 0}));
}

TEST(GifReaderTest, ColourTables) {
    // Code size 3 with a table of 4: indexes 4..7 are beyond it (black).
    const std::vector<int> codes = {8, 0, 3, 4, 7, 9};
    const TDecoded global = Decode<TGifReader>(GifScreen(4) + GifImage(4, 1, 3, codes) + ";");
    ASSERT_TRUE(global.Ok);
    EXPECT_EQ(Str(global.Pixels), Rgb({1, 2, 3, 31, 32, 33, 0, 0, 0, 0, 0, 0}));
    // A local table of 8 is used instead of the global one.
    const TDecoded local =
        Decode<TGifReader>(GifScreen(4) + GifImage(4, 1, 3, codes, false, 8) + ";");
    ASSERT_TRUE(local.Ok);
    EXPECT_EQ(Str(local.Pixels), Rgb({73, 72, 71, 43, 42, 41, 33, 32, 31, 3, 2, 1}));
    // No table at all: a gray ramp over the indexes the code size names.
    const TDecoded none =
        Decode<TGifReader>(GifScreen(0) + GifImage(4, 1, 2, {4, 0, 1, 2, 3, 5}) + ";");
    ASSERT_TRUE(none.Ok);
    EXPECT_EQ(Str(none.Pixels), Rgb({0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
}

TEST(GifReaderTest, InterlacedRowsInDisplayOrder) {
    // 1x10, interlaced: file row r holds index r + 1. The stream ends
    // (early) after five rows: those are display rows 0, 8, 4, 2, 6; the
    // others are index 0.
    const std::string file =
        GifScreen(16) + GifImage(1, 10, 4, {16, 1, 2, 3, 4, 5, 17}, true) + ";";
    const TDecoded d = Decode<TGifReader>(file);
    ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
    const int byDisplayRow[10] = {1, 0, 4, 0, 3, 0, 5, 0, 2, 0};
    std::string expected;
    for (int i : byDisplayRow) expected += Rgb({10 * i + 1, 10 * i + 2, 10 * i + 3});
    EXPECT_EQ(Str(d.Pixels), expected);
    ASSERT_EQ(d.Report.Warnings.size(), 1u);
    EXPECT_EQ(d.Report.Warnings[0].Code, PIC_GIF_ENDCODE);
}

TEST(GifReaderTest, BlocksBeforeTheImage) {
    const std::string image = GifImage(2, 1, 2, {4, 1, 3, 5}) + ";";
    const std::string comment = Rgb({'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
    struct {
        const char* Name;
        std::string File;
        TBytes Transparent;
        std::vector<std::pair<int, long>> Warnings;
    } const cases[] = {
        {"comment", GifScreen(4) + comment + image, {}, {}},
        {"transparent", GifScreen(4) + Gce(1, 3) + image, {31, 32, 33}, {}},
        {"flag clear", GifScreen(4) + Gce(0, 3) + image, {}, {}},
        {"last one counts", GifScreen(4) + Gce(1, 3) + Gce(1, 2) + image, {21, 22, 23}, {}},
        {"last one has none", GifScreen(4) + Gce(1, 3) + Gce(0, 2) + image, {}, {}},
        {"beyond the table", GifScreen(4) + Gce(1, 200) + image, {0, 0, 0}, {}},
        {"stray characters",
         GifScreen(4) + std::string("x\0", 2) + image,
         {},
         {{PIC_GIF_CHAR, 'x'}, {PIC_GIF_CHAR, 0}}},
        {"other version", GifScreen(4, "90a") + image, {}, {{PIC_GIF_BADVERSION, 0}}},
        {"aspect", GifScreen(4, "89a", 32) + image, {}, {{PIC_GIF_ASPECT, 32}}},
        {"square aspect", GifScreen(4, "89a", 49) + image, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TGifReader>(c.File);
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_EQ(d.Image.Width, 2);
        EXPECT_EQ(d.Image.Height, 1);
        EXPECT_EQ(Str(d.Pixels), Rgb({11, 12, 13, 31, 32, 33}));
        EXPECT_EQ(TransparentOf(d.Image), c.Transparent);
        EXPECT_EQ(WarningsOf(d.Report), c.Warnings);
    }
    // A file of junk warns a bounded number of times.
    const TDecoded junk = Decode<TGifReader>(GifScreen(4) + std::string(100000, 'x') + image);
    ASSERT_TRUE(junk.Ok);
    EXPECT_GE(junk.Report.Warnings.size(), 1u);
    EXPECT_LE(junk.Report.Warnings.size(), 16u);
}

TEST(GifReaderTest, RefusesWhatItDoesNotRead) {
    std::string wide = ",";
    Put16(wide, 0);
    Put16(wide, 0);
    Put16(wide, 65535);
    Put16(wide, 65535);
    wide += '\0';
    std::string empty = wide;
    empty[5] = empty[6] = '\0';
    CheckRefusals<TGifReader>({
        {"a bitmap", Fixture("bmp/bmp24.bmp"), PIC_GIF_NOT},
        {"GIT", "GIT89a", PIC_GIF_NOT},
        {"one wrong byte", "J", PIC_GIF_NOT},
        {"empty", "", PIC_INPUT_EOF},
        {"GI", "GI", PIC_INPUT_EOF},
        {"trailer first", GifScreen(4) + Gce(1, 1) + ";", PIC_GIF_IMAGENOTFOUND},
        {"end of file", GifScreen(4) + Gce(1, 1), PIC_INPUT_EOF},
        {"65535 square", GifScreen(4) + wide + "\x02", PIC_TOO_LARGE, 65535, 65535},
        {"no width", GifScreen(4) + empty + "\x02", PIC_TOO_LARGE, 0, 65535},
    });
}

TEST(GifReaderTest, TruncatedFilesEndWithInputEof) {
    // The reader stops at the end code: the block terminator and the
    // trailer after it are not needed.
    CheckTruncations<TGifReader>({
        {"gif/gif89a.gif", 2},
        {"gif/gif-interlaced.gif", 2},
        {"gif/gif-transparent.gif", 2},
        {"gif/gif-local.gif", 2},
    });
}

// -------------------------------------------------------------- Targa --

struct TTgaHeader {
    int IdLength = 0;
    int MapType = 0;
    int Type = 2;
    int MapFirst = 0;
    int MapLength = 0;
    int MapBits = 0;
    int Width = 2;
    int Height = 2;
    int Depth = 24;
    int Descriptor = 0x20;  // top-down unless said otherwise
};

std::string Tga(const TTgaHeader& h, const std::string& rest = "") {
    std::string s;
    s += static_cast<char>(h.IdLength);
    s += static_cast<char>(h.MapType);
    s += static_cast<char>(h.Type);
    Put16(s, static_cast<unsigned>(h.MapFirst));
    Put16(s, static_cast<unsigned>(h.MapLength));
    s += static_cast<char>(h.MapBits);
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, static_cast<unsigned>(h.Width));
    Put16(s, static_cast<unsigned>(h.Height));
    s += static_cast<char>(h.Depth);
    s += static_cast<char>(h.Descriptor);
    return s + rest;
}

TEST(TargaReaderTest, DecodesToolMadeFiles) {
    CheckFixtures<TTargaReader>({
        {"tga/tga1.tga", 17, 11, 3, {}},
        {"tga/tga9.tga", 17, 11, 3, {}},
        {"tga/tga9-topdown.tga", 17, 11, 3, {}},
        {"tga/tga2-16.tga", 17, 11, 3, {}},
        {"tga/tga2-24.tga", 17, 11, 3, {}},
        {"tga/tga10-24.tga", 17, 11, 3, {}},
        {"tga/tga10-24-topdown.tga", 17, 11, 3, {}},
        {"tga/tga2-32-topdown.tga", 17, 11, 3, {}},
        {"tga/tga10-32.tga", 17, 11, 3, {}},
        {"tga/tga3.tga", 17, 11, 1, {}},
        {"tga/tga3-topdown.tga", 17, 11, 1, {}},
        {"tga/tga11.tga", 17, 11, 1, {}},
    });
}

TEST(TargaReaderTest, RefusesWhatItDoesNotRead) {
    auto with = [](auto change) {
        TTgaHeader h;
        change(h);
        return Tga(h, std::string(64, '\0'));
    };
    auto mapped = [](TTgaHeader& h) {
        h.Type = 1;
        h.MapType = 1;
        h.MapLength = 2;
        h.MapBits = 24;
        h.Depth = 8;
    };
    CheckRefusals<TTargaReader>({
        {"type 0", with([](TTgaHeader& h) { h.Type = 0; }), PIC_TGA_BADPARMS, 0},
        {"type 4", with([](TTgaHeader& h) { h.Type = 4; }), PIC_TGA_BADPARMS, 4},
        {"type 12", with([](TTgaHeader& h) { h.Type = 12; }), PIC_TGA_BADPARMS, 12},
        {"type 32", with([](TTgaHeader& h) { h.Type = 32; }), PIC_TGA_BADPARMS, 32},
        {"map type 2", with([](TTgaHeader& h) { h.MapType = 2; }), PIC_TGA_BADPARMS, 2},
        {"true colour, 8 bits", with([](TTgaHeader& h) { h.Depth = 8; }), PIC_TGA_BADPARMS, 2},
        {"true colour, 1 bit", with([](TTgaHeader& h) { h.Depth = 1; }), PIC_TGA_BADPARMS, 2},
        {"mapped without a map", with([&](TTgaHeader& h) {
             mapped(h);
             h.MapType = 0;
         }),
         PIC_TGA_BADPARMS, 1},
        {"mapped, 16 bits", with([&](TTgaHeader& h) {
             mapped(h);
             h.Depth = 16;
         }),
         PIC_TGA_BADPARMS, 1},
        {"gray, 16 bits", with([](TTgaHeader& h) {
             h.Type = 11;
             h.Depth = 16;
         }),
         PIC_TGA_BADPARMS, 11},
        {"gray with a map", with([&](TTgaHeader& h) {
             mapped(h);
             h.Type = 3;
         }),
         PIC_TGA_BADPARMS, 3},
        {"map entries of 8 bits", with([&](TTgaHeader& h) {
             mapped(h);
             h.MapBits = 8;
         }),
         PIC_TGA_BADCMAP, 2},
        {"map past 256", with([&](TTgaHeader& h) {
             mapped(h);
             h.MapFirst = 255;
         }),
         PIC_TGA_BADCMAP, 2},
        {"map of 257", with([&](TTgaHeader& h) {
             mapped(h);
             h.MapLength = 257;
         }),
         PIC_TGA_BADCMAP, 257},
        {"empty map", with([&](TTgaHeader& h) {
             mapped(h);
             h.MapLength = 0;
         }),
         PIC_TGA_BADCMAP, 0},
        {"no width", with([](TTgaHeader& h) { h.Width = 0; }), PIC_TOO_LARGE, 0, 2},
        {"no height", with([](TTgaHeader& h) { h.Height = 0; }), PIC_TOO_LARGE, 2, 0},
        {"65535 square", with([](TTgaHeader& h) { h.Width = h.Height = 65535; }), PIC_TOO_LARGE,
         65535, 65535},
        {"too many pixels", with([](TTgaHeader& h) { h.Width = h.Height = 30000; }), PIC_TOO_LARGE,
         30000, 30000},
        {"short header", Tga(TTgaHeader()).substr(0, 17), PIC_INPUT_EOF},
        // No magic: a GIF's third byte, 'F', is not a type.
        {"a GIF", Fixture("gif/gif89a.gif"), PIC_TGA_BADPARMS, 'F'},
    });
}

TEST(TargaReaderTest, TruncatedFilesEndWithInputEof) {
    // PIL's files end with a 26-byte footer the picture does not need.
    CheckTruncations<TTargaReader>({
        {"tga/tga1.tga", 26},
        {"tga/tga9.tga", 26},
        {"tga/tga10-24.tga", 26},
        {"tga/tga10-24-topdown.tga", 26},
        {"tga/tga2-32-topdown.tga", 26},
        {"tga/tga11.tga", 26},
        {"tga/tga2-16.tga", 0},
    });
}

TEST(TargaReaderTest, RunLengthPackets) {
    TTgaHeader h;
    h.Type = 10;
    h.Width = 3;
    h.Height = 2;
    const std::string a = Rgb({3, 2, 1}), b = Rgb({6, 5, 4}), c = Rgb({9, 8, 7});
    struct {
        const char* Name;
        int Descriptor;
        std::string Packets;
        std::string Expected;
    } const cases[] = {
        // A run of 4 goes on into the second row, then a raw packet of 2.
        {"run across rows", 0x20, "\x83" + a + "\x01" + b + c,
         Rgb({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        // A raw packet across rows, bottom-up: the second row in the file is
        // the top one.
        {"raw across rows, bottom-up", 0x00, "\x03" + a + b + c + a + "\x81" + c,
         Rgb({1, 2, 3, 7, 8, 9, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        // A run of 128 for 6 pixels: the rest is dropped.
        {"run past the picture", 0x20, "\xFF" + b,
         Rgb({4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6})},
        // Raw packet of 128 for 6 pixels and the bytes for all of them:
        // only 6 are read.
        {"raw past the picture", 0x20, "\x7F" + std::string(128 * 3, '\x11'),
         std::string(18, '\x11')},
        // Right to left: each row reversed.
        {"right to left", 0x30, std::string(1, '\0') + a + "\x01" + b + c + "\x82" + a,
         Rgb({7, 8, 9, 4, 5, 6, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        h.Descriptor = k.Descriptor;
        const TDecoded d = Decode<TTargaReader>(Tga(h, k.Packets));
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_TRUE(d.GuardIntact);
        EXPECT_EQ(Str(d.Pixels), k.Expected);
    }
    // The packets end before the picture does.
    h.Descriptor = 0x20;
    const TDecoded shortRun = Decode<TTargaReader>(Tga(h, "\x83" + a));
    EXPECT_EQ(shortRun.RowsRead, 1);
    EXPECT_EQ(shortRun.Report.Error.Code, PIC_INPUT_EOF);
}

TEST(TargaReaderTest, ColourMapsAndPixelForms) {
    // Mapped, 4x1: the map holds indexes 2 and 3 only (24-bit entries);
    // 0 and 255 are outside it and come out black.
    TTgaHeader mapped;
    mapped.Type = 1;
    mapped.MapType = 1;
    mapped.MapFirst = 2;
    mapped.MapLength = 2;
    mapped.MapBits = 24;
    mapped.Depth = 8;
    mapped.Width = 4;
    mapped.Height = 1;
    // The same with 16-bit entries: 0x7C00 is red, 0x001F blue, 0x03E0 green.
    TTgaHeader mapped16 = mapped;
    mapped16.MapBits = 16;
    mapped16.MapLength = 3;
    mapped16.IdLength = 3;
    // True colour carrying a map it does not use; 15-bit pixels.
    TTgaHeader unusedMap;
    unusedMap.MapType = 1;
    unusedMap.MapLength = 2;
    unusedMap.MapBits = 32;
    unusedMap.Depth = 15;
    unusedMap.Width = 3;
    unusedMap.Height = 1;
    struct {
        const char* Name;
        std::string File;
        std::string Expected;
    } const cases[] = {
        {"mapped", Tga(mapped, Rgb({3, 2, 1, 6, 5, 4, 0, 2, 3, 255})),
         Rgb({0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0})},
        {"16-bit map", Tga(mapped16, "id!" + Rgb({0, 0x7C, 0x1F, 0, 0xE0, 0x03, 4, 3, 2, 0})),
         Rgb({0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0})},
        {"unused map",
         Tga(unusedMap, std::string(8, '\x77') + Rgb({0x1F, 0x7C, 0x10, 0x42, 0x21, 0x04})),
         Rgb({255, 0, 255, 131, 131, 131, 8, 8, 8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TTargaReader>(c.File);
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code;
        EXPECT_EQ(d.Image.Components, 3);
        EXPECT_EQ(Str(d.Pixels), c.Expected);
    }
}

// ---------------------------------------------------------- PNG, WebP --

// A tool-made file and ImageMagick's decoding of it, flattened onto white.
// Where there is alpha, ImageMagick composites in 16-bit levels and rounds
// twice (to 16 bits, then to 8), the reader once: a level may differ by one.
struct TFlattenedCase {
    const char* File;
    int Components;
    int Tolerance;
};

template <class TReader>
void CheckFlattened(const std::vector<TFlattenedCase>& cases) {
    for (const TFlattenedCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file(c.File);
        const std::string expected =
            Fixture(file.substr(0, file.rfind('.')) + (c.Components == 1 ? ".gray" : ".rgb"));
        const TDecoded d = Decode<TReader>(Fixture(file));
        ASSERT_TRUE(d.Ok) << d.Report.Error.Code << " " << d.Report.Error.Text;
        EXPECT_TRUE(d.GuardIntact);
        EXPECT_TRUE(d.Report.Warnings.empty());
        EXPECT_EQ(d.Image.Width, 17);
        EXPECT_EQ(d.Image.Height, 11);
        EXPECT_EQ(d.Image.Components, c.Components);
        EXPECT_FALSE(d.Image.HasTransparent);
        ASSERT_EQ(d.Pixels.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(d.Pixels[i] - static_cast<uint8_t>(expected[i])));
        EXPECT_LE(worst, c.Tolerance);
    }
}

TEST(PngReaderTest, DecodesEveryColourTypeAndDepth) {
    CheckFlattened<TPngReader>({
        {"png/png-gray1.png", 1, 0},
        {"png/png-gray2.png", 1, 0},
        {"png/png-gray4.png", 1, 0},
        {"png/png-gray8.png", 1, 0},
        {"png/png-gray16.png", 1, 0},
        {"png/png-gray8-trns.png", 1, 0},
        {"png/png-graya8.png", 1, 1},
        {"png/png-graya16.png", 1, 1},
        {"png/png-gray2-interlaced.png", 1, 0},
        {"png/png-pal1.png", 3, 0},
        {"png/png-pal2.png", 3, 0},
        {"png/png-pal4.png", 3, 0},
        {"png/png-pal8.png", 3, 0},
        {"png/png-pal8-trns.png", 3, 0},
        {"png/png-rgb8.png", 3, 0},
        {"png/png-rgb16.png", 3, 0},
        {"png/png-rgba8.png", 3, 1},
        {"png/png-rgba16.png", 3, 1},
        {"png/png-rgb8-interlaced.png", 3, 0},
        {"png/png-rgba16-interlaced.png", 3, 1},
    });
}

TEST(WebpReaderTest, DecodesLossyLosslessAndAlpha) {
    CheckFlattened<TWebpReader>({
        {"webp/webp-lossy.webp", 3, 0},
        {"webp/webp-lossless.webp", 3, 0},
        {"webp/webp-lossy-alpha.webp", 3, 1},
        {"webp/webp-lossless-alpha.webp", 3, 1},
    });
}

// A PNG chunk with its length and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
    std::string s;
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(length >> shift & 0xFF);
    const std::string body = type + data;
    s += body;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(crc >> shift & 0xFF);
    return s;
}

std::string BigEndian32(uint32_t v) {
    return Rgb({static_cast<int>(v >> 24), static_cast<int>(v >> 16 & 0xFF),
                static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)});
}

// The signature and an IHDR; the chunks after it as given.
std::string Png(uint32_t width, uint32_t height, int depth, int colourType, int interlace,
                const std::string& rest) {
    const std::string ihdr =
        BigEndian32(width) + BigEndian32(height) + Rgb({depth, colourType, 0, 0, interlace});
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + rest;
}

TEST(PngReaderTest, RefusesBrokenAndHostileFiles) {
    const std::string good = Fixture("png/png-rgb8.png");
    // Flip a byte inside the first IDAT's data: its CRC no longer fits.
    std::string badCrc = good;
    badCrc[good.find("IDAT") + 6] ^= 0x55;
    // An IDAT whose CRC fits but whose data is not a zlib stream.
    const std::string notZlib =
        Png(4, 4, 8, 2, 0, PngChunk("IDAT", std::string(20, '\x33')) + PngChunk("IEND", ""));
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Starts;  // the header reads; the rows fail
        int Code;
        long Param = 0, Param2 = 0;
    } const cases[] = {
        {"empty", "", false, PIC_INPUT_EOF},
        {"a GIF", Fixture("gif/gif89a.gif"), false, PIC_PNG_NOT},
        {"a BMP", Fixture("bmp/bmp24.bmp"), false, PIC_PNG_NOT},
        {"half a signature", good.substr(0, 4), false, PIC_INPUT_EOF},
        {"signature alone", good.substr(0, 8), false, PIC_INPUT_EOF},
        {"colour type 5", Png(4, 4, 8, 5, 0, PngChunk("IEND", "")), false, PIC_PNG_BADDATA},
        {"depth 3", Png(4, 4, 3, 0, 0, PngChunk("IEND", "")), false, PIC_PNG_BADDATA},
        {"interlace 2", Png(4, 4, 8, 2, 2, PngChunk("IEND", "")), false, PIC_PNG_BADDATA},
        {"no width", Png(0, 4, 8, 2, 0, PngChunk("IEND", "")), false, PIC_PNG_BADDATA},
        {"100000 x 100000", Png(100000, 100000, 8, 2, 0, PngChunk("IEND", "")), false,
         PIC_TOO_LARGE, 100000, 100000},
        {"too wide", Png(40000, 1, 16, 6, 0, ""), false, PIC_TOO_LARGE, 40000, 1},
        {"too many pixels", Png(8193, 8193, 1, 0, 1, ""), false, PIC_TOO_LARGE, 8193, 8193},
        {"IDAT CRC", badCrc, true, PIC_PNG_BADDATA},
        {"IDAT not zlib", notZlib, true, PIC_PNG_BADDATA},
        // Interlaced: every row is read in Start.
        {"interlaced, data cut", Png(8192, 8192, 8, 2, 1, PngChunk("IDAT", "")), false,
         PIC_INPUT_EOF},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TPngReader>(c.Bytes);
        EXPECT_EQ(d.Started, c.Starts);
        EXPECT_FALSE(d.Ok);
        EXPECT_TRUE(d.GuardIntact);
        EXPECT_EQ(d.Report.Error.Code, c.Code);
        if (c.Code == PIC_TOO_LARGE) {
            EXPECT_EQ(d.Report.Error.Param, c.Param);
            EXPECT_EQ(d.Report.Error.Param2, c.Param2);
        }
        if (c.Code == PIC_PNG_BADDATA) {
            // libpng's reason follows the message.
            EXPECT_FALSE(d.Report.Error.Text.empty());
            const std::string text = PictureMessageText("x.png", d.Report.Error);
            EXPECT_EQ(text.rfind("Jpeg Error (x.png): Corrupt PNG file (", 0), 0u) << text;
        }
    }
}

// Every prefix of a file fails with PIC_INPUT_EOF or gives the whole
// picture; those that cut into the picture's data fail, those that cut
// only the end chunk do not.
TEST(PngReaderTest, TruncatedFilesEndWithInputEof) {
    for (const char* name : {"png/png-rgb8.png", "png/png-pal4.png", "png/png-rgba16.png",
                             "png/png-rgb8-interlaced.png", "png/png-gray2-interlaced.png"}) {
        SCOPED_TRACE(name);
        const std::string file = Fixture(name);
        const TDecoded whole = Decode<TPngReader>(file);
        ASSERT_TRUE(whole.Ok);
        const size_t iend = file.rfind("IEND") - 4;  // its length field
        const size_t lastData = iend - 4 - 8;        // less the CRC and zlib's checksum, generously
        for (size_t cut = 0; cut < file.size(); ++cut) {
            const TDecoded d = Decode<TPngReader>(std::string_view(file).substr(0, cut));
            ASSERT_TRUE(d.GuardIntact) << cut;
            if (d.Ok) {
                ASSERT_GE(cut, lastData) << cut;
                ASSERT_EQ(d.Pixels, whole.Pixels) << cut;
            } else {
                ASSERT_EQ(d.Report.Error.Code, PIC_INPUT_EOF) << cut;
                ASSERT_LT(cut, iend) << cut;
            }
        }
    }
}

// The RIFF header and one chunk.
std::string Webp(const std::string& type, const std::string& data) {
    std::string chunk = type;
    Put32(chunk, static_cast<uint32_t>(data.size()));
    chunk += data;
    if (data.size() % 2) chunk += '\0';
    std::string s = "RIFF";
    Put32(s, static_cast<uint32_t>(4 + chunk.size()));
    return s + "WEBP" + chunk;
}

// A lossless header: the signature, then 14 bits each of width - 1 and
// height - 1, the alpha bit and a version of 0; then junk.
std::string Vp8l(uint32_t width, uint32_t height) {
    const uint32_t bits = (width - 1) | (height - 1) << 14;
    std::string data = "\x2f";
    Put32(data, bits);
    return data + std::string(16, '\x00');
}

// An extended header: flags, and 24 bits each of width - 1 and height - 1.
std::string Vp8x(uint32_t width, uint32_t height, uint8_t flags = 0) {
    std::string data = Rgb({flags, 0, 0, 0});
    for (uint32_t v : {width - 1, height - 1})
        data += Rgb({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                     static_cast<int>(v >> 16 & 0xFF)});
    return data;
}

TEST(WebpReaderTest, RefusesBrokenAndHostileFiles) {
    std::string lossless = Fixture("webp/webp-lossless.webp");
    // Lossless data overwritten after its header.
    std::string scrambled = lossless;
    for (size_t i = 30; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(0xFF);
    // An animation: the extended header's animation flag.
    std::string animated = Webp("VP8X", Vp8x(17, 11, 0x02));
    struct TCase {
        const char* Name;
        std::string Bytes;
        int Code;
        long Param = 0, Param2 = 0;
    } const cases[] = {
        {"empty", "", PIC_INPUT_EOF},
        {"RIF", "RIF", PIC_INPUT_EOF},
        {"a PNG", Fixture("png/png-rgb8.png"), PIC_WEBP_NOT},
        {"a RIFF WAVE", std::string("RIFF\x04\0\0\0WAVE", 12), PIC_WEBP_NOT},
        {"RIFF alone", std::string("RIFF\x04\0\0\0WEB", 11), PIC_INPUT_EOF},
        {"no chunk", std::string("RIFF\x04\0\0\0WEBP", 12), PIC_WEBP_BADDATA},
        {"RIFF size beyond the file", "RIFF\xff\xff\xff\x7fWEBPVP8L", PIC_INPUT_EOF},
        {"scrambled", scrambled, PIC_WEBP_BADDATA},
        {"animated", animated, PIC_WEBP_BADDATA},
        {"16384 x 16384", Webp("VP8L", Vp8l(16384, 16384)), PIC_TOO_LARGE, 16384, 16384},
        {"extended 40000 x 1000", Webp("VP8X", Vp8x(40000, 1000)), PIC_TOO_LARGE, 40000, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDecoded d = Decode<TWebpReader>(c.Bytes);
        EXPECT_FALSE(d.Started);
        EXPECT_EQ(d.Report.Error.Code, c.Code);
        if (c.Code == PIC_TOO_LARGE) {
            EXPECT_EQ(d.Report.Error.Param, c.Param);
            EXPECT_EQ(d.Report.Error.Param2, c.Param2);
        }
        if (c.Code == PIC_WEBP_BADDATA) {
            EXPECT_FALSE(d.Report.Error.Text.empty());
        }
    }
}

TEST(WebpReaderTest, TruncatedFilesEndWithInputEof) {
    CheckTruncations<TWebpReader>({
        {"webp/webp-lossy.webp", 0},
        {"webp/webp-lossless-alpha.webp", 0},
    });
}

}  // namespace
}  // namespace zorvex
