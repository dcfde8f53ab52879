// The decoder engine, rule by rule: line kinds and the values taken from
// them, the four decoders line by line (codes and the exact bytes each line
// leaves on disk), the file rules (path limit, names, symbolic links), the
// JPEG virus stop, write failures and hostile lines.
#include "decode/ncdc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/fileio.h"
#include "support/encoders.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using test::AllByteValues;
using test::B64_ALPHABET;
using test::Base64Line;
using test::Noise;
using test::TTempDir;
using test::TUuStyle;
using test::UuLine;
using namespace std::string_literals;

// yEnc without line splitting: every critical character escaped.
std::string YencLine(std::string_view bytes) {
    // Builds one yEnc line with no line splitting: each byte is shifted up by 42 modulo 256, and a
    // result that is NUL, LF, CR, '=', tab, blank or '.' is written as '=' followed by the result
    // plus 64. For example, 0xD6 + 42 wraps to 0x00, so it is sent as "=@" ('@' is 0x40). The yEnc
    // cases below decode "=@" back to 0xD6.
    std::string line;
    for (unsigned char b : bytes) {
        // The uint8_t cast makes the addition wrap. For example, 0xFF + 42 = 0x129 keeps only
        // 0x29, which is ')'. That is why the yEnc table expects ")" to decode to 0xFF.
        uint8_t c = static_cast<uint8_t>(b + 42);
        // Tab, blank and '.' are escaped at every position, not only where yEnc requires it, so
        // the decoder's handling of escapes is exercised more often.
        if (c == 0 || c == '\n' || c == '\r' || c == '=' || c == '\t' || c == ' ' || c == '.') {
            line += '=';
            // The escaped character is the shifted byte plus another 64, also wrapping, so the
            // decoder must subtract 106 in total for it.
            c = static_cast<uint8_t>(c + 64);
        }
        line += static_cast<char>(c);
    }
    return line;
}

// ---- line kinds and values ----

struct TClassifyCase {
    // The raw header or body line given to ClassifyLine.
    std::string Line;
    // The kind ClassifyLine must report for Line.
    TLineKind Kind;
    // The index in Line where the value after the keyword begins. It is checked only when it is
    // not ANY.
    size_t ValuePos;  // npos: not checked
};

// The expected positions count the keyword and every following blank or tab. For example, "begin
// 644 x" is 5 keyword characters plus 3 blanks, so its value starts at 8. "Content-Type:
// text/plain" is 13 characters up to the colon plus one blank, so its value starts at 14. Case
// matters for "begin" but not for the header names or "=ybegin".
TEST(ClassifyLine, KindsCaseRulesAndValuePositions) {
    // npos serves as the sentinel because no real value position can equal it.
    constexpr size_t ANY = std::string::npos;
    const TClassifyCase cases[] = {
        {"begin 644 picture.jpg", LINE_BEGIN, 6},
        {"begin   644 x", LINE_BEGIN, 8},
        {"begin \t644 x", LINE_BEGIN, 7},
        {"Begin 644 x", LINE_OTHER, ANY},
        {"BEGIN 644 x", LINE_OTHER, ANY},
        {"begin", LINE_OTHER, ANY},
        {"beginning of it all", LINE_OTHER, ANY},
        // Without an octal mode it is prose, not a file.
        {"begin is just a word here.", LINE_OTHER, ANY},
        {"begin 6x4 name", LINE_OTHER, ANY},
        {"begin 0644 name", LINE_BEGIN, 6},
        {"begin 644", LINE_BEGIN, 6},
        {"Content-Type: text/plain", LINE_CONTENT_TYPE, 14},
        {"content-type:text/plain", LINE_CONTENT_TYPE, 13},
        {"CONTENT-TYPE:   image/jpeg", LINE_CONTENT_TYPE, 16},
        {"Content-Type:", LINE_CONTENT_TYPE, 13},
        {"Content-Type text/plain", LINE_OTHER, ANY},
        {"X-Content-Type: text/plain", LINE_OTHER, ANY},
        {"Content-Transfer-Encoding: base64", LINE_TRANSFER_ENCODING, 27},
        {"content-transfer-encoding:\tBASE64", LINE_TRANSFER_ENCODING, 27},
        {"Content-Disposition: attachment", LINE_DISPOSITION, 21},
        {"CONTENT-DISPOSITION:  inline", LINE_DISPOSITION, 22},
        // A folded line has no keyword: its value starts after the blanks.
        {" begin 644 x", LINE_CONTINUATION, 1},
        {"\tfilename=\"x.jpg\"", LINE_CONTINUATION, 1},
        {" =ybegin line=128", LINE_CONTINUATION, 1},
        {" \t Content-Type: x", LINE_CONTINUATION, 3},
        {"=ybegin line=128 size=3 name=x", LINE_YBEGIN, 8},
        {"=YBEGIN  line=128", LINE_YBEGIN, 9},
        {"=yBegin part=1", LINE_YBEGIN, 8},
        {"=ybegin", LINE_OTHER, ANY},
        {"=ybeginx", LINE_OTHER, ANY},
        {"=ypart begin=1 end=10", LINE_OTHER, ANY},
        {"=yend size=3", LINE_OTHER, ANY},
        {"", LINE_OTHER, ANY},
        {"M86)C", LINE_OTHER, ANY},
    };
    for (const TClassifyCase& c : cases) {
        SCOPED_TRACE("line \"" + c.Line + "\"");
        // pos starts at a value no case expects. A call that never sets pos therefore fails the
        // check instead of passing on a leftover zero.
        size_t pos = 12345;
        EXPECT_EQ(ClassifyLine(c.Line, &pos), c.Kind);
        if (c.ValuePos != ANY) {
            // Only lines whose kind carries a value have a position to compare, so LINE_OTHER
            // cases skip this check.
            EXPECT_EQ(pos, c.ValuePos);
        }
    }
}

