/*
 * Connects the article-to-file driver to the program. Free functions turn the settings store and a
 * finished file into the driver's option records and the received-list record. TDriverLogReport
 * passes each driver report on to the status log, the news view or the received-file list. Log
 * lines are cut to the log line bound before they are written; status lines are passed on as they
 * come.
 */
#include "app/driverreport.h"

#include <algorithm>

#include "app/settings.h"
#include "app/statuslog.h"
#include "app/view.h"

namespace zorvex {

namespace {

// As a formatted log line is cut: bytes, not characters.
std::string_view Bounded(std::string_view line) {
    // A line of LOG_BUFFER_SIZE bytes or more keeps its first LOG_BUFFER_SIZE - 1 bytes, and
    // shorter lines pass whole; were the bound 256, a 300-byte line would keep 255 bytes, and the
    // cut may split a multibyte character.
    return line.substr(0, std::min(line.size(), LOG_BUFFER_SIZE - 1));
}

}  // namespace

// Integer switches become bools by comparison with 0, so any nonzero value is on; PathPrefixes
// comes from the store itself, not from its TSettings.
TDriverOptions DriverOptionsFrom(const TSettingsStore& settings) {
    const TSettings& s = settings.Settings();
    TDriverOptions o;
    o.ViewerEnable = s.ViewerEnable != 0;
    o.NoDataThresh = s.NoDataThresh;
    o.DownloadPath = s.DownloadPath;
    o.PathExpand = s.PathExpand;
    o.PathPrefixes = settings.PathPrefixes;
    o.CaseConvert = s.CaseConvert;
    o.RenameDupes = s.RenameDupes != 0;
    o.DeleteIncomplete = s.DeleteIncomplete != 0;
    o.EncryptionEnable = s.EncryptionEnable != 0;
    o.EncryptionKey = s.EncryptionKey;
    o.LogMime = s.LogMime != 0;
    o.LogSubject = s.LogSubject != 0;
    o.LogName = s.LogName != 0;
    return o;
}

TFilesBbsOptions FilesBbsOptionsFrom(const TSettings& s) {
    TFilesBbsOptions o;
    o.Format = s.FbbsFormat;
    o.Name = s.FbbsName;
    return o;
}

TReceivedFile ReceivedFileFrom(const TCurrentFile& file) {
    TReceivedFile r;
    r.GroupName = file.GroupName;
    r.Directory = file.Directory;
    r.FileName = file.FileName;
    r.Size = file.Size;
    r.Errors = file.Errors;
    r.Deleted = file.Deleted;
    r.Header = file.Header;
    r.Article = file.Article;
    r.MessageId = file.MessageId;
    // Each driver result maps to its received-list counterpart; RESULT_ERROR and any result not
    // listed both become RECEIVED_ERROR.
    switch (file.Result) {
        case RESULT_RECEIVED:
            r.Result = RECEIVED_OK;
            break;
        case RESULT_INCOMPLETE:
            r.Result = RECEIVED_INCOMPLETE;
            break;
        case RESULT_USER_ABORT:
            r.Result = RECEIVED_USER_ABORT;
            break;
        case RESULT_POSSIBLE_VIRUS:
            r.Result = RECEIVED_POSSIBLE_VIRUS;
            break;
        case RESULT_USER_DELETED:
            r.Result = RECEIVED_USER_DELETED;
            break;
        case RESULT_ERROR:
        default:
            r.Result = RECEIVED_ERROR;
            break;
    }
    return r;
}

void TDriverLogReport::StatusLine(std::string_view line) {
    Status.PrintStatus(line);
}

void TDriverLogReport::FileFinished(const TCurrentFile& file, std::string_view line,
                                    std::span<const std::string> details) {
    // The summary line is logged with the file's header attached; detail lines carry no header and
    // are written only when the daily log file is kept.
    Status.WriteLogLine(Bounded(line), true, file.Header);
    if (Status.KeepsDailyLog())
        for (const std::string& detail : details)
            Status.WriteLogLine(Bounded(detail), false, nullptr);
    // Every finished file is filed whatever its result; a non-empty note from the filing is shown
    // on the status line.
    TReceivedFiles::TFiled filed = Received.File(ReceivedFileFrom(file));
    if (!filed.Note.empty()) Status.PrintStatus(filed.Note);
}

void TDriverLogReport::MimeLine(std::string_view line) {
    // MIME lines carry no header, unlike UnsavedPost, which passes the post's header with its
    // line.
    Status.WriteLogLine(Bounded(line), true, nullptr);
}

void TDriverLogReport::UnsavedPost(const THeader* header, std::string_view line) {
    Status.WriteLogLine(Bounded(line), true, header);
}

void TDriverLogReport::ArticleStarted(long long number, int lines) {
    View.ArticleStarted(number, lines);
}

void TDriverLogReport::ArticleEnded() {
    View.ArticleEnded();
}

void TDriverLogReport::ShowIndicator(std::string_view text) {
    View.ShowIndicator(text);
}

}  // namespace zorvex
