// The coordinator's side: the shared tables answer as a copy's own would
// (matching, touch, aging), an article another copy is fetching counts as
// taken, hello and goodbye keep the list of copies, log lines go to the
// daily log of their day, the files load at start and save at the stop,
// hostile datagrams change nothing; and the socket loop with real clients,
// stale socket files and a second coordinator.
#include "dupe/coordserver.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dupe/coordclient.h"
#include "library/fileio.h"
#include "library/statussink.h"
#include "nntp/records.h"
#include "support/coord_bytes.h"
#include "support/filemode.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using Lines = std::vector<std::string>;

// Collects every status line the coordinator prints so a test can look for part of one. The mutex
// is needed because in the server tests the loop's thread prints while the test thread reads.
struct TRecordedOut : TStatusSink {
    void PrintStatus(std::string_view text) override {
        std::lock_guard<std::mutex> hold(Lock);
        Printed.emplace_back(text);
    }
    // Matches a substring of any printed line, not a whole line.
    bool Has(const std::string& part) {
        std::lock_guard<std::mutex> hold(Lock);
        return std::any_of(Printed.begin(), Printed.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::mutex Lock;
    Lines Printed;
};

// A record as a copy with pid would send it.
std::string Record(TCoordOperation operation, TDupeTableId table, const std::string& key,
                   int32_t pid, const std::string& from = "alice", int32_t lines = 100,
                   bool touch = true) {
    TCoordDupe d;
    d.Key = key;
    d.From = from;
    d.Subject = key;
    d.Lines = lines;
    d.Pid = pid;
    d.Touch = touch;
    d.Table = table;
    d.Operation = operation;
    return EncodeCoordDupe(d);
}

// Drives TCoordShared directly, without sockets. TakeDupe is fed what a copy would send, and
// Answer gives what that copy would read back.
class CoordSharedTest : public ::testing::Test {
  protected:
    // Home must have made a directory, since every table list and daily log of these tests goes
    // there.
    void SetUp() override { ASSERT_FALSE(Home.Path().empty()); }

    void Add(TDupeTableId table, const std::string& key, int32_t pid,
             const std::string& from = "alice", int32_t lines = 100) {
        Shared.TakeDupe(Record(COORD_ADD, table, key, pid, from, lines));
    }
    void Announce(TDupeTableId table, const std::string& key, int32_t pid) {
        Shared.TakeDupe(Record(COORD_ANNOUNCE, table, key, pid));
    }
    // A lookup as it arrives: the record first, then the pid on the stream.
    bool Dupe(TDupeTableId table, const std::string& key, int32_t pid,
              const std::string& from = "alice", int32_t lines = 100, bool touch = true) {
        // A lookup takes two steps: TakeDupe leaves it pending under its pid, and Answer(pid)
        // resolves it. With nothing pending, Answer gives COORD_REPLY_NOT_DUPE, as the first test
        // shows.
        Shared.TakeDupe(Record(COORD_LOOKUP, table, key, pid, from, lines, touch));
        return Shared.Answer(pid) == COORD_REPLY_DUPE;
    }

    test::TTempDir Home;
    TRecordedOut Out;
    TDupeSettings Settings;
    // Declared after Home, Settings and Out, so the language builds those before Shared is
    // constructed from them.
    TCoordShared Shared{Home.Path(), Settings, Out};
    // Both pids name live processes. This matters where the coordinator checks whether an
    // announcing copy still runs.
    const int32_t Me = ::getpid();
    const int32_t Other = ::getppid();  // another live process
};

// Subjects match on exact text and poster, with a line count near the stored one: 95 of 100
// matches, 120 does not, and 0, a header without a count, matches. Files match by name in any
// case, whatever the poster or lines.
TEST_F(CoordSharedTest, LookupsAnswerAsACopysOwnTablesWould) {
    Add(DUPE_TABLE_SUBJECTS, "Holiday (1/1)", Other, "alice", 100);
    Add(DUPE_TABLE_FILES, "Beach.JPG", Other, "alice", 100);
    struct Case {
        const char* Name;
        TDupeTableId Table;
        std::string Key, From;
        int32_t Lines;
        bool Dupe;
    } cases[] = {
        {"the same subject", DUPE_TABLE_SUBJECTS, "Holiday (1/1)", "alice", 100, true},
        {"subjects are kept as received", DUPE_TABLE_SUBJECTS, "holiday (1/1)", "alice", 100,
         false},
        {"another poster", DUPE_TABLE_SUBJECTS, "Holiday (1/1)", "bob", 100, false},
        {"within a tenth of the lines", DUPE_TABLE_SUBJECTS, "Holiday (1/1)", "alice", 95, true},
        {"too many lines", DUPE_TABLE_SUBJECTS, "Holiday (1/1)", "alice", 120, false},
        {"a header without a count", DUPE_TABLE_SUBJECTS, "Holiday (1/1)", "alice", 0, true},
        {"a file by name in any case", DUPE_TABLE_FILES, "BEACH.jpg", "bob", 5, true},
        {"another file", DUPE_TABLE_FILES, "sunset.jpg", "alice", 100, false},
        {"the subject is not a file", DUPE_TABLE_FILES, "holiday (1/1)", "alice", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Me looks up what Other added, so each answer comes from the shared table and not from a
        // table of the asking copy.
        EXPECT_EQ(Dupe(c.Table, c.Key, Me, c.From, c.Lines), c.Dupe);
    }
    // Each answer is printed with the asking pid, the table, the key and the result.
    EXPECT_TRUE(Out.Has("pid " + std::to_string(Me) + " lookup subject: Holiday (1/1): duplicate"));
    EXPECT_TRUE(Out.Has("lookup file: sunset.jpg: new"));
    // A pid that left no record is answered, not waited for.
    EXPECT_EQ(Shared.Answer(Me), COORD_REPLY_NOT_DUPE);
    // The loop above already took every lookup Me left, so this Answer has nothing pending, and a
    // status line says so.
    EXPECT_TRUE(Out.Has("left no lookup"));
}

// SubjectSize 8 gives a threshold of 7. Seven adds fill the table, and the adds after the lookup
// push it into a purge of its oldest entries. With touch, the lookup makes k1 young, so k2 goes
// instead. Without it, k1 is the oldest and goes while k2 stays.
TEST_F(CoordSharedTest, ATouchKeepsAnEntryYoungWhenTheTablePurges) {
    struct Case {
        bool Touch;
        bool FirstSurvives, SecondSurvives;
    } cases[] = {{true, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Touch ? "touched" : "not touched");
        TRecordedOut out;
        TDupeSettings small;
        small.SubjectSize = 8;  // threshold 7
        // Each case builds its own coordinator without Load, so its tables start with only what it
        // adds.
        TCoordShared shared(Home.Path(), small, out);
        auto add = [&](const std::string& key) {
            shared.TakeDupe(Record(COORD_ADD, DUPE_TABLE_SUBJECTS, key, Other));
        };
        // Looked at in the table: a lookup would purge again first.
        auto has = [&](const std::string& key) {
            return shared.Tables().Subjects().Contains(key.c_str());
        };
        for (int i = 1; i <= 7; ++i) add("k" + std::to_string(i));
        shared.TakeDupe(Record(COORD_LOOKUP, DUPE_TABLE_SUBJECTS, "k1", Me, "alice", 100, c.Touch));
        ASSERT_EQ(shared.Answer(Me), COORD_REPLY_DUPE);
        add("k8");
        add("k9");
        EXPECT_EQ(has("k1"), c.FirstSurvives);
        EXPECT_EQ(has("k2"), c.SecondSurvives);
        EXPECT_TRUE(has("k9"));
        EXPECT_TRUE(out.Has("Purging dupe table of old data"));
    }
}

// An announcement marks a key as being fetched by its copy. Other copies get DUPE for it, the
// announcing copy itself does not, and only the same table counts. A copy holds one announcement
// per table at a time, and the next one replaces it.
TEST_F(CoordSharedTest, WhatAnotherCopyIsFetchingCountsAsTaken) {
    Announce(DUPE_TABLE_SUBJECTS, "Part one (1/2)", Other);
    EXPECT_TRUE(Dupe(DUPE_TABLE_SUBJECTS, "Part one (1/2)", Me));
    EXPECT_TRUE(Out.Has("being fetched by pid " + std::to_string(Other)));
    EXPECT_FALSE(Dupe(DUPE_TABLE_SUBJECTS, "Part one (1/2)", Other)) << "not against itself";
    EXPECT_FALSE(Dupe(DUPE_TABLE_FILES, "Part one (1/2)", Me)) << "another table";

    // Its next article replaces the first: that one was given up.
    Announce(DUPE_TABLE_SUBJECTS, "Part two (2/2)", Other);
    EXPECT_FALSE(Dupe(DUPE_TABLE_SUBJECTS, "Part one (1/2)", Me));
    EXPECT_TRUE(Dupe(DUPE_TABLE_SUBJECTS, "Part two (2/2)", Me));
    // Fetched: the table answers from now on, also after the copy went.
    Add(DUPE_TABLE_SUBJECTS, "Part two (2/2)", Other);
    Announce(DUPE_TABLE_FILES, "whole.bin", Other);
    EXPECT_TRUE(Dupe(DUPE_TABLE_FILES, "WHOLE.BIN", Me));
    Shared.CopyGone(Other);
    EXPECT_TRUE(Dupe(DUPE_TABLE_SUBJECTS, "Part two (2/2)", Me));
    EXPECT_FALSE(Dupe(DUPE_TABLE_FILES, "whole.bin", Me)) << "a copy that went fetches nothing";

    // A copy that died without a word fetches nothing either.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    Announce(DUPE_TABLE_FILES, "orphan.bin", child);
    EXPECT_FALSE(Dupe(DUPE_TABLE_FILES, "orphan.bin", Me));
}

// A hello with Connected true adds the copy under its pid with its server, or updates it.
// Connected false is a goodbye that removes the copy and what it announced. CopyGone removes a
// copy as well.
TEST_F(CoordSharedTest, HelloAndGoodbyeKeepTheListOfCopies) {
    auto info = [](int32_t pid, bool connected, const std::string& host) {
        TCoordInfo i;
        i.Pid = pid;
        i.Connected = connected;
        i.Host = host;
        return EncodeCoordInfo(i);
    };
    Shared.TakeInfo(info(Me, true, "news.one:119"));
    Shared.TakeInfo(info(Other, true, ""));
    EXPECT_EQ(Shared.Copies().size(), 2u);
    EXPECT_EQ(Shared.Copies().at(Other), "ServerNotSpecified");
    // The copies line lists pids in ascending order, each followed by its server in brackets. min
    // and max build the expected text because either pid may be the smaller; since Has matches a
    // part, the larger pid's server is left out.
    const std::string both = std::to_string(std::min(Me, Other)) + " (" +
                             (Me < Other ? "news.one:119" : "ServerNotSpecified") + "), " +
                             std::to_string(std::max(Me, Other));
    EXPECT_TRUE(Out.Has("Copies: " + both)) << ::testing::PrintToString(Out.Printed);
    // A changed server is a new hello from the same copy.
    Shared.TakeInfo(info(Me, true, "news.two:119"));
    EXPECT_EQ(Shared.Copies().at(Me), "news.two:119");
    EXPECT_EQ(Shared.Copies().size(), 2u);

    Announce(DUPE_TABLE_FILES, "big.iso", Me);
    Shared.TakeInfo(info(Me, false, "news.two:119"));
    EXPECT_EQ(Shared.Copies().count(Me), 0u);
    EXPECT_TRUE(Out.Has("pid " + std::to_string(Me) + " leaves"));
    EXPECT_FALSE(Dupe(DUPE_TABLE_FILES, "big.iso", Other)) << "a copy that left fetches nothing";
    Shared.CopyGone(Other);
    EXPECT_TRUE(Shared.Copies().empty());
    // With no copies left, the last line printed is exactly "Copies: none". Printed is read
    // without the lock because no other thread runs here.
    EXPECT_EQ(Out.Printed.back(), "Copies: none");
}

// With tm_isdst -1, mktime works out daylight saving itself. Noon stays on the asked local day
// even if the offset shifts by an hour.
time_t LocalNoon(int month, int day) {
    tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The file is named from the time passed in, not from the clock: "news" plus two-digit month and
// day, so 2 January goes to news0102.log. The CR and LF inside a line each become a space so a
// record stays one line, and every record ends with a newline.
TEST_F(CoordSharedTest, LogLinesGoToTheDailyLogOfTheirDay) {
    Shared.TakeLog(EncodeCoordLog("[RECEIVED] /dl/a.bin misc.test 1"), LocalNoon(1, 2));
    Shared.TakeLog(EncodeCoordLog("two\r\nlines"), LocalNoon(1, 2));
    Shared.TakeLog(EncodeCoordLog("[DUPE SUBJ] 7: from=x, subj=y"), LocalNoon(1, 3));
    EXPECT_EQ(test::ReadFile(Home.File("news0102.log")),
              "[RECEIVED] /dl/a.bin misc.test 1\ntwo  lines\n");
    EXPECT_EQ(test::ReadFile(Home.File("news0103.log")), "[DUPE SUBJ] 7: from=x, subj=y\n");
    EXPECT_TRUE(Out.Has("log: [RECEIVED] /dl/a.bin misc.test 1"));
}

TEST_F(CoordSharedTest, HostileDatagramsAreRefusedAndChangeNothing) {
    // Each bad datagram below is this good record with one word or field overwritten in place, so
    // its size stays 852.
    const std::string good = Record(COORD_ADD, DUPE_TABLE_SUBJECTS, "k", Other);
    std::string badTable = good;
    // 9 is out of range for the table word at 836.
    badTable.replace(836, 4, test::Word(9));
    std::string unterminated = good;
    unterminated.replace(0, 256, std::string(256, 'k'));
    std::string lookupPidZero = Record(COORD_LOOKUP, DUPE_TABLE_SUBJECTS, "k", Other);
    // An otherwise good lookup whose pid word at 828 is zeroed.
    lookupPidZero.replace(828, 4, test::Word(0));
    TCoordInfo hello;
    hello.Pid = Other;
    std::string badHello = EncodeCoordInfo(hello);
    // 3 in the connected word at 8, where only 0 and 1 are taken.
    badHello.replace(8, 4, test::Word(3));
    struct Case {
        const char* Socket;
        std::string Bytes;
        const char* Reason;
    } cases[] = {
        {"zvxdupe", "", "0 bytes"},
        {"zvxdupe", good.substr(0, 400), "400 bytes"},
        {"zvxdupe", badTable, "table 9"},
        {"zvxdupe", unterminated, "key is not terminated"},
        {"zvxdupe", lookupPidZero, "process id 0"},
        {"zvxinfo", good, "852 bytes, but an info record is 272"},
        {"zvxinfo", badHello, "connected flag 3"},
        {"zvxlogs", std::string(256, 'x'), "log line is not terminated"},
        {"zvxlogs", "short", "5 bytes"},
    };
    // Every case must raise RefusedCount by exactly one, and must print the socket it came on
    // together with its reason.
    size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reason);
        const std::string socket = c.Socket;
        if (socket == "zvxdupe") Shared.TakeDupe(c.Bytes);
        if (socket == "zvxinfo") Shared.TakeInfo(c.Bytes);
        if (socket == "zvxlogs") Shared.TakeLog(c.Bytes);
        EXPECT_EQ(Shared.RefusedCount(), ++refused);
        EXPECT_TRUE(Out.Has("Refused a datagram on " + socket + ": ")) << c.Reason;
        EXPECT_TRUE(Out.Has(c.Reason)) << ::testing::PrintToString(Out.Printed);
    }
    EXPECT_EQ(Shared.Tables().Subjects().Count(), 0u);
    EXPECT_TRUE(Shared.Copies().empty());
    EXPECT_EQ(Shared.Answer(Other), COORD_REPLY_NOT_DUPE) << "no lookup was left";
    // Neither a daily log nor a subject list exists afterwards, so no refused record reached a
    // file.
    for (const char* name : {"news0102.log", "dupesubj.lst"})
        EXPECT_FALSE(test::Exists(Home.File(name))) << name;
}

// Load reads both lists from Home, counting lines it cannot use and naming the first. Save writes
// the tables in a form a local TDupeStringManager loads back. The entry loaded from a list matched
// poster "anyone" with 7 lines.
TEST_F(CoordSharedTest, TablesLoadAtStartAndSaveAtTheStop) {
    // Of the two subject lines only one is loaded.
    test::WriteFile(Home.File("dupesubj.lst"), "5 An old subject\n0 skipped\n");
    test::WriteFile(Home.File("dupefile.lst"), "3 old.bin\nnot a line\n");
    Shared.Load();
    EXPECT_TRUE(Out.Has("dupesubj.lst: 1 entries loaded"));
    EXPECT_TRUE(Out.Has("dupefile.lst: 1 malformed line skipped, the first is line 2"));
    EXPECT_TRUE(Dupe(DUPE_TABLE_SUBJECTS, "An old subject", Me, "anyone", 7));
    EXPECT_TRUE(Dupe(DUPE_TABLE_FILES, "old.bin", Me));
    Add(DUPE_TABLE_SUBJECTS, "A new subject", Other, "bob", 40);
    Add(DUPE_TABLE_FILES, "New.bin", Other);
    ASSERT_TRUE(Shared.Save());

    TDupePool pool;
    TDupeStringManager subjects(pool), files(pool);
    // Two in each list: the entry that was loaded plus the one added, so Save wrote both.
    EXPECT_EQ(subjects.Load(Home.File("dupesubj.lst")).Loaded, 2u);
    EXPECT_EQ(files.Load(Home.File("dupefile.lst")).Loaded, 2u);
    EXPECT_TRUE(subjects.Lookup("A new subject", "bob", 40, false));
    EXPECT_TRUE(subjects.Lookup("An old subject", "n/a", -1, false));
    // The file added as New.bin is found as new.bin.
    EXPECT_TRUE(files.Lookup("new.bin", "alice", 100, false));
}

// ----------------------------------------------------------- the loop --

// Every daily log in dir, in name order: a test may run across midnight.
std::string DailyLogs(const std::string& dir) {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // A name of 12 characters that starts with "news" and ends with ".log" leaves four
        // characters for month and day.
        if (name.size() == 12 && name.starts_with("news") && name.ends_with(".log"))
            names.push_back(e.path().string());
    }
    // Name order is day order within one year.
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& path : names) all += test::ReadFile(path);
    return all;
}