TEST(BeginLineName, NameAfterTheMode) {
    struct TCase {
        std::string Line;
        bool Ok;
        std::string Name;
    };
    const TCase cases[] = {
        {"begin 644 picture.jpg", true, "picture.jpg"},
        {"begin 755 run.sh", true, "run.sh"},
        {"begin 644 My Holiday.jpg", true, "My Holiday.jpg"},
        {"begin 644", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // The name is seeded with "stale" because a refused line must still empty it: the "begin
        // 644" case expects "" together with false.
        std::string name = "stale";
        // The name is everything after the mode and one separator, blanks included ("My
        // Holiday.jpg"). A begin line with a mode but no name is refused.
        EXPECT_EQ(BeginLineName(c.Line, &name), c.Ok);
        EXPECT_EQ(name, c.Name);
    }
}

TEST(YencHeader, NamePartAndSize) {
    struct TCase {
        std::string Line;
        bool HasName;
        std::string Name;
        int64_t Part;
        int64_t Size;
    };
    // Part and Size are -1 when the key is missing. Size is 64-bit because yEnc sizes can pass 4
    // GB, as the 5000000000 case shows.
    const TCase cases[] = {
        {"=ybegin part=3 line=128 size=500000 name=My File.jpg", true, "My File.jpg", 3, 500000},
        {"=ybegin line=128 size=123 name=x.bin", true, "x.bin", -1, 123},
        {"=ybegin part=1 total=9 line=128 size=5000000000 name=big.iso", true, "big.iso", 1,
         5000000000},
        {"=ybegin line=128 name=nosize.bin", true, "nosize.bin", -1, -1},
        {"=ybegin part=12 line=128 size=7", false, "", 12, 7},
        {"=ybegin line=128", false, "", -1, -1},
        // Keys count only as words of their own, and never inside the name.
        {"=ybegin line=128 size=500 name=apart=3 size=9.jpg", true, "apart=3 size=9.jpg", -1, 500},
        {"=ybegin xpart=4 line=128 size=10 name=a", true, "a", -1, 10},
        {"=ybegin\tPART=2\tSIZE=10\tNAME=Up.JPG", true, "Up.JPG", 2, 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // The "stale" seed checks that YencName empties the name even on the lines it refuses.
        std::string name = "stale";
        EXPECT_EQ(YencName(c.Line, &name), c.HasName);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(YencPart(c.Line), c.Part);
        EXPECT_EQ(YencSize(c.Line), c.Size);
    }
}

TEST(TidyFileName, QuotesPartCountersAndEmptyNames) {
    struct TCase {
        std::string Source;
        bool Ok;
        std::string Name;
    };
    // A quoted name is taken between the quotes and the rest is dropped. A trailing " (n/m)" part
    // counter is cut. Other trailing blanks are kept, as "README  " shows. Only an empty source is
    // refused.
    const TCase cases[] = {
        {"\"file name.jpg\" more", true, "file name.jpg"},
        {"\"quoted.zip\"", true, "quoted.zip"},
        {"picture.jpg (1/3)", true, "picture.jpg"},
        {"My Holiday.jpg (2/3)", true, "My Holiday.jpg"},
        {"plain.txt", true, "plain.txt"},
        {"README  ", true, "README  "},
        {"no dot at all", true, "no dot at all"},
        {"", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("source \"" + c.Source + "\"");
        std::string name;
        EXPECT_EQ(TidyFileName(c.Source, &name), c.Ok);
        // When the call is refused, the name it leaves behind is not specified, so only accepted
        // cases compare it.
        if (c.Ok) {
            EXPECT_EQ(name, c.Name);
        }
    }
}

TEST(TransferEncoding, TokensAndNames) {
    struct TCase {
        std::string Token;
        TTransferEncoding Code;
    };
    // Tokens are matched without regard to case but must be exactly the right length: "base6",
    // "base644" and "x-u" are unknown. A leading NUL also makes "base64" unknown instead of being
    // skipped.
    const TCase cases[] = {
        {"base64", TE_BASE64}, {"BASE64", TE_BASE64},     {"Base64", TE_BASE64},
        {"x-uu", TE_X_UU},     {"X-UU", TE_X_UU},         {"x-xx", TE_X_XX},
        {"X-Xx", TE_X_XX},     {"7bit", TE_UNKNOWN},      {"quoted-printable", TE_UNKNOWN},
        {"base6", TE_UNKNOWN}, {"base644", TE_UNKNOWN},   {"x-u", TE_UNKNOWN},
        {"", TE_UNKNOWN},      {"\0base64"s, TE_UNKNOWN},
    };
    TDecoder decoder;
    // A decoder that has been told nothing reports TE_UNKNOWN.
    EXPECT_EQ(decoder.TransferEncoding(), TE_UNKNOWN);
    for (const TCase& c : cases) {
        SCOPED_TRACE("token \"" + c.Token + "\"");
        // Each token replaces what the last one said.
        decoder.SetTransferEncoding(c.Code == TE_BASE64 ? "x-uu" : "base64");
        decoder.SetTransferEncoding(c.Token);
        EXPECT_EQ(decoder.TransferEncoding(), c.Code);
    }

    std::vector<std::string> names;
    // Every one of the four codes must have a non-null, non-empty name that differs from the names
    // of all the others.
    for (TTransferEncoding code : {TE_UNKNOWN, TE_X_UU, TE_X_XX, TE_BASE64}) {
        const char* name = TransferEncodingName(code);
        ASSERT_NE(name, nullptr) << static_cast<int>(code);
        EXPECT_NE(name[0], '\0') << static_cast<int>(code);
        for (const std::string& other : names) EXPECT_NE(other, name) << static_cast<int>(code);
        names.push_back(name);
    }
    EXPECT_STREQ(TransferEncodingName(TE_BASE64), "base64");
}

// ---- decoding, line by line ----

class DecoderTest : public ::testing::Test {
  protected:
    // Injected write faults are global to the file layer, so they are cleared after every test. A
    // fault left over from one test would otherwise fail the next.
    void TearDown() override { ClearFileFaults(); }

    // The directory is given with its trailing slash, and its length counts toward DECODE_PATH_MAX
    // in the path-limit test.
    std::string Dir() const { return Tmp.Path() + "/"; }

    // If the file is missing, a failure is recorded and an empty string is returned, so callers
    // can go on comparing without crashing.
    std::string Read(const std::string& name) const {
        std::string contents;
        EXPECT_TRUE(ReadWholeFile(Tmp.File(name), &contents)) << name;
        return contents;
    }

    // A fresh file in the mode; false when it could not be begun.
    bool Open(const std::string& name, TDecodeMode mode, bool append = false) {
        // The mode is set both before and after the Begin call. The decoder is therefore in the
        // requested mode for the following lines whatever the Begin call does to it. yEnc files
        // are opened with BeginUuFile as well, and only that path takes append.
        Decoder.SetDecodeMode(mode);
        const bool ok = mode == MODE_BASE64 ? Decoder.BeginBase64File(Dir(), name)
                                            : Decoder.BeginUuFile(Dir(), name, append);
        Decoder.SetDecodeMode(mode);
        return ok;
    }

    struct TResult {
        TDecodeResult Code;
        std::string Written;  // what the line added to the file
    };

    // In a file of its own: decodes first (a full line of 45 bytes, which
    // must be accepted) unless it is empty, then line.
    TResult DecodeAfter(TDecodeMode mode, const std::string& first, std::string_view line) {
        // Each call writes its own numbered file, so no case decodes into bytes left behind by an
        // earlier case.
        const std::string name = "case" + std::to_string(++Cases) + ".bin";
        EXPECT_TRUE(Open(name, mode));
        size_t firstBytes = 0;
        if (!first.empty()) {
            EXPECT_EQ(Decoder.DecodeLine(first), DECODE_OK);
            // The first line is always a full 45-byte line, so that many leading bytes of the file
            // belong to it and are not counted as Written.
            firstBytes = 45;
        }
        TResult r;
        r.Code = Decoder.DecodeLine(line);
        // The file is ended before it is read, so everything the decoder wrote is in it.
        Decoder.EndFile();
        const std::string contents = Read(name);
        EXPECT_GE(contents.size(), firstBytes);
        // The min keeps substr in range when the file came out shorter than the first line. The
        // EXPECT_GE above has already reported that as a failure.
        r.Written = contents.substr(std::min(firstBytes, contents.size()));
        return r;
    }

    struct TLineCase {
        std::string Line;
        TDecodeResult Code;
        std::string Written;
    };

    // Each line in a file of its own, after first.
    void RunTable(TDecodeMode mode, const std::string& first, const std::vector<TLineCase>& cases) {
        for (const TLineCase& c : cases) {
            // The trace is cut to 80 characters because hostile lines can be a megabyte long.
            SCOPED_TRACE("line \"" + c.Line.substr(0, 80) + "\"");
            const TResult r = DecodeAfter(mode, first, c.Line);
            EXPECT_EQ(r.Code, c.Code);
            // Both sides are printed with escapes, so NULs and high bytes in a mismatch stay
            // readable.
            EXPECT_TRUE(r.Written == c.Written) << "wrote " << ::testing::PrintToString(r.Written)
                                                << "\nwant " << ::testing::PrintToString(c.Written);
        }
    }

    // A fresh temporary directory for each test, where every decoded file goes.
    TTempDir Tmp;
    TDecoder Decoder;
    // Counts DecodeAfter calls to give each one its own file name.
    int Cases = 0;
};

// The first data line decides between the uu and xx alphabets. A full line is recognized by its
// length character: 'M' in uu (45 + 32) and 'h' in xx (index 45 of "+-0-9A-Za-z"). A shorter line
// is recognized by the alphabet whose byte count matches the characters present. Each case uses a
// fresh decoder, so no choice carries over.
TEST_F(DecoderTest, UuFirstLinePicksTheAlphabet) {
    const std::string data = Noise(45, 1);
    struct TCase {
        std::string Line;
        TDecodeResult Code;
        const char* Method;
        std::string Written;
    };
    // The two refused cases: a 33-byte line needs 44 data characters but is cut to 39. 'Z' means
    // 58 bytes in uu and 37 in xx, and the 40 data characters of a 30-byte line fit neither.
    const TCase cases[] = {
        {UuLine(data), DECODE_OK, "UUdecode", data},
        {UuLine(data, TUuStyle::BACKQUOTE), DECODE_OK, "UUdecode", data},
        {UuLine(data, TUuStyle::XX), DECODE_OK, "XXdecode", data},
        // Files under 45 bytes have no full line: the length character
        // picks the alphabet whose count fits the line.
        {UuLine(data.substr(0, 44)), DECODE_OK, "UUdecode", data.substr(0, 44)},
        {UuLine(data.substr(0, 44), TUuStyle::XX), DECODE_OK, "XXdecode", data.substr(0, 44)},
        {UuLine(data.substr(0, 1)), DECODE_OK, "UUdecode", data.substr(0, 1)},
        {UuLine(data.substr(0, 1), TUuStyle::XX), DECODE_OK, "XXdecode", data.substr(0, 1)},
        {UuLine(data.substr(0, 20), TUuStyle::BACKQUOTE), DECODE_OK, "UUdecode",
         data.substr(0, 20)},
        {UuLine(data.substr(0, 33)).substr(0, 40), DECODE_BAD_FIRST_LINE, nullptr, ""},
        {"Z" + UuLine(data.substr(0, 30)).substr(1), DECODE_BAD_FIRST_LINE, nullptr, ""},
        {"no data here", DECODE_BAD_FIRST_LINE, nullptr, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        TDecoder decoder;
        // Before any line is decoded, MethodName reports a placeholder, not a method.
        EXPECT_STREQ(decoder.MethodName(), "Encoding Method Goes Here");
        decoder.SetDecodeMode(MODE_UU);
        ASSERT_TRUE(decoder.BeginUuFile(Dir(), "first.bin", false));
        decoder.SetDecodeMode(MODE_UU);
        EXPECT_EQ(decoder.DecodeLine(c.Line), c.Code);
        if (c.Method) {
            EXPECT_STREQ(decoder.MethodName(), c.Method);
        }
        if (c.Code == DECODE_OK) {
            // The full-line character follows the alphabet, for a file
            // that continues in the next article.
            EXPECT_TRUE(decoder.IsFullLine(std::string(c.Method[0] == 'U' ? "M" : "h")));
            decoder.EndFile();
            EXPECT_EQ(Read("first.bin"), c.Written);
        }
    }
}

TEST_F(DecoderTest, UuLinesCodesAndBytes) {
    const std::string full = UuLine(std::string(45, 'Z'));
    const std::string noise = Noise(45, 2);
    // Every data character is lowered. Since the noise contains letters, the line must change,
    // which the ASSERT_NE confirms. The table then expects it to decode exactly like the original.
    std::string lower = UuLine(noise);
    for (size_t i = 1; i < lower.size(); ++i) {
        lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(lower[i])));
    }
    ASSERT_NE(lower, UuLine(noise));

    std::string noisy59 = UuLine(noise);
    // Dropping the last character leaves the final group with 18 bits. The missing 6 bits count as
    // zero, so byte 44 keeps only its top two bits, which is the 0xC0 mask.
    noisy59.pop_back();  // the last group loses one character: the last byte's low bits
    std::string expected59 = noise;
    expected59[44] = static_cast<char>(expected59[44] & 0xC0);

    // '#' means 3 bytes (35 - 32). In "#86)" the missing 'C' counts as 0, so 'c' (0x63) loses its
    // low six bits and becomes '@' (0x40). "&" asks for 6 bytes, but only one group is present;
    // the missing group is zero. A line short by up to four characters is filled with zeros. "'"
    // asks for 7 bytes, which needs 12 characters, and 57 characters of a full line leave it five
    // short. Both of those are bogus.
    const std::vector<TLineCase> cases = {
        {"#86)C", DECODE_OK, "abc"},
        {UuLine(noise), DECODE_OK, noise},
        {lower, DECODE_OK, noise},
        // Blank and backquote both mean 0, also as the length.
        {"#    ", DECODE_OK, "\0\0\0"s},
        {"#````", DECODE_OK, "\0\0\0"s},
        {"# ` `", DECODE_OK, "\0\0\0"s},
        {" ", DECODE_OK, ""},
        {"`", DECODE_OK, ""},
        // Missing characters count 0 only in the last group.
        {"#86)", DECODE_OK, "ab@"},
        {"#86", DECODE_OK, "a`\0"s},
        {"!", DECODE_OK, "\0"s},
        {"&86)C", DECODE_OK, "abc\0\0\0"s},
        {noisy59, DECODE_OK, expected59},
        {full.substr(0, 57), DECODE_OK, std::string(42, 'Z') + "\0\0\0"s},
        {"'86)C", DECODE_BOGUS, ""},
        {full.substr(0, 56), DECODE_BOGUS, ""},
        // A check character is ignored, a second one is too much.
        {"#86)CX", DECODE_OK, "abc"},
        {"#86)C X  ", DECODE_OK, "abc"},
        {"#86)C   ", DECODE_OK, "abc"},
        {"#86)CXY", DECODE_BOGUS, ""},
        {"#86)CX Y", DECODE_BOGUS, ""},
        // Characters outside the alphabet.
        {"#8{)C", DECODE_BOGUS, ""},
        {"#86)~", DECODE_BOGUS, ""},
        {"#86\0C"s, DECODE_BOGUS, ""},
        {"#86)C#8{)C", DECODE_BOGUS, ""},
        {"end", DECODE_END, ""},
    };
    // Every case follows the same full line of 'Z's, so the decoder has already settled on the uu
    // alphabet.
    RunTable(MODE_UU, full, cases);
    // The method name reflects the alphabet picked from the first line.
    EXPECT_STREQ(Decoder.MethodName(), "UUdecode");
}

TEST_F(DecoderTest, XxLinesCodesAndBytes) {
    const std::string full = UuLine(std::string(45, 'Z'), TUuStyle::XX);
    const std::string noise = Noise(45, 3);
    // In xx, '1' is index 3, so 3 bytes; '+' is index 0, so nothing; '4' means 6 bytes and '5'
    // means 7, which one group cannot supply. '#' is not in the xx alphabet. As in uu, one extra
    // check character is allowed but a second one is refused.
    const std::vector<TLineCase> cases = {
        {UuLine("abc", TUuStyle::XX), DECODE_OK, "abc"},
        {UuLine(noise, TUuStyle::XX), DECODE_OK, noise},
        // Lower case is its own half of the alphabet here.
        {"1mk7x", DECODE_OK, "\xCB\x02\x7D"},
        {"+", DECODE_OK, ""},
        {"1MK7", DECODE_OK, "ab@"},
        {"1MK7XQ", DECODE_OK, "abc"},
        {"1MK7XQQ", DECODE_BOGUS, ""},
        {"4MK7X", DECODE_OK, "abc\0\0\0"s},
        {"5MK7X", DECODE_BOGUS, ""},
        {"1MK#X", DECODE_BOGUS, ""},
        {"1MK7~", DECODE_BOGUS, ""},
        {"end", DECODE_END, ""},
    };
    RunTable(MODE_UU, full, cases);
    EXPECT_STREQ(Decoder.MethodName(), "XXdecode");
}

// 'e' is xx index 42. 0xCE gives the 6-bit value 51, which is 'n'. 0xCE's low two bits with 0x9A's
// high four bits give 41, which is 'd'. The encoded line therefore reads "end...", yet it must
// decode as data instead of ending the file.
TEST_F(DecoderTest, XxDataLineSpellingEndIsData) {
    // 42 bytes make the length character 'e'; 0xCE 0x9? make "nd" follow.
    std::string data = Noise(42, 13);
    data[0] = '\xCE';
    data[1] = '\x9A';
    const std::string line = UuLine(data, TUuStyle::XX);
    ASSERT_EQ(line.substr(0, 3), "end");
    // A full xx line goes first, so the decoder is already in the xx alphabet when the "end..."
    // line arrives.
    const TResult r = DecodeAfter(MODE_UU, UuLine(Noise(45, 14), TUuStyle::XX), line);
    EXPECT_EQ(r.Code, DECODE_OK);
    EXPECT_EQ(r.Written, data);
}

// A bogus line writes nothing and leaves the file open for the lines that follow.
TEST_F(DecoderTest, BogusLineLeavesTheFileOpenAndWritesNothing) {
    ASSERT_TRUE(Open("gap.bin", MODE_UU));
    const std::string a = Noise(45, 4), b = Noise(45, 5);
    EXPECT_EQ(Decoder.DecodeLine(UuLine(a)), DECODE_OK);
    EXPECT_EQ(Decoder.DecodeLine("#8{)C"), DECODE_BOGUS);
    EXPECT_TRUE(Decoder.FileOpen());
    EXPECT_EQ(Decoder.DecodeLine(UuLine(b)), DECODE_OK);
    EXPECT_EQ(Decoder.DecodeLine("end"), DECODE_END);
    // EndFile returns the file length: two 45-byte lines give 90.
    EXPECT_EQ(Decoder.EndFile(), 90);
    EXPECT_EQ(Read("gap.bin"), a + b);
}

// IsFullLine judges a line by the length character of the alphabet chosen for the current file,
// not by a fixed character.
TEST_F(DecoderTest, IsFullLineFollowsTheCurrentAlphabet) {
    const std::string data = Noise(45, 6);
    ASSERT_TRUE(Open("uu.bin", MODE_UU));
    ASSERT_EQ(Decoder.DecodeLine(UuLine(data)), DECODE_OK);
    EXPECT_TRUE(Decoder.IsFullLine(UuLine(Noise(45, 7))));
    // A full xx line begins with 'h', which is not the uu full-line character.
    EXPECT_FALSE(Decoder.IsFullLine(UuLine(Noise(45, 7), TUuStyle::XX)));
    EXPECT_FALSE(Decoder.IsFullLine("#86)C"));
    EXPECT_FALSE(Decoder.IsFullLine(""));
    Decoder.EndFile();

    // A new file chooses its alphabet again from its own first line.
    ASSERT_TRUE(Open("xx.bin", MODE_UU));
    ASSERT_EQ(Decoder.DecodeLine(UuLine(data, TUuStyle::XX)), DECODE_OK);
    EXPECT_TRUE(Decoder.IsFullLine(UuLine(Noise(45, 7), TUuStyle::XX)));
    EXPECT_FALSE(Decoder.IsFullLine(UuLine(Noise(45, 7))));
    EXPECT_FALSE(Decoder.IsFullLine(""));
    Decoder.EndFile();
}

TEST_F(DecoderTest, Base64LinesCodesAndBytes) {
    // Each case is decoded into a fresh file with no first line, so Written is the whole file.
    const std::string k1023 = Noise(1023, 8), k1026 = Noise(1026, 9), k1500 = Noise(1500, 10);
    // "+/+/" is 62, 63, 62, 63, which gives the bits 111110111111111110111111, that is 0xFB 0xFF
    // 0xBF. Padding may end a group in the middle of a line, and decoding goes on after it.
    // DECODE_SKIPPED marks a line that lost non-blank characters but still decoded. A line
    // starting with "--" is a MIME boundary and ends the file. 1500 bytes stop at 1026 because 342
    // groups of 3 are the first to reach 1024, so "!!!!" after 1026 bytes is never seen, but after
    // 1023 bytes it is.
    const std::vector<TLineCase> cases = {
        {"QUJD", DECODE_OK, "ABC"},
        {"QUI=", DECODE_OK, "AB"},
        {"QQ==", DECODE_OK, "A"},
        {"QUJDRA==", DECODE_OK, "ABCD"},
        {"QQ==QUJD", DECODE_OK, "AABC"},
        {"+/+/", DECODE_OK, "\xFB\xFF\xBF"},
        {Base64Line(AllByteValues()), DECODE_OK, AllByteValues()},
        {"", DECODE_OK, ""},
        {"QQ=", DECODE_BOGUS, ""},
        {"QUJ", DECODE_BOGUS, ""},
        {"Q", DECODE_BOGUS, ""},
        {"QUJDQ", DECODE_BOGUS, ""},
        {"Q===", DECODE_BOGUS, ""},
        {"=QQQ", DECODE_BOGUS, ""},
        // Characters outside the alphabet are skipped, blanks silently;
        // the rest must still make whole groups.
        {"QU!D", DECODE_BOGUS, ""},
        {"QU\0D"s, DECODE_BOGUS, ""},
        {"!!!!", DECODE_BOGUS, ""},
        {"QUJ D", DECODE_OK, "ABC"},
        {"QUJD \t", DECODE_OK, "ABC"},
        {"-QUJD", DECODE_SKIPPED, "ABC"},
        {"QU!JD", DECODE_SKIPPED, "ABC"},
        {"Q~Q==QUJD.", DECODE_SKIPPED, "AABC"},
        {"QUJD\0QUJD"s, DECODE_SKIPPED, "ABCABC"},
        {"--", DECODE_END, ""},
        {"--=_boundary_4711--", DECODE_END, ""},
        // A line stops at the group that brings it to 1024 bytes.
        {Base64Line(k1500), DECODE_OK, k1500.substr(0, 1026)},
        {Base64Line(k1026) + "!!!!", DECODE_OK, k1026},
        {Base64Line(k1023) + "!!!!", DECODE_SKIPPED, k1023},
    };
    RunTable(MODE_BASE64, "", cases);
    EXPECT_STREQ(Decoder.MethodName(), "base64");
}

TEST_F(DecoderTest, YencLinesCodesAndBytes) {
    // 'k' is 'A' + 42. The 511 "=}" pairs make 1022 characters, each pair decoding to 0x13.
    const std::string k1022(1022, 'k'), k1023(1023, 'k');
    std::string pairs;
    for (int i = 0; i < 511; ++i) pairs += "=}";
    // An escaped character is decoded by subtracting 106. '=' is 61, so "==" gives 0xD3 and '@'
    // gives 0xD6. A NUL inside a line is ordinary data: 0 - 42 = 0xD6. Lines of up to 1022
    // characters are taken and 1023 are refused. "=ypart" writes nothing, and "=yend" ends the
    // file.
    const std::vector<TLineCase> cases = {
        {"*", DECODE_OK, "\0"s},
        {")", DECODE_OK, "\xFF"},
        {"kl", DECODE_OK, "AB"},
        {"=@", DECODE_OK, "\xD6"},
        {"=J=M=}=I=`=n", DECODE_OK, "\xE0\xE3\x13\xDF\xF6\x04"},
        {"*=@+", DECODE_OK, "\0\xD6\x01"s},
        {"==", DECODE_OK, "\xD3"},
        // A lone '=' at the end escapes nothing.
        {"=", DECODE_OK, ""},
        {"kl=", DECODE_OK, "AB"},
        {"===", DECODE_OK, "\xD3"},
        {"", DECODE_OK, ""},
        {"a\0b"s, DECODE_OK,
         "7\xD6"s
         "8"},
        {YencLine(AllByteValues()), DECODE_OK, AllByteValues()},
        {k1022, DECODE_OK, std::string(1022, 'A')},
        {pairs, DECODE_OK, std::string(511, '\x13')},
        {k1023, DECODE_BOGUS, ""},
        {pairs + "=", DECODE_BOGUS, ""},
        {"=ypart begin=1 end=100", DECODE_OK, ""},
        {"=yend size=3", DECODE_END, ""},
        {"=yend", DECODE_END, ""},
    };
    RunTable(MODE_YENC, "", cases);
    EXPECT_STREQ(Decoder.MethodName(), "yEnc");
}

// Escapes and lone '=' at every place of lines of every length up to past
// the widest vector: the bytes follow the rule, and so does the part's CRC.
TEST_F(DecoderTest, YencEscapesAtEveryOffset) {
    // All 10,000-odd sweep lines go into one file, so the part's byte count and CRC cover all of
    // them together.
    ASSERT_TRUE(Open("sweep.bin", MODE_YENC));
    std::string want;
    int lines = 0;
    for (size_t length = 0; length <= 140; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            // length characters, an escape pair at 'at' (or a lone '=' at the end)
            std::string line;
            std::string bytes;
            for (size_t i = 0; i < length; ++i) {
                // An escape pair is placed only when both its characters fit within the length.
                // Otherwise the '=' falls on the last character and stays lone.
                if (i == at && i + 1 < length) {
                    line += "=}";
                    bytes += '\x13';
                    ++i;
                } else if (i == at) {
                    line += '=';
                } else {
                    // Only the first 62 alphabet characters are used, letters and digits. With 0
                    // to 140 characters before any escape, every byte decodes to c - 42 without
                    // wrapping.
                    const char c = B64_ALPHABET[(i * 7 + length) % 62];  // no '='
                    line += c;
                    bytes += static_cast<char>(c - 42);
                }
            }
            ASSERT_EQ(Decoder.DecodeLine(line), DECODE_OK) << line;
            want += bytes;
            ++lines;
        }
    }
    EXPECT_EQ(Decoder.PartBytes(), static_cast<int64_t>(want.size()));
    // The reference is a plain bitwise CRC-32, so any faster path in the decoder must give the
    // same value for every alignment the sweep produced.
    EXPECT_EQ(Decoder.PartCrc(), test::BitwiseCrc32(want));
    EXPECT_EQ(Decoder.EndFile(), static_cast<int64_t>(want.size()));
    EXPECT_TRUE(Read("sweep.bin") == want) << "over " << lines << " lines";
}

TEST_F(DecoderTest, Base64BadCharacterAtEveryOffset) {
    const std::string data = Noise(150, 15);
    // 150 bytes are a multiple of 3, so the line is exactly 50 whole groups.
    const std::string good = Base64Line(data);  // 200 characters, no padding
    ASSERT_TRUE(Open("b64sweep.bin", MODE_BASE64));
    for (size_t at = 0; at < good.size(); ++at) {
        // Each of these characters, put in place of one character, leaves 199 alphabet characters,
        // which cannot form whole groups, or a '=' early in a group. Either way the line must be
        // refused.
        for (char bad : {'!', '=', '\0', '-', ' '}) {
            std::string line = good;
            line[at] = bad;
            // A '=' in the third or fourth place of a group is accepted as padding, so that
            // substitution is not expected to fail.
            const bool padding = bad == '=' && at % 4 >= 2;  // a skipped "=", no error
            if (padding) continue;
            EXPECT_EQ(Decoder.DecodeLine(line), DECODE_BOGUS) << "at " << at << " char " << +bad;
        }
        // Cut short inside a group.
        if (at % 4 != 0) {
            // A line cut inside a group must be refused.
            EXPECT_EQ(Decoder.DecodeLine(good.substr(0, at)), DECODE_BOGUS) << "length " << at;
        }
    }
    EXPECT_EQ(Decoder.DecodeLine(good), DECODE_OK);
    // Lengths 0 to 60 cover every padding form: none, "=" and "==".
    for (size_t n = 0; n <= 60; ++n) {
        EXPECT_EQ(Decoder.DecodeLine(Base64Line(data.substr(0, n))), DECODE_OK) << n;
    }
    Decoder.EndFile();
    std::string want = data;
    // The file holds only the lines that were accepted, which shows that none of the refused lines
    // above wrote a byte.
    for (size_t n = 0; n <= 60; ++n) want += data.substr(0, n);
    EXPECT_TRUE(Read("b64sweep.bin") == want);
}

TEST_F(DecoderTest, YencTrailerValues) {
    struct TCase {
        std::string Line;
        TYencTrailer Want;
    };
    // The field order is Seen, Size, Part, HasPartCrc, PartCrc, HasCrc, Crc. Hex is read in either
    // case, keys may come in any order, "xcrc32" is not "crc32", and an empty "crc32=" sets no
    // CRC.
    const TCase cases[] = {
        {"=yend size=12 part=2 pcrc32=DEADBEEF crc32=0badf00d",
         {true, 12, 2, true, 0xDEADBEEFu, true, 0x0BADF00Du}},
        {"=yend size=0", {true, 0, -1, false, 0, false, 0}},
        {"=yend size=384000 part=1 pcrc32=00000001", {true, 384000, 1, true, 1, false, 0}},
        {"=yend size=5 crc32=ffffffff", {true, 5, -1, false, 0, true, 0xFFFFFFFFu}},
        {"=yend pcrc32=12345678 size=3", {true, 3, -1, true, 0x12345678u, false, 0}},
        {"=yend size=3 xcrc32=1 crc32=", {true, 3, -1, false, 0, false, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        ASSERT_TRUE(Open("trailer.bin", MODE_YENC));
        EXPECT_EQ(Decoder.DecodeLine(c.Line), DECODE_END);
        const TYencTrailer& t = Decoder.YencTrailer();
        EXPECT_EQ(t.Seen, c.Want.Seen);
        EXPECT_EQ(t.Size, c.Want.Size);
        EXPECT_EQ(t.Part, c.Want.Part);
        EXPECT_EQ(t.HasPartCrc, c.Want.HasPartCrc);
        // The CRC values are compared only when present, because their value without a key is not
        // specified.
        if (c.Want.HasPartCrc) {
            EXPECT_EQ(t.PartCrc, c.Want.PartCrc);
        }
        EXPECT_EQ(t.HasCrc, c.Want.HasCrc);
        if (c.Want.HasCrc) {
            EXPECT_EQ(t.Crc, c.Want.Crc);
        }
        Decoder.EndFile();
    }
}

// The part count and part CRC restart with each Begin. The file CRC restarts only with a new file,
// and an append carries it on.
TEST_F(DecoderTest, YencChecksCountOnlyAcceptedLines) {
    ASSERT_TRUE(Open("crc.bin", MODE_YENC));
    // A refused 1023-character line must leave the counts and CRCs untouched.
    EXPECT_EQ(Decoder.DecodeLine(std::string(1023, 'k')), DECODE_BOGUS);
    EXPECT_EQ(Decoder.PartBytes(), 0);
    EXPECT_EQ(Decoder.PartCrc(), 0u);
    EXPECT_EQ(Decoder.DecodeLine(YencLine("123456789")), DECODE_OK);
    EXPECT_EQ(Decoder.PartBytes(), 9);
    // 0xCBF43926 is the standard CRC-32 of "123456789".
    EXPECT_EQ(Decoder.PartCrc(), 0xCBF43926u);  // the CRC-32 check value
    EXPECT_EQ(Decoder.FileCrc(), 0xCBF43926u);
    EXPECT_EQ(Decoder.EndFile(), 9);

    // An append starts a new part and carries the file on.
    ASSERT_TRUE(Open("crc.bin", MODE_YENC, true));
    EXPECT_EQ(Decoder.DecodeLine(YencLine("a")), DECODE_OK);
    EXPECT_EQ(Decoder.PartBytes(), 1);
    EXPECT_EQ(Decoder.PartCrc(), 0xE8B7BE43u);  // CRC-32 of "a"
    EXPECT_EQ(Decoder.FileCrc(), 0x3A71CF87u);  // CRC-32 of "123456789a"
    // EndFile returns the whole file's length after an append: 9 earlier bytes plus 1 new byte.
    EXPECT_EQ(Decoder.EndFile(), 10);

    // A new file starts both over.
    ASSERT_TRUE(Open("crc2.bin", MODE_YENC));
    EXPECT_EQ(Decoder.DecodeLine(YencLine("a")), DECODE_OK);
    EXPECT_EQ(Decoder.FileCrc(), 0xE8B7BE43u);
    EXPECT_EQ(Decoder.EndFile(), 1);
}

// EndFile with no file open returns 0, including a second EndFile after the file was already
// ended.
TEST_F(DecoderTest, EndFileWithoutAFileIsZero) {
    EXPECT_FALSE(Decoder.FileOpen());
    EXPECT_EQ(Decoder.EndFile(), 0);
    ASSERT_TRUE(Open("once.bin", MODE_YENC));
    EXPECT_TRUE(Decoder.FileOpen());
    EXPECT_EQ(Decoder.DecodeLine("kl"), DECODE_OK);
    EXPECT_EQ(Decoder.EndFile(), 2);
    EXPECT_FALSE(Decoder.FileOpen());
    EXPECT_EQ(Decoder.EndFile(), 0);
}

// ---- where files go ----

TEST_F(DecoderTest, PathOfAtMost250CharactersOpens) {
    // room is the longest name whose full path still fits DECODE_PATH_MAX. The asserts keep it
    // positive and within the range a plain file name can have.
    const size_t room = DECODE_PATH_MAX - Dir().size();
    ASSERT_GT(room, 10u);
    ASSERT_LT(room, 250u);
    const std::string fits(room, 'n'), tooLong(room + 1, 'n');
    // The non-base64 run uses yEnc, which, like uu, is opened with BeginUuFile.
    for (bool base64 : {false, true}) {
        SCOPED_TRACE(base64 ? "base64" : "uu");
        const TDecodeMode mode = base64 ? MODE_BASE64 : MODE_YENC;
        EXPECT_FALSE(Open(tooLong, mode));
        EXPECT_FALSE(Decoder.FileOpen());
        // A refused path must not leave even an empty file behind.
        EXPECT_NE(access(Tmp.File(tooLong).c_str(), F_OK), 0);
        ASSERT_TRUE(Open(fits, mode));
        // A file opened with nothing decoded into it ends with length 0 but still exists.
        EXPECT_EQ(Decoder.EndFile(), 0);
        EXPECT_EQ(access(Tmp.File(fits).c_str(), F_OK), 0);
    }
}

TEST_F(DecoderTest, NamesThatAreNotPlainNamesAreRefused) {
    ASSERT_EQ(mkdir(Tmp.File("sub").c_str(), 0700), 0);
    // The process id keeps the escape name from matching a file left by another run.
    const std::string outside = "zorvex-escape-" + std::to_string(getpid()) + ".bin";
    // A name is refused if it contains a slash, reaches a parent, is absolute, is empty, or is "."
    // or "..".
    const std::string names[] = {"sub/x.bin", "../" + outside, "/tmp/" + outside, "x/", "", ".",
                                 ".."};
    for (const std::string& name : names) {
        SCOPED_TRACE("name \"" + name + "\"");
        for (bool base64 : {false, true}) {
            EXPECT_FALSE(Open(name, base64 ? MODE_BASE64 : MODE_UU));
            EXPECT_FALSE(Decoder.FileOpen());
        }
        // The append path must refuse the same names.
        EXPECT_FALSE(Open(name, MODE_YENC, true));
    }
    // Nothing may have been created in the subdirectory or in /tmp.
    EXPECT_NE(access(Tmp.File("sub/x.bin").c_str(), F_OK), 0);
    EXPECT_NE(access(("/tmp/" + outside).c_str(), F_OK), 0);
}

TEST_F(DecoderTest, SymbolicLinkAtThePathIsNeverFollowed) {
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(Tmp.File("target.txt"), "keep", &error)) << error;
    ASSERT_EQ(symlink(Tmp.File("target.txt").c_str(), Tmp.File("link.bin").c_str()), 0);
    ASSERT_EQ(symlink(Tmp.File("absent.txt").c_str(), Tmp.File("dangling.bin").c_str()), 0);
    // Both a link to an existing file and a link to a missing file are refused, whether creating
    // or appending and in every Begin path.
    for (const char* name : {"link.bin", "dangling.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Open(name, MODE_UU));
        EXPECT_FALSE(Open(name, MODE_YENC, true));
        EXPECT_FALSE(Open(name, MODE_BASE64));
        EXPECT_FALSE(Decoder.FileOpen());
    }
    // The link target keeps its contents, and the dangling link's target is not created.
    EXPECT_EQ(Read("target.txt"), "keep");
    EXPECT_NE(access(Tmp.File("absent.txt").c_str(), F_OK), 0);

    // Nor into a directory, or a pipe that someone reads.
    ASSERT_EQ(mkfifo(Tmp.File("pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Tmp.File("dir.bin").c_str(), 0700), 0);
    // With a reader holding the FIFO open, an open for writing would not block. The refusal must
    // therefore come from the file type, not from a hang.
    const int reader = open(Tmp.File("pipe.bin").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* name : {"pipe.bin", "dir.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Open(name, MODE_UU));
        EXPECT_FALSE(Open(name, MODE_YENC, true));
        EXPECT_FALSE(Open(name, MODE_BASE64));
    }
    close(reader);

    // A pipe nobody reads must not hang the open: tried in a child that an
    // alarm ends if it does.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the open hangs, the alarm's SIGALRM ends the child after 5 seconds, and the parent
        // sees a signal instead of an exit.
        alarm(5);
        TDecoder decoder;
        const bool opened = decoder.BeginUuFile(Dir(), "pipe.bin", false) ||
                            decoder.BeginUuFile(Dir(), "pipe.bin", true);
        // _exit leaves at once, without running the test framework's exit work in the child. The
        // status reports whether either open succeeded.
        _exit(opened ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "the open hung" : "the pipe was opened");
    struct stat st;
    // The link itself is still a symbolic link, so no attempt replaced it with a regular file.
    ASSERT_EQ(lstat(Tmp.File("link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---- the JPEG virus stop ----

// The marker split over two lines of 45 bytes each.
struct TJpegSplit {
    // The decoded bytes of the first and second line.
    std::string First, Second;
};

// Builds a JPEG start (FF D8 FF E0 and 37 fillers, 41 bytes), then the comment marker FF FE
// followed by a length of 0 or 1. A JPEG length counts its own two bytes, so it can never be below
// 2. split is how many of the four marker bytes fall in the first line: with split 2, First is 43
// bytes ending in FF FE, and Second begins 00 last.
TJpegSplit JpegWithMarker(int split, uint8_t last) {
    std::string bytes = "\xFF\xD8\xFF\xE0"s + std::string(37, 'j');
    const std::string marker = "\xFF\xFE\x00"s + static_cast<char>(last);
    const std::string all = bytes + marker + std::string(45, 'k');
    return {all.substr(0, 41 + split), all.substr(41 + split, 45)};
}

// Encodes the bytes as one line in the given mode. Every mode except base64 and yEnc gets uu.
std::string EncodeFor(TDecodeMode mode, const std::string& bytes) {
    if (mode == MODE_BASE64) return Base64Line(bytes);
    if (mode == MODE_YENC) return YencLine(bytes);
    return UuLine(bytes);
}

TEST_F(DecoderTest, JpegVirusStopsTheLineThatCompletesTheMarker) {
    for (TDecodeMode mode : {MODE_UU, MODE_BASE64, MODE_YENC}) {
        for (int split = 1; split <= 4; ++split) {
            for (uint8_t last : {0, 1}) {
                SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + " split " +
                             std::to_string(split) + " last " + std::to_string(last));
                // uu needs a full first line: pad the head so the first line is 45 bytes.
                TJpegSplit s = JpegWithMarker(split, last);
                if (mode == MODE_UU) {
                    // The 'p' fillers are inserted after the 4 head bytes. The first line grows to
                    // 45 while the marker bytes stay at its end, so the split is unchanged.
                    s.First.insert(4, std::string(45 - s.First.size(), 'p'));
                }
                const std::string name = "virus.jpg";
                ASSERT_TRUE(Open(name, mode));
                EXPECT_EQ(Decoder.DecodeLine(EncodeFor(mode, s.First)),
                          split == 4 ? DECODE_VIRUS : DECODE_OK);
                if (split < 4) {
                    EXPECT_EQ(Decoder.DecodeLine(EncodeFor(mode, s.Second)), DECODE_VIRUS);
                }
                Decoder.EndFile();
                // The refused line writes nothing. With split 4 the file stays empty; otherwise it
                // holds only the first line.
                EXPECT_EQ(Read(name), split == 4 ? "" : s.First);
            }
        }
    }
}

TEST_F(DecoderTest, JpegVirusLeavesOtherFilesAlone) {
    struct TCase {
        const char* Label;
        std::vector<std::string> Lines;  // decoded bytes per line
    };
    // A length of 2 or more is a valid segment. A file whose first byte is not FF is no JPEG. A
    // head split over lines is still recognized, but 0x0100 is a valid length. A PNG is not
    // watched.
    const TCase cases[] = {
        {"segment length 16", {"\xFF\xD8\xFF\xFE\x00\x10 comment"s}},
        {"segment length 2", {"\xFF\xD8\xFF\xFE\x00\x02"s}},
        {"not a JPEG", {"\x00\xD8\xFF\xFE\x00\x00"s, "\xFF\xFE\x00\x01"s}},
        {"JPEG head split, no marker", {"\xFF"s, "\xD8"s, "\xFF\xFE\x01\x00"s}},
        {"PNG", {"\x89PNG\xFF\xFE\x00\x00"s}},
        {"one byte", {"\xFF"s}},
        {"head only", {"\xFF\xD8"s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        ASSERT_TRUE(Open("clean.jpg", MODE_YENC));
        std::string all;
        for (const std::string& bytes : c.Lines) {
            EXPECT_EQ(Decoder.DecodeLine(YencLine(bytes)), DECODE_OK);
            all += bytes;
        }
        // Every case passes all its bytes through to disk, and EndFile reports them all.
        EXPECT_EQ(Decoder.EndFile(), static_cast<int64_t>(all.size()));
        EXPECT_EQ(Read("clean.jpg"), all);
    }
}

// Whether a file is watched is decided by the first bytes of each Begin. A file that was not a
// JPEG does not switch the check off for the next one.
TEST_F(DecoderTest, JpegVirusCheckStartsOverAtEveryBegin) {
    // A file that is no JPEG is never watched; the next one is.
    ASSERT_TRUE(Open("a.bin", MODE_YENC));
    EXPECT_EQ(Decoder.DecodeLine(YencLine("\x00\x11\xFF\xFE\x00\x00"s)), DECODE_OK);
    Decoder.EndFile();
    ASSERT_TRUE(Open("b.jpg", MODE_YENC));
    EXPECT_EQ(Decoder.DecodeLine(YencLine("\xFF\xD8\xFF\xFE\x00\x01"s)), DECODE_VIRUS);
    Decoder.EndFile();

    // An appended part is judged by its own first bytes.
    ASSERT_TRUE(Open("c.jpg", MODE_YENC));
    EXPECT_EQ(Decoder.DecodeLine(YencLine("\x00\x11\x22"s)), DECODE_OK);
    Decoder.EndFile();
    ASSERT_TRUE(Open("c.jpg", MODE_YENC, true));
    EXPECT_EQ(Decoder.DecodeLine(YencLine("\xFF\xD8"s)), DECODE_OK);
    EXPECT_EQ(Decoder.DecodeLine(YencLine("\xFF\xFE\x00\x00"s)), DECODE_VIRUS);
    Decoder.EndFile();
    // The appended part's FF D8 was written, and only its marker line was refused, so the earlier
    // part stays whole.
    EXPECT_EQ(Read("c.jpg"), "\x00\x11\x22\xFF\xD8"s);
}

// ---- who else sees the bytes ----

// Sorts the decoder's file events as the plug-ins (encoded files) and the
// live preview (new pictures) take them.
class TRecorder final : public TArticleListener {
  public:
    // Paths of files reported as Encoded, the ones meant for the plug-ins.
    std::vector<std::string> PlugInFiles;
    // All bytes of Encoded files, in the order received.
    std::string PlugInBytes;
    // The length reported at each FileClosed, for every file whatever its kind.
    std::vector<int64_t> PlugInDone;
    // Paths of files reported as a NewPicture, the ones meant for the live preview.
    std::vector<std::string> Previews;
    // All bytes received while a preview file was open.
    std::string PreviewBytes;
    int PreviewsFinished = 0;
    // Whether the open file is a preview. It routes FileBytes and the close, and is reset when the
    // file closes.
    bool Previewing = false;

    void ArticleReady(const TArticleStart&) override {}
    void HeaderLine(std::string_view) override {}
    void BodyLine(std::string_view) override {}
    void TextLine(std::string_view) override {}
    void CodeLine(std::string_view) override {}
    void FileOpened(const TOpenedFile& file) override {
        // A file can go to both lists, as a yEnc picture does.
        if (file.Encoded) PlugInFiles.emplace_back(file.Path);
        if (file.NewPicture) Previews.emplace_back(file.Path);
        Previewing = file.NewPicture;
    }
    void FileBytes(const uint8_t* bytes, size_t length, bool encoded) override {
        // The encoded flag is read per call, so bytes of a non-plug-in file are kept out of
        // PlugInBytes.
        if (encoded) PlugInBytes.append(reinterpret_cast<const char*>(bytes), length);
        if (Previewing) PreviewBytes.append(reinterpret_cast<const char*>(bytes), length);
    }
    void FileClosed(int64_t length) override {
        PlugInDone.push_back(length);
        if (Previewing) ++PreviewsFinished;
        Previewing = false;
    }
};

TEST(DecodeListeners, PlugInsAndPreviewSeeEveryByteInOrder) {
    TTempDir tmp;
    const std::string dir = tmp.Path() + "/";
    std::string data = "\xFF\xD8\xFF\xE0"s + Noise(6000, 16);
    TRecorder seen;
    // The recorder is handed to the decoder, which reports its file events to it.
    TDecoder decoder(seen);
    // With the viewer off, no file is reported as a new picture, as the last step shows.
    decoder.SetViewerEnabled(true);

    // A yEnc picture: plug-ins and preview alike get all of it.
    decoder.SetDecodeMode(MODE_YENC);
    ASSERT_TRUE(decoder.BeginUuFile(dir, "photo.jpg", false));
    decoder.SetDecodeMode(MODE_YENC);
    // 6004 bytes in 100-byte slices make 61 lines, the last one 4 bytes long.
    for (size_t at = 0; at < data.size(); at += 100) {
        ASSERT_EQ(decoder.DecodeLine(YencLine(data.substr(at, 100))), DECODE_OK);
    }
    EXPECT_EQ(decoder.EndFile(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(seen.PlugInFiles, std::vector<std::string>{dir + "photo.jpg"});
    // The plug-ins must receive every byte in order, with none lost at slice edges.
    EXPECT_TRUE(seen.PlugInBytes == data);
    EXPECT_EQ(seen.PlugInDone, std::vector<int64_t>{static_cast<int64_t>(data.size())});
    EXPECT_EQ(seen.Previews, std::vector<std::string>{dir + "photo.jpg"});
    EXPECT_TRUE(seen.PreviewBytes == data);
    EXPECT_EQ(seen.PreviewsFinished, 1);

    // An appended part is no new picture; plug-ins still see its bytes.
    seen = TRecorder{};
    decoder.SetDecodeMode(MODE_YENC);
    ASSERT_TRUE(decoder.BeginUuFile(dir, "photo.jpg", true));
    decoder.SetDecodeMode(MODE_YENC);
    ASSERT_EQ(decoder.DecodeLine(YencLine("tail")), DECODE_OK);
    decoder.EndFile();
    EXPECT_TRUE(seen.Previews.empty());
    EXPECT_EQ(seen.PlugInBytes, "tail");

    // base64 files are not for the plug-ins.
    seen = TRecorder{};
    decoder.SetDecodeMode(MODE_BASE64);
    ASSERT_TRUE(decoder.BeginBase64File(dir, "mime.jpg"));
    decoder.SetDecodeMode(MODE_BASE64);
    ASSERT_EQ(decoder.DecodeLine(Base64Line(data.substr(0, 57))), DECODE_OK);
    decoder.EndFile();
    EXPECT_TRUE(seen.PlugInFiles.empty());
    EXPECT_TRUE(seen.PlugInBytes.empty());
    // A base64 picture still reaches the preview, and all 57 decoded bytes arrive.
    EXPECT_TRUE(seen.PreviewBytes == data.substr(0, 57));

    // No preview when the viewer is off, or for other files.
    seen = TRecorder{};
    // notes.txt is not a picture, so it gets no preview even with the viewer on.
    ASSERT_TRUE(decoder.BeginUuFile(dir, "notes.txt", false));
    decoder.EndFile();
    decoder.SetViewerEnabled(false);
    ASSERT_TRUE(decoder.BeginUuFile(dir, "other.jpg", false));
    decoder.EndFile();
    EXPECT_TRUE(seen.Previews.empty());
    EXPECT_EQ(seen.PreviewsFinished, 0);
}

// ---- write failures ----

TEST_F(DecoderTest, FailedWriteIsCodeSix) {
    // Each fault kind has its own file run. After the fault is injected, writes start failing.
    for (TFileFault fault : {TFileFault::DISK_FULL, TFileFault::SHORT_WRITE}) {
        SCOPED_TRACE(static_cast<int>(fault));
        ASSERT_TRUE(Open("full.bin", MODE_YENC));
        InjectFileFault(fault);
        const std::string line = YencLine(std::string(128, 'q'));
        TDecodeResult code = DECODE_OK;
        int lines = 0;
        // Enough lines to fill the file's buffer several times over.
        while (code == DECODE_OK && lines < 4 * static_cast<int>(DECODE_STREAM_BUFFER) / 128) {
            code = Decoder.DecodeLine(line);
            ++lines;
        }
        EXPECT_EQ(code, DECODE_WRITE_FAILED) << "after " << lines << " lines";
        // The file has lost bytes: no later line may claim success.
        EXPECT_EQ(Decoder.DecodeLine(line), DECODE_WRITE_FAILED);
        Decoder.EndFile();
        // Faults are cleared before the file is read back, so the read itself is not affected.
        ClearFileFaults();
        std::string contents;
        ASSERT_TRUE(ReadWholeFile(Tmp.File("full.bin"), &contents));
        // Less than everything that was decoded reached the disk, which confirms the fault took
        // effect.
        EXPECT_LT(contents.size(), static_cast<size_t>(lines) * 128);
    }
}

// ---- hostile lines ----

TEST_F(DecoderTest, HostileLinesGiveSaneCodes) {
    // Megabyte lines are far beyond any line length the decoders accept.
    const std::string huge(1 << 20, 'A');
    const std::string equals(1 << 20, '=');
    const std::string all = AllByteValues();
    const std::string nuls("\0\0\0\0\0\0\0\0"s);
    const std::string uuFull = UuLine(Noise(45, 12));
    const std::string xxFull = UuLine(Noise(45, 12), TUuStyle::XX);
    struct TCase {
        const char* Label;
        TDecodeMode Mode;
        std::string First;  // decoded first when not empty
        std::string Line;
        std::vector<TDecodeResult> Codes;  // acceptable codes
    };
    // Some cases list more than one acceptable code, because the decoder may refuse such a line in
    // more than one way. The only hard rule is that any code other than DECODE_OK writes nothing.
    const TCase cases[] = {
        {"uu 1MB", MODE_UU, uuFull, "M" + huge, {DECODE_BOGUS}},
        {"xx 1MB", MODE_UU, xxFull, "h" + huge, {DECODE_BOGUS}},
        {"uu first 1MB", MODE_UU, "", "M" + huge, {DECODE_BOGUS, DECODE_BAD_FIRST_LINE}},
        {"base64 1MB", MODE_BASE64, "", huge, {DECODE_OK}},
        {"yEnc 1MB", MODE_YENC, "", huge, {DECODE_BOGUS}},
        {"yEnc 1MB of =", MODE_YENC, "", equals, {DECODE_BOGUS}},
        {"uu all bytes", MODE_UU, uuFull, all, {DECODE_BOGUS}},
        {"xx all bytes", MODE_UU, xxFull, all, {DECODE_BOGUS}},
        {"base64 all bytes", MODE_BASE64, "", all, {DECODE_BOGUS}},
        {"uu NULs", MODE_UU, uuFull, nuls, {DECODE_OK, DECODE_BOGUS}},
        {"xx NULs", MODE_UU, xxFull, nuls, {DECODE_OK, DECODE_BOGUS}},
        {"base64 NULs", MODE_BASE64, "", nuls, {DECODE_BOGUS}},
        {"uu =", MODE_UU, uuFull, equals.substr(0, 1000), {DECODE_BOGUS}},
        {"base64 =", MODE_BASE64, "", equals.substr(0, 1000), {DECODE_BOGUS}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TResult r = DecodeAfter(c.Mode, c.First, c.Line);
        EXPECT_NE(std::find(c.Codes.begin(), c.Codes.end(), r.Code), c.Codes.end())
            << "code " << static_cast<int>(r.Code);
        if (r.Code != DECODE_OK) {
            EXPECT_EQ(r.Written, "");
        }
        if (c.Mode == MODE_BASE64 && r.Code == DECODE_OK) {
            // A megabyte of 'A' in base64 is all-zero groups. Decoding stops at 342 groups, so
            // exactly 1026 zero bytes are written.
            EXPECT_EQ(r.Written, std::string(1026, '\0'));
        }
    }

    // yEnc takes every byte value; the result follows the rule exactly.
    std::string line = equals.substr(0, 500) + nuls + all;
    std::string want(250, '\xD3');
    want += std::string(8, '\xD6');
    for (size_t i = 0; i < all.size(); ++i) {
        // In the byte table, each '=' escapes the byte after it. '=' is followed by '>', which
        // gives 0x3E - 106 = 0xD4, and the escaped byte is skipped so it is not decoded twice.
        if (all[i] == '=') {
            want += static_cast<char>(all[++i] - 106);
        } else {
            want += static_cast<char>(all[i] - 42);
        }
    }
    TResult r = DecodeAfter(MODE_YENC, "", line);
    EXPECT_EQ(r.Code, DECODE_OK);
    EXPECT_TRUE(r.Written == want) << "yEnc of every byte value";
}

TEST(HostileHeaders, ParsersStayInsideTheirInput) {
    const std::string huge(1 << 20, 'x');
    // The lines include oversized names, numbers that overflow 64 bits, embedded NULs, empty key
    // values, an unclosed quote and a bare part counter.
    const std::string lines[] = {
        "begin " + huge,
        "begin 644 " + huge,
        "=ybegin part=99999999999999999999999 size=18446744073709551617 name=" + huge,
        "=ybegin part=7 size=9 name=\0x"s,
        "=ybegin part= size= name=",
        "Content-Disposition: attachment; filename=\"" + huge,
        "\"" + huge,
        AllByteValues(),
        "\0begin 644 x"s,
        "begin \0"s,
        "=ybegin name",
        "\"",
        "(1/2)",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 40));
        size_t pos = 0;
        const int kind = static_cast<int>(ClassifyLine(line, &pos));
        // The range check takes LINE_OTHER and LINE_YBEGIN as the lowest and highest kinds.
        EXPECT_TRUE(kind >= static_cast<int>(LINE_OTHER) && kind <= static_cast<int>(LINE_YBEGIN));
        // The value position must stay within the line, even when the line is all header.
        EXPECT_LE(pos, line.size());
        std::string name;
        // name is shared by all three parsers and not reset. Each accepted result is checked on
        // its own right after its call.
        if (BeginLineName(line, &name)) {
            EXPECT_LE(name.size(), line.size());
            EXPECT_FALSE(name.empty());
        }
        if (YencName(line, &name)) {
            EXPECT_LE(name.size(), line.size());
            EXPECT_FALSE(name.empty());
        }
        // Missing keys give -1, and digit runs too long for 64 bits must still give -1 or more,
        // never a wrapped negative number.
        EXPECT_GE(YencPart(line), -1);
        EXPECT_GE(YencSize(line), -1);
        if (TidyFileName(line, &name)) {
            EXPECT_LE(name.size(), line.size());
            EXPECT_FALSE(name.empty());
        }
    }
}

}  // namespace
}  // namespace zorvex
