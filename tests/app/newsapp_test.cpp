// TNewsApp's start: the settings it refuses to run with (and that it then
// leaves every file alone), the banner, and that only autostart connects.
#include "app/newsapp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/view.h"
#include "extras/httpgrabber.h"
#include "library/eventloop.h"
#include "support/loopback.h"
#include "support/recording_view.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Every name under a directory with its kind and, for files, the bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Maps each path to "dir", "file:" plus its bytes, or "other"; symlink_status keeps links from
    // being followed, so equal snapshots mean nothing was created, removed or changed.
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const auto status = e.symlink_status();
        std::string what = fs::is_directory(status) ? "dir" : "other";
        if (fs::is_regular_file(status)) {
            std::ifstream in(e.path(), std::ios::binary);
            what = "file:" + std::string(std::istreambuf_iterator<char>(in), {});
        }
        seen[e.path().string()] = what;
    }
    return seen;
}

// A listening socket polls readable when a client is waiting to be accepted; waitMs bounds the
// wait, and a timeout or error gives false.
bool Connecting(int listenFd, int waitMs) {
    pollfd p{listenFd, POLLIN, 0};
    return poll(&p, 1, waitMs) == 1;
}

// Each test gets a fresh temporary home; Startup passes "-i" with that home's ini plus any extra
// words, and the argv pointers stay valid because path and words outlive the PrepareStartup call.
class NewsAppTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(Home.Path().empty()); }

    std::string Ini() const { return Home.File("vantrel.ini"); }
    void WriteIni(const std::string& text) { std::ofstream(Ini(), std::ios::binary) << text; }
    TStartup Startup(std::vector<std::string> words) {
        const std::string path = Ini();
        std::vector<const char*> argv{"zorvexd", "-i", path.c_str()};
        for (const auto& w : words) argv.push_back(w.c_str());
        return PrepareStartup(static_cast<int>(argv.size()), argv.data(), Home.Path());
    }

    TTempDir Home;
    TRecordingView View;
};

TEST_F(NewsAppTest, UnusableSettingsEndTheStartAndWriteNothing) {
    // A regular file, so a download path beneath it can never be created.
    std::ofstream(Home.File("plain")) << "a file, not a directory";
    struct Case {
        const char* Name;
        std::string Ini;  // "@" stands for the home directory
        bool IniIsDirectory;
        Lines Named;  // what the error must name besides the settings file
    } cases[] = {
        {"no host", "[paths]\ndownload=@/dl\n", false, {"[connection]", "host"}},
        {"no download path", "[connection]\nhost=127.0.0.1:1\n", false, {"[paths]", "download"}},
        {"download path under a file",
         "[connection]\nhost=127.0.0.1:1\n[paths]\ndownload=@/plain/dl\n",
         false,
         {"[paths] download", "@/plain/dl"}},
        {"settings file unreadable", "", true, {}},
    };
    // Each case gets a fresh view and loop, and its own settings file, written after the previous
    // case's file or directory is removed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // remove_all, because the previous case may have left a directory in the settings file's
        // place.
        fs::remove_all(Ini());
        // Replaces every '@' with the home path, for both the settings text and the expected
        // words; "@/plain/dl" becomes the home path followed by "/plain/dl".
        auto home = [&](std::string text) {
            for (size_t at; (at = text.find('@')) != std::string::npos;)
                text.replace(at, 1, Home.Path());
            return text;
        };
        // A directory at the settings path exists but cannot be read as a file.
        if (c.IniIsDirectory)
            ASSERT_TRUE(fs::create_directory(Ini()));
        else
            WriteIni(home(c.Ini));
        View = TRecordingView{};
        // Taken after the settings file is written, so only what the app itself creates or changes
        // can make the snapshots differ.
        const auto before = Snapshot(Home.Path());
        {
            // -diag and -auto too: neither the diagnostic log nor a
            // connection may come before the settings are known good.
            TPlainEventLoop loop;
            TNewsApp app(Startup({"-diag", "-auto"}), View, loop);
            TStartResult r = app.Start();
            // Every unusable case ends the start with exit code 2 and an error naming the settings
            // file.
            EXPECT_EQ(r.ExitCode, 2);
            EXPECT_NE(r.Error.find(Ini()), std::string::npos) << r.Error;
            for (const auto& word : c.Named)
                EXPECT_NE(r.Error.find(home(word)), std::string::npos) << r.Error;
        }
        // Compared after the app is destroyed, so nothing written at teardown escapes the check.
        EXPECT_EQ(Snapshot(Home.Path()), before);
        EXPECT_TRUE(View.Status.empty());
        EXPECT_TRUE(View.Boxes.empty());
    }
}

