/*
 * Routes the program's messages to their destinations. TDiagnosticLog appends one time-stamped
 * line per entry to its file under a mutex. TStatusLog keeps the status and log lists as deques of
 * at most LIST_LINES_MAX lines and copies each line to the diagnostic sink. It sends log lines to
 * the coordinator while that is active and to the daily log file otherwise, and it tells the
 * TNewsView about each added line and whether the oldest one was dropped. It also shows hints and
 * resource-text messages, deletes older daily logs and explains the log lines of rejected
 * articles.
 */
#include "app/statuslog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "app/settings.h"
#include "library/ascii.h"
#include "library/fileio.h"
#include "library/homefiles.h"
#include "library/profile.h"
#include "library/strings.h"

namespace zorvex {

std::string_view CutText(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    size_t n = max;
    // Step back over continuation bytes so a character is never halved.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

namespace {

// Formats into the log buffer's bounds.
std::string FormatLogBuffer(const char* format, va_list args) {
    char buffer[LOG_BUFFER_SIZE];
    // Longer output is cut to LOG_BUFFER_SIZE - 1 bytes. The va_list is consumed here, so callers
    // only end it and do not reuse it.
    vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

}  // namespace

void TDiagnosticLog::Write(const char* tag, const char* text) {
    if (!On) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    std::lock_guard<std::mutex> hold(Lock);
    FILE* f = fopen(Path.c_str(), "a");
    if (f == nullptr) return;  // this entry is lost; the next one tries again
    // The date is month/day/year in UTC, and the milliseconds are printed as four digits, so 37 ms
    // shows as "0037".
    fprintf(f, "%02d/%02d/%04d %02d:%02d:%02d.%04d %s: %s\n", utc.tm_mon + 1, utc.tm_mday,
            utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec,
            static_cast<int>(now.tv_nsec / 1000000), tag, text);
    fclose(f);
}

TStatusLog::TStatusLog(TNewsView& view, const TSettings& settings, std::string homeDir,
                       TDiagnosticSink& diagnostics, TLogCoordinator& coordinator, time_t start)
    : View(view),
      Settings(settings),
      HomeDir(std::move(homeDir)),
      DailyName(BaseName(HomeFileNames(HomeDir, start).DailyLog)),
      Diagnostics(diagnostics),
      Coordinator(coordinator) {}

TStatusLog::~TStatusLog() {
    CloseDailyLog();
}

void TStatusLog::CloseDailyLog() {
    if (DailyLog) fclose(DailyLog);
    DailyLog = nullptr;
}

bool TStatusLog::Append(std::deque<TListLine>& list, std::string_view text, const THeader* header) {
    list.push_back(TListLine{std::string(text), header});
    // The push that makes 251 lines drops the oldest one and returns true, so the view can shift
    // its selection.
    if (list.size() <= LIST_LINES_MAX) return false;
    list.pop_front();
    return true;
}

void TStatusLog::PrintStatus(std::string_view text) {
    // The diagnostic log, the list and the view all get the same cut line.
    std::string line(CutText(text, STATUS_LINE_MAX));
    if (Diagnostics.Enabled()) Diagnostics.Write("MSG", line.c_str());
    bool dropped = Append(Status, line, nullptr);
    View.StatusLineAdded(line, dropped);
}

void TStatusLog::PrintStatusString(int id) {
    const char* text = LoadStringResource(id);
    // An unknown id still adds an empty status line.
    PrintStatus(text ? text : "");
}

void TStatusLog::PrintStatusF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatLogBuffer(format, args);
    va_end(args);
    PrintStatus(text);
}

int TStatusLog::WriteLogLine(std::string_view text, bool showInList, const THeader* header) {
    // Diagnostics, the coordinator and the daily file get the full text; only the list copy is cut
    // to LOG_LIST_LINE_MAX.
    std::string full(text);
    if (Diagnostics.Enabled()) Diagnostics.Write("LOG", full.c_str());
    if (Coordinator.Active()) Coordinator.SendLogLine(full);
    // A coordinator that went away while it was sent the line leaves it to
    // the daily log, like every line after it.
    if (!Coordinator.Active() && Settings.LogEnabled) {
        // The file is opened on first use and kept open until CloseDailyLog. Each line is flushed,
        // so the file is current while the program runs.
        if (DailyLog == nullptr) DailyLog = fopen(DailyLogPath().c_str(), "a");
        // A log that cannot be opened skips this line and is tried again.
        if (DailyLog) {
            fprintf(DailyLog, "%s\n", full.c_str());
            fflush(DailyLog);
        }
    }
    if (!showInList) return -1;
    std::string_view shown = CutText(full, LOG_LIST_LINE_MAX);
    bool dropped = Append(Logged, shown, header);
    View.LogLineAdded(shown, header, dropped);
    // After a drop the returned index is still the last one, 249, since the list stays at 250
    // lines.
    return static_cast<int>(Logged.size()) - 1;
}

bool TStatusLog::KeepsDailyLog() const {
    return Settings.LogEnabled && !Coordinator.Active();
}

int TStatusLog::WriteLogLineFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatLogBuffer(format, args);
    va_end(args);
    return WriteLogLine(text, true, nullptr);
}

void TStatusLog::TrimOldLogs() {
    if (!Settings.LogTrimOldLogs || Coordinator.Active()) return;
    DIR* dir = opendir(HomeDir.c_str());
    if (dir == nullptr) return;
    // Matching ignores case, so "NEWS0102.LOG" and even "news.log" (8 bytes) are removed, but the
    // current daily log is kept.
    std::string keep = LowerAscii(DailyName);
    while (dirent* entry = readdir(dir)) {
        std::string lower = LowerAscii(entry->d_name);
        if (lower.size() < 8 || lower.compare(0, 4, "news") != 0 ||
            lower.compare(lower.size() - 4, 4, ".log") != 0 || lower == keep)
            continue;
        std::string path = HomeDir + "/" + entry->d_name;
        struct stat st {};
        // lstat with S_ISREG leaves symlinks, directories and any entry that cannot be examined in
        // place.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(dir);
}

void TStatusLog::ShowHint(int id) {
    // A repeated id does nothing, so the view is not redrawn. Since HintId starts at -1, a first
    // ShowHint(-1) is also a no-op.
    if (id == HintId) return;
    HintId = id;
    const char* text = id >= 0 ? LoadStringResource(1000 + id) : nullptr;
    View.ShowHint(text ? text : "");
}

void TStatusLog::ShowMessageById(int textId, int captionId, TBoxStyle style, TBoxReply reply) {
    const char* text = LoadStringResource(8000 + textId);
    const char* caption = LoadStringResource(8000 + captionId);
    // The text is cut to 255 bytes and the caption to 79. The question goes through Asking, so it
    // waits behind any dialog already open.
    Asking.Ask(std::string(CutText(text ? text : "", 255)),
               std::string(CutText(caption ? caption : "", 79)), style, std::move(reply));
}

TLogExplanation TStatusLog::ExplainLogLine(std::string_view line) {
    static const struct {
        const char* Tag;
        const char* Text;
    } EXPLANATIONS[] = {
        {"[No KeyWords]",
         "This is a [No Keywords] item. You have configured \"search keywords\" and they did "
         "not match this message, and it was not downloaded. Search keywords are added (or "
         "deleted) by the \"Configure:Search Keywords\" menu item"},
        {"[LOCKOUT FROM]",
         "This entry was skipped because it matched a Lockout string that you entered using "
         "the Configure:Lockout:Poster menu item."},
        {"[LOCKOUT SUBJECT]",
         "This entry was skipped because it matched a Lockout string that you entered using "
         "the Configure:Lockout:Subject menu item."},
        {"[DUPE SUBJ]",
         "This entry was skipped because it was determined by the duplicate subject detector "
         "to be a duplicate of another message that you have already downloaded. You can "
         "configure the dup subject detector with the Configure:Duplicate Checker menu item."},
        {"[TOOLONG]",
         "This entry was skipped because it was longer than the limit that you specified "
         "using the Configure:Limits menu item."},
        {"[TOOSMALL]",
         "This entry was skipped because it was smaller than the limit that you specified "
         "using the Configure:Limits menu item."},
        {"[NO MASK]",
         "This entry was skipped because it did not match any of the file masks that you "
         "entered using the configure:acceptable file masks menu item."},
        {"[NO DATA]",
         "This entry was aborted because the message did not contain a valid binary "
         "attachment. Sometimes this happens because a message is corrupted, or if parts of "
         "a long multipart message have been dropped by the news server."},
    };
    std::string lower = LowerAscii(line);
    for (const auto& e : EXPLANATIONS) {
        std::string tag = LowerAscii(e.Tag);
        // Tags match as a case-insensitive prefix. The caption keeps the line's own prefix, so
        // "[dupe subj] x" gets the caption "[dupe subj]".
        if (lower.compare(0, tag.size(), tag) == 0)
            return {std::string(line.substr(0, tag.size())), e.Text};
    }
    // Any other line, including an empty one, gets the error caption and text.
    return {LoadStringResource(STR_ERROR_CAPTION), LoadStringResource(STR_NOT_PROPERLY_RECEIVED)};
}

}  // namespace zorvex
