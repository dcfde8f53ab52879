// The message reader's own connection against the scripted server: the
// exact commands it sends, the article as it came (dot-unstuffed, made
// readable), each refusal told once with the connection closed by QUIT,
// logon with name and password, and the lines of a hostile article.
#include "app/messagereader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_server.h"
#include "support/tls_server.h"

namespace zorvex::test {
namespace {

// Keeps every call the reader makes to its view, so tests can check what the window was told and
// how often.
class TRecordingReaderView final : public TMessageReaderView {
  public:
    void ReaderStatus(std::string_view text) override { Status.emplace_back(text); }
    void ReaderText(std::string_view lines) override {
        Text.append(lines);
        // Counts deliveries, so a test can tell text handed on piece by piece from text sent once
        // at the end.
        ++Pieces;
    }
    void ReaderDone(int lines) override {
        ++Done;
        Lines = lines;
    }
    void ReaderFailed(std::string_view message) override { Failures.emplace_back(message); }

    std::vector<std::string> Status;
    std::string Text;
    int Pieces = 0;
    int Done = 0;
    // Stays -1 until ReaderDone reports a count.
    int Lines = -1;
    std::vector<std::string> Failures;
};

// Dot-stuffed reply ending with the lone "." line. ARTICLE_TEXT is the same article without the
// status line and the terminator, with one leading dot removed from each stuffed line: "..a line"
// becomes ".a line" and "..." becomes "..".
const std::string ARTICLE_REPLY = Lines({
    "220 7 <part7@example.invalid> article",
    "From: poster@example.invalid",
    "Subject: Holiday pictures (1/2)",
    "Newsgroups: alt.test",
    "",
    "first body line",
    "..a line that began with a dot",
    "...",
    "",
    "last line",
    ".",
});
const std::string ARTICLE_TEXT =
    "From: poster@example.invalid\n"
    "Subject: Holiday pictures (1/2)\n"
    "Newsgroups: alt.test\n"
    "\n"
    "first body line\n"
    ".a line that began with a dot\n"
    "..\n"
    "\n"
    "last line\n";

class MessageReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings.Host = Server.HostString();
        // Shows up in the timeout message as "30 secs".
        Settings.TimeoutDelay = 30;
    }
    // The reader goes first, while the loop and the view it was given still exist.
    void TearDown() override { Reader.reset(); }

    void Start(const std::string& group = "alt.test", TArticleNo number = 7) {
        Reader = std::make_unique<TMessageReader>(Loop, View);
        Reader->Start(Settings, group, number);
    }
    bool RunUntil(const std::function<bool()>& done) {
        // False if five seconds pass without done becoming true.
        return Loop.RunUntil(done, std::chrono::milliseconds(5000));
    }
    bool RunUntilEnded() {
        // An end is either a finished article or a failure.
        const bool ended = RunUntil([&] { return View.Done + View.Failures.size() > 0; });
        // On a stall, the status lines the reader gave are printed to show how far it got.
        if (!ended)
            for (const std::string& line : View.Status) ADD_FAILURE() << "status: " << line;
        return ended;
    }
    // What the server saw once the client closed its side.
    std::vector<std::string> Commands() {
        // Waits for the client to close its side, so the QUIT sent on closing is among the
        // commands received.
        Server.WaitClientClosed(3000);
        return Server.Received();
    }

    TScriptedServer Server;
    TPlainEventLoop Loop;
    TRecordingReaderView View;
    TSettings Settings;
    std::unique_ptr<TMessageReader> Reader;
};

TEST_F(MessageReaderTest, ReadsTheArticleAsItCameAndQuits) {
    // The greeting, then one answer per command in the order sent: mode reader, group, article and
    // QUIT.
    Server.Serve({"200 scripted news\n"},
                 {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {ARTICLE_REPLY}, {"205 bye\n"}});
    Start();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(View.Failures.empty()) << View.Failures.front();
    EXPECT_EQ(View.Done, 1);
    EXPECT_EQ(View.Text, ARTICLE_TEXT);
    // The five lines after the blank separator, counted after unstuffing; header lines are not
    // counted.
    EXPECT_EQ(View.Lines, 5);  // body lines
    EXPECT_EQ(Reader->Subject(), "Holiday pictures (1/2)");
    EXPECT_TRUE(Reader->Finished());
    EXPECT_FALSE(Reader->Failed());
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"mode reader", "group alt.test", "article 7", "QUIT"}));
    // After QUIT the reader's own connection is closed.
    EXPECT_FALSE(Reader->Worker().IsConnected());
}

