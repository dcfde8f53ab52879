// The settings windows of the Configure menu (server and logon, download
// path, limits, download options, time-outs, autosave, logs, display) and
// Save Preferences in the File menu. Each edits the settings block; only a
// save writes the file.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>
#include <climits>
#include <memory>

#include "app/newsapp.h"
#include "app/settings.h"
#include "decode/placement.h"
#include "ui/commandsets.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {


// The shared form, with choices (one value of a short list) and check boxes
// in a group of their own, and a check of the window's own values.
class TForm : public TSettingsForm {
  public:
    using TChange = std::function<void(TSettings&)>;

    // Finds the form layout that the base form builds; every row that AddChoice, AddGroup and
    // AddCheckIn add goes into it through Rows.
    TForm(TMainWindow& window, const QString& title, const char* objectName)
        : TSettingsForm(window, title, objectName) {
        Rows = findChild<QFormLayout*>();
    }

    // A value stored as the index of the item chosen. A stored value that is
    // none of the items shows no item and stays as it is unless one is chosen.
    QComboBox* AddChoice(const QString& label, int32_t TSettings::*field, const QStringList& items,
                         const char* name) {
        // The box belongs to the form. Its items are the fixed list, and the stored value is the
        // item's index, so the items must stay in the order that the stored values mean.
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->addItems(items);
        const int32_t value = Block().*field;
        // Only a stored value inside the list selects an item. For example, with four items a
        // stored 2 selects the third item, while a stored 5 or -1 gives -1, which shows no item.
        const int initial = value >= 0 && value < items.size() ? value : -1;
        box->setCurrentIndex(initial);
        Rows->addRow(label, box);
        // The index shown at opening is kept so that accept stores only a choice the user has
        // changed.
        Choices.push_back({box, field, initial});
        return box;
    }

    // A group of bound check boxes, two to a row.
    QGridLayout* AddGroup(const QString& title, const char* name) {
        // The group is a single row of the form, and its grid lays out the check boxes that
        // AddCheckIn moves into it.
        auto* group = new QGroupBox(title, this);
        group->setObjectName(name);
        auto* grid = new QGridLayout(group);
        Rows->addRow(group);
        return grid;
    }
    QCheckBox* AddCheckIn(QGridLayout* grid, const QString& label, int32_t TSettings::*field,
                          const char* name) {
        // AddCheck adds the check box as a form row. takeRow then removes that row again without
        // deleting the widget, and the loose layout items it hands back are deleted here.
        QCheckBox* check = AddCheck(label, field, name);
        // Out of the form's rows into the group; the binding stays.
        QFormLayout::TakeRowResult taken = Rows->takeRow(check);
        delete taken.labelItem;
        delete taken.fieldItem;
        // The count before adding decides the cell. For example, 0 goes to (0,0), 1 to (0,1) and 2
        // to (1,0).
        const int at = grid->count();
        grid->addWidget(check, at / 2, at % 2);
        return check;
    }

    // The choices are gathered first, then the window's own check runs, and only then is Stored
    // set and the base accept called. A failed check returns before anything is stored, so the
    // window stays open.
    void accept() override {
        std::vector<TChange> changes;
        for (const TChoice& c : Choices) {
            const int now = c.Box->currentIndex();
            // Skipping -1 keeps a stored value that is outside the list. An unchanged index is
            // skipped as well, so an untouched choice writes nothing.
            if (now < 0 || now == c.Initial) continue;
            // The member pointer and the index are captured by value, so the change does not
            // depend on the combo box still existing later.
            changes.push_back([field = c.Field, now](TSettings& s) { s.*field = now; });
        }
        TChange own;
        if (!CheckOwn(&own)) return;
        if (own) changes.push_back(std::move(own));
        TNewsApp* app = Window().App();
        // Stored is cleared first, so no changes or no app leaves it empty instead of holding an
        // earlier function.
        Stored = nullptr;
        if (!changes.empty() && app)
            Stored = [app, changes] {
                for (const TChange& change : changes) change(app->Settings().Settings());
            };
        TSettingsForm::accept();
    }

