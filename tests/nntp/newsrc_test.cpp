// The kept newsrc list: listing lines, the LIST / NEWGROUPS choice with its
// stamped moment, newsrc.lst on disk, and the exchange with a server.
#include "nntp/newsrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "library/fileio.h"
#include "support/scripted_server.h"
#include "support/tempdir.h"
#include "support/test_client.h"

namespace zorvex {
namespace {

using Names = std::vector<std::string>;

// 2024-03-05 06:07:08 UTC and a day and a bit later.
constexpr time_t kFirstRequest = 1709618828;
// 90061 seconds is one day, one hour, one minute and one second, so each two-digit field of the
// stamp moves up by one: 240305 060708 becomes 240306 070809.
constexpr time_t kSecondRequest = kFirstRequest + 90061;

// Copies whatever Names() returns into a plain vector, so tests can compare it with Names brace
// lists and gtest can print both sides on failure.
Names NamesOf(const TNewsrcList& list) {
    return Names(list.Names().begin(), list.Names().end());
}

// Each test gets a fresh temporary directory and a list rooted in it. Dir is declared before List,
// so Dir.Path() is already built when List is initialised.
class NewsrcTest : public ::testing::Test {
  protected:
    // Clears any injected file fault so it cannot spill into a later test.
    void TearDown() override { ClearFileFaults(); }
    // Uses EXPECT rather than ASSERT because ASSERT only works in void functions. A missing file
    // then gives an empty string plus a recorded failure.
    std::string FileText() {
        std::string text;
        EXPECT_TRUE(ReadWholeFile(Dir.File("newsrc.lst"), &text));
        return text;
    }
    // An ASSERT in this void helper returns only from the helper, so the test body keeps running
    // after a failed write.
    void WriteFile(const std::string& text) {
        std::string error;
        ASSERT_TRUE(ReplaceFileAtomically(Dir.File("newsrc.lst"), text, &error)) << error;
    }

