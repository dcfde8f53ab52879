/*
 * Tests the status and log lists, the daily and diagnostic log files, hints, message boxes and the
 * cross-thread status queue. TRecordingView stands in for the window and keeps every line, header
 * and selection that TStatusLog pushes to it, so each test can compare the view with the log. The
 * fixture builds one TStatusLog over that view, settings with logging on, a temporary directory
 * holding the diagnostic log, and a fixed local time, so the daily log name is known in advance.
 * Texts posted from other threads reach the log only when a message target on the loop thread
 * drains the global queue.
 */
#include "app/statuslog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <thread>

#include "app/messages.h"
#include "app/settings.h"
#include "app/statusqueue.h"
#include "library/eventloop.h"
#include "library/fileio.h"
#include "nntp/newsstore.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

// A list view that keeps its lines and selection the way a window would.
struct TRecordingView : TNewsView {
    // The selection is computed from the count before the new line is added; the oldest line is
    // then dropped when the log reports the list was full, matching the log's own cap.
    void StatusLineAdded(std::string_view line, bool dropped) override {
        StatusSelection =
            FollowSelection(StatusSelection, static_cast<int>(Status.size()), dropped);
        Status.emplace_back(line);
        if (dropped) Status.erase(Status.begin());
    }
    // Log and Headers stay in step: Headers[i] belongs to Log[i], and a drop removes the oldest of
    // both.
    void LogLineAdded(std::string_view line, const THeader* h, bool dropped) override {
        Log.emplace_back(line);
        Headers.push_back(h);
        if (dropped) {
            Log.erase(Log.begin());
            Headers.erase(Headers.begin());
        }
    }
    void ShowHint(std::string_view text) override { Hints.emplace_back(text); }
    void MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                    TBoxReply reply) override {
        // Records "caption|text" and answers at once with SafeAnswer(style), so code waiting on
        // the reply carries on within the same call.
        Boxes.push_back(std::string(caption) + "|" + std::string(text));
        reply(SafeAnswer(style));
    }
    void AskText(std::string_view, std::string_view, size_t, TTextReply reply) override {
        // Replying with nullopt acts like a user who cancels; the lockout form below does the
        // same.
        reply(std::nullopt);
    }
    void EditLockoutForm(const TLockoutForm&, TLockoutReply reply) override { reply(std::nullopt); }
    void ShowIndicator(std::string_view) override {}
    void ArticleStarted(long long, int) override {}
    void ArticleEnded() override {}
    void GroupShown(std::string_view, long long) override {}
    void ExpectCount(long) override {}
    void Progress(const TProgress&) override {}
    bool PicturePane(int*, int*) override { return false; }
    void PictureChanged(const TPicture&) override {}
    void CatalogPageStarted(std::string_view) override {}
    std::vector<std::string> Status, Log, Hints, Boxes;
    std::vector<const THeader*> Headers;
    // -1 means no line is selected, as the FollowSelection cases use it.
    int StatusSelection = -1;
};

std::vector<std::string> Lines(const std::string& path) {
    // Lines are returned without their newline; a missing file gives an empty vector.
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

time_t LocalTime(int year, int month, int day) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // Noon, with tm_isdst = -1 letting mktime decide daylight saving, keeps the result on the
    // requested day even if the hour shifts.
    t.tm_isdst = -1;
    return mktime(&t);
}

class StatusLog : public ::testing::Test {
  protected:
    // Tests that change settings after construction see the effect, as
    // DisabledLogFillsTheListButWritesNoFile shows, so the log reads these settings at each call.
    StatusLog() { settings.LogEnabled = 1; }
    test::TTempDir dir;
    TSettings settings;
    TRecordingView view;
    // Members are initialized in declaration order, so dir, settings, view and diag already exist
    // when log's constructor receives them.
    TDiagnosticLog diag{dir.File(DIAGNOSTIC_LOG_NAME)};
    TStatusLog log{
        view, settings, dir.Path(), diag, TNoLogCoordinator::Instance(), LocalTime(2026, 12, 7)};
};

