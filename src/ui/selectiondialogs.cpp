// The Configure menu's windows of what is taken and how it is shown: the
// dupe checker, the file masks, encryption, the search keywords, the
// switch defaults with the plug-ins, files.bbs, the fonts and the colours.
// The settings windows edit a copy and hand the engine only what the user
// changed, on Ok; the keyword list and the font choosers change it as each
// choice is confirmed.
#include "ui/selectiondialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "app/statuslog.h"
#include "extras/filesbbs.h"
#include "library/strings.h"
#include "plugin/pluginlist.h"
#include "select/filemask.h"
#include "select/lockout.h"
#include "ui/commandsets.h"
#include "ui/linesmodel.h"
#include "ui/listeditor.h"
#include "ui/mainwindow.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {



// The low two bits of PitchAndFamily hold the pitch, and a value of 1 in them marks a fixed-pitch
// font.
constexpr int FIXED_PITCH = 1;
constexpr int PITCH_MASK = 3;

// A list editor's texts as the window's Ok sees them, also after the
// window is gone.
struct TEditedList {
    QStringList Texts;
    // Stays false until the list is edited, so Stored leaves an untouched list in the engine as it
    // was.
    bool Edited = false;
};

// Converts each text with ToEngine, keeping their order. QtTexts below does the reverse.
std::vector<std::string> EngineTexts(const QStringList& texts) {
    std::vector<std::string> out;
    for (const QString& t : texts) out.push_back(ToEngine(t));
    return out;
}

QStringList QtTexts(const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& t : texts) out << FromEngine(t);
    return out;
}

// The Add and Delete buttons of a mask list, as the masks windows have
// them; what is edited reaches state.
TListEditor* MaskEditor(TSettingsForm* form, const char* listName,
                        std::shared_ptr<TEditedList> state) {
    auto* masks = new TListEditor(listName, form);
    // Every edit copies the whole list into state, which outlives the form through the shared
    // pointer.
    QObject::connect(masks, &TListEditor::Edited, form, [masks, state] {
        state->Texts = masks->Texts();
        state->Edited = true;
    });
    masks->AddButton("&Add...", "addMask", [form, masks] {
        AskLine(
            form, "Add mask to list", "Wildcard mask to add:", [form, masks](const QString& typed) {
                // The mask is trimmed, then checked by TFileMasks::CheckMask. A refusal shows the
                // reason it gives and adds nothing.
                const QString mask = typed.trimmed();
                std::string why;
                if (!TFileMasks::CheckMask(ToEngine(mask), &why)) {
                    ShowError(form, FromEngine(why));
                    return;
                }
                // The count limit applies only to a mask not yet listed, so at FILE_MASK_COUNT_MAX
                // a mask already in the list passes this check.
                if (!masks->Texts().contains(mask) &&
                    static_cast<size_t>(masks->Texts().size()) >= FILE_MASK_COUNT_MAX) {
                    ShowError(form,
                              QString("A list holds at most %1 masks.").arg(FILE_MASK_COUNT_MAX));
                    return;
                }
                masks->Append(mask);
            });
    });
    masks->AddButton("&Delete", "deleteMask", [form, masks] {
        const int row = masks->SelectedRow();
        if (row < 0) {
            ShowError(form, "No mask has been selected!", "Error");
            return;
        }
        // The row is looked up again by text after the answer. The mask deleted is then the one
        // named in the question even if rows moved meanwhile, and a mask gone by then is skipped.
        const QString mask = masks->Texts().at(row);
        AskBox(form, QString("Delete %1 from list ?").arg(mask), "Confirm",
               QMessageBox::Yes | QMessageBox::No,
               [masks, mask](QMessageBox::StandardButton answer) {
                   if (answer != QMessageBox::Yes) return;
                   const int at = masks->Texts().indexOf(mask);
                   if (at >= 0) masks->RemoveRow(at);
               });
    });
    return masks;
}

// A word-wrapped label for the longer notes of these windows.
QLabel* Wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// ---- Dupe Checker Preferences ----

