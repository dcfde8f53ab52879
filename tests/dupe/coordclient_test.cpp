// The coordinator client against a coordinator the test plays: the hello,
// the records of lookups, additions, announcements and log lines as they
// arrive, the replies, a coordinator that stops answering or was killed
// (stale socket files), and directories that must not be trusted. The dupe
// tables and the status log are the callers, as in the program.
#include "dupe/coordclient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/statuslog.h"
#include "dupe/dupetable.h"
#include "library/fileio.h"
#include "nntp/records.h"
#include "support/coord_bytes.h"
#include "support/fake_coordinator.h"
#include "support/files.h"
#include "support/recording_view.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using test::FieldAt;
using test::TFakeCoordinator;
using test::WordAt;
using Lines = std::vector<std::string>;

// Short, so that a coordinator that never answers costs little; the
// answers that do come arrive long before it.
constexpr int TEST_REPLY_MS = 300;

// Cast to uint32_t so it compares directly with the words WordAt reads out of records and with
// what the fake coordinator reports as asked.
uint32_t OwnPid() {
    return static_cast<uint32_t>(::getpid());
}

// The copy's side as the program builds it: the client behind the dupe
// tables and the status log, the coordinator in a directory of its own.
struct TCopy {
    // Members are built in declaration order, so Home, View and Diagnostics exist before Log uses
    // them, and Client exists before Tables and Log; moving a field above the ones it needs would
    // pass them unbuilt objects. Building Client is when the hello goes out, as OneInfo finds
    // right after construction.
    explicit TCopy(const std::string& dir, const std::string& host = "news.example.net:119")
        : Client(host, Options(dir)),
          Tables(Client),
          Log(View, Settings(), Home.Path(), Diagnostics, Client) {
        Header.Subject = "Holiday - \"Beach.JPG\" yEnc (1/1)";
        Header.Poster = "Alice <alice@example.invalid>";
        Header.Number = 4711;
        Header.Date = 1700000000;
        Header.Lines = 120;
    }
    // Every copy uses the directory it is given and the short TEST_REPLY_MS, so a coordinator that
    // stays silent only delays a lookup briefly.
    static TCoordClientOptions Options(const std::string& dir) {
        TCoordClientOptions o;
        o.Directory = dir;
        o.ReplyTimeoutMs = TEST_REPLY_MS;
        return o;
    }
    // Built once and returned by reference, so the settings handed to Log outlive every TCopy.
    // LogEnabled is set so that lines the coordinator does not take end up in the daily log.
    static const TSettings& Settings() {
        static TSettings s = [] {
            TSettings t;
            t.LogEnabled = 1;
            return t;
        }();
        return s;
    }
    // Tests compare the whole text, so each kept line must appear exactly once and end in a
    // newline.
    std::string DailyLog() {
        std::string text;
        ReadWholeFile(Log.DailyLogPath(), &text);
        return text;
    }

    test::TTempDir Home;
    test::TRecordingView View;
    TDiagnosticLog Diagnostics{Home.File(DIAGNOSTIC_LOG_NAME)};
    TCoordClient Client;
    TDupeTables Tables;
    TStatusLog Log;
    THeader Header{};
};

class CoordClientTest : public ::testing::Test {
  protected:
    // Stops the test before anything runs if the temporary directory could not be made.
    void SetUp() override { ASSERT_FALSE(Temp.Path().empty()); }
    // The fake coordinator and the copy meet at this path inside the test's own temporary
    // directory.
    std::string Dir() const { return Temp.File("coord"); }

    // The one info record waiting, checked to be this process's.
    std::optional<std::string> OneInfo(TFakeCoordinator& fake) {
        const Lines infos = fake.Take("zvxinfo");
        EXPECT_EQ(infos.size(), 1u);
        if (infos.size() != 1) return std::nullopt;
        EXPECT_EQ(infos[0].size(), 272u);
        EXPECT_EQ(WordAt(infos[0], 0), OwnPid());
        EXPECT_EQ(WordAt(infos[0], 4), 0u);
        return infos[0];
    }

