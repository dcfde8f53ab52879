// The road of an article from the socket to the disk, built from the layers
// below the program only (no app/ header here): the client hands its lines
// to the driver, and the plug-ins, the URL grabber and the live preview hear
// them on the driver. The owner only frames each article.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/driver.h"
#include "extras/urllistener.h"
#include "image/livepreview.h"
#include "library/fileio.h"
#include "plugin/pluginlistener.h"
#include "support/driver_reports.h"
#include "support/encoders.h"
#include "support/picture_files.h"
#include "support/scripted_server.h"
#include "support/tempdir.h"
#include "support/test_client.h"

namespace zorvex::test {
namespace {

// Keeps what the plug-ins are told.
class TPlugInRecord final : public TNoPlugInsLoaded {
  public:
    // Each list keeps its calls in the order they came, so the test can compare whole sequences
    // rather than single values.
    std::vector<std::string> Ready, Headers, Text, Files;
    // Only a count is kept, because the test checks just that some code lines passed and not what
    // they held.
    size_t CodeLines = 0;
    // Every buffer the plug-ins get is appended here, so the whole file can be compared with the
    // JPEG however the driver splits it into buffers.
    std::string Bytes;
    std::vector<int64_t> Done;

  protected:
    void PlugInMsgReady(const char* id) override { Ready.emplace_back(id); }
    void PlugInHeaderLine(const char* line) override { Headers.emplace_back(line); }
    void PlugInTextLine(const char* line) override { Text.emplace_back(line); }
    void PlugInCodeLine(const char*) override { ++CodeLines; }
    void PlugInFile(const char* path) override { Files.emplace_back(path); }
    void PlugInFileBuffer(const unsigned char* bytes, int32_t count) override {
        // The count is passed to append, so zero bytes inside the picture are kept and do not end
        // the copy.
        Bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    // One size for each finished file; the test expects exactly one, equal to the JPEG's length.
    void PlugInFileDone(int64_t size) override { Done.push_back(size); }
};

// The three vectors grow together, one entry per Grab call, so index i in each belongs to the same
// line.
class TGrabbedLines final : public TUrlGrabber {
  public:
    std::vector<std::string> Lines;
    std::vector<std::string> Groups;
    std::vector<uint32_t> Dates;
    void Grab(std::string_view line, std::string_view group, uint32_t date) override {
        Lines.emplace_back(line);
        Groups.emplace_back(group);
        Dates.push_back(date);
    }
};

class TPaneRecord final : public TPicturePane {
  public:
    int Changes = 0;
    // Reports a fixed 64 by 64 pane through the two pointers and returns true, so the live preview
    // has a place to draw.
    bool PicturePane(int* width, int* height) override {
        *width = *height = 64;
        return true;
    }
    // Counts redraws; the test asks for at least two of them during one article.
    void PictureChanged(const TPicture&) override { ++Changes; }
};

// The owner's part: it frames each article for the driver, nothing more.
class TFramingClient final : public TTestClient {
  public:
    TFramingClient(TNewsStore& store, TPlainEventLoop& loop, TArticleDriver& driver)
        : TTestClient(store, loop), Driver(driver) {
        // Makes the driver the sink for the article lines this client reads.
        SetArticleSink(driver);
    }
    void OnArticleFollows() override {
        // The base handler runs first; the driver is started only when there is a current article
        // header to start it with.
        TNewsIo::OnArticleFollows();
        if (CurrentArticle()) Driver.ArticleStart(CurrentGroup(), CurrentArticle(), MessageId());
    }
    void OnArticleEnd() override {
        // The driver's answer on whether to follow the poster's next article goes to the client
        // before the base class closes the article.
        FollowPosterNext(Driver.ArticleEnd());
        TNewsIo::OnArticleEnd();
    }