  protected:
    // The window's own values: false (having said why) keeps it open; a
    // change to store may be set.
    virtual bool CheckOwn(TChange*) { return true; }

    // Rows is null until the constructor has found the layout.
    QFormLayout* Rows = nullptr;

  private:
    // One combo box per AddChoice call, with the settings field it writes and the index it showed
    // at opening.
    struct TChoice {
        QComboBox* Box;
        int32_t TSettings::*Field;
        int Initial;
    };
    std::vector<TChoice> Choices;
};

// ---- News Server & Authentication Information ----

const char* const SPA_QUESTION =
    "You have enabled SPA. SPA is very experimental and should only be used with some MSN "
    "servers. Are you sure you wish to enable SPA ?";
// This question is asked only when SSL goes from off to on.
const char* const SSL_QUESTION =
    "You have enabled SSL. Please be sure your server supports secure connections. Are you sure "
    "you wish to enable SSL ?";

// A Yes/No question over the form that does not block; then(true) on Yes.
void AskConfirm(QWidget* over, const QString& text, std::function<void(bool)> then) {
    // The box is parented to the form and deletes itself on close. It is window-modal and opened
    // with open(), so the call returns at once and the answer arrives through finished.
    auto* box = new QMessageBox(QMessageBox::Question, "Confirm", text,
                                QMessageBox::Yes | QMessageBox::No, over);
    box->setObjectName("confirm");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Using over as the context drops the connection if the form goes away first. Any answer other
    // than Yes gives then(false).
    QObject::connect(box, &QDialog::finished, over, [box, then = std::move(then)](int) {
        then(box->standardButton(box->clickedButton()) == QMessageBox::Yes);
    });
    box->open();
}

// The form is returned so that OpenStartSettingsDialogs can wait for it to finish.
QDialog* OpenServerWindow(TMainWindow& window) {
    auto* form = new TForm(window, "News Server & Authentication Information", "serverDialog");
    form->AddText("News (nntp) host name:", &TSettings::Host, SETTINGS_PATH_MAX, "host");
    form->AddText("User name:", &TSettings::AuthName, SETTINGS_NAME_MAX, "userName");
    form->AddText("Password:", &TSettings::AuthPassword, SETTINGS_NAME_MAX, "password", true);
    form->AddCheck("Always send authinfo at log-on", &TSettings::AuthAlwaysAtLogon,
                   "alwaysAtLogon");
    form->AddCheck("Enable SPA (Experimental!)", &TSettings::AuthUseSpa, "useSpa");
    form->AddCheck("Use secure / encrypted connection (SSL)", &TSettings::AuthUseSsl, "useSsl");
    form->AddCheck("Verify the server's certificate", &TSettings::AuthSslVerify, "sslVerify");
    QLineEdit* caFile = form->AddText("Trusted certificate file:", &TSettings::AuthSslCaFile,
                                      SETTINGS_PATH_MAX, "sslCaFile");
    form->AddNote(
        "A port may follow the host name (host:port); with SSL it is 563 unless "
        "given. A user name with \"@\" logs on to the domain after it (SPA).");
    // A file that is not there would only fail at the next connect.
    form->ExtraCheck = [caFile, opened = caFile->text()]() -> QString {
        // An unchanged or empty path gives an empty string, so the file is examined only when the
        // user has changed the path to something non-empty.
        const QString path = caFile->text();
        if (path == opened || path.isEmpty()) return {};
        const QFileInfo file(path);
        // The messages name the path the user typed, exactly as entered.
        if (!file.exists()) return QString("The certificate file \"%1\" does not exist.").arg(path);
        if (!file.isFile() || !file.isReadable())
            return QString("\"%1\" is not a certificate file that can be read.").arg(path);
        return {};
    };
    // The questions are asked only for switches that go from off to on between the current
    // settings and the edited ones. SPA is asked first, then SSL, and proceed receives one final
    // answer.
    form->Confirm = [form](const TSettings& now, const TSettings& after,
                           TSettingsForm::TProceed proceed) {
        const bool spaOn = !now.AuthUseSpa && after.AuthUseSpa;
        const bool sslOn = !now.AuthUseSsl && after.AuthUseSsl;
        auto askSsl = [form, sslOn, proceed] {
            if (sslOn)
                AskConfirm(form, SSL_QUESTION, proceed);
            else
                proceed(true);
        };
        // If SPA was not newly turned on, the SSL question is asked if needed, or proceed(true) is
        // called straight away.
        if (!spaOn) {
            askSsl();
            return;
        }
        // A No to SPA ends with proceed(false) without asking about SSL. For example, with both
        // newly on, Yes to SPA and No to SSL also ends with proceed(false).
        AskConfirm(form, SPA_QUESTION, [askSsl, proceed](bool yes) {
            if (yes)
                askSsl();
            else
                proceed(false);
        });
    };
    window.ShowDialog(form);
    return form;
}