// Runs a real TCoordServer on a directory of sockets under Temp, with its lists and daily logs in
// Home. Options points clients at that directory.
class CoordServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(Temp.Path().empty()); }
    std::string Dir() const { return Temp.File("coord"); }
    TCoordClientOptions Options() const {
        TCoordClientOptions o;
        o.Directory = Dir();
        return o;
    }
    // A datagram of the test's own straight to a socket of the directory.
    void SendRaw(const char* socket, const std::string& bytes) {
        // Sent from an unbound socket, so the server receives bytes with no client behind them.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = Dir() + "/" + socket;
        // The path is copied with its terminating NUL.
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
            static_cast<ssize_t>(bytes.size()))
            << std::strerror(errno);
        ::close(fd);
    }
    // Socket files as a killed coordinator leaves them.
    void MakeStaleSockets() {
        // The directory is made 0700, the mode the refusal test below shows is required, so the
        // only thing stale is the sockets.
        ASSERT_EQ(::mkdir(Dir().c_str(), 0700), 0);
        for (const char* name : {"zvxdupe", "zvxinfo", "zvxlogs", "lookup"}) {
            const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const std::string path = Dir() + "/" + name;
            std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
            // Closing a bound datagram socket leaves its file behind with nothing listening.
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            ::close(fd);
        }
    }

    test::TTempDir Temp, Home;
    TRecordedOut Out;
    // A server test's coordinator gets only what comes through the sockets. Its state is read once
    // the loop has stopped.
    TCoordShared Shared{Home.Path(), TDupeSettings{}, Out};
};

