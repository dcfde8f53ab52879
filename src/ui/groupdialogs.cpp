/*
 * Builds the three windows opened from the Groups menu and installs their menu commands. Every
 * change a dialog asks for is queued as a closure through the main window's Engine_. Closures that
 * touch the dialog afterwards hold a QPointer and do nothing once it is gone; the others capture
 * only copies, such as a group name, the picked names or the changed box fields. The browse dialog
 * keeps the engine's byte strings in Available and Picked and converts them only for its two list
 * models. Those models share one fixed row size, computed once from the newsrc list's widest name.
 */
#include "ui/groupdialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <deque>

#include "app/groupcommands.h"
#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "nntp/crosspost.h"
#include "nntp/grouplist.h"
#include "nntp/newsrc.h"
#include "ui/commandsets.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/settingsform.h"

namespace zorvex {

namespace {

// Converts the names one by one with FromEngine and keeps their order, so model row i is element i
// of the vector; Refill, AddSelected and AddHighlighted index the vectors by model row on that
// basis.
QStringList ToList(const std::vector<std::string>& names) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) list << FromEngine(name);
    return list;
}

// The selected rows of a list, in order.
std::vector<int> SelectedRows(QListView* view) {
    // Sorted ascending because the selection model need not report rows in row order: AddSelected
    // appends picks in list order and RemoveSelected erases from the end back, and both rely on
    // this.
    std::vector<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The names with one row size for all: the list's rows are laid out from
// the first one (uniform sizes, for speed), so that one must be as wide as
// the widest name or the others are cut short with no scroll bar.
class TNameModel final : public QStringListModel {
  public:
    using QStringListModel::QStringListModel;
    // Until this is called RowSize is an invalid QSize, so data() falls through to the base model
    // for every role.
    void SetRowSize(QSize size) { RowSize = size; }
    QVariant data(const QModelIndex& index, int role) const override {
        // Every row answers the same size hint, so the view's uniform layout gets a width that
        // fits any name, not just the first row's.
        if (role == Qt::SizeHintRole && RowSize.isValid()) return RowSize;
        return QStringListModel::data(index, role);
    }

  private:
    QSize RowSize;
};

// The widest name in pixels. Names are nearly always plain ASCII: their
// width is summed from a table of the characters' advances (measuring
// every one of 100,000 names takes seconds); others are measured.
int WidestName(const std::deque<std::string>& names, const QFontMetrics& metrics) {
    // Advances only for printable ASCII, 32 to 126; the other entries stay 0 and are never read,
    // because those characters send the whole name to a full measurement.
    int advance[128] = {};
    for (int c = 32; c < 127; ++c) advance[c] = metrics.horizontalAdvance(QChar(c));
    int widest = 0;
    for (const std::string& name : names) {
        int width = 0;
        for (unsigned char c : name) {
            // One byte outside 32–126 replaces the partial sum with a measurement of the whole
            // converted name; e.g. "alt.test" adds eight table advances, while a name with a byte
            // above 126 is measured whole.
            if (c < 32 || c > 126) {
                width = metrics.horizontalAdvance(FromEngine(name));
                break;
            }
            width += advance[c];
        }
        // An empty deque leaves the result at 0.
        widest = std::max(widest, width);
    }
    return widest;
}

// Shared setup of both browse lists: read-only, multi-row selection for Add and Remove, and
// uniform item sizes, which make the view size every row from one size hint.
QListView* MakeList(QWidget* parent, const char* name, QStringListModel* model) {
    auto* view = new QListView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->setUniformItemSizes(true);  // a newsrc list has 100,000 names and more
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setMinimumSize(240, 260);
    return view;
}

// The [browse] boxes in the order of TBrowseBoxes.
struct TBoxField {
    // Object name given to the check box.
    const char* Name;
    // Check box text.
    const char* Label;
    // Setting read as the box's initial state and written by accept, as 0 or 1, only when the box
    // changed.
    int32_t TSettings::*Field;
};
// Entry i is Boxes[i] in the dialog and the i-th value Refill puts into TBrowseBoxes, so
// reordering this table changes which hierarchy each box sends.
const TBoxField BOX_FIELDS[6] = {
    {"browseSci", "sci.", &TSettings::BrowseSci}, {"browseElse", "Other", &TSettings::BrowseElse},
    {"browseRec", "rec.", &TSettings::BrowseRec}, {"browseComp", "comp.", &TSettings::BrowseComp},
    {"browseBiz", "biz.", &TSettings::BrowseBiz}, {"browseAlt", "alt.", &TSettings::BrowseAlt},
};

}  // namespace