// ---- Set Download Path ----

class TDownloadPathForm final : public TForm {
  public:
    // The path window keeps its own line edit instead of a bound field, and CheckOwn turns its
    // text into the stored path.
    explicit TDownloadPathForm(TMainWindow& window)
        : TForm(window, "Set Download Path", "downloadPathDialog") {
        const TNewsApp* app = window.App();
        // The field opens with ProposeDownloadPath's result for the stored path and the home
        // directory, not necessarily the stored path itself.
        Path = new QLineEdit(
            FromEngine(ProposeDownloadPath(Block().DownloadPath, app->StartupValues().HomeDir)),
            this);
        Path->setObjectName("downloadPath");
        Path->setMinimumWidth(320);
        Rows->addRow("Download path:", Path);
    }

  protected:
    // The stored path is the one AcceptDownloadPath writes into path, not the raw text of the
    // field. On failure an error is shown and the window stays open.
    bool CheckOwn(TChange* change) override {
        std::string path;
        if (!AcceptDownloadPath(ToEngine(Path->text()), &path)) {
            ShowError(this, "Invalid Download Path", "Error!");
            return false;
        }
        *change = [path](TSettings& s) { s.DownloadPath = path; };
        return true;
    }

  private:
    // Owned by the form, as its parent.
    QLineEdit* Path = nullptr;
};

QDialog* OpenDownloadPathWindow(TMainWindow& window) {
    auto* form = new TDownloadPathForm(window);
    window.ShowDialog(form);
    return form;
}

// ---- Limits, download options, time-outs, autosave, logs, display ----

void OpenLimitsWindow(TMainWindow& window) {
    // Every limit accepts 0 through INT32_MAX; the note states what 0 means for two of them.
    auto* form = new TForm(window, "Limits", "limitsDialog");
    form->AddNumber("Minimum lines:", &TSettings::MinLines, 0, INT32_MAX, "minLines");
    form->AddNumber("Maximum lines:", &TSettings::MaxLines, 0, INT32_MAX, "maxLines");
    form->AddNumber("Lines without data:", &TSettings::NoDataThresh, 0, INT32_MAX, "noDataThresh");
    form->AddNumber("Most cross-posted groups:", &TSettings::MaxXref, 0, INT32_MAX, "maxXref");
    form->AddNumber("Minimum free space (bytes):", &TSettings::MinFreeSpace, 0, INT32_MAX,
                    "minFreeSpace");
    form->AddNote(
        "An article of more lines without an attachment than \"Lines without data\" "
        "(at least 64) is dropped. 0 cross-posted groups or 0 bytes: no limit.");
    window.ShowDialog(form);
}

