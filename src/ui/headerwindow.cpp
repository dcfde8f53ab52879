/*
 * Shows one group's listed headers in a window with two views of one THeaderModel, a column table
 * and one coloured line per header, which share a single selection model so that switching forms
 * keeps the selection. The model holds raw THeader pointers in Rows, rebuilt by Relist, and
 * follows store notices; a notice that would need the store changed or the window closed is queued
 * instead. Commands take the selection as header pointers and run in the engine through Engine_,
 * which drops them once the window has detached. They end with Refresh, where THeaderMarker
 * recomputes marks before the model relists and repaints.
 */
#include "ui/headerwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStackedWidget>
#include <QTableView>
#include <algorithm>
#include <memory>

#include "app/messages.h"
#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "app/statuslog.h"
#include "dupe/dupetable.h"
#include "select/lockout.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/selectiondialogs.h"

namespace zorvex {

// Column titles, column colours and the saved widths in ApplyLook are all indexed by the same
// column number, so the two counts must agree.
static_assert(HEADER_COLUMNS == NUM_HEADER_COLUMNS, "a width for every column");

namespace {

// Indexed by column number, the same number Text switches on.
const char* const kColumnTitles[HEADER_COLUMNS] = {"Seen", "Accept", "Number", "Lines",
                                                   "From", "Date",   "Subject"};
// The colour index of each column's text.
constexpr int kColumnColors[HEADER_COLUMNS] = {1, 3, 5, 10, 6, 11, 7};
// Indices into the Normal and Selected colour arrays; the unseen and accept colours replace the
// seen and reject ones when the flag is clear.
constexpr int COLOR_BACKGROUND = 0, COLOR_SEEN = 1, COLOR_UNSEEN = 2, COLOR_REJECT = 3,
              COLOR_ACCEPT = 4, COLOR_NUMBER = 5, COLOR_POSTER = 6, COLOR_SUBJECT = 7,
              COLOR_MARKS = 8;
// Width given to a column whose saved width is 0 or less.
constexpr int COLUMN_WIDTH_FALLBACK = 75;

// The marks of the line form, in their order.
struct TLineMark {
    uint32_t Bit;
    const char* Text;
};
// Every set flag adds its text in this order; e.g. a duplicate subject with a locked-out poster
// gives "** DUPE SUBJ ** ** LKOUT FROM ** ".
constexpr TLineMark kLineMarks[] = {
    {HEADER_DUPE_SUBJECT, "** DUPE SUBJ ** "},    {HEADER_DUPE_FILE, "** Dupe File ** "},
    {HEADER_LOCKOUT_POSTER, "** LKOUT FROM ** "}, {HEADER_LOCKOUT_SUBJECT, "** LKOUT SUBJ ** "},
    {HEADER_LOCKOUT_XREF, "** LKOUT XREF ** "},   {HEADER_TOO_MANY_XREF, "** TOOMANY XREF **"},
};

// A null field shows as the text "null" rather than an empty cell.
QString FieldText(const char* text) {
    return text ? FromEngine(text) : QString("null");
}

}  // namespace

// ---- the model ----

THeaderModel::THeaderModel(TNewsStore& store, TNewsGroup& group, QObject* parent)
    : QAbstractTableModel(parent), Store(store), OwnGroup(&group) {}

THeaderModel::~THeaderModel() = default;

int THeaderModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int THeaderModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : HEADER_COLUMNS;
}

// Only stores the arrays; the views read them on their next paint, and ApplyLook sets the
// palettes.
void THeaderModel::SetColors(const std::array<int32_t, 20>& normal,
                             const std::array<int32_t, 20>& selected) {
    Normal = normal;
    Selected = selected;
}

// Chooses the highlighted or the normal array by the selected flag.
QColor THeaderModel::Color(int index, bool selected) const {
    return QtColor(selected ? Selected[static_cast<size_t>(index)]
                            : Normal[static_cast<size_t>(index)]);
}

// Only a change in the line limits or the keyword state repaints every row; other option changes
// are stored without a signal.
void THeaderModel::SetTagOptions(const THeaderMarkOptions& options, bool groupHasKeywords) {
    const bool changed = options.MinLines != Options.MinLines ||
                         options.MaxLines != Options.MaxLines || groupHasKeywords != Keywords;
    Options = options;
    Keywords = groupHasKeywords;
    // The tags of every row read these.
    if (changed && !Rows.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, HEADER_COLUMNS - 1));
}

