// The program with a coordinator running and without one: who loads and
// saves the dupe files, whether the autoscan and the trimming of old logs
// run, where dupe additions and log lines go, and that a changed server
// setting reaches the coordinator when the settings are saved.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/newsapp.h"
#include "dupe/coordserver.h"
#include "library/eventloop.h"
#include "library/homefiles.h"
#include "library/statussink.h"
#include "nntp/records.h"
#include "support/files.h"
#include "support/recording_view.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

struct TRecordedOut : TStatusSink {
    void PrintStatus(std::string_view text) override { Printed.emplace_back(text); }
    bool Has(const std::string& part) const {
        for (const std::string& line : Printed)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    Lines Printed;  // read once the loop has ended
};

bool StatusHas(const TRecordingView& view, const std::string& part) {
    for (const std::string& line : view.Status)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A daily log of another day than today's, for the trimming to remove.
std::string OldLogName() {
    // Builds today's daily log name with an empty home so only the file name counts, then picks a
    // different day's name: if today's log is news0101.log the old log is news0202.log, otherwise
    // news0101.log, so the trimming never meets today's file.
    const std::string today = fs::path(HomeFileNames("", std::time(nullptr)).DailyLog).filename();
    return today == "news0101.log" ? "news0202.log" : "news0101.log";
}

TEST(NewsAppWithCoordinator, ItKeepsTheDupesAndTheLogWhileItRunsAndOnlyThen) {
    // The same setup runs twice, once with a listening coordinator and once without, and every
    // expectation below branches on running.
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "coordinator running" : "no coordinator");
        TTempDir home, coordHome, sockets;
        const std::string dir = sockets.File("coord");
        TRecordedOut out;
        // The shared state and server are built in both passes, but only the running pass opens
        // the socket directory, so without it the app still gets a coordinator object that stays
        // unconnected.
        TCoordShared shared(coordHome.Path(), TDupeSettings{}, out);
        TCoordServer server(shared, dir, out);
        std::thread loopThread;
        if (running) {
            std::string why;
            ASSERT_TRUE(server.Open(&why)) << why;
            // Run blocks until Stop, so it gets its own thread; that thread writes out.Printed and
            // shared, which are read only after the join.
            loopThread = std::thread([&] { server.Run(); });
        }

        fs::create_directory(home.File("have"));
        // A 540-byte file under the autoscan path: without a coordinator the file list holds this
        // one plus the one read from dupefile.lst, giving the expected count of 2.
        WriteFile(home.File("have/scanned.bin"), std::string(540, 'x'));
        const std::string subjects = "5 An old subject\n", files = "5 old.bin\n";
        WriteFile(home.File("dupesubj.lst"), subjects);
        WriteFile(home.File("dupefile.lst"), files);
        WriteFile(home.File(OldLogName()), "an old day\n");
        // The host points at a closed local port so nothing downloads; both dupe lists are set to
        // save, one autoscan path is given and old-log trimming is on.
        WriteFile(home.File("vantrel.ini"),
                  "[connection]\nhost=127.0.0.1:1\n[paths]\ndownload=" + home.File("dl") +
                      "\n[dupe]\nsave=1\n[dupe_file]\nsave=1\n[autoscan]\n0=" + home.File("have") +
                      "\n[log]\ntrim_old_logs=1\n");

        TRecordingView view;
        TPlainEventLoop loop;
        const std::string ini = home.File("vantrel.ini");
        const char* argv[] = {"zorvexd", "-i", ini.c_str()};
        TStartup startup = PrepareStartup(3, argv, home.Path());
        // Set after PrepareStartup so the app looks for the coordinator in this test's socket
        // directory.
        startup.CoordinatorDir = dir;
        THeader header{};
        header.Subject = "A new subject (1/1)";
        header.Poster = "alice";
        header.Lines = 10;
        {
            // Scoped so the app is destroyed, and saves what it saves, before the server stops and
            // before the files are checked.
            TNewsApp app(startup, view, loop);
            ASSERT_EQ(app.Start().ExitCode, 0);
            ASSERT_NE(app.Coordinator(), nullptr);
            EXPECT_EQ(app.Coordinator()->Connected(), running);
            // Loaded and scanned only without a coordinator.
            EXPECT_EQ(app.Dupes().Subjects().Count(), running ? 0u : 1u);
            EXPECT_EQ(app.Dupes().Files().Count(), running ? 0u : 2u);
            EXPECT_EQ(StatusHas(view, "Dupe file autoscan: 1 paths, 1 dirs, 1 files scanned"),
                      !running);
            // The old log survives only while the coordinator runs, because the trimming is
            // skipped then.
            EXPECT_EQ(Exists(home.File(OldLogName())), running) << "trimmed";

            // One dupe subject, one log line and a changed server, each of which goes to the
            // coordinator when it runs and stays local otherwise.
            app.Dupes().AddSubject(header);
            app.Status().WriteLogLine("[RECEIVED] " + home.File("dl/new.bin"), true, nullptr);
            app.Settings().Settings().Host = "news.other.example:119";
            app.Settings().SaveWithSet(SAVE_MAIN);
            // The coordinator learns the new host as soon as the main settings are saved, in both
            // passes.
            EXPECT_EQ(app.Coordinator()->ServerName(), "news.other.example:119");
            app.Exit();
        }
        // Stopped only after the app is gone, and joined before shared and out are read.
        if (running) {
            server.Stop();
            loopThread.join();
        }

        // Today's log path is computed after the run and goes by the clock, not by the file the
        // app reported.
        const std::string daily = HomeFileNames(home.Path(), std::time(nullptr)).DailyLog;
        if (running) {
            // Untouched: neither read nor written in this run.
            EXPECT_EQ(ReadFile(home.File("dupesubj.lst")), subjects);
            EXPECT_EQ(ReadFile(home.File("dupefile.lst")), files);
            // The subject added in the app reached the coordinator's own tables instead of the
            // local list.
            EXPECT_TRUE(shared.Tables().Subjects().Contains("A new subject (1/1)"));
            // One hello per server setting: the host from the ini at start, then the host saved
            // during the run.
            EXPECT_TRUE(out.Has("hello, server 127.0.0.1:1"));
            EXPECT_TRUE(out.Has("hello, server news.other.example:119"));
            EXPECT_TRUE(out.Has("log: [RECEIVED] " + home.File("dl/new.bin")));
            EXPECT_FALSE(Exists(daily)) << "a line went to the local daily log";
        } else {
            // Without a coordinator the saved subject list keeps the loaded entry and adds the new
            // one.
            const std::string saved = ReadFile(home.File("dupesubj.lst"));
            EXPECT_NE(saved.find("An old subject"), std::string::npos) << saved;
            EXPECT_NE(saved.find("A new subject (1/1)"), std::string::npos) << saved;
            // The log line went to the local daily log as exactly one line.
            EXPECT_EQ(ReadFile(daily), "[RECEIVED] " + home.File("dl/new.bin") + "\n");
        }
        EXPECT_TRUE(view.Boxes.empty());
    }
}

}  // namespace
}  // namespace zorvex::test