TEST_F(MessageReaderTest, LogsOnWithNameAndPasswordWhenAsked) {
    Settings.AuthName = "reader";
    Settings.AuthPassword = "s3cret";
    Server.Serve({"200 scripted news\n"}, {{"200 reader\n"},
                                           {"480 authentication required\n"},
                                           {"381 more\n"},
                                           {"281 welcome\n"},
                                           {"211 3 5 9 alt.test\n"},
                                           {ARTICLE_REPLY}});
    Start();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(View.Done, 1);
    EXPECT_EQ(View.Text, ARTICLE_TEXT);
    // The 480 answers the group command, so the logon runs and the group command is sent once more
    // before the article.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mode reader", "group alt.test",
                                                    "AUTHINFO USER reader", "AUTHINFO PASS s3cret",
                                                    "group alt.test", "article 7", "QUIT"}));
    // The password is never shown.
    for (const std::string& line : View.Status)
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(MessageReaderTest, LogsOnAtOnceWhenSetSo) {
    Settings.AuthName = "reader";
    Settings.AuthPassword = "s3cret";
    // Logs on straight after mode reader, before any 480 asks for it. The 201 greeting, which
    // refuses posting, does not stop reading.
    Settings.AuthAlwaysAtLogon = 1;
    Server.Serve({"201 scripted news, no posting\n"}, {{"200 reader\n"},
                                                       {"381 more\n"},
                                                       {"281 welcome\n"},
                                                       {"211 3 5 9 alt.test\n"},
                                                       {ARTICLE_REPLY}});
    Start();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(View.Done, 1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mode reader", "AUTHINFO USER reader",
                                                    "AUTHINFO PASS s3cret", "group alt.test",
                                                    "article 7", "QUIT"}));
}

