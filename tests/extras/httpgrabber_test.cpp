#include "extras/httpgrabber.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace zorvex {
namespace {

using Keys = std::vector<std::string>;

// The cases show that a key ends at a blank, tab, quote, ')' or NUL, but not at '<'. The scheme
// must be lowercase, and a key only one character over URL_LENGTH_MAX is dropped whole while the
// scan goes on to the next address.
TEST(FindUrlKeys, TakesTheAddressesALineHolds) {
    struct TCase {
        std::string Line;
        Keys Expected;
    };
    // Each case pairs a line with its keys in the order they appear; an address seen twice in one
    // line yields its key twice.
    const TCase cases[] = {
        {"see http://host/a.jpg) and http://x", {"host/a.jpg", "x"}},
        {"HTTP://host", {}},
        {"hhttp://host", {}},
        {"xhttp://host", {"host"}},
        {"http:// after", {""}},
        {"http://", {""}},
        {"<a href=\"http://q.example/p?a=1&b=2\">", {"q.example/p?a=1&b=2"}},
        {"tab\thttp://t.example/\tnext", {"t.example/"}},
        // https is kept with its scheme, so the keys of plain http stay as
        // the files of earlier versions hold them.
        {"https://secure.example/x.jpg", {"https://secure.example/x.jpg"}},
        {"hhttps://no", {}},
        {"httpss://no http:/no http//no", {}},
        {"http://a http://a", {"a", "a"}},
        {"http://evil/<script>alert(1)</script>", {"evil/<script>alert(1"}},
        {std::string("http://nul\0after", 16), {"nul"}},
        {"http://" + std::string(URL_LENGTH_MAX, 'a'), {"" + std::string(URL_LENGTH_MAX, 'a')}},
        {"http://" + std::string(URL_LENGTH_MAX + 1, 'a') + " http://short", {"short"}},
    };
    // The line is cut to 60 characters in the message so the cases with URL_LENGTH_MAX characters
    // stay readable when they fail.
    for (const TCase& c : cases) EXPECT_EQ(FindUrlKeys(c.Line), c.Expected) << c.Line.substr(0, 60);
}

TEST(FindUrlKeys, UrlOfKeyGivesTheSchemeBack) {
    EXPECT_EQ(UrlOfKey("host/a"), "http://host/a");
    EXPECT_EQ(UrlOfKey("https://host/a"), "https://host/a");
    EXPECT_EQ(UrlOfKey(""), "http://");
}

// Dates in the page are local: the tests run in UTC.
class HttpGrabberTest : public ::testing::Test {
  protected:
    // The old TZ is kept so TearDown can restore it, or unset it if there was none; tzset makes
    // the change take effect for the local-time conversions.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) SavedZone = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (SavedZone)
            setenv("TZ", SavedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Both files sit in the per-test temporary directory, so each test starts without a list.
    std::string ListPath() const { return Dir.File("httpgrab.lst"); }
    std::string PagePath() const { return Dir.File("httpgrab.htm"); }
    // The temporary stream is flushed and closed at the end of the statement, so the list is
    // complete before any Load reads it.
    void WriteList(const std::string& text) const { std::ofstream(ListPath()) << text; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Returns a copy of the record, so later Grab calls do not change what a test has already
    // found.
    static std::optional<TUrlRecord> Find(THttpGrabber& g, const std::string& key) {
        for (TUrlRecord& r : g.Records())
            if (r.Key == key) return r;
        return std::nullopt;
    }

    test::TTempDir Dir;
    std::optional<std::string> SavedZone;
};

constexpr uint32_t SEP_16_1973 = 116989432;  // Sun Sep 16 01:03:52 1973 UTC

// The old record starts at count 5. One more sighting makes 6, and its group and date become those
// of the latest sighting. The new key, seen three times, counts 3 and is the only one marked New.
TEST_F(HttpGrabberTest, CountsSightingsAndMarksTheNewOnes) {
    THttpGrabber g(ListPath(), PagePath());
    WriteList("url old.example/\ncount 5\ngroup alt.old\ndate 1000\n");
    ASSERT_TRUE(g.Load(nullptr));
    for (int i = 0; i < 3; ++i) g.Grab("look: http://new.example/a.jpg", "alt.new", SEP_16_1973);
    g.Grab("again http://old.example/", "alt.again", 2000);

    auto fresh = Find(g, "new.example/a.jpg");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Count, 3);
    EXPECT_TRUE(fresh->New);
    EXPECT_EQ(fresh->Group, "alt.new");
    EXPECT_EQ(fresh->Date, SEP_16_1973);

    auto old = Find(g, "old.example/");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Count, 6);
    EXPECT_FALSE(old->New);
    EXPECT_EQ(old->Group, "alt.again");
    EXPECT_EQ(old->Date, 2000u);

