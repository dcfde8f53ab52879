/*
 * Shows the engine's received-files list in a dialog, with engine work mostly passed through
 * Main.Engine_ calls that check a QPointer to the dialog before touching it. Refresh rebuilds the
 * entry list, records the revision it drew and then reloads the files of the selected entry. Poll
 * runs on a one-second timer and calls Refresh only when the engine's revision differs from Drawn.
 * The Drawing flag keeps selection changes made while redrawing from loading the files a second
 * time. All four buttons go through OnFile, which needs a selected file.
 */
#include "ui/receivedwindow.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/news.h"
#include "app/newsapp.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/picturewindow.h"

namespace zorvex {

namespace {

// Often enough to follow a run, seldom enough to cost nothing: a check is
// one comparison on the loop.
constexpr int WATCH_MS = 1000;

}  // namespace

TReceivedFilesDialog::TReceivedFilesDialog(TMainWindow& window) : QDialog(&window), Main(window) {
    setObjectName("receivedFiles");
    setWindowTitle("Received Files");
    auto* box = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    Entries = new QListWidget(split);
    Entries->setObjectName("entries");
    // Single selection lets the readers below take just the first selected item.
    Entries->setSelectionMode(QAbstractItemView::SingleSelection);
    Entries->setMinimumWidth(320);  // "GROUP: N files, Kk bytes" whole
    Files = new QListWidget(split);
    Files->setObjectName("files");
    Files->setSelectionMode(QAbstractItemView::SingleSelection);
    Files->setMinimumWidth(360);
    split->setStretchFactor(1, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(split, 1);
    auto* side = new QVBoxLayout;
    // Each button stores a member pointer and goes through OnFile, so all four share the check for
    // a selected file.
    auto button = [this, side](const QString& text, const char* name,
                               void (TReceivedFilesDialog::*act)(TReceivedId)) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, act] { OnFile(act); });
        side->addWidget(b);
    };
    button("&View", "view", &TReceivedFilesDialog::View);
    button("&Info", "info", &TReceivedFilesDialog::Info);
    button("&Delete", "delete", &TReceivedFilesDialog::Delete);
    button("&Lockout", "lockout", &TReceivedFilesDialog::Lockout);
    side->addStretch(1);
    row->addLayout(side);
    box->addLayout(row, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName("close");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
    resize(720, 400);

    connect(Entries, &QListWidget::itemSelectionChanged, this, [this] {
        // Skipped while ShowEntries rebuilds the list, because Refresh loads the files itself
        // afterwards.
        if (!Drawing) LoadFiles();
    });
    connect(Files, &QListWidget::itemDoubleClicked, this,
            [this] { OnFile(&TReceivedFilesDialog::View); });
    Watch = new QTimer(this);
    Watch->setInterval(WATCH_MS);
    connect(Watch, &QTimer::timeout, this, &TReceivedFilesDialog::Poll);
    Watch->start();
    Refresh();
}

void TReceivedFilesDialog::Poll() {
    Main.Engine_([self = QPointer<TReceivedFilesDialog>(this), app = Main.App()] {
        // One comparison per tick; nothing is redrawn while the revision matches the one last
        // drawn.
        if (self && app->News().ReceivedFiles().Revision() != self->Drawn) self->Refresh();
    });
}

void TReceivedFilesDialog::Refresh() {
    Main.Engine_([self = QPointer<TReceivedFilesDialog>(this), app = Main.App()] {
        const TReceivedFiles& received = app->News().ReceivedFiles();
        // The rows are built before the dialog is checked. Drawn is then set from the same
        // revision that produced them.
        std::vector<TEntryRow> rows;
        for (const TReceivedEntryLine& line : received.EntryLines())
            rows.push_back({line.Entry, FromEngine(line.Text)});
        if (!self) return;
        self->Drawn = received.Revision();
        self->ShowEntries(rows);
        self->LoadFiles();
    });
}