void OpenDupeChecker(TMainWindow& window) {
    // Each row is bound to a TSettings member through a pointer to that member.
    auto* f = new TSettingsForm(window, "Dupe Checker Preferences", "dupeChecker");
    f->AddCheck("Reject duplicate subjects", &TSettings::DupeEnabled, "dupeEnabled");
    f->AddCheck("Keep the subject list between runs", &TSettings::DupeSave, "dupeSave");
    // The full int32 range is accepted; the note below gives the meaning of 0 and of negative
    // counts.
    f->AddNumber("Subjects kept:", &TSettings::DupeCount, INT32_MIN, INT32_MAX, "dupeCount");
    f->AddCheck("Same subject is a duplicate only from the same poster", &TSettings::DupeFrom,
                "dupeFrom");
    f->AddCheck("Same subject is a duplicate only with the same line count", &TSettings::DupeLines,
                "dupeLines");
    f->AddCheck("Reject duplicate files", &TSettings::DupeFileEnabled, "dupeFileEnabled");
    f->AddCheck("Keep the file list between runs", &TSettings::DupeFileSave, "dupeFileSave");
    f->AddNumber("Files kept:", &TSettings::DupeFileCount, INT32_MIN, INT32_MAX, "dupeFileCount");
    f->AddCheck("Same file is a duplicate only from the same poster", &TSettings::DupeFileFrom,
                "dupeFileFrom");
    f->AddCheck("Same file is a duplicate only with the same line count", &TSettings::DupeFileLines,
                "dupeFileLines");
    f->AddCheck("Look for file names in subjects too", &TSettings::DupeFileInSubject,
                "dupeFileInSubject");
    f->AddNote(
        "With 0 or less kept, nothing is ever purged from a list. The lists are kept in "
        "dupesubj.lst and dupefile.lst.");
    // The tables take the new sizes and rules at once, not at the next start.
    TNewsApp* app = window.App();
    f->Stored = [app] { app->ApplyDupeSettings(); };
    window.ShowDialog(f);
}

// ---- Acceptable File Masks ----

void OpenFileMasks(TMainWindow& window) {
    auto* f = new TSettingsForm(window, "Acceptable File Masks", "fileMasks");
    auto state = std::make_shared<TEditedList>();
    TListEditor* masks = MaskEditor(f, "maskList", state);
    // The first note, the mask list and the second note are inserted at the top of the form's
    // vertical layout, in this order, ahead of what it already holds.
    auto* top = qobject_cast<QVBoxLayout*>(f->layout());
    top->insertWidget(0, Wrapped("Any files not matching a wildcard in the following list will "
                                 "not be downloaded.",
                                 f));
    top->insertWidget(1, masks);
    top->insertWidget(2, Wrapped("Put \"*.*\" in the list to download every file; an empty list "
                                 "is taken as \"*.*\".",
                                 f));
    f->AddCheck("Require mask to match in message subject line", &TSettings::FileMaskRequireSubject,
                "maskRequiresSubject");
    f->AddCheck("Reject files with suspicious names", &TSettings::RejectSuspicious,
                "rejectSuspicious");

    TNewsApp* app = window.App();
    // The editor is filled from the engine's current masks inside the call. The QPointer keeps a
    // form closed by then from being touched.
    window.Engine_([masks = QPointer<TListEditor>(masks), app] {
        QStringList now = QtTexts(app->Masks().FileMasks());
        if (masks) masks->SetTexts(now);
    });
    f->Stored = [app, state] {
        if (!state->Edited) return;
        std::string why;
        // A refusal from SetFileMasks is reported through the engine's questions, with the reason
        // it gives.
        if (!app->Masks().SetFileMasks(EngineTexts(state->Texts), &why))
            app->Status().Questions().Tell("The file masks were not changed: " + why, "Error");
    };
    window.ShowDialog(f);
}

// ---- Encryption ----