void OpenDownloadOptionsWindow(TMainWindow& window) {
    auto* form = new TForm(window, "Download Options", "downloadOptionsDialog");
    // The index of the chosen line is stored in PathExpand, so these four lines follow the order
    // of its values.
    form->AddChoice("Directories:", &TSettings::PathExpand,
                    {"All files in the download path", "A folder per name part: alt/binaries/x/",
                     "A numbered folder per group: group7/", "A folder per group: alt.binaries.x/"},
                    "pathExpand");
    form->AddChoice("File names:", &TSettings::CaseConvert,
                    {"Leave as they are", "Lower case", "Upper case"}, "caseConvert");
    form->AddNumber("Most reconnects per article:", &TSettings::MaxDisc, 0, INT32_MAX, "maxDisc");
    // Seven check boxes go into this group, filling four rows with two to a row.
    QGridLayout* files = form->AddGroup("Files and headers", "filesGroup");
    form->AddCheckIn(files, "Rename a file whose name exists", &TSettings::RenameDupes,
                     "renameDupes");
    form->AddCheckIn(files, "Delete files left incomplete", &TSettings::DeleteIncomplete,
                     "deleteIncomplete");
    form->AddCheckIn(files, "Use XOVER for headers", &TSettings::Xover, "xover");
    form->AddCheckIn(files, "Sort headers by number", &TSettings::ForceNumericOrder,
                     "forceNumericOrder");
    form->AddCheckIn(files, "Load Xref headers", &TSettings::LoadXrefHeaders, "loadXrefHeaders");
    form->AddCheckIn(files, "Load posting host headers", &TSettings::LoadPostingHostHeaders,
                     "loadPostingHostHeaders");
    form->AddCheckIn(files, "Keep newsrc.lst up to date", &TSettings::MaintainNewsrc,
                     "maintainNewsrc");
    // Nine disconnect switches follow in a second grid, filling five rows, again two to a row.
    QGridLayout* drop =
        form->AddGroup("Drop the connection under a rejected article for:", "disconnectGroup");
    form->AddCheckIn(drop, "No data", &TSettings::DisconnectNoData, "disconnectNoData");
    form->AddCheckIn(drop, "File deleted", &TSettings::DisconnectDelete, "disconnectDelete");
    form->AddCheckIn(drop, "Duplicate file", &TSettings::DisconnectDupeFile, "disconnectDupeFile");
    form->AddCheckIn(drop, "No file mask", &TSettings::DisconnectNoMask, "disconnectNoMask");
    form->AddCheckIn(drop, "Lockout: file", &TSettings::DisconnectLockoutFile,
                     "disconnectLockoutFile");
    form->AddCheckIn(drop, "Lockout: host", &TSettings::DisconnectLockoutHost,
                     "disconnectLockoutHost");
    form->AddCheckIn(drop, "Lockout: Xref", &TSettings::DisconnectLockoutXref,
                     "disconnectLockoutXref");
    form->AddCheckIn(drop, "Lockout: any", &TSettings::DisconnectLockoutAny,
                     "disconnectLockoutAny");
    form->AddCheckIn(drop, "Lockout: organization", &TSettings::DisconnectLockoutOrg,
                     "disconnectLockoutOrg");
    form->AddNote("A group's folder leaves out the longest path prefix its name starts with.");
    window.ShowDialog(form);
}

void OpenTimeoutsWindow(TMainWindow& window) {
    auto* form = new TForm(window, "Time-outs", "timeoutsDialog");
    form->AddNumber("Time-out after (seconds):", &TSettings::TimeoutDelay, 0, INT32_MAX,
                    "timeoutDelay");
    form->AddNumber("Time-outs before giving up:", &TSettings::TimeoutMaxCount, 0, INT32_MAX,
                    "timeoutMaxCount");
    form->AddNumber("Wait between articles (seconds):", &TSettings::TimeoutMsgDelay, 0, INT32_MAX,
                    "timeoutMsgDelay");
    // Only this number has a range other than 0 to INT32_MAX; it is kept between PIPELINE_MIN and
    // PIPELINE_MAX.
    form->AddNumber("Articles asked ahead:", &TSettings::Pipeline, PIPELINE_MIN, PIPELINE_MAX,
                    "pipeline");
    form->AddNote("A time-out of 0 seconds: no time-out. 0 time-outs: the first ends the run.");
    form->AddNote("1 article asked ahead: one at a time, as does a wait between articles.");
    window.ShowDialog(form);
}

void OpenAutosaveWindow(TMainWindow& window) {
    auto* form = new TForm(window, "Autosave", "autosaveDialog");
    // Both counts range from 0 to INT32_MAX, and the note states what 0 means.
    form->AddNumber("Save pointers every (articles):", &TSettings::AutosavePointers, 0, INT32_MAX,
                    "autosavePointers");
    form->AddNumber("Save everything every (articles):", &TSettings::AutosaveEverything, 0,
                    INT32_MAX, "autosaveEverything");
    form->AddNote("0 articles: never.");
    window.ShowDialog(form);
}

