// Keeping several "article" commands in flight ([misc] pipeline) must change
// nothing but speed: the same group, served by content so the client may send
// ahead, is run with pipeline 1, 2 and 8, each in a fresh home, and the
// download tree, the daily log, the saved settings and the status lines must
// come out the same. The server shows whether commands were really in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/newsapp.h"
#include "library/fileio.h"
#include "library/profile.h"
#include "support/article_server.h"
#include "support/encoders.h"
#include "support/inn_env.h"
#include "support/recording_view.h"
#include "support/tempdir.h"
#include "support/textfiles.h"

namespace zorvex::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char* const GROUP = "a.b";
const int PIPELINES[] = {1, 2, 8};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The first lines where two runs part, with a few lines of context, for a
// failure message that shows what differs rather than only that it does.
std::string FirstDifference(const Lines& expected, const Lines& actual) {
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    if (at == expected.size() && at == actual.size()) return "";
    std::string out = "first difference at line " + std::to_string(at + 1) + " (of " +
                      std::to_string(expected.size()) + " and " + std::to_string(actual.size()) +
                      "):\n";
    const size_t from = at >= 2 ? at - 2 : 0;
    for (size_t i = from; i < at; ++i) out += "    " + expected[i] + "\n";
    for (size_t i = at; i < expected.size() && i < at + 4; ++i) out += "  - " + expected[i] + "\n";
    if (at >= expected.size()) out += "  - <no more lines>\n";
    for (size_t i = at; i < actual.size() && i < at + 4; ++i) out += "  + " + actual[i] + "\n";
    if (at >= actual.size()) out += "  + <no more lines>\n";
    return out;
}

// ------------------------------------------------------------ posts --

// One part of a yEnc post cut into parts of partSize bytes.
std::string YencPart(const std::string& name, const std::string& data, int part, int parts,
                     size_t partSize) {
    const size_t begin = static_cast<size_t>(part - 1) * partSize;
    const std::string chunk = data.substr(begin, partSize);
    char crc[16];
    std::string out;
    if (parts == 1) {
        out = "=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name + "\n";
    } else {
        out = "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(parts) +
              " line=128 size=" + std::to_string(data.size()) + " name=" + name +
              "\n=ypart begin=" + std::to_string(begin + 1) +
              " end=" + std::to_string(begin + chunk.size()) + "\n";
    }
    for (const std::string& l : YencDataLines(chunk)) out += l + "\n";
    snprintf(crc, sizeof crc, "%08x", BitwiseCrc32(chunk));
    out += "=yend size=" + std::to_string(chunk.size());
    if (parts > 1) out += " part=" + std::to_string(part) + " pcrc32=" + crc;
    if (parts == 1) out += std::string(" crc32=") + crc;
    return out + "\n";
}

struct TFilePost {
    std::string Name;  // as the yEnc header names it
    std::string Poster;
    std::string Data;
    size_t PartSize;
    int Parts() const { return static_cast<int>((Data.size() + PartSize - 1) / PartSize); }
    TServedArticle Part(int part) const {
        const int parts = Parts();
        std::string subject = "\"" + Name + "\" yEnc";
        if (parts > 1) subject += " (" + std::to_string(part) + "/" + std::to_string(parts) + ")";
        return {subject, Poster, "Sat, 12 Dec 2026 12:00:00 GMT", "",
                YencPart(Name, Data, part, parts, PartSize)};
    }
};

std::string Talk(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += "just talk, line " + std::to_string(i) + "\n";
    return out;
}