    test::TTempDir Temp;
};

// The hello goes out at construction and on Refresh, and on ServerChanged only when the name
// differs from the one last sent.
TEST_F(CoordClientTest, HelloOnConnectAgainOnRefreshAndOnlyForAnotherServer) {
    TFakeCoordinator fake(Dir());
    ASSERT_TRUE(fake.Ok());
    TCopy copy(Dir(), "127.0.0.1:11119");
    EXPECT_TRUE(copy.Client.Connected());
    EXPECT_TRUE(copy.Client.EverUsed());
    EXPECT_EQ(copy.Client.Problem(), "");
    std::optional<std::string> hello = OneInfo(fake);
    ASSERT_TRUE(hello);
    EXPECT_EQ(WordAt(*hello, 8), 1u);
    EXPECT_EQ(FieldAt(*hello, 12, 260), "127.0.0.1:11119");

    // Refresh sends a hello even while still connected.
    copy.Client.Refresh();
    hello = OneInfo(fake);
    ASSERT_TRUE(hello);
    EXPECT_EQ(FieldAt(*hello, 12, 260), "127.0.0.1:11119");

    // The same name as the current one sends nothing, which the drained queue shows.
    copy.Client.ServerChanged("127.0.0.1:11119");
    EXPECT_TRUE(fake.Take("zvxinfo").empty()) << "the same server sent again";

    copy.Client.ServerChanged("news.example.net");
    hello = OneInfo(fake);
    ASSERT_TRUE(hello);
    EXPECT_EQ(WordAt(*hello, 8), 1u);
    EXPECT_EQ(FieldAt(*hello, 12, 260), "news.example.net");
    EXPECT_EQ(copy.Client.ServerName(), "news.example.net");

    // No server at all is named as such.
    copy.Client.ServerChanged("");
    hello = OneInfo(fake);
    ASSERT_TRUE(hello);
    EXPECT_EQ(FieldAt(*hello, 12, 260), "ServerNotSpecified");
    // None of these server changes sent a dupe record or asked anything.
    EXPECT_TRUE(fake.Take("zvxdupe").empty());
    EXPECT_TRUE(fake.Asked().empty());
}

TEST_F(CoordClientTest, LookupSendsItsRecordThenItsPidAndReadsTheReply) {
    TFakeCoordinator fake(Dir());
    ASSERT_TRUE(fake.Ok());
    TCopy copy(Dir());
    // Drains the hello so the check after the loop sees only info records that lookups might have
    // sent.
    fake.Take("zvxinfo");
    struct Case {
        uint32_t Reply;
        bool Dupe;
        bool File;  // the file table without touch, else the subject table with it
    } cases[] = {{1, true, false}, {2, false, false}, {1, true, true}, {7, false, true}};
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("reply " + std::to_string(c.Reply) + (c.File ? " file" : " subject"));
        // Queued before the lookup, because the lookup sends and then waits up to TEST_REPLY_MS
        // for this reply.
        fake.Answer(c.Reply);
        const bool dupe = c.File ? copy.Tables.LookupFile("Beach.JPG", copy.Header, false)
                                 : copy.Tables.LookupSubject(copy.Header, true);
        EXPECT_EQ(dupe, c.Dupe);
        EXPECT_TRUE(copy.Client.Connected());
        // Asked accumulates one pid per lookup. After the third case it must hold three copies of
        // OwnPid, so a lookup that asked twice or not at all shows here.
        EXPECT_EQ(fake.Asked(), std::vector<uint32_t>(++asked, OwnPid()));
        const Lines records = fake.Take("zvxdupe");
        ASSERT_EQ(records.size(), 1u);
        const std::string& r = records[0];
        ASSERT_EQ(r.size(), 852u);
        // "Beach.JPG" becomes "beach.jpg" as a file key, while a subject lookup uses the subject
        // unchanged.
        EXPECT_EQ(FieldAt(r, 0, 256), c.File ? "beach.jpg" : copy.Header.Subject);
        EXPECT_EQ(FieldAt(r, 256, 256), copy.Header.Poster);
        EXPECT_EQ(FieldAt(r, 512, 256), copy.Header.Subject);
        EXPECT_EQ(WordAt(r, 804), 4711u);
        EXPECT_EQ(WordAt(r, 812), 120u);
        EXPECT_EQ(WordAt(r, 828), OwnPid());
        // Touch follows the lookup's last argument: false for the file cases, true for the subject
        // ones.
        EXPECT_EQ(WordAt(r, 832), c.File ? 0u : 1u) << "touch";
        EXPECT_EQ(WordAt(r, 836), c.File ? 2u : 1u) << "table";
        EXPECT_EQ(WordAt(r, 844), 2u) << "operation";
    }
    EXPECT_TRUE(fake.Take("zvxinfo").empty());
    // Answered lookups leave nothing in the local tables.
    EXPECT_EQ(copy.Tables.Subjects().Count() + copy.Tables.Files().Count(), 0u);
}