  private:
    TArticleDriver& Driver;
};

// Dot-stuffs the lines as NNTP sends them and ends each with a newline: ".x" becomes "..x\n",
// while "abc" becomes "abc\n".
std::string Dotted(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (l.starts_with('.') ? "." : "") + l + "\n";
    return out;
}

TEST(ArticleRoad, LinesGoFromTheSocketToTheDiskPastEveryListener) {
    TTempDir home;
    TTempDir pictures;
    // The picture is written to disk and read back, so the bytes sent in yEnc are the same bytes
    // the written file must equal.
    WriteJpeg(pictures.File("p.jpg"), 48, 32, Photo(48, 32, 3));
    std::string jpeg;
    ASSERT_TRUE(ReadWholeFile(pictures.File("p.jpg"), &jpeg));

    TRecordingReport report;
    // The driver's report is recorded, and TAcceptEverything lets every file through its checks.
    TArticleDriver driver(report, TAcceptEverything::Instance());
    TDriverOptions options;
    options.DownloadPath = home.Path() + "/dl";
    options.ViewerEnable = true;
    driver.SetOptions(options);
    TPlugInRecord plugIns;
    TPlugInListener plugInLines(plugIns);
    TGrabbedLines grabbed;
    TUrlGrabberListener urlLines(grabbed);
    TImageSlots slots;
    TPaneRecord pane;
    TLivePreview preview(slots, pane);
    // All three listeners hang on one driver, so each line of the article reaches the plug-ins,
    // the grabber and the preview.
    driver.Listen(plugInLines);
    driver.Listen(urlLines);
    driver.Listen(preview);

    TPlainEventLoop loop;
    TNewsStore store;
    store.AddGroup("a.b");
    TFramingClient client(store, loop, driver);
    // With Xover set, the client reads the overview before the article, which the script's 224
    // step answers.
    client.Xover = true;
    // The body is one plain text line followed by a single-part yEnc block whose size is the
    // JPEG's length.
    std::vector<std::string> body = {
        "see http://example.com/x",
        "=ybegin line=128 size=" + std::to_string(jpeg.size()) + " name=p.jpg"};
    for (const std::string& l : YencDataLines(jpeg)) body.push_back(l);
    body.push_back("=yend size=" + std::to_string(jpeg.size()));
    TScriptedServer server;
    // The steps answer the greeting, then reader mode, the group, the overview and the article;
    // the overview's line count is the body's length.
    server.Serve(
        TStep{"200 ready\n"},
        {TStep{"200 reader mode\n"}, TStep{"211 1 1 1 a.b\n"},
         TStep{"224 overview follows\n1\tpicture\tposter\td\t<1@t>\t\t100\t" +
               std::to_string(body.size()) + "\n.\n"},
         TStep{"220 1 <1@t> article\nSubject: picture\nX-Note: www\n\n" + Dotted(body) + ".\n"}});
    ASSERT_TRUE(client.Connect(server.HostString()));
    // The event loop runs until the client reports at least one article done.
    ASSERT_TRUE(client.Run([&] { return client.AllDone > 0; }));
    client.Disconnect();

    std::string written;
    // The file may land in a folder for the group or directly under dl, and either place is
    // accepted.
    ASSERT_TRUE(ReadWholeFile(home.Path() + "/dl/a.b/p.jpg", &written) ||
                ReadWholeFile(home.Path() + "/dl/p.jpg", &written));
    EXPECT_TRUE(written == jpeg);
    // A single log line, and it must be the received line of that one file.
    ASSERT_EQ(report.Logged.size(), 1u);
    EXPECT_NE(report.Logged[0].find("[RECEIVED]"), std::string::npos) << report.Logged[0];

    EXPECT_EQ(plugIns.Ready, std::vector<std::string>{"<1@t>"});
    EXPECT_EQ(plugIns.Headers, (std::vector<std::string>{"Subject: picture", "X-Note: www"}));
    EXPECT_EQ(plugIns.Text, std::vector<std::string>{"see http://example.com/x"});
    EXPECT_GT(plugIns.CodeLines, 0u);
    ASSERT_EQ(plugIns.Files.size(), 1u);
    EXPECT_TRUE(plugIns.Bytes == jpeg);
    EXPECT_EQ(plugIns.Done, std::vector<int64_t>{static_cast<int64_t>(jpeg.size())});
    // The grabber reads every line, header and body, as it came.
    ASSERT_EQ(grabbed.Lines.size(), 2 + body.size());
    // Index 2 is the first body line, since the two header lines come first.
    EXPECT_EQ(grabbed.Lines[2], "see http://example.com/x");
    EXPECT_EQ(grabbed.Groups, std::vector<std::string>(grabbed.Lines.size(), "a.b"));
    // The preview drew the whole picture into the Current slot.
    ASSERT_TRUE(slots.Current.Bitmap);
    EXPECT_EQ(slots.Current.Bitmap->Width, 48);
    EXPECT_EQ(slots.Current.Bitmap->Height, 32);
    // The preview redraws at least twice while the picture is decoded, and is no longer active
    // once the article has ended.
    EXPECT_GE(pane.Changes, 2);
    EXPECT_FALSE(preview.Active());
}

// A listener that stops listening hears nothing more; adding one twice
// tells it once.
TEST(ArticleRoad, ListenersComeAndGo) {
    TRecordingReport report;
    TArticleDriver driver(report, TAcceptEverything::Instance());
    TGrabbedLines grabbed;
    TUrlGrabberListener urlLines(grabbed);
    // The listener is added twice, yet the line "one" is recorded only once further down.
    driver.Listen(urlLines);
    driver.Listen(urlLines);
    TNewsStore store;
    TNewsGroup* group = store.AddGroup("a.b");
    THeader* h = store.FindOrAddHeader(group, 1);
    // This date is the one the grabber must receive with each line.
    h->Date = 1234;
    // An article without header lines: start, end of header, then body lines numbered from 1.
    driver.ArticleStart(group, h, "<1@t>");
    driver.HeaderEnd();
    driver.BodyLine("one", 1);
    EXPECT_TRUE(driver.Hears(urlLines));
    // Listening stops in the middle of the article, so "two" never reaches the grabber.
    driver.StopListening(urlLines);
    EXPECT_FALSE(driver.Hears(urlLines));
    driver.BodyLine("two", 2);
    driver.ArticleEnd();
    EXPECT_EQ(grabbed.Lines, std::vector<std::string>{"one"});
    // Each line with the article's group and date.
    EXPECT_EQ(grabbed.Groups, std::vector<std::string>{"a.b"});
    EXPECT_EQ(grabbed.Dates, std::vector<uint32_t>{1234});
}

}  // namespace
}  // namespace zorvex::test