// Column 6 puts the subject's tags before the subject text.
QString THeaderModel::Text(const THeader& h, int column) const {
    switch (column) {
        case 0:
            return (h.Flags & HEADER_HANDLED) ? "[Seen]" : "[Unseen]";
        case 1:
            return (h.Flags & HEADER_MARKED_REJECT) ? "[Reject]" : "[Accept]";
        case 2:
            return QString::number(static_cast<qlonglong>(h.Number));
        case 3:
            return QString::number(h.Lines);
        case 4:
            return FieldText(h.Poster);
        case 5:
            return FromEngine(HeaderDateText(h));
        case 6:
            return FromEngine(SubjectTags(h, Keywords, Options)) + FieldText(h.Subject);
        default:
            return {};
    }
}

// The single-line form: seen, accept, number, poster, any marks, then the subject; the line count
// and date are left out. "[Seen]  " is padded to the eight characters of "[Unseen]".
std::vector<THeaderModel::TPiece> THeaderModel::Pieces(const THeader& h) const {
    std::vector<TPiece> pieces;
    if (h.Flags & HEADER_HANDLED)
        pieces.push_back({"[Seen]  ", COLOR_SEEN});
    else
        pieces.push_back({"[Unseen]", COLOR_UNSEEN});
    if (h.Flags & HEADER_MARKED_REJECT)
        pieces.push_back({" [Reject]", COLOR_REJECT});
    else
        pieces.push_back({" [Accept]", COLOR_ACCEPT});
    pieces.push_back({" " + QString::number(static_cast<qlonglong>(h.Number)) + " ", COLOR_NUMBER});
    pieces.push_back({FieldText(h.Poster) + " ", COLOR_POSTER});
    QString marks;
    for (const TLineMark& m : kLineMarks)
        if (h.Flags & m.Bit) marks += m.Text;
    if (!marks.isEmpty()) pieces.push_back({marks, COLOR_MARKS});
    pieces.push_back({FieldText(h.Subject), COLOR_SUBJECT});
    return pieces;
}

// The same pieces joined without colour, used by the line delegate to measure a row.
QString THeaderModel::LineText(const THeader& h) const {
    QString line;
    for (const TPiece& p : Pieces(h)) line += p.Text;
    return line;
}

// Tooltips repeat the cell text, so a clipped subject can still be read.
QVariant THeaderModel::data(const QModelIndex& index, int role) const {
    const THeader* h = index.isValid() ? HeaderAt(index.row()) : nullptr;
    if (!h) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Text(*h, column);
        case Qt::ForegroundRole: {
            int color = kColumnColors[column];
            // The seen and accept columns switch colour by flag, like the text they show.
            if (column == 0 && !(h->Flags & HEADER_HANDLED)) color = COLOR_UNSEEN;
            if (column == 1 && !(h->Flags & HEADER_MARKED_REJECT)) color = COLOR_ACCEPT;
            return Color(color, false);
        }
        case Qt::BackgroundRole:
            return Color(COLOR_BACKGROUND, false);
        case Qt::TextAlignmentRole:
            // Number and line count are right-aligned so that their digits line up.
            return column == 2 || column == 3 ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant THeaderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < HEADER_COLUMNS)
        return QString(kColumnTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Returns null outside 0..rowCount-1, which the delegates and FindNext rely on.
THeader* THeaderModel::HeaderAt(int row) const {
    return row >= 0 && row < rowCount() ? Rows[static_cast<size_t>(row)] : nullptr;
}

// Binary search by article number, so Rows must ascend by Number. The pointer must match as well:
// a different header with the same number gives -1.
int THeaderModel::RowOf(const THeader* header) const {
    auto it = std::lower_bound(Rows.begin(), Rows.end(), header->Number,
                               [](const THeader* h, TArticleNo n) { return h->Number < n; });
    if (it == Rows.end() || *it != header) return -1;
    return static_cast<int>(it - Rows.begin());
}

// Collects the headers flagged HEADER_LISTED by following SortedHead and NumberNext, building the
// whole vector before a single model reset.
void THeaderModel::Relist() {
    std::vector<THeader*> listed;
    if (OwnGroup)
        for (THeader* h = OwnGroup->SortedHead; h; h = h->NumberNext)
            if (h->Flags & HEADER_LISTED) listed.push_back(h);
    beginResetModel();
    Rows.swap(listed);
    endResetModel();
}

// Repaints the rows flagged HEADER_REQUESTED in contiguous runs, one dataChanged per run.
// Refreshing is set around the loop, so the store's flag notices from SetFlags return early
// instead of signalling row by row.
void THeaderModel::RepaintMarked() {
    if (!OwnGroup) return;
    Refreshing = true;
    int first = -1;
    const int n = rowCount();
    // The extra pass at row n is a sentinel that closes a run ending at the last row; e.g. with
    // rows 2–4 flagged out of 5, row 5 emits 2..4.
    for (int row = 0; row <= n; ++row) {
        THeader* h = row < n ? Rows[static_cast<size_t>(row)] : nullptr;
        const bool marked = h && (h->Flags & HEADER_REQUESTED);
        if (marked) {
            if (first < 0) first = row;
            Store.SetFlags(*OwnGroup, *h, 0, HEADER_REQUESTED);
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(first, 0), index(row - 1, HEADER_COLUMNS - 1));
            first = -1;
        }
    }
    Refreshing = false;
}