struct TRefusalCase {
    const char* Name;
    std::string Greeting;
    std::vector<TStep> Steps;
    std::string AuthName, AuthPassword;
    // Expected in full and in order, so an extra or missing command fails the case.
    std::vector<std::string> Commands;  // QUIT included where the client sends it
    std::string Message;                // what the window is told
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const TRefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class MessageReaderRefusal : public MessageReaderTest,
                             public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(MessageReaderRefusal, TellsWhyOnceAndClosesTheConnection) {
    const TRefusalCase& c = GetParam();
    Settings.AuthName = c.AuthName;
    Settings.AuthPassword = c.AuthPassword;
    Server.Serve({c.Greeting + "\n"}, c.Steps);
    Start();
    ASSERT_TRUE(RunUntilEnded());
    // Nothing more is told after the refusal, whatever else arrives.
    Loop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(View.Failures, std::vector<std::string>{c.Message});
    EXPECT_EQ(View.Done, 0);
    EXPECT_EQ(View.Text, "");
    EXPECT_TRUE(Reader->Failed());
    EXPECT_EQ(Reader->Failure(), c.Message);
    EXPECT_EQ(Commands(), c.Commands);
    EXPECT_FALSE(Reader->Worker().IsConnected());
}

const std::vector<std::string> TO_ARTICLE = {"mode reader", "group alt.test", "article 7", "QUIT"};

// Each refusal is one sentence followed by "(the server said: " and the reply line. A refused
// greeting gets only QUIT. A 480 with no name set ends at once, while a 480 with a name leads to
// AUTHINFO, and a 481 or 502 to the password ends it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MessageReaderRefusal,
    ::testing::Values(
        TRefusalCase{"NoSuchArticle",
                     "200 news",
                     {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {"430 No Such Article Found\n"}},
                     "",
                     "",
                     TO_ARTICLE,
                     "The server has no article 7 (the server said: 430 No Such Article Found)"},
        TRefusalCase{
            "NumberOutsideTheGroup",
            "200 news",
            {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {"423 No article with that number\n"}},
            "",
            "",
            TO_ARTICLE,
            "The server has no article 7 (the server said: 423 No article with that "
            "number)"},
        TRefusalCase{"NoSuchGroup",
                     "200 news",
                     {{"200 reader\n"}, {"411 No such group alt.test\n"}},
                     "",
                     "",
                     {"mode reader", "group alt.test", "QUIT"},
                     "The server has no group alt.test (the server said: 411 No such group "
                     "alt.test)"},
        TRefusalCase{"GreetingRefused",
                     "502 You have no permission to talk.  Goodbye.",
                     {},
                     "",
                     "",
                     {"QUIT"},
                     "The server refused the connection (the server said: 502 You have no "
                     "permission to talk.  Goodbye.)"},
        TRefusalCase{"ServerBusy",
                     "400 too many users",
                     {},
                     "",
                     "",
                     {"QUIT"},
                     "The server refused the connection (the server said: 400 too many users)"},
        TRefusalCase{"LogonWantedWithoutName",
                     "200 news",
                     {{"200 reader\n"}, {"480 Authentication required\n"}},
                     "",
                     "",
                     {"mode reader", "group alt.test", "QUIT"},
                     "The server wants a logon name and password: set them with Configure: "
                     "Authentication (the server said: 480 Authentication required)"},
        TRefusalCase{"WrongPassword",
                     "200 news",
                     {{"200 reader\n"},
                      {"480 Authentication required\n"},
                      {"381 Enter password\n"},
                      {"481 Authentication failed\n"}},
                     "reader",
                     "wrong",
                     {"mode reader", "group alt.test", "AUTHINFO USER reader",
                      "AUTHINFO PASS wrong", "QUIT"},
                     "The server refused the logon: check Configure: Authentication (the server "
                     "said: 481 Authentication failed)"},
        TRefusalCase{"LogonRefusedWith502",
                     "200 news",
                     {{"200 reader\n"},
                      {"480 Authentication required\n"},
                      {"381 Enter password\n"},
                      {"502 Permission denied\n"}},
                     "reader",
                     "wrong",
                     {"mode reader", "group alt.test", "AUTHINFO USER reader",
                      "AUTHINFO PASS wrong", "QUIT"},
                     "The server refused the logon: check Configure: Authentication (the server "
                     "said: 502 Permission denied)"},
        TRefusalCase{"ModeReaderRefused",
                     "200 news",
                     {{"502 Not for you\n"}},
                     "",
                     "",
                     {"mode reader", "QUIT"},
                     "The server refused access (the server said: 502 Not for you)"},
        TRefusalCase{"ArticleRefused",
                     "200 news",
                     {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {"503 Program fault\n"}},
                     "",
                     "",
                     TO_ARTICLE,
                     "The server refused article 7 (the server said: 503 Program fault)"}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) {
        // The case name becomes the test's name, so each name must be a valid identifier.
        return std::string(info.param.Name);
    });

TEST_F(MessageReaderTest, AnArticleCutShortKeepsWhatCameAndSaysSo) {
    Server.Serve(
        {"200 news\n"},
        {{"200 reader\n"},
         {"211 3 5 9 alt.test\n"},
         {Lines({"220 7 <a@b> article", "Subject: cut", "", "only line", ""}), false, true}});
    Start();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(View.Failures, std::vector<std::string>{
                                 "The server closed the connection before the article ended"});
    // What arrived is kept, including the empty last line, and the failure is reported instead of
    // Done.
    EXPECT_EQ(View.Text, "Subject: cut\n\nonly line\n\n");
    EXPECT_EQ(View.Done, 0);
}

TEST_F(MessageReaderTest, ClosingSendsQuitAndTellsNothingMore) {
    // The article command gets no answer, so the reader is still waiting when it is closed.
    Server.Serve({"200 news\n"}, {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}});
    Start();
    ASSERT_TRUE(RunUntil([&] { return Server.SawCommand("article 7"); }));
    Reader->Close();
    // Closing still sends QUIT after the unanswered article command.
    EXPECT_EQ(Commands(), TO_ARTICLE);
    EXPECT_FALSE(Reader->Worker().IsConnected());
    EXPECT_TRUE(View.Failures.empty());
    EXPECT_EQ(View.Done, 0);
}

