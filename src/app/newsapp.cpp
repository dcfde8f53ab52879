/*
 * Builds the program around TNews and runs its start and its end. The constructor wires the group
 * table, lists, kept-list peers, settings store and diagnostic log. Start loads the settings and
 * checks the server and download path, which is fatal only when no window asks for them. It then
 * makes the coordinator client, the status log and TNews, gives TNews the selection lists and the
 * loop, loads the newsrc, group list, lockouts and dupe tables, prints the banner and connects
 * under autostart. TKeptLists writes a list only after it has been read. Exit runs once and shuts
 * down in a fixed order, and the destructor releases the client before the logs.
 */
#include "app/newsapp.h"

#include <algorithm>
#include <ctime>

#include "app/messages.h"
#include "app/statusqueue.h"
#include "app/view.h"
#include "decode/placement.h"
#include "library/fileio.h"
#include "library/format.h"
#include "library/homefiles.h"
#include "library/profile.h"
#include "library/strings.h"

namespace zorvex {

namespace {

// Pointer width in bits for the banner, e.g. 8-byte pointers give "64-bit".
std::string WordSizeText() {
    return std::to_string(sizeof(void*) * 8) + "-bit";
}

}  // namespace

// Members start in their declaration order in newsapp.h, not in this list's order: GroupTable
// comes before GroupList and LockoutLists, which take it, and Peers comes before Store, which
// takes it.
TNewsApp::TNewsApp(const TStartup& startup, TNewsView& view, TEventLoop& loop)
    : Startup(startup),
      View(view),
      Loop(loop),
      GroupList(GroupTable),
      GroupCommands(GroupList),
      NewsrcList(startup.HomeDir),
      HomeFiles(HomeFileNames(startup.HomeDir, std::time(nullptr))),
      LockoutLists(GroupTable),
      Peers(GroupList, LockoutLists, MaskLists, DupeTables, PlugInList, HomeFiles),
      Store(startup.SettingsPath, Peers),
      Diagnostics(startup.HomeDir + "/" + DIAGNOSTIC_LOG_NAME) {}

bool TKeptLists::SaveLockouts(std::string* error) {
    // Lists never read would overwrite the user's file with nothing.
    if (!LockoutsLoaded) return true;
    return Lockouts.Save(Files.Lockouts, error);
}

TLockoutLoadReport TKeptLists::LoadLockouts() {
    // Set before the read, so even a read that reports problems lets later saves write
    // lockout.lst.
    LockoutsLoaded = true;
    return Lockouts.Load(Files.Lockouts);
}

bool TKeptLists::SaveDupeSubjects(std::string* error) {
    // Until LoadDupes has read the subject table, a save reports success and leaves the file
    // untouched.
    if (!DupeSubjectsLoaded) return true;
    return Dupes.Subjects().Save(Files.DupeSubjects, error);
}

bool TKeptLists::SaveDupeFiles(std::string* error) {
    if (!DupeFilesLoaded) return true;
    return Dupes.Files().Save(Files.DupeFiles, error);
}

bool TKeptLists::SaveUrlGrabberFiles(std::string* error) {
    // No grabber was handed over: there is nothing to save, and that counts as success.
    if (!Urls) return true;
    return Urls->Save(error);
}

namespace {

void NoteDupeLoad(const TDupeLoadReport& report, const std::string& path,
                  std::vector<std::string>* notes) {
    if (report.Skipped == 0) return;
    notes->push_back(Format("%s: %zu malformed line%s skipped, the first is line %zu", path.c_str(),
                            report.Skipped, report.Skipped == 1 ? "" : "s", report.FirstSkipped));
}

}  // namespace

std::vector<std::string> TKeptLists::LoadDupes(bool subjects, bool files) {
    std::vector<std::string> notes;
    // When the tables keep no local files, neither file is read and both Loaded flags stay false,
    // so later saves leave the files alone.
    if (!Dupes.KeepsLocalFiles()) return notes;
    if (subjects) {
        DupeSubjectsLoaded = true;
        NoteDupeLoad(Dupes.Subjects().Load(Files.DupeSubjects), Files.DupeSubjects, &notes);
    }
    if (files) {
        DupeFilesLoaded = true;
        NoteDupeLoad(Dupes.Files().Load(Files.DupeFiles), Files.DupeFiles, &notes);
    }
    return notes;
}

TNewsApp::~TNewsApp() {
    // Detached first, so that no queued status message or timer reaches this object while its
    // members are destroyed.
    TStatusQueue::Global().Detach();
    Loop.Detach(this);
    // The group list outlives the client: a late answer changes it directly.
    GroupCommands.SetTableGuard({});
    // The client's worker threads end with it, before the logs it prints to.
    Main.reset();
    // Store is destroyed after Log, so its status pointer and its save callback into this object
    // are cleared here.
    Store.SetStatus(nullptr);
    Store.SetMainSaved({});
}

TStartResult TNewsApp::Start(const TDisplayFacts& display, bool windowAsks) {
    TStartResult result;
    // A failed load ends the start at once, before any log line or file is written.
    if (!Store.LoadSettings(display)) {
        result.ExitCode = EXIT_SETTINGS_UNUSABLE;
        result.Error = "Cannot read the settings file " + Store.Path();
        return result;
    }
    TSettings& s = Store.Settings();
    if (windowAsks) {
        // The window opens the server and download path windows for what
        // is missing; a path that cannot be used is kept for the user to
        // change, and each file then says it cannot be written there.
        std::string download;
        // An empty path is left for the window to ask for; a usable one is replaced by the form
        // AcceptDownloadPath returns.
        if (!s.DownloadPath.empty() && AcceptDownloadPath(s.DownloadPath, &download))
            s.DownloadPath = download;
    } else if (s.Host.empty()) {
        result.ExitCode = EXIT_SETTINGS_UNUSABLE;
        result.Error =
            "No news server is set: add \"host=NAME[:PORT]\" under [connection] in " + Store.Path();
        return result;
    } else if (s.DownloadPath.empty()) {
        result.ExitCode = EXIT_SETTINGS_UNUSABLE;
        result.Error =
            "No download directory is set: add \"download=DIRECTORY\" under [paths] in " +
            Store.Path();
        return result;
    } else if (std::string download; !AcceptDownloadPath(s.DownloadPath, &download)) {
        result.ExitCode = EXIT_SETTINGS_UNUSABLE;
        result.Error = "The download directory \"" + s.DownloadPath + "\" ([paths] download in " +
                       Store.Path() + ") cannot be used or created";
        return result;
    } else {
        s.DownloadPath = download;
    }

    // Before the dupe tables load and the first log line: while a
    // coordinator answers, both are its business.
    TCoordClientOptions coordinator;
    coordinator.Directory = Startup.CoordinatorDir;
    CoordClient = std::make_unique<TCoordClient>(s.Host, coordinator);
    DupeTables.SetCoordinator(*CoordClient);
    // After each main save the coordinator hears the server again, so a host changed in the
    // settings reaches it.
    Store.SetMainSaved([this] { CoordClient->ServerChanged(Store.Settings().Host); });

    Diagnostics.SetEnabled(Startup.Switches.DiagnosticLog != 0);
    Log = std::make_unique<TStatusLog>(View, s, Startup.HomeDir, Diagnostics, *CoordClient);
    Store.SetStatus(Log.get());
    if (const std::string problem = CoordClient->Problem(); !problem.empty())
        Log->PrintStatus(problem);
    for (const std::string& note : Peers.MaskNotes) Log->PrintStatus(note);
    // TNews is made after the Log it reports to and is handed the group table as its store.
    Main = std::make_unique<TNews>(Store, *Log, View, GroupTable);
    Main->Driver().Listen(Preview);
    TNews& news = *Main;
    news.Switches = Startup.Switches;
    if (!Startup.NzbOutPath.empty()) news.RecordNzb(Startup.NzbOutPath);
    news.SetGroupList(&GroupCommands);
    // Group-list changes run through TNews::ChangeGroupTable; the destructor clears this guard
    // before TNews goes.
    GroupCommands.SetTableGuard(
        [&news](const std::function<void()>& change) { news.ChangeGroupTable(change); });
    TSelection selection;
    selection.Lockouts = &LockoutLists;
    selection.Masks = &MaskLists;
    selection.Dupes = &DupeTables;
    selection.Tally = &Tally;
    selection.PlugIns = &PlugInHost;
    // Loaded and saved whether or not [misc] enablehttpgrabber is on, so
    // that the setting can be turned on while the program runs.
    Urls = std::make_unique<THttpGrabber>(HomeFiles.HttpGrabList, HomeFiles.HttpGrabPage);
    Urls->SetStatus(Log.get());
    if (std::string why; !Urls->Load(&why)) Log->PrintStatus("URL grabber: " + why);
    Peers.SetUrlGrabber(Urls.get());
    selection.Urls = Urls.get();
    news.SetSelection(selection);
    news.SetNewsrc(&NewsrcList);
    news.SetNtlm(&Ntlm);
    news.SetDiagnostics(&Diagnostics);
    // Exit is posted to the loop instead of being called directly, so it runs from OnMessage after
    // the current handler returns.
    news.ExitCommand = [this] { Loop.Post(this, MSG_COMMAND, CM_EXIT, 0); };
    news.AttachLoop(Loop);
    TStatusQueue::Global().Attach(Loop, *this);

    if (Log->KeepsDailyLog() && s.LogTrimOldLogs) Log->TrimOldLogs();
    NewsrcList.Read();
    TProfile profile;
    profile.Load(Store.Path());
    GroupList.Load(profile);
    // The threshold is at least 1: a setting of 0 or below gives 1.
    LockoutLists.SetStateThreshold(static_cast<size_t>(std::max(1, s.StateSetInUseThresh)));
    TLockoutLoadReport lockouts = Peers.LoadLockouts();
    if (!lockouts.Message.empty()) Log->PrintStatus(lockouts.Message);
    StartDupeTables();

    Log->PrintStatusF("Zorvex/Vantrel %s, %s: Initialized.", WordSizeText().c_str(), VERSION_TEXT);
    Log->PrintStatusF("Build date: %s", __DATE__);
    if (Startup.Switches.Autostart) {
        Log->PrintStatusString(STR_AUTOSTART);
        news.Connect();
    } else {
        Log->PrintStatusString(STR_PRESS_CONNECT);
    }
    Log->PrintStatus("...");
    PlugInHost.Load(PlugInList.Names(), Startup.HomeDir,
                    [this](const std::string& caption, const std::string& text) {
                        Log->Questions().Tell(text, caption);
                    });
    PlugInHost.Initialize();
    if (Startup.Switches.DiagnosticLog)
        Log->Questions().Tell(
            "Diagnostic logging is enabled. Program state will be logged to "
            "Diagnost.Log",
            "Note");
    // A one-shot timer to TNews that fires AFTER_START_DELAY_MS (100 ms) after the loop runs.
    Loop.SetTimer(Main.get(), TIMER_AFTER_START, AFTER_START_DELAY_MS, false);
    return result;
}

void TNewsApp::ApplyDupeSettings() {
    const TSettings& s = Store.Settings();
    TDupeSettings dupes;
    dupes.SubjectSize = s.DupeCount;
    // The flags combine bitwise: DupeFrom on and DupeLines off gives DUPE_MATCH_FROM alone, and
    // both off gives 0.
    dupes.SubjectMatch = (s.DupeFrom ? DUPE_MATCH_FROM : 0) | (s.DupeLines ? DUPE_MATCH_LINES : 0);
    dupes.FileSize = s.DupeFileCount;
    dupes.FileMatch =
        (s.DupeFileFrom ? DUPE_MATCH_FROM : 0) | (s.DupeFileLines ? DUPE_MATCH_LINES : 0);
    DupeTables.Configure(dupes);
}

void TNewsApp::StartDupeTables() {
    const TSettings& s = Store.Settings();
    ApplyDupeSettings();
    DupeTables.SetStatus(Log.get());
    // The autoscan runs before the saved dupe files load; its status line appears only when at
    // least one path was scanned.
    TAutoscanCounts scanned = DupeTables.Autoscan(Store.AutoScanPaths);
    if (scanned.Paths > 0)
        Log->PrintStatusF("Dupe file autoscan: %ld paths, %ld dirs, %ld files scanned",
                          scanned.Paths, scanned.Dirs, scanned.Files);
    for (const std::string& note : Peers.LoadDupes(s.DupeSave != 0, s.DupeFileSave != 0))
        Log->PrintStatus(note);
}

void TNewsApp::OnMessage(const TMessage& msg) {
    // The CM_EXIT posted by ExitCommand arrives here; status lines queued through the global
    // status queue are printed together once Log exists.
    if (msg.Msg == MSG_COMMAND && msg.WParam == CM_EXIT) {
        Exit();
    } else if (msg.Msg == MSG_STATUS_QUEUE && Log) {
        for (const std::string& text : TStatusQueue::Global().TakeAll()) Log->PrintStatus(text);
    }
}

int TNewsApp::ExitCodeAfterRun(std::string* why) {
    // Interactive runs, and runs where Start never made TNews, always end with 0.
    if (!Main || !Startup.Switches.Autoexit) return 0;
    // A refused certificate is checked before low space, so it decides the code when both apply.
    if (!Main->CertificateRefusal().empty()) {
        *why = "the server's certificate was refused: " + Main->CertificateRefusal() +
               " (trust it with [auth] sslcafile in " + Store.Path() +
               ", or set [auth] sslverify=0)";
        return EXIT_SETTINGS_UNUSABLE;
    }
    if (!Main->LowSpaceStop().Stopped) return 0;
    const TNews::TLowSpace& low = Main->LowSpaceStop();
    char text[LOG_BUFFER_SIZE];
    // snprintf cuts the text to LOG_BUFFER_SIZE, so a very long path is truncated rather than
    // overflowing.
    snprintf(text, sizeof text,
             "stopped for low disk space: %.0f bytes free on %s, below [misc] minfreespace %lld",
             low.FreeBytes, low.Path.c_str(),
             static_cast<long long>(Store.Settings().MinFreeSpace));
    *why = text;
    return EXIT_LOW_SPACE;
}

void TNewsApp::Exit() {
    // A second call, e.g. a signal after the Exit command, does nothing.
    if (Done) return;
    Done = true;
    if (Main) {
        // Disconnect before ending the waiting files, then save the NZB record, the group list and
        // the settings; the daily log closes last, so the steps before it can still log.
        Main->DisconnectCommand();
        Main->EndWaitingFiles();
        Main->SaveNzbRecord();
        GroupCommands.SaveGroupList(Store);
        Store.SaveWithSet(Store.DefaultSaveSet());
        Log->CloseDailyLog();
    }
    // Runs even when Start stopped before TNews was made.
    PlugInHost.Shutdown();
    Loop.Stop();
}

}  // namespace zorvex
