// Article commands sent ahead of the walk, against the scripted server: the
// walk takes the same articles in the same order, with the same status
// lines, whatever the depth; answers it did not take are read and dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "library/diagsink.h"
#include "nntp/newsio.h"
#include "support/scripted_server.h"
#include "support/test_client.h"

namespace zorvex::test {
namespace {

using Commands = std::vector<std::string>;
using Numbers = std::vector<TArticleNo>;

const TStep kGreeting{"200 scripted server ready\n"};

std::string Overview(const std::vector<std::string>& rows) {
    std::string out = "224 overview follows\n";
    for (const auto& r : rows) out += r + "\n";
    return out + ".\n";
}

std::string Row(int n, const std::string& subject, const std::string& poster) {
    return std::to_string(n) + "\t" + subject + "\t" + poster +
           "\tMon, 07 May 2007 10:11:00 GMT\t<" + std::to_string(n) + ">\t\t1\t1";
}

std::string Article(TArticleNo n) {
    return "220 " + std::to_string(n) + " <" + std::to_string(n) +
           "@test> article\nSubject: s\nFrom: p\n\nbody of " + std::to_string(n) + "\n.\n";
}

// Counts the client's diagnostics of the pipeline; read by the server's
// thread.
class TPipelineDiagnostics final : public TDiagnosticSink {
  public:
    bool Enabled() const override { return true; }
    void Write(const char* tag, const char* text) override {
        if (std::string(tag) != "pipeline") return;
        if (std::string(text).rfind("SEND ", 0) == 0) ++Ahead;
        if (std::string(text).rfind("dropped ", 0) == 0) ++Dropped;
    }
    std::atomic<int> Ahead{0}, Dropped{0};
};

// One client and server pair for a run at one depth.
struct TRun {
    TPipelineDiagnostics Diagnostics;
    TPlainEventLoop Loop;
    TNewsStore Store;
    TScriptedServer Server;
    std::unique_ptr<TTestClient> Client = std::make_unique<TTestClient>(Store, Loop);

    TRun(int depth, std::function<void(TTestClient&)> atEnd = {}) {
        Client->Xover = 1;
        Client->PipelineValue = depth;
        Client->FollowPosterValue = false;
        Client->AtArticleEnd = std::move(atEnd);
        Store.AddGroup("a.b");
        Client->SetDiagnostics(&Diagnostics);
    }
    void Start(std::vector<TStep> steps) {
        steps.insert(steps.begin(), TStep{"200 reader mode\n"});
        Server.Serve(kGreeting, std::move(steps));
        ASSERT_TRUE(Client->Connect(Server.HostString()));
    }
    bool RunUntilDone() {
        return Client->Run([&] { return Client->AllDone > 0; });
    }
    int ArticleCommands() {
        Commands seen = Server.Received();
        return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](const std::string& c) {
            return c.rfind("article ", 0) == 0;
        }));
    }
    // Answers only once the client has sent this many article commands
    // (the one waited for and the rest ahead): they were in flight together.
    TStep After(int commands, std::string reply, bool closeAfter = false) {
        return TStep{std::move(reply), false, closeAfter,
                     [this, commands] { return 1 + Diagnostics.Ahead >= commands; }};
    }
    Commands ArticlesAsked() {
        Commands out;
        for (const std::string& c : SettledCommands(*Client, Server))
            if (c.rfind("article ", 0) == 0) out.push_back(c);
        return out;
    }
};

// Each case: the group's overview, what the owner answers at each article's
// end, and the articles as the server is asked for them at depth 1 and at
// the case's depth. The walk must come out the same at both.
struct PipelineCase {
    const char* Name;
    int Depth;
    std::vector<std::string> Rows;
    std::function<void(TTestClient&)> AtEnd;
    Numbers AskedOneByOne;            // the walk's order
    Numbers AskedOnTheWire;           // with the pipeline: ahead, dropped and asked again
    std::vector<TArticleNo> Missing;  // answered 430
};