    // The new one is in the first table, the old one in the second.
    std::string page = g.Page();
    // The caption of the second table is the boundary: a row before it is new this session, a row
    // after it is old.
    size_t split = page.find("<CAPTION>Old URL's:</CAPTION>");
    ASSERT_NE(split, std::string::npos);
    size_t newRow = page.find("http://new.example/a.jpg");
    size_t oldRow = page.find("http://old.example/");
    EXPECT_LT(newRow, split);
    EXPECT_GT(oldRow, split);
    // The date cell holds asctime-style text, whose trailing newline stays inside the cell.
    EXPECT_NE(page.find("<TR><TD><A HREF=\"http://new.example/a.jpg\">http://new.example/a.jpg"
                        "</A></TD>\n<TD>alt.new</TD>\n<TD>Sun Sep 16 01:03:52 1973\n</TD>"
                        "<TD>3</TD>\n</TR>\n"),
              std::string::npos)
        << page;
}

// An empty group and a date of 0 each give an empty cell; the frame around the two tables is fixed
// text.
TEST_F(HttpGrabberTest, ThePageIsWrittenInItsFixedFrame) {
    THttpGrabber g(ListPath(), PagePath());
    ASSERT_TRUE(g.Load(nullptr));
    g.Grab("http://a.example/", "", 0);
    EXPECT_EQ(g.Page(),
              "<HTML><HEAD><TITLE>Zorvex: Captured HTTP URL Addresses</TITLE>\n"
              "</HEAD><BODY><H1>Zorvex: Captured HTTP URL Addresses</H1><P><HR>\n"
              "<TABLE BORDER CELLPADDING=\"2\"><CAPTION>New URL's this session:</CAPTION>"
              "<TR><TD><A HREF=\"http://a.example/\">http://a.example/</A></TD>\n"
              "<TD></TD>\n<TD></TD><TD>1</TD>\n</TR>\n"
              "</TABLE>\n"
              "<TABLE BORDER CELLPADDING=\"2\"><CAPTION>Old URL's:</CAPTION>"
              "</TABLE></BODY></HTML>\n");
}

// The key stops at ')', so the quote never reaches the page. '<', '>' and '&' in the key and the
// group come out as entities, and an https key is linked as it stands.
TEST_F(HttpGrabberTest, WhatAPosterWroteIsEscapedInThePage) {
    THttpGrabber g(ListPath(), PagePath());
    ASSERT_TRUE(g.Load(nullptr));
    g.Grab("http://evil/<script>alert('x')</script>&\"", "alt.<b>&", 0);
    g.Grab("https://secure.example/p", "alt.s", 0);
    std::string page = g.Page();
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    EXPECT_NE(page.find("HREF=\"http://evil/&lt;script&gt;alert('x'\">"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<TD>alt.&lt;b&gt;&amp;</TD>"), std::string::npos) << page;
    EXPECT_NE(page.find("<A HREF=\"https://secure.example/p\">https://secure.example/p</A>"),
              std::string::npos)
        << page;
    // The list keeps the text as it was seen.
    EXPECT_NE(g.ListText().find("url evil/<script>alert('x'\n"), std::string::npos);
    // Only the page is escaped; ListText holds the keys exactly as found.
    EXPECT_NE(g.ListText().find("url https://secure.example/p\n"), std::string::npos);
}

// 0xFFFFFFFF seconds falls in 2106, outside the range the page will format, so the cell reads
// "bogus date" instead of a date.
TEST_F(HttpGrabberTest, DatesOutsideTheRangeAreBogus) {
    THttpGrabber g(ListPath(), PagePath());
    ASSERT_TRUE(g.Load(nullptr));
    g.Grab("http://late.example/", "g", 0xFFFFFFFFu);  // in 2106
    EXPECT_NE(g.Page().find("<TD>bogus date\n</TD>"), std::string::npos);
}

TEST_F(HttpGrabberTest, AListOfTheOldFormReadsAndIsWrittenBackUnchanged) {
    // Records with and without group and date, a key that became an
    // https one in no way, and one in a bucket with another (they share a
    // chain whatever the hash: 200 records in 1024 buckets collide).
    std::string old;
    // Record i has count i+1, a group when i is a multiple of 3 and a date when i is even, so the
    // list mixes all four combinations.
    for (int i = 0; i < 200; ++i) {
        old += "url host" + std::to_string(i) + ".example/pic.jpg\ncount " + std::to_string(i + 1) +
               "\n";
        if (i % 3 == 0) old += "group alt.binaries.g" + std::to_string(i) + "\n";
        if (i % 2 == 0) old += "date " + std::to_string(900000000 + i) + "\n";
    }
    // Written once by the grabber, so the records are in its order.
    WriteList(old);
    {
        // The first load and save put the list into the grabber's own order; its scope ends before
        // the second grabber reads the result.
        THttpGrabber first(ListPath(), PagePath());
        ASSERT_TRUE(first.Load(nullptr));
        ASSERT_TRUE(first.Save(nullptr));
    }
    const std::string saved = Read(ListPath());
    THttpGrabber again(ListPath(), PagePath());
    ASSERT_TRUE(again.Load(nullptr));
    EXPECT_EQ(again.Count(), 200u);
    ASSERT_TRUE(again.Save(nullptr));
    // A second load and save must reproduce the file byte for byte, so no field is lost or
    // reordered on a round trip.
    EXPECT_EQ(Read(ListPath()), saved);

    // i = 1 is odd and not a multiple of 3, so this record has count 2 and neither a group nor a
    // date.
    auto bare = Find(again, "host1.example/pic.jpg");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->Count, 2);
    EXPECT_EQ(bare->Group, "");
    EXPECT_EQ(bare->Date, 0u);
    EXPECT_FALSE(bare->New);
    EXPECT_NE(again.Page().find("<A HREF=\"http://host1.example/pic.jpg\">http://host1.example/"
                                "pic.jpg</A></TD>\n<TD></TD>\n<TD></TD><TD>2</TD>"),
              std::string::npos);
}

TEST_F(HttpGrabberTest, ListLinesAreReadLeniently) {
    WriteList(
        "count 9\ngroup before.any\n"                   // before the first url: ignored
        "URL Mixed.Case/x   \r\nCOUNT 4\nnoise line\n"  // any case, trailing blanks
        "url dup/\ncount 1\n"
        "url dup/\ncount 7\ngroup alt.last\n");  // the last record of a key wins
    THttpGrabber g(ListPath(), PagePath());
    ASSERT_TRUE(g.Load(nullptr));
    // Only two records exist. The count and group before the first url line belong to no record,
    // and the two "dup/" records merge into one key.
    EXPECT_EQ(g.Count(), 2u);
    auto mixed = Find(g, "Mixed.Case/x");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->Count, 4);
    auto dup = Find(g, "dup/");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->Count, 7);
    EXPECT_EQ(dup->Group, "alt.last");
}

