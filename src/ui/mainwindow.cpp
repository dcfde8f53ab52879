/*
 * The main window shows the group list, the status and log lists, two picture slots and a status
 * bar, and arranges them in one of three layouts. It is also the engine's view. Engine callbacks
 * such as StatusLineAdded, MessageBox, Progress and PictureChanged update these widgets, while
 * menu, toolbar and context-menu commands reach the engine through Engine_, which hands each call
 * to the Qt event loop's Call. Attach must come before any command, because every command checks
 * Engine and does nothing while it is null. Detach removes the reader, header and picture windows
 * and the group model before the engine goes. Dialogs open window-modal without blocking, and
 * their answers go back to the engine through Engine_.
 */
#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QToolBar>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <ctime>

#include "app/groupcommands.h"
#include "app/messagereader.h"
#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "app/statuslog.h"
#include "extras/receivedfiles.h"
#include "image/picture.h"
#include "library/strings.h"
#include "nntp/grouplist.h"
#include "ui/groupmodel.h"
#include "ui/headerwindow.h"
#include "ui/linesmodel.h"
#include "ui/pictureimage.h"
#include "ui/picturewindow.h"
#include "ui/lockoutform.h"
#include "ui/qtloop.h"
#include "ui/readerwindow.h"
#include "ui/commandsets.h"