TEST_F(StatusLog, ListsKeepTheNewest250Lines) {
    for (int i = 1; i <= 251; ++i) log.PrintStatus("line " + std::to_string(i));
    ASSERT_EQ(log.StatusLines().size(), LIST_LINES_MAX);
    EXPECT_EQ(log.StatusLines().front().Text, "line 2");
    EXPECT_EQ(log.StatusLines().back().Text, "line 251");
    EXPECT_EQ(view.Status.size(), LIST_LINES_MAX);
    EXPECT_EQ(view.Status.front(), "line 2");

    THeader header{};
    const THeader* marker = &header;
    // WriteLogLine returns the new line's list index: 0 for i=1 up to 249 for i=250, then 249
    // again for i=251 because the full list drops its oldest line; only the last line carries the
    // marker header.
    for (int i = 1; i <= 251; ++i)
        EXPECT_EQ(
            log.WriteLogLine("[RECEIVED] " + std::to_string(i), true, i == 251 ? marker : nullptr),
            i <= 250 ? i - 1 : 249);
    EXPECT_EQ(log.LogLines().front().Text, "[RECEIVED] 2");
    EXPECT_EQ(log.LogLines().back().Header, marker);
    EXPECT_EQ(view.Headers.back(), marker);
}

TEST(FollowSelection, FollowsUnlessAnOlderLineIsSelected) {
    struct {
        int Selected, CountBefore;
        bool Dropped;
        int Expected;
    } cases[] = {
        {-1, 0, false, 0},      // first line
        {-1, 5, false, 5},      // nothing selected: follow
        {4, 5, false, 5},       // on the last line: follow
        {2, 5, false, 2},       // an older line stays selected
        {249, 250, true, 249},  // full list, on the last line: follow
        {100, 250, true, 99},   // full list: the selection moves with its line
        {0, 250, true, 249},    // the selected line went: follow
    };
    // For example {100, 250, true}: the oldest line goes, so the selected line moves from index
    // 100 to 99.
    for (const auto& c : cases)
        EXPECT_EQ(FollowSelection(c.Selected, c.CountBefore, c.Dropped), c.Expected)
            << c.Selected << " " << c.CountBefore << " " << c.Dropped;
}

TEST_F(StatusLog, LongTextsAreCutInTheListsAndTheDiagnosticLog) {
    diag.SetEnabled(true);
    std::string text(300, 'a');
    // The 'Z' at index 126 is the last byte a 127-byte cut keeps, so the status comparison proves
    // the cut length exactly.
    text[126] = 'Z';
    log.PrintStatus(text);
    log.WriteLogLine(std::string(300, 'b'), true, nullptr);
    ASSERT_EQ(view.Status.size(), 1u);
    EXPECT_EQ(view.Status[0], text.substr(0, 127));
    // The log list is cut one byte shorter than the status list, at 126 bytes.
    EXPECT_EQ(view.Log[0], std::string(126, 'b'));
    auto entries = Lines(diag.FilePath());
    ASSERT_EQ(entries.size(), 2u);
    // Each '9' must match a digit, and every other character must match literally.
    const std::string stamp = "99/99/9999 99:99:99.9999 ";  // 9: any digit
    ASSERT_GT(entries[0].size(), stamp.size());
    for (size_t i = 0; i < stamp.size(); ++i)
        EXPECT_TRUE(stamp[i] == '9' ? isdigit(static_cast<unsigned char>(entries[0][i]))
                                    : entries[0][i] == stamp[i])
            << entries[0];
    EXPECT_EQ(entries[0].substr(stamp.size()), "MSG: " + text.substr(0, 127));
    // The daily log and the diagnostic log keep the whole log line.
    EXPECT_NE(entries[1].find(" LOG: " + std::string(300, 'b')), std::string::npos);
    EXPECT_EQ(Lines(log.DailyLogPath()), std::vector<std::string>{std::string(300, 'b')});
    // A cut never halves a character.
    std::string utf8 = std::string(126, 'x') + "\xC3\xA9";
    log.PrintStatus(utf8);
    EXPECT_EQ(view.Status.back(), std::string(126, 'x'));
}

TEST_F(StatusLog, DailyLogFileAndDetailLines) {
    // "news" followed by the month and day of the fixture's time.
    EXPECT_EQ(log.DailyLogName(), "news1207.log");
    log.WriteLogLine("a.jpg [RECEIVED]", true, nullptr);
    // false keeps this line out of the list: it reaches only the daily file, and the call returns
    // -1 as checked below.
    log.WriteLogLine("  Subject: pictures", false, nullptr);
    log.WriteLogLineFormatted("[TOOSMALL] %d lines", 3);
    EXPECT_EQ(Lines(log.DailyLogPath()),
              (std::vector<std::string>{"a.jpg [RECEIVED]", "  Subject: pictures",
                                        "[TOOSMALL] 3 lines"}));
    EXPECT_EQ(view.Log, (std::vector<std::string>{"a.jpg [RECEIVED]", "[TOOSMALL] 3 lines"}));
    EXPECT_EQ(log.WriteLogLine("detail", false, nullptr), -1);
    // The diagnostic log was never enabled in this test, so no file is created.
    EXPECT_FALSE(access(diag.FilePath().c_str(), F_OK) == 0) << "diagnostics are off";
}