// A group as uploaders leave it: the parts of several posts interleaved
// and out of order under one Date, a part the server lost, a plain talk
// article, a poster the lockout list keeps out, a note below the line
// limit and a file whose name tries to leave the download directory.
struct TRealisticGroup {
    TFilePost A{"a.bin", "pa@x", Noise(6000, 31), 2000};
    TFilePost B{"b.bin", "pb@x", Noise(5500, 32), 2000};
    TFilePost C{"c.bin", "pc@x", Noise(6000, 33), 2000};  // part 2 lost
    TFilePost D{"d.bin", "pd@x", Noise(3000, 34), 2000};
    TFilePost Single{"single.bin", "ps@x", Noise(2500, 35), 4000};
    TFilePost Spam{"spam.bin", "spammer@x", Noise(900, 36), 4000};
    TFilePost Hostile{"../../escape-pipeline.bin", "ph@x", Noise(1200, 37), 4000};
    static constexpr long long LOST = 12, SPAM = 7, NOTE = 11;

    std::map<long long, TServedArticle> Articles() const {
        return {
            {1, B.Part(2)},
            {2, A.Part(1)},
            {3, {"hello all", "pt@x", "Sat, 12 Dec 2026 12:00:00 GMT", "", Talk(8)}},
            {4, B.Part(1)},
            {5, A.Part(3)},
            {6, C.Part(1)},
            {SPAM, Spam.Part(1)},
            {8, A.Part(2)},
            {9, C.Part(3)},
            {10, Single.Part(1)},
            {NOTE, {"short note", "pn@x", "Sat, 12 Dec 2026 12:00:00 GMT", "", Talk(2)}},
            {LOST, C.Part(2)},
            {13, B.Part(3)},
            {14, Hostile.Part(1)},
            {15, D.Part(2)},
            {16, D.Part(1)},
        };
    }
};

// Small single-part files 1..count, p1..pcount, 2000 to 2900 bytes.
std::map<long long, TServedArticle> SmallFiles(int count) {
    std::map<long long, TServedArticle> articles;
    for (int i = 1; i <= count; ++i) {
        TFilePost post{"f" + std::to_string(i) + ".bin", "p" + std::to_string(i) + "@x",
                       Noise(2000 + 100 * (i % 10), 100 + i), 4000};
        articles[i] = post.Part(1);
    }
    return articles;
}

std::string SmallFileData(int i) {
    return Noise(2000 + 100 * (i % 10), 100 + i);
}

// About 1,600 lines of yEnc: long enough to be cut short.
TFilePost BigPost(const std::string& name, const std::string& poster, uint32_t seed) {
    return {name, poster, Noise(200000, seed), 400000};
}

// ------------------------------------------------------------- runs --

struct TRunSetup {
    std::map<long long, TServedArticle> Articles;
    std::set<long long> Lost;
    int CloseSession = -1, CloseAtK = 0, CloseInFlight = 0;
    std::string Misc;      // more [misc] keys
    std::string Sections;  // more sections
    std::string Lockouts;  // lockout.lst
    // Asks for a graceful stop (with exit) when this status line shows.
    std::string StopAt;
};

// What a run leaves behind, with the home directory written as <home> and
// what is only timing masked.
struct TRunResult {
    std::map<std::string, std::string> Tree;  // relative path under dl -> bytes
    Lines Log;                                // the daily log
    Lines Ini;                                // "[section] key=value", sorted
    Lines Status;
    Lines Commands;  // what the server received
    int MaxInFlight = 0;
    int Connections = 0;  // the server accepted
    std::vector<int> UnansweredAtClose;
    std::map<long long, int> Asked;
    bool Exited = false;
    std::string Pointer;  // [grouplist] 0
};

class TPipelineRun {
  public:
    explicit TPipelineRun(int pipeline) : Pipeline(pipeline) {}
    ~TPipelineRun() { App.reset(); }