TEST_F(MessageReaderTest, ASilentServerTimesOut) {
    // The group command gets no answer, so nothing arrives after the reply to mode reader.
    Server.Serve({"200 news\n"}, {{"200 reader\n"}});
    Start();
    ASSERT_TRUE(RunUntil([&] { return Server.SawCommand("group alt.test"); }));
    // The first tick finds the greeting's traffic, the next one silence.
    Reader->OnTimer(TMessageReader::TIMER_TIMEOUT);
    EXPECT_TRUE(View.Failures.empty());
    Reader->OnTimer(TMessageReader::TIMER_TIMEOUT);
    // The message carries the TimeoutDelay of 30 set in SetUp.
    EXPECT_EQ(View.Failures, std::vector<std::string>{"Timeout has occurred (30 secs)"});
    // QUIT is still sent after the timeout.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mode reader", "group alt.test", "QUIT"}));
}

TEST_F(MessageReaderTest, ConnectionRefusedIsTold) {
    std::string host;
    {
        // Opened and then closed, leaving a port that nothing listens on.
        TLoopbackListener closed;
        host = closed.HostString();
    }
    Settings.Host = host;
    Start();
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(View.Failures.size(), 1u);
    // rfind at position 0 is a starts-with check; the rest of the message is the system's error
    // text.
    EXPECT_EQ(View.Failures[0].rfind("Cannot connect to " + host + ": ", 0), 0u)
        << View.Failures[0];
}

TEST_F(MessageReaderTest, ARefusedCertificateIsTold) {
    TTlsTestServer tls({"news.example.invalid"}, {}, [](SSL*, int) {});
    ASSERT_TRUE(tls.Ok());
    Settings.Host = "127.0.0.1:" + std::to_string(tls.Port());
    Settings.AuthUseSsl = 1;
    // With verification on, the test server's certificate must be refused during the handshake,
    // before any NNTP traffic.
    Settings.AuthSslVerify = 1;
    Start();
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(View.Failures.size(), 1u);
    EXPECT_EQ(View.Failures[0].rfind("The server's certificate was refused: ", 0), 0u)
        << View.Failures[0];
}

struct TStartCase {
    const char* Name;
    std::string Host, Group;
    TArticleNo Number;
    std::string Message;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const TStartCase& c, std::ostream* os) {
    *os << c.Name;
}

class MessageReaderStart : public MessageReaderTest,
                           public ::testing::WithParamInterface<TStartCase> {};

TEST_P(MessageReaderStart, RefusesWhatCannotBeAskedWithoutConnecting) {
    const TStartCase& c = GetParam();
    Settings.Host = c.Host;
    Reader = std::make_unique<TMessageReader>(Loop, View);
    // Refused before any connect: Start returns false and the failure is reported at once.
    EXPECT_FALSE(Reader->Start(Settings, c.Group, c.Number));
    EXPECT_EQ(View.Failures, std::vector<std::string>{c.Message});
    EXPECT_EQ(Reader->GetState(), TNewsState::IDLE);  // no connect was started
}

// A group name containing a line break would end the group command early and send the rest as a
// command of its own. Number 0 is refused as well.
INSTANTIATE_TEST_SUITE_P(
    BadRequests, MessageReaderStart,
    ::testing::Values(
        TStartCase{"NoServer", "", "alt.test", 7, "No news server is set ([connection] host)"},
        TStartCase{"NoGroup", "127.0.0.1:1", "", 7, "Not a group name that can be read: \"\""},
        TStartCase{"GroupWithALineBreak", "127.0.0.1:1", "alt.test\r\nQUIT", 7,
                   "Not a group name that can be read: \"alt.test\r\nQUIT\""},
        TStartCase{"NoNumber", "127.0.0.1:1", "alt.test", 0,
                   "Not an article number that can be read: 0"}),
    [](const ::testing::TestParamInfo<TStartCase>& info) { return std::string(info.param.Name); });