void PrintTo(const PipelineCase& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<TStep> Script(TRun& run, const PipelineCase& c, const Numbers& asked, int depth) {
    std::vector<TStep> steps = {TStep{"211 9 1 9 a.b\n"}, TStep{Overview(c.Rows)}};
    for (size_t i = 0; i < asked.size(); ++i) {
        TArticleNo n = asked[i];
        std::string reply = std::count(c.Missing.begin(), c.Missing.end(), n)
                                ? "430 no such article\n"
                                : Article(n);
        // The first answer waits for the whole window, so that it really is
        // in flight.
        int window = std::min<int>(depth, static_cast<int>(asked.size()));
        steps.push_back(i == 0 ? run.After(window, reply) : TStep{reply});
    }
    return steps;
}

// The status lines with the servers' port numbers left out.
Commands WithoutPorts(Commands lines) {
    for (std::string& l : lines)
        for (const std::string mark : {"127.0.0.1:", "on port "})
            if (size_t at = l.find(mark); at != std::string::npos)
                l.erase(at + mark.size(),
                        l.find_first_not_of("0123456789", at + mark.size()) - (at + mark.size()));
    return lines;
}

class NewsIoPipelineWalkTest : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(NewsIoPipelineWalkTest, TheWalkIsTheSameAsOneAtATime) {
    const PipelineCase& c = GetParam();
    TRun single(1, c.AtEnd);
    single.Start(Script(single, c, c.AskedOneByOne, 1));
    ASSERT_TRUE(single.RunUntilDone());
    TRun piped(c.Depth, c.AtEnd);
    piped.Start(Script(piped, c, c.AskedOnTheWire, c.Depth));
    ASSERT_TRUE(piped.RunUntilDone());

    EXPECT_EQ(single.Client->Requested, c.AskedOneByOne);
    Commands wire;
    for (TArticleNo n : c.AskedOnTheWire) wire.push_back("article " + std::to_string(n));
    EXPECT_EQ(piped.ArticlesAsked(), wire);
    EXPECT_EQ(piped.Client->Requested, single.Client->Requested);
    EXPECT_EQ(piped.Client->BodyLines, single.Client->BodyLines);
    EXPECT_EQ(piped.Client->HeaderLines, single.Client->HeaderLines);
    // The status lines too: requests made ahead show when the walk takes
    // them, and dropped answers are not shown at all.
    EXPECT_EQ(WithoutPorts(piped.Client->Logs), WithoutPorts(single.Client->Logs));
    EXPECT_EQ(piped.Store.FindGroup("a.b")->Pointer, single.Store.FindGroup("a.b")->Pointer);
    for (int n = 1; n <= static_cast<int>(c.Rows.size()); ++n) {
        THeader* a = nullptr;
        THeader* b = nullptr;
        for (THeader* h = single.Store.FindGroup("a.b")->SortedHead; h; h = h->NumberNext)
            if (h->Number == n) a = h;
        for (THeader* h = piped.Store.FindGroup("a.b")->SortedHead; h; h = h->NumberNext)
            if (h->Number == n) b = h;
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->Flags, b->Flags) << "flags of article " << n;
    }
    EXPECT_EQ(piped.Client->Unexpected, 0);
    EXPECT_EQ(piped.Client->ArticlesInFlight(), 0);
    EXPECT_EQ(piped.Diagnostics.Dropped, c.AskedOnTheWire.size() - c.AskedOneByOne.size());
}

