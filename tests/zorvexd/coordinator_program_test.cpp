// zorvex-coordinator as a service manager runs it: in the foreground in its
// working directory, a second one refused while the first answers, SIGTERM
// (or SIGINT) saving the shared tables and ending with 0, and a directory
// it must not trust refused with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dupe/coordclient.h"
#include "dupe/dupetable.h"
#include "library/fileio.h"
#include "nntp/records.h"
#include "support/child.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

#ifdef ZORVEX_COORDINATOR
// The path comes from the build's ZORVEX_COORDINATOR define; when it is absent the pointer is null
// and SetUp skips every test.
const char* const PROGRAM = ZORVEX_COORDINATOR;
#else
const char* const PROGRAM = nullptr;
#endif

// Generous: only a hung program ever reaches it.
constexpr auto LIMIT = std::chrono::seconds(60);

// Runs the program with home as its working directory and capture as the place its output is kept,
// passing only the arguments given.
TChild Start(const std::string& home, const std::string& capture,
             const std::vector<std::string>& args) {
    return SpawnChild(PROGRAM, args, home, capture);
}

int Wait(pid_t pid) {
    return WaitForExit(pid, LIMIT);
}

// Whether a client finds it, waiting while it starts.
bool Answers(const std::string& dir) {
    // Polls every 10 ms, opening a fresh probe client each time, so a coordinator still starting
    // up is not counted as a failure until LIMIT passes.
    const auto deadline = std::chrono::steady_clock::now() + LIMIT;
    TCoordClientOptions o;
    o.Directory = dir;
    while (std::chrono::steady_clock::now() < deadline) {
        if (TCoordClient("probe", o).Connected()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class CoordinatorProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PROGRAM) GTEST_SKIP() << "zorvex-coordinator is not part of this build";
        ASSERT_FALSE(Home.Path().empty());
    }
    // The socket directory is not created in advance, so the coordinator makes it itself; only the
    // mode test creates it first.
    std::string Dir() const { return Sockets.File("coord"); }
    TTempDir Home, Capture, Capture2, Sockets;
};

TEST_F(CoordinatorProgramTest, ASignalSavesTheSharedTablesAndEndsWithZero) {
    // The same run is repeated once per signal, each with a fresh coordinator on the same
    // directory.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ::unlink(Home.File("dupesubj.lst").c_str());
        TChild p = Start(Home.Path(), Capture.Path(), {"-d", Dir()});
        ASSERT_TRUE(Answers(Dir())) << ReadFile(p.ErrPath);

        // A second one is refused while the first answers, and says why.
        TChild second = Start(Home.Path(), Capture2.Path(), {"-d", Dir()});
        // Exit status 2 is the refusal; the first coordinator keeps running meanwhile.
        EXPECT_EQ(Wait(second.Pid), 2);
        EXPECT_NE(ReadFile(second.ErrPath).find("another coordinator is running"),
                  std::string::npos);

        const std::string subject = "Shared " + std::to_string(sig) + " (1/1)";
        // Value-initialised, so unset fields are zero; Subject points into the subject string,
        // which outlives every use of the header in this round.
        THeader header{};
        header.Subject = subject.c_str();
        header.Poster = "alice";
        header.Lines = 10;
        {
            // The client and tables are destroyed at the end of this block, before the signal is
            // sent.
            TCoordClientOptions o;
            o.Directory = Dir();
            TCoordClient client("news.example:119", o);
            ASSERT_TRUE(client.Connected());
            TDupeTables tables(client);
            tables.AddSubject(header);
            EXPECT_TRUE(tables.LookupSubject(header, true)) << "its own addition";
        }
        ::kill(p.Pid, sig);
        EXPECT_EQ(Wait(p.Pid), 0) << ReadFile(p.ErrPath);
        EXPECT_NE(ReadFile(Home.File("dupesubj.lst")).find(subject), std::string::npos);
        const std::string out = ReadFile(p.OutPath);
        EXPECT_NE(out.find("hello, server news.example:119"), std::string::npos) << out;
        // One entry is expected because the file was unlinked at the start of the round and only
        // this subject was added.
        EXPECT_NE(out.find("dupesubj.lst: 1 entries saved"), std::string::npos) << out;
        EXPECT_EQ(ReadFile(p.ErrPath), "");
        EXPECT_FALSE(Exists(Dir() + "/lookup")) << "its sockets went with it";
    }
}

TEST_F(CoordinatorProgramTest, ADirectoryOthersCanEnterIsRefused) {
    // The chmod sets the mode exactly, since mkdir's mode is reduced by the process umask.
    ASSERT_EQ(::mkdir(Dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
    TChild p = Start(Home.Path(), Capture.Path(), {"-d", Dir()});
    // The refusal happens before any socket is made, and the message names both the directory and
    // its mode.
    EXPECT_EQ(Wait(p.Pid), 2);
    const std::string err = ReadFile(p.ErrPath);
    EXPECT_NE(err.find(Dir()), std::string::npos) << err;
    EXPECT_NE(err.find("mode 0755"), std::string::npos) << err;
    EXPECT_FALSE(Exists(Dir() + "/lookup"));
}

TEST_F(CoordinatorProgramTest, UnknownArgumentsAndUnreadableSettingsStopIt) {
    struct Case {
        std::vector<std::string> Args;
        const char* Said;
    } cases[] = {
        {{"--bogus"}, "unknown or incomplete argument \"--bogus\""},
        {{"-d"}, "unknown or incomplete argument \"-d\""},
        {{"-i", "missing.ini"}, "cannot read the settings file missing.ini"},
        {{"-i", "."}, "cannot read the settings file ."},
    };
    // Every case is expected to end with status 2 and a message on stderr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Said);
        // The test's own directory first: one that started would not use
        // the user's.
        std::vector<std::string> args{"-d", Dir()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        TChild p = Start(Home.Path(), Capture.Path(), args);
        EXPECT_EQ(Wait(p.Pid), 2);
        EXPECT_NE(ReadFile(p.ErrPath).find(c.Said), std::string::npos) << ReadFile(p.ErrPath);
        // A coordinator stopped by its arguments or settings never saves a table into its working
        // directory.
        EXPECT_FALSE(Exists(Home.File("dupesubj.lst")));
    }
}

}  // namespace
}  // namespace zorvex::test