    // One run over a fresh server with the setup; a second call runs again
    // in the same home (a new server with the same articles).
    TRunResult Run(const TRunSetup& setup) {
        Server = std::make_unique<TArticleServer>();
        Server->SetGroup(GROUP, setup.Articles);
        for (long long n : setup.Lost) Server->Lose(n);
        if (setup.CloseSession >= 0)
            Server->CloseAfterArticle(setup.CloseSession, setup.CloseAtK, setup.CloseInFlight);
        // Enough held for the evidence, never more than the client may send.
        Server->HoldFirstAnswerUntilQueued(std::min(Pipeline, 3));
        Server->Start();
        if (!setup.Lockouts.empty())
            ReplaceFileAtomically(Home.File("lockout.lst"), setup.Lockouts, nullptr);
        // The pointer of an earlier run stays.
        std::string pointer = "0";
        if (Runs > 0) {
            TProfile p;
            p.Load(Home.File("vantrel.ini"));
            std::istringstream entry(p.GetString("grouplist", "0", "", 255));
            std::string name, enabled;
            entry >> name >> enabled >> pointer;
        }
        std::ofstream(Home.File("vantrel.ini"))
            << "[connection]\nhost=" << Server->HostString()
            << "\n[paths]\ndownload=" << Home.File("dl")
            << "\n[misc]\nmaintain_newsrc=0\nxover=1\nminfreespace=0\npipeline=" << Pipeline << "\n"
            << setup.Misc << "[log]\ntrim_old_logs=0\n"
            << setup.Sections << "\n[grouplist]\n0=" << GROUP << " 1 " << pointer << "\n";
        ++Runs;

        View.Status.clear();
        View.Logged.clear();
        View.Answers = {ANSWER_YES};  // the graceful stop exits too
        bool stopAsked = false;
        View.OnStatus = [&](const std::string& line) {
            if (setup.StopAt.empty() || stopAsked || line != setup.StopAt) return;
            stopAsked = true;
            App->News().GracefulDisconnectCommand();
        };
        TStartup startup;
        startup.HomeDir = Home.Path();
        startup.SettingsPath = Home.File("vantrel.ini");
        startup.Switches.Autostart = 1;
        startup.Switches.Autoexit = 1;
        App = std::make_unique<TNewsApp>(startup, View, Loop);
        TRunResult r;
        TStartResult started = App->Start();
        EXPECT_EQ(started.ExitCode, 0) << started.Error;
        if (started.ExitCode == 0)
            r.Exited = Loop.RunUntil([&] { return App->Exited(); }, std::chrono::seconds(60));
        App.reset();
        View.OnStatus = nullptr;
        Collect(&r);
        Server.reset();
        return r;
    }

    const int Pipeline;
    TTempDir Home;

  private:
    std::string Masked(const std::string& line) const {
        return ReplaceAll(line, Home.Path(), "<home>");
    }

    void Collect(TRunResult* r) {
        const fs::path dl = Home.File("dl");
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dl, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file())
                r->Tree[fs::relative(it->path(), dl).string()] = ReadWhole(it->path());
        for (const auto& entry : fs::directory_iterator(Home.Path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("news", 0) == 0 && entry.path().extension() == ".log")
                for (const std::string& line : SplitLines(ReadWhole(entry.path())))
                    r->Log.push_back(Masked(line));
        }
        std::string section;
        for (std::string line : SplitLines(ReadWhole(Home.File("vantrel.ini")))) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == ';') continue;
            if (line.front() == '[') {
                section = line;
                continue;
            }
            // The one key that must differ, and the server's port.
            if (section == "[misc]" && line.rfind("pipeline=", 0) == 0) continue;
            if (section == "[connection]" && line.rfind("host=", 0) == 0) continue;
            r->Ini.push_back(section + " " + Masked(line));
        }
        std::sort(r->Ini.begin(), r->Ini.end());
        TProfile p;
        p.Load(Home.File("vantrel.ini"));
        r->Pointer = p.GetString("grouplist", "0", "<absent>", 255);
        // Each run has a server of its own: its port is no difference. No
        // status line carries a clock time, rate or duration (those go to
        // the progress display), so nothing else is masked.
        const std::string port = std::to_string(Server->Port());
        for (const std::string& line : View.Status)
            r->Status.push_back(
                ReplaceAll(ReplaceAll(Masked(line), Server->HostString(), "<server>"),
                           "port " + port, "port <port>"));
        r->Commands = Server->Received();
        r->MaxInFlight = Server->MaxArticlesInFlight();
        r->Connections = Server->Accepted();
        r->UnansweredAtClose = Server->UnansweredAtClose();
        for (const std::string& c : r->Commands)
            if (c.rfind("article ", 0) == 0) ++r->Asked[std::atoll(c.c_str() + 8)];
    }

    TPlainEventLoop Loop;
    TRecordingView View;
    std::unique_ptr<TArticleServer> Server;
    std::unique_ptr<TNewsApp> App;
    int Runs = 0;
};

