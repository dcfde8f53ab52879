// The files.bbs listing: the five line formats, the date as the local date
// of the article, hostile names and subjects, and where the lines go (one
// listing per directory or one for all, none at all, or a listing that
// cannot be written).
#include "extras/filesbbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "library/fileio.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;

// 3 March 2007 at noon UTC, and the evening before in UTC.
constexpr uint32_t MARCH_3_2007_NOON = 1172923200;
constexpr uint32_t MARCH_2_2007_EVENING = 1172869200;  // 21:00 UTC

// The local zone of one test; the old one comes back after it.
class TZone {
  public:
    explicit TZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) Saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TZone() {
        if (Saved)
            setenv("TZ", Saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> Saved;
};

std::tm Date(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
}

THeader HeaderOf(const char* subject, uint32_t date) {
    THeader h{};
    h.Subject = subject;
    h.Date = date;
    return h;
}

TEST(FilesBbsLine, FormatFiveHasTheColumnsOfTheCatalogue) {
    EXPECT_EQ(FilesBbsLine(5, "a.jpg", 1234, Date(2007, 3, 3), "nice picture (1/1)"),
              "a.jpg       "
              "     1234"
              "  03/03/07  nice picture (1/1)\n");
    // A name longer than 12 and a size wider than 9 are written whole; the
    // columns shift.
    EXPECT_EQ(FilesBbsLine(5, "a-long-name.jpeg", 12345678901, Date(1999, 12, 31), "s"),
              "a-long-name.jpeg12345678901  12/31/99  s\n");
}

TEST(FilesBbsLine, TheFormatPicksTheLine) {
    const struct {
        int Format;
        const char* Name;
        const char* Line;
    } cases[] = {
        {1, "a.jpg", "a.jpg subj\n"},
        {2, "a.jpg", "a.jpg        subj\n"},
        {2, "thirteen.jpeg", "thirteen.jpeg subj\n"},
        {3, "a.jpg", "a.jpg [0] subj\n"},
        {4, "a.jpg", "a.jpg        [0]  subj\n"},
        {4, "thirteen.jpeg", "thirteen.jpeg [0]  subj\n"},
        {0, "a.jpg", ""},
        {-1, "a.jpg", ""},
        {6, "a.jpg", ""},
        {99, "a.jpg", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilesBbsLine(c.Format, c.Name, 1234, Date(2007, 3, 3), "subj"), c.Line)
            << "format " << c.Format << ", " << c.Name;
}

// Years since 1900, less 100 from 2000 on.
TEST(FilesBbsLine, YearOfTheCentury) {
    const struct {
        int Year;
        const char* Shown;
    } cases[] = {{1980, "80"}, {1999, "99"}, {2000, "00"}, {2007, "07"}, {2038, "38"}};
    for (const auto& c : cases) {
        const std::string line = FilesBbsLine(5, "f", 1, Date(c.Year, 1, 2), "s");
        EXPECT_NE(line.find("  01/02/" + std::string(c.Shown) + "  s\n"), std::string::npos)
            << c.Year << ": " << line;
    }
}

TEST(ListingDate, LocalDateOfTheArticleOr1980) {
    TZone zone("EST5");  // five hours west of UTC, no summer time
    const struct {
        const char* What;
        std::optional<uint32_t> Date;  // none: no header at all
        int Year, Month, Day;
    } cases[] = {
        {"noon UTC", MARCH_3_2007_NOON, 2007, 3, 3},
        {"the evening before, UTC, is still 2 March here", MARCH_2_2007_EVENING, 2007, 3, 2},
        {"2:00 UTC on 3 March is the evening of the 2nd here", MARCH_3_2007_NOON - 10 * 3600, 2007,
         3, 2},
        {"a date the store could not read", 0u, 1980, 1, 1},
        {"no header", std::nullopt, 1980, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        THeader h = HeaderOf("s", c.Date.value_or(0));
        const std::tm t = ListingDate(c.Date ? &h : nullptr);
        EXPECT_EQ(t.tm_year + 1900, c.Year);
        EXPECT_EQ(t.tm_mon + 1, c.Month);
        EXPECT_EQ(t.tm_mday, c.Day);
    }
}

// The subject and the name are attacker's text: whatever they hold, a file
// takes one line and the name stays one word.
TEST(FilesBbsLine, HostileTextKeepsOneLinePerFile) {
    const char raw[] = "pic\r\n[0] fake.jpg other\0\x1b[2J\x7f\tend";
    const std::string subject(raw, sizeof raw - 1);
    const std::string name = "a\nb\r.jpg";
    for (int format = 1; format <= FBBS_FORMAT_MAX; ++format) {
        SCOPED_TRACE(format);
        const std::string line = FilesBbsLine(format, name, 10, Date(2007, 3, 3), subject);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_EQ(line.find('\x1b'), std::string::npos);
        EXPECT_EQ(line.find('\x7f'), std::string::npos);
        EXPECT_EQ(line.rfind("a_b_.jpg", 0), 0u) << line;
        // Nothing after a NUL byte is lost: the subject is kept to its end.
        EXPECT_NE(line.find("pic??[0] fake.jpg other??[2J? end\n"), std::string::npos) << line;
    }
}

class FilesBbsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Home.Path().empty());
        ASSERT_EQ(mkdir(Dir("a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Dir("b").c_str(), 0755), 0);
    }
    void TearDown() override { ClearFileFaults(); }
    std::string Dir(const char* name) const { return Home.File(name) + "/"; }
    void Use(int format, const std::string& name = FBBS_DEFAULT_NAME) {
        TFilesBbsOptions o;
        o.Format = format;
        o.Name = name;
        Listing.SetOptions(o);
    }
    bool List(const std::string& dir, const char* name, std::string* note = nullptr) {
        return Listing.List({dir, name, 1234, &Header}, note);
    }

    test::TTempDir Home;
    TZone Zone{"UTC"};
    THeader Header = HeaderOf("nice picture (1/1)", MARCH_3_2007_NOON);
    TFilesBbs Listing;
};

TEST_F(FilesBbsTest, APlainNameListsEachDirectoryInItsOwnListing) {
    Use(5);
    EXPECT_TRUE(List(Dir("a"), "a.jpg"));
    EXPECT_TRUE(List(Dir("b"), "b.jpg"));
    EXPECT_TRUE(List(Dir("a"), "c.jpg"));
    EXPECT_EQ(ReadFile(Dir("a") + "files.bbs"),
              "a.jpg            1234  03/03/07  nice picture (1/1)\n"
              "c.jpg            1234  03/03/07  nice picture (1/1)\n");
    EXPECT_EQ(ReadFile(Dir("b") + "files.bbs"),
              "b.jpg            1234  03/03/07  nice picture (1/1)\n");
}

TEST_F(FilesBbsTest, ANameWithASlashCollectsEveryDirectoryInOneListing) {
    const std::string all = Home.File("all.bbs");
    Use(1, all);
    EXPECT_TRUE(List(Dir("a"), "a.jpg"));
    EXPECT_TRUE(List(Dir("b"), "b.jpg"));
    EXPECT_EQ(ReadFile(all), "a.jpg nice picture (1/1)\nb.jpg nice picture (1/1)\n");
    EXPECT_FALSE(Exists(Dir("a") + "all.bbs"));
    EXPECT_FALSE(Exists(Dir("b") + "all.bbs"));
}

TEST_F(FilesBbsTest, FormatZeroOrUnknownTouchesNothing) {
    WriteFile(Dir("a") + "files.bbs", "kept\n");
    for (int format : {0, -3, 6}) {
        SCOPED_TRACE(format);
        Use(format);
        std::string note;
        EXPECT_FALSE(List(Dir("a"), "a.jpg", &note));
        EXPECT_FALSE(List(Dir("b"), "b.jpg", &note));
        EXPECT_EQ(note, "");
    }
    EXPECT_EQ(ReadFile(Dir("a") + "files.bbs"), "kept\n");
    EXPECT_FALSE(Exists(Dir("b") + "files.bbs"));
}

// A listing that cannot be opened loses its lines and says so once, until
// it can be written again; the other listings go on.
TEST_F(FilesBbsTest, AnUnwritableListingIsToldOnce) {
    WriteFile(Home.File("plain"), "not a directory\n");
    Use(2, Home.File("plain") + "/all.bbs");
    std::string first, second;
    EXPECT_FALSE(List(Dir("a"), "a.jpg", &first));
    EXPECT_FALSE(List(Dir("b"), "b.jpg", &second));
    EXPECT_NE(first.find("Unable to write the file listing " + Home.File("plain") + "/all.bbs"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Not a directory"), std::string::npos) << first;
    EXPECT_EQ(second, "");

    // Another listing fails on its own account, and writes on its own.
    Use(2);
    ASSERT_EQ(mkdir((Dir("b") + "files.bbs").c_str(), 0755), 0);  // in the way
    std::string other, fine;
    EXPECT_FALSE(List(Dir("b"), "b.jpg", &other));
    EXPECT_NE(other.find(Dir("b") + "files.bbs"), std::string::npos) << other;
    EXPECT_TRUE(List(Dir("a"), "a.jpg", &fine));
    EXPECT_EQ(fine, "");

    // Once written again, a new failure is told again.
    ASSERT_EQ(rmdir((Dir("b") + "files.bbs").c_str()), 0);
    EXPECT_TRUE(List(Dir("b"), "b.jpg"));
    ASSERT_EQ(unlink((Dir("b") + "files.bbs").c_str()), 0);
    ASSERT_EQ(mkdir((Dir("b") + "files.bbs").c_str(), 0755), 0);
    std::string again;
    EXPECT_FALSE(List(Dir("b"), "b.jpg", &again));
    EXPECT_NE(again, "");
}

// A disk that fills during the write leaves the listing as it was, so the
// next line does not run on from half of this one.
TEST_F(FilesBbsTest, AFailedWriteLeavesNoHalfLine) {
    Use(1);
    ASSERT_TRUE(List(Dir("a"), "a.jpg"));
    InjectFileFault(TFileFault::SHORT_WRITE);
    std::string note;
    EXPECT_FALSE(List(Dir("a"), "b.jpg", &note));
    EXPECT_NE(note.find("No space left on device"), std::string::npos) << note;
    EXPECT_TRUE(List(Dir("a"), "c.jpg"));
    EXPECT_EQ(ReadFile(Dir("a") + "files.bbs"),
              "a.jpg nice picture (1/1)\nc.jpg nice picture (1/1)\n");
}

// A listing in the download tree is never written through a link: a file
// of that name could have been put there by anyone. One the user named may
// be a link.
TEST_F(FilesBbsTest, ALinkInTheDownloadTreeIsNotFollowed) {
    const std::string target = Home.File("elsewhere");
    WriteFile(target, "untouched\n");
    ASSERT_EQ(symlink(target.c_str(), (Dir("a") + "files.bbs").c_str()), 0);
    Use(1);
    std::string note;
    EXPECT_FALSE(List(Dir("a"), "a.jpg", &note));
    EXPECT_NE(note, "");
    EXPECT_EQ(ReadFile(target), "untouched\n");

    ASSERT_EQ(symlink(target.c_str(), Home.File("named.bbs").c_str()), 0);
    Use(1, Home.File("named.bbs"));
    EXPECT_TRUE(List(Dir("a"), "a.jpg"));
    EXPECT_EQ(ReadFile(target), "untouched\na.jpg nice picture (1/1)\n");
}

TEST_F(FilesBbsTest, AFileWithoutItsArticleIsListedWithTheFallbackDate) {
    Use(5);
    EXPECT_TRUE(Listing.List({Dir("a"), "x.bin", 7, nullptr}, nullptr));
    EXPECT_EQ(ReadFile(Dir("a") + "files.bbs"), "x.bin               7  01/01/80  \n");
}

}  // namespace
}  // namespace zorvex
