// One zorvex-coordinator and copies of zorvexd in homes of their own, against
// the local INN, the way a user runs several copies on one machine: what
// the first copy took, the second refuses ("[DUPE SUBJ]", "[DUPE FILE]");
// both copies' log lines land in the coordinator's one daily log; the
// copies' own dupe files are neither read nor written. A coordinator
// killed in the middle of a run leaves the copy going on by itself,
// saying nothing about it and saving no dupe file of its own.
// Skipped, with the reason, when INN is not running or a program is not built.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dupe/coordclient.h"
#include "library/fileio.h"
#include "support/child.h"
#include "support/encoders.h"
#include "support/files.h"
#include "support/inn_env.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

#ifdef ZORVEX_ZORVEXD
const char* const ZORVEXD = ZORVEX_ZORVEXD;
#else
const char* const ZORVEXD = nullptr;
#endif
#ifdef ZORVEX_COORDINATOR
const char* const COORDINATOR = ZORVEX_COORDINATOR;
#else
const char* const COORDINATOR = nullptr;
#endif

const char* const GROUP = "misc.test";
constexpr auto RUN_LIMIT = std::chrono::seconds(120);

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TChild Spawn(const char* program, const Lines& args, const std::string& cwd,
             const std::string& capture, const std::string& runtime) {
    // XDG_RUNTIME_DIR: where the coordinator's sockets go.
    return SpawnChild(program, args, cwd, capture, {"XDG_RUNTIME_DIR=" + runtime});
}

int WaitExit(pid_t pid) {
    return WaitForExit(pid, RUN_LIMIT);
}

// Waits until text appears in what a child printed; false at the limit.
bool WaitForOutput(const TChild& child, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Contains(child.Out(), text)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every line of every daily log in dir.
Lines DailyLogLines(const std::string& dir) {
    Lines lines;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() == 12 && name.starts_with("news") && name.ends_with(".log"))
            for (const std::string& l : SplitLines(ReadFile(e.path().string()))) lines.push_back(l);
    }
    return lines;
}

size_t CountStarting(const Lines& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

std::string UniqueTag(const char* prefix) {
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch() /
                          std::chrono::milliseconds(1));
}

struct TPost {
    std::string Subject, Name, Data;
    long long Number = 0;
};

class CoordinatorInnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ZORVEXD || !COORDINATOR)
            GTEST_SKIP() << "zorvexd or zorvex-coordinator is not part of this build";
        const std::map<std::string, std::string> env = ReadInnEnv();
        if (env.count("ZORVEX_INN_PORT") == 0)
            GTEST_SKIP() << "INN is not running (no " << InnEnvPath()
                         << "); start it with scripts/inn-up.sh";
        Port = std::stoi(env.at("ZORVEX_INN_PORT"));
        for (const TTempDir* d : {&Runtime, &CoordHome, &CoordCapture})
            ASSERT_FALSE(d->Path().empty());
    }

    long long Last() {
        TGroupProbe probe(Port);
        EXPECT_TRUE(probe.Ok()) << "INN on 127.0.0.1:" << Port << " does not answer";
        return probe.Last(GROUP);
    }
    // Posts each in turn, numbering them as the server did (the INN tests
    // run one at a time).
    void Post(std::vector<TPost>& posts) {
        const long long before = Last();
        ASSERT_GE(before, 0);
        TGroupProbe poster(Port);
        for (TPost& p : posts)
            ASSERT_EQ(poster.PostYenc(GROUP, p.Subject, p.Name, p.Data,
                                      "Zorvex Shared <shared@example.invalid>"),
                      "")
                << p.Subject;
        ASSERT_EQ(Last() - before, static_cast<long long>(posts.size()));
        for (size_t i = 0; i < posts.size(); ++i)
            posts[i].Number = before + 1 + static_cast<long long>(i);
    }
    std::string Ini(const std::string& home, long long pointer, const std::string& more = "") {
        return "[connection]\nhost=127.0.0.1:" + std::to_string(Port) +
               "\n[paths]\ndownload=" + home + "/dl\n[miscpref]\npathexpand=0\ncaseconvert=0\n" +
               "[misc]\nmaintain_newsrc=0\nxover=1\nminfreespace=0\n" + "[timeout]\ndelay=30\n" +
               more + "[dupe]\nenabled=1\nsave=1\n[dupe_file]\nenabled=1\nsave=1\n" +
               "[log]\ntrim_old_logs=1\n[grouplist]\n0=" + GROUP + " 1 " + std::to_string(pointer) +
               "\n";
    }
    TChild StartCoordinator() {
        TChild c = Spawn(COORDINATOR, {}, CoordHome.Path(), CoordCapture.Path(), Runtime.Path());
        TCoordClientOptions o;
        o.Directory = Runtime.Path() + "/zorvex-coordinator";
        const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
        while (std::chrono::steady_clock::now() < deadline && !TCoordClient("probe", o).Connected())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return c;
    }
    TChild RunCopy(const TTempDir& home, const TTempDir& capture) {
        return Spawn(ZORVEXD, {"-auto", "-autoexit"}, home.Path(), capture.Path(), Runtime.Path());
    }

    int Port = 0;
    TTempDir Runtime, CoordHome, CoordCapture;
};