Lines TreeLines(const TRunResult& r) {
    Lines lines;
    for (const auto& [path, bytes] : r.Tree)
        lines.push_back(path + " " + std::to_string(bytes.size()) + " bytes crc " +
                        std::to_string(BitwiseCrc32(bytes)));
    return lines;
}

std::string Listing(const Lines& lines) {
    std::string out;
    for (const std::string& l : lines) out += "    " + l + "\n";
    return out;
}

// Everything the user keeps from a run is the same as the first run's.
void ExpectSameResult(const TRunResult& first, const TRunResult& other, int pipeline,
                      bool statusLines = true) {
    SCOPED_TRACE("pipeline " + std::to_string(pipeline) + " against pipeline 1");
    EXPECT_TRUE(other.Exited) << "the run did not end";
    const std::string tree = FirstDifference(TreeLines(first), TreeLines(other));
    EXPECT_TRUE(tree.empty()) << "download tree differs, " << tree;
    const std::string log = FirstDifference(first.Log, other.Log);
    EXPECT_TRUE(log.empty()) << "daily log differs, " << log;
    const std::string ini = FirstDifference(first.Ini, other.Ini);
    EXPECT_TRUE(ini.empty()) << "saved settings differ, " << ini;
    if (statusLines) {
        const std::string status = FirstDifference(first.Status, other.Status);
        EXPECT_TRUE(status.empty()) << "status lines differ, " << status;
    }
}

// The log lines that name a file under dl, by that path.
std::map<std::string, Lines> LogLinesByFile(const TRunResult& r) {
    std::map<std::string, Lines> byFile;
    const std::regex named(R"(^\[[A-Z ]+\] (<home>/dl/\S+))");
    for (const std::string& line : r.Log) {
        std::smatch m;
        if (std::regex_search(line, m, named)) byFile[m[1]].push_back(line);
    }
    return byFile;
}

bool LoggedAs(const TRunResult& r, const std::string& tag, const std::string& file) {
    return std::any_of(r.Log.begin(), r.Log.end(), [&](const std::string& l) {
        return l.rfind(tag + " <home>/dl/" + file, 0) == 0;
    });
}

// ------------------------------------------- the server's own evidence --

// The server the tests below rely on: answers in order whatever was sent
// ahead, and counts what was in flight only when it really was.
class ArticleServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Server.SetGroup(GROUP, {{1, {"one", "p1@x", "d", "", ".starts with a dot\nplain\n"}},
                                {2, {"two", "p2@x", "d", "", "lost\n"}},
                                {3, {"three", "p3@x", "d", "X-Extra: yes\n", "a\nb\nc\n"}}});
        Server.Lose(2);
    }
    // Lines up to and with the ".", or the one status line of an error.
    static Lines Reply(TNntpLines& nntp) {
        Lines lines{nntp.ReadLine()};
        if (lines[0].rfind("22", 0) != 0) return lines;
        while (lines.back() != "." && lines.size() < 100) lines.push_back(nntp.ReadLine());
        return lines;
    }
    TArticleServer Server;
};