void OpenEncryption(TMainWindow& window) {
    auto* f = new TSettingsForm(window, "Encryption", "encryption");
    QCheckBox* enable =
        f->AddCheck("Enable Encryption", &TSettings::EncryptionEnable, "encryptionEnable");
    QLineEdit* key =
        f->AddText("Key:", &TSettings::EncryptionKey, SETTINGS_NAME_MAX, "encryptionKey", true);
    auto state = std::make_shared<TEditedList>();
    f->Extra()->addWidget(
        Wrapped("Downloaded files matching a mask below are enciphered with "
                "the key as they are written:",
                f));
    TListEditor* masks = MaskEditor(f, "encryptionMasks", state);
    f->Extra()->addWidget(masks);
    // Returns the first problem found as text, or an empty string when there is none.
    f->ExtraCheck = [enable, key, masks]() -> QString {
        if (enable->isChecked() && key->text().isEmpty())
            return "Encryption needs a key: type one, or leave encryption off.";
        // An empty list is saved as no list, which reads back as the
        // built-in masks: it would not stay empty.
        if (masks->List()->count() == 0)
            return "The mask list cannot be empty; to encipher nothing, leave encryption off.";
        return {};
    };

    TNewsApp* app = window.App();
    // As with the file masks, the engine's current list fills the editor when this call runs.
    window.Engine_([masks = QPointer<TListEditor>(masks), app] {
        QStringList now = QtTexts(app->Masks().EncryptionMasks());
        if (masks) masks->SetTexts(now);
    });
    f->Stored = [app, state] {
        if (!state->Edited) return;
        std::string why;
        if (!app->Masks().SetEncryptionMasks(EngineTexts(state->Texts), &why))
            app->Status().Questions().Tell("The encryption masks were not changed: " + why,
                                           "Error");
    };
    window.ShowDialog(f);
}

// ---- Search Keywords ----

void OpenSearchKeywords(TMainWindow& window) {
    window.ShowDialog(new TLockoutListDialog(window, LOCKOUT_KEYWORDS));
}

// ---- Command Line Switch Defaults ----

// "Name of Plugin DLL:" with a chooser beside the line.
void AskPlugIn(QWidget* parent, std::function<void(const QString&)> reply) {
    // A window-modal dialog that deletes itself on close. open() returns at once, and the typed
    // name reaches reply only when the user accepts.
    auto* ask = new QDialog(parent);
    ask->setObjectName("addPlugin");
    ask->setWindowTitle("Add Plugin");
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    auto* box = new QVBoxLayout(ask);
    box->addWidget(new QLabel(PLUGIN_ADD_PROMPT, ask));
    auto* row = new QHBoxLayout;
    auto* name = new QLineEdit(ask);
    name->setObjectName("pluginName");
    name->setMinimumWidth(320);
    auto* browse = new QPushButton("&Browse...", ask);
    browse->setObjectName("browse");
    browse->setAutoDefault(false);
    row->addWidget(name, 1);
    row->addWidget(browse);
    box->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ask);
    QObject::connect(buttons, &QDialogButtonBox::accepted, ask, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, ask, &QDialog::reject);
    box->addWidget(buttons);
    // Browse opens a file chooser over this dialog. A file selected there replaces the typed name,
    // and cancelling leaves the name as it was.
    QObject::connect(browse, &QPushButton::clicked, ask, [ask, name] {
        auto* files = new QFileDialog(ask, "Plug-in library", QString(),
                                      "Plug-in libraries (*.so);;All files (*)");
        files->setObjectName("pluginFile");
        files->setAttribute(Qt::WA_DeleteOnClose);
        files->setFileMode(QFileDialog::ExistingFile);
        QObject::connect(files, &QFileDialog::fileSelected, name, &QLineEdit::setText);
        files->open();
    });
    QObject::connect(ask, &QDialog::accepted, ask, [name, reply] { reply(name->text()); });
    ask->open();
}