TEST_F(CoordClientTest, AdditionsAnnouncementsAndLogLinesGoAsRecordsCutTo255) {
    TFakeCoordinator fake(Dir());
    ASSERT_TRUE(fake.Ok());
    TCopy copy(Dir());
    fake.Take("zvxinfo");
    // 5 + 295 = 300 characters, long enough that any cut to 255 shows in both the key and the
    // subject fields.
    const std::string longSubject = "Long " + std::string(295, 'x');
    ASSERT_EQ(longSubject.size(), 300u);

    copy.Tables.AnnounceSubject(copy.Header);
    copy.Tables.AnnounceFile("Beach.JPG", copy.Header);
    copy.Tables.AddFile("Beach.JPG", copy.Header);
    copy.Tables.AddSubject(copy.Header);
    copy.Header.Subject = longSubject.c_str();
    copy.Tables.AddSubject(copy.Header);
    copy.Log.WriteLogLine("[RECEIVED] /dl/misc.test/beach.jpg misc.test 4711", true, nullptr);
    copy.Log.WriteLogLine(longSubject, true, nullptr);

    // Records must arrive in call order. Operation 3 is an announcement, 1 an addition; table 1
    // holds subjects, 2 files.
    struct Want {
        uint32_t Operation, Table;
        std::string Key;
    } want[] = {{3, 1, "Holiday - \"Beach.JPG\" yEnc (1/1)"},
                {3, 2, "beach.jpg"},
                {1, 2, "beach.jpg"},
                {1, 1, "Holiday - \"Beach.JPG\" yEnc (1/1)"},
                {1, 1, longSubject.substr(0, 255)}};
    const Lines records = fake.Take("zvxdupe");
    ASSERT_EQ(records.size(), std::size(want));
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(WordAt(records[i], 844), want[i].Operation);
        EXPECT_EQ(WordAt(records[i], 836), want[i].Table);
        EXPECT_EQ(WordAt(records[i], 832), 1u) << "touch is always set here";
        EXPECT_EQ(FieldAt(records[i], 0, 256), want[i].Key);
    }
    // The subject field at 512 is cut to 255 just like the key.
    EXPECT_EQ(FieldAt(records.back(), 512, 256), longSubject.substr(0, 255));

    const Lines logs = fake.Take("zvxlogs");
    ASSERT_EQ(logs.size(), 2u);
    // A log record is one 256-byte field, so a line keeps at most 255 characters.
    EXPECT_EQ(logs[0].size(), 256u);
    EXPECT_EQ(FieldAt(logs[0], 0, 256), "[RECEIVED] /dl/misc.test/beach.jpg misc.test 4711");
    EXPECT_EQ(FieldAt(logs[1], 0, 256), longSubject.substr(0, 255));

    // Nothing stayed here: no local entry, no daily log; the log list shows all.
    EXPECT_EQ(copy.Tables.Subjects().Count() + copy.Tables.Files().Count(), 0u);
    EXPECT_FALSE(test::Exists(copy.Log.DailyLogPath()));
    EXPECT_EQ(copy.View.Logged.size(), 2u);
    EXPECT_TRUE(fake.Asked().empty()) << "only lookups wait for an answer";
}

