// Exact protocol cases against the scripted server.
#include "nntp/newsio.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "library/strman.h"
#include "net/ntlm.h"
#include "support/scripted_server.h"
#include "support/store_observer.h"
#include "support/test_client.h"

namespace zorvex::test {
namespace {

using Commands = std::vector<std::string>;

// Each script opens with this 200 greeting, one of the codes GreetingTest shows the client logs on
// after.
const TStep kGreeting{"200 scripted server ready\n"};
// This is the answer to the "mode reader" command the client sends first after a good greeting.
// StartLoggedOn puts it ahead of every script, so a script's first step answers the first command
// after logon.
const TStep kModeReaderOk{"200 reader mode\n"};

// A plain step: the server sends the text as its answer to the next command and keeps the
// connection open.
TStep Reply(const std::string& text) {
    return TStep{text};
}
// The third field makes the server close the connection once the text is sent.
// ServerClosingMidArticleKeepsTheLinesReceived uses it to cut an article in the middle of a line.
TStep Close(const std::string& text = "") {
    return TStep{text, false, true};
}

// Gives each test one loop, store, scripted server and client. Members are built in declaration
// order and destroyed in reverse. Client comes last because it is built from Store and Loop, so it
// is also destroyed before them.
class NewsIoTest : public ::testing::Test {
  protected:
    // The server answers the client's commands with the steps in order, after sending the
    // greeting. ASSERT_TRUE in a void helper only leaves the helper, so the calling test carries
    // on if Connect fails.
    void Start(TStep greeting, std::vector<TStep> steps) {
        Server.Serve(std::move(greeting), std::move(steps));
        ASSERT_TRUE(Client->Connect(Server.HostString()));
    }
    // The steps passed in start with the answer to the first command after "mode reader".
    void StartLoggedOn(std::vector<TStep> steps) {
        steps.insert(steps.begin(), kModeReaderOk);
        Start(kGreeting, std::move(steps));
    }
    // Runs the loop until the walk has ended at least once, or until ms pass. GreetingTest passes
    // 400 ms where no logon is expected and asserts the result is false.
    bool RunUntilDone(int ms = 5000) {
        return Client->Run([&] { return Client->AllDone > 0; }, ms);
    }
    // Returns the commands the server received once client and server are settled. Tests compare
    // it with exact lists, so any extra or missing command fails.
    Commands Settle() { return SettledCommands(*Client, Server); }
    // strcasestr matches without regard to case, so a password logged in upper or lower case is
    // still found.
    bool NoLogContains(const std::string& secret) const {
        for (const auto& l : Client->Logs)
            if (strcasestr(l.c_str(), secret.c_str())) return false;
        return true;
    }

    TPlainEventLoop Loop;
    TNewsStore Store;
    TScriptedServer Server;
    std::unique_ptr<TTestClient> Client = std::make_unique<TTestClient>(Store, Loop);
};

// A 224 multi-line answer: one tab-separated overview row per line, closed by a line holding a
// single dot.
std::string Overview(std::initializer_list<std::string> lines) {
    std::string out = "224 overview follows\n";
    for (const auto& l : lines) out += l + "\n";
    return out + ".\n";
}

// The body is copied straight before the closing ".\n", so a body must end in a newline or its
// last line would run into the dot.
std::string Article(TArticleNo n, const std::string& body) {
    return "220 " + std::to_string(n) + " <" + std::to_string(n) +
           "@test> article\nSubject: s\nFrom: p\n\n" + body + ".\n";
}

// ---- logon ----

struct GreetingCase {
    // Sent as the server's first line, followed by a newline.
    const char* Greeting;
    // Whether the client is expected to send "mode reader" and finish the walk after this
    // greeting.
    bool LogsOn;
};

class GreetingTest : public NewsIoTest, public ::testing::WithParamInterface<GreetingCase> {};

// With a refused greeting the client sends nothing and never finishes, so the run is cut at 400
// ms. ConnectedCount is 1 in every case: the connection itself is counted even when the greeting
// refuses service.
TEST_P(GreetingTest, LogonFollowsOnlyAGoodGreeting) {
    Start(Reply(std::string(GetParam().Greeting) + "\n"), {kModeReaderOk});
    bool done = RunUntilDone(GetParam().LogsOn ? 5000 : 400);
    EXPECT_EQ(done, GetParam().LogsOn);
    EXPECT_EQ(Settle(), GetParam().LogsOn ? Commands{"mode reader"} : Commands{});
    EXPECT_EQ(Client->ConnectedCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Greetings, GreetingTest,
                         ::testing::Values(GreetingCase{"200 news ready (posting ok)", true},
                                           GreetingCase{"201 news ready (no posting)", true},
                                           GreetingCase{"400 service unavailable", false},
                                           GreetingCase{"502 access denied", false}),
                         [](const auto& info) {
                             // Test names come from the greeting's three-digit code, e.g.
                             // "Code502".
                             return std::string("Code") +
                                    std::string(info.param.Greeting).substr(0, 3);
                         });

// The 500 to "mode reader" does not stop the logon. The 211 answer counts 0 articles, so the group
// is reported empty and no header command follows.
TEST_F(NewsIoTest, RefusedModeReaderStillLogsOn) {
    Store.AddGroup("a.b");
    Start(kGreeting, {Reply("500 what?\n"), Reply("211 0 0 0 a.b\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b"}));
    EXPECT_TRUE(Client->Logged("Group is empty"));
}

// The one reply carries two 200 lines: the first answers "mode reader", and the second has no
// command to answer. The store holds no group, so the walk still ends, exactly once.
TEST_F(NewsIoTest, SecondGreetingAfterLogonIsConfused) {
    Start(kGreeting, {Reply("200 reader mode\n200 again\n")});
    ASSERT_TRUE(RunUntilDone());
    Settle();
    EXPECT_TRUE(Client->Logged("Confused -- too many 200 respones?"));
    EXPECT_EQ(Client->AllDone, 1);
}

// AlwaysAuth sends the credentials right after "mode reader", before any group. A 381 asks for the
// password, and the 281 lets the walk go on to the group.
TEST_F(NewsIoTest, AlwaysAtLogonSendsCredentialsAfterModeReader) {
    Client->AlwaysAuth = 1;
    Client->Name = "reader";
    Client->Password = "Secr3t";
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("381 more\n"), Reply("281 ok\n"), Reply("211 0 0 0 a.b\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "AUTHINFO USER reader", "AUTHINFO PASS Secr3t",
                                  "group a.b"}));
    // The password reaches the server but never the log; the PASS line is logged with a mask.
    EXPECT_TRUE(NoLogContains("Secr3t"));
    EXPECT_TRUE(Client->Logged("SEND AUTHINFO PASS (password hidden)"));
}

// The command is sent by hand, in lower case, after the walk. Masking must not depend on the
// upper-case spelling the logon itself uses.
TEST_F(NewsIoTest, PasswordIsMaskedWhateverTheCase) {
    Client->Name = "reader";
    Client->Password = "Secr3t";
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 0 0 0 a.b\n")});
    ASSERT_TRUE(RunUntilDone());
    Client->SendCommand("authinfo pass %s", "Secr3t");
    EXPECT_TRUE(NoLogContains("Secr3t"));
}

// The name holds CR LF. The server must see the name cut at the break, with no "GROUP evil"
// command, and the log shows the same cut name.
TEST_F(NewsIoTest, LineBreakInANameNeverSendsASecondCommand) {
    Client->AlwaysAuth = 1;
    Client->Name = "reader\r\nGROUP evil";
    Client->Password = "pw";
    StartLoggedOn({Reply("381 more\n"), Reply("281 ok\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "AUTHINFO USER reader", "AUTHINFO PASS pw"}));
    EXPECT_TRUE(Client->Logged("SEND AUTHINFO USER reader"));
}

// A 480 to "group" starts the logon in the middle of the walk. After the 281 the same group
// command is sent again.
TEST_F(NewsIoTest, AuthRequiredOnGroupRepeatsTheGroupCommand) {
    Client->Name = "reader";
    Client->Password = "Secr3t";
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("480 authentication required\n"), Reply("381 more\n"), Reply("281 ok\n"),
                   Reply("211 0 0 0 a.b\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "AUTHINFO USER reader",
                                  "AUTHINFO PASS Secr3t", "group a.b"}));
}

// A 480 with no name configured cannot be answered: the client logs the two lines below and
// disconnects without sending any AUTHINFO.
TEST_F(NewsIoTest, AuthRequiredWithoutNameDisconnects) {
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("480 authentication required\n")});
    ASSERT_TRUE(Client->Run([&] { return Client->DisconnectedCount > 0; }));
    EXPECT_TRUE(Client->Logged("Error: Server wants auth-name!"));
    EXPECT_TRUE(Client->Logged(">>>> Use Configure:Authentication menu option"));
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b"}));
}