// Afterwards no notice matches OwnGroup and Relist lists nothing.
void THeaderModel::Forget() {
    beginResetModel();
    Rows.clear();
    OwnGroup = nullptr;
    endResetModel();
}

// Reloaded is called later from the event loop, after the store's notice has returned.
void THeaderModel::HeadersLoaded(TNewsGroup& group) {
    // The store must not be changed from its notice: the refresh comes after.
    if (&group == OwnGroup && Reloaded)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Reloaded) Reloaded();
            },
            Qt::QueuedConnection);
}

// Repaints the row of one changed header; headers that are not listed give -1 and are ignored.
void THeaderModel::HeaderFlagsChanged(TNewsGroup& group, THeader& header, uint32_t) {
    if (Refreshing || &group != OwnGroup) return;
    const int row = RowOf(&header);
    if (row >= 0) Q_EMIT dataChanged(index(row, 0), index(row, HEADER_COLUMNS - 1));
}

// Rows are dropped at once so that no view reads headers of the removed group, while the window's
// close is queued until the notice has returned.
void THeaderModel::GroupRemoved(TNewsGroup& group, int) {
    if (&group != OwnGroup) return;
    Forget();
    if (GroupGone)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (GroupGone) GroupGone();
            },
            Qt::QueuedConnection);
}

// ---- the delegates ----

void THeaderCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
    // Unselected cells keep the model's own foreground and background.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) return;
    // The highlighted variant of the cell's own colour.
    int color = kColumnColors[index.column()];
    if (const THeader* h = Model.HeaderAt(index.row())) {
        if (index.column() == 0 && !(h->Flags & HEADER_HANDLED)) color = COLOR_UNSEEN;
        if (index.column() == 1 && !(h->Flags & HEADER_MARKED_REJECT)) color = COLOR_ACCEPT;
    }
    option->palette.setColor(QPalette::HighlightedText, Model.Color(color, true));
    option->palette.setColor(QPalette::Highlight, Model.Color(COLOR_BACKGROUND, true));
}

// Fills the row with the background colour, then draws each piece left to right from 2 px inside
// the rect, advancing by its measured width and colouring each piece by the selected state.
void THeaderLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const THeader* h = Model.HeaderAt(index.row());
    if (!h) return;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, Model.Color(COLOR_BACKGROUND, selected));
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    int x = option.rect.left() + 2;
    for (const THeaderModel::TPiece& piece : Model.Pieces(*h)) {
        painter->setPen(Model.Color(piece.Color, selected));
        const int width = metrics.horizontalAdvance(piece.Text);
        painter->drawText(QRect(x, option.rect.top(), width, option.rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.Text);
        x += width;
    }
    painter->restore();
}

// Width is the joined line plus 4, the 2 px inset on each side; height is the font height plus 2.
// A missing header gets zero width.
QSize THeaderLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const THeader* h = Model.HeaderAt(index.row());
    const QFontMetrics metrics(option.font);
    return QSize(h ? metrics.horizontalAdvance(Model.LineText(*h)) + 4 : 0, metrics.height() + 2);
}

// ---- the window ----