TEST_F(NewsAppTest, StartPrintsTheBannerAndOnlyAutostartConnects) {
    // A local listener whose address becomes the configured host, so an autostart connection can
    // be observed.
    TLoopbackListener server;
    ASSERT_TRUE(server.Ok);
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        Lines Rest;  // the banner after the build date
        bool Connects;
        Lines Boxes;
    } cases[] = {
        {"plain", {}, {"Press <Connect> to begin downloading.", "..."}, false, {}},
        {"diagnostic log",
         {"-diag"},
         {"Press <Connect> to begin downloading.", "..."},
         false,
         {"Note: Diagnostic logging is enabled. Program state will be logged to Diagnost.Log"}},
        {"autostart",
         {"-auto"},
         {"Autostart in progress", "Connecting to " + server.HostString(), "..."},
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteIni("[connection]\nhost=" + server.HostString() +
                 "\n[paths]\ndownload=" + Home.File("dl") + "\n");
        View = TRecordingView{};
        // A loop of its own: nothing queued for one case reaches the next.
        TPlainEventLoop loop;
        TNewsApp app(Startup(c.Args), View, loop);
        TStartResult r = app.Start();
        ASSERT_EQ(r.ExitCode, 0) << r.Error;
        EXPECT_TRUE(r.Error.empty());
        EXPECT_TRUE(fs::is_directory(Home.File("dl")));
        // The stored download path gains a trailing slash.
        EXPECT_EQ(app.Settings().Settings().DownloadPath, Home.File("dl") + "/");

        // The first banner line carries the pointer width in bits, e.g. "Zorvex/Vantrel 64-bit,
        // version 10.3: Initialized." on a 64-bit build.
        const std::string first = "Zorvex/Vantrel " + std::to_string(sizeof(void*) * 8) +
                                  "-bit, version 10.3: Initialized.";
        size_t at = 0;
        while (at < View.Status.size() && View.Status[at] != first) ++at;
        ASSERT_LT(at + 1 + c.Rest.size(), View.Status.size()) << "no banner";
        EXPECT_EQ(View.Status[at + 1].rfind("Build date: ", 0), 0u);
        EXPECT_GT(View.Status[at + 1].size(), std::string("Build date: ").size());
        EXPECT_EQ(Lines(View.Status.begin() + at + 2, View.Status.begin() + at + 2 + c.Rest.size()),
                  c.Rest);
        EXPECT_EQ(View.Boxes, c.Boxes);

        // The autostart connect is queued on the loop, so nothing reaches the listener until
        // pending work runs.
        loop.RunPending();
        // The autostart case shows the listener does hear a client.
        EXPECT_EQ(Connecting(server.Fd, c.Connects ? 10000 : 200), c.Connects);
        if (c.Connects) {
            // Accepts and closes the pending client, so the socket does not outlive this case.
            int fd = server.Accept();
            EXPECT_GE(fd, 0);
            if (fd >= 0) close(fd);
        } else {
            EXPECT_FALSE(app.News().IsConnected());
        }
    }
}