void TReceivedFilesDialog::ShowEntries(const std::vector<TEntryRow>& rows) {
    // The selection is kept by entry value, not by row, since rows may move between drawings. No
    // match leaves nothing selected, so LoadFiles falls back to the master list.
    const TReceivedEntry keep = SelectedEntry();
    Drawing = true;
    Entries->clear();
    for (const TEntryRow& r : rows) {
        auto* item = new QListWidgetItem(r.Text, Entries);
        item->setData(Qt::UserRole, r.Entry);
        if (r.Entry == keep) {
            Entries->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    Drawing = false;
}

TReceivedEntry TReceivedFilesDialog::SelectedEntry() const {
    const QList<QListWidgetItem*> selected = Entries->selectedItems();
    return selected.isEmpty() ? RECEIVED_MASTER : selected.front()->data(Qt::UserRole).toInt();
}

void TReceivedFilesDialog::LoadFiles() {
    Main.Engine_(
        [self = QPointer<TReceivedFilesDialog>(this), app = Main.App(), entry = SelectedEntry()] {
            const TReceivedFiles& received = app->News().ReceivedFiles();
            std::vector<TFileRow> rows;
            // An entry the engine no longer has gives an empty file list.
            if (const TReceivedGroup* group = received.Entry(entry))
                for (TReceivedId id : group->Files)
                    rows.push_back({id, FromEngine(received.FileLine(id))});
            if (self) self->ShowFiles(rows);
        });
}

void TReceivedFilesDialog::ShowFiles(const std::vector<TFileRow>& rows) {
    // The selection and scroll position are read before clear() loses them.
    const std::optional<TReceivedId> keep = SelectedFile();
    const int scrolled = Files->verticalScrollBar()->value();
    Files->clear();
    for (const TFileRow& r : rows) {
        auto* item = new QListWidgetItem(r.Text, Files);
        item->setData(Qt::UserRole, qulonglong(r.Id));
        if (keep && *keep == r.Id) {
            Files->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    // The scroll range follows the rows only once they are laid out; the
    // position is set after the selection, which may have scrolled.
    Files->doItemsLayout();
    Files->verticalScrollBar()->setValue(scrolled);
}

std::optional<TReceivedId> TReceivedFilesDialog::SelectedFile() const {
    const QList<QListWidgetItem*> selected = Files->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    // Ids are stored in UserRole as qulonglong and converted back here.
    return static_cast<TReceivedId>(selected.front()->data(Qt::UserRole).toULongLong());
}

void TReceivedFilesDialog::OnFile(void (TReceivedFilesDialog::*act)(TReceivedId)) {
    const std::optional<TReceivedId> file = SelectedFile();
    if (file) return (this->*act)(*file);
    Main.Engine_([app = Main.App()] {
        app->Status().Questions().Tell(RECEIVED_NO_SELECTION, RECEIVED_ERROR_TITLE);
    });
}

void TReceivedFilesDialog::View(TReceivedId id) {
    TNewsApp* app = Main.App();
    // The file is looked up directly on the window side. Without an app, or for an unknown id,
    // nothing happens.
    const TReceivedFile* file = app ? app->News().ReceivedFiles().Find(id) : nullptr;
    if (!file) return;
    const std::string path = file->Directory + file->FileName;
    // A file the user deleted gets a message naming its path instead of a viewer.
    if (file->Result == RECEIVED_USER_DELETED) {
        Main.Engine_([app, path] {
            app->Status().Questions().Tell("The file " + path + " was deleted.",
                                           RECEIVED_VIEW_TITLE);
        });
        return;
    }
    OpenPictureWindow(Main, FromEngine(path));
}

void TReceivedFilesDialog::Info(TReceivedId id) {
    Main.Engine_([app = Main.App(), id] {
        const std::string info = app->News().ReceivedFiles().Information(id);
        // Empty information shows no box.
        if (!info.empty()) app->Status().Questions().Tell(info, RECEIVED_INFO_TITLE);
    });
}

void TReceivedFilesDialog::Delete(TReceivedId id) {
    Main.Engine_([self = QPointer<TReceivedFilesDialog>(this), app = Main.App(), id] {
        // The redraw comes from the command's callback whatever its result, and only while the
        // dialog still exists.
        app->News().DeleteReceivedFileCommand(id, [self](bool) {
            if (self) self->Refresh();
        });
    });
}

void TReceivedFilesDialog::Lockout(TReceivedId id) {
    Main.Engine_([app = Main.App(), id] { app->News().LockoutReceivedFileCommand(id); });
}

}  // namespace zorvex