TEST_F(ArticleServerTest, CommandsSentAheadAreAnsweredInOrder) {
    Server.HoldFirstAnswerUntilQueued(4);
    Server.Start();
    TNntpLines nntp(Server.Port(), "200");
    ASSERT_TRUE(nntp.Ok());
    nntp.Send(
        "mode reader\r\ngroup a.b\r\nxover 1-3\r\narticle 1\r\narticle 2\r\n"
        "article 3\r\narticle 9\r\nbogus\r\nquit\r\n");
    EXPECT_EQ(Reply(nntp), Lines{"200 reader mode"});
    EXPECT_EQ(Reply(nntp), Lines{"211 3 1 3 a.b"});
    const Lines over = Reply(nntp);
    ASSERT_EQ(over.size(), 5u);
    EXPECT_EQ(over[2].substr(0, over[2].find('\t', 2)), "2\ttwo");  // a lost article is listed
    EXPECT_EQ(over[3].substr(over[3].rfind('\t')), "\t3");          // body lines
    EXPECT_EQ(Reply(nntp),
              (Lines{"220 1 <1.pipe@test> article", "Subject: one", "From: p1@x", "Date: d",
                     "Message-ID: <1.pipe@test>", "", "..starts with a dot", "plain", "."}));
    EXPECT_EQ(Reply(nntp), Lines{"430 no such article"});
    const Lines three = Reply(nntp);
    EXPECT_EQ(three.front(), "220 3 <3.pipe@test> article");
    EXPECT_NE(std::find(three.begin(), three.end(), "X-Extra: yes"), three.end());
    EXPECT_EQ(Reply(nntp), Lines{"423 no article with that number"});
    EXPECT_EQ(Reply(nntp), Lines{"500 unknown command"});
    EXPECT_EQ(Reply(nntp), Lines{"205 bye"});
    // All four were waiting before the first was answered.
    EXPECT_EQ(Server.MaxArticlesInFlight(), 4);
    EXPECT_EQ(Server.TimesAsked(2), 1);
    EXPECT_EQ(Server.TimesAsked(4), 0);
}

TEST_F(ArticleServerTest, OneAtATimeIsNeverCountedAsInFlight) {
    Server.HoldFirstAnswerUntilQueued(3);  // waits its second out, then answers
    Server.Start();
    TNntpLines nntp(Server.Port(), "200");
    ASSERT_TRUE(nntp.Ok());
    nntp.Send("group a.b\r\n");
    EXPECT_EQ(Reply(nntp), Lines{"211 3 1 3 a.b"});
    for (int n : {1, 3, 1}) {
        nntp.Send("article " + std::to_string(n) + "\r\n");
        EXPECT_EQ(Reply(nntp).back(), ".") << n;
    }
    EXPECT_EQ(Server.MaxArticlesInFlight(), 1);
    EXPECT_EQ(Server.TimesAsked(1), 2);
}

TEST_F(ArticleServerTest, ClosesAfterTheKthArticleWithTheRestUnanswered) {
    Server.CloseAfterArticle(0, 1, 2);
    Server.Start();
    const int port = Server.Port();
    {
        TNntpLines nntp(port, "200");
        ASSERT_TRUE(nntp.Ok());
        nntp.Send("group a.b\r\narticle 1\r\narticle 3\r\narticle 1\r\n");
        EXPECT_EQ(Reply(nntp), Lines{"211 3 1 3 a.b"});
        EXPECT_EQ(Reply(nntp).back(), ".");
        EXPECT_EQ(nntp.ReadLine(), "") << "answered after the close";
    }
    EXPECT_EQ(Server.UnansweredAtClose(), std::vector<int>{2});
    // The next connection is served in full.
    TNntpLines again(port, "200");
    ASSERT_TRUE(again.Ok());
    again.Send("group a.b\r\narticle 3\r\n");
    EXPECT_EQ(Reply(again), Lines{"211 3 1 3 a.b"});
    EXPECT_EQ(Reply(again).back(), ".");
    EXPECT_EQ(Server.Accepted(), 2);
    EXPECT_EQ(Server.TimesAsked(3), 2);
}

// ------------------------------------------------------ the main run --

class PipelineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!HasFailure()) return;
        for (size_t i = 0; i < Results.size(); ++i) {
            std::string dump = "pipeline " + std::to_string(PIPELINES[i]) + ": commands\n" +
                               Listing(Results[i].Commands) + "status lines\n" +
                               Listing(Results[i].Status) + "daily log\n" + Listing(Results[i].Log);
            std::fputs(dump.c_str(), stderr);
        }
    }
    void RunAll(const TRunSetup& setup) {
        for (int n : PIPELINES) {
            TPipelineRun run(n);
            Results.push_back(run.Run(setup));
        }
    }
    std::vector<TRunResult> Results;
};

TEST_F(PipelineTest, RealisticGroupComesOutTheSameWithEveryPipelineDepth) {
    const TRealisticGroup g;
    TRunSetup setup;
    setup.Articles = g.Articles();
    setup.Lost = {TRealisticGroup::LOST};
    setup.Lockouts = "POSTER All-Groups 0 *spammer*\n";
    setup.Sections = "[miscpref]\nminlines=5\n";
    RunAll(setup);
    ASSERT_EQ(Results.size(), 3u);
    const TRunResult& one = Results[0];

    // The run at depth 1 is right on its own.
    ASSERT_TRUE(one.Exited);
    for (const TFilePost* f : {&g.A, &g.B, &g.D, &g.Single}) {
        auto it = one.Tree.find(f->Name);
        ASSERT_NE(it, one.Tree.end()) << f->Name << " missing:\n" << Listing(TreeLines(one));
        EXPECT_TRUE(it->second == f->Data) << f->Name << " is not what was posted";
        EXPECT_TRUE(LoggedAs(one, "[RECEIVED]", f->Name)) << f->Name << "\n" << Listing(one.Log);
    }
    // The lost part: reported, never passed off as whole.
    EXPECT_TRUE(LoggedAs(one, "[INCOMPLETE]", g.C.Name)) << Listing(one.Log);
    EXPECT_FALSE(LoggedAs(one, "[RECEIVED]", g.C.Name)) << Listing(one.Log);
    auto c = one.Tree.find(g.C.Name);
    EXPECT_TRUE(c == one.Tree.end() || c->second != g.C.Data);
    EXPECT_GE(one.Asked.count(TRealisticGroup::LOST), 1u);
    // The hostile name lands inside the download tree, and only there.
    auto escaped = one.Tree.find("escape-pipeline.bin");
    ASSERT_NE(escaped, one.Tree.end()) << Listing(TreeLines(one));
    EXPECT_TRUE(escaped->second == g.Hostile.Data);
    EXPECT_FALSE(fs::exists("/tmp/escape-pipeline.bin"));
    // The locked-out poster and the short note are never asked for.
    EXPECT_EQ(one.Asked.count(TRealisticGroup::SPAM), 0u);
    EXPECT_EQ(one.Asked.count(TRealisticGroup::NOTE), 0u);
    // Every file is logged once.
    for (const auto& [file, lines] : LogLinesByFile(one))
        EXPECT_EQ(lines.size(), 1u) << file << "\n" << Listing(lines);
    EXPECT_EQ(one.Pointer, std::string(GROUP) + " 1 16");
    EXPECT_EQ(one.MaxInFlight, 1) << "depth 1 sent an article command before the last was answered";

    for (size_t i = 1; i < Results.size(); ++i) ExpectSameResult(one, Results[i], PIPELINES[i]);
    EXPECT_GT(Results[2].MaxInFlight, 1) << "depth 8 never had two article commands in flight";
}

// ------------------------------------------------------- edge cases --

struct TEdgeCase {
    const char* Name;
    std::function<TRunSetup()> Setup;
    // Checks of the depth-1 result, and of every depth's (depth given).
    std::function<void(const TRunResult&)> CheckFirst;
    std::function<void(const TRunResult&, int)> CheckEach;
    bool SecondRun = false;  // run again in the same home; compare after both
};