void OpenSwitchDefaults(TMainWindow& window) {
    auto* f = new TSettingsForm(window, "Command Line Switch Defaults", "switchDefaults");
    f->AddCheck("Automatic Start (-auto)", &TSettings::SwitchAutostart, "switchAutostart");
    f->AddCheck("Automatic Exit (-autoexit)", &TSettings::SwitchAutoexit, "switchAutoexit");
    f->AddCheck("Automatic Catalog Generation (-autocat)", &TSettings::SwitchAutocat,
                "switchAutocat");
    f->AddCheck("Show about dialog (off: -noabout)", &TSettings::SwitchAbout, "switchAbout");
    f->AddCheck("Diagnostic Log (-diag)", &TSettings::SwitchDiagnosticLog, "switchDiagnosticLog");
    f->AddCheck("Automatic Restart (-autorestart)", &TSettings::SwitchAutorestart,
                "switchAutorestart");
    f->AddCheck("Minimize to Taskbar (-minimize)", &TSettings::SwitchMinTaskbar,
                "switchMinTaskbar");
    f->AddNote(
        "These apply at each start when the switch is not given; a switch on the command "
        "line still turns its option on.");

    TNewsApp* app = window.App();
    // A copy: the engine's list changes on Ok only.
    auto plugIns = std::make_shared<TPlugInList>(app->PlugInNames());
    f->Extra()->addWidget(new QLabel("Plug-ins (loaded at the next start):", f));
    // The editor shows the copy's names. Each change below goes to the copy first and reaches the
    // editor only when the copy accepted it, so the two stay in step.
    auto* list = new TListEditor("pluginList", f);
    list->SetTexts(QtTexts(plugIns->Names()));
    list->AddButton("Add Plugin...", "addPlugin", [f, list, plugIns] {
        // Checked before asking, so a full list doesn't make the user type a name only to be
        // refused; Add checks again.
        if (plugIns->Names().size() >= MAX_PLUGINS) {
            ShowError(f, PLUGIN_LIST_FULL, "Error");
            return;
        }
        AskPlugIn(f, [f, list, plugIns](const QString& typed) {
            // Trimmed and converted before the length check, so the limit counts the converted
            // text's size.
            const std::string name = ToEngine(typed.trimmed());
            if (name.size() > PLUGIN_NAME_MAX) {
                ShowError(
                    f,
                    QString("A plug-in name can be at most %1 characters.").arg(PLUGIN_NAME_MAX));
                return;
            }
            // DONE appends the name and notes that it loads at the next start. LIST_FULL repeats
            // the full-list error, and any other result is treated as a bad name.
            switch (plugIns->Add(name)) {
                case TPlugInEdit::DONE:
                    list->Append(FromEngine(name), false);
                    AskBox(f, PLUGIN_NEXT_START, "Note", QMessageBox::Ok, {});
                    break;
                case TPlugInEdit::LIST_FULL:
                    ShowError(f, PLUGIN_LIST_FULL, "Error");
                    break;
                default:
                    ShowError(f,
                              "Type the name of the plug-in library, or choose it with "
                              "Browse.");
                    break;
            }
        });
    });
    list->AddButton("&Remove", "removePlugin", [f, list, plugIns] {
        const int row = list->SelectedRow();
        // Whatever Remove refuses, the editor row stays and the user is asked to select first.
        if (plugIns->Remove(row) != TPlugInEdit::DONE) {
            ShowError(f, PLUGIN_SELECT_FIRST, "Error");
            return;
        }
        list->RemoveRow(row);
    });
    f->Extra()->addWidget(list);
    f->Stored = [app, plugIns] {
        // The whole copy replaces the engine's list only when the names differ, so Ok without a
        // change leaves the list alone.
        if (plugIns->Names() != app->PlugInNames().Names()) app->PlugInNames() = *plugIns;
    };
    window.ShowDialog(f);
}

// ---- files.bbs ----

