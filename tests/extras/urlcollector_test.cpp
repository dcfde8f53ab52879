// The URL collector: what it takes from a line (hostile ones included), the
// bounds on what it keeps, and the grab list it saves.
#include "extras/urlcollector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "library/fileio.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using Lines = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(path, &text)) << path;
    return text;
}

TEST(FindUrls, TakesTheAddressesOfALine) {
    const struct {
        std::string Line;
        Lines Urls;
    } cases[] = {
        {"see http://example.com/a.jpg.", {"http://example.com/a.jpg"}},
        {"HTTPS://Example.COM/Path/A.JPG?Q=1#Top", {"https://example.com/Path/A.JPG?Q=1#Top"}},
        {"two: http://a.example/1, https://b.example/2; done",
         {"http://a.example/1", "https://b.example/2"}},
        {"<http://a.example/x> \"http://b.example/y\" 'http://c.example/z'",
         {"http://a.example/x", "http://b.example/y", "http://c.example/z"}},
        {"wiki: http://en.example.org/Beach_(Sand) and (http://a.example/p)",
         {"http://en.example.org/Beach_(Sand)", "http://a.example/p"}},
        {"www.Example.org/Pics! (www.example.net)",
         {"http://www.example.org/Pics", "http://www.example.net"}},
        {"http://joe@host.example:8080/p http://[2001:db8::1]:119/x http://10.0.0.1/",
         {"http://joe@host.example:8080/p", "http://[2001:db8::1]:119/x", "http://10.0.0.1/"}},
        {"http://a.example/http://b.example/", {"http://a.example/http://b.example/"}},
        // Not an address of its own: "www." inside a word or a name.
        {"nowww.example.com a.www.example.com user@www.example.com", {}},
        // No host, or not a host: passed over.
        {"http:// https://. www. www.... http://-x/ http://a.example:80x/ http://[::1/", {}},
        {"http://%zz/ http://a_b@/ http://:80/", {}},
        // Control bytes and 8-bit bytes end an address.
        {"http://a.example/x\x01http://b.example/y\x7fz",
         {"http://a.example/x", "http://b.example/y"}},
        {std::string("http://a.example/x\0http://b.example/y", 37),
         {"http://a.example/x", "http://b.example/y"}},
        {"http://a.example/caf\xc3\xa9 \xff\xfehttp://b.example/",
         {"http://a.example/caf", "http://b.example/"}},
        {"", {}},
        {"no address at all: http, https, www", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FindUrls(c.Line), c.Urls) << c.Line;
}

// A long address is kept up to the bound and passed over whole beyond it;
// a line of many megabytes is read once, whatever it holds.
TEST(FindUrls, HostileLinesAreBounded) {
    const std::string head = "http://a.example/";
    const std::string longest = head + std::string(URL_LENGTH_MAX - head.size(), 'p');
    EXPECT_EQ(FindUrls("x " + longest + " y"), Lines{longest});
    EXPECT_EQ(FindUrls("x " + longest + "p y"), Lines{});
    EXPECT_EQ(FindUrls("www." + std::string(URL_LENGTH_MAX, 'w')), Lines{});
    EXPECT_EQ(FindUrls(std::string(4 << 20, 'a') + " http://end.example/"),
              Lines{"http://end.example/"});

    std::string glued;  // one address of 8 MB with nothing between its parts
    for (int i = 0; i < (1 << 20); ++i) glued += "http://";
    std::string spaced;  // a million candidates that are all passed over
    for (int i = 0; i < (1 << 20); ++i) spaced += "www. ";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindUrls(glued), Lines{});
    EXPECT_EQ(FindUrls(spaced), Lines{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(UrlCollector, KeepsEachAddressOnceInTheOrderFound) {
    TUrlCollector urls("/nonexistent/httpgrab.lst");
    urls.Line("Subject: pics at http://a.example/1 and HTTP://A.example/1");
    urls.Line("body www.b.example then http://www.b.example again");
    urls.Line("http://a.example/1 and http://a.example/2");
    EXPECT_EQ(urls.Urls(),
              (Lines{"http://a.example/1", "http://www.b.example", "http://a.example/2"}));
}

TEST(UrlCollector, StopsTakingAddressesAtTheBound) {
    TUrlCollector urls("/nonexistent/httpgrab.lst");
    std::string line;
    for (size_t i = 0; i < URL_COUNT_MAX + 50; ++i)
        line += "http://h" + std::to_string(i) + ".example/ ";
    urls.Line(line);
    urls.Line("http://late.example/");
    ASSERT_EQ(urls.Urls().size(), URL_COUNT_MAX);
    EXPECT_EQ(urls.Urls().front(), "http://h0.example/");
    EXPECT_EQ(urls.Urls().back(), "http://h" + std::to_string(URL_COUNT_MAX - 1) + ".example/");
}

class UrlCollectorFile : public ::testing::Test {
  protected:
    void TearDown() override { ClearFileFaults(); }
    test::TTempDir Dir;
    std::string Path = Dir.File("httpgrab.lst");
};

// The list saved before is kept: a new run adds to it, never replaces it.
TEST_F(UrlCollectorFile, SaveKeepsTheEarlierListAndAddsToIt) {
    std::string error;
    {
        TUrlCollector urls(Path);
        ASSERT_TRUE(urls.Load(&error)) << error;  // no file yet: an empty list
        EXPECT_TRUE(urls.Urls().empty());
        urls.Line("http://a.example/1 www.b.example");
        ASSERT_TRUE(urls.Save(&error)) << error;
    }
    EXPECT_EQ(ReadFile(Path), "http://a.example/1\nhttp://www.b.example\n");

    TUrlCollector urls(Path);
    ASSERT_TRUE(urls.Load(&error)) << error;
    urls.Line("http://www.b.example http://c.example/3");
    ASSERT_TRUE(urls.Save(&error)) << error;
    EXPECT_EQ(ReadFile(Path), "http://a.example/1\nhttp://www.b.example\nhttp://c.example/3\n");
}

// A save that fails at any step leaves the list as it was saved before.
TEST_F(UrlCollectorFile, AFailedSaveLeavesTheOldList) {
    TUrlCollector urls(Path);
    std::string error;
    urls.Line("http://kept.example/");
    ASSERT_TRUE(urls.Save(&error)) << error;
    urls.Line("http://lost.example/");
    for (TFileFault fault :
         {TFileFault::DISK_FULL, TFileFault::SHORT_WRITE, TFileFault::RENAME_FAILS}) {
        InjectFileFault(fault);
        error.clear();
        EXPECT_FALSE(urls.Save(&error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFile(Path), "http://kept.example/\n");
    }
    ClearFileFaults();
    ASSERT_TRUE(urls.Save(&error)) << error;
    EXPECT_EQ(ReadFile(Path), "http://kept.example/\nhttp://lost.example/\n");
}

// A list that exists and cannot be read is never overwritten with this
// run's addresses only; each save says so.
TEST_F(UrlCollectorFile, AnUnreadableListIsNotOverwritten) {
    ASSERT_EQ(::mkdir(Path.c_str(), 0700), 0);
    TUrlCollector urls(Path);
    std::string error;
    EXPECT_FALSE(urls.Load(&error));
    EXPECT_EQ(error, "the file cannot be read");
    urls.Line("http://a.example/");
    error.clear();
    EXPECT_FALSE(urls.Save(&error));
    EXPECT_EQ(error, "the list saved before could not be read");
    struct stat st;
    ASSERT_EQ(::stat(Path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
}  // namespace zorvex