THeaderWindow::THeaderWindow(TMainWindow& main, TNewsApp& app, TNewsGroup& group)
    : QMainWindow(&main), Main(main), App(&app), Group(&group) {
    // A separate top-level window, though parented to the main window.
    setWindowFlag(Qt::Window);
    setObjectName("headerWindow");
    setWindowTitle(QString("Header Selection: %1").arg(FromEngine(group.Name)));
    TNewsStore& store = app.GroupStore();
    Marker = std::make_unique<THeaderMarker>(store, &app.Lockouts(), &app.Dupes());
    Headers = new THeaderModel(store, group, this);
    // The reload is queued through this window's Engine_, so it is dropped once the window has
    // detached.
    Headers->Reloaded = [this] { Engine_([this] { Refresh(); }); };
    // Closing runs closeEvent, which detaches the window from the engine.
    Headers->GroupGone = [this] { close(); };
    // Each registration here is undone by DetachFromEngine.
    store.AddObserver(Headers);
    app.News().SetHeaderWindowListener(this);
    app.News().OnMessage(TMessage{MSG_HEADER_WINDOW_OPENED, reinterpret_cast<uintptr_t>(this), 0});

    TableView = new QTableView(this);
    TableView->setObjectName("headerTable");
    TableView->setModel(Headers);
    TableView->setItemDelegate(new THeaderCellDelegate(*Headers, TableView));
    TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableView->setShowGrid(false);
    TableView->setWordWrap(false);
    TableView->verticalHeader()->setVisible(false);
    // The subject takes what the other columns leave.
    TableView->horizontalHeader()->setStretchLastSection(true);
    TableView->horizontalHeader()->setHighlightSections(false);

    LineView = new QListView(this);
    LineView->setObjectName("headerLines");
    LineView->setModel(Headers);
    // Both views share the table's selection model, so SelectedHeaders and SelectRows serve either
    // form.
    LineView->setSelectionModel(TableView->selectionModel());
    LineView->setItemDelegate(new THeaderLineDelegate(*Headers, LineView));
    LineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LineView->setUniformItemSizes(true);

    // Index 0 is the table and index 1 the line list; LineForm checks which is shown.
    Pages = new QStackedWidget(this);
    Pages->setObjectName("headerPages");
    Pages->addWidget(TableView);
    Pages->addWidget(LineView);
    setCentralWidget(Pages);

    // Menus must exist before Refresh, which checks the visibility actions it finds by object
    // name.
    BuildMenus();
    // Sets the saved widths before the resize handler is connected, so they are not written
    // straight back to the settings.
    ApplyLook();
    // Widths the user gives the columns are kept in [header_column_width].
    connect(TableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) { ColumnResized(column, size); });
    // The listed marks may be those an earlier window left: the refresh
    // relists only what it changes.
    Headers->Relist();
    Refresh();
    resize(900, 520);
}

THeaderWindow::~THeaderWindow() {
    // Closing the widgets below resizes the columns once more: no width
    // goes to the settings from a window that is going.
    TableView->horizontalHeader()->disconnect(this);
    // Does nothing if closeEvent has already detached.
    DetachFromEngine();
}

// Can run more than once: App is cleared on the first call and the guard returns afterwards. The
// observer is removed before Forget, so no notice refills the model.
void THeaderWindow::DetachFromEngine() {
    if (!App) return;
    App->GroupStore().RemoveObserver(Headers);
    App->News().SetHeaderWindowListener(nullptr);
    App->News().OnMessage(TMessage{MSG_HEADER_WINDOW_CLOSED, 0, 0});
    Headers->Forget();
    App = nullptr;
    Group = nullptr;
    Marker.reset();
}

// The close is accepted at once; detaching and deletion happen in the engine's turn, and the
// QPointer skips them if the window is already gone.
void THeaderWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QPointer<THeaderWindow> self(this);
    Main.Engine_([self] {
        if (!self) return;
        self->DetachFromEngine();
        self->deleteLater();
    });
}

// Drops the call if the window was deleted or has detached, so commands queued before a close
// never touch a cleared App, Group or Marker.
void THeaderWindow::Engine_(std::function<void()> call) {
    QPointer<THeaderWindow> self(this);
    Main.Engine_([self, call = std::move(call)] {
        if (self && self->App && self->Group) call();
    });
}

// Window-modal and deleted when closed; Open holds the latest dialog shown.
void THeaderWindow::ShowDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    Open = dialog;
    dialog->open();
}

void THeaderWindow::Error(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, "Error", text, QMessageBox::Ok, this);
    box->setObjectName("headerError");
    ShowDialog(box);
}