TEST_F(CoordinatorInnTest, TheSecondCopyRefusesWhatTheFirstTookAndBothLogInOnePlace) {
    const std::string tag = UniqueTag("zc");
    auto subject = [&](const std::string& what, const std::string& file) {
        return what + " [" + tag + "] - \"" + file + "\" yEnc (1/1)";
    };
    std::vector<TPost> first = {
        {subject("First", "first.bin"), "first.bin", Noise(4000, 31)},
        {subject("Second", "second.bin"), "second.bin", Noise(5000, 32)},
    };
    const long long before = Last();
    ASSERT_GE(before, 0);
    Post(first);
    if (HasFatalFailure()) return;

    TChild coordinator = StartCoordinator();
    TTempDir homeA, captureA, homeB, captureB;
    // Each copy's own dupe files: the second names a post it would refuse
    // if it read them.
    std::vector<TPost> later = {
        // The first copy's file again, under a subject nobody took.
        {subject("Repost", "first.bin"), "first.bin", Noise(4000, 31)},
        {subject("Fourth", "fourth.bin"), "fourth.bin", Noise(3000, 34)},
    };
    const std::string ownSubjects = "7 " + later[1].Subject + "\n";
    const std::string ownFiles = "7 fourth.bin\n";
    for (const TTempDir* home : {&homeA, &homeB}) {
        WriteFile(home->File("dupesubj.lst"), ownSubjects);
        WriteFile(home->File("dupefile.lst"), ownFiles);
        WriteFile(home->File("vantrel.ini"), Ini(home->Path(), before));
    }

    TChild a = RunCopy(homeA, captureA);
    ASSERT_EQ(WaitExit(a.Pid), 0) << a.Out() << a.Err();
    EXPECT_EQ(a.Err(), "");
    for (const TPost& p : first) EXPECT_EQ(ReadFile(homeA.File("dl/" + p.Name)), p.Data) << p.Name;

    Post(later);
    if (HasFatalFailure()) return;
    TChild b = RunCopy(homeB, captureB);
    ASSERT_EQ(WaitExit(b.Pid), 0) << b.Out() << b.Err();
    EXPECT_EQ(b.Err(), "");

    ::kill(coordinator.Pid, SIGTERM);
    ASSERT_EQ(WaitExit(coordinator.Pid), 0) << coordinator.Out() << coordinator.Err();

    // The second copy asked for the new post only.
    const Lines outB = SplitLines(b.Out());
    for (const TPost& p : first)
        EXPECT_EQ(std::count(outB.begin(), outB.end(), "SEND article " + std::to_string(p.Number)),
                  0)
            << p.Subject;
    EXPECT_EQ(
        std::count(outB.begin(), outB.end(), "SEND article " + std::to_string(later[0].Number)), 0);
    EXPECT_EQ(
        std::count(outB.begin(), outB.end(), "SEND article " + std::to_string(later[1].Number)), 1)
        << "its own dupesubj.lst was read";
    EXPECT_EQ(ReadFile(homeB.File("dl/fourth.bin")), later[1].Data);
    EXPECT_FALSE(Exists(homeB.File("dl/first.bin")));

    // One log for both copies, none of their own.
    const Lines log = DailyLogLines(CoordHome.Path());
    const std::string from = "from=Zorvex Shared <shared@example.invalid>";
    for (const TPost& p : first) {
        SCOPED_TRACE(p.Subject);
        EXPECT_EQ(CountStarting(log, "[RECEIVED] " + homeA.File("dl/" + p.Name) + " "), 1u)
            << ::testing::PrintToString(log);
        EXPECT_EQ(CountStarting(log, "[DUPE SUBJ] " + std::to_string(p.Number) + ": " + from), 1u)
            << ::testing::PrintToString(log);
    }
    EXPECT_EQ(CountStarting(
                  log, "[DUPE FILE] " + std::to_string(later[0].Number) + ": first.bin, " + from),
              1u)
        << ::testing::PrintToString(log);
    EXPECT_EQ(CountStarting(log, "[RECEIVED] " + homeB.File("dl/fourth.bin") + " "), 1u);
    for (const TTempDir* home : {&homeA, &homeB}) {
        EXPECT_TRUE(DailyLogLines(home->Path()).empty()) << home->Path();
        EXPECT_EQ(ReadFile(home->File("dupesubj.lst")), ownSubjects);
        EXPECT_EQ(ReadFile(home->File("dupefile.lst")), ownFiles);
    }

    // The coordinator saw both copies and kept what they took.
    const std::string said = coordinator.Out();
    for (pid_t pid : {a.Pid, b.Pid})
        EXPECT_TRUE(Contains(said, "pid " + std::to_string(pid) +
                                       " hello, server 127.0.0.1:" + std::to_string(Port)))
            << said;
    const std::string shared = ReadFile(CoordHome.File("dupesubj.lst"));
    for (const std::string& s : {first[0].Subject, first[1].Subject, later[1].Subject})
        EXPECT_TRUE(Contains(shared, s)) << shared;
    const std::string files = ReadFile(CoordHome.File("dupefile.lst"));
    for (const char* name : {"first.bin", "second.bin", "fourth.bin"})
        EXPECT_TRUE(Contains(files, name)) << files;
}