TEST_F(StatusLog, DisabledLogFillsTheListButWritesNoFile) {
    settings.LogEnabled = 0;
    log.WriteLogLine("[NO MASK] x", true, nullptr);
    EXPECT_EQ(view.Log.size(), 1u);
    // The line still reaches the list; only the daily file is skipped.
    EXPECT_NE(access(log.DailyLogPath().c_str(), F_OK), 0);
}

TEST_F(StatusLog, CoordinatorTakesTheLogLines) {
    struct TActiveCoordinator : TLogCoordinator {
        // An active coordinator receives the whole line (200 characters, beyond the 126-byte list
        // cut) in place of the daily file.
        bool Active() const override { return true; }
        void SendLogLine(std::string_view line) override { Sent.emplace_back(line); }
        std::vector<std::string> Sent;
    } coordinator;
    TStatusLog forwarded(view, settings, dir.Path(), diag, coordinator, LocalTime(2026, 12, 7));
    forwarded.WriteLogLine(std::string(200, 'c'), true, nullptr);
    EXPECT_EQ(coordinator.Sent, std::vector<std::string>{std::string(200, 'c')});
    EXPECT_NE(access(forwarded.DailyLogPath().c_str(), F_OK), 0);
    // Old logs are not trimmed while the coordinator keeps the log.
    std::ofstream(dir.File("news1206.log")) << "old\n";
    settings.LogTrimOldLogs = 1;
    forwarded.TrimOldLogs();
    EXPECT_EQ(access(dir.File("news1206.log").c_str(), F_OK), 0);
}

TEST_F(StatusLog, AnUnopenableDailyLogIsRetriedAtTheNextLine) {
    // A directory at the daily log path makes the open fail; "lost" still reaches the list but not
    // the file.
    ASSERT_EQ(mkdir(log.DailyLogPath().c_str(), 0700), 0);
    log.WriteLogLine("lost", true, nullptr);
    EXPECT_EQ(view.Log.size(), 1u);
    ASSERT_EQ(rmdir(log.DailyLogPath().c_str()), 0);
    // With the directory gone the open succeeds, so the file holds "kept" only.
    log.WriteLogLine("kept", true, nullptr);
    EXPECT_EQ(Lines(log.DailyLogPath()), std::vector<std::string>{"kept"});
}

TEST_F(StatusLog, TrimmingKeepsOnlyTodaysLogWhateverItsCase) {
    // The expected table below shows which names count as old logs: "news...log" in any case,
    // except today's name, while names with a prefix, other extensions and the directory are left
    // alone.
    for (const char* name : {"news1206.log", "NEWS1207.LOG", "News0101.Log", "news.log",
                             "newsletter.txt", "mynews1206.log"})
        std::ofstream(dir.File(name)) << "x\n";
    ASSERT_EQ(mkdir(dir.File("news_dir.log").c_str(), 0700), 0);
    // With trimming off nothing is removed.
    settings.LogTrimOldLogs = 0;
    log.TrimOldLogs();
    EXPECT_EQ(access(dir.File("news1206.log").c_str(), F_OK), 0) << "trimming is off";
    settings.LogTrimOldLogs = 1;
    log.TrimOldLogs();
    struct {
        const char* Name;
        bool Kept;
    } expected[] = {{"news1206.log", false}, {"NEWS1207.LOG", true},   {"News0101.Log", false},
                    {"news.log", false},     {"newsletter.txt", true}, {"mynews1206.log", true},
                    {"news_dir.log", true}};
    for (const auto& e : expected)
        EXPECT_EQ(access(dir.File(e.Name).c_str(), F_OK) == 0, e.Kept) << e.Name;
}