// "url " loses its blank to the trim: read as any other record, the empty
// address neither vanishes nor hands its count to the record before it.
TEST_F(HttpGrabberTest, TheEmptyAddressSurvivesASave) {
    {
        THttpGrabber g(ListPath(), PagePath());
        ASSERT_TRUE(g.Load(nullptr));
        g.Grab("http://before.example/ then http:// and http:// again", "alt.e", 0);
        ASSERT_TRUE(g.Save(nullptr));
    }
    THttpGrabber g(ListPath(), PagePath());
    ASSERT_TRUE(g.Load(nullptr));
    auto empty = Find(g, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Count, 2);
    // The count of 1 shows the empty record's count line was not applied to the record before it.
    EXPECT_EQ(Find(g, "before.example/")->Count, 1);
}

// Without Load, Save reports success but creates no list file.
TEST_F(HttpGrabberTest, SavingWritesBothFilesOrSaysWhyNot) {
    {
        THttpGrabber g(ListPath(), PagePath());
        g.Grab("http://x/", "g", 0);
        // Never loaded: nothing is written over a list it did not read.
        EXPECT_TRUE(g.Save(nullptr));
        EXPECT_FALSE(std::ifstream(ListPath()).good());
    }
    {
        // The page's directory does not exist, so Save fails and names the page. The list is still
        // written, with no date line because the date was 0.
        THttpGrabber g(ListPath(), Dir.File("no/such/dir/httpgrab.htm"));
        ASSERT_TRUE(g.Load(nullptr));
        g.Grab("http://x/", "g", 0);
        std::string why;
        EXPECT_FALSE(g.Save(&why));
        EXPECT_NE(why.find("httpgrab.htm"), std::string::npos) << why;
        // The list was still written.
        EXPECT_EQ(Read(ListPath()), "url x/\ncount 1\ngroup g\n");
    }
}