void OpenFilesBbs(TMainWindow& window) {
    auto* f = new TSettingsForm(window, "files.bbs", "filesBbs");
    TNewsApp* app = window.App();
    // The starting format is read straight from the settings and compared with the choice on Ok.
    const int32_t initial = app->Settings().Settings().FbbsFormat;
    QLineEdit* name =
        f->AddText("Listing name:", &TSettings::FbbsName, SETTINGS_PATH_MAX, "fbbsName");
    auto* form = new QFormLayout;
    auto* format = new QComboBox(f);
    format->setObjectName("fbbsFormat");
    format->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Each format from FBBS_FORMAT_NONE to FBBS_FORMAT_MAX is listed by an example line, with its
    // number as the item data.
    for (int i = FBBS_FORMAT_NONE; i <= FBBS_FORMAT_MAX; ++i)
        format->addItem(FilesBbsExample(i), i);
    // A value written by hand stays unless another is chosen.
    if (initial < FBBS_FORMAT_NONE || initial > FBBS_FORMAT_MAX)
        format->addItem(QString("%1 (writes no line)").arg(initial), initial);
    // findData locates the current value, including the extra item added for a value outside the
    // range.
    format->setCurrentIndex(format->findData(initial));
    form->addRow("Line format:", format);
    f->Extra()->addLayout(form);
    f->AddNote(
        "One line per received file. A name holding a '/' is one listing for every "
        "download directory; otherwise each download directory has its own.");
    // The choice is kept in a shared value so Stored can still read it on Ok. It starts at the
    // initial value, so Ok with no change stores nothing.
    auto chosen = std::make_shared<int32_t>(initial);
    QObject::connect(format, &QComboBox::currentIndexChanged, f,
                     [format, chosen](int) { *chosen = format->currentData().toInt(); });
    f->ExtraCheck = [name]() -> QString {
        // A name made only of spaces counts as empty.
        if (name->text().trimmed().isEmpty()) return "The listing needs a file name.";
        return {};
    };
    f->Stored = [app, chosen, initial] {
        if (*chosen != initial) app->Settings().Settings().FbbsFormat = *chosen;
    };
    window.ShowDialog(f);
}

// ---- Fonts ----

struct TFontItem {
    // Slot indexes the settings' Fonts, and FixedOnly limits the chooser to monospaced families.
    TFontSlot Slot;
    const char* Name;
    const char* Text;
    bool FixedOnly;
};

constexpr TFontItem FONT_ITEMS[] = {
    {FONT_HEADER, "fontHeader", "Header List Font...", false},
    {FONT_STATUS, "fontStatus", "Status List Font...", false},
    {FONT_GROUPLIST, "fontGroupList", "Group List Font...", false},
    {FONT_LOGLIST, "fontLogList", "Log List Font...", false},
    // Its columns line up only in a fixed-pitch font.
    {FONT_DUPELIST, "fontDupeList", "Dupe List Font...", true},
};

int DotsPerInch(TNewsApp& app) {
    const int dpi = app.Settings().Display().DotsPerInchY;
    // A display reporting no resolution (0 or less) is taken as 96 dots per inch.
    return dpi > 0 ? dpi : 96;
}

// The font as the chooser can show it: the family the system uses for it,
// and of that family's styles the nearest in weight and slant (the chooser
// would take its first style for a name it does not list).
QFont ForChooser(QFont font) {
    // QFontInfo gives the family actually matched, which may differ from the one asked for.
    const QString family = QFontInfo(font).family();
    font.setFamily(family);
    QString best;
    int bestScore = INT_MAX;
    for (const QString& style : QFontDatabase::styles(family)) {
        const QFont candidate = QFontDatabase::font(family, style, 12);
        // An italic mismatch costs 10000, more than any weight difference on Qt's 1 to 1000 scale,
        // so slant is matched first and weight second. Example: for a bold italic font, a "Bold
        // Italic" style scores 0 and "Regular" scores 300 + 10000.
        const int score = std::abs(static_cast<int>(candidate.weight()) - font.weight()) +
                          (candidate.italic() != font.italic() ? 10000 : 0);
        if (score < bestScore) {
            bestScore = score;
            best = style;
        }
    }
    // A family with no listed styles keeps the font's own style.
    if (!best.isEmpty()) font.setStyleName(best);
    return font;
}

