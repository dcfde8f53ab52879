// The coordinator's three records at the byte: where every field sits, how
// texts are cut and terminated, what a 64-bit program writes where the
// record has room for 32 bits, and the datagrams a decoder must refuse
// without reading past them.
#include "dupe/coordrecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nntp/records.h"
#include "support/coord_bytes.h"

namespace zorvex {
namespace {

using test::FieldAt;
using test::FieldZeroFilled;
using test::WordAt;
using test::ZeroBetween;

// Builds each hello or goodbye record and checks it word by word: three 32-bit words at 0, 4 and
// 8, then a 260-byte host field at 12, which makes 272 bytes in all.
TEST(CoordInfoRecord, FieldsSitWhereTheReceiverReadsThem) {
    // An empty host goes out as "ServerNotSpecified". A 300-byte host keeps 259 bytes, so one byte
    // of the 260 stays for the terminator. An embedded NUL ends the host early, so only "abc" is
    // sent.
    struct Case {
        const char* Name;
        int32_t Pid;
        bool Connected;
        std::string Host;
        std::string Sent;  // the host field as sent
    } cases[] = {
        {"hello", 4242, true, "news.example.net:119", "news.example.net:119"},
        {"goodbye", 7, false, "127.0.0.1:11119", "127.0.0.1:11119"},
        {"no server", 99, true, "", "ServerNotSpecified"},
        {"host cut to its field", 1, true, std::string(300, 'h'), std::string(259, 'h')},
        {"host cut at a NUL", 1, true, std::string("abc\0def", 7), "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCoordInfo info;
        info.Pid = c.Pid;
        info.Connected = c.Connected;
        info.Host = c.Host;
        const std::string bytes = EncodeCoordInfo(info);
        // The size is the same whatever the host: 12 bytes of words plus 260 of host.
        ASSERT_EQ(bytes.size(), 272u);
        EXPECT_EQ(WordAt(bytes, 0), static_cast<uint32_t>(c.Pid));
        EXPECT_EQ(WordAt(bytes, 4), 0u) << "no window";
        // The bool travels as a whole word, 1 or 0.
        EXPECT_EQ(WordAt(bytes, 8), c.Connected ? 1u : 0u);
        EXPECT_EQ(FieldAt(bytes, 12, 260), c.Sent);
        // Past the terminator the field must hold only zeros, so the bytes sent depend on nothing
        // but the record.
        EXPECT_TRUE(FieldZeroFilled(bytes, 12, 260));
    }
    // Little-endian, whatever the machine.
    TCoordInfo info;
    // A pid with four distinct bytes shows their order: the lowest, 0x04, comes first.
    info.Pid = 0x01020304;
    const std::string bytes = EncodeCoordInfo(info);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
}

// A log record is one 256-byte field holding up to 255 characters and a terminating NUL. The
// 300-character line is cut to 255, and an empty line gives a field of zeros.
TEST(CoordLogRecord, OneLineCutTerminatedAndZeroFilled) {
    struct Case {
        std::string Line, Sent;
    } cases[] = {
        {"[RECEIVED] /dl/a.bin misc.test 1234", "[RECEIVED] /dl/a.bin misc.test 1234"},
        {"", ""},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(300, 'y'), std::string(255, 'y')},
    };
    for (const Case& c : cases) {
        // Each case is traced by its length, since most of the lines are long runs of one letter.
        SCOPED_TRACE(c.Line.size());
        const std::string bytes = EncodeCoordLog(c.Line);
        ASSERT_EQ(bytes.size(), 256u);
        EXPECT_EQ(FieldAt(bytes, 0, 256), c.Sent);
        EXPECT_TRUE(FieldZeroFilled(bytes, 0, 256));
    }
}

// A header whose fields the dupe record carries, with distinct values so that a field written to
// the wrong word shows up.
struct TDupeFixture {
    THeader Header{};
    TDupeFixture() {
        Header.Subject = "Holiday - \"Beach.JPG\" yEnc (1/1)";
        Header.Poster = "Alice <alice@example.invalid>";
        Header.Number = 123456;
        Header.Date = 1700000000;
        Header.Lines = 250;
        Header.Flags = HEADER_REQUESTED;
        // Pointers of this process: none of them may travel.
        Header.HashNext = &Header;
        // Both links point back at the header itself. The dupe test expects bytes 768 to 804 to be
        // zero, so an encoder that copied a pointer into the record would fail there.
        Header.NumberNext = &Header;
    }
};

// The dupe record is three 256-byte texts at 0, 256 and 512: key, poster and subject. Then come 36
// zero bytes and 32-bit words from 804 on, 852 bytes in all.
TEST(CoordDupeRecord, FieldsSitWhereTheReceiverReadsThem) {
    TDupeFixture f;
    struct Case {
        const char* Name;
        TDupeTableId Table;
        TCoordOperation Operation;
        bool Touch;
    } cases[] = {
        {"subject lookup with touch", DUPE_TABLE_SUBJECTS, COORD_LOOKUP, true},
        {"file lookup without touch", DUPE_TABLE_FILES, COORD_LOOKUP, false},
        {"subject add", DUPE_TABLE_SUBJECTS, COORD_ADD, true},
        {"file announce", DUPE_TABLE_FILES, COORD_ANNOUNCE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The key is passed apart from the header, so "beach.jpg" fills the first field while the
        // subject keeps its own case at 512.
        const std::string bytes = EncodeCoordDupe(
            CoordDupeFor(c.Table, "beach.jpg", f.Header, c.Operation, c.Touch, 31337));
        ASSERT_EQ(bytes.size(), 852u);
        EXPECT_EQ(FieldAt(bytes, 0, 256), "beach.jpg");
        EXPECT_EQ(FieldAt(bytes, 256, 256), "Alice <alice@example.invalid>");
        EXPECT_EQ(FieldAt(bytes, 512, 256), "Holiday - \"Beach.JPG\" yEnc (1/1)");
        for (size_t at : {0, 256, 512}) EXPECT_TRUE(FieldZeroFilled(bytes, at, 256)) << at;
        // The three texts end at 768, and the first word sits at 804, so these 36 bytes carry
        // nothing.
        EXPECT_TRUE(ZeroBetween(bytes, 768, 804)) << "a field not set, or the sender's pointers";
        EXPECT_EQ(WordAt(bytes, 804), 123456u);
        EXPECT_EQ(WordAt(bytes, 808), 1700000000u);
        EXPECT_EQ(WordAt(bytes, 812), 250u);
        EXPECT_EQ(WordAt(bytes, 816), HEADER_REQUESTED);
        // Two reserved words, at 820 and 824.
        EXPECT_TRUE(ZeroBetween(bytes, 820, 828)) << "the reserved words";
        EXPECT_EQ(WordAt(bytes, 828), 31337u);
        EXPECT_EQ(WordAt(bytes, 832), c.Touch ? 1u : 0u);
        EXPECT_EQ(WordAt(bytes, 836), static_cast<uint32_t>(c.Table));
        // The words at 840 and 848 follow table and operation, and stay zero in every case.
        EXPECT_EQ(WordAt(bytes, 840), 0u);
        EXPECT_EQ(WordAt(bytes, 844), static_cast<uint32_t>(c.Operation));
        EXPECT_EQ(WordAt(bytes, 848), 0u);
    }
}

// One header drives three cases that differ only in the article number, the one field here that
// can exceed 32 bits.
TEST(CoordDupeRecord, TextsAreCutAndNumbersFitTheirWords) {
    TDupeFixture f;
    const std::string subject(300, 's');
    // The header holds a plain pointer, so subject must outlive every encode below; it is declared
    // in this test, so it does.
    f.Header.Subject = subject.c_str();
    // A null poster is accepted and goes out as "n/a".
    f.Header.Poster = nullptr;
    f.Header.Lines = -1;
    // 5000000000 is more than 4294967295, the largest 32-bit word, so it is sent as 0xFFFFFFFF,
    // the same word that the top value itself gives. A negative number is sent as 0.
    struct Case {
        const char* Name;
        TArticleNo Number;
        uint32_t Sent;
    } cases[] = {
        {"beyond 32 bits saturates", TArticleNo{5000000000}, 0xFFFFFFFFu},
        {"the top that fits", TArticleNo{0xFFFFFFFF}, 0xFFFFFFFFu},
        {"negative is 0", -5, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        f.Header.Number = c.Number;
        const std::string bytes = EncodeCoordDupe(
            CoordDupeFor(DUPE_TABLE_SUBJECTS, subject, f.Header, COORD_LOOKUP, true, 1));
        // The 300 's' are cut to 255 in both the key and the subject field.
        EXPECT_EQ(FieldAt(bytes, 0, 256), std::string(255, 's'));
        EXPECT_EQ(FieldAt(bytes, 512, 256), std::string(255, 's'));
        EXPECT_EQ(FieldAt(bytes, 256, 256), "n/a") << "no poster reads as the tables' unknown";
        // -1 lines is written as the word 0xFFFFFFFF, its 32-bit pattern, while the number is
        // clamped.
        EXPECT_EQ(WordAt(bytes, 812), 0xFFFFFFFFu) << "-1 lines";
        EXPECT_EQ(WordAt(bytes, 804), c.Sent);
    }
}

// Encodes and then decodes each kind of record, and checks that every field set before comes back.
TEST(CoordRecords, WhatIsEncodedDecodesTheSame) {
    TDupeFixture f;
    const TCoordDupe sent =
        CoordDupeFor(DUPE_TABLE_FILES, "beach.jpg", f.Header, COORD_ANNOUNCE, false, 77);
    TCoordDupe got;
    std::string why;
    // why is printed only when decoding fails, and then names what the decoder refused.
    ASSERT_TRUE(DecodeCoordDupe(EncodeCoordDupe(sent), &got, &why)) << why;
    EXPECT_EQ(got.Key, sent.Key);
    EXPECT_EQ(got.From, sent.From);
    EXPECT_EQ(got.Subject, sent.Subject);
    EXPECT_EQ(got.Number, 123456u);
    EXPECT_EQ(got.Date, 1700000000u);
    EXPECT_EQ(got.Lines, 250);
    EXPECT_EQ(got.Flags, HEADER_REQUESTED);
    EXPECT_EQ(got.Pid, 77);
    EXPECT_FALSE(got.Touch);
    EXPECT_EQ(got.Table, DUPE_TABLE_FILES);
    EXPECT_EQ(got.Operation, COORD_ANNOUNCE);

    TCoordInfo info;
    info.Pid = 12;
    info.Connected = false;
    info.Host = "h:119";
    TCoordInfo gotInfo;
    ASSERT_TRUE(DecodeCoordInfo(EncodeCoordInfo(info), &gotInfo, &why)) << why;
    EXPECT_EQ(gotInfo.Pid, 12);
    EXPECT_FALSE(gotInfo.Connected);
    EXPECT_EQ(gotInfo.Host, "h:119");

    std::string line;
    ASSERT_TRUE(DecodeCoordLog(EncodeCoordLog("[ERROR] x"), &line, &why)) << why;
    EXPECT_EQ(line, "[ERROR] x");
}

// A good record with bytes changed at one place.
std::string Patched(std::string bytes, size_t at, const std::string& with) {
    // Replacing exactly with.size() bytes overwrites in place, so the record keeps its size and
    // only the patched bytes differ.
    bytes.replace(at, with.size(), with);
    return bytes;
}

// Picks which decoder a hostile case is given to.
enum class TKind { INFO, LOG, DUPE };

// Each case is a good record of one kind made wrong in one way, or bytes of the wrong size. Around
// each valid range both sides are tried: table 0 and 3, and operation 0, 4 and the word
// 0xFFFFFFFF, which the reason shows as -1. An unterminated text fills its whole field, so the
// decoder must stop at the field's end.
TEST(CoordRecords, HostileDatagramsAreRefusedWithTheirReason) {
    TDupeFixture f;
    const std::string dupe =
        EncodeCoordDupe(CoordDupeFor(DUPE_TABLE_SUBJECTS, "k", f.Header, COORD_ADD, true, 5));
    TCoordInfo hello;
    hello.Pid = 5;
    hello.Host = "h";
    const std::string info = EncodeCoordInfo(hello);
    const std::string log = EncodeCoordLog("line");
    using test::Word;
    // Reason is matched as a substring of why, so it holds only the telling part, for example "851
    // bytes".
    struct Case {
        const char* Name;
        TKind Kind;
        std::string Bytes;
        const char* Reason;  // a part of the reason given
    } cases[] = {
        {"empty dupe", TKind::DUPE, "", "0 bytes, but a dupe record is 852"},
        {"dupe one short", TKind::DUPE, dupe.substr(0, 851), "851 bytes"},
        {"dupe one long", TKind::DUPE, dupe + "x", "853 bytes"},
        {"an info record on the dupe socket", TKind::DUPE, info, "272 bytes"},
        {"table 0", TKind::DUPE, Patched(dupe, 836, Word(0)), "table 0"},
        {"table 3", TKind::DUPE, Patched(dupe, 836, Word(3)), "table 3"},
        {"operation 0", TKind::DUPE, Patched(dupe, 844, Word(0)), "operation 0"},
        {"operation 4", TKind::DUPE, Patched(dupe, 844, Word(4)), "operation 4"},
        {"operation -1", TKind::DUPE, Patched(dupe, 844, Word(0xFFFFFFFF)), "operation -1"},
        {"pid 0", TKind::DUPE, Patched(dupe, 828, Word(0)), "process id 0"},
        {"key unterminated", TKind::DUPE, Patched(dupe, 0, std::string(256, 'k')), "key"},
        {"from unterminated", TKind::DUPE, Patched(dupe, 256, std::string(256, 'f')), "from"},
        {"subject unterminated", TKind::DUPE, Patched(dupe, 512, std::string(256, 's')), "subject"},
        {"info short", TKind::INFO, info.substr(0, 100), "100 bytes, but an info record is 272"},
        {"connected 2", TKind::INFO, Patched(info, 8, Word(2)), "connected flag 2"},
        {"negative pid", TKind::INFO, Patched(info, 0, Word(0xFFFFFFFE)), "process id -2"},
        {"host unterminated", TKind::INFO, Patched(info, 12, std::string(260, 'h')), "host"},
        {"log long", TKind::LOG, log + log, "512 bytes, but a log record is 256"},
        {"log unterminated", TKind::LOG, std::string(256, 'l'), "log line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string why;
        // taken starts true, so a case that reached no decoder would fail the check below.
        bool taken = true;
        switch (c.Kind) {
            case TKind::DUPE: {
                TCoordDupe got;
                // The key is set first, so a decoder that wrote into got before refusing would be
                // caught.
                got.Key = "untouched";
                taken = DecodeCoordDupe(c.Bytes, &got, &why);
                EXPECT_EQ(got.Key, "untouched") << "a refused record changed the output";
                break;
            }
            case TKind::INFO: {
                TCoordInfo got;
                taken = DecodeCoordInfo(c.Bytes, &got, &why);
                break;
            }
            case TKind::LOG: {
                std::string got;
                taken = DecodeCoordLog(c.Bytes, &got, &why);
                break;
            }
        }
        EXPECT_FALSE(taken);
        // Every refusal must leave a reason containing the case's text; why is printed when it
        // does not.
        EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace zorvex