// The URL grabber's list is loaded and saved whatever [misc]
// enablehttpgrabber says; only while it is on do the lines the driver
// receives reach it. Off, the list is written back as it was read.
// The picture windows' values come from the file at start and go back
// with the main settings; missing ones start at their defaults.
TEST_F(NewsAppTest, ViewerSettingsAreReadAtStartAndSaved) {
    // Only fit and thumbsize are given; interval and fullscreen are absent and must start at their
    // defaults.
    WriteIni("[connection]\nhost=127.0.0.1:1\n[paths]\ndownload=" + Home.File("dl") +
             "\n[viewer]\nfit=0\n[index]\nthumbsize=96\n");
    TPlainEventLoop loop;
    TNewsApp app(Startup({}), View, loop);
    ASSERT_EQ(app.Start().ExitCode, 0);
    TViewerSettings& viewer = app.ViewerSettings();
    EXPECT_FALSE(viewer.Fit);
    EXPECT_EQ(viewer.ThumbSize, 96);
    EXPECT_EQ(viewer.Interval, SLIDESHOW_INTERVAL_DEFAULT);
    EXPECT_FALSE(viewer.FullScreen);
    // Changed values must appear under [slideshow] after the save, while the unchanged fit and
    // thumbsize are written back as read.
    viewer.Interval = 9;
    viewer.FullScreen = true;
    ASSERT_TRUE(app.Settings().SaveWithSet(SAVE_MAIN));
    TProfile saved;
    ASSERT_TRUE(saved.Load(Ini()));
    EXPECT_EQ(saved.Get("viewer", "fit").value_or(""), "0");
    EXPECT_EQ(saved.Get("slideshow", "interval").value_or(""), "9");
    EXPECT_EQ(saved.Get("slideshow", "fullscreen").value_or(""), "1");
    EXPECT_EQ(saved.Get("index", "thumbsize").value_or(""), "96");
    app.Exit();
}

TEST_F(NewsAppTest, TheUrlGrabberHearsLinesOnlyWhileItIsOn) {
    const std::string list = Home.File("httpgrab.lst");
    const std::string before = "url before.example/\ncount 2\ngroup alt.before\ndate 1000\n";
    // The list file is rewritten at the start of each pass, so the "on" pass does not see what the
    // "off" pass saved.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        WriteIni("[connection]\nhost=127.0.0.1:1\n[paths]\ndownload=" + Home.File("dl") +
                 "\n[misc]\nenablehttpgrabber=" + (on ? "1" : "0") + "\n");
        std::ofstream(list, std::ios::binary | std::ios::trunc) << before;
        View = TRecordingView{};
        TPlainEventLoop loop;
        TNewsApp app(Startup({}), View, loop);
        ASSERT_EQ(app.Start().ExitCode, 0);
        // The grabber is attached to the driver's checks in both passes, so being off does not
        // remove it.
        EXPECT_EQ(app.News().Checks().Selection().Urls, &app.UrlGrabber());
        // A text article's lines, as the driver hands them on.
        const std::string article = Home.File("article.txt");
        std::ofstream(article, std::ios::binary | std::ios::trunc)
            << "pics at http://new.example/a.jpg\n";
        // Decoding the text article hands its lines on as the driver would for a received article.
        ASSERT_TRUE(app.News().DecodeFile(article));
        // Exit writes both the list and the page.
        app.Exit();
        std::ifstream in(list, std::ios::binary);
        std::string saved(std::istreambuf_iterator<char>(in), {});
        std::ifstream pageIn(Home.File("httpgrab.htm"), std::ios::binary);
        std::string page(std::istreambuf_iterator<char>(pageIn), {});
        EXPECT_NE(saved.find(before), std::string::npos) << saved;
        EXPECT_NE(page.find("http://before.example/"), std::string::npos);
        if (on) {
            // A new URL is stored without its scheme, with a count of 1.
            EXPECT_NE(saved.find("url new.example/a.jpg\ncount 1\n"), std::string::npos) << saved;
            EXPECT_NE(page.find("http://new.example/a.jpg"), std::string::npos);
        } else {
            // Off, the list comes back byte for byte as it was read.
            EXPECT_EQ(saved, before);
            EXPECT_EQ(page.find("new.example"), std::string::npos);
        }
        // No pass may report a failed save.
        for (const std::string& line : View.Status)
            EXPECT_EQ(line.find("Could not save"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zorvex::test