void ChooseFont(TMainWindow& window, const TFontItem& item) {
    TNewsApp* app = window.App();
    auto* chooser = new QFontDialog(&window);
    chooser->setObjectName("fontChooser");
    QString title = item.Text;
    // The menu text without its trailing "..." becomes the chooser's title.
    title.chop(3);
    chooser->setWindowTitle(title);
    // Qt's own dialog is always used, and the dupe list's chooser lists only monospaced families.
    QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
    if (item.FixedOnly) options |= QFontDialog::MonospacedFonts;
    chooser->setOptions(options);
    // After the options: the families are listed again as they say.
    chooser->setCurrentFont(
        ForChooser(QtFont(app->Settings().Fonts[item.Slot], QApplication::font())));
    TMainWindow* w = &window;
    // shown is the font after ForChooser, as the chooser presented it, so Ok is compared with what
    // the user saw.
    QObject::connect(chooser, &QFontDialog::fontSelected, w,
                     [w, app, slot = item.Slot, shown = chooser->currentFont()](const QFont& font) {
                         // Ok on the font as it was shown changes nothing.
                         if (font == shown) return;
                         // The settings change inside the engine call. LogFontOf keeps the stored
                         // entry's other fields, and ApplyListFonts redraws the lists at once.
                         w->Engine_([w, app, slot, font] {
                             TLogFont& kept = app->Settings().Fonts[slot];
                             kept = LogFontOf(font, kept, DotsPerInch(*app));
                             ApplyListFonts(*w);
                         });
                     });
    window.ShowDialog(chooser);
}

// ---- Colors ----

QIcon Swatch(int32_t colorRef) {
    // A 36 by 16 pixmap of the colour with a one-pixel black frame. The rectangle is one pixel
    // short each way so its right and bottom edges stay inside the pixmap.
    QPixmap pixmap(36, 16);
    pixmap.fill(QtColor(colorRef));
    QPainter paint(&pixmap);
    paint.setPen(Qt::black);
    paint.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
    return QIcon(pixmap);
}

// Initial holds the values at opening and Now the edited ones, for both the normal and the
// highlighted column; Stored compares them entry by entry.
struct TColorEdit {
    std::array<int32_t, NUM_COLORS> Initial{}, InitialHighlighted{};
    std::array<int32_t, NUM_COLORS> Now{}, NowHighlighted{};
};

QPushButton* ColorButton(TSettingsForm* form, std::shared_ptr<TColorEdit> edit, int index,
                         bool highlighted, const QString& name) {
    auto* button = new QPushButton(form);
    button->setObjectName(QString(highlighted ? "colorHighlighted%1" : "color%1").arg(index));
    button->setAutoDefault(false);
    button->setIconSize(QSize(36, 16));
    button->setToolTip(name);
    // value returns a reference into the shared TColorEdit, so the chooser's answer writes the
    // edit state directly and show reads it back.
    auto value = [edit, index, highlighted]() -> int32_t& {
        return highlighted ? edit->NowHighlighted[index] : edit->Now[index];
    };
    auto show = [button, value] {
        button->setIcon(Swatch(value()));
        // The colorRef property carries the current value on the button, readable without the
        // icon.
        button->setProperty("colorRef", value());
    };
    show();
    QObject::connect(button, &QPushButton::clicked, form, [form, button, name, value, show] {
        auto* chooser = new QColorDialog(QtColor(value()), form);
        chooser->setObjectName("colorChooser");
        chooser->setWindowTitle(name);
        chooser->setOption(QColorDialog::DontUseNativeDialog);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        // Window modal and deleted on close. A colour selected there updates the value and the
        // swatch, and cancelling changes nothing.
        chooser->setWindowModality(Qt::WindowModal);
        QObject::connect(chooser, &QColorDialog::colorSelected, button,
                         [value, show](const QColor& color) {
                             value() = ColorRefOf(color);
                             show();
                         });
        chooser->open();
    });
    return button;
}

