/*
 * Shows the pictures of one directory as thumbnails and loads their bitmaps only as they come near
 * the view. TThumbnailModel holds the catalog entries, a cache of shrunken bitmaps keyed by path,
 * and the error text of rows that failed. Until a row's bitmap or error arrives, it shows a grey
 * placeholder. TIndexWindow gathers scroll, resize and show notices through a zero-delay
 * single-shot timer into one Fill pass. That pass cancels requests for rows out of reach and asks
 * the reader for the rest, rows in sight first; each answer comes back through Arrived, which
 * repaints that one row.
 */
#include "ui/indexwindow.h"

#include <QEvent>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <cstring>

#include "app/newsapp.h"
#include "library/strings.h"
#include "ui/catalogdialogs.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/pictureimage.h"
#include "ui/picturewindow.h"
#include "ui/qtloop.h"

namespace zorvex {

namespace {

QString Text(std::string_view text) {
    return FromEngine(text);
}

// A square of side pixels filled with fill, with a grey one-pixel frame and mark centred in it
// when given; the model builds its waiting and broken thumbnails from it.
QPixmap Placeholder(int side, const QColor& fill, const QString& mark) {
    QPixmap p(side, side);
    p.fill(fill);
    QPainter paint(&p);
    paint.setPen(Qt::gray);
    paint.drawRect(0, 0, side - 1, side - 1);
    if (!mark.isEmpty()) paint.drawText(p.rect(), Qt::AlignCenter, mark);
    return p;
}

// Only what the box needs is kept: the loader halves, the rest is done here.
void ShrinkToBox(TPicture& picture, int side) {
    const TBitmap* b = picture.Bitmap.get();
    // Nothing is done without a bitmap or when it already fits: in a 128 box, a 300x200 bitmap is
    // scaled, a 100x80 one is kept.
    if (!b || (b->Width <= side && b->Height <= side)) return;
    // KeepAspectRatio fits the longer side to the box, so 300x200 into 128 gives 128x85; RGB888
    // gives the three bytes per pixel that Pixels is sized for.
    const QImage small = ImageOf(b)
                             .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB888);
    auto out = std::make_unique<TBitmap>();
    out->Width = small.width();
    out->Height = small.height();
    out->Pixels.resize(static_cast<size_t>(out->Width) * out->Height * 3);
    // The copy goes row by row because QImage pads each scan line to a multiple of four bytes
    // while Pixels has no padding: an 85-pixel row is 255 bytes here but 256 in the image.
    for (int y = 0; y < out->Height; ++y)
        std::memcpy(out->Row(y), small.constScanLine(y), static_cast<size_t>(out->Width) * 3);
    picture.Bitmap = std::move(out);
}

}  // namespace

// ---- TThumbnailModel ----

TThumbnailModel::TThumbnailModel(std::vector<TCatalogPicture> pictures, int box, QObject* parent)
    : QAbstractListModel(parent),
      Pictures(std::move(pictures)),
      Side(box),
      Thumbs(0),
      Waiting(Placeholder(box, QColor(235, 235, 235), QString())),
      Broken(Placeholder(box, QColor(250, 225, 225), "?")) {
    // A bitmap for every row at most (the cache's own rule for a list).
    Thumbs.Reserve(Pictures.size());
}

int TThumbnailModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Pictures.size());
}

QVariant TThumbnailModel::data(const QModelIndex& index, int role) const {
    // Rows past the list give no data rather than reading outside Pictures.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TCatalogPicture& p = Pictures[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole: {
            // The label is the file name after the last slash, or the whole path when it has none.
            const size_t slash = p.Path.rfind('/');
            return Text(slash == std::string::npos ? p.Path : p.Path.substr(slash + 1));
        }
        case Qt::DecorationRole: {
            // A recorded error takes precedence over the cache, so a failed row keeps the broken
            // mark until an Arrived with a bitmap erases the error.
            if (Errors.count(index.row())) return Broken;
            const TPicture& thumb = Thumbs.Lookup(p.Path);
            if (!thumb.Bitmap) return Waiting;
            return QPixmap::fromImage(ImageOf(thumb));
        }
        case Qt::ToolTipRole: {
            QString tip = Text(p.Path) + QString("\n%1 bytes").arg(p.Size);
            if (auto e = Errors.find(index.row()); e != Errors.end()) tip += "\n" + Text(e->second);
            return tip;
        }
        default:
            return {};
    }
}

bool TThumbnailModel::Has(int row) const {
    if (row < 0 || row >= rowCount()) return false;
    // A failed row counts as had, so Fill does not ask for it again on every pass.
    if (Errors.count(row)) return true;
    return Thumbs.Lookup(Pictures[static_cast<size_t>(row)].Path).Bitmap != nullptr;
}