// Ten small files with number 3 lost: the 430 lands inside the window.
TRunSetup LostInWindow() {
    TRunSetup s;
    s.Articles = SmallFiles(10);
    s.Lost = {3};
    return s;
}

// The first connection closes right after answering its fourth article
// command with three more waiting (depth 1 has at most one).
TRunSetup ClosesWithThreeInFlight() {
    TRunSetup s;
    s.Articles = SmallFiles(12);
    s.CloseSession = 0;
    s.CloseAtK = 4;
    s.CloseInFlight = 3;
    return s;
}

// A stop asked for while article 4 is being fetched: the run ends after it.
TRunSetup StopInFlight() {
    TRunSetup s;
    s.Articles = SmallFiles(12);
    s.StopAt = "Asking for message #4";
    return s;
}

// Two large files the lockout list refuses by name as they arrive, between
// small ones: the first is cut short (the connection is made again), the
// second is read to its end ([misc] maxdisc 1 cut in a row).
TRunSetup CutWhileInFlight() {
    TRunSetup s;
    s.Articles = SmallFiles(10);
    const TFilePost big1 = BigPost("big1.bin", "pbig@x", 41),
                    big2 = BigPost("big2.bin", "pbig@x", 42);
    s.Articles[4] = big1.Part(1);
    s.Articles[5] = big2.Part(1);
    s.Lockouts = "FILE All-Groups 0 big*\n";
    s.Misc = "maxdisc=1\n";
    return s;
}

void ExpectSmallFilesWhole(const TRunResult& r, const std::set<int>& files) {
    for (int i : files) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        auto it = r.Tree.find(name);
        ASSERT_NE(it, r.Tree.end()) << name << " missing:\n" << Listing(TreeLines(r));
        EXPECT_TRUE(it->second == SmallFileData(i)) << name << " is not what was posted";
    }
}

void ExpectEachFileOnce(const TRunResult& r) {
    for (const auto& [file, lines] : LogLinesByFile(r))
        EXPECT_EQ(lines.size(), 1u) << file << "\n" << Listing(lines);
    for (const auto& [path, bytes] : r.Tree)
        EXPECT_EQ(path.find("(1)"), std::string::npos) << "decoded twice: " << path;
}

