/*
 * Builds the list parts of the settings windows: non-blocking question and text prompts, a list
 * widget with buttons beside it, and the lockout entry and list dialogs. TLockoutListDialog shows
 * the entries of one kind. Every read and change is handed to Main.Engine_ as a closure that holds
 * a QPointer to the dialog and calls back Show or Refresh only while the dialog still exists. Add
 * and Edit open a TLockoutEntryDialog, whose accept checks the pattern before the list dialog
 * sends it on; Delete asks first through AskBox. The blank-field tick is read at construction and
 * written back in done only if it changed.
 */
#include "ui/listeditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/news.h"
#include "app/newsapp.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {


// Shown by Edit and Delete when no row is selected.
constexpr const char* SELECT_FIRST = "Please select an item in the listbox first";

// Ties a lockout kind to its list window's title and object name.
struct TKindWindow {
    int Kind;
    const char* Title;
    const char* Name;
};

// By kind number: the titles do not follow the kinds' order.
constexpr TKindWindow KIND_WINDOWS[] = {
    {LOCKOUT_POSTER, "Lockout poster (i.e. author) from download", "lockoutPoster"},
    {LOCKOUT_SUBJECT, "Lockout message subject from download", "lockoutSubject"},
    {LOCKOUT_FILE, "Lockout filename from download", "lockoutFile"},
    {LOCKOUT_XREF, "Lockout XRef group name from download", "lockoutXref"},
    {LOCKOUT_HOST, "Lockout NNTP Posting Host from download", "lockoutHost"},
    {LOCKOUT_ORGANIZATION, "Lockout Organization from download", "lockoutOrganization"},
    {LOCKOUT_ANY, "Lockout Any Header Line from download", "lockoutAny"},
    {LOCKOUT_KEYWORDS, "Specify search keywords", "searchKeywords"},
};

// Linear search over KIND_WINDOWS. A kind not listed gives null, which callers turn into an empty
// title or the fallback object name "lockoutList".
const TKindWindow* KindWindow(int kind) {
    for (const TKindWindow& k : KIND_WINDOWS)
        if (k.Kind == kind) return &k;
    return nullptr;
}

// The caption picks the icon. A caption starting with "Error" gets the critical icon, exactly
// "Confirm" gets the question icon, and anything else gets the information icon.
QMessageBox::Icon IconOf(const QString& caption) {
    if (caption.startsWith("Error")) return QMessageBox::Critical;
    if (caption == "Confirm") return QMessageBox::Question;
    return QMessageBox::Information;
}

}  // namespace

void AskBox(QWidget* parent, const QString& text, const QString& caption,
            QMessageBox::StandardButtons buttons,
            std::function<void(QMessageBox::StandardButton)> reply) {
    // The box deletes itself on close and is window modal, so AskBox returns at once and the
    // answer arrives only through reply.
    auto* box = new QMessageBox(IconOf(caption), caption, text, buttons, parent);
    box->setObjectName("question");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QDialog::finished, box, [box, buttons, reply](int) {
        // If no standard button is recorded as pressed, the answer falls back to Cancel if
        // offered, else No, else Ok. For example, with Yes|No the fallback is No.
        QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
        if (pressed == QMessageBox::NoButton)
            pressed = (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel
                      : (buttons & QMessageBox::No)   ? QMessageBox::No
                                                      : QMessageBox::Ok;
        // An empty reply is allowed; the box then just closes.
        if (reply) reply(pressed);
    });
    box->open();
}

void AskLine(QWidget* parent, const QString& title, const QString& prompt,
             std::function<void(const QString&)> reply) {
    // As with AskBox, the dialog frees itself on close. reply runs only on acceptance, so
    // cancelling calls nothing.
    auto* ask = new QInputDialog(parent);
    ask->setObjectName("askText");
    ask->setWindowTitle(title);
    ask->setLabelText(prompt);
    ask->setInputMode(QInputDialog::TextInput);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    QObject::connect(ask, &QDialog::finished, ask, [ask, reply](int result) {
        if (result == QDialog::Accepted && reply) reply(ask->textValue());
    });
    ask->open();
}