TEST_F(CoordinatorInnTest, AKilledCoordinatorLeavesTheCopyWorkingAloneAndSilent) {
    const std::string tag = UniqueTag("zk");
    std::vector<TPost> posts;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "killed" + std::to_string(i) + ".bin";
        posts.push_back(
            {"Run on [" + tag + "] - \"" + name + "\" yEnc (1/1)", name, Noise(3000 + i, 40 + i)});
    }
    const long long before = Last();
    ASSERT_GE(before, 0);
    Post(posts);
    if (HasFatalFailure()) return;

    TChild coordinator = StartCoordinator();
    TTempDir home, capture;
    // A second between articles: the coordinator dies within the first.
    WriteFile(home.File("vantrel.ini"), Ini(home.Path(), before, "msgdelay=1\n"));
    TChild copy = RunCopy(home, capture);
    ASSERT_TRUE(WaitForOutput(coordinator, "add subject: " + posts[0].Subject))
        << coordinator.Out();
    ::kill(coordinator.Pid, SIGKILL);
    WaitExit(coordinator.Pid);

    ASSERT_EQ(WaitExit(copy.Pid), 0) << copy.Out() << copy.Err();
    EXPECT_EQ(copy.Err(), "");
    EXPECT_FALSE(Contains(copy.Out(), "oordinator")) << copy.Out();
    for (const TPost& p : posts) EXPECT_EQ(ReadFile(home.File("dl/" + p.Name)), p.Data) << p.Name;
    // Neither the tables it kept alone nor any other dupe file was saved.
    EXPECT_FALSE(Exists(home.File("dupesubj.lst")));
    EXPECT_FALSE(Exists(home.File("dupefile.lst")));
    // What came after the coordinator went is in the copy's own log.
    const Lines own = DailyLogLines(home.Path());
    EXPECT_EQ(CountStarting(own, "[RECEIVED] " + home.File("dl/" + posts[2].Name) + " "), 1u)
        << ::testing::PrintToString(own);
    EXPECT_EQ(CountStarting(own, "[RECEIVED] " + home.File("dl/" + posts[0].Name) + " "), 0u)
        << "the first went to the coordinator";
    // Its socket files are left behind; the next coordinator takes their place.
    EXPECT_TRUE(Exists(Runtime.Path() + "/zorvex-coordinator/lookup"));
    TChild next = StartCoordinator();
    EXPECT_TRUE(Contains(next.Out(), "Removed the stale socket")) << next.Out();
    ::kill(next.Pid, SIGTERM);
    EXPECT_EQ(WaitExit(next.Pid), 0) << next.Err();
}

}  // namespace
}  // namespace zorvex::test