TEST_F(MessageReaderTest, AHostileArticleIsShownReadable) {
    // Control bytes, a NUL, Latin-1 and UTF-8 text, a bare CR and an over-long line, each of which
    // must reach the window as showable text.
    std::string hostile = "220 7 <h@b> article\r\nSubject: \x1b[2Jcleared\r\n\r\n";
    hostile += std::string("nul\0byte", 8) + "\r\n";
    hostile += "bell\x07 and \x7f del\r\n";
    hostile +=
        "Gr\xfc\xdf"
        "e aus K\xf6ln\r\n";  // Latin-1
    hostile +=
        "Gr\xc3\xbc\xc3\x9f"
        "e\r\n";  // UTF-8
    hostile += "bare\rcr\r\n";
    hostile += std::string(40000, 'x') + "\r\n";  // past the line limit
    hostile += ".\r\n";
    Server.Serve({"200 news\n"}, {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {hostile, true}});
    Start();
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(View.Done, 1);
    // Latin-1 becomes UTF-8, UTF-8 passes unchanged, control bytes including the NUL are replaced
    // rather than passed on, the bare CR is dropped, and the long line is cut to MAXCOMMLINE
    // characters.
    const std::string expected =
        "Subject: \xe2\x90\x9b[2Jcleared\n\n"
        "nul\xe2\x90\x80"
        "byte\n"
        "bell\xe2\x90\x87 and \xe2\x90\xa1 del\n"
        "Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln\n"
        "Gr\xc3\xbc\xc3\x9f"
        "e\n"
        "barecr\n" +
        std::string(MAXCOMMLINE, 'x') + "\n";
    EXPECT_EQ(View.Text, expected);
    // The subject is cleaned the same way as the text.
    EXPECT_EQ(Reader->Subject(), "\xe2\x90\x9b[2Jcleared");
}

TEST_F(MessageReaderTest, ALongArticleArrivesInPieces) {
    std::string reply = "220 7 <long@b> article\r\nSubject: long\r\n\r\n";
    std::string expected = "Subject: long\n\n";
    // 20000 body lines, so the reply is far longer than a single delivery to the view.
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a long article";
        reply += line + "\r\n";
        expected += line + "\n";
    }
    reply += ".\r\n";
    Server.Serve({"200 news\n"}, {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {reply, true}});
    Start();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(View.Text, expected);
    EXPECT_EQ(View.Lines, 20000);
    EXPECT_GT(View.Pieces, 1);  // handed on as it came, not at the end only
}