const TEdgeCase EDGE_CASES[] = {
    {"LostInWindow", LostInWindow,
     [](const TRunResult& r) {
         ExpectSmallFilesWhole(r, {1, 2, 4, 5, 6, 7, 8, 9, 10});
         EXPECT_EQ(r.Tree.count("f3.bin"), 0u);
         EXPECT_EQ(r.Pointer, std::string(GROUP) + " 1 10");
     },
     [](const TRunResult& r, int) {
         // Nothing was dropped: each article was asked for once.
         for (long long n = 1; n <= 10; ++n)
             EXPECT_EQ(r.Asked.count(n) ? r.Asked.at(n) : 0, 1) << n;
     }},
    {"ClosesWithThreeInFlight", ClosesWithThreeInFlight,
     [](const TRunResult& r) {
         ExpectSmallFilesWhole(r, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         EXPECT_EQ(r.Pointer, std::string(GROUP) + " 1 12");
     },
     [](const TRunResult& r, int depth) {
         ExpectEachFileOnce(r);
         ASSERT_EQ(r.UnansweredAtClose.size(), 1u) << "the server did not close once";
         EXPECT_EQ(r.Connections, 2);
         if (depth >= 4) {
             EXPECT_GE(r.UnansweredAtClose[0], 3)
                 << "fewer than three requests in flight at the close";
         }
         // The first four were answered and not asked for again.
         for (long long n = 1; n <= 4; ++n) EXPECT_EQ(r.Asked.count(n) ? r.Asked.at(n) : 0, 1) << n;
     }},
    {"StopInFlight", StopInFlight,
     [](const TRunResult& r) {
         ExpectSmallFilesWhole(r, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         EXPECT_EQ(r.Pointer, std::string(GROUP) + " 1 12");
     },
     [](const TRunResult& r, int) { ExpectEachFileOnce(r); }, true},
    {"CutWhileInFlight", CutWhileInFlight,
     [](const TRunResult& r) {
         ExpectSmallFilesWhole(r, {1, 2, 3, 6, 7, 8, 9, 10});
         EXPECT_EQ(r.Tree.count("big1.bin"), 0u);
         EXPECT_EQ(r.Tree.count("big2.bin"), 0u);
         EXPECT_EQ(r.Pointer, std::string(GROUP) + " 1 10");
     },
     [](const TRunResult& r, int) {
         ExpectEachFileOnce(r);
         // big1 was cut short; big2, the next cut in a row, was read to its end.
         EXPECT_EQ(r.Connections, 2);
         EXPECT_TRUE(
             std::count(r.Log.begin(), r.Log.end(),
                        "[LOCKOUT FILE] 4: big1.bin, from=pbig@x, subj=\"big1.bin\" yEnc") == 1)
             << Listing(r.Log);
         EXPECT_TRUE(
             std::count(r.Log.begin(), r.Log.end(),
                        "[LOCKOUT FILE] 5: big2.bin, from=pbig@x, subj=\"big2.bin\" yEnc") == 1)
             << Listing(r.Log);
     }},
};

void PrintTo(const TEdgeCase& c, std::ostream* os) {
    *os << c.Name;
}

class PipelineEdgeTest : public ::testing::TestWithParam<TEdgeCase> {};

TEST_P(PipelineEdgeTest, SameTreeLogAndSettingsAsDepthOne) {
    const TEdgeCase& c = GetParam();
    const TRunSetup setup = c.Setup();
    std::vector<TRunResult> results, stopped;
    for (int n : PIPELINES) {
        SCOPED_TRACE("pipeline " + std::to_string(n));
        TPipelineRun run(n);
        TRunResult r = run.Run(setup);
        if (c.SecondRun) {
            // The first run stopped early: its pointer passed no article it
            // did not finish, and the depths agree on where it stopped.
            EXPECT_TRUE(r.Exited);
            if (stopped.empty()) {
                EXPECT_EQ(r.Pointer, std::string(GROUP) + " 1 4") << "pointer after the stop";
                EXPECT_EQ(r.Tree.size(), 4u) << Listing(TreeLines(r));
            } else {
                EXPECT_EQ(r.Pointer, stopped.front().Pointer) << "pointer after the stop";
                const std::string tree = FirstDifference(TreeLines(stopped.front()), TreeLines(r));
                EXPECT_TRUE(tree.empty()) << "download tree after the stop differs, " << tree;
                const std::string log = FirstDifference(stopped.front().Log, r.Log);
                EXPECT_TRUE(log.empty()) << "daily log after the stop differs, " << log;
            }
            stopped.push_back(r);
            TRunSetup again = setup;
            again.StopAt.clear();
            TRunResult second = run.Run(again);
            // Compared over both runs: the daily log holds both.
            r.Tree = second.Tree;
            r.Log = second.Log;
            r.Ini = second.Ini;
            r.Pointer = second.Pointer;
            r.Commands.push_back("<the second run>");
            r.Commands.insert(r.Commands.end(), second.Commands.begin(), second.Commands.end());
            r.Exited = r.Exited && second.Exited;
        }
        if (results.empty()) c.CheckFirst(r);
        c.CheckEach(r, n);
        results.push_back(std::move(r));
    }
    for (size_t i = 1; i < results.size(); ++i)
        ExpectSameResult(results[0], results[i], PIPELINES[i], false);
    if (HasFailure()) {
        for (size_t i = 0; i < results.size(); ++i)
            std::fputs(("pipeline " + std::to_string(PIPELINES[i]) + ": commands\n" +
                        Listing(results[i].Commands) + "daily log\n" + Listing(results[i].Log))
                           .c_str(),
                       stderr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineEdgeTest, ::testing::ValuesIn(EDGE_CASES),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace zorvex::test
