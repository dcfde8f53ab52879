/*
 * Shows one dupe table in a window, lets the user add, edit, find and remove entries, and keeps
 * the selection across reloads. Refresh asks the engine, through the window's Engine_ call, for
 * copies of the table's entries and statistics. It hands them to Show, which resets the list model
 * and reselects an entry. Each edit is read from the entry dialog on the Qt side, applied to the
 * table inside an engine call, and followed by another Refresh. Every engine call holds the viewer
 * as a QPointer and skips its window work once the viewer is gone.
 */
#include "ui/dupeviewer.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "app/newsapp.h"
#include "app/settings.h"
#include "ui/linesmodel.h"
#include "ui/listeditor.h"
#include "ui/mainwindow.h"
#include "ui/selectiondialogs.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {

constexpr const char* SELECT_FIRST = "Please select an item in the listbox first";

// The three counts are cast to qulonglong so a single arg overload formats them whatever their own
// width.
QString StatisticsText(const TDupeStatistics& s) {
    return QString(
               "AgeCounter: %1   Size: %2   Thresh: %3   # Entries: %4   Max Depth: %5   "
               "Avg Depth: %6")
        .arg(s.AgeCounter)
        .arg(s.Size)
        .arg(s.Thresh)
        .arg(qulonglong(s.Entries))
        .arg(qulonglong(s.MaxDepth))
        .arg(qulonglong(s.AvgDepth));
}

}  // namespace

// ---- the model ----

int TDupeListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(Shown.size());
}

QVariant TDupeListModel::data(const QModelIndex& index, int role) const {
    // Rows past the end and any role other than display give an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    // Formatted when drawn: only the visible rows are.
    return FromEngine(DupeViewLine(Shown[static_cast<size_t>(index.row())]));
}

void TDupeListModel::SetEntries(std::vector<TDupeViewEntry> entries) {
    // A full reset rather than row inserts, since each load replaces the whole list; the view
    // loses its selection, which Show restores.
    beginResetModel();
    Shown = std::move(entries);
    endResetModel();
}

// ---- the entry window ----