// ---- message pointers ----

TPointersDialog::TPointersDialog(TMainWindow& window, int index) : QDialog(&window), Main(window) {
    setObjectName("pointersDialog");
    setWindowTitle("Message Pointers");
    // With no group at the index, the name stays empty and the fields show placeholders; CopyLast
    // and accept then look up the empty name in the engine.
    const TNewsGroup* group = window.App()->GroupStore().GetGroup(index);
    GroupName = group ? group->Name : "";
    const TPointerInfo info =
        group ? TGroupList::PointerInfo(*group) : TPointerInfo{"0", "Unknown", "Unknown"};

    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* name = new QLabel(FromEngine(GroupName), this);
    name->setObjectName("groupName");
    form->addRow("Group:", name);
    // The pointer is the only editable field; the first and last article numbers are shown as
    // plain labels.
    Pointer = new QLineEdit(FromEngine(info.Pointer), this);
    Pointer->setObjectName("pointer");
    Pointer->setMaximumWidth(180);
    form->addRow("&Pointer:", Pointer);
    First = new QLabel(FromEngine(info.First), this);
    First->setObjectName("firstArticle");
    form->addRow("First article:", First);
    Last = new QLabel(FromEngine(info.Last), this);
    Last->setObjectName("lastArticle");
    auto* copy = new QPushButton("&Copy Last", this);
    copy->setObjectName("copyLast");
    // Not auto-default, so Enter in the pointer field goes to OK rather than copying the last
    // number.
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, &TPointersDialog::CopyLast);
    auto* lastRow = new QHBoxLayout;
    lastRow->addWidget(Last, 1);
    lastRow->addWidget(copy);
    form->addRow("Last article:", lastRow);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TPointersDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

// Asks the engine to copy the group's last article number. Only when TGroupCommands::CopyLast
// succeeds and the dialog still exists is the number written into the edit box; nothing is stored
// until OK.
void TPointersDialog::CopyLast() {
    TNewsApp* app = Main.App();
    QPointer<TPointersDialog> self(this);
    Main.Engine_([app, self, name = GroupName] {
        TNewsStore& table = app->GroupStore();
        // Looked up again by name because the group table may have changed since the dialog
        // opened; a group gone by then leaves the edit untouched.
        const TNewsGroup* group = table.GetGroup(table.IndexOfGroup(name.c_str()));
        if (!group) return;
        TArticleNo last = 0;
        if (TGroupCommands::CopyLast(*group, app->Status().Questions(), &last) && self)
            self->Pointer->setText(QString::number(last));
    });
}

// Validates before queuing: the trimmed text must parse as a non-negative 64-bit number. E.g. "
// 120 " gives 120, while "-1" or "12a" keep the dialog open with an error that quotes the text as
// typed.
void TPointersDialog::accept() {
    const QString text = Pointer->text().trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < 0) {
        ShowError(this, QString("The pointer must be a whole number of 0 or more; \"%1\" is not.")
                            .arg(Pointer->text()));
        return;
    }
    TNewsApp* app = Main.App();
    // Captures the name and the value, not the dialog, because QDialog::accept below closes it
    // before the engine runs this.
    Main.Engine_([app, name = GroupName, value] {
        TNewsStore& table = app->GroupStore();
        const int index = table.IndexOfGroup(name.c_str());
        if (index < 0) {
            // Deleted while the window was open.
            app->Status().Questions().Tell(name + " is no longer in the group list", "Error!");
            return;
        }
        // Pointers are saved to the settings only when the engine accepts the new pointer.
        if (app->News().SetPointerCommand(index, static_cast<TArticleNo>(value)))
            app->Groups().SavePointers(app->Settings());
    });
    QDialog::accept();
}