namespace zorvex {

namespace {

// Every engine string shown in a widget goes through this one conversion, so captions, hints and
// dialog texts all convert the same way.
QString Text(std::string_view text) { return FromEngine(text); }


// Picks the icon from the caption alone. "Error" and any caption that begins with it, such as
// "Error reading", get Critical, as does "Invalid Password". "Confirm" gets Question, and every
// other caption, including an empty one, gets Information.
QMessageBox::Icon IconFor(std::string_view caption) {
    if (caption.starts_with("Error") || caption == "Invalid Password") return QMessageBox::Critical;
    if (caption == "Confirm") return QMessageBox::Question;
    return QMessageBox::Information;
}

}  // namespace

// Only the panes are built here. The menus and the group model wait for Attach, because they need
// the engine.
TMainWindow::TMainWindow(TQtEventLoop& loop, QWidget* parent)
    : QMainWindow(parent), EventLoop(loop) {
    setWindowTitle("Zorvex");
    setObjectName("mainWindow");
    BuildPanes();
    resize(960, 640);
}

TMainWindow::~TMainWindow() = default;

// Creates each pane widget once. ApplyStyle later moves them between splitters, and the call to
// ApplyStyle(0) at the end gives the window a layout before any engine is attached.
void TMainWindow::BuildPanes() {
    StatusLines = new TLinesModel(this);
    LogLines = new TLinesModel(this);

    // With a null model the view is left without one. Attach gives the group list its model once
    // the engine's group store exists.
    auto makeList = [this](const char* name, TLinesModel* model) {
        auto* view = new QListView(this);
        view->setObjectName(name);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A long line scrolls sideways instead of losing its end.
        view->setTextElideMode(Qt::ElideNone);
        if (model) view->setModel(model);
        return view;
    };
    StatusList = makeList("statusList", StatusLines);
    LogList = makeList("logList", LogLines);
    GroupList = makeList("groupList", nullptr);
    // Several groups can be selected at once. Delete, Enable/Disable, Jump-To and Headers read
    // them back through SelectedGroups in ascending row order.
    GroupList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The log and group lists build a fresh menu on each right-click (LogContextMenu,
    // GroupContextMenu) instead of using a fixed one.
    LogList->setContextMenuPolicy(Qt::CustomContextMenu);
    GroupList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LogList, &QWidget::customContextMenuRequested, this, &TMainWindow::LogContextMenu);
    connect(GroupList, &QWidget::customContextMenuRequested, this,
            &TMainWindow::GroupContextMenu);

    // Each image slot: its caption over the picture.
    Slots = new QWidget(this);
    auto* slotBox = new QVBoxLayout(Slots);
    slotBox->setContentsMargins(0, 0, 0, 0);
    // With the Ignored size policy, a picture label's pixmap does not push its pane wider or
    // taller. PictureChanged scales each pixmap to the label's current size instead, and the
    // stretch of 1 splits the height evenly between the two pictures.
    auto makeSlot = [this, slotBox](const char* name, const char* caption, QLabel** label,
                                    QLabel** picture) {
        *label = new QLabel(caption, Slots);
        (*label)->setObjectName(QString(name) + "Caption");
        *picture = new QLabel(Slots);
        (*picture)->setObjectName(name);
        (*picture)->setFrameShape(QFrame::StyledPanel);
        (*picture)->setAlignment(Qt::AlignCenter);
        (*picture)->setMinimumSize(160, 120);
        (*picture)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        slotBox->addWidget(*label);
        slotBox->addWidget(*picture, 1);
    };
    // The caption text is only a starting value. UpdateCaptions appends the slot's file name once
    // an engine is attached.
    makeSlot("currentSlot", "Current: ", &CurrentSlot, &CurrentPicture);
    makeSlot("previousSlot", "Previous: ", &PreviousSlot, &PreviousPicture);


    // A range of 0..1 at value 0 shows an empty bar rather than Qt's busy animation, which a 0..0
    // range would give. ArticleStarted and ExpectCount set the real range later.
    Bar = new QProgressBar(this);
    Bar->setObjectName("progressBar");
    Bar->setRange(0, 1);
    Bar->setValue(0);
    Bar->setTextVisible(false);
    Bar->setMaximumWidth(220);
    Hint = new QLabel(this);
    Hint->setObjectName("hintLine");
    Indicator = new QLabel(this);
    Indicator->setObjectName("indicator");
    Indicator->setMinimumWidth(48);
    Indicator->setAlignment(Qt::AlignCenter);
    ArticleLabel = new QLabel(this);
    ArticleLabel->setObjectName("articleLabel");
    // The hint takes whatever width is left, and the article label, bar and indicator stay at the
    // right edge.
    statusBar()->addWidget(Hint, 1);
    statusBar()->addPermanentWidget(ArticleLabel);
    statusBar()->addPermanentWidget(Bar);
    statusBar()->addPermanentWidget(Indicator);
    ApplyStyle(0);
}

// Any style outside 0..2 falls back to 0, so -1 or 5 gives the wide layout. The four panes are
// unparented first so they survive when the old splitter tree is deleted below. Attach calls this
// again with the saved style.
void TMainWindow::ApplyStyle(int style) {
    Style = style < 0 || style > 2 ? 0 : style;
    // Take the panes out and put them back in this layout's places; the
    // old splitters go with everything else in them.
    for (QWidget* w : {static_cast<QWidget*>(GroupList), static_cast<QWidget*>(StatusList),
                       static_cast<QWidget*>(LogList), Slots})
        w->setParent(nullptr);
    // Deleting the outer splitter also deletes the inner Lists splitter it held. The panes taken
    // out above are no longer its children, so they are kept.
    delete Outer;
    Outer = new QSplitter(Style == 1 ? Qt::Vertical : Qt::Horizontal);
    Outer->setObjectName("layout");
    // Style 1 has no inner splitter. The pointer is cleared so it never refers to the splitter
    // just deleted.
    Lists = nullptr;
    if (Style == 1) {
        // Narrow screens: one column, no picture slots.
        Outer->addWidget(GroupList);
        Outer->addWidget(StatusList);
        Outer->addWidget(LogList);
        Outer->setSizes({120, 220, 220});
        // Slots still needs a parent in this layout, or it would stand alone as a top-level
        // widget. While it is hidden, PicturePane returns false.
        Slots->setParent(this);
        Slots->setVisible(false);
    } else {
        Lists = new QSplitter(Qt::Vertical);
        if (Style == 2) {
            // The pictures large, the three lists beside them.
            Lists->addWidget(GroupList);
            Lists->addWidget(StatusList);
            Lists->addWidget(LogList);
            Outer->addWidget(Lists);
            Outer->addWidget(Slots);
            Outer->setSizes({560, 400});
        } else {
            // Wide: groups | status over log | pictures.
            Outer->addWidget(GroupList);
            Lists->addWidget(StatusList);
            Lists->addWidget(LogList);
            Outer->addWidget(Lists);
            Outer->addWidget(Slots);
            Outer->setSizes({280, 480, 200});
        }
        Slots->setVisible(true);
    }
    // Changing a widget's parent hides it in Qt, so the three lists are shown again. Slots was
    // shown or hidden in the branch above.
    for (QWidget* w : {static_cast<QWidget*>(GroupList), static_cast<QWidget*>(StatusList),
                       static_cast<QWidget*>(LogList)})
        w->setVisible(true);
    setCentralWidget(Outer);
    // The lists keep their last line in sight in the new places.
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (QListView* list : {StatusList, LogList})
                if (list->currentIndex().isValid()) list->scrollTo(list->currentIndex());
        },
        Qt::QueuedConnection);
}

// The order matters. The model needs the store, the menus must exist before InstallCommandSets
// looks them up, and the position is restored before NoResize fixes the size, so the fixed size is
// the restored one.
void TMainWindow::Attach(TNewsApp& app) {
    Engine = &app;
    Groups = new TGroupListModel(app.GroupStore(), this);
    GroupList->setModel(Groups);
    const TSettings& s = app.Settings().Settings();
    ApplyStyle(s.Style);
    BuildMenus();
    RestorePosition();
    // -noresize: the frame keeps the size it starts with.
    if (app.StartupValues().Switches.NoResize) setFixedSize(size());
    UpdateCaptions();
}