void TThumbnailModel::Arrived(int row, TPicture& picture, const std::string& error) {
    if (row < 0 || row >= rowCount()) return;
    // A missing bitmap means the load failed: error becomes part of the row's tooltip and the row
    // shows the broken mark.
    if (!picture.Bitmap) {
        Errors[row] = error;
    } else {
        ShrinkToBox(picture, Side);
        // The shrunken bitmap is moved into the cache entry for the row's path, so picture is left
        // without one; Evicted is reset on that entry.
        TPicture& kept = Thumbs.Lookup(Pictures[static_cast<size_t>(row)].Path);
        kept.Bitmap = std::move(picture.Bitmap);
        kept.Width = picture.Width;
        kept.Height = picture.Height;
        kept.Encrypted = picture.Encrypted;
        kept.Evicted = false;
        Errors.erase(row);
    }
    // Only this row's decoration and tooltip are announced, so the view repaints just that cell.
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole});
}

// ---- TIndexWindow ----

TIndexWindow::TIndexWindow(TMainWindow& main, const QString& directory)
    : QMainWindow(&main, Qt::Window),
      Main(main),
      Reader(main.App() ? static_cast<TPictureKeyring&>(main.App()->ViewerKeys())
                        : TPlainPicturesOnly::Instance()) {
    setObjectName("indexWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    // Without an app the default size is used; this one side sets the model's box, the icon size
    // and the grid.
    const int side = Main.App() ? Main.App()->ViewerSettings().ThumbSize : THUMB_SIZE_DEFAULT;
    std::string dir = ToEngine(directory);
    // A trailing slash is added when missing, so "/pics" and "/pics/" both list as "/pics/" and
    // show so in the title.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    Pictures = new TThumbnailModel(ListCatalogPictures(dir), side, this);

    Thumbnails = new QListView(this);
    Thumbnails->setObjectName("thumbnails");
    Thumbnails->setViewMode(QListView::IconMode);
    Thumbnails->setMovement(QListView::Static);
    Thumbnails->setResizeMode(QListView::Adjust);
    Thumbnails->setUniformItemSizes(true);
    Thumbnails->setWrapping(true);
    Thumbnails->setIconSize(QSize(side, side));
    // Each grid cell is the icon plus 24 pixels across and 36 down, leaving room for the elided
    // file name below it.
    Thumbnails->setGridSize(QSize(side + 24, side + 36));
    Thumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Thumbnails->setTextElideMode(Qt::ElideMiddle);
    Thumbnails->setModel(Pictures);
    setCentralWidget(Thumbnails);
    connect(Thumbnails, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("indexFileMenu");
    QAction* open = file->addAction("&Open Picture");
    open->setObjectName("indexOpen");
    open->setShortcut(QKeySequence(Qt::Key_Return));
    connect(open, &QAction::triggered, this, [this] {
        if (Thumbnails->currentIndex().isValid()) OpenRow(Thumbnails->currentIndex().row());
    });
    QAction* catalog = file->addAction("&Catalog...");
    catalog->setObjectName("indexCatalog");
    connect(catalog, &QAction::triggered, this, [this, dir = ToEngine(directory)] {
        std::vector<std::string> paths;
        // The catalog gets every listed path in row order, whether its thumbnail has loaded or
        // not.
        for (int row = 0; row < Pictures->rowCount(); ++row)
            paths.push_back(Pictures->At(row).Path);
        OpenCatalogSetup(Main, dir, std::move(paths));
    });
    QAction* close = file->addAction("&Close");
    close->setObjectName("indexClose");
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);

    Refill = new QTimer(this);
    Refill->setSingleShot(true);
    // A zero-interval single-shot timer fires once on the next pass of the event loop, so a burst
    // of scroll or resize notices gives one Fill.
    Refill->setInterval(0);
    connect(Refill, &QTimer::timeout, this, &TIndexWindow::Fill);
    connect(Thumbnails->verticalScrollBar(), &QScrollBar::valueChanged, this, &TIndexWindow::Later);
    // Viewport resize and show change which rows are in sight without any scrolling, so
    // eventFilter schedules a fill for them too.
    Thumbnails->viewport()->installEventFilter(this);

    const QString shown = Text(dir);
    setWindowTitle(
        QString("Thumbnail Index - %1 (%2 pictures)").arg(shown).arg(Pictures->rowCount()));
    if (Pictures->rowCount() == 0) statusBar()->showMessage("No pictures in " + shown);
    resize(720, 540);
    // The first Fill waits for the loop, after the window has been laid out and the rows have
    // places.
    Later();
}

TIndexWindow::~TIndexWindow() {
    // The list's widgets close after this part of the window is gone.
    Thumbnails->verticalScrollBar()->disconnect(this);
    Thumbnails->viewport()->removeEventFilter(this);
    // Each pending request is cancelled because its callback captures this and would write into
    // the freed model.
    for (const auto& [row, id] : Open) Reader.Cancel(id);
}

bool TIndexWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Thumbnails->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Later();
    return QMainWindow::eventFilter(watched, event);
}