struct TReadableCase {
    const char* Name;
    std::string Raw;
    std::string Shown;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const TReadableCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReadableLineTest : public ::testing::TestWithParam<TReadableCase> {};

TEST_P(ReadableLineTest, ShowsEveryByteSafely) {
    EXPECT_EQ(ReadableLine(GetParam().Raw), GetParam().Shown);
}

// The cases check ReadableLine on its own. Plain ASCII, tabs and valid UTF-8 pass unchanged and
// Latin-1 is converted. A sequence that is not valid UTF-8 is not passed through as it is; each of
// its bytes is shown on its own, and the rest, like the named reordering marks and line separator,
// come out replaced.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadableLineTest,
    ::testing::Values(TReadableCase{"Ascii", "plain text", "plain text"},
                      TReadableCase{"Empty", "", ""}, TReadableCase{"TabStays", "a\tb", "a\tb"},
                      TReadableCase{"Utf8Stays", "\xe2\x82\xac 5 \xf0\x9f\x98\x80",
                                    "\xe2\x82\xac 5 \xf0\x9f\x98\x80"},
                      TReadableCase{"Latin1", "caf\xe9", "caf\xc3\xa9"},
                      TReadableCase{"ControlBytesAsSymbols", std::string("\0\x01\x1b\x7f", 4),
                                    "\xe2\x90\x80\xe2\x90\x81\xe2\x90\x9b\xe2\x90\xa1"},
                      TReadableCase{"C1InLatin1", "a\x85z\xe9", "a\xef\xbf\xbdz\xc3\xa9"},
                      TReadableCase{"C1InUtf8",
                                    "a\xc2\x9b"
                                    "b",
                                    "a\xef\xbf\xbd"
                                    "b"},
                      TReadableCase{"OverlongIsNotUtf8", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
                      TReadableCase{"SurrogateIsNotUtf8", "\xed\xa0\x80",
                                    "\xc3\xad\xc2\xa0\xef\xbf\xbd"},
                      TReadableCase{"CutSequenceIsNotUtf8", "ab\xe2\x82", "ab\xc3\xa2\xef\xbf\xbd"},
                      TReadableCase{"BeyondUnicodeIsNotUtf8", "\xf4\x90\x80\x80",
                                    "\xc3\xb4\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      TReadableCase{"ReorderingMarks", "x\xe2\x80\xaey\xe2\x81\xa6z",
                                    "x\xef\xbf\xbdy\xef\xbf\xbdz"},
                      TReadableCase{"LineSeparator",
                                    "a\xe2\x80\xa8"
                                    "b",
                                    "a\xef\xbf\xbd"
                                    "b"}),
    [](const ::testing::TestParamInfo<TReadableCase>& info) {
        // The case name becomes the test's name, so each name must be a valid identifier.
        return std::string(info.param.Name);
    });

struct TRefusalRuleCase {
    const char* Name;
    int Code;
    // The command the reply answers; empty for the greeting.
    std::string Command;
    // Whether a logon name is set.
    bool HaveName;
    // Whether ReaderRefusal returns a message, which ends the session.
    bool Ends;
};
// Failures name the case instead of dumping its bytes.
void PrintTo(const TRefusalRuleCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReaderRefusalTest : public ::testing::TestWithParam<TRefusalRuleCase> {};

TEST_P(ReaderRefusalTest, EndsOnlyWhereTheLogonCannotGoOn) {
    const TRefusalRuleCase& c = GetParam();
    // The reply line is built as the code followed by " text", so only the code, the command and
    // HaveName decide the outcome.
    EXPECT_EQ(
        ReaderRefusal(c.Code, c.Command, std::to_string(c.Code) + " text", c.HaveName).has_value(),
        c.Ends);
}

// A 480 ends only when no name is set or when it answers a logon command itself. A 400 ends after
// any command and a 430 after the article command, while a 500 to mode reader and a 205 to QUIT do
// not end.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReaderRefusalTest,
    ::testing::Values(TRefusalRuleCase{"GreetingPosting", 200, "", false, false},
                      TRefusalRuleCase{"GreetingNoPosting", 201, "", false, false},
                      TRefusalRuleCase{"UnknownModeReader", 500, "mode reader", false, false},
                      TRefusalRuleCase{"LogonBeforeModeReader", 480, "mode reader", true, false},
                      TRefusalRuleCase{"PasswordWanted", 381, "AUTHINFO USER a", true, false},
                      TRefusalRuleCase{"LogonAccepted", 281, "AUTHINFO PASS b", true, false},
                      TRefusalRuleCase{"SimpleLogonAsks", 350, "AUTHINFO SIMPLE", true, false},
                      TRefusalRuleCase{"SimpleLogonAccepted", 250, "a b", true, false},
                      TRefusalRuleCase{"LogonAgainAfterLogon", 480, "AUTHINFO PASS b", true, true},
                      TRefusalRuleCase{"GroupNeedsLogon", 480, "group a.b", true, false},
                      TRefusalRuleCase{"GroupNeedsLogonNoName", 480, "group a.b", false, true},
                      TRefusalRuleCase{"GroupSelected", 211, "group a.b", false, false},
                      TRefusalRuleCase{"ArticleFollows", 220, "article 5", false, false},
                      TRefusalRuleCase{"ArticleGone", 430, "article 5", false, true},
                      TRefusalRuleCase{"ClosingAnywhere", 400, "group a.b", true, true},
                      TRefusalRuleCase{"AnswerToQuit", 205, "QUIT", false, false}),
    [](const ::testing::TestParamInfo<TRefusalRuleCase>& info) {
        return std::string(info.param.Name);
    });

}  // namespace
}  // namespace zorvex::test