void TMainWindow::Detach() {
    // Reader windows close their connections on the loop while it is there.
    for (TReaderWindow* reader : findChildren<TReaderWindow*>()) delete reader;
    // The header listing window follows the store, which goes with the engine.
    for (THeaderWindow* headers : findChildren<THeaderWindow*>()) delete headers;
    // The picture windows read with the engine's keys and settings.
    ClosePictureWindows(*this);
    // The model is taken off the view before it is deleted, so the view never refers to a deleted
    // model.
    GroupList->setModel(nullptr);
    delete Groups;
    Groups = nullptr;
    // With Engine null, every command, UpdateCaptions, PicturePane and RecordPosition does nothing
    // from now on.
    Engine = nullptr;
}

// Without a primary screen, a 1024x768 screen is assumed. The saved rectangle has inclusive edges,
// so left 100 and right 1059 give a width of 960.
void TMainWindow::RestorePosition() {
    const TSettings& s = Engine->Settings().Settings();
    QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry()
                                                 : QRect(0, 0, 1024, 768);
    if (!SavedPositionUsable(s, screen.width(), screen.height())) return;
    move(s.PosLeft, s.PosTop);
    resize(s.PosRight - s.PosLeft + 1, s.PosBottom - s.PosTop + 1);
}

// This is the inverse of RestorePosition. A width of 960 at left 100 is stored as right 1059, so a
// restore reproduces the same rectangle. Only the engine's settings object in memory is changed.
void TMainWindow::RecordPosition() {
    if (!Engine) return;
    TSettings& s = Engine->Settings().Settings();
    // The restored rectangle, also while minimised or maximised.
    QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    s.PosLeft = r.left();
    s.PosTop = r.top();
    s.PosRight = r.left() + r.width() - 1;
    s.PosBottom = r.top() + r.height() - 1;
}

// Searches every child of the window by object name and returns null when there is no match.
// GroupContextMenu relies on that null to skip commands that were never installed.
QAction* TMainWindow::Action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

// The search covers only menus under the menu bar.
QMenu* TMainWindow::Menu(const QString& objectName) const {
    return menuBar()->findChild<QMenu*>(objectName);
}

// The object name is the key that Action and GroupContextMenu use. An empty key sequence leaves
// the action with no shortcut. Because the window is the connection's context, the slot is dropped
// when the window is destroyed.
QAction* TMainWindow::AddCommand(QMenu* menu, const char* name, const QString& text,
                                 std::function<void()> slot, const QKeySequence& keys) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    if (!keys.isEmpty()) a->setShortcut(keys);
    connect(a, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
    return a;
}

// The menu bar is cleared first, so a second call rebuilds the menus instead of adding copies. The
// toolbar is created once and then cleared. Configure and Help start empty, and
// InstallCommandSets, which runs last, finds them by object name.
void TMainWindow::BuildMenus() {
    menuBar()->clear();
    auto menu = [this](const char* name, const char* title) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(name);
        return m;
    };
    auto add = [this](QMenu* m, const char* name, const QString& text, auto slot,
                      const QKeySequence& keys = {}) {
        // Turns a member-function pointer into the slot AddCommand expects. The captured this is
        // the window itself.
        return AddCommand(m, name, text, [this, slot] { (this->*slot)(); }, keys);
    };
    QMenu* file = menu("fileMenu", "&File");
    add(file, "connect", "&Connect", &TMainWindow::Connect);
    add(file, "disconnect", "&Disconnect", &TMainWindow::Disconnect);
    add(file, "gracefulDisconnect", "&Graceful Disconnect", &TMainWindow::GracefulDisconnect);
    file->addSeparator();
    add(file, "decodeFile", "D&ecode File...", &TMainWindow::DecodeFile);
    add(file, "catalogAllGroups", "C&atalog all groups", &TMainWindow::CatalogAllGroups);
    file->addSeparator();
    add(file, "exit", "E&xit", &TMainWindow::ExitCommand);

    // The two buttons of the main window, with their hints.
    if (!Buttons) {
        Buttons = addToolBar("Commands");
        Buttons->setObjectName("buttons");
        Buttons->setMovable(false);
    }
    Buttons->clear();
    // The toolbar reuses the File menu's own QAction objects, so button and menu item share
    // shortcut, state and trigger. Action("connect") is found because the File menu was built just
    // above.
    QAction* connectNow = Action("connect");
    connectNow->setStatusTip(Text(LoadStringResource(1102)));
    Buttons->addAction(connectNow);
    Buttons->addAction(Action("disconnect"));

    QMenu* groups = menu("groupsMenu", "&Groups");
    add(groups, "addGroup", "&Add...", &TMainWindow::AddGroup);
    add(groups, "deleteGroup", "&Delete", &TMainWindow::DeleteGroups);
    add(groups, "enableGroup", "&Enable / Disable", &TMainWindow::ToggleGroups);
    add(groups, "promoteGroup", "&Promote", &TMainWindow::PromoteGroup);
    add(groups, "demoteGroup", "De&mote", &TMainWindow::DemoteGroup);
    add(groups, "sortGroups", "&Sort", &TMainWindow::SortGroups);
    groups->addSeparator();
    add(groups, "jumpTo", "&Jump-To", &TMainWindow::JumpTo);
    add(groups, "headers", "&Headers", &TMainWindow::OpenHeaders);

    // The image slots' menus: the picture being received and the one before.
    QMenu* current = menu("currentMenu", "C&urrent");
    // Both slot menus call one lockout command, and the flag chooses the Previous picture over the
    // Current one.
    AddCommand(current, "lockoutCurrent", "&Lockout...", [this] { LockoutArticle(false); });
    AddCommand(current, "deleteCurrent", "&Delete...", [this] { DeleteCurrent(); });
    QMenu* previous = menu("previousMenu", "&Previous");
    AddCommand(previous, "lockoutPrevious", "&Lockout...", [this] { LockoutArticle(true); });

    menu("configureMenu", "&Configure");
    menu("helpMenu", "&Help");
    InstallCommandSets(*this);
}