// ---- TListEditor ----

TListEditor::TListEditor(const char* listName, QWidget* parent) : QWidget(parent) {
    // The list sits on the left and takes the spare width; the buttons form a column on the right.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    Items = new QListWidget(this);
    Items->setObjectName(listName);
    Items->setSelectionMode(QAbstractItemView::SingleSelection);
    Items->setMinimumWidth(260);
    row->addWidget(Items, 1);
    Buttons = new QVBoxLayout;
    // The stretch stays last because AddButton inserts before it, so the buttons stack at the top
    // in the order added.
    Buttons->addStretch(1);
    row->addLayout(Buttons);
}

QPushButton* TListEditor::AddButton(const QString& text, const char* name,
                                    std::function<void()> run) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    // count()-1 is the stretch's index. With two buttons and the stretch, count is 3, so the new
    // button goes to index 2, just above the stretch.
    Buttons->insertWidget(Buttons->count() - 1, button);
    return button;
}

// Replaces every text without emitting Edited; only Append and RemoveRow signal a change.
void TListEditor::SetTexts(const QStringList& texts) {
    Items->clear();
    Items->addItems(texts);
}

QStringList TListEditor::Texts() const {
    QStringList texts;
    for (int i = 0; i < Items->count(); ++i) texts << Items->item(i)->text();
    return texts;
}

int TListEditor::SelectedRow() const {
    const QList<QListWidgetItem*> selected = Items->selectedItems();
    // Single selection means the first selected item is the only one.
    return selected.isEmpty() ? -1 : Items->row(selected.front());
}

// When unique is set and the text is already listed, its first match is selected and Edited is not
// emitted. With unique false, duplicates are added.
void TListEditor::Append(const QString& text, bool unique) {
    const QList<QListWidgetItem*> same =
        unique ? Items->findItems(text, Qt::MatchExactly) : QList<QListWidgetItem*>();
    QListWidgetItem* item = same.isEmpty() ? new QListWidgetItem(text, Items) : same.front();
    Items->setCurrentItem(item);
    item->setSelected(true);
    if (same.isEmpty()) Q_EMIT Edited();
}

void TListEditor::RemoveRow(int row) {
    // Rows out of range, including the -1 SelectedRow gives when nothing is selected, are ignored
    // without a signal.
    if (row < 0 || row >= Items->count()) return;
    // takeItem removes the item from the list and leaves it unowned, so it is deleted here.
    delete Items->takeItem(row);
    Q_EMIT Edited();
}

// ---- the entry window ----

QString LockoutWindowTitle(int kind) {
    const TKindWindow* k = KindWindow(kind);
    return k ? QString(k->Title) : QString();
}