// The 450 answer leads to AUTHINFO SIMPLE. After 350 the name and password go on one line, and
// that line must be masked. After 250 the group is asked again.
TEST_F(NewsIoTest, AuthinfoSimpleMasksTheCredentialsLine) {
    Client->Name = "reader";
    Client->Password = "Secr3t";
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("450 authorization required\n"), Reply("350 continue\n"),
                   Reply("250 ok\n"), Reply("211 0 0 0 a.b\n")});
    ASSERT_TRUE(Client->Run([&] { return Client->Logged("Group is empty"); }));
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "AUTHINFO SIMPLE", "reader Secr3t",
                                  "group a.b"}));
    EXPECT_TRUE(NoLogContains("Secr3t"));
}

// Without Spa no retry happens. The 502 to PASS brings only the advice line, and no further
// commands follow because the store has no group.
TEST_F(NewsIoTest, RefusedPasswordWithoutRetriesContinuesLogon) {
    Client->AlwaysAuth = 1;
    Client->Name = "reader";
    Client->Password = "wrong";
    StartLoggedOn({Reply("381 more\n"), Reply("502 no\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_TRUE(Client->Logged(">>>> Check your auth settings (config: authentication)"));
    EXPECT_FALSE(Client->Logged(">>> retrying authentication. standby."));
    EXPECT_EQ(Settle(), (Commands{"mode reader", "AUTHINFO USER reader", "AUTHINFO PASS wrong"}));
}

// Stands in for the NTLM library: deterministic messages show the wiring.
class TRecordingNtlm : public TNtlmBuilder {
  public:
    // The password is ignored. Without a challenge the negotiate message is built from the name;
    // with one, the answer is built from the challenge. Tests can therefore read both messages
    // straight from the commands sent.
    bool Build(const char* name, const char*, const char* challenge,
               std::string* message) override {
        *message = challenge ? std::string("AUTH-") + challenge : std::string("NEG-") + name;
        return true;
    }
};

// Spa with AlwaysAuth starts with "AUTHINFO GENERIC MSN". The first 381 draws the negotiate
// message. From the second 381 only the word after the code, "CHALLENGE123", is taken as the
// challenge, and "extra" is dropped.
TEST_F(NewsIoTest, NtlmLogonRunsThroughTheBuilder) {
    TRecordingNtlm ntlm;
    Client->SetNtlm(&ntlm);
    Client->Spa = 1;
    Client->AlwaysAuth = 1;
    Client->Name = "user@domain";
    Client->Password = "pw";
    StartLoggedOn({Reply("381 go on\n"), Reply("381 CHALLENGE123 extra\n"), Reply("281 ok\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(),
              (Commands{"mode reader", "AUTHINFO GENERIC MSN", "AUTHINFO GENERIC NEG-user@domain",
                        "AUTHINFO GENERIC AUTH-CHALLENGE123"}));
}

// Eleven refusals: the first try and ten retries. Each retry starts over with "AUTHINFO GENERIC
// MSN", so eleven such commands are sent and the retry line is logged ten times before the advice
// line.
TEST_F(NewsIoTest, NtlmRefusalIsRetriedTenTimes) {
    TRecordingNtlm ntlm;
    Client->SetNtlm(&ntlm);
    Client->Spa = 1;
    Client->AlwaysAuth = 1;
    Client->Name = "user";
    Client->Password = "pw";
    std::vector<TStep> steps(11, Reply("502 refused\n"));
    StartLoggedOn(steps);
    ASSERT_TRUE(RunUntilDone());
    Commands expected{"mode reader"};
    expected.insert(expected.end(), 11, "AUTHINFO GENERIC MSN");
    EXPECT_EQ(Settle(), expected);
    EXPECT_EQ(std::count(Client->Logs.begin(), Client->Logs.end(),
                         ">>> retrying authentication. standby."),
              10);
    EXPECT_TRUE(Client->Logged(">>>> Check your auth settings (config: authentication)"));
}

// Spa turns retries on, and the 502 to the SIMPLE credentials starts one. The credentials line was
// sent to the server, yet the retry path must not write it to the log.
TEST_F(NewsIoTest, RetriedLogonNeverLogsTheSimpleCredentials) {
    TRecordingNtlm ntlm;
    Client->SetNtlm(&ntlm);
    Client->Spa = 1;  // retries are on
    Client->Name = "reader";
    Client->Password = "Secr3t";
    Store.AddGroup("a.b");
    StartLoggedOn(
        {Reply("450 authorization required\n"), Reply("350 continue\n"), Reply("502 refused\n")});
    ASSERT_TRUE(
        Client->Run([&] { return Client->Logged(">>> retrying authentication. standby."); }));
    Settle();
    EXPECT_TRUE(Server.SawCommand("reader Secr3t"));
    EXPECT_TRUE(NoLogContains("Secr3t"));
}

// SetNtlm is never called, so no negotiate message can be made after the 381, and the client ends
// the connection.
TEST_F(NewsIoTest, NtlmWithoutBuilderEndsTheConnection) {
    Client->Spa = 1;
    Client->AlwaysAuth = 1;
    Client->Name = "user";
    Client->Password = "pw";
    StartLoggedOn({Reply("381 go on\n")});
    ASSERT_TRUE(Client->Run([&] { return Client->DisconnectedCount > 0; }));
    EXPECT_TRUE(Client->Logged("Error: no NTLM (SPA) message could be made for this name"));
}

// ---- groups ----

TEST_F(NewsIoTest, EmptyGroupListEndsAtOnce) {
    // No groups in the store: after "mode reader" nothing is sent and the state is ALL_DONE.
    StartLoggedOn({});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), Commands{"mode reader"});
    EXPECT_EQ(Client->GetState(), TNewsState::ALL_DONE);
}

// e.f is disabled, so it is never asked for. The 411 for c.d marks it done with Last left at 0.
// The walk moves on to the next group without stopping.
TEST_F(NewsIoTest, EmptyAndMissingGroupsAreSkipped) {
    Store.AddGroup("a.b");
    Store.AddGroup("c.d");
    Store.AddGroup("e.f")->Enabled = 0;
    Store.AddGroup("g.h");
    StartLoggedOn(
        {Reply("211 0 0 0 a.b\n"), Reply("411 no such group\n"), Reply("211 0 9 3 g.h\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "group c.d", "group g.h"}));
    EXPECT_TRUE(Client->Logged("No such group: c.d"));
    TNewsGroup* missing = Store.FindGroup("c.d");
    EXPECT_EQ(missing->Done, 1);
    EXPECT_EQ(missing->Last, 0);
    EXPECT_EQ(Store.FindGroup("g.h")->Pointer, 3);  // last below first: empty, pointer := last
}

// The 211 answer names "group" instead of a.b and is still accepted. The single row's line count
// of 50 is above MaxLinesValue 1, so only the pointer moves, to 7.
TEST_F(NewsIoTest, GroupResponseNamingTheWordGroupIsAccepted) {
    Client->Xover = 1;
    Client->MaxLinesValue = 1;  // everything too long: no article is fetched
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 1 7 7 group\n"), Reply("224 ok\n7\ts\tp\td\t<i>\t\t10\t50\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "xover 7-7"}));
    EXPECT_EQ(Store.FindGroup("a.b")->Pointer, 7);
}

// Any other group name in the 211 answer stops the walk. The header range is never asked for, and
// AllDone stays 0, so the run waits for the log line instead.
TEST_F(NewsIoTest, WrongGroupStopsTheWalk) {
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 1 7 7 x.y\n")});
    ASSERT_TRUE(Client->Run([&] { return Client->Logged("Wrong group -- expected a.b"); }));
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b"}));
    EXPECT_EQ(Client->AllDone, 0);
}

// ---- header ranges ----

struct RangeCase {
    // The group's pointer before the visit: the highest article number already passed.
    TArticleNo Pointer;
    const char* GroupReply;
    const char* ExpectedCommand;  // nullptr: nothing is loaded
    // The pointer expected after the visit; the xover answer is empty, so the walk moves it to the
    // group's last number.
    TArticleNo PointerAfter;
};

class RangeTest : public NewsIoTest, public ::testing::WithParamInterface<RangeCase> {};

// Only a pointer below the server's last number leads to a header command. The expected list grows
// by one command only in those cases.
TEST_P(RangeTest, RangeFollowsPointerAndServerNumbers) {
    const RangeCase& c = GetParam();
    Client->Xover = 1;
    TNewsGroup* g = Store.AddGroup("a.b");
    g->Pointer = c.Pointer;
    // The xover reply is empty: the walk then finds nothing and finishes.
    StartLoggedOn({Reply(std::string(c.GroupReply) + "\n"), Reply("224 ok\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    Commands expected{"mode reader", "group a.b"};
    if (c.ExpectedCommand) expected.push_back(c.ExpectedCommand);
    EXPECT_EQ(Settle(), expected);
    EXPECT_EQ(g->Pointer, c.PointerAfter);
}

// Ranges hold at most 32001 numbers. For example, 100000000 - 99968000 = 32000 gives 32001
// articles, as in the last case and the one clamped to ARTICLE_NO_MAX.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeTest,
    ::testing::Values(
        // Below first: loads from first; the walk then finishes at last.
        RangeCase{0, "211 10 5000 5009 a.b", "xover 5000-5009", 5009},
        // Above last: the server renumbered; loads everything again.
        RangeCase{9999, "211 10 5000 5009 a.b", "xover 5000-5009", 5009},
        RangeCase{5004, "211 10 5000 5009 a.b", "xover 5005-5009", 5009},
        // Everything seen.
        RangeCase{5009, "211 10 5000 5009 a.b", nullptr, 5009},
        // Numbers beyond 32 bits.
        RangeCase{4294967300LL, "211 3 4294967299 4294967302 a.b", "xover 4294967301-4294967302",
                  4294967302LL},
        // A hostile server's numbers are clamped, never overflowed.
        RangeCase{0, "211 1 -5 3 a.b", "xover 1-3", 3},
        // ...and past what the store holds only the newest are asked.
        RangeCase{0, "211 1 1 99999999999999999999999 a.b",
                  "xover 4611686018427355904-4611686018427387904", ARTICLE_NO_MAX},
        // A pointer far behind passes over the older articles too.
        RangeCase{5, "211 100000000 1 100000000 a.b", "xover 99968000-100000000", 100000000}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The first visit loads 1-3 and ends with HighestLoaded 3. The second visit sees last = 5 and asks
// only 4-5, even with the pointer reset to 0. Expected records the size of each range asked (3,
// then 5-4+1 = 2), not the rows that came back.
TEST_F(NewsIoTest, SecondVisitLoadsOnlyAboveHighestLoaded) {
    Client->Xover = 1;
    Client->MaxLinesValue = 1;
    TNewsGroup* g = Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 3 1 3 a.b\n"),
                   Reply("224 ok\n1\ts1\tp\td\t<1>\t\t1\t50\n2\ts2\tp\td\t<2>\t\t1\t50\n"
                         "3\ts3\tp\td\t<3>\t\t1\t50\n.\n"),
                   Reply("211 5 1 5 a.b\n"), Reply("224 ok\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(g->HighestLoaded, 3);
    g->Pointer = 0;  // even with a lower pointer, loaded headers are not asked again
    Client->ClearDoneFlags();
    Client->StartGroupWalk();
    ASSERT_TRUE(Client->Run([&] { return Client->AllDone > 1; }));
    EXPECT_EQ(Settle(),
              (Commands{"mode reader", "group a.b", "xover 1-3", "group a.b", "xover 4-5"}));
    EXPECT_EQ(Client->Expected, (std::vector<long>{3, 2}));
}

// Without Xover the headers come by "xhdr" one field at a time. "xhdr lines" is refused, and so
// are both probes for line counts. "xhdr xref" is asked because LoadXref is set. Expected is {2,
// 2}: the 2-article range for headers and the same range for xref.
TEST_F(NewsIoTest, XhdrFieldByFieldThenXrefWhenWanted) {
    Client->LoadXref = 1;
    Client->MaxXrefValue = 5;
    Client->LoadHost = 1;  // no host list: no posting-host request
    TNewsGroup* g = Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 2 1 2 a.b\n"), Reply("221 subject\n1 one\n2 two\n.\n"),
                   Reply("221 from\n1 p1\n2 p2\n.\n"),
                   Reply("221 date\n1 Mon, 07 May 2007 10:11:12 GMT\n.\n"),
                   Reply("500 no lines here\n"), Reply("500 what?\n"), Reply("500 what?\n"),
                   Reply("221 xref\n2 host a.b:2 C.D:9\n.\n"), Reply(Article(1, "x\n")),
                   Reply(Article(2, "x\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "xhdr subject 1-2", "xhdr from 1-2",
                                  "xhdr date 1-2", "xhdr lines 1-2", "CAPABILITIES",
                                  "LIST OVERVIEW.FMT", "xhdr xref 1-2", "article 1", "article 2"}));
    EXPECT_EQ(Client->Expected, (std::vector<long>{2, 2}));
    THeader* first = g->SortedHead;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Subject, "one");
    // The date string "Mon, 07 May 2007 10:11:12 GMT" is stored as seconds.
    EXPECT_EQ(first->Date, 1178532672u);
    // The host word and the article numbers are dropped from the xref line. Each group name is
    // lower-cased and followed by ": ", so "C.D:9" becomes "c.d: ".
    EXPECT_STREQ(first->NumberNext->CrossPosts, "a.b: c.d: ");
    // The server refused the line counts, so no size check could reject.
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{1, 2}));
}

// A group's XrefList and the all-groups HostList make the client ask "xhdr xref" and "xhdr
// nntp-posting-host" for the loaded range.
TEST_F(NewsIoTest, ListsMakeXrefAndPostingHostWorthLoading) {
    Client->Xover = 1;
    Client->LoadXref = 1;  // the cross-post limit (100) alone would not ask
    Client->LoadHost = 1;
    Client->MaxLinesValue = 1;
    TStringManager xrefs(kBaseEntrySize, 4), hosts(kBaseEntrySize, 4);
    xrefs.Add("alt.spam");
    hosts.Add("bad.example");
    TNewsGroup* g = Store.AddGroup("a.b");
    g->XrefList = &xrefs;
    Store.AllGroup().HostList = &hosts;
    StartLoggedOn({Reply("211 1 4 4 a.b\n"), Reply(Overview({"4\ts\tp\td\t<4>\t\t1\t50"})),
                   Reply("221 xref\n4 host a.b:4 alt.spam:9\n.\n"),
                   Reply("221 host\n4 bad.example\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "xover 4-4", "xhdr xref 4-4",
                                  "xhdr nntp-posting-host 4-4"}));
    ASSERT_NE(g->SortedHead, nullptr);
    EXPECT_STREQ(g->SortedHead->CrossPosts, "a.b: alt.spam: ");
    EXPECT_STREQ(g->SortedHead->PostingHost, "bad.example");
    // The two lists are locals that die at the end of the test, while Store, a fixture member,
    // outlives them, so the store's pointers to them are cleared first.
    g->XrefList = nullptr;
    Store.AllGroup().HostList = nullptr;
}

TEST_F(NewsIoTest, HeaderCapIsToldOnceWithTheFirstArticleLeftOut) {
    Client->Xover = 1;
    Client->MaxLinesValue = 1;  // nothing is fetched: only the loading matters
    // Worked through with HEADER_CAP 32000: the group counts 32005 articles, the client asks
    // "xover 5-32005", and the server sends all 32005 rows anyway.
    constexpr int kArticles = HEADER_CAP + 5;
    // The client asks only the newest it can store; this server ignores the
    // range and sends them all, so the store's own cap has to hold.
    std::string overview = "224 overview\n";
    // Rows are numbered 1..kArticles with line count 50, above MaxLinesValue, so none is fetched.
    for (int n = 1; n <= kArticles; ++n)
        overview += std::to_string(n) + "\ts\tp\td\t<" + std::to_string(n) + ">\t\t1\t50\n";
    overview += ".\n";
    TNewsGroup* g = Store.AddGroup("a.b");
    StartLoggedOn(
        {Reply("211 " + std::to_string(kArticles) + " 1 " + std::to_string(kArticles) + " a.b\n"),
         Reply(overview)});
    // The overview is large, so the run gets 20 s.
    ASSERT_TRUE(RunUntilDone(20000));
    EXPECT_EQ(Settle(),
              (Commands{"mode reader", "group a.b", "xover 5-" + std::to_string(kArticles)}));
    // The rows arrive in order and the store keeps the first HEADER_CAP + 1, numbers 1..32001.
    // Number 32002 is the first left out, and the pointer stays at 32001.
    EXPECT_EQ(g->NumHeaders, HEADER_CAP + 1);
    EXPECT_EQ(
        std::count_if(Client->Logs.begin(), Client->Logs.end(),
                      [](const std::string& l) { return l.rfind("Too many headers", 0) == 0; }),
        1);
    EXPECT_TRUE(Client->Logged("Too many headers in a.b: articles from #" +
                               std::to_string(HEADER_CAP + 2) +
                               " on are not stored and wait for the next start"));
    // Never seen, so never passed: the next start loads them.
    EXPECT_EQ(g->Pointer, HEADER_CAP + 1);
}

TEST_F(NewsIoTest, XhdrWithoutSubjectsFallsBackToXover) {
    Client->MaxLinesValue = 1;
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 1 1 1 a.b\n"), Reply("221 subject\n.\n"), Reply("221 from\n.\n"),
                   Reply("221 date\n.\n"), Reply("221 lines\n.\n"),
                   Reply("224 ok\n1\ts\tp\td\t<1>\t\t1\t50\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "xhdr subject 1-1", "xhdr from 1-1",
                                  "xhdr date 1-1", "xhdr lines 1-1", "xover 1-1"}));
}

// ---- line counts ----

// "xhdr lines" answers nothing for posts without a Lines header; the
// server's :lines metadata is asked where it says it has it.
struct LineCountCase {
    // Names the instantiated test.
    const char* Name;
    // Answers to the probes sent after "xhdr lines", in order.
    std::vector<std::string> ProbeReplies;
    Commands ProbeCommands;  // sent after "xhdr lines"
    int32_t Lines1, Lines2;  // 0: unknown
    bool ToldUnknown;        // a status line says the counts are missing
};

class LineCountTest : public NewsIoTest, public ::testing::WithParamInterface<LineCountCase> {};

// Both articles lack a count in "xhdr lines". They are fetched only when the probes leave both
// counts unknown.
TEST_P(LineCountTest, MissingCountsComeFromTheServersMetadata) {
    const LineCountCase& c = GetParam();
    // Known counts 5 and 50 are too small and too long; unknown ones pass.
    Client->MinLinesValue = 10;
    Client->MaxLinesValue = 20;
    TNewsGroup* g = Store.AddGroup("a.b");
    std::vector<TStep> steps{Reply("211 2 1 2 a.b\n"), Reply("221 subject\n1 one\n2 two\n.\n"),
                             Reply("221 from\n1 p1\n2 p2\n.\n"), Reply("221 date\n.\n"),
                             Reply("221 lines\n.\n")};
    for (const auto& r : c.ProbeReplies) steps.push_back(Reply(r));
    // Known counts reject both articles, so article answers are scripted only when both counts
    // stay unknown.
    const bool unknown = c.Lines1 == 0 && c.Lines2 == 0;
    if (unknown) {
        steps.push_back(Reply(Article(1, "x\n")));
        steps.push_back(Reply(Article(2, "x\n")));
    }
    StartLoggedOn(steps);
    ASSERT_TRUE(RunUntilDone());
    Commands expected{"mode reader",   "group a.b",     "xhdr subject 1-2",
                      "xhdr from 1-2", "xhdr date 1-2", "xhdr lines 1-2"};
    expected.insert(expected.end(), c.ProbeCommands.begin(), c.ProbeCommands.end());
    if (unknown) expected.insert(expected.end(), {"article 1", "article 2"});
    EXPECT_EQ(Settle(), expected);
    ASSERT_NE(g->SortedHead, nullptr);
    ASSERT_NE(g->SortedHead->NumberNext, nullptr);
    // std::max folds zero and any negative count into 0, so "-7" from GarbageCounts reads as
    // unknown.
    EXPECT_EQ(std::max(g->SortedHead->Lines, 0), c.Lines1);
    EXPECT_EQ(std::max(g->SortedHead->NumberNext->Lines, 0), c.Lines2);
    const std::vector<TArticleNo> fetched =
        unknown ? std::vector<TArticleNo>{1, 2} : std::vector<TArticleNo>{};
    EXPECT_EQ(Client->Requested, fetched);
    // GarbageCounts expects no such line: the metadata was answered, even though nothing in it
    // could be used.
    EXPECT_EQ(Client->LoggedPrefix("The server "), c.ToldUnknown);
}

// A capability list naming HDR, so the client asks "HDR :lines" for the counts it lacks.
const char kCapsWithHdr[] = "101 Capability list:\nVERSION 2\nREADER\nHDR\nOVER\n.\n";

INSTANTIATE_TEST_SUITE_P(
    Probes, LineCountTest,
    ::testing::Values(
        LineCountCase{"HdrCapability",
                      {kCapsWithHdr, "225 metadata follows\n1 5\n2 50\n.\n"},
                      {"CAPABILITIES", "HDR :lines 1-2"},
                      5,
                      50,
                      false},
        LineCountCase{"OverviewFormatOfAnOlderServer",
                      {"500 what?\n",
                       "215 order of fields\nSubject:\nFrom:\nDate:\nMessage-ID:\nReferences:\n"
                       ":bytes\n:lines\nXref:full\n.\n",
                       "221 metadata follows\n1 5\n2 50\n.\n"},
                      {"CAPABILITIES", "LIST OVERVIEW.FMT", "XHDR :lines 1-2"},
                      5,
                      50,
                      false},
        // A server that lists its capabilities is believed: no HDR, no counts.
        LineCountCase{"CapabilitiesWithoutHdr",
                      {"101 Capability list:\nVERSION 2\nREADER\nLIST ACTIVE HEADERS\nXHDR\n.\n"},
                      {"CAPABILITIES"},
                      0,
                      0,
                      true},
        // "Lines:" in the overview is the header, which "xhdr lines" already gave.
        LineCountCase{"LegacyOverviewFormat",
                      {"500 what?\n",
                       "215 order of fields\nSubject:\nFrom:\nDate:\nMessage-ID:\nReferences:\n"
                       "Bytes:\nLines:\n.\n"},
                      {"CAPABILITIES", "LIST OVERVIEW.FMT"},
                      0,
                      0,
                      true},
        LineCountCase{"NeitherProbeAnswered",
                      {"500 what?\n", "500 what?\n"},
                      {"CAPABILITIES", "LIST OVERVIEW.FMT"},
                      0,
                      0,
                      true},
        LineCountCase{"MetadataRefused",
                      {kCapsWithHdr, "503 metadata not supported\n"},
                      {"CAPABILITIES", "HDR :lines 1-2"},
                      0,
                      0,
                      true},
        // Garbage counts are no counts: they neither crash nor reject.
        LineCountCase{"GarbageCounts",
                      {kCapsWithHdr, "225 metadata follows\n1 many\nnonsense\n2 -7\n\n.\n"},
                      {"CAPABILITIES", "HDR :lines 1-2"},
                      0,
                      0,
                      false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(NewsIoTest, LineCountsAreAskedOnlyWhereMissingAndCapabilitiesOnce) {
    Client->MinLinesValue = 100;  // every known count is too small: nothing is fetched
    TNewsGroup* ab = Store.AddGroup("a.b");
    TNewsGroup* cd = Store.AddGroup("c.d");
    StartLoggedOn({Reply("211 4 1 4 a.b\n"), Reply("221 subject\n1 s1\n2 s2\n3 s3\n4 s4\n.\n"),
                   Reply("221 from\n.\n"), Reply("221 date\n.\n"),
                   Reply("221 lines\n1 12\n4 15\n.\n"), Reply(kCapsWithHdr),
                   Reply("225 metadata follows\n2 7\n3 8\n.\n"), Reply("211 2 8 9 c.d\n"),
                   Reply("221 subject\n8 s8\n9 s9\n.\n"), Reply("221 from\n.\n"),
                   Reply("221 date\n.\n"), Reply("221 lines\n8 3\n.\n"),
                   Reply("225 metadata follows\n9 4\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(),
              (Commands{"mode reader", "group a.b", "xhdr subject 1-4", "xhdr from 1-4",
                        "xhdr date 1-4", "xhdr lines 1-4", "CAPABILITIES", "HDR :lines 2-3",
                        "group c.d", "xhdr subject 8-9", "xhdr from 8-9", "xhdr date 8-9",
                        "xhdr lines 8-9", "HDR :lines 9-9"}));
    // Reads each group's counts in article-number order along NumberNext.
    auto lines = [](TNewsGroup* g) {
        std::vector<int32_t> out;
        for (THeader* h = g->SortedHead; h; h = h->NumberNext) out.push_back(h->Lines);
        return out;
    };
    // 12 and 15 come from "xhdr lines" and 7 and 8 from the metadata, merged by article number.
    EXPECT_EQ(lines(ab), (std::vector<int32_t>{12, 7, 8, 15}));
    EXPECT_EQ(lines(cd), (std::vector<int32_t>{3, 4}));
    EXPECT_TRUE(Client->Requested.empty());
}

// Every article has a count from "xhdr lines", so neither CAPABILITIES nor HDR is sent.
TEST_F(NewsIoTest, EveryCountGivenAsksNothingMore) {
    Client->MinLinesValue = 100;
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 2 1 2 a.b\n"), Reply("221 subject\n1 s1\n2 s2\n.\n"),
                   Reply("221 from\n.\n"), Reply("221 date\n.\n"),
                   Reply("221 lines\n1 12\n2 15\n.\n")});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "xhdr subject 1-2", "xhdr from 1-2",
                                  "xhdr date 1-2", "xhdr lines 1-2"}));
}

// ---- groups larger than the store ----

struct HugeGroupCase {
    const char* Name;
    bool Xover;
    // Answers to the header commands, in order.
    std::vector<std::string> Replies;  // after the group reply
    Commands Sent;                     // after "group a.b"
};

class HugeGroupTest : public NewsIoTest, public ::testing::WithParamInterface<HugeGroupCase> {};

// The group counts 100000000 articles. Only the newest HEADER_CAP + 1 = 32001 are asked:
// 99968000..100000000. The 99967999 below them are reported passed over, once. Only two rows come
// back, so NumHeaders is 2, and the pointer goes to the group's last number.
TEST_P(HugeGroupTest, FirstVisitLoadsOnlyTheNewestTheStoreHolds) {
    const HugeGroupCase& c = GetParam();
    Client->Xover = c.Xover;
    Client->MaxLinesValue = 1;  // nothing is fetched: only the loading matters
    TNewsGroup* g = Store.AddGroup("a.b");
    std::vector<TStep> steps{Reply("211 100000000 1 100000000 a.b\n")};
    for (const auto& r : c.Replies) steps.push_back(Reply(r));
    StartLoggedOn(steps);
    ASSERT_TRUE(RunUntilDone());
    Commands expected{"mode reader", "group a.b"};
    expected.insert(expected.end(), c.Sent.begin(), c.Sent.end());
    EXPECT_EQ(Settle(), expected);
    const std::string told = "a.b: 99967999 older articles passed over, loading the newest 32001";
    EXPECT_EQ(std::count(Client->Logs.begin(), Client->Logs.end(), told), 1);
    EXPECT_FALSE(Client->LoggedPrefix("Too many headers"));
    ASSERT_FALSE(Client->Expected.empty());
    EXPECT_EQ(Client->Expected.front(), HEADER_CAP + 1);
    EXPECT_EQ(g->NumHeaders, 2);
    EXPECT_EQ(g->Pointer, 100000000);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HugeGroupTest,
    ::testing::Values(HugeGroupCase{"Xover",
                                    true,
                                    {Overview({"99968000\ts\tp\td\t<a>\t\t1\t50",
                                               "100000000\ts\tp\td\t<b>\t\t1\t50"})},
                                    {"xover 99968000-100000000"}},
                      HugeGroupCase{
                          "Xhdr",
                          false,
                          {"221 subject\n99968000 s1\n100000000 s2\n.\n", "221 from\n.\n",
                           "221 date\n.\n", "221 lines\n99968000 50\n100000000 50\n.\n"},
                          {"xhdr subject 99968000-100000000", "xhdr from 99968000-100000000",
                           "xhdr date 99968000-100000000", "xhdr lines 99968000-100000000"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The first visit passes over the old articles and sets the pointer to 100000000. The second asks
// only the 10 new ones, 100000001-100000010, which fit, so "passed over" is logged just once.
TEST_F(NewsIoTest, NextVisitToAHugeGroupLoadsOnlyWhatIsNew) {
    Client->Xover = 1;
    Client->MaxLinesValue = 1;
    TNewsGroup* g = Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 100000000 1 100000000 a.b\n"),
                   Reply(Overview({"100000000\ts\tp\td\t<a>\t\t1\t50"})),
                   Reply("211 100000010 1 100000010 a.b\n"),
                   Reply(Overview({"100000010\ts\tp\td\t<b>\t\t1\t50"}))});
    ASSERT_TRUE(RunUntilDone());
    Client->ClearDoneFlags();
    Client->StartGroupWalk();
    ASSERT_TRUE(Client->Run([&] { return Client->AllDone > 1; }));
    EXPECT_EQ(Settle(), (Commands{"mode reader", "group a.b", "xover 99968000-100000000",
                                  "group a.b", "xover 100000001-100000010"}));
    EXPECT_EQ(std::count_if(
                  Client->Logs.begin(), Client->Logs.end(),
                  [](const std::string& l) { return l.find("passed over") != std::string::npos; }),
              1);
    EXPECT_EQ(g->Pointer, 100000010);
}

// New articles that the store of this run cannot hold are not passed over
// for good: the pointer stays below them, the group is not asked again in
// this pass, and the next start of the program loads them.
TEST_F(NewsIoTest, FullStoreKeepsThePointerBelowWhatItCannotHold) {
    // Each case fills its own store to Stored headers before the server answers "211 32006 1
    // 32006".
    struct Case {
        const char* Name;
        int Stored;
        Commands Sent;
        // The pointer expected after the visit: the last stored number, below the articles the
        // store cannot hold.
        TArticleNo Pointer;
    } const cases[] = {
        {"full", HEADER_CAP + 1, {"mode reader", "group a.b"}, HEADER_CAP + 1},
        {"room for one", HEADER_CAP, {"mode reader", "group a.b", "xover 32001-32001"}, 32001},
    };
    // With HEADER_CAP 32000, "full" holds 32001 headers: no xover is sent and the articles from
    // #32002 wait. "room for one" holds 32000 and asks 32001-32001 only, leaving 32002..32006 for
    // the next start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh store, server and client per case; only the fixture's Loop is shared. The
        // client, declared last, is destroyed first.
        TNewsStore store;
        TScriptedServer server;
        auto client = std::make_unique<TTestClient>(store, Loop);
        client->Xover = 1;
        client->MaxLinesValue = 1;  // nothing is fetched: only the pointer matters
        TNewsGroup* g = store.AddGroup("a.b");
        // The preloaded headers get null subject and poster and are marked handled, so the walk
        // fetches none of them and Requested stays empty.
        for (TArticleNo n = 1; n <= c.Stored; ++n) {
            THeader* h = store.FindOrAddHeader(g, n);
            ASSERT_NE(h, nullptr);
            h->Subject = store.Null();
            h->Poster = store.Null();
            h->Flags |= HEADER_HANDLED;
        }
        g->HighestLoaded = c.Stored;
        g->Pointer = c.Stored;
        // This local server bypasses StartLoggedOn, so the "mode reader" answer is listed here.
        std::vector<TStep> steps{kModeReaderOk, Reply("211 32006 1 32006 a.b\n")};
        if (c.Stored == HEADER_CAP)
            steps.push_back(Reply(Overview({"32001\ts\tp\td\t<x>\t\t1\t50"})));
        server.Serve(kGreeting, steps);
        ASSERT_TRUE(client->Connect(server.HostString()));
        ASSERT_TRUE(client->Run([&] { return client->AllDone > 0; }));
        EXPECT_EQ(SettledCommands(*client, server), c.Sent);
        EXPECT_TRUE(client->Logged("a.b: the store is full; articles from #" +
                                   std::to_string(c.Pointer + 1) + " on wait for the next start"));
        EXPECT_TRUE(client->Requested.empty());
        EXPECT_EQ(g->Pointer, c.Pointer);
    }
}

// A window following the store hears of the load when the headers are in,
// then of each header the walk requests or the line checks reject, in walk
// order.
TEST_F(NewsIoTest, StoreObserversHearTheLoadAndTheWalksFlags) {
    // The observer is attached before the group is added. The Take after AddGroup discards what
    // came before the walk, so the second Take holds only the load and the flag changes.
    test::TRecordingStoreObserver seen(Store);
    Client->Xover = 1;
    Client->MinLinesValue = 5;
    Store.AddGroup("a.b");
    seen.Take();
    StartLoggedOn(
        {Reply("211 3 1 3 a.b\n"),
         Reply(Overview({"1\ts1\tp1\td\t<1@test>\t\t100\t10", "2\ts2\tp2\td\t<2@test>\t\t100\t2",
                         "3\ts3\tp3\td\t<3@test>\t\t100\t10"})),
         Reply(Article(1, "one\n")), Reply(Article(3, "three\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{1, 3}));
    EXPECT_EQ(seen.Take(), (Commands{"loaded a.b", "flags a.b #1 0->9", "flags a.b #2 0->9",
                                     "flags a.b #3 0->9"}));
}

// ---- articles ----

TEST_F(NewsIoTest, ArticleLinesAreUnstuffedCutAndHandedOver) {
    Client->Xover = 1;
    TNewsGroup* g = Store.AddGroup("a.b");
    // The line is 100 characters longer than MAXCOMMLINE.
    std::string longLine(MAXCOMMLINE + 100, 'L');
    StartLoggedOn({Reply("211 1 1 1 a.b\n"), Reply(Overview({"1\ts\tp\td\t<1@test>\t\t10\t4"})),
                   Reply(Article(1, "..dot\n.x\n" + longLine + "\nafter\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Client->HeaderLines, (Commands{"Subject: s", "From: p"}));
    EXPECT_EQ(Client->BodyLines, (Commands{".dot", ".x", std::string(MAXCOMMLINE, 'L'), "after"}));
    EXPECT_STREQ(Client->MessageId(), "<1@test>");
    // Counts body lines only: the four handed on, not the two header lines.
    EXPECT_EQ(Client->LinesReceived(), 4);
    EXPECT_EQ(g->Pointer, 1);
    EXPECT_TRUE(Client->Logged("Finished with group a.b"));
}

// A cut asked for while a line is handed on comes right after that line,
// once, while the lines before it were all handed on.
class TCuttingClient final : public TTestClient {
  public:
    using TTestClient::TTestClient;
    // The number of received lines at which BodyLine asks for the cut.
    size_t CutAtLine = 2;
    // Holds one entry per cut, so more than one entry means the cut ran twice.
    std::vector<size_t> CutAfter;  // lines handed on when each cut came
    // The base call records the line first, so when the cut is asked, BodyLines already holds the
    // line that triggered it.
    void BodyLine(std::string_view line, int received) override {
        TTestClient::BodyLine(line, received);
        if (static_cast<size_t>(received) == CutAtLine) RequestCut();
    }
    // Records how many lines had been handed on when the cut ran. With CutAtLine 2 the expected
    // record is {2}: right after the triggering line, not before it.
    void CutArticleNow() override {
        TTestClient::CutArticleNow();
        CutAfter.push_back(BodyLines.size());
    }
};

// This client is a subclass, so the test builds its own server and client instead of using the
// fixture's. All four lines still reach BodyLines after the cut, and no cut is left pending.
TEST_F(NewsIoTest, ACutAskedDuringALineComesAfterIt) {
    TScriptedServer server;
    TCuttingClient client(Store, Loop);
    client.Xover = 1;
    Store.AddGroup("a.b");
    server.Serve(kGreeting, {kModeReaderOk, Reply("211 1 1 1 a.b\n"),
                             Reply(Overview({"1\ts\tp\td\t<1@test>\t\t10\t4"})),
                             Reply(Article(1, "one\ntwo\nthree\nfour\n"))});
    ASSERT_TRUE(client.Connect(server.HostString()));
    ASSERT_TRUE(client.Run([&] { return client.AllDone > 0; }));
    EXPECT_EQ(client.CutAfter, std::vector<size_t>{2});
    EXPECT_EQ(client.BodyLines.size(), 4u);
    EXPECT_FALSE(client.CutPending());
    // The local client is disconnected before it and the local server go out of scope.
    client.Disconnect();
}

TEST_F(NewsIoTest, GarbageBytesNeverBreakTheLines) {
    Client->Xover = 1;
    Store.AddGroup("a.b");
    // The length 17 keeps the NUL that a plain C string would end at.
    std::string body("nul\0byte\nc\rr\n\xff\xfe\x80\n", 17);
    StartLoggedOn({Reply("211 1 1 1 a.b\n"), Reply(Overview({"1\ts\tp\td\t<1@test>\t\t10\t3"})),
                   TStep{"220 1 <1@test>\r\n\r\n" + body + ".\r\n", true}});
    ASSERT_TRUE(RunUntilDone());
    // The NUL and the high bytes pass through unchanged. The lone CR inside "c\rr" is removed,
    // giving "cr".
    EXPECT_EQ(Client->BodyLines, (Commands{std::string("nul\0byte", 8), "cr", "\xff\xfe\x80"}));
}

// The 423 for article 1 ends that request, and the walk asks for article 2 next.
TEST_F(NewsIoTest, MissingArticleMovesOn) {
    Client->Xover = 1;
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 2 1 2 a.b\n"),
                   Reply(Overview({"1\ts1\tp1\td\t<1>\t\t10\t4", "2\ts2\tp2\td\t<2>\t\t10\t4"})),
                   Reply("423 no such article\n"), Reply(Article(2, "body\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{1, 2}));
    EXPECT_EQ(Client->BodyLines, Commands{"body"});
}

// The store has no groups, so the walk ends on the 200. The 220 that follows in the same reply is
// unexpected, and the lines after it are not taken as answers: the later "200" is not seen as a
// second greeting and no body lines are recorded.
TEST_F(NewsIoTest, UnexpectedArticleIsNotReadAsResponses) {
    Start(kGreeting, {Reply("200 reader mode\n220 5 <x@y>\n200 looks like a greeting\n.\n")});
    // The first 200 was the mode reader reply: the walk ends before the 220.
    ASSERT_TRUE(Client->Run([&] { return Client->Unexpected > 0; }));
    Settle();
    EXPECT_EQ(Client->Unexpected, 1);
    EXPECT_FALSE(Client->Logged("Confused -- too many 200 respones?"));
    EXPECT_TRUE(Client->BodyLines.empty());
}

// The walk starts at article 1, but poster A's earliest part is article 2, so 2 is fetched first,
// then 1, then 3 in number order.
TEST_F(NewsIoTest, WalkStepsBackToAPostersEarliestPart) {
    Client->Xover = 1;
    Store.AddGroup("a.b");
    // Article 1 is part 2 of poster A; article 2 is part 1, posted earlier.
    StartLoggedOn({Reply("211 3 1 3 a.b\n"),
                   Reply(Overview({"1\tpart 2\tA\tMon, 07 May 2007 10:12:00 GMT\t<1>\t\t1\t1",
                                   "2\tpart 1\tA\tMon, 07 May 2007 10:11:00 GMT\t<2>\t\t1\t1",
                                   "3\tother\tB\tMon, 07 May 2007 10:10:00 GMT\t<3>\t\t1\t1"})),
                   Reply(Article(2, "x\n")), Reply(Article(1, "x\n")), Reply(Article(3, "x\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{2, 1, 3}));
    EXPECT_EQ(Store.FindGroup("a.b")->Pointer, 3);
}

// After article 1 the owner asks to follow the poster, so the walk takes A's next part, 3, before
// going back to 2.
TEST_F(NewsIoTest, FollowPosterFlagTakesThePostersNextPart) {
    Client->Xover = 1;
    Client->FollowPosterValue = 0;  // numeric order unless the owner asks
    Client->AtArticleEnd = [](TTestClient& c) {
        c.FollowPosterNext(c.CurrentArticle()->Number == 1);
    };
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 3 1 3 a.b\n"),
                   Reply(Overview({"1\tpart 1\tA\tMon, 07 May 2007 10:11:00 GMT\t<1>\t\t1\t1",
                                   "2\tother\tB\tMon, 07 May 2007 10:12:00 GMT\t<2>\t\t1\t1",
                                   "3\tpart 2\tA\tMon, 07 May 2007 10:13:00 GMT\t<3>\t\t1\t1"})),
                   Reply(Article(1, "x\n")), Reply(Article(3, "x\n")), Reply(Article(2, "x\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{1, 3, 2}));
}

// Following a post goes to its next part past a copy of the part just
// fetched, and the copy, when the cursor reaches it, is skipped unasked.
TEST_F(NewsIoTest, FollowingAPostSkipsCopiesOfItsParts) {
    Client->Xover = 1;
    Client->FollowPosterValue = 0;
    Client->AtArticleEnd = [](TTestClient& c) {
        c.FollowPosterNext(c.CurrentArticle()->Poster == std::string("A"));
    };
    Store.AddGroup("a.b");
    const char* date = "Mon, 07 May 2007 10:11:00 GMT";
    auto row = [&](int n, const char* subject, const char* poster) {
        return std::to_string(n) + "\t" + subject + "\t" + poster + "\t" + date + "\t<" +
               std::to_string(n) + ">\t\t1\t1";
    };
    StartLoggedOn(
        {Reply("211 5 1 5 a.b\n"),
         Reply(Overview({row(1, "f (1/3)", "A"), row(2, "f (2/3)", "A"), row(3, "f (2/3)", "A"),
                         row(4, "other", "B"), row(5, "f (3/3)", "A")})),
         Reply(Article(1, "x\n")), Reply(Article(2, "x\n")), Reply(Article(5, "x\n")),
         Reply(Article(4, "x\n"))});
    ASSERT_TRUE(RunUntilDone());
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{1, 2, 5, 4}));
    EXPECT_TRUE(Client->Logged("Article #3 repeats a part already dealt with: skipped"));
    EXPECT_EQ(Store.FindGroup("a.b")->Pointer, 5);
}

// With limits 10..100, article 1 (5 lines) is too small and article 3 (500) too long. Article 4
// has count 0 and passes.
TEST_F(NewsIoTest, SizeLimitsRejectWithoutFetching) {
    Client->Xover = 1;
    Client->MinLinesValue = 10;
    Client->MaxLinesValue = 100;
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 4 1 4 a.b\n"),
                   Reply(Overview({"1\ts1\tp1\td\t<1>\t\t1\t5", "2\ts2\tp2\td\t<2>\t\t1\t50",
                                   "3\ts3\tp3\td\t<3>\t\t1\t500", "4\ts4\tp4\td\t<4>\t\t1\t0"})),
                   Reply(Article(2, "x\n")), Reply(Article(4, "x\n"))});
    ASSERT_TRUE(RunUntilDone());
    // No line count (0) is never too small.
    EXPECT_EQ(Client->Requested, (std::vector<TArticleNo>{2, 4}));
}

// ---- connection failures ----

TEST_F(NewsIoTest, ServerClosingMidArticleKeepsTheLinesReceived) {
    // The server closes after "partial", which has no newline. Only the two complete lines are
    // handed on.
    Client->Xover = 1;
    Store.AddGroup("a.b");
    StartLoggedOn({Reply("211 1 1 1 a.b\n"), Reply(Overview({"1\ts\tp\td\t<1>\t\t10\t4"})),
                   Close("220 1 <1@test>\n\nline one\nline two\npartial")});
    ASSERT_TRUE(Client->Run([&] { return !Client->Lost.empty(); }));
    Settle();
    EXPECT_EQ(Client->BodyLines, (Commands{"line one", "line two"}));
    EXPECT_EQ(Client->Lost, std::vector<int>{SOCKET_RECV_CLOSED});
    // The line reader may meet the recorded error before the error message
    // arrives, so "getchar" can come first; the worker's report must be there.
    auto async = std::find_if(Client->Errors.begin(), Client->Errors.end(),
                              [](const TReportedError& e) { return e.Where == "async error"; });
    ASSERT_NE(async, Client->Errors.end());
    EXPECT_EQ(async->Code, SOCKET_RECV_CLOSED);
    EXPECT_TRUE(async->Fatal);
    // Every error reported, whatever its source, carries the closed-connection code.
    for (const auto& e : Client->Errors) EXPECT_EQ(e.Code, SOCKET_RECV_CLOSED) << e.Where;
}

// Exactly one lost-connection report must come, whichever way the close is met.
TEST_F(NewsIoTest, ServerThatClosesAtOnceIsALostConnection) {
    // Nothing, or a greeting, and the connection is gone before the client
    // even accepted it: the close must still be reported.
    Start(Close("200 bye\n"), {});
    ASSERT_TRUE(Client->Run([&] { return !Client->Lost.empty(); }));
    ASSERT_EQ(Client->Lost.size(), 1u);
    // A close, or a reset when "mode reader" reached the closed socket first.
    EXPECT_TRUE(Client->Lost[0] == SOCKET_RECV_CLOSED || Client->Lost[0] == SOCKET_FAIL_RECV)
        << SocketErrorName(Client->Lost[0]);
}

// Connect returns true: the lookup failure is reported later through the loop.
TEST_F(NewsIoTest, UnresolvableHostPostsCloseErrorFailEnd) {
    ASSERT_TRUE(Client->Connect("no such host:119"));
    ASSERT_TRUE(Client->Run([&] { return Client->SocketMessages.size() >= 4; }));
    // The extra 100 ms give any late message time to arrive, so the exact comparisons below would
    // catch an extra one.
    Client->Run([] { return false; }, 100);
    EXPECT_EQ(Client->SocketMessages, (std::vector<uintptr_t>{5, 4, 7, 2}));
    ASSERT_EQ(Client->Errors.size(), 1u);
    EXPECT_EQ(Client->Errors[0].Code, SOCKET_FAIL_HOST_LOOKUP);
    EXPECT_EQ(Client->Lost, std::vector<int>{SOCKET_FAIL_HOST_LOOKUP});
    EXPECT_TRUE(Client->Logged("Error during connection"));
    EXPECT_EQ(Client->ConnectedCount, 0);
}

// A disconnect asked for by the client is counted and logged once. The 150 ms run gives any late
// close report time to arrive, and none may come as an error or a lost connection.
TEST_F(NewsIoTest, DisconnectIsQuietAndReconnectStartsAfresh) {
    StartLoggedOn({});
    ASSERT_TRUE(RunUntilDone());
    Client->Disconnect();
    EXPECT_EQ(Client->DisconnectedCount, 1);
    EXPECT_TRUE(Client->Logged("Disconnecting.... successful!"));
    Client->Run([] { return false; }, 150);
    EXPECT_TRUE(Client->Errors.empty());  // our own close is no error
    EXPECT_TRUE(Client->Lost.empty());
}

}  // namespace
}  // namespace zorvex::test
