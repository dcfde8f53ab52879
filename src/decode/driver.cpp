/*
 * Turns the lines of fetched articles into files on disk: each article arrives as ArticleStart,
 * its header lines, HeaderEnd, its body lines, then ArticleEnd or ArticleCut, and every line is
 * classified to open, feed or close a uuencode, yEnc or MIME base64 file through the decoder Dec.
 * State (idle, decoding, awaiting a continuation) and the Multipart record carry a file across
 * articles, so a file open at an article's end can continue in the post's next part and yEnc parts
 * append to the file of their first part. Checks decides which articles and files are taken, and
 * Report receives every status, log and indicator change. Each file ends through Finish and
 * LogFinished, and a post that yields no file gets one line through UnsavedPostLine, with a
 * bounded list of finished posts keeping its other parts quiet.
 */
#include "decode/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "decode/placement.h"
#include "library/ascii.h"
#include "library/fileio.h"
#include "library/format.h"
#include "library/strings.h"

namespace zorvex {

namespace {

// The three field kinds of a MIME block; a folded continuation line belongs to MIME only when one
// of these came just before it.
bool IsMimeKind(TLineKind kind) {
    return kind == LINE_CONTENT_TYPE || kind == LINE_TRANSFER_ENCODING || kind == LINE_DISPOSITION;
}

// The first word of a value: up to a blank or ';'.
std::string_view FirstWord(std::string_view text) {
    // With no blank or ';' find gives npos and substr keeps the whole value: "text/plain;
    // charset=x" gives "text/plain".
    size_t end = text.find_first_of(" \t;");
    return text.substr(0, end);
}

// Empty when there is no header or it has no subject, so log and status lines can use it without
// checks.
std::string SubjectOf(const THeader* header) {
    return header && header->Subject ? header->Subject : "";
}

}  // namespace

// A yEnc begin line gives name, part and size; a uu begin line gives only the name and leaves Part
// and Size as TBeginLine initializes them.
TBeginLine ReadBeginLine(TLineKind kind, std::string_view line) {
    TBeginLine begin;
    if (kind == LINE_YBEGIN) {
        begin.Mode = MODE_YENC;
        begin.HasName = YencName(line, &begin.Name);
        begin.Part = YencPart(line);
        begin.Size = YencSize(line);
    } else {
        begin.Mode = MODE_UU;
        begin.HasName = BeginLineName(line, &begin.Name);
    }
    return begin;
}

// The bracketed tag that opens every finished-file line and every unsaved-post line; a result not
// listed reads as an error.
const char* ResultTag(TFileResult result) {
    switch (result) {
        case RESULT_RECEIVED:
            return "[RECEIVED]";
        case RESULT_ERROR:
            return "[ERROR]";
        case RESULT_INCOMPLETE:
            return "[INCOMPLETE]";
        case RESULT_USER_ABORT:
            return "[USER ABORT]";
        case RESULT_POSSIBLE_VIRUS:
            return "[POSSIBLE VIRUS -- DELETED]";
        default:
            return "[ERROR]";
    }
}

TArticleDriver::TArticleDriver(TDriverReport& report, TArticleChecks& checks)
    : Report(report), Checks(checks), Dec(Listeners) {}

TArticleDriver::~TArticleDriver() = default;

// Opens an article: a file waiting for its continuation ends if this is not the awaited part, the
// message id is normalized, listeners and checks are told, and the per-article state is reset.
void TArticleDriver::ArticleStart(const TNewsGroup* group, const THeader* header,
                                  std::string_view messageId) {
    Group = group;
    Header = header;
    // Another copy of the awaited part, as after a reconnect, goes on too.
    const bool awaited = header == Continuation ||
                         (header && Continuation && TNewsStore::SamePost(header, Continuation) &&
                          TNewsStore::PartOf(header).Part == TNewsStore::PartOf(Continuation).Part);
    // awaited is true for the very header waited for, or for another header of the same post with
    // the same part number.
    if (State == DS_AWAITING_CONTINUATION && !awaited) {
        // Splicing another article's lines would make a whole-looking file.
        StatusF("Decode aborted: %s ends incomplete (article #%lld is not its next part)",
                File.FileName.c_str(), static_cast<long long>(header ? header->Number : 0));
        Finish(RESULT_INCOMPLETE);
        UpdateIndicator();
    }
    // The id is cut to MESSAGE_ID_MAX before its first word is taken, so text after a blank is
    // dropped; an empty result is replaced by NO_MESSAGE_ID.
    messageId = FirstWord(messageId.substr(0, std::min(messageId.size(), MESSAGE_ID_MAX)));
    MessageId = messageId.empty() ? NO_MESSAGE_ID : std::string(messageId);
    Listeners.ArticleReady({group, header, MessageId});
    Checks.ArticleReady(header, MessageId);
    Report.ArticleStarted(header ? static_cast<long long>(header->Number) : 0,
                          header ? header->Lines : 0);
    // Reset per article: the MIME block, the kind a continuation line attaches to, and the record
    // of what this article did; the viewer switch is taken afresh from the options each time.
    Mime = MIME_NONE;
    PreviousKind = LINE_OTHER;
    ThisArticle = TArticleEffects{};
    Dec.SetViewerEnabled(Options.ViewerEnable);
}

void TArticleDriver::HeaderLine(std::string_view line) {
    Listeners.HeaderLine(line);
    // Only the first rejecting header line acts, marking the article rejected; later ones change
    // nothing.
    if (Checks.ArticleHeaderLine(Header, line) && !ThisArticle.Rejected) {
        ThisArticle.Rejected = true;
        // Its lines cannot continue a file that waits for them.
        if (State == DS_AWAITING_CONTINUATION) {
            StatusF("Decode aborted: %s ends incomplete (its next article was rejected)",
                    File.FileName.c_str());
            Finish(RESULT_INCOMPLETE);
            UpdateIndicator();
        }
    }
    size_t valuePos = 0;
    TLineKind kind = ClassifyLine(line, &valuePos);
    // A folded line extends a MIME field only right after one; anywhere else it is plain text.
    if (kind == LINE_CONTINUATION && !IsMimeKind(PreviousKind)) kind = LINE_OTHER;
    // MIME lines of the article's own header describe a single-part body.
    if (IsMimeKind(kind) || kind == LINE_CONTINUATION) MimeHeaderLine(kind, line, valuePos);
    // A begin line in the header is never decoded: it is recorded as plain text like any other
    // line.
    if (kind == LINE_BEGIN || kind == LINE_YBEGIN) kind = LINE_OTHER;
    if (kind != LINE_CONTINUATION) PreviousKind = kind;
}

// The end of the header: MIME fields seen there make the body the part to decode, and the no-data
// counters start afresh for the body.
void TArticleDriver::HeaderEnd() {
    if (Mime == MIME_IN_HEADERS) Mime = MIME_BODY_NEXT;
    DecodeAttempts = 0;
    Flagged = false;
}

void TArticleDriver::MimeHeaderLine(TLineKind kind, std::string_view line, size_t valuePos) {
    // A MIME field after a non-MIME line starts a fresh block: name, type and transfer encoding
    // are cleared so one block's values never carry into the next; continuation lines never start
    // a block.
    if (kind != LINE_CONTINUATION && Mime != MIME_IN_HEADERS) {
        Mime = MIME_IN_HEADERS;
        MimeName.clear();
        MimeType.clear();
        Dec.SetTransferEncoding("");
    }
    // A value position past the end of the line gives an empty value.
    std::string_view value = line.substr(std::min(valuePos, line.size()));
    switch (kind) {
        case LINE_CONTENT_TYPE:
            MimeType = FirstWord(value);
            ScanMimeName(value);
            break;
        case LINE_DISPOSITION:
            // The type stays the one of the Content-Type line.
            ScanMimeName(value);
            break;
        case LINE_TRANSFER_ENCODING:
            Dec.SetTransferEncoding(FirstWord(value));
            break;
        default:
            // A continuation line has no field name, so the whole line is searched for a name.
            ScanMimeName(line);
            break;
    }
}

// Finds every case-insensitive "name=" and keeps the last non-empty value, which also matches
// "filename=": "attachment; filename=\"a b.jpg\"" gives "a b.jpg"; a quote that never closes takes
// the rest of the line.
void TArticleDriver::ScanMimeName(std::string_view text) {
    for (size_t i = 0; i + 5 <= text.size(); ++i) {
        if (!EqualsIgnoringCase(text.substr(i, 5), "name=")) continue;
        std::string_view value = text.substr(i + 5);
        if (!value.empty() && value[0] == '"') {
            // A quoted name may hold blanks.
            size_t close = value.find('"', 1);
            value = value.substr(1, close == std::string_view::npos ? value.npos : close - 1);
        } else {
            value = FirstWord(value);
        }
        if (!value.empty()) MimeName.assign(value.substr(0, std::min(value.size(), MIME_NAME_MAX)));
        i += 4;
    }
}

// Handles one body line: MIME field lines update the MIME block, begin lines open a uu or yEnc
// file, and other lines are decoded, watched for orphaned parts, or passed on as text.
void TArticleDriver::BodyLine(std::string_view line, int received) {
    Listeners.BodyLine(line);
    size_t valuePos = 0;
    TLineKind kind = ClassifyLine(line, &valuePos);
    if (kind == LINE_CONTINUATION && !IsMimeKind(PreviousKind)) kind = LINE_OTHER;

    switch (kind) {
        case LINE_CONTENT_TYPE:
        case LINE_TRANSFER_ENCODING:
        case LINE_DISPOSITION:
        case LINE_CONTINUATION:
            MimeHeaderLine(kind, line, valuePos);
            break;
        case LINE_BEGIN:
        case LINE_YBEGIN: {
            TBeginLine begin = ReadBeginLine(kind, line);
            if (begin.Mode == MODE_YENC)
                StartYenc(begin);
            else
                StartUu(begin);
            break;
        }
        default:
            // A blank line closes a MIME block in the body as HeaderEnd does in the header; blank
            // lines are never decoded.
            if (line.empty()) {
                if (Mime == MIME_IN_HEADERS) Mime = MIME_BODY_NEXT;
                break;
            }
            // The first non-blank line after a MIME block opens the base64 file, when the encoding
            // is base64, and is then decoded as its first line.
            if (Mime == MIME_BODY_NEXT) StartMime();
            // The article is the post's next part: its first data line,
            // even a short last one, continues the file.
            if (State == DS_AWAITING_CONTINUATION && (Dec.IsFullLine(line) || Dec.IsDataLine(line)))
                State = DS_DECODING;
            if (State == DS_DECODING) {
                Decode(line);
            } else {
                CheckHeadlessPart(line);
                Listeners.TextLine(line);
            }
            break;
    }
    if (kind != LINE_CONTINUATION) PreviousKind = kind;
    UpdateIndicator();

    // No-data check: once more lines than the threshold came in with nothing decoded or tried, the
    // article is rejected, at most once per body; a threshold below NODATA_THRESH_MIN uses that
    // floor.
    int threshold = std::max(Options.NoDataThresh, NODATA_THRESH_MIN);
    if (!Flagged && State == DS_IDLE && DecodeAttempts == 0 && received > threshold) {
        Flagged = true;
        Checks.RejectNoData(Header);
    }
}

// Builds the group's directory under the download path; without a group the name is empty and the
// ordinal 0.
bool TArticleDriver::PrepareDirectory(std::string* directory) {
    if (Options.DownloadPath.empty()) {
        Report.StatusLine("No download path is set: file skipped");
        FileNotOpened("no download path is set");
        return false;
    }
    const char* name = Group && Group->Name ? Group->Name : "";
    *directory =
        GroupDirectory(AddTrailingSlash(Options.DownloadPath), name, Group ? Group->Ordinal : 0,
                       Options.PathExpand, Options.PathPrefixes);
    return true;
}

// Cleans the posted name and refuses it if unusable, logging an unsaved post; a usable name then
// gets the case option.
bool TArticleDriver::PrepareName(std::string_view raw, std::string* name) {
    std::string clean = CleanFileName(raw);
    if (!UsableFileName(clean)) {
        StatusF("Unusable file name \"%s\": file skipped", clean.c_str());
        FileNotOpened("unusable file name \"" + clean + "\"");
        return false;
    }
    *name = ConvertCase(clean, Options.CaseConvert);
    return true;
}

// Unique name, file checks, directory, open: what every new file passes.
bool TArticleDriver::OpenChecked(const std::string& directory, std::string* name, bool mime) {
    // The checks see the name as posted, not the free one found for it.
    if (!Checks.FileAccepted(Header, *name)) {
        // A refusal by the checks writes no unsaved-post line, unlike every other failure below.
        ThisArticle.FileRefused = true;
        return false;
    }
    // With renaming on, a taken name becomes a free variant; if MakeUnique gives up, nothing is
    // opened.
    if (Options.RenameDupes && MakeUnique(directory, name, true) == UNIQUE_GAVE_UP) {
        StatusF("No free name for %s%s: file skipped", directory.c_str(), name->c_str());
        FileNotOpened("no free name for " + directory + *name);
        return false;
    }
    if (!EnsureDirectory(directory, true)) {
        StatusF("Unable to access download path %s!", directory.c_str());
        FileNotOpened("unable to access download path " + directory);
        return false;
    }
    // uu and yEnc files both open through BeginUuFile; its third argument is false here and true
    // where a yEnc part continues an existing file.
    bool opened =
        mime ? Dec.BeginBase64File(directory, *name) : Dec.BeginUuFile(directory, *name, false);
    if (!opened) {
        StatusString(STR_DECODE_INIT_FAILED);
        Report.StatusLine(mime ? "(Check download path & disk space)"
                               : "(check download path & disk space)");
        FileNotOpened(directory + *name + " could not be opened for writing");
        return false;
    }
    return true;
}

// Commits to a file now open: starts encryption if wanted, records where the file lives and which
// article it came from, reports it and switches to decoding. A continuation takes the error count
// of earlier parts and leaves Begun unset, so a cut transfer truncates the part instead of
// deleting the file.
void TArticleDriver::Announce(const std::string& directory, const std::string& name, bool encrypt,
                              bool continuation) {
    bool encrypting = false;
    // Encryption needs the caller's permission, the option, a key and a name matching the mask; if
    // it cannot start, this is reported and the file is written unencrypted.
    if (encrypt && Options.EncryptionEnable && !Options.EncryptionKey.empty() &&
        Checks.EncryptionMaskMatches(name)) {
        encrypting = Dec.StartEncryption(Options.EncryptionKey);
        if (!encrypting) StatusF("Could not start encrypting %s", name.c_str());
    }
    // The checks hear the name as posted, not the free name found for it.
    Checks.FileOpened(PostedName);
    ThisArticle.FileRefused = false;  // what the article's last file did counts
    File.Header = Header;
    File.MessageId = MessageId;
    File.GroupName = Group && Group->Name ? Group->Name : "";
    File.Directory = directory;
    File.FileName = name;
    File.Article = Header ? Header->Number : 0;
    File.Errors = continuation ? Multipart.Errors : 0;
    StatusF("Decoding%s file %s%s", encrypting ? " and encrypting" : "", directory.c_str(),
            name.c_str());
    State = DS_DECODING;
    if (!continuation) ThisArticle.Begun = true;
}

// A rejected article's files and parts are reported and skipped, so nothing of it is written.
bool TArticleDriver::RefusedInThisArticle(const char* what) {
    if (!ThisArticle.Rejected) return false;
    StatusF("%s of rejected article #%lld is not written", what,
            static_cast<long long>(Header ? Header->Number : 0));
    return true;
}

// Shared start of a uu or yEnc file: counts the attempt, which stops the no-data check, closes any
// file still open as incomplete, then refuses rejected articles, a missing download path and begin
// lines without a name.
bool TArticleDriver::BeginLine(const TBeginLine& begin, std::string* directory, std::string* name) {
    ++DecodeAttempts;
    FinishPrevious();
    if (RefusedInThisArticle(begin.Mode == MODE_YENC && begin.Part > 1 ? "A yEnc part" : "A file"))
        return false;
    if (!PrepareDirectory(directory)) return false;
    if (!begin.HasName) {
        StatusString(STR_UNABLE_TO_PARSE_FILENAME);
        FileNotOpened("no file name in its begin line");
        return false;
    }
    return PrepareName(begin.Name, name);
}

void TArticleDriver::StartUu(const TBeginLine& begin) {
    std::string directory, name;
    if (!BeginLine(begin, &directory, &name)) return;
    // A uu file ends any yEnc file still waiting for parts before it is checked.
    EndWaitingYenc("another file begins");
    PostedName = name;
    if (!OpenChecked(directory, &name, false)) return;
    Dec.SetDecodeMode(MODE_UU);
    Announce(directory, name, true, false);
}

void TArticleDriver::StartYenc(const TBeginLine& begin) {
    std::string directory, name;
    if (!BeginLine(begin, &directory, &name)) {
        // A later part that is not written leaves its file short for good.
        if (ThisArticle.Rejected && begin.Part > 1) {
            EndWaitingYenc("a part was rejected");
            ThisArticle.RefusedPart = true;
        }
        return;
    }
    const int64_t part = begin.Part;

    // Part 1, or -1 for a single-part post, starts a new file and resets the multipart record for
    // it.
    if (part <= 1) {
        EndWaitingYenc("another file begins");
        PostedName = name;
        if (!OpenChecked(directory, &name, false)) return;
        // The record keeps the first part's clean name, final name and header: later parts are
        // matched on the clean name and written to the final one.
        Multipart.LastPart = part;
        Multipart.TotalSize = begin.Size;
        Multipart.FirstCleanName = PostedName;
        Multipart.FirstFinalName = name;
        Multipart.FirstHeader = Header;
        Multipart.Ended = Multipart.Deleted = Multipart.Complete = false;
        Multipart.FileBytes = 0;
        Multipart.Errors = 0;
        Multipart.Virus = JpegVirusState{};
        Dec.SetDecodeMode(MODE_YENC);
        // Only a single-part post can carry the cipher header at its start.
        Announce(directory, name, part == -1, false);
        return;
    }
    // The part belongs to the file of the last first part: same name, and
    // the same post where the store knows the posts.
    const bool sameFile =
        name == Multipart.FirstCleanName &&
        (!Multipart.FirstHeader || !Header || Multipart.FirstHeader == Header ||
         !TNewsStore::PartOf(Header).Found || TNewsStore::SamePost(Multipart.FirstHeader, Header));
    // In order: an ended file refuses its parts, a repeated part is dropped, a part of a post
    // already dealt with is dropped, a part with no waiting file is logged as an incomplete post,
    // and a gap ends the waiting file.
    if (sameFile && Multipart.Ended) {
        StatusF("multipart yenc: part %" PRId64 " of a%s file ignored (%s)", part,
                Multipart.Deleted ? " deleted" : "n ended", name.c_str());
        ThisArticle.RefusedPart = true;
        return;
    }
    // Example: parts 1 and 2 are written, so LastPart is 2; another copy of part 2 is dropped and
    // the file is left as it is.
    if (sameFile && (Multipart.MoreParts || Multipart.Complete) && part <= Multipart.LastPart) {
        // A second copy of a part: the file has it already.
        StatusF("multipart yenc: part %" PRId64 " of %s again: ignored", part, name.c_str());
        return;
    }
    if (!Multipart.MoreParts && PostFinished(Header)) {
        StatusF("multipart yenc: part %" PRId64 " of a post already dealt with: ignored", part);
        return;
    }
    if (!sameFile || !Multipart.MoreParts) {
        // No file of this post waits for the part: its first part never came.
        Report.StatusLine(part != Multipart.LastPart + 1
                              ? "multipart yenc: part out of sequence"
                              : "multipart yenc: part is not current yenc file");
        EndWaitingYenc("another file begins");
        PostIncomplete(
            Format("yEnc part %" PRId64 " came without the parts before it", part).c_str());
        return;
    }
    // Example: LastPart 2 and part 4 arrives; part 3 is missing, so the waiting file ends
    // incomplete and may be deleted.
    if (part != Multipart.LastPart + 1) {
        Report.StatusLine("multipart yenc: part out of sequence");
        EndWaitingYenc("a part is missing");
        ThisArticle.RefusedPart = true;
        return;
    }
    name = Multipart.FirstFinalName;
    PostedName = Multipart.FirstCleanName;
    // Appending to a file that is no longer there would leave a fragment.
    struct stat st {};
    // lstat does not follow links, so a link or a missing file stops the append; the size before
    // the part is kept so a cut transfer can truncate back to it.
    if (lstat((directory + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !Dec.BeginUuFile(directory, name, true)) {
        StatusF("multipart yenc: unable to continue (part %" PRId64 ")", part);
        ThisArticle.RefusedPart = true;
        return;
    }
    StatusF("multipart yenc: continue (part=%" PRId64 ") %s", part, name.c_str());
    // The file CRC and the virus scan resume where the last part left them, so both cover every
    // part of the file.
    Dec.ContinueFileCrc(Multipart.Crc);
    Dec.ContinueVirusScan(Multipart.Virus);
    Multipart.LastPart = part;
    ThisArticle.Appended = true;
    ThisArticle.SizeBeforePart = static_cast<int64_t>(st.st_size);
    Dec.SetDecodeMode(MODE_YENC);
    Announce(directory, name, false, true);
}

// Runs on the first body line after a MIME block; only base64 opens a file. The name comes from
// the MIME name, else the subject, else "u" and the article number, and gets ".jpg" or ".gif" for
// those types when it has no dot.
void TArticleDriver::StartMime() {
    if (Options.LogMime) {
        Report.MimeLine(Format("[MIME] %lld type=%s encode=%s fname=%s",
                               static_cast<long long>(Header ? Header->Number : 0),
                               MimeType.c_str(), TransferEncodingName(Dec.TransferEncoding()),
                               MimeName.c_str()));
    }
    Mime = MIME_NONE;
    if (Dec.TransferEncoding() != TE_BASE64) return;
    ++DecodeAttempts;
    FinishPrevious();
    if (RefusedInThisArticle("A MIME part")) return;
    EndWaitingYenc("another file begins");
    std::string directory, raw, name;
    if (!PrepareDirectory(&directory)) return;
    if (!MimeName.empty() && !TidyFileName(MimeName, &raw)) raw.clear();
    if (raw.empty()) raw = NameFromSubject(SubjectOf(Header));
    if (raw.empty()) raw = "u" + std::to_string(Header ? Header->Number : 0);
    if (raw.find('.') == std::string::npos) {
        if (EqualsIgnoringCase(MimeType, "image/jpeg"))
            raw += ".jpg";
        else if (EqualsIgnoringCase(MimeType, "image/gif"))
            raw += ".gif";
    }
    if (!PrepareName(raw, &name)) return;
    PostedName = name;
    if (!OpenChecked(directory, &name, true)) return;
    // The first and last line lengths and the padding are tracked for MimePartGoesOn at the
    // article's end.
    Base64First = Base64Last = 0;
    Base64Padded = false;
    Dec.SetDecodeMode(MODE_BASE64);
    Announce(directory, name, true, false);
}

// Shows at most BOGUS_LINE_SHOWN characters of the line, in parentheses after what.
void TArticleDriver::ShowLine(const char* what, std::string_view line) {
    std::string text(what);
    text += '(';
    text.append(line.substr(0, std::min(line.size(), BOGUS_LINE_SHOWN)));
    text += ')';
    Report.StatusLine(text);
}

void TArticleDriver::StatusF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    Report.StatusLine(text);
}

void TArticleDriver::StatusString(int id) {
    const char* text = LoadStringResource(id);
    // A missing resource gives an empty status line.
    Report.StatusLine(text ? text : "");
}

// Feeds one line to the decoder and acts on its verdict: bogus lines and stray characters count as
// errors and the file goes on; a bad first line, a failed write or a virus ends it at once; the
// end line finishes it.
void TArticleDriver::Decode(std::string_view line) {
    Listeners.CodeLine(line);
    if (Dec.DecodeMode() == MODE_BASE64) {
        if (Base64First == 0) Base64First = line.size();
        Base64Last = line.size();
        // line is never empty here, since BodyLine handles blank lines before decoding.
        Base64Padded = line.back() == '=';
    }
    switch (Dec.DecodeLine(line)) {
        case DECODE_BOGUS:
            ShowLine("Decode bogus line", line);
            ++File.Errors;
            break;
        case DECODE_SKIPPED:
            ShowLine("Decode skipped stray characters", line);
            ++File.Errors;
            break;
        case DECODE_BAD_FIRST_LINE:
        case DECODE_WRITE_FAILED:
            Finish(RESULT_ERROR);
            ShowLine("Decode aborted", line);
            break;
        case DECODE_END: {
            if (Dec.DecodeMode() == MODE_YENC) CheckYencTrailer();
            const std::string posted = PostedName;
            // The checks hear of the file only if Finish still calls it received, where a failed
            // last flush makes it an error, and no more yEnc parts are due.
            if (Finish(RESULT_RECEIVED) != RESULT_RECEIVED) break;
            // A yEnc part that leaves the file short is not a file yet.
            if (!Multipart.MoreParts) Checks.FileReceived(Header, posted);
            Report.StatusLine("\"end\" received. Decode completed.");
            break;
        }
        case DECODE_VIRUS:
            Finish(RESULT_POSSIBLE_VIRUS);
            ShowLine("Possible Jpeg Virus", line);
            break;
        default:
            break;
    }
}

// What was decoded against what "=yend" announced: a difference is an
// error of the file, named in a status line.
void TArticleDriver::CheckYencTrailer() {
    const TYencTrailer& t = Dec.YencTrailer();
    // A single-part file has LastPart -1, so its messages name it part 1.
    int64_t part = Multipart.LastPart > 0 ? Multipart.LastPart : 1;
    const char* name = File.FileName.c_str();
    // FileBytes sums the parts so far, so the whole-file CRC is checked once it reaches the
    // announced size: with a size of 1000 and parts of 600 and 400, only after the second; with no
    // size, after every part.
    Multipart.FileBytes += Dec.PartBytes();
    if (t.Size >= 0 && t.Size != Dec.PartBytes()) {
        ++File.Errors;
        StatusF("yenc: part %" PRId64 " of %s has %" PRId64 " bytes, \"=yend\" says %" PRId64, part,
                name, Dec.PartBytes(), t.Size);
    }
    if (t.HasPartCrc && t.PartCrc != Dec.PartCrc()) {
        ++File.Errors;
        StatusF("yenc: part %" PRId64 " of %s has CRC32 %08x, \"=yend\" says %08x", part, name,
                Dec.PartCrc(), t.PartCrc);
    }
    // Posters repeat the whole file's CRC in every part; it can be checked
    // only once the file is whole.
    bool whole = Multipart.TotalSize < 0 || Multipart.FileBytes >= Multipart.TotalSize;
    if (t.HasCrc && whole && t.Crc != Dec.FileCrc()) {
        ++File.Errors;
        StatusF("yenc: file %s (part %" PRId64 ") has CRC32 %08x, \"=yend\" says %08x", name, part,
                Dec.FileCrc(), t.Crc);
    }
}

// A new begin line while a file is open ends that file incomplete; last marks a yEnc file as over
// so its later parts are refused.
void TArticleDriver::FinishPrevious() {
    if (State == DS_IDLE) return;
    StatusString(STR_PREVIOUS_FILE_INCOMPLETE);
    // A yEnc part cut off before its "=yend" leaves a gap no later part fills.
    Finish(RESULT_INCOMPLETE, true);
}

// Closes the decoder's file and settles the result: a failed last flush turns received or
// incomplete into an error, due files are deleted, and a yEnc file ends, waits for more parts, or
// is complete. Returns the result after these changes.
TFileResult TArticleDriver::Finish(TFileResult result, bool last) {
    File.Size = Dec.EndFile();
    ThisArticle.Finished = true;
    ThisArticle.Begun = ThisArticle.Appended = false;
    // Bytes lost at the last flush make a file that looks whole a failure.
    if (Dec.EndFailed() && (result == RESULT_RECEIVED || result == RESULT_INCOMPLETE)) {
        StatusF("Decode aborted(write failed: %s%s)", File.Directory.c_str(),
                File.FileName.c_str());
        result = RESULT_ERROR;
    }
    File.Result = result;
    const bool deleted = DeleteIfDue(result);
    State = DS_IDLE;
    Multipart.MoreParts = false;
    if (Dec.DecodeMode() == MODE_YENC) {
        // A deleted or failed file is over: a later part must not bring a
        // fragment of it back. Only a multipart post waits for its parts.
        bool over = last || deleted || result == RESULT_ERROR || result == RESULT_USER_ABORT;
        if (over) {
            Multipart.Ended = true;
            Multipart.Deleted = deleted;
        } else if (Multipart.LastPart >= 1 && Multipart.TotalSize >= 0 &&
                   File.Size < Multipart.TotalSize) {
            Multipart.MoreParts = true;
            Multipart.Errors = File.Errors;
            Multipart.Crc = Dec.FileCrc();
            Multipart.Virus = Dec.VirusScanState();
            Report.StatusLine("multipart yenc: more parts to come");
            UpdateIndicator();
            return result;
        } else {
            Report.StatusLine("multipart yenc: file is complete");
            Multipart.Complete = true;
        }
    }
    // A file waiting for parts returns above without a line; if it never completes, EndWaitingYenc
    // writes its line.
    LogFinished(result, Dec.MethodName());
    UpdateIndicator();
    return result;
}

bool TArticleDriver::DeleteIfDue(TFileResult result) {
    // A possible virus, a user abort, and an incomplete file when DeleteIncomplete is set are
    // removed; File.Deleted records this for the log.
    File.Deleted = result == RESULT_POSSIBLE_VIRUS || result == RESULT_USER_ABORT ||
                   (result == RESULT_INCOMPLETE && Options.DeleteIncomplete);
    if (File.Deleted) {
        StatusF("Deleting %s", File.FileName.c_str());
        DeleteInDirectory(File.Directory, File.FileName);
    }
    return File.Deleted;
}

// Writes the result line (tag, error count, path, group, message id, article, method) and any
// subject and poster lines, keeps a copy in ReceivedFiles and clears the file record for the next
// file.
void TArticleDriver::LogFinished(TFileResult result, const char* method) {
    char errors[32] = "";
    if (File.Errors != 0) snprintf(errors, sizeof errors, " (%d errors)", File.Errors);
    std::string line = Format("%s%s %s%s %s %s %lld %s", ResultTag(result), errors,
                              File.Directory.c_str(), File.FileName.c_str(), File.GroupName.c_str(),
                              File.MessageId.c_str(), static_cast<long long>(File.Article), method);
    std::vector<std::string> details;
    if (File.Header) {
        if (Options.LogSubject) details.push_back("  Subject: " + SubjectOf(File.Header));
        if (Options.LogName && File.Header->Poster)
            details.push_back(std::string("  From: ") + File.Header->Poster);
    }
    Report.FileFinished(File, line, details);
    // A post whose file ended has said so: its later parts, or copies of
    // them, get no line of their own.
    if (File.Header && TNewsStore::PartOf(File.Header).Total > 1) NotePostFinished(File.Header);
    ReceivedFiles.push_back(File);
    File = TCurrentFile{};
    Multipart.Errors = 0;
}

// Gives up a yEnc file still waiting for parts: it is logged once as incomplete and deleted if the
// options say so; File still describes it, since Finish returned before logging it.
void TArticleDriver::EndWaitingYenc(const char* why) {
    if (!Multipart.MoreParts) return;
    Multipart.MoreParts = false;
    Multipart.Ended = true;
    Multipart.Deleted = false;
    StatusF("multipart yenc: %s ends incomplete after part %" PRId64 " (%s)", File.FileName.c_str(),
            Multipart.LastPart, why);
    File.Result = RESULT_INCOMPLETE;
    Multipart.Deleted = DeleteIfDue(RESULT_INCOMPLETE);
    // The decoder may have moved on to another file: name the method here.
    LogFinished(RESULT_INCOMPLETE, "yEnc");
}

// Ends both kinds of waiting file, a continuation awaited across articles and a yEnc file waiting
// for parts, each with the reason given.
void TArticleDriver::EndWaitingFiles(const char* why) {
    if (State == DS_AWAITING_CONTINUATION) {
        StatusF("Decode aborted: %s ends incomplete (%s)", File.FileName.c_str(), why);
        Finish(RESULT_INCOMPLETE);
    }
    EndWaitingYenc(why);
    UpdateIndicator();
}

// A base64 body counts as cut only when the subject names more parts to come, the first and last
// lines have the same length and the last has no '=' padding; a shorter last line means the file
// ended.
bool TArticleDriver::MimePartGoesOn() const {
    const TPartCounter counter = TNewsStore::PartOf(Header);
    return counter.Found && counter.Part < counter.Total && Base64First > 0 &&
           Base64Last == Base64First && !Base64Padded;
}

// Closes an open base64 or yEnc file at the article's end; a file in neither mode, as a uu file,
// waits for the post's next part when the store has one not yet handled. Returns true when a
// following article should continue a file: the awaited next part, or while a yEnc file waits for
// parts.
bool TArticleDriver::ArticleEnd() {
    Report.ArticleEnded();
    if (State == DS_DECODING && Dec.DecodeMode() == MODE_BASE64) {
        if (MimePartGoesOn()) {
            // Full lines to the end, no padding, and the subject counts more
            // parts: the rest is in an article this file cannot take.
            Report.StatusLine("EOM reached -- Mime part goes on in the next article");
            Finish(RESULT_INCOMPLETE);
            ThisArticle.RefusedPart = true;
        } else {
            Report.StatusLine("EOM reached -- Mime finished?");
            Finish(RESULT_RECEIVED);
        }
    }
    if (State == DS_DECODING && Dec.DecodeMode() == MODE_YENC) {
        // A part without its "=yend" was cut short: later parts would sit
        // at the wrong place.
        Report.StatusLine("EOM reached -- yEnc part has no \"=yend\"");
        Finish(RESULT_INCOMPLETE, true);
        ThisArticle.RefusedPart = true;
    }
    bool follow = false;
    // Taken after the base64 and yEnc cases, which leave State idle, so only a file of another
    // mode looks for a next part.
    const THeader* next = State == DS_DECODING ? TNewsStore::NextPartOfPost(Header) : nullptr;
    if (State == DS_AWAITING_CONTINUATION) {
        // The article that was to continue the file brought none of it.
        Report.StatusLine("EOM reached -- Decode aborted");
        Finish(RESULT_INCOMPLETE);
        ThisArticle.RefusedPart = true;
    } else if (State != DS_DECODING) {
        // Nothing open: follow on only while a yEnc file waits for its next part.
        follow = Multipart.MoreParts;
    } else if (next && !(next->Flags & HEADER_HANDLED)) {
        Report.StatusLine("EOM reached -- Attempting Continue");
        State = DS_AWAITING_CONTINUATION;
        Continuation = next;
        follow = true;
    } else {
        // Only the post's next part may continue the file.
        Report.StatusLine("EOM reached -- Decode aborted");
        Finish(RESULT_INCOMPLETE);
        ThisArticle.RefusedPart = true;
    }
    UpdateIndicator();
    return follow;
}

// Logs a post whose file cannot be saved as incomplete, and refuses the rest of the article's
// parts.
void TArticleDriver::PostIncomplete(const char* why) {
    ThisArticle.RefusedPart = true;
    Flagged = true;  // not "[NO DATA]" as well
    UnsavedPostLine(RESULT_INCOMPLETE, why);
}

void TArticleDriver::FileNotOpened(const std::string& why) {
    ThisArticle.FileRefused = true;
    UnsavedPostLine(RESULT_ERROR, why.c_str());
}

// At most one line per post: a post already noted is skipped, and a multi-part post is noted so
// its other parts stay quiet; an incomplete post gets the store's description of its parts after
// "; ".
void TArticleDriver::UnsavedPostLine(TFileResult result, const char* why) {
    if (PostFinished(Header)) return;
    // Single-article posts are told apart by their article.
    if (TNewsStore::PartOf(Header).Total > 1) NotePostFinished(Header);
    const std::string parts =
        result == RESULT_INCOMPLETE ? TNewsStore::DescribePost(Header) : std::string();
    std::string line = Format("%s %s \"%s\": no file, %s%s%s", ResultTag(result),
                              Group && Group->Name ? Group->Name : "", SubjectOf(Header).c_str(),
                              why, parts.empty() ? "" : "; ", parts.c_str());
    Report.UnsavedPost(Header, line);
}

namespace {
// Bounds the list of finished posts; the oldest is dropped first, after which its parts could be
// logged again.
constexpr size_t FINISHED_POSTS_KEPT = 256;
}  // namespace

bool TArticleDriver::PostFinished(const THeader* header) const {
    if (!header) return false;
    // Matches the header itself or any header the store counts as the same post.
    return std::any_of(FinishedPosts.begin(), FinishedPosts.end(), [&](const THeader* h) {
        return h == header || TNewsStore::SamePost(h, header);
    });
}

void TArticleDriver::NotePostFinished(const THeader* header) {
    if (!header || PostFinished(header)) return;
    if (FinishedPosts.size() >= FINISHED_POSTS_KEPT) FinishedPosts.pop_front();
    FinishedPosts.push_back(header);
}

namespace {

// A full line of uuencode or xxencode: its length character says 45 bytes
// and every character is of that table.
bool FullEncodedLine(std::string_view line) {
    // The length character and sixty data characters make the 61 checked; a 62nd character is
    // allowed and left unchecked.
    if (line.size() < 61 || line.size() > 62) return false;
    const bool uu = line[0] == 'M';
    if (!uu && line[0] != 'h') return false;
    for (char ch : line.substr(0, 61)) {
        const auto c = static_cast<unsigned char>(ch);
        // uu characters lie in the printable range from blank to backquote; xx characters are
        // letters, digits, '+' and '-'.
        const bool ok = uu ? c >= 0x20 && c <= 0x60
                           : (c == '+' || c == '-' || IsDigitAscii(ch) || IsAlphaAscii(ch));
        if (!ok) return false;
    }
    return true;
}

// A run of three full encoded lines is needed before a part is judged headless, so one stray line
// of text does not count.
constexpr int HEADLESS_RUN = 3;

}  // namespace

// Spots a later part whose first part never came: in an article with nothing tried or refused, a
// run of full encoded lines in part 2 or higher is logged once as an incomplete post. Any other
// line resets the run; for part 3 of 5 with no begin line the report comes on its third full line.
void TArticleDriver::CheckHeadlessPart(std::string_view line) {
    if (State != DS_IDLE || DecodeAttempts > 0 || ThisArticle.RefusedPart) return;
    if (!FullEncodedLine(line)) {
        ThisArticle.EncodedRun = 0;
        return;
    }
    if (++ThisArticle.EncodedRun < HEADLESS_RUN || TNewsStore::PartOf(Header).Part < 2) return;
    if (PostFinished(Header)) {
        // A copy of a part of a post already dealt with.
        ThisArticle.RefusedPart = true;
        Flagged = true;
        Report.StatusLine("Encoded lines of a post already dealt with: ignored");
        return;
    }
    Report.StatusLine("Encoded lines without a \"begin\": the first part of this post is missing");
    PostIncomplete(
        Format("part %u came without its \"begin\"", TNewsStore::PartOf(Header).Part).c_str());
}

// Returns false when no file is open; otherwise the file ends as a user abort, which DeleteIfDue
// deletes.
bool TArticleDriver::AbortCurrentFile() {
    if (State == DS_IDLE) return false;
    // Deleted before its line goes out, so the received list knows it is gone.
    Finish(RESULT_USER_ABORT);
    return true;
}

// A transfer cut mid-article: what this article wrote is taken back, so the article can be fetched
// again cleanly. Returns false only when nothing was open at the cut and a file of this article
// had already finished.
bool TArticleDriver::ArticleCut() {
    Report.ArticleEnded();
    if (State == DS_IDLE) return !ThisArticle.Finished;
    // Still waiting for the first full line: nothing of this article went in.
    if (State == DS_AWAITING_CONTINUATION) return true;
    std::string path = File.Directory + File.FileName;
    // A file begun in this article is deleted; for yEnc the first-part names are cleared, so the
    // part starts a new file when it comes again.
    if (ThisArticle.Begun) {
        Dec.EndFile();
        StatusF("Transfer cut: %s removed until the article comes again", File.FileName.c_str());
        DeleteInDirectory(File.Directory, File.FileName);
        if (Dec.DecodeMode() == MODE_YENC) {
            Multipart.LastPart = -1;
            Multipart.FirstCleanName.clear();
            Multipart.FirstFinalName.clear();
        }
        File = TCurrentFile{};
        State = DS_IDLE;
        Multipart.MoreParts = false;
    } else if (ThisArticle.Appended) {
        Dec.EndFile();
        Dec.DiscardPart();
        // The part goes back out; O_NOFOLLOW as for every write to the tree.
        int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        bool taken = fd >= 0 && ftruncate(fd, ThisArticle.SizeBeforePart) == 0;
        if (fd >= 0) close(fd);
        State = DS_IDLE;
        if (taken) {
            StatusF("Transfer cut: part %" PRId64 " taken back out of %s", Multipart.LastPart,
                    File.FileName.c_str());
            --Multipart.LastPart;
            Multipart.MoreParts = true;
        } else {
            StatusF("Transfer cut: part %" PRId64 " could not be taken out of %s",
                    Multipart.LastPart, File.FileName.c_str());
            Multipart.Ended = true;
            File.Errors += 1;
            Finish(RESULT_ERROR);
        }
    } else {
        // Carried over from an earlier article: its lines cannot be told
        // apart from a second copy of this one's.
        Report.StatusLine("EOM reached -- Decode aborted");
        Finish(RESULT_INCOMPLETE);
    }
    ThisArticle.Begun = ThisArticle.Appended = false;
    UpdateIndicator();
    return true;
}

// Tells Report only when decoding starts or stops, so the calls after every line repeat nothing:
// DECODING_INDICATOR while decoding, empty otherwise.
void TArticleDriver::UpdateIndicator() {
    bool on = State == DS_DECODING;
    if (on == IndicatorShown) return;
    IndicatorShown = on;
    Report.ShowIndicator(on ? DECODING_INDICATOR : "");
}

}  // namespace zorvex
