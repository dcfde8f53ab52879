/*
 * TNews drives a news-download session on top of TNewsIo, linking the settings store, the status
 * log, the view and the file driver. Each article runs through the same steps: RequestArticle
 * marks it as on the wire, OnArticleFollows hands it to FileDriver, and OnArticleEnd chooses the
 * next one, directly or after a pause. InTransfer and TransferStarted track the article being
 * received so that a dropped connection can ask for it again. DelayTicks, Traffic, Timeouts and
 * RetryPending are shared between the timers and the commands, and timers and posted messages work
 * only after AttachLoop has set Loop. Most event handlers call RefreshOptions first, so settings
 * changed in the window apply from the next step on.
 */
#include "app/news.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/groupcommands.h"
#include "app/headermarks.h"
#include "app/messages.h"
#include "app/statuslog.h"
#include "app/view.h"
#include "decode/placement.h"
#include "library/fileio.h"
#include "library/strings.h"
#include "net/kvsocket.h"
#include "nntp/crosspost.h"
#include "select/lockout.h"

namespace zorvex {

namespace {
// Used as both the Subject and the Poster of the header DecodeFile builds for a local file.
constexpr const char* DECODE_FILE_POSTER = "fubar";
}

// Settings flags are integers where any nonzero value means on, except ForceNumericOrder, which is
// inverted into FollowPoster. Pipeline example: TimeoutMsgDelay 3 gives a pipeline of 1, while
// with no delay a Pipeline setting above PIPELINE_MAX is lowered to PIPELINE_MAX.
TNewsIoOptions NewsIoOptionsFrom(const TSettings& s) {
    TNewsIoOptions o;
    o.UseXover = s.Xover != 0;
    o.MaintainNewsrc = s.MaintainNewsrc != 0;
    o.AuthAtLogon = s.AuthAlwaysAtLogon != 0;
    o.LoadXrefHeaders = s.LoadXrefHeaders != 0;
    o.MaxXref = s.MaxXref;
    o.LoadPostingHostHeaders = s.LoadPostingHostHeaders != 0;
    o.FollowPoster = s.ForceNumericOrder == 0;
    o.UseSsl = s.AuthUseSsl != 0;
    o.Tls.Verify = s.AuthSslVerify != 0;
    o.Tls.CaFile = s.AuthSslCaFile;
    o.MinLines = s.MinLines;
    o.MaxLines = s.MaxLines;
    o.AuthName = s.AuthName;
    o.AuthPassword = s.AuthPassword;
    o.UseSpa = s.AuthUseSpa != 0;
    // A pause between articles asks for one at a time.
    o.Pipeline =
        s.TimeoutMsgDelay > 0 ? 1 : std::clamp<int>(s.Pipeline, PIPELINE_MIN, PIPELINE_MAX);
    return o;
}

// FileDriver gets its reports through DriverReport and its accept or reject decisions from
// Acceptance, and it becomes the sink for article lines. Plug-in lines are always listened to,
// while URL lines are turned on or off by RefreshOptions. FreeSpaceOf can be replaced;
// CheckFreeSpace treats it being unset as enough space.
TNews::TNews(TSettingsStore& settings, TStatusLog& log, TNewsView& view, TNewsStore& store)
    : TNewsIo(store),
      Settings(settings),
      Status(log),
      View(view),
      DriverReport(log, view, Received),
      Acceptance(*this),
      FileDriver(DriverReport, Acceptance),
      Catalogs(log, view, log.Questions(), CatalogKeyring) {
    SetArticleSink(FileDriver);
    FileDriver.Listen(PlugInLines);
    RefreshOptions();
    FreeSpaceOf = FreeBytes;
}

// When the selection has no URL grabber, the TUrlsNotCollected instance stands in. RefreshOptions
// runs afterwards so that URL listening follows the new selection.
void TNews::SetSelection(const TSelection& selection) {
    Acceptance.SetSelection(selection);
    PlugInLines.SetPlugIns(PlugIns());
    UrlLines.SetGrabber(selection.Urls ? *selection.Urls : TUrlsNotCollected::Instance());
    RefreshOptions();
}

TNews::~TNews() {
    // Its timers and queued messages go; the client's destructor drops what
    // its worker posts until it has joined.
    if (Loop) Loop->Detach(this);
}

// Options are refreshed first so the driver finishes its open files under the current settings.
void TNews::EndWaitingFiles() {
    RefreshOptions();
    FileDriver.EndWaitingFiles("the program exits");
}

// Pushes the current settings into the session, the driver, the acceptance checks and the
// received-files listing. URL lines are fed to the driver only while [the] HTTP grabber is enabled
// and the selection has a URL collector; otherwise they are unhooked.
void TNews::RefreshOptions() {
    const TSettings& s = Settings.Settings();
    SetOptions(NewsIoOptionsFrom(s));
    FileDriver.SetOptions(DriverOptionsFrom(Settings));
    Acceptance.SetOptions(AcceptanceOptionsFrom(s));
    Received.SetListing(FilesBbsOptionsFrom(s));
    if (s.EnableHttpGrabber != 0 && Acceptance.Selection().Urls)
        FileDriver.Listen(UrlLines);
    else
        FileDriver.StopListening(UrlLines);
}

// The repeating pause ticker starts here and counts down DelayTicks. Until this is called, Loop is
// null: Connect fails and StartRetry and AutomaticExitCheck set no timer.
void TNews::AttachLoop(TEventLoop& loop) {
    Loop = &loop;
    Loop->SetTimer(this, TIMER_PAUSE_TICKER, PAUSE_TICK_MS, true);
}

void TNews::Log(const char* text) {
    Status.PrintStatus(text);
}

// Prints the socket error's name and number; only a fatal error also drops the connection.
void TNews::ReportError(const char* where, int code, bool fatal) {
    Status.PrintStatusF("Comm Error (%s): %s (%d)", where, SocketErrorName(code), code);
    if (fatal) Disconnect();
}

// ---- the connection ----

bool TNews::IsConnected() {
    return Worker().IsConnected();
}

// An earlier certificate refusal is forgotten on each attempt. An empty host is reported and
// fails, while a missing Loop fails without a message.
bool TNews::Connect() {
    RefusedCertificate.clear();
    const std::string& host = Settings.Settings().Host;
    if (host.empty()) {
        Status.PrintStatus("No news server is set ([connection] host)");
        return false;
    }
    if (!Loop) return false;
    RefreshOptions();
    SetServer(host.c_str());
    return ConnectToServer(Loop);
}

// Falls back to the no-plug-ins instance, so callers never need to check for null.
TPlugIns& TNews::PlugIns() {
    TPlugIns* plugIns = Acceptance.Selection().PlugIns;
    return plugIns ? *plugIns : TNoPlugInsLoaded::Instance();
}

// The watchdog repeats every TimeoutDelay seconds (60 gives 60000 ms), and a value of 0 or less
// turns it off. The traffic and timeout counts restart with each connection. If disk space is
// already low, CheckFreeSpace disconnects again and the exit check runs.
void TNews::Connected() {
    PlugIns().Connect(Server());
    if (Loop) {
        int delay = Settings.Settings().TimeoutDelay;
        if (delay > 0)
            Loop->SetTimer(this, TIMER_WATCHDOG, static_cast<unsigned>(delay) * 1000u, true);
        else
            Loop->KillTimer(this, TIMER_WATCHDOG);
    }
    Traffic = 0;
    Timeouts = 0;
    if (!CheckFreeSpace()) AutomaticExitCheck();
}

// The pause is cleared so the ticker cannot choose an article while there is no connection.
void TNews::Disconnected() {
    PlugIns().Disconnect(Server());
    if (Loop) Loop->KillTimer(this, TIMER_WATCHDOG);
    DelayTicks = 0;
    ReleaseCutArticle();
}

// InTransfer is cleared before anything else, so a second call finds nothing to release. If the
// body had not started, the article is always asked for again; otherwise the driver decides
// through ArticleCut.
void TNews::ReleaseCutArticle() {
    THeader* cut = InTransfer;
    InTransfer = nullptr;
    if (!cut) return;
    RefreshOptions();
    bool again = TransferStarted ? FileDriver.ArticleCut() : true;
    // A rejected article stays handled: the walk goes on after it.
    if (Abandoning) again = false;
    TransferStarted = false;
    if (CurrentArticle() == cut) SetCurrentArticle(nullptr);
    SetFollowPoster(false);
    // A file that waits for the poster's next article gets it first after
    // the reconnect: the cut article again, or the one after it.
    if (FileDriver.MorePartsToCome() || FileDriver.DecodeState() == DS_AWAITING_CONTINUATION) {
        // Resuming after PosterPrev makes the cut article come next, while resuming after the cut
        // article itself moves on to the following part. With no previous part, nothing is
        // resumed.
        THeader* after = again ? cut->PosterPrev : cut;
        if (after) ResumeWalkAfter(CurrentGroup(), after);
    }
    // A refused post's file: the rest of its parts are not asked for.
    if (!again && FileDriver.PartRefused()) SkipRestOfPost(cut);
    if (!again) return;
    // Asked for and never finished: it is asked for again after the
    // reconnect, and the group's pointer must not pass it before then.
    SetHeaderFlags(cut, 0, HEADER_HANDLED | HEADER_REQUESTED);
    TNewsGroup* group = CurrentGroup();
    // Example: Pointer 520 with cut article 500 becomes 499, so the next walk reaches 500 again.
    if (group && group->Pointer >= cut->Number) group->Pointer = cut->Number - 1;
    Status.PrintStatusF("Article #%lld was cut off; it will be asked for again",
                        static_cast<long long>(cut->Number));
}

// Follows PosterNext for as long as LaterPartOfPost holds for each consecutive pair. Parts already
// handled are passed over and not counted, and a null subject prints as empty.
void TNews::SkipRestOfPost(THeader* header) {
    int skipped = 0;
    for (THeader *prev = header, *h = header->PosterNext; TNewsStore::LaterPartOfPost(prev, h);
         prev = h, h = h->PosterNext) {
        if (h->Flags & HEADER_HANDLED) continue;
        MarkRejected(h);
        ++skipped;
    }
    if (skipped > 0)
        Status.PrintStatusF("Skipping %d more parts of \"%s\": the file cannot be completed",
                            skipped, header->Subject ? header->Subject : "");
}

// The retry is single-shot. RetryPending lets ReconnectUnderWay see it until OnTimer or
// DisconnectCommand clears it.
void TNews::StartRetry() {
    if (!Loop) return;
    Loop->SetTimer(this, TIMER_RETRY, RETRY_DELAY_MS, false);
    RetryPending = true;
}

// A refused certificate ends the session with no retry, because reconnecting would fail the same
// way. A close by the server goes through ServerDisconnected, which also schedules the retry; any
// other failure schedules it directly.
void TNews::ConnectionLost(int code) {
    if (code == SOCKET_FAIL_SSL_CONNECT && Worker().Socket().CertificateRefused()) {
        RefusedCertificate = Worker().Socket().TlsFailure();
        Status.PrintStatusF(
            "The server's certificate was refused: %s; not connecting again "
            "(trust it with [auth] sslcafile, or set [auth] sslverify=0)",
            RefusedCertificate.c_str());
        AutomaticExitCheck();
        return;
    }
    if (code == SOCKET_RECV_CLOSED)
        ServerDisconnected();
    else
        StartRetry();
    Status.PrintStatusF("Automatic retry in %d seconds...",
                        static_cast<int>(RETRY_DELAY_MS / 1000));
}

// The session is dropped and rebuilt rather than continued when an article arrives with no current
// article.
void TNews::UnexpectedArticle() {
    Status.PrintStatus("[Error] CurMsg==NULL in ArticleReady(), retrying ...");
    Disconnect();
    StartRetry();
}

void TNews::ServerDisconnected() {
    Status.PrintStatus("The server disconnected us -- trying again!");
    Disconnect();
    StartRetry();
}

// LowSpace is reset on each call. A MinFreeSpace of 0 or less disables the check, and an unknown
// or negative free size counts as enough. Example: with a minimum of 1000000000 and 500000000
// free, the path and size are recorded, the connection is dropped, and false is returned.
bool TNews::CheckFreeSpace() {
    const TSettings& s = Settings.Settings();
    LowSpace = TLowSpace{};
    if (s.MinFreeSpace <= 0) return true;
    double free = FreeSpaceOf ? FreeSpaceOf(s.DownloadPath) : -1;
    if (free < 0 || free >= static_cast<double>(s.MinFreeSpace)) return true;
    LowSpace = TLowSpace{true, s.DownloadPath, free};
    Status.PrintStatusF("Low disk space (%1.0f bytes) on download drive", free);
    if (IsConnected()) Disconnect();
    return false;
}

// ---- the walk ----

void TNews::GroupChanged() {
    // The next article or part of a file cannot come from another group.
    RefreshOptions();
    // The cross-post tally is also cleared at each group change.
    FileDriver.EndWaitingFiles("the group ended");
    if (TCrossPostTally* tally = Acceptance.Selection().Tally) tally->ClearCounts();
}

// An article is rejected in advance if either the session's own checks or the acceptance checks
// reject it.
bool TNews::ForeseenRejected(const THeader* header) {
    return TNewsIo::ForeseenRejected(header) || Acceptance.ForeseenRejected(*header);
}

// Checks run in a fixed order: already handled, then a repeated part, then the acceptance rules,
// and only then marks and line counts. The first three return true at once.
bool TNews::CheckHeader(THeader* header) {
    if (header->Flags & HEADER_HANDLED) return true;
    // Before the checks: a second copy of a part is no new article.
    if (SkipRepeatedPart(header)) return true;
    if (Acceptance.HeaderRejected(header)) return true;
    return CheckMarkAndLines(header);
}

// ---- what the acceptance checks ask ----

void TNews::RejectLine(const THeader* header, std::string_view line, bool toLog) {
    if (toLog)
        Status.WriteLogLine(line, true, header);
    else
        Status.PrintStatus(line);
}

// Example: 2000 lines with 1990 received leaves 10; if that is CUT_LINES_LEFT_MIN or fewer, the
// article is let to finish. Cuts counts in-a-row cuts and is reset by OnArticleEnd. RequestCut
// only asks for the cut; CutPending reports it until it happens.
void TNews::CutArticleShort(const THeader* header) {
    // Only the article on the wire, with enough of it still to come, and
    // not more often in a row than [misc] maxdisc.
    if (!header || header != InTransfer || CutPending()) return;
    if (header->Lines - LinesReceived() <= CUT_LINES_LEFT_MIN) return;
    if (Cuts >= Settings.Settings().MaxDisc || !IsConnected()) return;
    ++Cuts;
    RequestCut();
}

// Abandoning is set only around Disconnect, so a ReleaseCutArticle that runs inside it does not
// ask for the article again. The reconnect is tried at once, and the timed retry is used only if
// that fails.
void TNews::CutArticleNow() {
    if (!IsConnected()) return;
    Abandoning = true;
    Disconnect();
    Abandoning = false;
    if (!Connect()) StartRetry();
}

// The plug-ins and the view hear about the group only after the base class has selected it, and
// only if one is current.
void TNews::OnGroupSelected() {
    RefreshOptions();
    TNewsIo::OnGroupSelected();
    if (const TNewsGroup* group = CurrentGroup()) {
        PlugIns().NewGroup(*group);
        View.GroupShown(group->Name, static_cast<long long>(group->Last));
    }
}

void TNews::ExpectCount(long count) {
    View.ExpectCount(count);
}

// InTransfer is set before the base request goes out. TransferStarted stays false until the body
// follows, which tells ReleaseCutArticle that nothing had been received yet.
void TNews::RequestArticle() {
    InTransfer = CurrentArticle();
    TransferStarted = false;
    if (InTransfer) Acceptance.ArticleRequested(*InTransfer);
    TNewsIo::RequestArticle();
}

// Seen keeps the last two articles for the lockout commands: index 0 is the newest, and the old
// one moves to index 1. Missing fields are stored as "null".
void TNews::OnArticleFollows() {
    TNewsIo::OnArticleFollows();
    if (!CurrentArticle()) return;
    TransferStarted = true;
    const THeader* h = CurrentArticle();
    // The host the header lines of the article before named.
    if (!Acceptance.ArticlePostingHost().empty()) Seen[0].Host = Acceptance.ArticlePostingHost();
    Seen[1] = Seen[0];
    const TNewsGroup* group = CurrentGroup();
    Seen[0] = {true,
               group && group->Name ? group->Name : "",
               h->Number,
               h->Poster ? h->Poster : "null",
               h->Subject ? h->Subject : "null",
               h->PostingHost ? h->PostingHost : "null"};
    // The settings may have changed since the last article.
    RefreshOptions();
    FileDriver.ArticleStart(CurrentGroup(), CurrentArticle(), MessageId());
    RunAutosave();
}

// Autosave.Count returns a bit set, and both saves can fall due at once. Pointers go through
// Groups when it is set; otherwise the whole group list set is saved.
void TNews::RunAutosave() {
    unsigned due = Autosave.Count(Settings.Settings());
    if (due & TAutosave::DUE_POINTERS) {
        Status.PrintStatusString(STR_AUTOSAVE_POINTERS);
        if (Groups)
            Groups->SavePointers(Settings);
        else
            Settings.SaveWithSet(SAVE_GROUP_LIST);
    }
    if (due & TAutosave::DUE_EVERYTHING) {
        Status.PrintStatusString(STR_AUTOSAVE_EVERYTHING);
        Settings.SaveWithSet(Settings.DefaultSaveSet());
    }
}

// The transfer state and the in-a-row cut count are cleared before the driver sees the end. An
// article the NZB recorder refuses is only reported. Whether the walk follows the poster comes
// from the driver's ArticleEnd. Low disk space stops the walk here.
void TNews::OnArticleEnd() {
    RefreshOptions();
    InTransfer = nullptr;
    TransferStarted = false;
    Cuts = 0;
    if (CurrentArticle()) Acceptance.ArticleCompleted(*CurrentArticle());
    if (NzbRecord && CurrentArticle() && CurrentGroup() &&
        !NzbRecord->Add(CurrentGroup()->Name, *CurrentArticle(), MessageId(), ArticleBytes()))
        Status.PrintStatusF("Article #%lld is left out of the NZB: no usable message-id",
                            static_cast<long long>(CurrentArticle()->Number));
    SetFollowPoster(FileDriver.ArticleEnd());
    if (FileDriver.PartRefused() && CurrentArticle()) SkipRestOfPost(CurrentArticle());
    if (HeaderListener) HeaderListener->ArticleEnded(CurrentGroup());
    if (!CheckFreeSpace()) {
        AutomaticExitCheck();
        return;
    }
    int delay = Settings.Settings().TimeoutMsgDelay;
    // Example: a 3 s delay sets 3 * PAUSE_TICKS_PER_SECOND ticks, and the ticker in OnTimer then
    // chooses the next article instead of this method.
    if (delay > 0) {
        DelayTicks = delay * PAUSE_TICKS_PER_SECOND;
        Status.PrintStatusF("Delaying %d seconds", delay);
        return;
    }
    ChooseNextArticle();
}

// Clearing the transfer keeps a later disconnect from treating a missing article as a cut one.
void TNews::OnNoSuchArticle() {
    InTransfer = nullptr;
    TransferStarted = false;
    RefreshOptions();
    TNewsIo::OnNoSuchArticle();
}

// Files still waiting for parts are ended before the base class and EndOfDownloadRun finish the
// run.
void TNews::AllGroupsDone() {
    RefreshOptions();
    FileDriver.EndWaitingFiles("the run ended");
    TNewsIo::AllGroupsDone();
    EndOfDownloadRun();
}

// Each call starts a new recorder in place of the previous one.
void TNews::RecordNzb(std::string path) {
    NzbRecordPath = std::move(path);
    NzbRecord = std::make_unique<TNzbRecorder>();
}

// Writes only when articles were added since the last successful write, comparing Added with
// NzbRecordSaved. A failed write is reported and tried again at the next call.
void TNews::SaveNzbRecord() {
    if (!NzbRecord || NzbRecordSaved == NzbRecord->Added()) return;
    std::string error;
    if (NzbRecord->Write(NzbRecordPath, &error)) {
        NzbRecordSaved = NzbRecord->Added();
        Status.PrintStatusF("NZB of %zu files written to %s", NzbRecord->Nzb().Files.size(),
                            NzbRecordPath.c_str());
    } else {
        Status.PrintStatusF("The NZB could not be written to %s: %s", NzbRecordPath.c_str(),
                            error.c_str());
    }
}

// A pending graceful stop wins: it disconnects, saves pointers and, if asked, turns on auto-exit
// for the check at the end. Otherwise auto-restart clears the done flags and reconnects, and
// auto-catalog starts a catalog run; both return before the exit check.
void TNews::EndOfDownloadRun() {
    SaveNzbRecord();
    if (StopRequested()) {
        bool exitAfter = TakeStopRequest();
        Status.PrintStatus("Graceful disconnect requested; Shutting Down.");
        Disconnect();
        if (Groups) Groups->SavePointers(Settings);
        if (exitAfter) Switches.Autoexit = 1;
    } else {
        if (Store().GroupCount() > 0) {
            Status.PrintStatusString(STR_FINISHED_ALL_GROUPS);
        } else {
            Status.PrintStatus(">>>> Use the <Add> button to add some groups");
            Status.PrintStatus(">>>> Then <connect> again");
        }
        Disconnect();
        if (Groups) Groups->SavePointers(Settings);
        if (Switches.Autorestart) {
            Status.PrintStatusString(STR_AUTO_RESTART);
            ClearDoneFlags();
            Disconnect();
            Connect();
            return;
        }
        if (Switches.Autocat) {
            Status.PrintStatusString(STR_AUTO_CATALOG);
            StartCatalogRun();
            return;
        }
    }
    AutomaticExitCheck();
}

// The run starts only on a yes answer, which arrives later through the callback.
void TNews::CatalogAllGroupsCommand() {
    Status.Questions().Ask(
        "This will generate image catalog files for each newsgroup in your list. Proceed?",
        "Confirm", BOX_YES_NO, Alive.Bind([this](TBoxAnswer answer) {
            if (answer == ANSWER_YES) StartCatalogRun();
        }));
}

// Each group gets its download directory. An empty download path leaves the list empty, and
// PathExpand 0 means everything goes to one directory. Without Loop no step could be posted, so
// the exit check runs instead. The posted message starts the steps that OnMessage handles.
void TNews::StartCatalogRun() {
    // A second start would lose the group being done; the first one's end
    // goes to the exit check anyway.
    if (Catalogs.Running()) {
        Status.PrintStatus("The catalogs are being made already");
        return;
    }
    const TSettings& s = Settings.Settings();
    TCatalogRunSetup setup;
    // Without a download path there is no directory of the groups'.
    for (int i = 0; !s.DownloadPath.empty() && i < Store().GroupCount(); ++i) {
        const TNewsGroup* group = Store().GetGroup(i);
        setup.Groups.push_back(
            {group->Name, GroupDirectory(s.DownloadPath, group->Name, group->Ordinal, s.PathExpand,
                                         Settings.PathPrefixes)});
    }
    setup.OneDirectory = s.PathExpand == 0;
    setup.SettingsPath = Settings.Path();
    setup.SystemFont = Settings.Display().SystemFont;
    setup.Key = s.EncryptionKey;
    if (!Loop) {
        AutomaticExitCheck();
        return;
    }
    Catalogs.Start(*Loop, *this, std::move(setup));
    Loop->Post(this, MSG_CATALOG_NEXT_STEP, 0, 0);
}

// Only when auto-exit is on and no connection is open. The exit itself comes through ExitCommand
// when the timer fires.
void TNews::AutomaticExitCheck() {
    if (!Switches.Autoexit || IsConnected()) return;
    Status.PrintStatusString(STR_AUTO_EXIT);
    if (Loop) Loop->SetTimer(this, TIMER_AUTO_EXIT, AUTO_EXIT_DELAY_MS, false);
}

// ---- messages and timers ----

void TNews::OnMessage(const TMessage& msg) {
    switch (msg.Msg) {
        case MSG_CATALOG_NEXT_STEP:
            if (Catalogs.Running() && !Catalogs.NextGroup()) AutomaticExitCheck();
            break;
        case MSG_HEADER_WINDOW_OPENED:
            HeaderWindow = true;
            break;
        case MSG_HEADER_WINDOW_CLOSED:
            HeaderWindow = false;
            break;
        default:
            break;
    }
}

// Traffic is what the watchdog checks, and it is reset on each watchdog tick. TotalBytes keeps
// growing and feeds the progress display.
void TNews::SocketNoticeHandled(TSocketNotice, int bytesTaken) {
    if (bytesTaken > 0) {
        Traffic += static_cast<uint64_t>(bytesTaken);
        TotalBytes += static_cast<uint64_t>(bytesTaken);
    }
    ShowProgress();
}

// With no article in transfer, the article, line and received fields are shown as zero.
void TNews::ShowProgress() {
    TProgress p;
    p.Group = CurrentGroup() ? CurrentGroup()->Name : "";
    p.Article = InTransfer ? static_cast<long long>(InTransfer->Number) : 0;
    p.Lines = InTransfer ? InTransfer->Lines : 0;
    p.LinesReceived = InTransfer ? LinesReceived() : 0;
    p.BytesReceived = TotalBytes;
    View.Progress(p);
}

// The retry connects only if no connection came back in the meantime. The ticker moves on only
// when DelayTicks reaches zero from a positive value: 2 becomes 1, then 0 chooses the next
// article, and later ticks at 0 do nothing.
void TNews::OnTimer(uint32_t id) {
    switch (id) {
        case TIMER_RETRY:
            if (Loop) Loop->KillTimer(this, TIMER_RETRY);
            RetryPending = false;
            if (!IsConnected()) Connect();
            break;
        case TIMER_WATCHDOG:
            Watchdog();
            break;
        case TIMER_AUTO_EXIT:
            if (Loop) Loop->KillTimer(this, TIMER_AUTO_EXIT);
            if (ExitCommand) ExitCommand();
            break;
        case TIMER_AFTER_START:
            // No tips or taskbar without a window; the desktop view adds them.
            if (Loop) Loop->KillTimer(this, TIMER_AFTER_START);
            break;
        case TIMER_PAUSE_TICKER:
            if (DelayTicks > 0 && --DelayTicks == 0) {
                // The pause gave the window time to change the settings.
                RefreshOptions();
                ChooseNextArticle();
            }
            break;
        default:
            break;
    }
}

// Any bytes since the last tick reset both counts. A silent, connected tick counts a timeout and
// reconnects while Timeouts is at most TimeoutMaxCount. With a maximum of 3, the fourth timeout in
// a row gives up.
void TNews::Watchdog() {
    // A pause between articles is quiet on purpose.
    if (!IsConnected() || Traffic != 0 || DelayTicks > 0) {
        Traffic = 0;
        Timeouts = 0;
        return;
    }
    const TSettings& s = Settings.Settings();
    Status.PrintStatusF("Timeout has occurred (%d secs)", s.TimeoutDelay);
    Status.WriteLogLine("Timeout", true, nullptr);
    ++Timeouts;
    Disconnect();
    if (Timeouts <= s.TimeoutMaxCount) {
        Connect();
    } else {
        Status.PrintStatus("Maximum timeout count exceeded, shutting down");
        AutomaticExitCheck();
    }
}

// ---- commands ----

bool TNews::ReconnectUnderWay() {
    return RetryPending || (GetState() == TNewsState::CONNECTING && !IsConnected());
}

// During a pause, connect means go on now: DelayTicks 1 makes the next tick end the pause.
void TNews::ConnectCommand(TCommandDone done) {
    if (DelayTicks > 0) {
        DelayTicks = 1;
        return Report(done, true);
    }
    if (!IsConnected()) return Report(done, Connect());
    Status.Questions().Ask(
        "You are already connected -- do you want to disconnect and then connect again? ",
        "Confirm", BOX_YES_NO, Alive.Bind([this, done](TBoxAnswer answer) {
            if (answer != ANSWER_YES) return Report(done, false);
            if (IsConnected()) {
                Disconnect();
            } else if (ReconnectUnderWay()) {
                // The connection dropped while the question was open and the
                // retry brings it back: a second connect would race it.
                return Report(done, true);
            }
            Report(done, Connect());
        }));
}

// Both timers are killed so that nothing reconnects by itself after a manual disconnect.
void TNews::DisconnectCommand() {
    if (Loop) {
        Loop->KillTimer(this, TIMER_RETRY);
        Loop->KillTimer(this, TIMER_WATCHDOG);
    }
    RetryPending = false;
    Disconnect();
}

// Whether a session was running is captured when the question is asked, not when it is answered.
void TNews::GracefulDisconnectCommand() {
    bool running = IsConnected() || ReconnectUnderWay();
    Status.Questions().Ask(
        "This will cause Vantrel to disconnect after the current action has "
        "completed. Do you wish to auto-exit as well?",
        "Confirm", BOX_YES_NO_CANCEL, Alive.Bind([this, running](TBoxAnswer answer) {
            if (answer == ANSWER_CANCEL) return;
            // The run asked about ended by itself: a stop left behind would
            // end the next run the user starts.
            if (running && !IsConnected() && !ReconnectUnderWay()) return;
            RequestGracefulDisconnect(answer == ANSWER_YES);
        }));
}

// The stop request is taken later by EndOfDownloadRun.
void TNews::RequestGracefulDisconnect(bool exitAfter) {
    StopAfterArticle(exitAfter);
}

// Exactly one group must be chosen. Its Done flag is cleared so the jump can walk it again.
void TNews::JumpToCommand(const std::vector<int>& selection) {
    if (selection.size() > 1) {
        Status.Questions().Tell("Please select only one item when using this button", "Error");
        return;
    }
    TNewsGroup* group = selection.empty() ? nullptr : Store().GetGroup(selection[0]);
    if (!group) {
        Status.ShowMessageById(5, 1, BOX_OK);
        return;
    }
    group->Done = 0;
    JumpToGroup(selection[0]);
    Status.ShowMessageById(7, 8, BOX_OK);
}

// The file is looked up first in the driver's current file, then in the received list, where the
// last match wins. It stays "null" when none matches.
void TNews::LockoutArticleCommand(bool previous, TCommandDone done) {
    TSeenArticle article = Seen[previous ? 1 : 0];
    // The header lines of the article being received may have named its host.
    if (!previous && !Acceptance.ArticlePostingHost().empty())
        article.Host = Acceptance.ArticlePostingHost();
    if (!article.Valid || !Acceptance.Selection().Lockouts) {
        Status.Questions().Tell("No picture has been downloaded into the image slot", "Error!");
        return Report(done, false);
    }
    // The file this article started, whether still being decoded or done;
    // numbers repeat from group to group.
    auto same = [&article](const TCurrentFile& f) {
        return f.Article == article.Number && f.GroupName == article.Group;
    };
    std::string file = "null";
    if (same(FileDriver.Current()) && !FileDriver.Current().FileName.empty())
        file = FileDriver.Current().FileName;
    for (const TCurrentFile& received : FileDriver.Received())
        if (same(received)) file = received.FileName;
    OfferLockout(article, file, std::move(done));
}

// The group is left empty, and missing header fields become "null".
TNews::TSeenArticle TNews::SeenOf(const THeader& header) {
    return TSeenArticle{true,
                        "",
                        header.Number,
                        header.Poster ? header.Poster : "null",
                        header.Subject ? header.Subject : "null",
                        header.PostingHost ? header.PostingHost : "null"};
}

// The received list is matched by header pointer, and the last match wins.
void TNews::LockoutEntryCommand(const THeader* header, TCommandDone done) {
    if (!header || !Acceptance.Selection().Lockouts) return Report(done, false);
    std::string file = "null";
    for (const TCurrentFile& received : FileDriver.Received())
        if (received.Header == header) file = received.FileName;
    OfferLockout(SeenOf(*header), file, std::move(done));
}

// An unknown id gets a message. An entry with no header, or a selection without lockouts, fails
// quietly.
void TNews::LockoutReceivedFileCommand(TReceivedId id, TCommandDone done) {
    const TReceivedFile* file = Received.Find(id);
    if (!file) {
        Status.Questions().Tell(RECEIVED_NO_DATA, RECEIVED_ERROR_TITLE);
        return Report(done, false);
    }
    if (!file->Header || !Acceptance.Selection().Lockouts) return Report(done, false);
    OfferLockout(SeenOf(*file->Header), file->FileName, std::move(done));
}

// The poster field is preselected. Lockouts are read again in the callback because the selection
// may have changed while the form was open.
void TNews::OfferLockout(const TSeenArticle& article, const std::string& file, TCommandDone done) {
    // The form holds copies: the article shown stays while the walk goes on.
    TLockoutForm form;
    form.Fields = LockoutFieldsFrom(article.Poster, article.Subject, file, article.Host);
    form.Choice.Poster = true;
    Status.Questions().EditLockoutForm(
        std::move(form), Alive.Bind([this, done](std::optional<TLockoutForm> chosen) {
            TLockoutLists* lockouts = Acceptance.Selection().Lockouts;
            if (!chosen || !lockouts) return Report(done, false);
            lockouts->AddLockouts(chosen->Fields, chosen->Choice, chosen->Temporary);
            Report(done, true);
        }));
}

// Each answer the matcher returns is shown as a separate message.
void TNews::TestStringCommand(int kind) {
    if (!Acceptance.Selection().Lockouts) return;
    Status.Questions().AskText(
        "Test String Matcher", "Enter a string, Zorvex will tell which groups match:", 255,
        Alive.Bind([this, kind](std::optional<std::string> text) {
            TLockoutLists* lockouts = Acceptance.Selection().Lockouts;
            if (!text || !lockouts) return;
            for (const TLockoutAnswer& answer : lockouts->TestString(kind, *text))
                Status.Questions().Tell(answer.Text, answer.Title);
        }));
}

// Returns true for any existing group with a non-negative pointer, whether or not SetPointer
// changed it. When the current group's pointer is changed, that group is ended.
bool TNews::SetPointerCommand(int index, TArticleNo pointer) {
    TNewsGroup* group = Store().GetGroup(index);
    if (!group || !Groups || pointer < 0) return false;
    if (Groups->List().SetPointer(group, pointer) && group == CurrentGroup()) EndGroup();
    return true;
}

// A missing selection and an id no longer in the list get different messages.
void TNews::DeleteReceivedFileCommand(std::optional<TReceivedId> file, TCommandDone done) {
    if (!file || !Received.Find(*file)) {
        Status.Questions().Tell(file ? RECEIVED_NO_DATA : RECEIVED_NO_SELECTION,
                                RECEIVED_ERROR_TITLE);
        return Report(done, false);
    }
    Status.Questions().Ask(Received.DeleteQuestion(*file), RECEIVED_DELETE_TITLE, BOX_YES_NO,
                           Alive.Bind([this, id = *file, done](TBoxAnswer answer) {
                               if (answer != ANSWER_YES) return Report(done, false);
                               std::string error;
                               bool deleted = Received.Delete(id, &error);
                               if (!deleted) Status.Questions().Tell(error, RECEIVED_ERROR_TITLE);
                               Report(done, deleted);
                           }));
}

// The path is compared with Directory + FileName of the file being decoded. That file is aborted,
// and with [DisconnectDelete] the article is also cut. A finished file goes through the received
// list, where the last matching full path wins; any other path is unlinked, and a file already
// gone counts as deleted. Without ConfirmDelete, the removal runs at once.
void TNews::DeleteCurrentFileCommand(const std::string& path, TCommandDone done) {
    if (path.empty()) {
        Status.Questions().Tell("No picture has been downloaded into the image slot", "Error!");
        return Report(done, false);
    }
    auto remove = Alive.Bind([this, path, done](TBoxAnswer answer) {
        if (answer != ANSWER_YES) return Report(done, false);
        // Asked again now: the file may have been finished meanwhile.
        const TCurrentFile& open = FileDriver.Current();
        if (FileDriver.DecodeState() != DS_IDLE && open.Directory + open.FileName == path) {
            const THeader* header = open.Header;
            FileDriver.AbortCurrentFile();
            if (Settings.Settings().DisconnectDelete) {
                CutArticleShort(header);
                // Outside a line the cut need not wait for the next one,
                // which a stalled server may never send.
                if (CutPending()) CutArticleNow();
            }
            return Report(done, true);
        }
        // A finished file: the received list marks it deleted; it also
        // refuses one whose name a later download took.
        std::optional<TReceivedId> filed;
        for (TReceivedId id : Received.Master().Files)
            if (Received.FullPath(id) == path) filed = id;
        std::string error;
        bool deleted = false;
        if (filed) {
            deleted = Received.Delete(*filed, &error);
        } else if (unlink(path.c_str()) == 0 || errno == ENOENT) {
            deleted = true;
        } else {
            error = "Could not delete " + path + ": " + strerror(errno);
        }
        if (deleted)
            Status.PrintStatusF("Deleting %s", path.c_str());
        else
            Status.Questions().Tell(error, "Delete Current");
        Report(done, deleted);
    });
    if (Settings.Settings().ConfirmDelete)
        Status.Questions().Ask("Delete " + path + " ? ", "Delete Current", BOX_YES_NO, remove);
    else
        remove(ANSWER_YES);
}

// Feeds a local file through the driver as if it were an article. It uses the first group, or the
// all-groups entry when there are none, and a made-up header kept in the FileHeader member. Lines
// are numbered from 1, and a trailing CR is removed so CRLF files decode too. Returns true once
// the file opens, whatever the decode result.
bool TNews::DecodeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Status.Questions().Tell("Unable to open file", "Decode File");
        return false;
    }
    TNewsStore& store = Store();
    const TNewsGroup* group = store.GroupCount() > 0 ? store.GetGroup(0) : &store.AllGroup();
    FileHeader = THeader{};
    FileHeader.Subject = store.Intern(DECODE_FILE_POSTER);
    FileHeader.Poster = FileHeader.Subject;
    FileHeader.CrossPosts = store.Null();
    FileHeader.PostingHost = store.Null();
    RefreshOptions();
    FileDriver.ArticleStart(group, &FileHeader, NO_MESSAGE_ID);
    FileDriver.HeaderEnd();
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        FileDriver.BodyLine(line, ++count);
    }
    // The file ends like an article: whatever is still open is finished.
    FileDriver.ArticleEnd();
    return true;
}

}  // namespace zorvex