TEST_F(HttpGrabberTest, AnUnreadableListIsNotSavedOver) {
    // With root, mode 0 would not stop reading, so a directory takes the list's place instead.
    if (geteuid() == 0) {
        // root reads a file of mode 0; a directory in the list's place
        // cannot be read by anyone.
        ASSERT_EQ(mkdir(ListPath().c_str(), 0700), 0);
    } else {
        WriteList("url keep/\ncount 3\n");
        ASSERT_EQ(chmod(ListPath().c_str(), 0), 0);
    }
    THttpGrabber g(ListPath(), PagePath());
    std::string why;
    // A failed Load marks the list as unread: the later Save refuses to replace it and says "was
    // not saved", but the page is still written.
    EXPECT_FALSE(g.Load(&why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos);
    g.Grab("http://new/", "g", 0);
    EXPECT_FALSE(g.Save(&why));
    EXPECT_NE(why.find("was not saved"), std::string::npos) << why;
    // The page still shows what this run saw.
    EXPECT_NE(Read(PagePath()).find("http://new/"), std::string::npos);
}

// URL_TABLE_MAX distinct keys fill the table. After that h0 is still counted, while the two new
// keys are passed over and reported in one status line.
TEST_F(HttpGrabberTest, AFullTableCountsTheKnownAndPassesOverTheNew) {
    struct TStatus : TStatusSink {
        std::vector<std::string> Lines;
        // The sink collects each status line so the test can count them.
        void PrintStatus(std::string_view text) override { Lines.emplace_back(text); }
    } status;
    THttpGrabber g(ListPath(), PagePath());
    g.SetStatus(&status);
    ASSERT_TRUE(g.Load(nullptr));
    for (size_t i = 0; i < URL_TABLE_MAX; ++i) g.Grab("http://h" + std::to_string(i), "", 0);
    g.Grab("http://h0 http://one.more http://two.more", "", 0);
    EXPECT_EQ(g.Count(), URL_TABLE_MAX);
    EXPECT_EQ(Find(g, "h0")->Count, 2);
    EXPECT_EQ(g.PassedOver(), 2u);
    ASSERT_EQ(status.Lines.size(), 1u);
    EXPECT_NE(status.Lines[0].find("passed over"), std::string::npos);
}

}  // namespace
}  // namespace zorvex