// Commands and dialog answers in this file reach the engine only through this call on the event
// loop, never by calling the engine directly from a Qt handler.
void TMainWindow::Engine_(std::function<void()> call) { EventLoop.Call(std::move(call)); }

// The dialog deletes itself when it closes. open() returns at once, unlike exec(), so each caller
// reads the answer in a finished handler. Open remembers the latest dialog.
void TMainWindow::ShowDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    Open = dialog;
    dialog->open();
}

// ---- the view ----

void TMainWindow::StatusLineAdded(std::string_view line, bool firstDropped) {
    // The selected row is -1 when nothing is selected. It and the old row count are read before
    // Append, because Append may drop the first line and shift every row up by one.
    const int selected = StatusList->currentIndex().isValid() ? StatusList->currentIndex().row() : -1;
    const int before = StatusLines->rowCount();
    StatusLines->Append(line, nullptr, firstDropped);
    // A negative result leaves the selection and the scroll position as they were.
    const int follow = FollowSelection(selected, before, firstDropped);
    if (follow >= 0) {
        StatusList->setCurrentIndex(StatusLines->index(follow));
        StatusList->scrollTo(StatusLines->index(follow));
    }
}

void TMainWindow::LogLineAdded(std::string_view line, const THeader* header, bool firstDropped) {
    // Same steps as StatusLineAdded, except that the log line also keeps its header so the
    // context-menu commands can reach its article.
    const int selected = LogList->currentIndex().isValid() ? LogList->currentIndex().row() : -1;
    const int before = LogLines->rowCount();
    LogLines->Append(line, header, firstDropped);
    const int follow = FollowSelection(selected, before, firstDropped);
    if (follow >= 0) {
        LogList->setCurrentIndex(LogLines->index(follow));
        LogList->scrollTo(LogLines->index(follow));
    }
}

void TMainWindow::ShowHint(std::string_view text) { Hint->setText(Text(text)); }

void TMainWindow::MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                             TBoxReply reply) {
    // Any style not listed keeps the single Ok button.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (style) {
        case BOX_OK_CANCEL:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case BOX_YES_NO:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case BOX_YES_NO_CANCEL:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        default:
            break;
    }
    auto* box = new QMessageBox(IconFor(caption), Text(caption), Text(text), buttons, this);
    box->setObjectName("question");
    connect(box, &QDialog::finished, this, [this, box, style, reply](int) {
        // If the box closes without a button, for example by Escape or the window's close button,
        // clickedButton gives NoButton. The answer then stays at SafeAnswer for this style.
        TBoxAnswer answer = SafeAnswer(style);
        switch (box->standardButton(box->clickedButton())) {
            case QMessageBox::Ok:
                answer = ANSWER_OK;
                break;
            case QMessageBox::Cancel:
                answer = ANSWER_CANCEL;
                break;
            case QMessageBox::Yes:
                answer = ANSWER_YES;
                break;
            case QMessageBox::No:
                answer = ANSWER_NO;
                break;
            default:
                break;
        }
        // The reply may be empty. The chosen answer is copied into the queued call, so it outlives
        // the box.
        if (reply) Engine_([reply, answer] { reply(answer); });
    });
    ShowDialog(box);
}