// Two clients with different servers share one table through the coordinator: what the first adds,
// the second finds, while both local TDupeTables stay empty. Two raw datagrams are refused without
// stopping the loop.
TEST_F(CoordServerTest, CopiesShareTablesAndLogThroughTheSockets) {
    TCoordServer server(Shared, Dir(), Out);
    std::string why;
    ASSERT_TRUE(server.Open(&why)) << why;
    EXPECT_EQ(test::ModeOf(Dir()), 0700) << "made private";
    // Run blocks until Stop, so it runs on its own thread and its result is checked there.
    std::thread loop([&] { EXPECT_TRUE(server.Run()); });

    THeader header{};
    header.Subject = "Holiday - \"Beach.JPG\" yEnc (1/1)";
    header.Poster = "alice";
    header.Lines = 100;
    {
        TCoordClient first("news.one:119", Options());
        ASSERT_TRUE(first.Connected());
        TDupeTables tables(first);
        EXPECT_FALSE(tables.LookupSubject(header, true));
        tables.AnnounceSubject(header);
        tables.AddSubject(header);
        tables.AddFile("Beach.JPG", header);
        first.Log("[RECEIVED] /dl/beach.jpg misc.test 1");
        // Refused on the way, and the loop goes on.
        SendRaw("zvxdupe", "not a record");
        // 5000 bytes is more than 852, the largest record, and is reported as larger than any.
        SendRaw("zvxdupe", std::string(5000, 'x'));

        TCoordClient second("news.two:119", Options());
        ASSERT_TRUE(second.Connected());
        TDupeTables others(second);
        // The second copy finds the subject the first added, and the file by a name in another
        // case.
        EXPECT_TRUE(others.LookupSubject(header, true));
        EXPECT_TRUE(others.LookupFile("BEACH.jpg", header, false));
        header.Subject = "Something else (1/1)";
        EXPECT_FALSE(others.LookupSubject(header, true));
        second.Log("[DUPE SUBJ] 2: from=alice, subj=Holiday");
        EXPECT_TRUE(first.Connected() && second.Connected());
        EXPECT_EQ(tables.Subjects().Count() + others.Subjects().Count(), 0u)
            << "nothing went to a local table";
    }
    // Stop comes after the block, so both clients are destroyed while the loop still runs.
    server.Stop();
    loop.join();

    // Only the two raw datagrams are refused; every client record was taken.
    EXPECT_EQ(Shared.RefusedCount(), 2u);
    EXPECT_TRUE(Out.Has("5000 bytes, larger than any record"));
    EXPECT_TRUE(Out.Has("pid " + std::to_string(::getpid()) + " hello, server news.one:119"));
    EXPECT_TRUE(Out.Has("hello, server news.two:119"));
    // Both lines in the order sent, read across all daily logs in case the date changed during the
    // test.
    EXPECT_EQ(DailyLogs(Home.Path()),
              "[RECEIVED] /dl/beach.jpg misc.test 1\n[DUPE SUBJ] 2: from=alice, subj=Holiday\n");

    ASSERT_TRUE(Shared.Save());
    // The subject is saved with its case, while the file list holds the name as beach.jpg.
    EXPECT_NE(test::ReadFile(Home.File("dupesubj.lst")).find("Holiday - \"Beach.JPG\" yEnc (1/1)"),
              std::string::npos);
    EXPECT_NE(test::ReadFile(Home.File("dupefile.lst")).find("beach.jpg"), std::string::npos);
}