void TIndexWindow::Later() {
    // A running timer already covers the change; restarting it would only delay the fill.
    if (!Refill->isActive()) Refill->start();
}

QList<int> TIndexWindow::RowsNear(int margin) const {
    QList<int> rows;
    // room is the viewport grown by margin above and below; with margin 0 it is exactly what is in
    // sight.
    const QRect room = Thumbnails->viewport()->rect().adjusted(0, -margin, 0, margin);
    for (int row = 0; row < Pictures->rowCount(); ++row) {
        const QRect r = Thumbnails->visualRect(Pictures->index(row));
        // A row with an invalid rect is skipped but does not end the scan.
        if (r.isValid() && r.intersects(room)) rows << row;
        // The rows are laid out in order: past the bottom, none follows.
        else if (r.isValid() && r.top() > room.bottom())
            break;
    }
    return rows;
}

QList<int> TIndexWindow::VisibleRows() const {
    return RowsNear(0);
}

QList<int> TIndexWindow::Asked() const {
    QList<int> rows;
    for (const auto& [row, id] : Open) rows << row;
    return rows;
}

void TIndexWindow::Fill() {
    const QList<int> visible = VisibleRows();
    // Rows up to one viewport height above and below are loaded ahead, so a short scroll finds
    // them ready.
    const QList<int> near = RowsNear(Thumbnails->viewport()->height());
    const QSet<int> wanted(near.begin(), near.end());
    // Rows scrolled away do not hold the thread.
    for (auto it = Open.begin(); it != Open.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        // The row leaves Open along with its cancelled request, so a later Fill asks for it anew
        // if it comes back into reach.
        Reader.Cancel(it->second);
        it = Open.erase(it);
    }
    TPictureOptions options;
    options.Width = options.Height = Pictures->Box();
    // One halving less than fits: the last step to the box is a smooth scale here.
    options.Flags = LOAD_REDUCE | LOAD_REDUCE_ONE_LESS;
    // The first known viewer key goes with every request; with none known, Key stays as
    // constructed.
    if (Main.App() && !Main.App()->ViewerKeys().Known().empty())
        options.Key = Main.App()->ViewerKeys().Known().front();
    // Those in sight first: requests are read in the order asked.
    QList<int> order = visible;
    for (int row : near)
        if (!visible.contains(row)) order << row;
    for (int row : order) {
        // A row already requested, loaded or failed is not asked for again.
        if (Open.count(row) || Pictures->Has(row)) continue;
        Open[row] = Reader.Request(Pictures->At(row).Path, options, Main.Loop(),
                                   [this, row](TPictureResult& result) {
                                       // The entry is erased before Arrived, so the row no longer
                                       // counts as open when it repaints.
                                       Open.erase(row);
                                       Pictures->Arrived(row, result.Picture, result.Error);
                                   });
    }
}

void TIndexWindow::OpenRow(int row) {
    if (row < 0 || row >= Pictures->rowCount()) return;
    // Out-of-range rows are ignored; the picture window gets the row's full path.
    OpenPictureWindow(Main, Text(Pictures->At(row).Path));
}

TIndexWindow* OpenIndexWindow(TMainWindow& main, const QString& directory) {
    // The window deletes itself on close, so the returned pointer is not the caller's to free and
    // is no longer valid once the window is closed.
    auto* window = new TIndexWindow(main, directory);
    window->show();
    window->raise();
    return window;
}

void ChooseIndexDirectory(TMainWindow& main) {
    auto* chooser = new QFileDialog(&main, "Thumbnail Index");
    chooser->setObjectName("indexDirectory");
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    // The chooser starts in the download path when there is an app; each selected directory opens
    // a new index window on main.
    if (main.App()) chooser->setDirectory(Text(main.App()->Settings().Settings().DownloadPath));
    QObject::connect(chooser, &QFileDialog::fileSelected, &main,
                     [&main](const QString& dir) { OpenIndexWindow(main, dir); });
    main.ShowDialog(chooser);
}

}  // namespace zorvex