    test::TTempDir Dir;
    TNewsrcList List{Dir.Path()};
};

// Expected holds the names the line should add after "first.group"; it is empty when the line must
// be ignored.
struct LineCase {
    const char* Label;
    std::string Line;
    Names Expected;
};

class NewsrcLine : public NewsrcTest, public ::testing::WithParamInterface<LineCase> {};

// Seeding "first.group" first lets the Repeated case show that a known name is not added twice.
// HasList is true whether or not the line added a name.
TEST_P(NewsrcLine, KeepsOnlyTheName) {
    List.AddNewsrcLine("first.group");
    List.AddNewsrcLine(GetParam().Line.c_str());
    Names expected{"first.group"};
    expected.insert(expected.end(), GetParam().Expected.begin(), GetParam().Expected.end());
    EXPECT_EQ(NamesOf(List), expected);
    EXPECT_TRUE(List.HasList());
}

// The name is the text up to the first blank or tab. A line starting with whitespace, holding a
// control byte, or repeating a known name adds nothing. Bytes of 0x80 and above are kept, and a
// name longer than NEWSRC_NAME_MAX is cut to that length, not dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsrcLine,
    ::testing::Values(
        LineCase{"ListLine", "alt.binaries.x 0000012345 0000000100 y", {"alt.binaries.x"}},
        LineCase{"NewgroupsLine", "comp.lang.c", {"comp.lang.c"}},
        LineCase{"TabSeparated", "rec.a\t10\t1\tm", {"rec.a"}}, LineCase{"Empty", "", {}},
        LineCase{"LeadingBlank", " alt.x 1 1 y", {}}, LineCase{"LeadingTab", "\talt.x", {}},
        LineCase{"Repeated", "first.group 9 9 n", {}},
        LineCase{"ControlBytes", "alt.\x01x 1 1 y", {}},
        LineCase{"HighBytesKept", "\xe4\xf6.\xff 1 1 y", {"\xe4\xf6.\xff"}},
        LineCase{
            "LongNameCut", std::string(5000, 'q') + " 1 1 y", {std::string(NEWSRC_NAME_MAX, 'q')}}),
    [](const auto& info) { return std::string(info.param.Label); });

// An empty line adds no name but still marks the list as present.
TEST_F(NewsrcTest, NoListUntilALineOrAFile) {
    EXPECT_FALSE(List.HasList());
    EXPECT_EQ(List.BeginRequest(), "LIST");
    List.AddNewsrcLine("");
    EXPECT_TRUE(List.HasList());
    EXPECT_EQ(NamesOf(List), Names{});
}

TEST_F(NewsrcTest, NewgroupsCarriesTheMomentOfThePreviousRequest) {
    // The clock moves on by an hour at every look, so a moment taken when a
    // listing ends (or at connect) would show.
    time_t now = kFirstRequest - 3600;
    // Each clock call adds 3600 before returning, so starting one hour early makes the first call
    // return exactly kFirstRequest.
    List.SetClock([&] { return now += 3600; });
    EXPECT_EQ(List.BeginRequest(), "LIST");
    EXPECT_EQ(List.Date(), "240305");
    EXPECT_EQ(List.Time(), "060708");
    List.AddNewsrcLine("a.b 1 1 y");
    List.EndListing(true);

    // Set one hour back again so that this BeginRequest's clock call returns kSecondRequest.
    now = kSecondRequest - 3600;
    EXPECT_EQ(List.BeginRequest(), "NEWGROUPS 240305 060708 GMT");
    EXPECT_EQ(List.Date(), "240306");
    EXPECT_EQ(List.Time(), "070809");
    EXPECT_EQ(NamesOf(List), Names{"a.b"});  // NEWGROUPS adds to the list
    List.AddNewsrcLine("c.d");
    List.EndListing(true);
    // Date and Time now stamp kSecondRequest, and the next NEWGROUPS carries them rather than the
    // clock's later hour.
    EXPECT_EQ(List.BeginRequest(), "NEWGROUPS 240306 070809 GMT");
    EXPECT_EQ(NamesOf(List), (Names{"a.b", "c.d"}));
}

TEST_F(NewsrcTest, AListWithoutADateIsAskedForAgainAndEmptiedFirst) {
    List.SetClock([] { return kFirstRequest; });
    // The file has a valid stamp, so without RequestFresh the next request would be NEWGROUPS.
    WriteFile("240101\n000000\nold.one\nold.two\n");
    List.Read();
    ASSERT_EQ(NamesOf(List), (Names{"old.one", "old.two"}));
    List.RequestFresh();
    EXPECT_EQ(List.Date(), "");
    // access returns -1 for an absent path, so RequestFresh removed newsrc.lst.
    EXPECT_EQ(access(List.Path().c_str(), F_OK), -1);
    EXPECT_TRUE(List.HasList());

    EXPECT_EQ(List.BeginRequest(), "LIST");
    // BeginRequest with LIST empties the names before the listing arrives.
    EXPECT_EQ(NamesOf(List), Names{});
    List.AddNewsrcLine("new.one 1 1 y");
    List.EndListing(true);
    // After a good listing the file holds the date line, the time line, then one name per line.
    EXPECT_EQ(FileText(), "240305\n060708\nnew.one\n");
}

TEST_F(NewsrcTest, ARefusedRequestKeepsTheMomentOfTheLastListing) {
    // A refused LIST must leave no date behind, or every later logon would
    // ask only for newer groups and never get the whole list; a refused
    // NEWGROUPS must keep the old moment, or the groups made since then
    // would never be asked for. Neither touches the file.
    time_t now = kFirstRequest;
    List.SetClock([&] { return now; });
    EXPECT_EQ(List.BeginRequest(), "LIST");
    List.EndListing(false);
    EXPECT_TRUE(List.LoadedThisRun());
    EXPECT_EQ(List.Date(), "");
    EXPECT_EQ(access(List.Path().c_str(), F_OK), -1);
    // A fresh list reading the same directory finds no stamp, so it also starts with LIST.
    TNewsrcList next(Dir.Path());
    next.Read();
    EXPECT_EQ(next.BeginRequest(), "LIST");

    EXPECT_EQ(List.BeginRequest(), "LIST");
    List.AddNewsrcLine("a.b");
    List.EndListing(true);
    // Snapshot taken so the refused NEWGROUPS below can be shown to leave the file unchanged.
    std::string written = FileText();
    now = kSecondRequest;
    EXPECT_EQ(List.BeginRequest(), "NEWGROUPS 240305 060708 GMT");
    List.EndListing(false);
    EXPECT_EQ(List.Date(), "240305");
    EXPECT_EQ(List.Time(), "060708");
    EXPECT_EQ(FileText(), written);
    EXPECT_EQ(List.BeginRequest(), "NEWGROUPS 240305 060708 GMT");
}

TEST_F(NewsrcTest, FileRoundTrip) {
    List.SetClock([] { return kFirstRequest; });
    List.BeginRequest();
    for (const char* line : {"zeta.z 1 1 y", "alpha.a 2 1 n", "\xe9t\xe9.x 3 1 m", "mid.m"})
        List.AddNewsrcLine(line);
    ASSERT_TRUE(List.Write());
    // Names are written in the order they were added (zeta before alpha), not sorted. High bytes
    // pass through unchanged.
    EXPECT_EQ(FileText(), "240305\n060708\nzeta.z\nalpha.a\n\xe9t\xe9.x\nmid.m\n");

    TNewsrcList again(Dir.Path());
    again.Read();
    EXPECT_EQ(again.Date(), "240305");
    EXPECT_EQ(again.Time(), "060708");
    EXPECT_EQ(NamesOf(again), NamesOf(List));
    EXPECT_TRUE(again.HasList());
    // Reading the file does not count as loading in this run.
    EXPECT_FALSE(again.LoadedThisRun());
}

struct ReadCase {
    const char* Label;
    std::string File;
    std::string Date, Time;
    Names Expected;
    bool HasList;
};

class NewsrcRead : public NewsrcTest, public ::testing::WithParamInterface<ReadCase> {};

// The stale name must be gone after Read, because a read replaces the names held in memory.
TEST_P(NewsrcRead, ReadsWhatItCanUse) {
    const ReadCase& c = GetParam();
    WriteFile(c.File);
    List.AddNewsrcLine("stale.name");  // a read replaces what was there
    List.Read();
    EXPECT_EQ(List.Date(), c.Date);
    EXPECT_EQ(List.Time(), c.Time);
    EXPECT_EQ(NamesOf(List), c.Expected);
    EXPECT_EQ(List.HasList(), c.HasList);
}

// CRLF endings and a missing final newline are accepted. A first line that is not six digits, such
// as "yesterday" or seven digits, leaves both Date and Time empty while the names are still read.
// A stamp with no names gives HasList false. Lines with control bytes are skipped and overlong
// names are cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsrcRead,
    ::testing::Values(
        ReadCase{"Plain", "240305\n060708\na.b\nc.d\n", "240305", "060708", {"a.b", "c.d"}, true},
        ReadCase{"NoLastLineFeed", "240305\n060708\na.b", "240305", "060708", {"a.b"}, true},
        ReadCase{"CrLf", "240305\r\n060708\r\na.b\r\n", "240305", "060708", {"a.b"}, true},
        ReadCase{"OnlyTheStamp", "240305\n060708\n", "240305", "060708", {}, false},
        ReadCase{"Empty", "", "", "", {}, false},
        ReadCase{"DateThatIsNoDate", "yesterday\n060708\na.b\n", "", "", {"a.b"}, true},
        ReadCase{"StampTooLong", "2403051\n060708\na.b\n", "", "", {"a.b"}, true},
        ReadCase{"HugeLines",
                 std::string(100000, '9') + "\n060708\n" + std::string(100000, 'x') + "\nb.c\n",
                 "",
                 "",
                 {std::string(NEWSRC_NAME_MAX, 'x'), "b.c"},
                 true},
        ReadCase{"BinaryJunk",
                 "240305\n060708\n\x01\x02\x03\nok.one\n\x7f\n",
                 "240305",
                 "060708",
                 {"ok.one"},
                 true}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(NewsrcTest, AnAbsentOrUnreadableFileIsNothing) {
    List.Read();
    EXPECT_FALSE(List.HasList());
    EXPECT_EQ(List.Date(), "");
    // Making newsrc.lst a directory makes Read fail; the list is then treated as absent and the
    // next request is LIST.
    ASSERT_EQ(mkdir(Dir.File("newsrc.lst").c_str(), 0700), 0);  // a directory cannot be read
    List.Read();
    EXPECT_FALSE(List.HasList());
    EXPECT_EQ(List.BeginRequest(), "LIST");
}

TEST_F(NewsrcTest, AFileThatCannotBeWrittenKeepsTheListInMemory) {
    // The directory "missing-dir" is never created, so Write fails with a LastError message. The
    // stamp and names stay in memory and still lead to NEWGROUPS.
    TNewsrcList list(Dir.File("missing-dir"));
    list.SetClock([] { return kFirstRequest; });
    list.BeginRequest();
    list.AddNewsrcLine("a.b");
    EXPECT_FALSE(list.Write());
    EXPECT_FALSE(list.LastError().empty());
    list.EndListing(true);
    EXPECT_TRUE(list.LoadedThisRun());
    EXPECT_EQ(NamesOf(list), Names{"a.b"});
    EXPECT_EQ(list.BeginRequest(), "NEWGROUPS 240305 060708 GMT");
}

TEST_F(NewsrcTest, AFailedWriteLeavesTheOldFile) {
    WriteFile("240101\n000000\nold.one\n");
    List.Read();
    List.AddNewsrcLine("new.one");
    // The short write makes Write fail, and the earlier file content must stay whole.
    InjectFileFault(TFileFault::SHORT_WRITE);
    EXPECT_FALSE(List.Write());
    ClearFileFaults();
    EXPECT_EQ(FileText(), "240101\n000000\nold.one\n");
    ASSERT_TRUE(List.Write());
    EXPECT_EQ(FileText(), "240101\n000000\nold.one\nnew.one\n");
}

TEST_F(NewsrcTest, AFloodOfNamesIsCut) {
    // The second argument caps the kept names at 1000. g.0 through g.999 are kept in order, and
    // the other 4000 are counted in Dropped.
    TNewsrcList list(Dir.Path(), 1000);
    list.BeginRequest();
    for (int i = 0; i < 5000; ++i)
        list.AddNewsrcLine(("g." + std::to_string(i) + " 1 1 y").c_str());
    list.AddNewsrcLine("g.7");  // known names are not counted as dropped
    EXPECT_EQ(list.Names().size(), 1000u);
    EXPECT_EQ(list.Dropped(), 4000u);
    EXPECT_EQ(list.Names().back(), "g.999");
    ASSERT_TRUE(list.Write());
    TNewsrcList again(Dir.Path(), 1000);
    again.Read();
    EXPECT_EQ(again.Names().size(), 1000u);
    // Dropped is kept across a NEWGROUPS request and is reset only when RequestFresh leads back to
    // LIST.
    EXPECT_EQ(list.BeginRequest().substr(0, 9), "NEWGROUPS");
    EXPECT_EQ(list.Dropped(), 4000u);
    list.RequestFresh();
    EXPECT_EQ(list.BeginRequest(), "LIST");  // the whole list again: the count starts over
    EXPECT_EQ(list.Dropped(), 0u);
}

// ---- the exchange with a server ----

const test::TStep kGreeting{"200 scripted server ready\n"};
const test::TStep kModeReaderOk{"200 reader mode\n"};

class TNewsrcClient : public test::TTestClient {
  public:
    TNewsrcClient(TNewsStore& store, TPlainEventLoop& loop) : TTestClient(store, loop) {
        // Turns on the newsrc exchange in the test client.
        Newsrc = true;
    }
};

class NewsrcExchange : public NewsrcTest {
  protected:
    // One connection with the keeper; returns the commands the server saw.
    std::vector<std::string> Connect(TNewsrcKeeper& keeper, std::vector<test::TStep> steps) {
        // The server and loop are local, so each call is a separate connection while the keeper
        // persists across calls.
        test::TScriptedServer server;
        TPlainEventLoop loop;
        auto client = std::make_unique<TNewsrcClient>(Store, loop);
        client->SetNewsrc(&keeper);
        // The client sends "mode reader" first, so its reply goes ahead of the caller's steps.
        steps.insert(steps.begin(), kModeReaderOk);
        server.Serve(kGreeting, std::move(steps));
        EXPECT_TRUE(client->Connect(server.HostString()));
        EXPECT_TRUE(client->Run([&] { return client->AllDone > 0; }));
        // Logs are copied before the client is destroyed.
        Logs = client->Logs;
        client->Disconnect();
        // The client is destroyed while the loop and server it uses are still in scope.
        client.reset();
        return server.Received();
    }
    bool Logged(const std::string& line) const {
        return std::find(Logs.begin(), Logs.end(), line) != Logs.end();
    }

    TNewsStore Store;
    std::vector<std::string> Logs;
};

TEST_F(NewsrcExchange, ListFirstThenNewgroupsSinceThatRequest) {
    {
        // With no file yet, the first connection sends LIST and stamps kFirstRequest. The second
        // connection on the same list sends only "mode reader". A new list reads the file, asks
        // NEWGROUPS since that stamp, appends sci.c and restamps to 240306 070809.
        TNewsrcList first(Dir.Path());
        first.SetClock([] { return kFirstRequest; });
        first.Read();
        auto seen = Connect(first, {test::TStep{"215 list follows\nalt.a 10 1 y\n"
                                                "comp.b 0000000005 0000000002 m\n.\n"}});
        EXPECT_EQ(seen, (std::vector<std::string>{"mode reader", "LIST"}));
        EXPECT_TRUE(Logged("Downloading full NewsRC listing (may take a few minutes...)"));
        EXPECT_TRUE(first.LoadedThisRun());
        EXPECT_EQ(FileText(), "240305\n060708\nalt.a\ncomp.b\n");

        // Loaded in this run: a second connection asks for nothing.
        seen = Connect(first, {});
        EXPECT_EQ(seen, std::vector<std::string>{"mode reader"});
    }
    // The next run reads the file and asks only for what is new since the
    // first request.
    TNewsrcList second(Dir.Path());
    second.SetClock([] { return kSecondRequest; });
    second.Read();
    auto seen = Connect(second, {test::TStep{"231 new groups follow\nsci.c 3 1 y\n.\n"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"mode reader", "NEWGROUPS 240305 060708 GMT"}));
    EXPECT_FALSE(Logged("Downloading full NewsRC listing (may take a few minutes...)"));
    EXPECT_EQ(FileText(), "240306\n070809\nalt.a\ncomp.b\nsci.c\n");
}

TEST_F(NewsrcExchange, AHostileListingEndsWithAUsableFile) {
    TNewsrcList list(Dir.Path(), 5000);
    list.SetClock([] { return kFirstRequest; });
    std::string reply = "215 list follows\n";
    // Kept first, cut to NEWSRC_NAME_MAX. The control-byte line after it is skipped.
    reply += std::string(200000, 'x') + " 1 1 y\n";  // longer than any line the client keeps
    reply += std::string("bin\x01\x02ary 1 1 y\n");
    for (int i = 0; i < 20000; ++i) reply += "g." + std::to_string(i) + " 1 1 y\n";
    reply += "..dotted 1 1 y\n.\n";
    auto seen = Connect(list, {test::TStep{reply}});
    EXPECT_EQ(seen, (std::vector<std::string>{"mode reader", "LIST"}));
    ASSERT_EQ(list.Names().size(), 5000u);
    EXPECT_EQ(list.Names().front(), std::string(NEWSRC_NAME_MAX, 'x'));
    // The kept names are the long name plus g.0 to g.4998, which is 5000. The dropped lines are
    // the other 15001 g names plus "..dotted": 20001 - 4999 = 15002.
    EXPECT_EQ(list.Dropped(), 20001u - 4999u);
    // The written file reads back to the same names and stamp.
    TNewsrcList again(Dir.Path(), 5000);
    again.Read();
    EXPECT_EQ(again.Names(), list.Names());
    EXPECT_EQ(again.Date(), "240305");
}

}  // namespace
}  // namespace zorvex