TDupeEntryDialog::TDupeEntryDialog(const TDupeViewEntry* entry, QWidget* parent) : QDialog(parent) {
    setObjectName("dupeEntry");
    setWindowTitle(entry ? "Edit entry" : "Add entry");
    auto* form = new QFormLayout;
    KeyEdit = new QLineEdit(entry ? FromEngine(entry->Key) : QString(), this);
    KeyEdit->setObjectName("key");
    KeyEdit->setMinimumWidth(320);
    form->addRow("Key:", KeyEdit);

    // The poster counts as known only for an existing entry whose From is not the
    // DUPE_FROM_UNKNOWN sentinel; the line count is treated the same way below.
    const bool fromKnown = entry && entry->From != DUPE_FROM_UNKNOWN;
    FromEdit = new QLineEdit(fromKnown ? FromEngine(entry->From) : QString(), this);
    FromEdit->setObjectName("poster");
    FromUnknown = new QCheckBox("Do not specify", this);
    FromUnknown->setObjectName("posterUnknown");
    auto* fromRow = new QHBoxLayout;
    fromRow->addWidget(FromEdit, 1);
    fromRow->addWidget(FromUnknown);
    form->addRow("Poster:", fromRow);

    const bool linesKnown = entry && entry->Lines != DUPE_LINES_UNKNOWN;
    LinesEdit = new QSpinBox(this);
    LinesEdit->setObjectName("lines");
    // Any non-negative 32-bit count can be typed; "unknown" is carried by the check box, not by a
    // spin value.
    LinesEdit->setRange(0, std::numeric_limits<int32_t>::max());
    LinesEdit->setValue(linesKnown ? entry->Lines : 0);
    LinesUnknown = new QCheckBox("Do not specify", this);
    LinesUnknown->setObjectName("linesUnknown");
    auto* linesRow = new QHBoxLayout;
    linesRow->addWidget(LinesEdit, 1);
    linesRow->addWidget(LinesUnknown);
    form->addRow("Lines:", linesRow);

    // A new entry names only its key unless told more.
    FromUnknown->setChecked(!fromKnown);
    LinesUnknown->setChecked(!linesKnown);
    FromEdit->setEnabled(fromKnown);
    LinesEdit->setEnabled(linesKnown);
    // Ticking Do not specify greys out its field; From and Lines then return the sentinel whatever
    // the field holds.
    connect(FromUnknown, &QCheckBox::toggled, FromEdit,
            [this](bool off) { FromEdit->setEnabled(!off); });
    connect(LinesUnknown, &QCheckBox::toggled, LinesEdit,
            [this](bool off) { LinesEdit->setEnabled(!off); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TDupeEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(buttons);
}

QString TDupeEntryDialog::Key() const {
    return KeyEdit->text().trimmed();
}

QString TDupeEntryDialog::From() const {
    return FromUnknown->isChecked() ? QString(DUPE_FROM_UNKNOWN) : FromEdit->text().trimmed();
}

int TDupeEntryDialog::Lines() const {
    return LinesUnknown->isChecked() ? DUPE_LINES_UNKNOWN : LinesEdit->value();
}

// Each failed check shows a message and returns without QDialog::accept, so the dialog stays open
// with the text kept for correction. Key and poster are trimmed first, so a key of only spaces
// counts as empty.
void TDupeEntryDialog::accept() {
    const std::string key = ToEngine(Key());
    const std::string from = ToEngine(From());
    if (key.empty()) return ShowError(this, "Type the key of the entry.");
    // An unticked, blank poster field fails here.
    if (from.empty()) return ShowError(this, "Type the poster, or tick \"Do not specify\".");
    // The table would cut a longer text; say so rather than store less.
    if (key.size() > DUPE_TEXT_MAX)
        return ShowError(this, QString("A key can be at most %1 characters; this one has %2.")
                                   .arg(DUPE_TEXT_MAX)
                                   .arg(key.size()));
    if (from.size() > DUPE_TEXT_MAX)
        return ShowError(this, QString("A poster can be at most %1 characters; this one has %2.")
                                   .arg(DUPE_TEXT_MAX)
                                   .arg(from.size()));
    // Reached only when every check has passed; this emits accepted, which the viewer's handlers
    // wait for.
    QDialog::accept();
}

// ---- the viewer ----

TDupeViewerDialog::TDupeViewerDialog(TMainWindow& window, TDupeTableId table)
    : QDialog(&window), Main(window), Table(table) {
    // Apart from being stored, the table id only picks the object name and title.
    const bool subjects = table == DUPE_TABLE_SUBJECTS;
    setObjectName(subjects ? "dupeListViewer" : "dupeFileListViewer");
    setWindowTitle(subjects ? "Dupe List Viewer" : "Dupe File List Viewer");
    auto* box = new QVBoxLayout(this);

    // Hidden until Show reports that the engine's tables are not kept locally; then it replaces
    // the list.
    Remote = new QLabel(
        "The dupe coordinator keeps the dupe tables while it is in use: this program's own "
        "tables are not used, so there is nothing to show here.",
        this);
    Remote->setObjectName("coordinatorNote");
    Remote->setWordWrap(true);
    Remote->hide();
    box->addWidget(Remote);

    Local = new QWidget(this);
    auto* localBox = new QVBoxLayout(Local);
    localBox->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    // Parented to the dialog, so the model lives as long as the window.
    Lines = new TDupeListModel(this);
    View = new QListView(Local);
    View->setObjectName("entries");
    View->setModel(Lines);
    View->setUniformItemSizes(true);  // cheap layout for long tables
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setMinimumSize(560, 300);
    // Expects an attached engine; QtFont gets the FONT_DUPELIST setting together with the system
    // fixed font.
    const TSettingsStore& settings = window.App()->Settings();
    View->setFont(
        QtFont(settings.Fonts[FONT_DUPELIST], QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    row->addWidget(View, 1);
    auto* side = new QVBoxLayout;
    // Each side button runs a member function of this dialog; autoDefault is off so Enter in the
    // dialog does not press one.
    auto button = [this, side](const QString& text, const char* name,
                               void (TDupeViewerDialog::*run)()) {
        auto* b = new QPushButton(text, Local);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, run);
        side->addWidget(b);
    };
    button("&Add...", "add", &TDupeViewerDialog::AddEntry);
    button("&Edit...", "edit", &TDupeViewerDialog::EditEntry);
    button("&Find...", "find", &TDupeViewerDialog::FindEntry);
    button("&Remove", "remove", &TDupeViewerDialog::RemoveEntry);
    side->addStretch(1);
    row->addLayout(side);
    localBox->addLayout(row);
    Stats = new QLabel(Local);
    Stats->setObjectName("statistics");
    localBox->addWidget(Stats);
    box->addWidget(Local, 1);
    // A double-click does the same as Edit.
    connect(View, &QListView::doubleClicked, this, [this] { EditEntry(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName("close");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    // The list starts empty and fills when the engine call made by Refresh runs.
    Refresh();
}

void TDupeViewerDialog::Refresh() {
    // Only the table id, the engine pointer and a guarded pointer to this dialog go into the call;
    // the entries are copied out inside it.
    Main.Engine_([self = QPointer<TDupeViewerDialog>(this), app = Main.App(), table = Table] {
        TDupeTables& tables = app->Dupes();
        // When the tables are kept elsewhere, nothing is read: an empty list and default
        // statistics are sent with remote set.
        const bool remote = !tables.KeepsLocalFiles();
        std::vector<TDupeViewEntry> entries;
        TDupeStatistics stats;
        if (!remote) {
            entries = tables.Table(table).ViewEntries();
            stats = tables.Table(table).Statistics();
        }
        // Skipped when the dialog was closed before the engine call ran.
        if (self) self->Show(std::move(entries), stats, remote);
    });
}

void TDupeViewerDialog::Show(std::vector<TDupeViewEntry> entries, const TDupeStatistics& stats,
                             bool remote) {
    Remote->setVisible(remote);
    Local->setVisible(!remote);
    // An entry already set by Add or Edit wins; otherwise the selected entry is copied before the
    // model reset clears the selection.
    if (!KeepSet && SelectedRow() >= 0) {
        Keep = Lines->Entries()[static_cast<size_t>(SelectedRow())];
        KeepSet = true;
    }
    const int oldRow = SelectedRow();
    Lines->SetEntries(std::move(entries));
    Stats->setText(StatisticsText(stats));
    int row = -1;
    if (KeepSet) {
        const auto& shown = Lines->Entries();
        // The first entry equal to Keep is reselected.
        for (size_t i = 0; i < shown.size() && row < 0; ++i)
            if (shown[i] == Keep) row = static_cast<int>(i);
    }
    // A removed entry leaves the selection on its neighbour.
    if (row < 0 && oldRow >= 0) row = std::min(oldRow, Lines->rowCount() - 1);
    // Cleared so the next Refresh starts from the selection again. Example: removing row 5 of six
    // leaves five rows, so min(5, 4) selects row 4; an emptied list gives -1, which SelectRow
    // ignores.
    KeepSet = false;
    SelectRow(row);
}

int TDupeViewerDialog::SelectedRow() const {
    const QModelIndexList rows = View->selectionModel()->selectedRows();
    // Single selection, so the first selected row is the only one.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TDupeViewerDialog::SelectRow(int row) {
    // Ignores -1 and rows past the end, leaving the list unselected after the reset.
    if (row < 0 || row >= Lines->rowCount()) return;
    const QModelIndex index = Lines->index(row);
    View->setCurrentIndex(index);
    View->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    View->scrollTo(index);
}

void TDupeViewerDialog::AddEntry() {
    // A null entry opens the dialog in add mode, with poster and lines unspecified.
    auto* entry = new TDupeEntryDialog(nullptr, this);
    entry->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and opened with open(), so the loop keeps running; the dialog deletes itself
    // when closed.
    entry->setWindowModality(Qt::WindowModal);
    connect(entry, &QDialog::accepted, this, [this, entry] {
        // The values are read here, while the dialog still exists, and copied into the engine
        // call.
        const std::string key = ToEngine(entry->Key());
        const std::string from = ToEngine(entry->From());
        const int lines = entry->Lines();
        Main.Engine_([self = QPointer<TDupeViewerDialog>(this), app = Main.App(), table = Table,
                      key, from, lines] {
            // A null result means nothing was added; the list is reloaded anyway.
            TDupeEntry* added = app->Dupes().Table(table).Add(key, from, lines);
            if (!self) return;
            if (added) {
                // The new record becomes Keep, with a null From taken as DUPE_FROM_UNKNOWN, so
                // Show can select it after the reload.
                self->Keep = {added->Text, added->From ? added->From : DUPE_FROM_UNKNOWN,
                              added->Lines, added->Stamp};
                self->KeepSet = true;
            }
            self->Refresh();
        });
    });
    entry->open();
}

void TDupeViewerDialog::EditEntry() {
    const int row = SelectedRow();
    if (row < 0) return ShowError(this, SELECT_FIRST);
    // Copied because another Refresh may reset the model before the dialog closes; the engine
    // finds the entry to change by this copy.
    const TDupeViewEntry shown = Lines->Entries()[static_cast<size_t>(row)];
    auto* entry = new TDupeEntryDialog(&shown, this);
    entry->setAttribute(Qt::WA_DeleteOnClose);
    entry->setWindowModality(Qt::WindowModal);
    connect(entry, &QDialog::accepted, this, [this, entry, shown] {
        const std::string key = ToEngine(entry->Key());
        const std::string from = ToEngine(entry->From());
        const int lines = entry->Lines();
        Main.Engine_([self = QPointer<TDupeViewerDialog>(this), app = Main.App(), table = Table,
                      shown, key, from, lines] {
            TDupeEntry* edited = app->Dupes().Table(table).EditViewEntry(shown, key, from, lines);
            if (!self) return;
            if (edited) {
                self->Keep = {edited->Text, edited->From ? edited->From : DUPE_FROM_UNKNOWN,
                              edited->Lines, edited->Stamp};
                self->KeepSet = true;
            } else {
                // A null result: the shown entry no longer matches any entry in the table.
                ShowError(self, "That entry is no longer in the dupe list.");
            }
            self->Refresh();
        });
    });
    entry->open();
}

void TDupeViewerDialog::FindEntry() {
    AskLine(this, "Find", "Text to find in the keys and posters:", [this](const QString& text) {
        const std::string wanted = ToEngine(text.trimmed());
        if (wanted.empty()) return;
        // Searches from the row after the selection, or from row 0 when nothing is selected, over
        // the copies shown rather than the engine's table.
        const int from = SelectedRow() + 1;
        const int found = FindDupeViewEntry(Lines->Entries(), wanted, from);
        // When nothing is found, the selection stays where it was.
        if (found < 0)
            return AskBox(this, QString("\"%1\" is not in the dupe list.").arg(FromEngine(wanted)),
                          "Find", QMessageBox::Ok, {});
        SelectRow(found);
    });
}

void TDupeViewerDialog::RemoveEntry() {
    const int row = SelectedRow();
    if (row < 0) return ShowError(this, SELECT_FIRST);
    // Copied for the same reason as in EditEntry; removal matches the entry by value.
    const TDupeViewEntry shown = Lines->Entries()[static_cast<size_t>(row)];
    AskBox(this, QString("Remove %1 from dupe list ?").arg(FromEngine(shown.Key)), "Confirm",
           QMessageBox::Yes | QMessageBox::No, [this, shown](QMessageBox::StandardButton answer) {
               if (answer != QMessageBox::Yes) return;
               Main.Engine_([self = QPointer<TDupeViewerDialog>(this), app = Main.App(),
                             table = Table, shown] {
                   const bool removed = app->Dupes().Table(table).RemoveViewEntry(shown);
                   if (!self) return;
                   // The list is reloaded either way, and the neighbour rule in Show then picks
                   // the row.
                   if (!removed) ShowError(self, "That entry is no longer in the dupe list.");
                   self->Refresh();
               });
           });
}

}  // namespace zorvex