// ---- browsing the newsrc list ----

TBrowseDialog::TBrowseDialog(TMainWindow& window) : QDialog(&window), Main(window) {
    setObjectName("browseNewsrc");
    setWindowTitle("Browse NewsRC");
    // Read once: the boxes start from these settings, and BoxesAtOpen remembers them so that
    // accept writes back only what the user changed.
    const TSettings& s = window.App()->Settings().Settings();

    // Held as TNameModel here so the row size can be set; the members keep them as plain
    // QStringListModel.
    auto* available = new TNameModel(this);
    auto* toAdd = new TNameModel(this);
    AvailableModel = available;
    ToAddModel = toAdd;
    AvailableTitle = new QLabel(this);
    AvailableTitle->setObjectName("availableTitle");
    ToAddTitle = new QLabel(this);
    ToAddTitle->setObjectName("toAddTitle");
    AvailableList = MakeList(this, "availableList", AvailableModel);
    ToAddList = MakeList(this, "toAddList", ToAddModel);
    // Every name either list can show comes from the newsrc list: its
    // widest, plus 4 pixels, is the lists' horizontal extent.
    const int widest =
        WidestName(window.App()->Newsrc().Names(), QFontMetrics(AvailableList->font()));
    const QFontMetrics metrics(AvailableList->font());
    // Row width is the widest name + 4 + twice (focus frame margin + 1); e.g. a 300 px name with a
    // 2 px margin gives 300 + 4 + 6 = 310 px. The height is the font height plus 2.
    const int margin = 2 * (AvailableList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const QSize row(widest + 4 + margin, metrics.height() + 2);
    available->SetRowSize(row);
    // Both lists get the same size because names move between them.
    toAdd->SetRowSize(row);

    auto* add = new QPushButton("&Add >>", this);
    add->setObjectName("addNames");
    auto* remove = new QPushButton("<< &Remove", this);
    remove->setObjectName("removeNames");
    auto* fresh = new QPushButton("&Fresh List...", this);
    fresh->setObjectName("freshList");
    // None is auto-default, so Enter reaches OK instead of Add, Remove or Fresh List.
    for (QPushButton* b : {add, remove, fresh}) b->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &TBrowseDialog::AddSelected);
    connect(remove, &QPushButton::clicked, this, &TBrowseDialog::RemoveSelected);
    connect(fresh, &QPushButton::clicked, this, &TBrowseDialog::FreshList);
    // A double-click adds or removes the whole current selection, which includes the clicked row.
    connect(AvailableList, &QListView::doubleClicked, this, &TBrowseDialog::AddSelected);
    connect(ToAddList, &QListView::doubleClicked, this, &TBrowseDialog::RemoveSelected);

    auto* grid = new QGridLayout;
    grid->addWidget(AvailableTitle, 0, 0);
    grid->addWidget(ToAddTitle, 0, 2);
    grid->addWidget(AvailableList, 1, 0);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch(1);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(ToAddList, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(2, 2);

    auto* boxes = new QHBoxLayout;
    for (int i = 0; i < 6; ++i) {
        Boxes[i] = new QCheckBox(BOX_FIELDS[i].Label, this);
        Boxes[i]->setObjectName(BOX_FIELDS[i].Name);
        // A setting counts as checked when it is non-zero.
        BoxesAtOpen[i] = (s.*BOX_FIELDS[i].Field) != 0;
        Boxes[i]->setChecked(BoxesAtOpen[i]);
        // Each toggle, and each search keystroke below, refills both lists through the engine.
        connect(Boxes[i], &QCheckBox::toggled, this, &TBrowseDialog::Refill);
        boxes->addWidget(Boxes[i]);
    }
    boxes->addStretch(1);
    Search = new QLineEdit(this);
    Search->setObjectName("searchText");
    Search->setPlaceholderText("part of the name (exact letter case)");
    connect(Search, &QLineEdit::textChanged, this, &TBrowseDialog::Refill);
    auto* searchRow = new QFormLayout;
    searchRow->addRow("&Search:", Search);

    auto* box = new QVBoxLayout(this);
    box->addLayout(boxes);
    box->addLayout(searchRow);
    box->addLayout(grid, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Fresh List sits beside OK and Cancel as an action button, which does not close the dialog.
    buttons->addButton(fresh, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &TBrowseDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    // First fill; both models stay empty until this engine call runs.
    Refill();
}

// Reads the six boxes and the search text on the UI side. The engine then rebuilds Available from
// the newsrc list, the group store and the current picks. Both models and both counted titles are
// replaced from Available and Picked.
void TBrowseDialog::Refill() {
    TBrowseBoxes boxes{Boxes[0]->isChecked(), Boxes[1]->isChecked(), Boxes[2]->isChecked(),
                       Boxes[3]->isChecked(), Boxes[4]->isChecked(), Boxes[5]->isChecked()};
    // The search text reaches the engine as UTF-8 bytes.
    const std::string search = Search->text().toUtf8().toStdString();
    TNewsApp* app = Main.App();
    QPointer<TBrowseDialog> self(this);
    Main.Engine_([app, self, boxes, search] {
        // A dialog closed before the engine gets here is skipped.
        if (!self) return;
        self->Available =
            BrowseAvailable(app->Newsrc(), app->GroupStore(), self->Picked, boxes, search);
        self->AvailableModel->setStringList(ToList(self->Available));
        self->ToAddModel->setStringList(ToList(self->Picked));
        self->AvailableTitle->setText(QString("Available Newsgroups (%1)")
                                          .arg(static_cast<qlonglong>(self->Available.size())));
        self->ToAddTitle->setText(
            QString("Newsgroups to Add (%1)").arg(static_cast<qlonglong>(self->Picked.size())));
    });
}

// Appends the selected available names to Picked in row order, then refills; rows outside
// Available are skipped.
void TBrowseDialog::AddSelected() {
    const std::vector<int> rows = SelectedRows(AvailableList);
    if (rows.empty()) {
        ShowError(this, "Please select an item in the available newsgroups listbox first");
        return;
    }
    for (int row : rows)
        if (row < static_cast<int>(Available.size())) Picked.push_back(Available[row]);
    Refill();
}

void TBrowseDialog::RemoveSelected() {
    const std::vector<int> rows = SelectedRows(ToAddList);
    if (rows.empty()) {
        ShowError(this, "Please select an item in the selected newsgroups listbox first");
        return;
    }
    // Erased from the highest row down, so each erase leaves the lower rows' indices valid; e.g.
    // rows {1, 3} erase 3 first, then 1.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row < static_cast<int>(Picked.size())) Picked.erase(Picked.begin() + *row);
    Refill();
}

// Only sends the fresh-list request; the lists are not refilled here.
void TBrowseDialog::FreshList() {
    TNewsApp* app = Main.App();
    Main.Engine_(
        [app] { TGroupCommands::RequestFreshNewsrc(app->Newsrc(), app->Status().Questions()); });
}

void TBrowseDialog::accept() {
    // Only the boxes the user changed, as values: the call may come after
    // this window is gone.
    std::vector<std::pair<int32_t TSettings::*, int32_t>> changed;
    // Each box is compared with its state at open; e.g. rec. unchecked then and checked now gives
    // (BrowseRec, 1).
    for (int i = 0; i < 6; ++i)
        if (Boxes[i]->isChecked() != BoxesAtOpen[i])
            changed.emplace_back(BOX_FIELDS[i].Field, Boxes[i]->isChecked() ? 1 : 0);
    TNewsApp* app = Main.App();
    Main.Engine_([app, changed, names = Picked] {
        TSettings& s = app->Settings().Settings();
        for (const auto& [field, value] : changed) s.*field = value;
        // Box changes are applied even when nothing was picked.
        if (names.empty()) return;
        std::vector<std::string> refused;
        app->Groups().AddGroups(names, app->Settings(), &refused);
        // Of several refused names, only the first is reported.
        if (!refused.empty())
            app->Status().Questions().Tell(
                "Not a group name that can be added: \"" + refused.front() + "\"", "Error");
    });
    QDialog::accept();
}

// ---- similar groups ----

TSimilarGroupsDialog::TSimilarGroupsDialog(TMainWindow& window) : QDialog(&window), Main(window) {
    setObjectName("similarGroupsDialog");
    setWindowTitle("Similar Groups");
    Model = new QStringListModel(this);
    List = new QListView(this);
    List->setObjectName("similarList");
    List->setModel(Model);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Single selection, since Add takes one line.
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setMinimumSize(320, 260);
    auto* note = new QLabel(
        "Groups the articles of this group were cross-posted to, with how often; "
        "* marks those in your list.",
        this);
    note->setWordWrap(true);
    auto* add = new QPushButton("&Add", this);
    add->setObjectName("addSimilar");
    connect(add, &QPushButton::clicked, this, &TSimilarGroupsDialog::AddHighlighted);
    connect(List, &QListView::doubleClicked, this, &TSimilarGroupsDialog::AddHighlighted);
    // Close has the rejected role; there is no OK, and Add keeps the dialog open.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(add, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(note);
    box->addWidget(List, 1);
    box->addWidget(buttons);
    Refill();
}

// Rebuilds Lines from the tally of the engine's current selection; without a tally the list
// empties. It runs on open and after each add the engine reports, so the lines are read again
// against the updated group store.
void TSimilarGroupsDialog::Refill() {
    TNewsApp* app = Main.App();
    QPointer<TSimilarGroupsDialog> self(this);
    Main.Engine_([app, self] {
        if (!self) return;
        const TCrossPostTally* tally = app->News().Checks().Selection().Tally;
        self->Lines = tally ? tally->Lines(app->GroupStore()) : std::vector<std::string>{};
        self->Model->setStringList(ToList(self->Lines));
    });
}

void TSimilarGroupsDialog::AddHighlighted() {
    const std::vector<int> rows = SelectedRows(List);
    // None highlighted: the engine's command says so.
    const std::string line = rows.empty() || rows.front() >= static_cast<int>(Lines.size())
                                 ? std::string()
                                 : Lines[rows.front()];
    // The refill callback holds only a QPointer, so an add that finishes after the dialog closed
    // changes nothing on screen.
    TNewsApp* app = Main.App();
    QPointer<TSimilarGroupsDialog> self(this);
    Main.Engine_([app, self, line] {
        app->Groups().AddSimilarGroup(line, app->Status().Questions(), app->Settings(),
                                      [self](bool added) {
                                          if (added && self) self->Refill();
                                      });
    });
}

// ---- the commands ----

namespace {

// Needs a current row in the main group view that names a stored group; otherwise the engine shows
// its numbered message and no dialog opens.
void OpenPointers(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return;
    const QModelIndex caret = window.GroupView()->currentIndex();
    if (!caret.isValid() || !app->GroupStore().GetGroup(caret.row())) {
        window.Engine_([app] { app->Status().ShowMessageById(5, 1, BOX_OK); });
        return;
    }
    window.ShowDialog(new TPointersDialog(window, caret.row()));
}

void OpenBrowse(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return;
    // Browsing needs a downloaded newsrc list, which is checked before the dialog measures names
    // from it.
    if (!app->Newsrc().HasList()) {
        window.Engine_([app] {
            app->Status().Questions().Tell("No NewsRC.Lst file has been downloaded!", "Error");
        });
        return;
    }
    window.ShowDialog(new TBrowseDialog(window));
}

void OpenSimilar(TMainWindow& window) {
    // Only needs an app; the dialog itself handles a selection with no tally.
    if (window.App()) window.ShowDialog(new TSimilarGroupsDialog(window));
}

}  // namespace

// Appends the three commands after a separator on the Groups menu; with no such menu nothing is
// installed.
void InstallGroupDialogs(TMainWindow& window) {
    QMenu* groups = window.Menu("groupsMenu");
    if (!groups) return;
    TMainWindow* w = &window;
    groups->addSeparator();
    window.AddCommand(groups, "pointers", "P&ointers...", [w] { OpenPointers(*w); });
    window.AddCommand(groups, "browseNewsrc", "&Browse NewsRC...", [w] { OpenBrowse(*w); });
    window.AddCommand(groups, "similarGroups", "Similar Groups...", [w] { OpenSimilar(*w); });
}

}  // namespace zorvex