TEST_F(StatusLog, HintsAndMessageBoxesByNumber) {
    // Repeating hint 102 adds no second entry, and the numbers -1 and 9999 each show an empty
    // hint.
    log.ShowHint(102);
    log.ShowHint(102);
    log.ShowHint(-1);
    log.ShowHint(9999);
    EXPECT_EQ(view.Hints,
              (std::vector<std::string>{"Open a connection and begin downloading", "", ""}));
    std::optional<TBoxAnswer> answer;
    // The answer comes through the callback; the recording view replies SafeAnswer(BOX_OK), which
    // is ANSWER_OK.
    log.ShowMessageById(5, 1, BOX_OK, [&answer](TBoxAnswer a) { answer = a; });
    EXPECT_EQ(answer, ANSWER_OK);
    EXPECT_EQ(view.Boxes.back(), "Error!|Please select a newsgroup in the group list first!");
}

TEST(LogLineExplanation, ChosenByTheLeadingTag) {
    struct {
        const char* Line;
        const char* Caption;
        const char* Starts;
    } cases[] = {
        {"[NO MASK] a.exe", "[NO MASK]", "This entry was skipped because it did not match"},
        {"[lockout from] joe", "[lockout from]", "This entry was skipped because it matched a"},
        {"[No KeyWords] x", "[No KeyWords]", "This is a [No Keywords] item."},
        {"[NO DATA]", "[NO DATA]", "This entry was aborted"},
        {"a.jpg [RECEIVED]", "Error!", "That file was not properly received!"},
        {"", "Error!", "That file was not properly received!"},
    };
    for (const auto& c : cases) {
        // The caption is the leading tag as written in the line, so "[No KeyWords]" keeps its own
        // case; a tag that does not lead the line, or an empty line, gives "Error!".
        TLogExplanation e = TStatusLog::ExplainLogLine(c.Line);
        EXPECT_EQ(e.Caption, c.Caption) << c.Line;
        EXPECT_EQ(e.Text.rfind(c.Starts, 0), 0u) << c.Line << ": " << e.Text;
    }
}

// Drains the posted queue on the loop thread as the main object will.
struct TQueueOwner : TMessageTarget {
    explicit TQueueOwner(TStatusLog& log) : Log(log) {}
    void OnMessage(const TMessage& msg) override {
        // Each announcement is counted, and it drains every queued text, not just one.
        if (msg.Msg != MSG_STATUS_QUEUE) return;
        ++Announcements;
        for (const std::string& text : TStatusQueue::Global().TakeAll()) Log.PrintStatus(text);
    }
    TStatusLog& Log;
    int Announcements = 0;
};

TEST_F(StatusLog, PostedTextsComeOutNewestFirst) {
    std::vector<std::string> early;
    // Before Attach, a post goes straight to the early handler; it has run by the time join
    // returns.
    TStatusQueue::Global().SetEarlyHandler([&](const std::string& t) { early.push_back(t); });
    std::thread([] { PostStatusMessage("before the main object"); }).join();
    EXPECT_EQ(early, std::vector<std::string>{"before the main object"});

    TPlainEventLoop loop;
    TQueueOwner owner(log);
    // From here, posts queue up and announce themselves through the loop to owner.
    TStatusQueue::Global().Attach(loop, owner);
    std::thread worker([] {
        PostStatusMessage("first");
        PostStatusMessage("second");
        PostStatusMessage(std::string(300, 'x'));
    });
    worker.join();
    // Delivers the three announcements on this thread; only the first finds texts.
    loop.RunPending();
    // Detaches and clears the global queue's loop, target and handler so no state reaches other
    // tests.
    TStatusQueue::Global().Detach();
    loop.Detach(&owner);
    TStatusQueue::Global().SetEarlyHandler(nullptr);
    // The first announcement drains all three; the others find nothing.
    EXPECT_EQ(owner.Announcements, 3);
    // Newest first; PrintStatus cuts the 300 x's to 127.
    EXPECT_EQ(view.Status, (std::vector<std::string>{std::string(127, 'x'), "second", "first"}));
}

TEST(StatusQueue, ManyThreadsLoseNothing) {
    // A local queue keeps the global one out of this test; 4 threads times 500 posts give 2000
    // texts.
    TStatusQueue queue;
    TPlainEventLoop loop;
    struct : TMessageTarget {
        void OnMessage(const TMessage&) override {}
    } target;
    queue.Attach(loop, target);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&queue, t] {
            for (int i = 0; i < 500; ++i) queue.Post(std::to_string(t) + ":" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    auto all = queue.TakeAll();
    EXPECT_EQ(all.size(), 2000u);
    // Each post announces once, so 2000 messages are pending even though TakeAll has already taken
    // every text.
    EXPECT_EQ(loop.RunPending(), 2000);
    queue.Detach();
    EXPECT_TRUE(queue.TakeAll().empty());
}

}  // namespace
}  // namespace zorvex
