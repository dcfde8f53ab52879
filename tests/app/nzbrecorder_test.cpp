// The NZB of a walk: the articles fetched, grouped into their posts' files.
#include "app/nzbrecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extras/nzb.h"
#include "library/fileio.h"
#include "nntp/newsstore.h"
#include "support/news_fixture.h"

namespace zorvex::test {
namespace {

class NzbRecorderTest : public ::testing::Test {
  protected:
    THeader Header(const char* subject, const char* poster, TArticleNo number, uint32_t date) {
        THeader h{};
        h.Subject = Store.Intern(subject);
        h.Poster = Store.Intern(poster);
        h.Number = number;
        h.Date = date;
        return h;
    }
    TNewsStore Store;
    TNzbRecorder Recorder;
};

TEST_F(NzbRecorderTest, PartsOfAPostBecomeTheSegmentsOfOneFileByPartNumber) {
    struct TArticle {
        const char* Group;
        const char* Subject;
        const char* Poster;
        const char* Id;
        bool Kept;
    };
    const TArticle articles[] = {
        {"a.b", "[1/2] - \"a.bin\" yEnc (2/3)", "up@x", "<a2@x>", true},
        {"a.b", "talk about a.bin", "talker@x", "t1@x", true},
        {"a.b", "[1/2] - \"a.bin\" yEnc (1/3)", "up@x", "<a1@x>", true},
        // Another poster's post of the same name is another file.
        {"a.b", "[1/2] - \"a.bin\" yEnc (1/3)", "other@x", "<o1@x>", true},
        {"a.b", "[1/2] - \"a.bin\" yEnc (3/3)", "up@x", "<a3@x>", true},
        // A second copy of a part adds nothing.
        {"a.b", "[1/2] - \"a.bin\" yEnc (2/3)", "up@x", "<a2-copy@x>", true},
        // So is the same post in another group.
        {"c.d", "[1/2] - \"a.bin\" yEnc (1/3)", "up@x", "<c1@x>", true},
        // An id no command line can carry is left out.
        {"a.b", "[2/2] - \"b.bin\" yEnc (1/1)", "up@x", "<b 1@x>", false},
        {"a.b", "[2/2] - \"b.bin\" yEnc (1/1)", "up@x", "<>", false},
    };
    TArticleNo n = 0;
    for (const TArticle& a : articles) {
        ++n;
        THeader h = Header(a.Subject, a.Poster, n, static_cast<uint32_t>(1000 + n));
        EXPECT_EQ(Recorder.Add(a.Group, h, a.Id, 100 * n), a.Kept) << a.Id;
    }
    const TNzb& nzb = Recorder.Nzb();
    ASSERT_EQ(nzb.Files.size(), 4u);
    const TNzbFile& a = nzb.Files[0];
    // Named like its first part, dated like it too.
    EXPECT_EQ(a.Subject, "[1/2] - \"a.bin\" yEnc (1/3)");
    EXPECT_EQ(a.Date, 1003);
    EXPECT_EQ(a.Poster, "up@x");
    EXPECT_EQ(a.Groups, std::vector<std::string>{"a.b"});
    EXPECT_EQ(a.Segments,
              (std::vector<TNzbSegment>{{1, 300, "a1@x"}, {2, 100, "a2@x"}, {3, 500, "a3@x"}}));
    EXPECT_EQ(nzb.Files[1].Subject, "talk about a.bin");
    EXPECT_EQ(nzb.Files[1].Segments, (std::vector<TNzbSegment>{{1, 200, "t1@x"}}));
    EXPECT_EQ(nzb.Files[2].Poster, "other@x");
    EXPECT_EQ(nzb.Files[3].Groups, std::vector<std::string>{"c.d"});
    // What is written reads back the same.
    TNzb back;
    std::string error;
    ASSERT_TRUE(ReadNzb(WriteNzb(nzb), &back, &error)) << error;
    EXPECT_EQ(back.Files, nzb.Files);
}

TEST_F(NzbRecorderTest, WriteFailsWithTheReasonAndLeavesNoPartialFile) {
    THeader h = Header("x (1/1)", "p@x", 1, 1);
    ASSERT_TRUE(Recorder.Add("a.b", h, "<x@y>", 10));
    std::string error;
    EXPECT_FALSE(Recorder.Write("/nonexistent-dir/run.nzb", &error));
    EXPECT_FALSE(error.empty());
}

// A run with -nzbout: the articles the walk fetched, by the ids the server
// gave, in a file written at the end of the run.
TEST_F(NewsControlTest, NzbOutListsTheArticlesTheRunFetched) {
    Server.ServeSessions({FullSession(3)});
    WriteIni("");
    NzbOut = Home.File("run.nzb");
    StartApp(AutoExit());
    ASSERT_TRUE(RunUntilExited());
    std::string text;
    ASSERT_TRUE(ReadWholeFile(NzbOut, &text));
    TNzb nzb;
    std::string error;
    ASSERT_TRUE(ReadNzb(text, &nzb, &error)) << error;
    ASSERT_EQ(nzb.Files.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        const TNzbFile& f = nzb.Files[i - 1];
        EXPECT_EQ(f.Subject, "file" + std::to_string(i));
        EXPECT_EQ(f.Groups, std::vector<std::string>{"a.b"});
        ASSERT_EQ(f.Segments.size(), 1u);
        EXPECT_EQ(f.Segments[0].MessageId, std::to_string(i) + "@test");
        // The article as it came: its header, body and line ends.
        EXPECT_GT(f.Segments[0].Bytes, Data[i - 1].size());
    }
    // Written at the end of the run; the exit had nothing new to write.
    EXPECT_EQ(
        std::count(View.Status.begin(), View.Status.end(), "NZB of 3 files written to " + NzbOut),
        1);
}

}  // namespace
}  // namespace zorvex::test