void TMainWindow::AskText(std::string_view title, std::string_view prompt, size_t maxLength,
                          TTextReply reply) {
    auto* ask = new QInputDialog(this);
    ask->setObjectName("askText");
    ask->setWindowTitle(Text(title));
    ask->setLabelText(Text(prompt));
    ask->setInputMode(QInputDialog::TextInput);
    if (auto* edit = ask->findChild<QLineEdit*>())
        edit->setMaxLength(static_cast<int>(std::min<size_t>(maxLength, 32767)));
    connect(ask, &QDialog::finished, this, [this, ask, maxLength, reply](int result) {
        std::optional<std::string> answer;
        if (result == QDialog::Accepted) {
            std::string text = ToEngine(ask->textValue());
            // The edit's limit counts UTF-16 units, but the converted string is measured in bytes.
            // The text is cut again so the engine never gets more than maxLength bytes.
            if (text.size() > maxLength) text.resize(maxLength);
            answer = std::move(text);
        }
        if (reply) Engine_([reply, answer] { reply(answer); });
    });
    ShowDialog(ask);
}

void TMainWindow::EditLockoutForm(const TLockoutForm& form, TLockoutReply reply) {
    auto* dialog = new TLockoutFormDialog(form, this);
    // The form is copied out of the dialog in its finished handler, and the copy, or nullopt on
    // Cancel, travels to the engine.
    connect(dialog, &QDialog::finished, this, [this, dialog, reply](int result) {
        std::optional<TLockoutForm> answer;
        if (result == QDialog::Accepted) answer = dialog->Form();
        if (reply) Engine_([reply, answer] { reply(answer); });
    });
    ShowDialog(dialog);
}

void TMainWindow::ShowIndicator(std::string_view text) { Indicator->setText(Text(text)); }

void TMainWindow::ArticleStarted(long long number, int lines) {
    // An article with zero or negative lines gets the range 0..1, not 0..0, so the bar stays a
    // plain bar instead of turning into a busy indicator.
    ArticleLines = lines;
    ArticleLabel->setText(QString("Article %1").arg(number));
    Bar->setRange(0, lines > 0 ? lines : 1);
    Bar->setValue(0);
    Bar->setTextVisible(true);
}

void TMainWindow::ArticleEnded() {
    // Between articles the bar shows nothing rather than a stale figure.
    ArticleLabel->clear();
    Bar->setValue(0);
    Bar->setTextVisible(false);
    UpdateCaptions();
}

void TMainWindow::GroupShown(std::string_view name, long long last) {
    ArticleLabel->setText(QString("%1 (last %2)").arg(Text(name)).arg(last));
}

void TMainWindow::ExpectCount(long count) {
    // QProgressBar takes an int, so counts above INT32_MAX are capped. A count of 0 or less gives
    // the range 0..1.
    Bar->setRange(0, count > 0 ? static_cast<int>(std::min<long>(count, INT32_MAX)) : 1);
    Bar->setValue(0);
    Bar->setTextVisible(true);
}

void TMainWindow::Progress(const TProgress& progress) {
    // The received lines are clamped to 0..maximum, so 150 lines of a 120-line article show a full
    // bar and a negative count shows an empty one.
    const int value = std::min(progress.LinesReceived, Bar->maximum());
    Bar->setValue(std::max(value, 0));
    UpdateCaptions();
}

// Returns false when the slots are hidden, no engine is attached or the viewer is off, and then
// leaves width and height untouched. Otherwise the size is at least 64x48, even before the label
// has been laid out.
bool TMainWindow::PicturePane(int* width, int* height) {
    // Hidden in the narrow layout: no picture is decoded for it.
    if (!Slots->isVisible() || !Engine || !Engine->Settings().Settings().ViewerEnable) return false;
    *width = std::max(CurrentPicture->width(), 64);
    *height = std::max(CurrentPicture->height(), 48);
    return true;
}

namespace {

QPixmap PixmapOf(const TPicture& picture) { return QPixmap::fromImage(ImageOf(picture)); }

}  // namespace