// Finds an action by the object name BuildMenus gave it; an unknown name gives null.
QAction* THeaderWindow::Action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

bool THeaderWindow::LineForm() const {
    return Pages->currentWidget() == LineView;
}

// Every action gets an object name so that Action can find it; menus run their lambdas through the
// triggered signal.
void THeaderWindow::BuildMenus() {
    auto menu = [this](const char* name, const char* title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    auto add = [this](QMenu* m, const char* name, const char* text, std::function<void()> slot) {
        QAction* a = m->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
        return a;
    };
    QMenu* file = menu("headerFileMenu", "&File");
    add(file, "saveHeaderLog", "Save &Header Log", [this] { SaveHeaderLog(); });
    add(file, "toggleLockoutVisibility", "Toggle &Lockout Visibility", [this] {
        ToggleVisibility(true);
    })->setCheckable(true);
    add(file, "toggleTooBigVisibility", "Toggle Too &Long/Small Visibility", [this] {
        ToggleVisibility(false);
    })->setCheckable(true);
    file->addSeparator();
    add(file, "toggleLineForm", "Line &Form", [this] { ToggleLineForm(); })->setCheckable(true);

    QMenu* selection = menu("headerSelectionMenu", "&Selection");
    add(selection, "selectAll", "Select &All", [this] { SelectAll(); });
    add(selection, "selectNone", "Select &None", [this] { SelectNone(); });
    add(selection, "invertSelection", "&Invert Selection", [this] { InvertSelection(); });

    QMenu* commands = menu("headerCommandsMenu", "&Commands");
    add(commands, "accept", "&Accept", [this] { ForSelected(&THeaderMarker::Accept); });
    add(commands, "acceptAuthor", "A&ccept-Author",
        [this] { ForAuthors(&THeaderMarker::AcceptAuthor); });
    add(commands, "reject", "&Reject", [this] { ForSelected(&THeaderMarker::Reject); });
    add(commands, "rejectAuthor", "R&eject-Author",
        [this] { ForAuthors(&THeaderMarker::RejectAuthor); });
    add(commands, "find", "&Find", [this] { FindCommand(); });
    add(commands, "findNext", "Find-&Next", [this] { FindNext(); });
    QAction* read = add(commands, "readMessage", "Read &Message", [this] { ReadMessageCommand(); });
    // Stays disabled until SetReadMessage supplies a reader.
    read->setEnabled(false);
    read->setToolTip("Needs the message reader window, which this version does not have yet");
    commands->setToolTipsVisible(true);
    add(commands, "lockout", "&Lockout", [this] { LockoutCommand(); });
    add(commands, "toggleSeen", "Toggle &Seen",
        [this] { ForSelected(&THeaderMarker::ToggleSeen); });
}

// Applies the saved colours, fonts and column widths. The row height is the font height plus 4,
// and both views' base and highlight colours come from the background entry.
void THeaderWindow::ApplyLook() {
    const TSettingsStore& store = App->Settings();
    const TSettings& s = store.Settings();
    Headers->SetColors(s.Colors, s.ColorsHighlighted);
    const QFont listFont = QtFont(store.Fonts[FONT_HEADER], font());
    TableView->setFont(listFont);
    LineView->setFont(listFont);
    TableView->horizontalHeader()->setFont(QtFont(store.Fonts[FONT_LVHEADER], font()));
    TableView->verticalHeader()->setDefaultSectionSize(QFontMetrics(listFont).height() + 4);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(TableView), static_cast<QAbstractItemView*>(LineView)}) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, Headers->Color(COLOR_BACKGROUND, false));
        palette.setColor(QPalette::Highlight, Headers->Color(COLOR_BACKGROUND, true));
        view->setPalette(palette);
    }
    for (int i = 0; i < HEADER_COLUMNS; ++i) {
        const int width = s.HeaderColumnWidth[static_cast<size_t>(i)];
        // E.g. a saved width of 0 gives 75 px.
        TableView->horizontalHeader()->resizeSection(i, width > 0 ? width : COLUMN_WIDTH_FALLBACK);
    }
}

void THeaderWindow::ColumnResized(int column, int size) {
    // The last column follows the window's width, not the user's hand.
    if (!App || column < 0 || column >= HEADER_COLUMNS - 1 || size <= 0) return;
    // The setting is written in the engine's turn, and the write is dropped once the window has
    // detached.
    Engine_([this, column, size] {
        App->Settings().Settings().HeaderColumnWidth[static_cast<size_t>(column)] = size;
    });
}