void OpenLogsWindow(TMainWindow& window) {
    auto* form = new TForm(window, "Logs", "logsDialog");
    // Each line is a plain bound check box in the form's rows; none of them is grouped.
    form->AddCheck("Write a daily log file", &TSettings::LogEnabled, "logEnabled");
    form->AddCheck("Add each file's subject", &TSettings::LogSubject, "logSubject");
    form->AddCheck("Add each file's poster", &TSettings::LogName, "logName");
    form->AddCheck("Comments", &TSettings::LogComments, "logComments");
    form->AddCheck("Articles too small", &TSettings::LogTooSmall, "logTooSmall");
    form->AddCheck("Articles too big", &TSettings::LogTooBig, "logTooBig");
    form->AddCheck("Duplicate files", &TSettings::LogDupeFile, "logDupeFile");
    form->AddCheck("Duplicate subjects", &TSettings::LogDupeSubject, "logDupeSubject");
    form->AddCheck("A line per MIME part", &TSettings::LogMime, "logMime");
    form->AddCheck("Delete old daily logs at start", &TSettings::LogTrimOldLogs, "logTrimOldLogs");
    window.ShowDialog(form);
}

void OpenDisplayWindow(TMainWindow& window) {
    auto* form = new TForm(window, "Display", "displayDialog");
    QComboBox* style = form->AddChoice(
        "Window layout:", &TSettings::Style,
        {"Wide: lists beside the pictures", "Narrow: lists one above another", "Large pictures"},
        "style");
    // This is the index shown at opening, or -1 for a stored style outside the three lines.
    const int opened = style->currentIndex();
    // The layout changes at once; the pictures layout also shows pictures.
    QObject::connect(form, &QDialog::accepted, &window, [&window, style, opened] {
        const int chosen = style->currentIndex();
        if (chosen < 0 || chosen == opened) return;
        window.ApplyStyle(chosen);
        // Index 2, the large pictures layout, is the only one that also turns ViewerEnable on
        // through Engine_ and then calls SettingsChanged on the news side.
        if (chosen != 2) return;
        TNewsApp* app = window.App();
        window.Engine_([app] {
            app->Settings().Settings().ViewerEnable = 1;
            app->News().SettingsChanged();
        });
    });
    window.ShowDialog(form);
}

// ---- Save Preferences ----

struct TSavePart {
    // Bit is the flag ORed into the set passed to SaveWithSet.
    uint32_t Bit;
    const char* Label;
    const char* Name;
};
// The check boxes appear in this order.
const TSavePart SAVE_PARTS[] = {
    {SAVE_DUPE_SUBJECTS, "Duplicate subject table", "saveDupeSubjects"},
    {SAVE_DUPE_FILES, "Duplicate file table", "saveDupeFiles"},
    {SAVE_FILE_MASKS, "File masks", "saveFileMasks"},
    {SAVE_URL_GRABBER, "URL grabber list", "saveUrlGrabber"},
    {SAVE_MAIN, "Main settings", "saveMain"},
    {SAVE_FONTS, "Fonts", "saveFonts"},
    {SAVE_LOCKOUTS, "Lockout list", "saveLockouts"},
    {SAVE_GROUP_LIST, "Group list", "saveGroupList"},
};