void TMainWindow::PictureChanged(const TPicture& picture) {
    // A new picture moved the one before it to the Previous slot.
    if (picture.Path != ShownCurrent) {
        ShownCurrent = picture.Path;
        const QPixmap before = Engine ? PixmapOf(Engine->ImageSlots().Previous) : QPixmap();
        // A null pixmap clears the Previous slot; any other is scaled to the label with its aspect
        // ratio kept.
        PreviousPicture->setPixmap(before.isNull() ? QPixmap()
                                                   : before.scaled(PreviousPicture->size(),
                                                                   Qt::KeepAspectRatio,
                                                                   Qt::SmoothTransformation));
    }
    const QPixmap now = PixmapOf(picture);
    // When the new picture gives no image, the Current slot keeps its last pixmap.
    if (!now.isNull())
        CurrentPicture->setPixmap(
            now.scaled(CurrentPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    UpdateCaptions();
}

void TMainWindow::CatalogPageStarted(std::string_view file) {
    ShowHint(std::string("Processing Catalog Images: ") + std::string(file));
}

void TMainWindow::UpdateCaptions() {
    if (!Engine) return;
    // The slot captions show only the part after the last '/', or the whole path when it has no
    // slash. An empty path leaves just "Current: ".
    auto name = [](const TPicture& p) {
        const std::string& path = p.Path;
        size_t slash = path.rfind('/');
        return Text(slash == std::string::npos ? path : path.substr(slash + 1));
    };
    CurrentSlot->setText("Current: " + name(Engine->ImageSlots().Current));
    PreviousSlot->setText("Previous: " + name(Engine->ImageSlots().Previous));
}

// ---- commands ----

void TMainWindow::Connect() {
    if (Engine) Engine_([this] { Engine->News().ConnectCommand(); });
}

void TMainWindow::Disconnect() {
    if (Engine) Engine_([this] { Engine->News().DisconnectCommand(); });
}

void TMainWindow::GracefulDisconnect() {
    if (Engine) Engine_([this] { Engine->News().GracefulDisconnectCommand(); });
}

void TMainWindow::ExitCommand() {
    if (Engine) Engine_([this] {
        RecordPosition();
        Engine->Exit();
    });
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window is the Exit command; the loop ends after it.
    if (Engine && !Engine->Exited()) {
        ExitCommand();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainWindow::changeEvent(QEvent* event) { QMainWindow::changeEvent(event); }

// Rows are returned in ascending order whatever order they were clicked in. The list is empty when
// the view has no selection model.
std::vector<int> TMainWindow::SelectedGroups() const {
    std::vector<int> rows;
    if (!GroupList->selectionModel()) return rows;
    for (const QModelIndex& index : GroupList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString TMainWindow::CurrentGroupName() const {
    return Groups && GroupList->currentIndex().isValid()
               ? Groups->NameAt(GroupList->currentIndex().row())
               : QString();
}

void TMainWindow::RefreshGroups(const QString& keepName) {
    if (!Groups) return;
    // The name is read before Refresh, because the rows may move. An empty keepName means the
    // current group. If the name is not found, the selection is left alone.
    const QString name = keepName.isEmpty() ? CurrentGroupName() : keepName;
    Groups->Refresh();
    const int row = Groups->RowOfName(name);
    if (row >= 0) GroupList->setCurrentIndex(Groups->index(row));
}

void TMainWindow::AddGroup() {
    if (!Engine) return;
    // The question is asked on the engine side, and its callback runs there with nullopt when the
    // user cancels. The trimmed name goes to a queued RefreshGroups so the new group is selected.
    Engine_([this] {
        TQuestionQueue& ask = Engine->Status().Questions();
        ask.AskText("Add NewsGroup", "NewsGroup Name:", GROUP_NAME_ADD_MAX,
                    [this](std::optional<std::string> name) {
                        if (!name || !Engine) return;
                        std::vector<std::string> refused;
                        Engine->Groups().AddGroups({*name}, Engine->Settings(), &refused);
                        if (!refused.empty())
                            Engine->Status().Questions().Tell(
                                "Not a group name that can be added: \"" + refused.front() + "\"",
                                "Error");
                        QMetaObject::invokeMethod(
                            this, [this, n = Text(*name)] { RefreshGroups(n.trimmed()); },
                            Qt::QueuedConnection);
                    });
    });
}

void TMainWindow::DeleteGroups() {
    if (!Engine) return;
    // The selection is taken now, on the window side, so clicks made after the command was chosen
    // do not change which groups are deleted.
    const std::vector<int> selection = SelectedGroups();
    Engine_([this, selection] {
        Engine->Groups().DeleteGroups(
            selection, [this] { return Engine->News().DownloadingGroup(); },
            Engine->Status().Questions(), Engine->Settings(), [this](bool) {
                QMetaObject::invokeMethod(this, [this] { RefreshGroups(); },
                                          Qt::QueuedConnection);
            });
    });
}

void TMainWindow::ToggleGroups() {
    if (!Engine) return;
    const std::vector<int> selection = SelectedGroups();
    Engine_([this, selection] {
        // This runs inside the engine call, so the list is refreshed right after the toggle.
        Engine->Groups().ToggleEnabled(selection, Engine->Settings());
        RefreshGroups();
    });
}

void TMainWindow::PromoteGroup() {
    if (!Engine || !GroupList->currentIndex().isValid()) return;
    const int row = GroupList->currentIndex().row();
    // The name is kept so the selection follows the group to its new row after the promote.
    const QString name = CurrentGroupName();
    Engine_([this, row, name] {
        Engine->Groups().Promote(row, Engine->Status().Questions(), Engine->Settings());
        RefreshGroups(name);
    });
}

void TMainWindow::DemoteGroup() {
    if (!Engine || !GroupList->currentIndex().isValid()) return;
    const int row = GroupList->currentIndex().row();
    const QString name = CurrentGroupName();
    Engine_([this, row, name] {
        Engine->Groups().Demote(row, Engine->Status().Questions(), Engine->Settings());
        RefreshGroups(name);
    });
}

void TMainWindow::SortGroups() {
    if (!Engine) return;
    // Sorting reorders the rows, so the selection is restored by name, not by row.
    const QString name = CurrentGroupName();
    Engine_([this, name] {
        Engine->Groups().Sort(Engine->Status().Questions(), Engine->Settings(), [this, name](bool) {
            QMetaObject::invokeMethod(this, [this, name] { RefreshGroups(name); },
                                      Qt::QueuedConnection);
        });
    });
}

void TMainWindow::JumpTo() {
    if (!Engine) return;
    const std::vector<int> selection = SelectedGroups();
    // The selected rows are handed to the engine as they stood when the command was chosen.
    Engine_([this, selection] { Engine->News().JumpToCommand(selection); });
}

void TMainWindow::OpenHeaders() {
    if (!Engine) return;
    const std::vector<int> rows = SelectedGroups();
    Engine_([this, rows] {
        TQuestionQueue& ask = Engine->Status().Questions();
        if (Engine->News().HeaderWindowOpen()) return ask.Tell(LoadStringResource(8006), "Error");
        // Only the first selected row is opened. The early returns report either that a header
        // window is already open or that no group is selected.
        TNewsGroup* group = rows.empty() ? nullptr : Engine->GroupStore().GetGroup(rows.front());
        if (!group) return ask.Tell(LoadStringResource(8005), "Error");
        auto* window = new THeaderWindow(*this, *Engine, *group);
        window->SetReadMessage(
            [this](const TNewsGroup& g, const THeader& h) { OpenReader(g, h); });
        window->show();
    });
}

void TMainWindow::DeleteCurrent() {
    if (!Engine) return;
    // The path is taken now, so the command acts on the picture shown when it was chosen, even if
    // Current changes before the engine runs it.
    const std::string path = Engine->ImageSlots().Current.Path;
    Engine_([this, path] { Engine->News().DeleteCurrentFileCommand(path); });
}

void TMainWindow::DecodeFile() {
    if (!Engine) return;
    if (Engine->News().IsConnected()) {
        // Its lines would land in the middle of the article being received.
        Engine_([this] {
            Engine->Status().Questions().Tell(
                "A file cannot be decoded while articles are being received: disconnect first.",
                "Decode File");
        });
        return;
    }
    // The connection is checked again when a file is chosen, since a connection may start while
    // the dialog is open.
    auto* chooser = new QFileDialog(this, "Decode File");
    chooser->setObjectName("decodeFile");
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setDirectory(FromEngine(Engine->StartupValues().HomeDir));
    chooser->resize(760, 480);  // room for the size and date columns
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // The chosen path is passed as local 8-bit bytes, as other file names on this side are.
        const std::string file = path.toLocal8Bit().toStdString();
        Engine_([this, file] {
            if (!Engine->News().IsConnected()) Engine->News().DecodeFile(file);
        });
    });
    ShowDialog(chooser);
}

void TMainWindow::CatalogAllGroups() {
    if (Engine) Engine_([this] { Engine->News().CatalogAllGroupsCommand(); });
}

void TMainWindow::LockoutArticle(bool previous) {
    if (Engine) Engine_([this, previous] { Engine->News().LockoutArticleCommand(previous); });
}

void TMainWindow::ExplainLogRow(int row) {
    if (!Engine) return;
    // The text is read before queueing, and the row goes with it. A row below zero, from a click
    // under the last line, gets the NO_LINE_SELECTED message.
    const std::string line = ToEngine(LogLines->TextAt(row));
    Engine_([this, line, row] {
        if (row < 0) {
            Engine->Status().Questions().Tell(TStatusLog::NO_LINE_SELECTED, "Error");
            return;
        }
        TLogExplanation why = TStatusLog::ExplainLogLine(line);
        Engine->Status().Questions().Tell(why.Text, why.Caption);
    });
}

// Scans the engine's master list for the received file whose header is the one this log line
// keeps. The comparison is by pointer, and the last match wins. Returns null when there is no
// engine or the line has no header.
const TReceivedFile* TMainWindow::ReceivedFileOf(int row) const {
    const THeader* header = LogLines->HeaderAt(row);
    if (!Engine || !header) return nullptr;
    TReceivedFiles& received = Engine->News().ReceivedFiles();
    const TReceivedFile* found = nullptr;
    for (TReceivedId id : received.Master().Files)
        if (const TReceivedFile* f = received.Find(id); f && f->Header == header) found = f;
    return found;
}

void TMainWindow::LogInfo(int row) {
    const TReceivedFile* file = ReceivedFileOf(row);
    // A log line with no received file gets the line's explanation instead of file details.
    if (!file) return ExplainLogRow(row);
    const std::string info = ReceivedFileInformation(*file);
    Engine_([this, info] { Engine->Status().Questions().Tell(info, RECEIVED_INFO_TITLE); });
}

void TMainWindow::LogView(int row) {
    const TReceivedFile* file = ReceivedFileOf(row);
    // A file that was deleted, or that the user deleted, falls back to the line's explanation. The
    // path is the directory and file name joined with no separator added.
    if (!file || file->Deleted || file->Result == RECEIVED_USER_DELETED) return ExplainLogRow(row);
    OpenPictureWindow(*this, FromEngine(file->Directory + file->FileName));
}

void TMainWindow::LogContextMenu(const QPoint& at) {
    const QModelIndex index = LogList->indexAt(at);
    // A click below the last line gives row -1, and each action below handles that by explaining
    // instead.
    const int row = index.isValid() ? index.row() : -1;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction("View", this, [this, row] { LogView(row); })->setObjectName("logView");
    menu->addAction("Lockout", this, [this, row] { LogLockout(row); })->setObjectName("logLockout");
    menu->addAction("Info", this, [this, row] { LogInfo(row); })->setObjectName("logInfo");
    menu->addAction("Read Message", this, [this, row] { LogReadMessage(row); })
        ->setObjectName("logReadMessage");
    // popup(), not exec(): no nested loop while the engine may be running.
    menu->popup(LogList->viewport()->mapToGlobal(at));
}

void TMainWindow::LogLockout(int row) {
    const THeader* header = LogLines->HeaderAt(row);
    // Lines without a header are explained instead. The header pointer itself is what the engine's
    // lockout receives.
    if (!Engine || !header) return ExplainLogRow(row);
    Engine_([this, header] { Engine->News().LockoutEntryCommand(header); });
}

void TMainWindow::LogReadMessage(int row) {
    const THeader* header = LogLines->HeaderAt(row);
    if (!Engine || !header) return ExplainLogRow(row);
    TNewsStore& store = Engine->GroupStore();
    const TReceivedFile* file = ReceivedFileOf(row);
    // The group is looked up first by the received file's group name, then by the header itself
    // through GroupOfHeader.
    TNewsGroup* group = file ? store.FindGroup(file->GroupName.c_str()) : nullptr;
    if (!group) group = GroupOfHeader(store, header);
    if (!group) {
        Engine_([this] {
            Engine->Status().Questions().Tell(
                "The group of this line's article is no longer in the group list.", "Error");
        });
        return;
    }
    OpenReader(*group, *header);
}

void TMainWindow::OpenReader(const TNewsGroup& group, const THeader& header) {
    if (!Engine) return;
    // Copies: the walk may move on while the window reads.
    const char* subject = header.Subject;
    // The store's Null() string marks a subject that is not known, so the reader gets an empty
    // subject in that case. A null group name becomes an empty string.
    const bool known = subject && subject != Engine->GroupStore().Null();
    auto* reader = new TReaderWindow(*this, group.Name ? group.Name : "", header.Number,
                                     known ? Text(subject) : QString());
    reader->show();
    reader->raise();
}

void TMainWindow::GroupContextMenu(const QPoint& at) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu reuses the window's own actions by object name. Any name with no installed action
    // is skipped, because Action returns null for it.
    for (const char* name : {"addGroup", "browseNewsrc", "deleteGroup", "enableGroup",
                             "promoteGroup", "demoteGroup", "sortGroups", "jumpTo", "pointers",
                             "similarGroups", "headers"})
        if (QAction* a = Action(name)) menu->addAction(a);
    menu->popup(GroupList->viewport()->mapToGlobal(at));
}


}  // namespace zorvex