void OpenColors(TMainWindow& window) {
    auto* f = new TSettingsForm(window, "Colors", "colors");
    TNewsApp* app = window.App();
    const TSettings& s = app->Settings().Settings();
    auto edit = std::make_shared<TColorEdit>();
    edit->Initial = edit->Now = s.Colors;
    edit->InitialHighlighted = edit->NowHighlighted = s.ColorsHighlighted;
    // The chooser's own sixteen come from the settings too.
    for (int i = 0; i < NUM_CUSTOM_COLORS; ++i)
        QColorDialog::setCustomColor(i, QtColor(s.CustomColors[i]));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Normal", f), 0, 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel("Highlighted", f), 0, 2, Qt::AlignHCenter);
    int row = 1;
    // heading takes a full-width row and advances the shared row counter that the colour rows use
    // too.
    auto heading = [f, grid, &row](const QString& text) {
        auto* label = new QLabel("<b>" + text + "</b>", f);
        grid->addWidget(label, row++, 0, 1, 3);
    };
    for (int i = 0; i < NUM_COLORS; ++i) {
        // Headings go before colour 0 and colour 15, separating the header list's colours from the
        // dupe list's.
        if (i == 0) heading("Header list");
        if (i == 15) heading("Dupe list");
        const char* name = LoadStringResource(6000 + i);
        const char* highlighted = LoadStringResource(7000 + i);
        // An index with neither string is skipped without using a row. One with a single string
        // gets only that column's button, labelled by whichever text exists.
        if (!name && !highlighted) continue;
        grid->addWidget(new QLabel(name ? name : highlighted, f), row, 0);
        if (name) grid->addWidget(ColorButton(f, edit, i, false, name), row, 1, Qt::AlignHCenter);
        if (highlighted)
            grid->addWidget(ColorButton(f, edit, i, true, highlighted), row, 2, Qt::AlignHCenter);
        ++row;
    }
    f->Extra()->addLayout(grid);
    f->Stored = [app, edit] {
        TSettings& to = app->Settings().Settings();
        for (int i = 0; i < NUM_COLORS; ++i) {
            // Only entries that differ from their values at opening are written, so an entry not
            // edited here keeps what the settings hold.
            if (edit->Now[i] != edit->Initial[i]) to.Colors[i] = edit->Now[i];
            if (edit->NowHighlighted[i] != edit->InitialHighlighted[i])
                to.ColorsHighlighted[i] = edit->NowHighlighted[i];
        }
        for (int i = 0; i < NUM_CUSTOM_COLORS; ++i) {
            // QColorDialog's custom colours are shared by the whole application, and any that
            // differ from the stored ones are written back.
            const int32_t custom = ColorRefOf(QColorDialog::customColor(i));
            if (QtColor(to.CustomColors[i]) != QColorDialog::customColor(i))
                to.CustomColors[i] = custom;
        }
    };
    window.ShowDialog(f);
}

}  // namespace

// ---- shared with the tests ----

QFont QtFont(const TLogFont& font, const QFont& fallback) {
    QFont out = fallback;
    // An empty face name keeps the fallback's family.
    if (!font.FaceName.empty()) out.setFamily(FromEngine(font.FaceName));
    // Negative: the characters' height; positive: the cell's, near enough.
    if (font.Height != 0) out.setPixelSize(std::abs(font.Height));
    // A weight of 0 or less keeps the fallback's weight; other weights are clamped to Qt's 1 to
    // 1000.
    if (font.Weight > 0)
        out.setWeight(static_cast<QFont::Weight>(std::clamp(font.Weight, 1, 1000)));
    // Italic, underline and strike-out always come from the stored flags, never from the fallback.
    out.setItalic(font.Italic != 0);
    out.setUnderline(font.Underline != 0);
    out.setStrikeOut(font.StrikeOut != 0);
    // Only a fixed pitch is carried over, with the TypeWriter hint to steer the match. Any other
    // pitch leaves the fallback's.
    if ((font.PitchAndFamily & PITCH_MASK) == FIXED_PITCH) {
        out.setFixedPitch(true);
        out.setStyleHint(QFont::TypeWriter);
    }
    return out;
}