TLockoutEntryDialog::TLockoutEntryDialog(int kind, const QStringList& groups,
                                         const TLockoutEntry* entry, QWidget* parent)
    : QDialog(parent), Kind(kind), GroupNames(groups) {
    setObjectName("lockoutEntry");
    setWindowTitle(entry ? "Edit entry" : "Add entry");
    auto* box = new QVBoxLayout(this);

    auto* form = new QFormLayout;
    PatternEdit = new QLineEdit(entry ? FromEngine(entry->Pattern) : QString(), this);
    PatternEdit->setObjectName("pattern");
    PatternEdit->setMinimumWidth(320);
    form->addRow("Pattern:", PatternEdit);
    box->addLayout(form);

    auto* scope = new QGridLayout;
    AllGroups = new QRadioButton("All Newsgroups", this);
    AllGroups->setObjectName("allGroups");
    OneGroup = new QRadioButton("Specific Newsgroup:", this);
    OneGroup->setObjectName("oneGroup");
    GroupChoice = new QComboBox(this);
    GroupChoice->setObjectName("group");
    GroupChoice->addItems(groups);
    GroupChoice->setMinimumContentsLength(24);
    GroupChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    scope->addWidget(AllGroups, 0, 0, 1, 2);
    scope->addWidget(OneGroup, 1, 0);
    scope->addWidget(GroupChoice, 1, 1);
    auto* scopeButtons = new QButtonGroup(this);
    scopeButtons->addButton(AllGroups);
    scopeButtons->addButton(OneGroup);
    box->addLayout(scope);
    // An entry's group is used only if it is a valid index into groups. A new entry, or one with
    // an out-of-range group, starts on All Newsgroups.
    const bool inGroup = entry && entry->Group >= 0 && entry->Group < groups.size();
    (inGroup ? OneGroup : AllGroups)->setChecked(true);
    if (inGroup) GroupChoice->setCurrentIndex(entry->Group);
    // With no groups, the specific-group choice is disabled. The combo is enabled only while
    // OneGroup is checked, following its toggled signal.
    OneGroup->setEnabled(!groups.isEmpty());
    GroupChoice->setEnabled(inGroup);
    connect(OneGroup, &QRadioButton::toggled, GroupChoice, &QWidget::setEnabled);

    MatchExact = new QRadioButton("Search pattern must match the text exactly", this);
    MatchExact->setObjectName("exact");
    MatchAnywhere = new QRadioButton("Search pattern may occur at any position in text", this);
    MatchAnywhere->setObjectName("anywhere");
    auto* matchButtons = new QButtonGroup(this);
    matchButtons->addButton(MatchExact);
    matchButtons->addButton(MatchAnywhere);
    box->addWidget(MatchExact);
    box->addWidget(MatchAnywhere);
    // File names are whole names unless said otherwise.
    const bool exact = entry ? (entry->Flags & RE_EXACT) != 0 : kind == LOCKOUT_FILE;
    (exact ? MatchExact : MatchAnywhere)->setChecked(true);

    TemporaryCheck = new QCheckBox("Temporary; Do not save on exit", this);
    TemporaryCheck->setObjectName("temporary");
    // A new entry starts as lasting, not temporary.
    TemporaryCheck->setChecked(entry && (entry->Flags & RE_TEMPORARY) != 0);
    box->addWidget(TemporaryCheck);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TLockoutEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

QString TLockoutEntryDialog::Pattern() const {
    // Surrounding spaces are dropped, so a pattern of only spaces counts as empty in accept.
    return PatternEdit->text().trimmed();
}

int TLockoutEntryDialog::Group() const {
    return OneGroup->isChecked() ? GroupChoice->currentIndex() : -1;
}

bool TLockoutEntryDialog::Exact() const {
    return MatchExact->isChecked();
}

bool TLockoutEntryDialog::Temporary() const {
    return TemporaryCheck->isChecked();
}

void TLockoutEntryDialog::accept() {
    // The checks run on the UTF-8 bytes, so the room limit below counts bytes, not characters.
    const std::string pattern = ToEngine(Pattern());
    if (pattern.empty()) {
        ShowError(this, "Type the pattern to look for.");
        return;
    }
    // Rejects a checked specific-group choice when the combo has no current group.
    if (OneGroup->isChecked() && GroupChoice->currentIndex() < 0) {
        ShowError(this, "Choose the newsgroup the pattern is for.");
        return;
    }
    // A temporary entry is never saved, so only a lasting one must fit the
    // line it is saved on.
    if (!Temporary()) {
        // All-Groups entries are measured against the name LOCKOUT_ALL_GROUPS; otherwise the
        // chosen group's name from the list passed in is used.
        const QString group =
            Group() < 0 ? QString::fromUtf8(LOCKOUT_ALL_GROUPS.data(), LOCKOUT_ALL_GROUPS.size())
                        : GroupNames.at(Group());
        // The room depends on kind, group name and exactness, as LockoutPatternRoom computes it.
        const size_t room =
            LockoutPatternRoom(Kind, ToEngine(group), Exact() ? uint32_t{RE_EXACT} : 0u);
        // For example, with room 40 a 45-byte pattern stops here with the message, and the dialog
        // stays open for another try.
        if (pattern.size() > room) {
            ShowError(this, QString("A pattern for %1 can be at most %2 characters; this one has "
                                    "%3.")
                                .arg(group)
                                .arg(room)
                                .arg(pattern.size()));
            return;
        }
    }
    // The dialog closes as accepted only after every check passes.
    QDialog::accept();
}

// ---- the list window ----

TLockoutListDialog::TLockoutListDialog(TMainWindow& window, int kind)
    : QDialog(&window), Main(window), Kind(kind) {
    // An unknown kind still gets a window, named "lockoutList" and with an empty title.
    const TKindWindow* k = KindWindow(kind);
    setObjectName(k ? k->Name : "lockoutList");
    setWindowTitle(LockoutWindowTitle(kind));
    auto* box = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    Items = new QListWidget(this);
    Items->setObjectName("entries");
    // Extended selection lets Delete remove several entries at once; Edit uses only the topmost
    // selected entry.
    Items->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Items->setMinimumSize(360, 220);
    row->addWidget(Items, 1);
    auto* side = new QVBoxLayout;
    // Each side button is wired to a member function of this dialog.
    auto button = [this, side](const QString& text, const char* name,
                               void (TLockoutListDialog::*run)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, run);
        side->addWidget(b);
    };
    button("&Add...", "add", &TLockoutListDialog::AddEntry);
    button("&Edit...", "edit", &TLockoutListDialog::EditEntry);
    button("&Delete", "delete", &TLockoutListDialog::DeleteEntries);
    button("&Test...", "test", &TLockoutListDialog::TestString);
    side->addStretch(1);
    row->addLayout(side);
    box->addLayout(row);
    connect(Items, &QListWidget::itemDoubleClicked, this, [this] { EditEntry(); });

    // The keywords accept; a blank field is no reason to reject there.
    if (kind != LOCKOUT_KEYWORDS) {
        Blank = new QCheckBox("Lock out any message that has this field blank", this);
        Blank->setObjectName("matchBlank");
        box->addWidget(Blank);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName("close");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);

    // Blank starts unticked, with BlankInitial false, until the closure reports the stored flag. A
    // kind with no list reads as off.
    if (Blank)
        Main.Engine_([self = QPointer<TLockoutListDialog>(this), app = Main.App(), kind] {
            TReStringManager* all = app->Lockouts().List(nullptr, kind, false);
            const bool on = all && all->MatchBlank();
            // The dialog may have been closed before this runs; the QPointer is then null and
            // nothing is touched.
            if (!self) return;
            self->BlankInitial = on;
            self->Blank->setChecked(on);
        });
    Refresh();
}