// The owner follows a post to its next part when the part counter says
// there is one: what the look-ahead expects.
void FollowParts(TTestClient& c) {
    std::string subject = c.CurrentArticle()->Subject;
    c.FollowPosterNext(subject.find("(1/2)") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, NewsIoPipelineWalkTest,
    ::testing::Values(
        PipelineCase{"InNumberOrder",
                     3,
                     {Row(1, "a", "A"), Row(2, "b", "B"), Row(3, "c", "C"), Row(4, "d", "D")},
                     {},
                     {1, 2, 3, 4},
                     {1, 2, 3, 4},
                     {}},
        PipelineCase{
            "DeeperThanTheGroup", 8, {Row(1, "a", "A"), Row(2, "b", "B")}, {}, {1, 2}, {1, 2}, {}},
        PipelineCase{"OneMissingInTheWindow",
                     3,
                     {Row(1, "a", "A"), Row(2, "b", "B"), Row(3, "c", "C"), Row(4, "d", "D")},
                     {},
                     {1, 2, 3, 4},
                     {1, 2, 3, 4},
                     {2}},
        // The parts of a post come first, as the owner follows them.
        PipelineCase{"FollowingAPostAsForeseen",
                     4,
                     {Row(1, "f (1/2)", "A"), Row(2, "other", "B"), Row(3, "f (2/2)", "A")},
                     FollowParts,
                     {1, 3, 2},
                     {1, 3, 2},
                     {}},
        // The owner follows where the subject says nothing: article 2 was
        // asked ahead and is dropped, then asked again at its turn.
        PipelineCase{"ChangeOfMind",
                     3,
                     {Row(1, "part 1", "A"), Row(2, "other", "B"), Row(3, "part 2", "A")},
                     [](TTestClient& c) { c.FollowPosterNext(c.CurrentArticle()->Number == 1); },
                     {1, 3, 2},
                     {1, 2, 3, 2},
                     {}},
        // Lines limits are foreseen: article 2 is never asked for.
        PipelineCase{"RejectedUnasked",
                     3,
                     {Row(1, "a", "A"), "2\tb\tB\tMon, 07 May 2007 10:11:00 GMT\t<2>\t\t1\t90000",
                      Row(3, "c", "C")},
                     {},
                     {1, 3},
                     {1, 3},
                     {}}),
    [](const auto& info) { return std::string(info.param.Name); });

class NewsIoPipelineTest : public ::testing::Test {};

// The answer to the article the walk waits for asks for a logon: the
// answers to the requests behind it are dropped, and after the logon the
// walk asks again for its article, then for the next one.
TEST_F(NewsIoPipelineTest, LogonAskedMidPipelineRepeatsTheWaitedArticle) {
    TRun run(3);
    run.Client->Name = "user";
    run.Client->Password = "secret";
    run.Start({TStep{"211 3 1 3 a.b\n"},
               TStep{Overview({Row(1, "a", "A"), Row(2, "b", "B"), Row(3, "c", "C")})},
               run.After(3, Article(1)), TStep{"480 logon first\n"}, TStep{"480 logon first\n"},
               TStep{"381 password\n"}, TStep{"281 welcome\n"}, TStep{Article(2)},
               TStep{Article(3)}});
    ASSERT_TRUE(run.RunUntilDone());
    EXPECT_EQ(
        SettledCommands(*run.Client, run.Server),
        (Commands{"mode reader", "group a.b", "xover 1-3", "article 1", "article 2", "article 3",
                  "AUTHINFO USER user", "AUTHINFO PASS secret", "article 2", "article 3"}));
    EXPECT_EQ(run.Client->BodyLines, (Commands{"body of 1", "body of 2", "body of 3"}));
    EXPECT_EQ(run.Store.FindGroup("a.b")->Pointer, 3);
}

// A stop after the article being received: the requests ahead are never
// decoded, stay unhandled and keep the pointer below them.
TEST_F(NewsIoPipelineTest, StopWithRequestsInFlight) {
    TRun run(4, [](TTestClient& c) { c.StopAfterArticle(false); });
    run.Start(
        {TStep{"211 4 1 4 a.b\n"},
         TStep{Overview({Row(1, "a", "A"), Row(2, "b", "B"), Row(3, "c", "C"), Row(4, "d", "D")})},
         run.After(4, Article(1)), TStep{Article(2)}, TStep{Article(3)}, TStep{Article(4)}});
    ASSERT_TRUE(run.RunUntilDone());
    EXPECT_EQ(run.ArticlesAsked(), (Commands{"article 1", "article 2", "article 3", "article 4"}));
    EXPECT_EQ(run.Client->Requested, Numbers{1});
    EXPECT_EQ(run.Client->BodyLines, Commands{"body of 1"});
    EXPECT_EQ(run.Client->Unexpected, 0);
    TNewsGroup* g = run.Store.FindGroup("a.b");
    EXPECT_EQ(g->Pointer, 1);
    for (THeader* h = g->SortedHead; h; h = h->NumberNext)
        EXPECT_EQ((h->Flags & HEADER_HANDLED) != 0, h->Number == 1) << "article " << h->Number;
}

// Jumping to another group with requests in flight: their answers come before the
// next group's and are dropped.
TEST_F(NewsIoPipelineTest, GroupEndDropsTheAnswersAhead) {
    TRun run(3, [](TTestClient& c) {
        if (std::string(c.CurrentGroup()->Name) == "a.b") c.JumpToGroup(1);
    });
    run.Store.AddGroup("c.d");
    run.Start({TStep{"211 3 1 3 a.b\n"},
               TStep{Overview({Row(1, "a", "A"), Row(2, "b", "B"), Row(3, "c", "C")})},
               run.After(3, Article(1)), TStep{Article(2)}, TStep{Article(3)},
               TStep{"211 1 7 7 c.d\n"}, TStep{Overview({Row(7, "x", "X")})}, TStep{Article(7)}});
    // The group left early waits for the next start; the walk would come
    // back to it after c.d.
    bool finished = run.Client->Run([&] { return run.Client->Logged("Finished with group c.d"); });
    SettledCommands(*run.Client, run.Server);
    ASSERT_TRUE(finished);
    EXPECT_EQ(run.Client->RequestedIn,
              (std::vector<std::pair<std::string, TArticleNo>>{{"a.b", 1}, {"c.d", 7}}));
    EXPECT_EQ(run.Client->BodyLines, (Commands{"body of 1", "body of 7"}));
    EXPECT_EQ(run.Store.FindGroup("a.b")->Pointer, 1);
    EXPECT_EQ(run.Store.FindGroup("c.d")->Pointer, 7);
}

// The server closes with three requests in flight: nothing is left in
// flight, the three are not handled, and a new connection asks for them.
TEST_F(NewsIoPipelineTest, ServerClosingWithThreeInFlight) {
    TRun run(4);
    std::vector<TStep> first = {
        TStep{"200 reader mode\n"}, TStep{"211 4 1 4 a.b\n"},
        TStep{Overview({Row(1, "a", "A"), Row(2, "b", "B"), Row(3, "c", "C"), Row(4, "d", "D")})},
        run.After(4, Article(1), true)};
    std::vector<TStep> second = {TStep{"200 reader mode\n"}, TStep{"211 4 1 4 a.b\n"},
                                 TStep{Article(2)}, TStep{Article(3)}, TStep{Article(4)}};
    run.Server.ServeSessions({{kGreeting, first}, {kGreeting, second}});
    ASSERT_TRUE(run.Client->Connect(run.Server.HostString()));
    ASSERT_TRUE(run.Client->Run([&] { return !run.Client->Lost.empty(); }));
    run.Client->Disconnect();
    EXPECT_EQ(run.Client->ArticlesInFlight(), 0);
    EXPECT_EQ(run.Client->BodyLines, Commands{"body of 1"});
    TNewsGroup* g = run.Store.FindGroup("a.b");
    // Article 2 was the one waited for: putting it back is the owner's
    // part (the cut article); 3 and 4 were only asked ahead.
    for (THeader* h = g->SortedHead; h; h = h->NumberNext)
        EXPECT_EQ((h->Flags & HEADER_HANDLED) != 0, h->Number <= 2) << "article " << h->Number;
    for (THeader* h = g->SortedHead; h; h = h->NumberNext)
        if (h->Number == 2) h->Flags &= ~(HEADER_HANDLED | HEADER_REQUESTED);
    g->Done = 0;
    ASSERT_TRUE(run.Client->Connect(run.Server.HostString()));
    ASSERT_TRUE(run.RunUntilDone());
    EXPECT_EQ(run.Client->BodyLines,
              (Commands{"body of 1", "body of 2", "body of 3", "body of 4"}));
    EXPECT_EQ(g->Pointer, 4);
}

}  // namespace
}  // namespace zorvex::test