// Passes the current options to the marker and the model. The marker then refreshes with the
// model's flag notices suppressed. A changed list is relisted with the selection carried over by
// header pointer, and the flagged rows are repainted.
void THeaderWindow::Refresh() {
    if (!App || !Group) return;
    const THeaderMarkOptions options = HeaderMarkOptionsFrom(App->Settings().Settings());
    Marker->SetOptions(options);
    Headers->SetTagOptions(options, Marker->HasKeywords(*Group));
    Headers->SetRefreshing(true);
    const bool listChanged = Marker->Refresh(*Group);
    Headers->SetRefreshing(false);
    if (listChanged) {
        // Saved as pointers because relisting renumbers the rows.
        const std::vector<THeader*> keep = SelectedHeaders();
        Headers->Relist();
        std::vector<int> rows;
        for (THeader* h : keep)
            if (int row = Headers->RowOf(h); row >= 0) rows.push_back(row);
        SelectRows(rows);
    }
    Headers->RepaintMarked();
    // The menu checks follow the settings, including changes made by ToggleVisibility.
    Action("toggleLockoutVisibility")->setChecked(options.ShowLockouts);
    Action("toggleTooBigVisibility")->setChecked(options.ShowTooBig);
}

// Ends for other groups, or for none, are ignored.
void THeaderWindow::ArticleEnded(const TNewsGroup* group) {
    if (group && group == Group) Refresh();
}

// Sorted by row so that commands and the reader run in list order; rows without a header are
// skipped.
std::vector<THeader*> THeaderWindow::SelectedHeaders() const {
    QModelIndexList rows = TableView->selectionModel()->selectedRows(0);
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<THeader*> headers;
    for (const QModelIndex& index : rows)
        if (THeader* h = Headers->HeaderAt(index.row())) headers.push_back(h);
    return headers;
}

// Replaces the selection with whole rows in range. The first row becomes current without changing
// the selection, and both views scroll to it so that either form shows it.
void THeaderWindow::SelectRows(const std::vector<int>& rows) {
    QItemSelectionModel* selection = TableView->selectionModel();
    QItemSelection chosen;
    for (int row : rows)
        if (row >= 0 && row < Headers->rowCount())
            chosen.select(Headers->index(row, 0), Headers->index(row, HEADER_COLUMNS - 1));
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    if (!rows.empty() && rows.front() >= 0 && rows.front() < Headers->rowCount()) {
        const QModelIndex first = Headers->index(rows.front(), 0);
        selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        TableView->scrollTo(first);
        LineView->scrollTo(first);
    }
}

void THeaderWindow::SelectAll() {
    TableView->selectAll();
}

void THeaderWindow::SelectNone() {
    TableView->clearSelection();
}