// A coordinator killed without a signal never reaches its save at the stop:
// what the copies added is on the disk after the next autosave, and tables
// nothing changed are not written at all.
TEST_F(CoordServerTest, TheTablesAreSavedWhileTheyChange) {
    TCoordServer server(Shared, Dir(), Out);
    std::string why;
    ASSERT_TRUE(server.Open(&why)) << why;
    // With 20 passed to Run, the list must reach the disk while the loop still runs. saved polls
    // it up to 500 times, 20 ms apart, which is ten seconds.
    std::thread loop([&] { EXPECT_TRUE(server.Run(20)); });
    auto saved = [&](const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            std::string list;
            if (ReadWholeFile(Home.File("dupesubj.lst"), &list) &&
                list.find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms with no change, the list has not been written.
    EXPECT_FALSE(test::Exists(Home.File("dupesubj.lst"))) << "saved with nothing to save";
    THeader header{};
    header.Subject = "Autosaved (1/1)";
    header.Poster = "alice";
    header.Lines = 10;
    {
        TCoordClient copy("news.one:119", Options());
        ASSERT_TRUE(copy.Connected());
        TDupeTables tables(copy);
        tables.AddSubject(header);
        EXPECT_TRUE(saved("Autosaved (1/1)"));
    }
    server.Stop();
    loop.join();
}

// Stale socket files are removed and bound anew. A second server on the same directory then fails
// with a reason, and being refused it leaves the first one's sockets in place.
TEST_F(CoordServerTest, StaleSocketsAreReplacedAndALiveCoordinatorIsLeftAlone) {
    MakeStaleSockets();
    TCoordServer server(Shared, Dir(), Out);
    std::string why;
    ASSERT_TRUE(server.Open(&why)) << why;
    for (const char* name : {"zvxdupe", "zvxinfo", "zvxlogs", "lookup"})
        EXPECT_TRUE(Out.Has("Removed the stale socket " + Dir() + "/" + name)) << name;
    // Run's result is not checked in this test.
    std::thread loop([&] { server.Run(); });

    TRecordedOut otherOut;
    TCoordShared otherShared(Home.Path(), TDupeSettings{}, otherOut);
    {
        TCoordServer second(otherShared, Dir(), otherOut);
        EXPECT_FALSE(second.Open(&why));
        EXPECT_NE(why.find("another coordinator is running"), std::string::npos) << why;
    }
    // The refused one removed nothing: copies still find the first.
    TCoordClient client("h", Options());
    EXPECT_TRUE(client.Connected());
    server.Stop();
    loop.join();
}

// Destroying the server takes its socket files with it. A client then reports not connected with
// an empty problem, so a copy runs on its own tables without an error.
TEST_F(CoordServerTest, ItsSocketFilesGoWithItSoCopiesWorkLocally) {
    {
        TCoordServer server(Shared, Dir(), Out);
        std::string why;
        ASSERT_TRUE(server.Open(&why)) << why;
    }
    for (const char* name : {"zvxdupe", "zvxinfo", "zvxlogs", "lookup"})
        EXPECT_FALSE(test::Exists(Dir() + "/" + name)) << name;
    TCoordClient client("h", Options());
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Problem(), "");
}

// Each case prepares the directory in a way Open must refuse, and why must name that way.
TEST_F(CoordServerTest, ADirectoryThatCannotBeTrustedIsRefused) {
    struct Case {
        const char* Name;
        const char* Reason;
        void (*Prepare)(const std::string& dir);
    } cases[] = {
        {"open to others", "mode 0755",
         [](const std::string& dir) {
             ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
         }},
        {"a file", "is not a directory", [](const std::string& dir) { test::WriteFile(dir, "x"); }},
        {"a file where a socket goes", "is not a socket: remove it",
         [](const std::string& dir) {
             ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
             test::WriteFile(dir + "/zvxinfo", "mine");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir temp;
        const std::string dir = temp.File("coord");
        c.Prepare(dir);
        // A failed ASSERT inside Prepare only returns from that lambda, so the test checks for it
        // here and stops.
        if (HasFatalFailure()) return;
        TCoordServer server(Shared, dir, Out);
        std::string why;
        EXPECT_FALSE(server.Open(&why));
        EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace zorvex
