// The catalogs of every group: at the end of an unattended download run
// (-autocat), or asked for; each group's download directory gets its pages,
// groups without pictures are skipped, one shared directory is done once,
// and the automatic exit waits for the last page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/cryptfiles.h"
#include "image/catalog.h"
#include "image/loader.h"
#include "support/news_fixture.h"
#include "support/news_posts.h"
#include "support/picture_files.h"

namespace zorvex::test {
namespace {

class CatalogRunTest : public NewsControlTest {
  protected:
    // Builds the picture at dl/<dir><name>, so dir must end in "/" or be empty: Picture("",
    // "shared.jpg", 1) writes dl/shared.jpg. Both mkdir calls ignore failure, so calling it again
    // for the same group is harmless. The seed changes the pixels of the 120x90 JPEG, so pictures
    // made with different seeds differ.
    std::string Picture(const std::string& dir, const std::string& name, uint32_t seed) {
        ::mkdir(Home.File("dl").c_str(), 0755);
        ::mkdir(Home.File("dl/" + dir).c_str(), 0755);
        std::string path = Home.File("dl/" + dir + name);
        WriteJpeg(path, 120, 90, Photo(120, 90, seed), 90);
        return path;
    }
    // Where a status line is, -1 when it is not there.
    long Line(const std::string& text) const {
        // The index lets a test compare the order of two status lines. The first match is used
        // when a line appears more than once.
        auto at = std::find(View.Status.begin(), View.Status.end(), text);
        return at == View.Status.end() ? -1 : at - View.Status.begin();
    }
    // stat succeeds for directories as well as files, so this also checks whether a group's
    // directory was made.
    bool Exists(const std::string& path) const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    // A page counts only if IsCatalogPage accepts it, it loads as a plain picture with PIC_OK, and
    // it measures exactly 1024x768.
    static bool IsPageOfOneThumbnail(const std::string& page) {
        TPicture picture;
        return IsCatalogPage(page) &&
               LoadPictureNow(page, 0, 0, 0, "", TPlainPicturesOnly::Instance(), picture) ==
                   PIC_OK &&
               picture.Width == 1024 && picture.Height == 768;
    }
};

TEST_F(CatalogRunTest, AutocatCataloguesTheDownloadsThenExits) {
    std::string jpeg;
    // The JPEG is written to disk and read back, so the posted yEnc body and the later FileBytes
    // comparison use the same bytes.
    WriteJpeg(Home.File("made.jpg"), 300, 200, Photo(300, 200, 5), 90);
    ASSERT_TRUE(ReadWholeFile(Home.File("made.jpg"), &jpeg));
    std::vector<TPost> posts = {{"p1", "got.jpg", "", YencBody("got.jpg", jpeg)}};
    Server.ServeSessions(Sessions(posts, {{1}}));
    // pathexpand=3 sends a.b's download to dl/a.b/ (see the dir below). A 2x2 grid holds the
    // single picture on one page.
    WriteIni("[miscpref]\npathexpand=3\n[catalog]\nrows=2\ncolumns=2\n");
    TStartupSwitches switches = AutoExit();
    switches.Autocat = 1;
    StartApp(switches);
    ASSERT_TRUE(RunUntilExited(15000));

    const std::string dir = Home.File("dl/a.b/");
    ASSERT_EQ(FileBytes(dir + "got.jpg"), jpeg);
    ASSERT_TRUE(IsPageOfOneThumbnail(dir + "cat001.jpg"));
    EXPECT_EQ(View.CatalogPages, std::vector<std::string>{dir + "cat001.jpg"});
    // Every index must be found, or the ordering checks compare against -1. Only "finished" is
    // asserted outright; the others are ordered after it.
    long finished = Line("Finished all groups...");
    long start = Line("Executing Automatic Catalog All Groups...");
    long group = Line("Generating Catalogs: a.b");
    long exit = Line("Executing Automatic Exit...");
    ASSERT_GE(finished, 0);
    EXPECT_GT(start, finished);
    EXPECT_GT(group, start);
    EXPECT_GT(exit, group) << "the exit follows the catalogs";
    EXPECT_EQ(App->News().CatalogRun().PagesWritten(),
              std::vector<std::string>{dir + "cat001.jpg"});
}

// Four groups: a.b gets two pages and no third from 26 pictures, c.d has no picture, e.f has one
// picture and g.h has no directory at all. That makes 3 pages in all.
TEST_F(CatalogRunTest, EachGroupWithPicturesGetsItsPagesAndTheOthersAreSkipped) {
    // 26 pictures in a.b, none in c.d (only a text file), one in e.f.
    for (int i = 0; i < 26; ++i) Picture("a.b/", "p" + std::to_string(100 + i) + ".jpg", i);
    ::mkdir(Home.File("dl/c.d").c_str(), 0755);
    // A directory with only a non-picture file must be skipped, with no page and no status line.
    WriteFile(Home.File("dl/c.d/readme.txt"), "no pictures here");
    Picture("e.f/", "only.gif.jpg", 40);
    WriteIni("[miscpref]\npathexpand=3\n", "0=a.b 1 0\n1=c.d 1 0\n2=e.f 1 0\n3=g.h 1 0\n");
    TStartupSwitches switches;
    switches.Autoexit = 1;
    StartApp(switches);
    // The queued Yes answers the confirmation box that CatalogAllGroupsCommand raises.
    View.Answers = {ANSWER_YES};
    App->News().CatalogAllGroupsCommand();
    EXPECT_EQ(View.Boxes.back(),
              "Confirm: This will generate image catalog files for each newsgroup in your list. "
              "Proceed?");
    // A second start while the confirmed run is going is refused with a status line, not begun
    // again.
    App->News().StartCatalogRun();
    EXPECT_TRUE(View.Has("The catalogs are being made already"));
    ASSERT_TRUE(RunUntilExited(20000));

    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/a.b/cat001.jpg")));
    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/a.b/cat002.jpg")));
    EXPECT_FALSE(Exists(Home.File("dl/a.b/cat003.jpg")));
    EXPECT_FALSE(Exists(Home.File("dl/c.d/cat001.jpg")));
    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/e.f/cat001.jpg")));
    EXPECT_FALSE(Exists(Home.File("dl/g.h"))) << "a group's directory is never made for it";
    EXPECT_TRUE(View.Has("Generating Catalogs: a.b"));
    EXPECT_FALSE(View.Has("Generating Catalogs: c.d"));
    EXPECT_FALSE(View.Has("Generating Catalogs: g.h"));
    // The automatic exit must wait until the last group with pictures is done.
    EXPECT_GT(Line("Executing Automatic Exit..."), Line("Generating Catalogs: e.f"));
    EXPECT_EQ(App->News().CatalogRun().PagesWritten().size(), 3u);
}

// With pathexpand=0 both groups download to dl/ itself, so that one directory must be catalogued
// once, under the first group.
TEST_F(CatalogRunTest, OneSharedDirectoryIsCataloguedOnceAndNoIsNo) {
    Picture("", "shared.jpg", 1);
    WriteIni("[miscpref]\npathexpand=0\n", "0=a.b 1 0\n1=c.d 1 0\n");
    TStartupSwitches switches;
    switches.Autoexit = 1;
    StartApp(switches);

    App->News().CatalogAllGroupsCommand();  // answered No
    // Pending work runs here, so a run started by mistake would show as Running or as a page.
    Loop.RunPending();
    EXPECT_FALSE(App->News().CatalogRun().Running());
    EXPECT_FALSE(Exists(Home.File("dl/cat001.jpg")));

    View.Answers = {ANSWER_YES};
    App->News().CatalogAllGroupsCommand();
    ASSERT_TRUE(RunUntilExited(15000));
    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/cat001.jpg")));
    // c.d shares a.b's directory, so it gets no line of its own.
    EXPECT_EQ(View.Count("Generating Catalogs: a.b"), 1);
    EXPECT_FALSE(View.Has("Generating Catalogs: c.d"));
}

TEST_F(CatalogRunTest, ABrokenPictureIsReportedAndTheRunGoesOn) {
    Picture("a.b/", "good.jpg", 2);
    WriteFile(Home.File("dl/a.b/bad.jpg"), "this is no jpeg at all");
    Picture("c.d/", "next.jpg", 3);
    // A 1x1 grid puts each picture on its own page, named from outname with padding=0 (sheet1,
    // sheet2). a.b holds two pictures, so two sheets are expected there even though one of them
    // fails to load.
    WriteIni("[miscpref]\npathexpand=3\n[catalog]\nrows=1\ncolumns=1\noutname=sheet\npadding=0\n",
             "0=a.b 1 0\n1=c.d 1 0\n");
    TStartupSwitches switches;
    switches.Autoexit = 1;
    StartApp(switches);
    // Started directly, so no confirmation box is involved.
    App->News().StartCatalogRun();
    ASSERT_TRUE(RunUntilExited(15000));
    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/a.b/sheet1.jpg")));
    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/a.b/sheet2.jpg")));
    EXPECT_TRUE(IsPageOfOneThumbnail(Home.File("dl/c.d/sheet1.jpg")));
    bool reported = std::any_of(View.Status.begin(), View.Status.end(), [&](const std::string& s) {
        // rfind(..., 0) == 0 is a prefix test, because the decoder's message follows the colon.
        return s.rfind("Jpeg Error (" + Home.File("dl/a.b/bad.jpg") + "): ", 0) == 0;
    });
    EXPECT_TRUE(reported);
}

// "Encryption Key Required!" during a run: the run waits for the answer
// while the loop goes on, then the picture's cell is drawn from the key
// given; the page is the one an answer at once makes, begun once.
TEST_F(CatalogRunTest, AKeyAnsweredLateMakesTheSamePageAsOneAnsweredAtOnce) {
    const std::string secret = Picture("a.b/", "secret.jpg", 7);
    Picture("a.b/", "plain.jpg", 8);
    // secret.jpg is encrypted in place with the key "right", so the run must ask for the key
    // before it can draw it.
    TFileCryptJob job(TFileCryptJob::ENCRYPT, "right", {secret});
    ASSERT_NE(job.Step().find("Success!"), std::string::npos);
    // A 1x2 grid puts the encrypted and the plain picture on the same single page.
    WriteIni("[miscpref]\npathexpand=3\n[catalog]\nrows=1\ncolumns=2\n");
    StartApp(TStartupSwitches{});
    const std::string page = Home.File("dl/a.b/cat001.jpg");
    const std::string question = "Encryption Key Required!: The key for " + secret;

    View.TextAnswers = {"right"};
    App->News().StartCatalogRun();
    ASSERT_TRUE(RunUntil([&] { return !App->News().CatalogRun().Running(); }, 15000));
    const std::string atOnce = FileBytes(page);
    ASSERT_TRUE(IsPageOfOneThumbnail(page));
    EXPECT_EQ(View.Questions, std::vector<std::string>{question});
    // The first page is removed so that Exists can show whether the second run wrote its page
    // before the key was given.
    ASSERT_EQ(::unlink(page.c_str()), 0);

    // With Late set, the view holds the question unanswered until AnswerLate is called.
    View.Late = true;
    View.TextAnswers = {"right"};
    App->News().StartCatalogRun();
    ASSERT_TRUE(RunUntil([&] { return View.LateAnswers() == 1; }, 15000));
    // Extra loop turns give a run that did not wait the chance to finish and write its page.
    for (int i = 0; i < 20; ++i) Loop.RunPending();
    EXPECT_TRUE(App->News().CatalogRun().Running());
    EXPECT_FALSE(Exists(page)) << "the run went on without the answer";
    ASSERT_TRUE(View.AnswerLate());
    ASSERT_TRUE(RunUntil([&] { return !App->News().CatalogRun().Running(); }, 15000));
    // The page must match the first run's bytes exactly.
    EXPECT_TRUE(FileBytes(page) == atOnce) << "the late page differs";
    EXPECT_EQ(View.Questions, (std::vector<std::string>{question, question}));
    EXPECT_EQ(View.CatalogPages, (std::vector<std::string>{page, page}));
    EXPECT_EQ(View.MostOpen, 1);
    EXPECT_FALSE(std::any_of(View.Status.begin(), View.Status.end(), [](const std::string& l) {
        return l.find("Invalid encryption key") != std::string::npos;
    }));
}

}  // namespace
}  // namespace zorvex::test