void TLockoutListDialog::Refresh() {
    // app and kind are captured by value, so the closure needs the dialog only to hand over its
    // results.
    Main.Engine_([self = QPointer<TLockoutListDialog>(this), app = Main.App(), kind = Kind] {
        std::vector<TLockoutEntry> entries = app->Lockouts().Entries(kind);
        QStringList groups;
        TNewsStore& store = app->GroupStore();
        // Group names are collected in store order, so a combo index in the entry window is the
        // group number passed to EditEntry.
        for (int i = 0; i < store.GroupCount(); ++i) groups << FromEngine(store.GetGroup(i)->Name);
        if (self) self->Show(std::move(entries), groups);
    });
}

// Shown and the list rows stay index-aligned: row i displays the label of Shown[i].
void TLockoutListDialog::Show(std::vector<TLockoutEntry> entries, QStringList groups) {
    Shown = std::move(entries);
    Groups = std::move(groups);
    Items->clear();
    for (const TLockoutEntry& e : Shown) Items->addItem(FromEngine(e.Label));
}

// Sorting makes the first element the topmost selected row, whatever order the rows were selected
// in.
std::vector<int> TLockoutListDialog::SelectedRows() const {
    std::vector<int> rows;
    for (QListWidgetItem* item : Items->selectedItems()) rows.push_back(Items->row(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TLockoutListDialog::AddEntry() {
    OpenEntry(nullptr);
}

void TLockoutListDialog::EditEntry() {
    const std::vector<int> rows = SelectedRows();
    // The bound check also rejects a selected row that has no matching entry in Shown.
    if (rows.empty() || rows.front() >= static_cast<int>(Shown.size())) {
        ShowError(this, SELECT_FIRST);
        return;
    }
    OpenEntry(&Shown[rows.front()]);
}

void TLockoutListDialog::OpenEntry(const TLockoutEntry* old) {
    auto* entry = new TLockoutEntryDialog(Kind, Groups, old, this);
    entry->setAttribute(Qt::WA_DeleteOnClose);
    entry->setWindowModality(Qt::WindowModal);
    // before is a copy taken now, since a Refresh can replace Shown before the entry window is
    // accepted.
    std::optional<TLockoutEntry> before;
    if (old) before = *old;
    connect(entry, &QDialog::accepted, this, [this, entry, before] {
        // The values are read from the entry window while it still exists; the engine closure gets
        // only copies.
        const std::string pattern = ToEngine(entry->Pattern());
        const int group = entry->Group();
        const bool exact = entry->Exact();
        const bool temporary = entry->Temporary();
        Main.Engine_([self = QPointer<TLockoutListDialog>(this), app = Main.App(), kind = Kind,
                      before, pattern, group, exact, temporary] {
            // A null before adds a new entry; otherwise it names the entry being edited.
            const bool stored = app->Lockouts().EditEntry(kind, before ? &*before : nullptr, group,
                                                          pattern, exact, temporary);
            if (!self) return;
            // The list is refreshed whether or not the entry was stored.
            if (!stored)
                ShowError(self,
                          "The entry could not be stored: its group or the entry edited "
                          "is no longer there.");
            self->Refresh();
        });
    });
    entry->open();
}

void TLockoutListDialog::DeleteEntries() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) {
        ShowError(this, SELECT_FIRST);
        return;
    }
    // Entries are copied out now, so a Refresh during the confirmation does not change what gets
    // deleted. Rows beyond Shown are skipped.
    std::vector<TLockoutEntry> doomed;
    for (int row : rows)
        if (row < static_cast<int>(Shown.size())) doomed.push_back(Shown[row]);
    // One entry is named by its label; several give a count, e.g. "Delete 3 items from list ?".
    const QString question =
        doomed.size() == 1
            ? QString("Delete '%1' from list ?").arg(FromEngine(doomed.front().Label))
            : QString("Delete %1 items from list ?").arg(doomed.size());
    AskBox(this, question, "Confirm", QMessageBox::Yes | QMessageBox::No,
           [this, doomed](QMessageBox::StandardButton answer) {
               if (answer != QMessageBox::Yes) return;
               Main.Engine_([self = QPointer<TLockoutListDialog>(this), app = Main.App(),
                             kind = Kind, doomed] {
                   // Entries are deleted by value, one at a time, and the list refreshes once
                   // after all of them.
                   for (const TLockoutEntry& e : doomed) app->Lockouts().DeleteEntry(kind, e);
                   if (self) self->Refresh();
               });
           });
}

void TLockoutListDialog::TestString() {
    // Nothing comes back to the dialog, so no QPointer is captured.
    Main.Engine_([app = Main.App(), kind = Kind] { app->News().TestStringCommand(kind); });
}

void TLockoutListDialog::done(int result) {
    // Runs however the dialog closes. The setting is sent only when it differs from what was read
    // at construction, and never for the keywords, where Blank is null.
    if (Blank && Blank->isChecked() != BlankInitial)
        Main.Engine_([app = Main.App(), kind = Kind, on = Blank->isChecked()] {
            app->Lockouts().SetMatchBlank(kind, on);
        });
    QDialog::done(result);
}

}  // namespace zorvex