// The window is a plain QDialog rather than a settings form, because it edits no setting and only
// chooses which parts to save.
void OpenSavePreferencesWindow(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return;
    auto* dialog = new QDialog(&window);
    dialog->setObjectName("savePreferencesDialog");
    dialog->setWindowTitle("Save Preferences");
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(new QLabel("Save:", dialog));
    // Each box starts checked when its bit is in the default save set.
    const uint32_t preset = app->Settings().DefaultSaveSet();
    // The list is shared so that the accepted handler keeps it after this function returns.
    auto checks = std::make_shared<std::vector<std::pair<uint32_t, QCheckBox*>>>();
    for (const TSavePart& part : SAVE_PARTS) {
        auto* check = new QCheckBox(part.Label, dialog);
        check->setObjectName(part.Name);
        check->setChecked((preset & part.Bit) != 0);
        box->addWidget(check);
        checks->emplace_back(part.Bit, check);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    box->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [&window, app, dialog, checks] {
        // The checked bits are ORed together. For example, Main settings and Fonts checked give
        // SAVE_MAIN | SAVE_FONTS, and nothing checked gives 0.
        uint32_t bits = 0;
        for (const auto& [bit, check] : *checks)
            if (check->isChecked()) bits |= bit;
        // The position is recorded and the save is run inside Engine_, capturing bits by value.
        // dialog->accept() is called right after Engine_ is called.
        window.Engine_([&window, app, bits] {
            window.RecordPosition();
            // A failure has its status line already; the box says where to look.
            if (!app->Settings().SaveWithSet(bits)) {
                // The message gives the settings file as an absolute path.
                const QString file =
                    QFileInfo(FromEngine(app->Settings().Path())).absoluteFilePath();
                app->Status().Questions().Tell("Not everything could be saved (settings file " +
                                                   ToEngine(file) +
                                                   "); the status list says what failed.",
                                               "Error");
            }
        });
        dialog->accept();
    });
    window.ShowDialog(dialog);
}

}  // namespace

// Each menu command builds a new window every time it is chosen. A missing Configure or File menu
// skips its commands without complaint.
void InstallSettingsDialogs(TMainWindow& window) {
    QMenu* configure = window.Menu("configureMenu");
    if (configure) {
        window.AddCommand(configure, "authentication", "&Authentication...",
                          [&window] { OpenServerWindow(window); });
        window.AddCommand(configure, "downloadPath", "Download &Path...",
                          [&window] { OpenDownloadPathWindow(window); });
        window.AddCommand(configure, "limits", "&Limits...",
                          [&window] { OpenLimitsWindow(window); });
        window.AddCommand(configure, "downloadOptions", "Download &Options...",
                          [&window] { OpenDownloadOptionsWindow(window); });
        window.AddCommand(configure, "timeouts", "&Time-outs...",
                          [&window] { OpenTimeoutsWindow(window); });
        window.AddCommand(configure, "autosave", "Auto&save...",
                          [&window] { OpenAutosaveWindow(window); });
        window.AddCommand(configure, "logs", "L&ogs...", [&window] { OpenLogsWindow(window); });
        window.AddCommand(configure, "display", "D&isplay...",
                          [&window] { OpenDisplayWindow(window); });
    }
    if (QMenu* file = window.Menu("fileMenu")) {
        QAction* save = window.AddCommand(file, "savePreferences", "Save P&references...",
                                          [&window] { OpenSavePreferencesWindow(window); });
        // Before Exit, with the separator above it.
        if (QAction* exit = window.Action("exit")) {
            // AddCommand places Save Preferences at the end. Moving it leaves the order Save
            // Preferences, a separator, then Exit. Without an Exit action it stays at the end.
            file->removeAction(save);
            file->insertAction(exit, save);
            file->insertSeparator(exit);
        }
    }
}

// With a host and a path set, nothing opens. With a host but no path, only the path window opens.
// With no host, the server window opens, followed by the path window when the path is also empty.
void OpenStartSettingsDialogs(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return;
    const TSettings& s = app->Settings().Settings();
    const bool noPath = s.DownloadPath.empty();
    if (!s.Host.empty()) {
        if (noPath) OpenDownloadPathWindow(window);
        return;
    }
    // The returned window is what the path window waits on.
    QDialog* server = OpenServerWindow(window);
    if (!noPath) return;
    // One at a time: the path once the server window has closed.
    QObject::connect(server, &QDialog::finished, &window, [&window, app] {
        // The queued call opens the path window only after the server window's finished handling
        // has run. It reads the path again at that time instead of relying on noPath.
        QMetaObject::invokeMethod(
            &window,
            [&window, app] {
                if (app->Settings().Settings().DownloadPath.empty()) OpenDownloadPathWindow(window);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zorvex