// Toggles every cell; e.g. rows 0 and 2 selected out of 4 become 1 and 3.
void THeaderWindow::InvertSelection() {
    if (Headers->rowCount() == 0) return;
    QItemSelection all(Headers->index(0, 0),
                       Headers->index(Headers->rowCount() - 1, HEADER_COLUMNS - 1));
    TableView->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

// Switches between the two pages and keeps the menu check in step.
void THeaderWindow::ToggleLineForm() {
    Pages->setCurrentWidget(LineForm() ? static_cast<QWidget*>(TableView) : LineView);
    Action("toggleLineForm")->setChecked(LineForm());
}

// The selected pointers are taken now, but the command runs in the engine's turn and is followed
// by one Refresh.
void THeaderWindow::ForSelected(void (THeaderMarker::*command)(TNewsGroup&, THeader&)) {
    const std::vector<THeader*> headers = SelectedHeaders();
    Engine_([this, headers, command] {
        for (THeader* h : headers) (Marker.get()->*command)(*Group, *h);
        Refresh();
    });
}

// Runs once per selected header, so two selected headers from one poster run the command twice.
void THeaderWindow::ForAuthors(void (THeaderMarker::*command)(TNewsGroup&, const char*)) {
    const std::vector<THeader*> headers = SelectedHeaders();
    Engine_([this, headers, command] {
        for (THeader* h : headers) (Marker.get()->*command)(*Group, h->Poster);
        Refresh();
    });
}

// Flips the chosen setting between 0 and 1, then refreshes, which relists and resets the menu
// check.
void THeaderWindow::ToggleVisibility(bool lockouts) {
    Engine_([this, lockouts] {
        TSettings& s = App->Settings().Settings();
        int32_t& shown = lockouts ? s.HeadersShowLockouts : s.HeadersShowTooBig;
        shown = shown ? 0 : 1;
        Refresh();
    });
}

// Prefilled with the last search and limited to 255 characters. Accepting resets LastHit to -1, so
// the search starts at row 0.
void THeaderWindow::FindCommand() {
    auto* ask = new QInputDialog(this);
    ask->setObjectName("findDialog");
    ask->setWindowTitle("Find");
    ask->setLabelText("Enter search string:");
    ask->setInputMode(QInputDialog::TextInput);
    ask->setTextValue(FromEngine(SearchText));
    if (auto* edit = ask->findChild<QLineEdit*>()) edit->setMaxLength(255);
    connect(ask, &QInputDialog::textValueSelected, this, [this](const QString& text) {
        // Kept in engine form, cut to 255 characters to match the edit's limit.
        SearchText = ToEngine(text.left(255));
        LastHit = -1;
        FindNext();
    });
    ShowDialog(ask);
}

void THeaderWindow::FindNext() {
    // With nothing to search for, Find-Next opens the Find dialog instead.
    if (SearchText.empty()) return FindCommand();
    // Continues after the last hit and stops at the end without wrapping; e.g. LastHit 4 tests
    // rows 5 onward. A miss leaves LastHit unchanged.
    for (int row = LastHit + 1; row < Headers->rowCount(); ++row) {
        if (HeaderMatchesSearch(*Headers->HeaderAt(row), SearchText)) {
            LastHit = row;
            SelectRows({row});
            return;
        }
    }
    Error("Unable to find any occurance of search string");
}

void THeaderWindow::LockoutCommand() {
    const std::vector<THeader*> headers = SelectedHeaders();
    // With nothing selected, no Lockout Entry window opens.
    if (headers.empty()) return;
    // One Lockout Entry window after the other; a cancelled one ends the
    // round.
    auto step = std::make_shared<std::function<void(size_t)>>();
    QPointer<THeaderWindow> self(this);
    *step = [self, headers, weak = std::weak_ptr<std::function<void(size_t)>>(step)](size_t i) {
        auto strong = weak.lock();
        if (!self || !self->App || !strong) return;
        // Past the last header the round ends with one Refresh; e.g. three headers run i = 0, 1,
        // 2, and i = 3 refreshes.
        if (i >= headers.size()) return self->Refresh();
        // The callback holds a strong reference, so the chain survives while a Lockout Entry
        // window is open after LockoutCommand has returned.
        self->App->News().LockoutEntryCommand(headers[i], [self, strong, i](bool added) {
            if (added)
                (*strong)(i + 1);
            else if (self)
                self->Refresh();
        });
    };
    Engine_([step] { (*step)(0); });
}

// An empty reader disables Read Message again and restores its tooltip.
void THeaderWindow::SetReadMessage(std::function<void(const TNewsGroup&, const THeader&)> reader) {
    Reader = std::move(reader);
    QAction* read = Action("readMessage");
    read->setEnabled(static_cast<bool>(Reader));
    read->setToolTip(Reader ? QString() : QString("Needs the message reader window"));
}

// Opens each selected header in row order.
void THeaderWindow::ReadMessageCommand() {
    if (!Reader || !Group) return;
    for (const THeader* h : SelectedHeaders()) Reader(*Group, *h);
}

// Offers HEADER.LOG in the home directory. The chosen path is converted with the local 8-bit
// encoding, and the file is written in the engine's turn; a failure's text is shown through the
// engine's questions.
void THeaderWindow::SaveHeaderLog() {
    auto* chooser = new QFileDialog(this, "Save Header Log");
    chooser->setObjectName("saveHeaderLogDialog");
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setNameFilter("Header Log (*.LOG)");
    chooser->setDefaultSuffix("LOG");
    chooser->setDirectory(FromEngine(App->StartupValues().HomeDir));
    chooser->selectFile("HEADER.LOG");
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        const std::string file = path.toLocal8Bit().toStdString();
        Engine_([this, file] {
            std::string error;
            if (!WriteHeaderLog(file, *Group, App->GroupStore().Null(), &error))
                App->Status().Questions().Tell(error, "Error");
        });
    });
    ShowDialog(chooser);
}

}  // namespace zorvex