TLogFont LogFontOf(const QFont& font, const TLogFont& before, int dotsPerInchY) {
    TLogFont out = before;
    // The family name is cut to FONT_FACE_MAX before it is stored.
    out.FaceName = std::string(CutText(ToEngine(font.family()), FONT_FACE_MAX));
    int pixels = font.pixelSize();
    // A font sized in points is converted at the given resolution. Example: 9 pt at 96 dpi gives
    // qRound(9 * 96 / 72) = 12 pixels, stored as Height -12.
    if (pixels <= 0) pixels = qRound(font.pointSizeF() * dotsPerInchY / 72.0);
    // The height is always stored negative and at least 1 in size, and QtFont reads it back
    // through std::abs.
    out.Height = -std::max(pixels, 1);
    out.Width = 0;
    out.Weight = static_cast<int32_t>(font.weight());
    out.Italic = font.italic() ? 1 : 0;
    out.Underline = font.underline() ? 1 : 0;
    out.StrikeOut = font.strikeOut() ? 1 : 0;
    // Pitch follows what QFontInfo reports for the matched font. Example: before 0x31 with a
    // proportional font chosen gives 0x30, and a fixed font sets the low bits to 1 and keeps the
    // rest. A proportional font over a non-fixed entry keeps its pitch bits.
    const bool fixed = QFontInfo(font).fixedPitch();
    if (fixed)
        out.PitchAndFamily = (before.PitchAndFamily & ~PITCH_MASK) | FIXED_PITCH;
    else if ((before.PitchAndFamily & PITCH_MASK) == FIXED_PITCH)
        out.PitchAndFamily = before.PitchAndFamily & ~PITCH_MASK;
    return out;
}

// Red is the lowest byte, then green, then blue. Example: 0x00FF8000 gives red 0, green 0x80 and
// blue 0xFF, and ColorRefOf packs it back the same way.
QColor QtColor(int32_t colorRef) {
    const auto v = static_cast<uint32_t>(colorRef);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Alpha is dropped, and the bits above blue stay 0.
int32_t ColorRefOf(const QColor& color) {
    return static_cast<int32_t>(static_cast<uint32_t>(color.red()) |
                                (static_cast<uint32_t>(color.green()) << 8) |
                                (static_cast<uint32_t>(color.blue()) << 16));
}

// Each format is shown by the line FilesBbsLine writes for one fixed sample file. Trailing
// line-end characters are stripped so it fits a single combo row.
QString FilesBbsExample(int format) {
    if (format == FBBS_FORMAT_NONE) return "none (no listing)";
    std::tm date{};
    date.tm_year = 124;
    date.tm_mon = 6;
    date.tm_mday = 14;
    std::string line = FilesBbsLine(format, "sunset.jpg", 48213, date, "Sunset over the bay (1/1)");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return FromEngine(line);
}

// Only the status, group and log views are set here, and without an app nothing changes.
void ApplyListFonts(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return;
    const QFont fallback = QApplication::font();
    const auto& fonts = app->Settings().Fonts;
    window.StatusView()->setFont(QtFont(fonts[FONT_STATUS], fallback));
    window.GroupView()->setFont(QtFont(fonts[FONT_GROUPLIST], fallback));
    window.LogView()->setFont(QtFont(fonts[FONT_LOGLIST], fallback));
}

// Adds nothing when there is no Configure menu or no app.
void InstallSelectionDialogs(TMainWindow& window) {
    QMenu* configure = window.Menu("configureMenu");
    if (!configure || !window.App()) return;
    TMainWindow* w = &window;
    configure->addSeparator();
    window.AddCommand(configure, "dupeChecker", "&Duplicate Checker...",
                      [w] { OpenDupeChecker(*w); });
    window.AddCommand(configure, "fileMasks", "Acceptable &File Masks...",
                      [w] { OpenFileMasks(*w); });
    window.AddCommand(configure, "encryption", "&Encryption...", [w] { OpenEncryption(*w); });
    window.AddCommand(configure, "searchKeywords", "&Search Keywords...",
                      [w] { OpenSearchKeywords(*w); });
    window.AddCommand(configure, "switchDefaults", "Command Line Switch &Defaults...",
                      [w] { OpenSwitchDefaults(*w); });
    window.AddCommand(configure, "filesBbs", "files.&bbs...", [w] { OpenFilesBbs(*w); });
    configure->addSeparator();
    QMenu* fonts = configure->addMenu("F&onts");
    fonts->setObjectName("fontsMenu");
    // The lambdas hold references into FONT_ITEMS, which is static and lasts as long as the
    // program.
    for (const TFontItem& item : FONT_ITEMS)
        window.AddCommand(fonts, item.Name, item.Text, [w, &item] { ChooseFont(*w, item); });
    window.AddCommand(configure, "colors", "Co&lors...", [w] { OpenColors(*w); });
    // The stored fonts are applied once at install, before any chooser has run.
    ApplyListFonts(window);
}

}  // namespace zorvex