TEST_F(CoordClientTest, NoAnswerMeansGoneAndTheCopyWorksLocallyFromThenOn) {
    // SILENT never replies, CLOSE closes the stream, and Die leaves the socket files behind with
    // nobody listening.
    enum class THow { SILENT, CLOSED_STREAM, KILLED };
    struct Case {
        const char* Name;
        THow How;
    } cases[] = {{"no reply in time", THow::SILENT},
                 {"the stream closed", THow::CLOSED_STREAM},
                 {"killed, its socket files left", THow::KILLED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeCoordinator fake(Dir());
        ASSERT_TRUE(fake.Ok());
        TCopy copy(Dir());
        fake.Take("zvxinfo");
        if (c.How == THow::SILENT) fake.SetMode(TFakeCoordinator::TMode::SILENT);
        if (c.How == THow::CLOSED_STREAM) fake.SetMode(TFakeCoordinator::TMode::CLOSE);
        if (c.How == THow::KILLED) fake.Die();

        // A lookup that gets no usable reply counts as not a duplicate and leaves the client
        // disconnected.
        EXPECT_FALSE(copy.Tables.LookupSubject(copy.Header, true)) << "not a duplicate";
        EXPECT_FALSE(copy.Client.Connected());
        EXPECT_TRUE(copy.Client.EverUsed());
        EXPECT_FALSE(copy.Tables.KeepsLocalFiles()) << "the local files stay unsaved";
        // A killed fake cannot receive a goodbye, so the goodbye and the lookup record are checked
        // only while it still runs.
        if (c.How != THow::KILLED) {
            // Goodbye: the same record with connected 0.
            std::optional<std::string> goodbye = OneInfo(fake);
            ASSERT_TRUE(goodbye);
            EXPECT_EQ(WordAt(*goodbye, 8), 0u);
            EXPECT_EQ(FieldAt(*goodbye, 12, 260), "news.example.net:119");
            EXPECT_EQ(fake.Take("zvxdupe").size(), 1u) << "the lookup's own record";
        }

        // From now on the local table and the daily log take everything.
        copy.Tables.AddSubject(copy.Header);
        // The addition went to the local table, so the same lookup now finds it without asking
        // anyone.
        EXPECT_TRUE(copy.Tables.LookupSubject(copy.Header, true));
        copy.Log.WriteLogLine("[RECEIVED] after", true, nullptr);
        EXPECT_EQ(copy.DailyLog(), "[RECEIVED] after\n");
        EXPECT_EQ(copy.Tables.Subjects().Count(), 1u);
        // After giving up, the client sends nothing more to a coordinator that is still running.
        if (c.How != THow::KILLED) {
            EXPECT_TRUE(fake.Take("zvxdupe").empty());
            EXPECT_TRUE(fake.Take("zvxlogs").empty());
            EXPECT_TRUE(fake.Take("zvxinfo").empty());
        }
        EXPECT_TRUE(copy.View.Status.empty()) << "a coordinator going away is not reported";
    }
}

TEST_F(CoordClientTest, ARecordNobodyTakesStaysWithTheCopy) {
    // Killed between two records: the datagram is refused, so the line and
    // the addition are kept here rather than lost.
    TFakeCoordinator fake(Dir());
    ASSERT_TRUE(fake.Ok());
    TCopy copy(Dir());
    // Killed before any record is sent, so the very first send is the one refused.
    fake.Die();
    copy.Log.WriteLogLine("[RECEIVED] first after", true, nullptr);
    // That single refused log line is enough to mark the client disconnected.
    EXPECT_FALSE(copy.Client.Connected());
    copy.Tables.AddFile("Beach.JPG", copy.Header);
    EXPECT_EQ(copy.DailyLog(), "[RECEIVED] first after\n");
    EXPECT_EQ(copy.Tables.Files().Count(), 1u);
    // The lookup uses the lowercase name and still finds the entry added as "Beach.JPG", so local
    // file keys are lowercased too.
    EXPECT_TRUE(copy.Tables.LookupFile("beach.jpg", copy.Header, false));
}

TEST_F(CoordClientTest, ACoordinatorThatTakesNoRecordsLosesNoLine) {
    // Its queue fills; the copy waits for room a while, then gives up and
    // keeps every later line itself.
    TFakeCoordinator fake(Dir());
    ASSERT_TRUE(fake.Ok());
    TCopy copy(Dir());
    fake.Take("zvxinfo");
    int written = 0;
    // The cap ends the loop even if the client never gives up, and the ASSERT below then reports
    // that case.
    while (copy.Client.Connected() && written < 100000)
        copy.Log.WriteLogLine("line " + std::to_string(written++), false, nullptr);
    ASSERT_FALSE(copy.Client.Connected()) << "a full queue never gave up";
    // One more line after giving up, which has to go to the daily log.
    copy.Log.WriteLogLine("line " + std::to_string(written++), false, nullptr);

    Lines seen;
    for (const std::string& record : fake.Take("zvxlogs")) seen.push_back(FieldAt(record, 0, 256));
    std::string local = copy.DailyLog();
    for (size_t start = 0, end; (end = local.find('\n', start)) != std::string::npos;
         start = end + 1)
        seen.push_back(local.substr(start, end - start));
    ASSERT_EQ(seen.size(), static_cast<size_t>(written));
    for (int i = 0; i < written; ++i) EXPECT_EQ(seen[i], "line " + std::to_string(i));
}

TEST_F(CoordClientTest, StaleSocketFilesNeverBlockAndANewCoordinatorIsFoundOnRefresh) {
    // Killed: its files stay until the fresh one replaces them.
    TFakeCoordinator stale(Dir());
    ASSERT_TRUE(stale.Ok());
    stale.Die();
    // The socket file is still there, yet connecting must neither hang nor count as using a
    // coordinator.
    ASSERT_TRUE(test::Exists(Dir() + "/lookup"));

    TCopy copy(Dir());
    // Stale files look the same as no coordinator at all: not connected, never used, and no
    // problem text.
    EXPECT_FALSE(copy.Client.Connected());
    EXPECT_FALSE(copy.Client.EverUsed());
    EXPECT_EQ(copy.Client.Problem(), "");
    EXPECT_FALSE(copy.Tables.LookupSubject(copy.Header, true));
    copy.Tables.AddSubject(copy.Header);
    EXPECT_TRUE(copy.Tables.LookupSubject(copy.Header, true)) << "the local table answers";
    // A copy that never used a coordinator keeps its local files.
    EXPECT_TRUE(copy.Tables.KeepsLocalFiles());

    // The fresh coordinator takes over the same path. Refresh must connect to it and send a hello,
    // after which the local files are no longer kept.
    TFakeCoordinator fresh(Dir());
    ASSERT_TRUE(fresh.Ok());
    copy.Client.Refresh();
    EXPECT_TRUE(copy.Client.Connected());
    ASSERT_TRUE(OneInfo(fresh));
    EXPECT_FALSE(copy.Tables.KeepsLocalFiles());
}

TEST_F(CoordClientTest, NoDirectoryIsNoCoordinatorAndNothingIsSaid) {
    // The directory does not exist; the copy simply works locally and reports nothing.
    TCopy copy(Temp.File("absent"));
    EXPECT_FALSE(copy.Client.Connected());
    EXPECT_FALSE(copy.Client.EverUsed());
    EXPECT_EQ(copy.Client.Problem(), "");
    copy.Log.WriteLogLine("[RECEIVED] here", true, nullptr);
    EXPECT_EQ(copy.DailyLog(), "[RECEIVED] here\n");
}

TEST_F(CoordClientTest, ADirectoryOthersCouldUseIsRefusedWithTheReason) {
    struct Case {
        const char* Name;
        const char* Reason;
        // Prepares Dir() (and maybe a directory it points at); false to skip.
        bool (*Prepare)(const std::string& dir, const std::string& temp);
    } cases[] = {
        {"group may enter", "mode 0710",
         [](const std::string& dir, const std::string&) {
             // mkdir's mode is reduced by the umask, so chmod afterwards sets the exact bits the
             // case needs.
             return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0710) == 0;
         }},
        {"everyone may read", "mode 0755",
         [](const std::string& dir, const std::string&) {
             return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0755) == 0;
         }},
        {"a link to a private directory", "is not a directory",
         [](const std::string& dir, const std::string& temp) {
             // The link points at a private 0700 directory, yet the link itself is still refused.
             const std::string real = temp + "/real";
             return ::mkdir(real.c_str(), 0700) == 0 && ::symlink(real.c_str(), dir.c_str()) == 0;
         }},
        {"another user's", "belongs to user 4242",
         [](const std::string& dir, const std::string&) {
             // Only root can give a directory away.
             return ::geteuid() == 0 && ::mkdir(dir.c_str(), 0700) == 0 &&
                    ::chown(dir.c_str(), 4242, 4242) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir temp;
        const std::string dir = temp.File("coord");
        // Cases this user cannot set up are reported and skipped rather than failed.
        if (!c.Prepare(dir, temp.Path())) {
            std::printf("skipped \"%s\": cannot be set up by this user\n", c.Name);
            continue;
        }
        // A coordinator listens there all the same: it must not be used.
        struct stat st {};
        // Confirms Prepare left something at the path; for the link case stat follows the link to
        // the real directory.
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        // A working coordinator at a refused path shows that the refusal comes from the directory
        // check and not from a failed connection.
        TFakeCoordinator fake(dir);
        ASSERT_TRUE(fake.Ok());
        TCopy copy(dir);
        EXPECT_FALSE(copy.Client.Connected());
        EXPECT_FALSE(copy.Client.EverUsed());
        const std::string problem = copy.Client.Problem();
        // The problem text must name both the path and the specific reason, for example "mode
        // 0755".
        EXPECT_NE(problem.find(dir), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.Reason), std::string::npos) << problem;
        EXPECT_TRUE(fake.Take("zvxinfo").empty());
        EXPECT_TRUE(fake.Asked().empty());
    }
}

TEST(CoordinatorDirectory, RuntimeDirectoryElseTheTemporaryOne) {
    // Copied into strings before any setenv, because setenv may invalidate the pointers getenv
    // returned.
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const char* savedTemp = std::getenv("TMPDIR");
    const std::string runtime = savedRuntime ? savedRuntime : "";
    const std::string temp = savedTemp ? savedTemp : "";

    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    // With XDG_RUNTIME_DIR set, the directory is a fixed name under it, with no user id appended.
    EXPECT_EQ(CoordinatorDirectory(), "/run/user/1234/zorvex-coordinator");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", "/var/tmp", 1);
    // Without it, TMPDIR is used and the effective uid is appended, so each user gets their own
    // directory.
    EXPECT_EQ(CoordinatorDirectory(), "/var/tmp/zorvex-coordinator-" + std::to_string(::geteuid()));
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(CoordinatorDirectory(), "/var/tmp/zorvex-coordinator-" + std::to_string(::geteuid()))
        << "an empty XDG_RUNTIME_DIR is no directory";

    // Restores the environment exactly, unsetting variables that were unset before, so later tests
    // see the original values.
    if (savedRuntime)
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    if (savedTemp)
        ::setenv("TMPDIR", temp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace zorvex
