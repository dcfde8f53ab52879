/*
 * Shows pictures without ever waiting on a load. TPictureFeed asks the loader for one wanted
 * picture plus a look-ahead neighbour, tries the session's known keys in turn when a key is
 * refused, and hands the result to its owner through Arrived, or calls NeedsKey when no known key
 * opens it. TPictureWindow and TSlideshow each own a feed and a TDirectoryPictures of the
 * picture's directory: a step moves At to the neighbour, then calls Show with that path and the
 * next neighbour in the same direction. TPictureView displays either the image, fitted and never
 * enlarged or at 1:1, or a message. Request ids tell the wanted read from the look-ahead, and
 * results for any other id are dropped.
 */
#include "ui/picturewindow.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/newsapp.h"
#include "library/ascii.h"
#include "library/strings.h"
#include "ui/catalogdialogs.h"
#include "ui/indexwindow.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/pictureimage.h"
#include "ui/qtloop.h"

namespace zorvex {

namespace {

QString Text(std::string_view text) {
    return FromEngine(text);
}

// Everything after the last slash, or the whole path when there is none: "/a/b.jpg" gives "b.jpg".
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash: "/a/b.jpg" gives "/a/", while "b.jpg" gives ".".
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// 0 when stat fails, so a file that has gone shows as 0 bytes.
uint64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Without an engine, the feed gets the shared TPlainPicturesOnly keyring in place of the
// session's.
TPictureKeyring& KeyringOf(TMainWindow& main) {
    if (main.App()) return main.App()->ViewerKeys();
    return TPlainPicturesOnly::Instance();
}

}  // namespace

// ---- TPictureView ----

TPictureView::TPictureView(QWidget* parent) : QScrollArea(parent), Shown(new QLabel) {
    setObjectName("pictureView");
    Shown->setObjectName("picture");
    Shown->setAlignment(Qt::AlignCenter);
    Shown->setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setWidget(Shown);
    // With no picture yet, this only makes the label resizable, so a message fills the area.
    SetFit(true);
}

// The text is cleared here; Redraw sets the pixmap.
void TPictureView::SetImage(const QImage& image) {
    Picture = image;
    Shown->setText(QString());
    Redraw();
}

// A null Picture marks message mode, which Message() and Redraw both test.
void TPictureView::SetMessage(const QString& text) {
    Picture = QImage();
    Shown->setPixmap(QPixmap());
    Shown->setText(text);
    Redraw();
}

// Empty while an image is shown.
QString TPictureView::Message() const {
    return Picture.isNull() ? Shown->text() : QString();
}

void TPictureView::SetFit(bool fit) {
    Fitted = fit;
    // Scroll bars only at 1:1; a picture fit to the window needs none.
    setWidgetResizable(fit || Picture.isNull());
    // Fitted pictures never scroll; at 1:1 the bars appear only when the picture is larger than
    // the viewport.
    const Qt::ScrollBarPolicy bars = fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setHorizontalScrollBarPolicy(bars);
    setVerticalScrollBarPolicy(bars);
    Redraw();
}

void TPictureView::Redraw() {
    // Repeated here because SetImage and SetMessage change Picture.isNull() without going through
    // SetFit. A 1:1 image needs a label that is not resizable, so the label keeps the image's
    // size.
    setWidgetResizable(Fitted || Picture.isNull());
    if (Picture.isNull()) return;
    if (Fitted) {
        const QSize room = viewport()->size();
        // Never enlarged: a small picture stays at its size.
        const QImage fit = Picture.width() > room.width() || Picture.height() > room.height()
                               ? Picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               : Picture;
        // A 1600 x 1200 picture in an 800 x 500 viewport is limited by its height and comes out
        // about 666 x 500.
        Shown->setPixmap(QPixmap::fromImage(fit));
    } else {
        Shown->setPixmap(QPixmap::fromImage(Picture));
        // The label takes the full image size, so the scroll area can scroll over all of it.
        Shown->resize(Picture.size());
    }
}

void TPictureView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Only the fitted scale depends on the viewport; at 1:1 a resize just changes what is
    // scrolled.
    if (Fitted) Redraw();
}

// ---- TDirectoryPictures ----

TDirectoryPictures TDirectoryPictures::Of(const std::string& path) {
    TDirectoryPictures d;
    // The directory's catalog pictures, in the order they are listed.
    d.Pictures = ListCatalogPictures(DirectoryOf(path));
    const std::string name = LowerAscii(FileNameOf(path));
    const auto it = std::find_if(d.Pictures.begin(), d.Pictures.end(),
                                 [&](const TCatalogPicture& p) { return p.Path == path; });
    // An exact path match: path is listed and At is its index.
    if (it != d.Pictures.end()) {
        d.At = static_cast<int>(it - d.Pictures.begin());
        d.Listed = true;
        return d;
    }
    // Otherwise At is the insertion point, found by comparing Name with the lowercased file name.
    // With a.jpg and c.jpg listed, b.jpg gets At 1 and z.jpg gets At 2, the size.
    d.At = static_cast<int>(std::find_if(d.Pictures.begin(), d.Pictures.end(),
                                         [&](const TCatalogPicture& p) { return p.Name > name; }) -
                            d.Pictures.begin());
    return d;
}

std::string TDirectoryPictures::Neighbour(int step) const {
    const int count = static_cast<int>(Pictures.size());
    // No pictures, or the only one is path itself: there is no neighbour. An unlisted path with
    // one picture still gets that picture.
    if (count == 0 || (Listed && count == 1)) return {};
    // From a file that is not listed, "next" is the one sorting after it.
    const int from = Listed || step < 0 ? At : At - 1;
    // The double modulo wraps negatives: with count 2, From 0 and step -1 gives (-1 % 2 + 2) % 2 =
    // 1. For unlisted b.jpg at At 1 between a.jpg and c.jpg, +1 gives index 1 (c.jpg) and -1 gives
    // index 0 (a.jpg).
    return Pictures[static_cast<size_t>(((from + step) % count + count) % count)].Path;
}

// ---- TPictureFeed ----

TPictureFeed::TPictureFeed(TMainWindow& main, TPictureKeyring& keyring)
    : Main(main), Reader(keyring) {}

TPictureFeed::~TPictureFeed() {
    // Both outstanding requests are cancelled, because their done callbacks capture this.
    Reader.Cancel(WantId);
    Reader.Cancel(AheadId);
}

void TPictureFeed::Show(const std::string& path, const std::string& ahead, const std::string& key) {
    // A newer Show replaces the wanted read; the look-ahead is left alone, since it may be the
    // very picture wanted.
    Reader.Cancel(WantId);
    WantId = 0;
    WantPath = path;
    WantAhead = ahead;
    KeyGiven = !key.empty();
    KeysLeft.clear();
    // With known keys k1, k2, k3, k1 is tried first and KeysLeft keeps k2, k3 for Present to try
    // on a refused key. A given key leaves KeysLeft empty.
    if (!KeyGiven && Main.App()) KeysLeft = Main.App()->ViewerKeys().Known();
    // The newest key first: a plain file reads the same under any key.
    WantKey = KeyGiven ? key : KeysLeft.empty() ? std::string() : KeysLeft.front();
    if (!KeysLeft.empty()) KeysLeft.erase(KeysLeft.begin());

    // A look-ahead is reused only when its path and key both match; one read with another key
    // would have to be read again.
    if (AheadPath == path && AheadKey == WantKey) {
        if (AheadResult) {
            // Moved out first: Present may reach Ask for a new look-ahead, which resets
            // AheadResult while it is still in use.
            std::unique_ptr<TPictureResult> kept = std::move(AheadResult);
            AheadPath.clear();
            return Present(*kept, WantKey);
        }
        if (AheadId) {
            // Still being read: it is the one wanted now.
            WantId = AheadId;
            AheadId = 0;
            AheadPath.clear();
            return;
        }
    }
    // Any look-ahead for another path stays in flight until AskAhead replaces it.
    Ask(path, WantKey, true);
}

void TPictureFeed::Ask(const std::string& path, const std::string& key, bool forShow) {
    TPictureOptions options;
    options.Key = key;
    // The done runs later on this thread, never inside Request: the id is
    // in the cell by then.
    auto cell = std::make_shared<TPictureRequestId>(0);
    const TPictureRequestId id = Reader.Request(
        path, options, Main.Loop(), [this, cell](TPictureResult& result) { Done(*cell, result); });
    *cell = id;
    if (forShow) {
        WantId = id;
    } else {
        AheadId = id;
        AheadPath = path;
        AheadKey = key;
        AheadResult.reset();
    }
}

void TPictureFeed::Done(TPictureRequestId id, TPictureResult& result) {
    // A look-ahead result is only kept; Show presents it once that path is wanted.
    if (id == AheadId) {
        AheadId = 0;
        AheadResult = std::make_unique<TPictureResult>(std::move(result));
        return;
    }
    // Cancelled or superseded reads fall through here unused.
    if (id != WantId) return;
    WantId = 0;
    Present(result, WantKey);
}

void TPictureFeed::Present(TPictureResult& result, const std::string& key) {
    // With k1, k2, k3 known, a refused k1 asks again with k2, then k3, then calls NeedsKey. When
    // NeedsKey is unset, the refusal itself is shown.
    if (result.Code == PIC_BAD_KEY) {
        // The next key the session knows, then the user.
        if (!KeysLeft.empty()) {
            WantKey = KeysLeft.front();
            KeysLeft.erase(KeysLeft.begin());
            return Ask(WantPath, WantKey, true);
        }
        // wrongKeyGiven is true when the refused key was the caller's own, so the question can say
        // it was invalid.
        if (NeedsKey) return NeedsKey(WantPath, KeyGiven);
    }
    TShown shown;
    shown.Path = WantPath;
    shown.Code = result.Code;
    shown.Error = result.Error;
    shown.Width = result.Picture.Width;
    shown.Height = result.Picture.Height;
    shown.Encrypted = result.Picture.Encrypted;
    shown.Key = key;
    if (result.Code == PIC_OK) {
        shown.Image = ImageOf(result.Picture);
        // A key that opened a file is kept for the session.
        if (shown.Encrypted && Main.App()) Main.App()->ViewerKeys().Remember(key);
    }
    // A read reported as OK but whose bitmap ImageOf rejects (too short) is shown as an early end
    // of input.
    if (shown.Code == PIC_OK && shown.Image.isNull()) {
        shown.Code = PIC_INPUT_EOF;
        shown.Error = PictureMessageText(WantPath, TPicMessage{PIC_INPUT_EOF, 0, 0, ""});
    }
    // The look-ahead is asked for only once the wanted picture is in, so the two never compete for
    // the loader.
    AskAhead();
    if (Arrived) Arrived(shown);
}

void TPictureFeed::AskAhead() {
    if (WantAhead.empty() || WantAhead == WantPath) return;
    // The key of the wanted picture, else the session's first known key, else none. The look-ahead
    // never walks the other keys; a refusal is handled when it is shown.
    const std::string key = !WantKey.empty() ? WantKey
                            : Main.App() && !Main.App()->ViewerKeys().Known().empty()
                                ? Main.App()->ViewerKeys().Known().front()
                                : std::string();
    // Already asked or read with the same key: nothing to do.
    if (AheadPath == WantAhead && AheadKey == key && (AheadId || AheadResult)) return;
    Reader.Cancel(AheadId);
    AheadId = 0;
    Ask(WantAhead, key, false);
}

// ---- TPictureWindow ----

TPictureWindow::TPictureWindow(TMainWindow& main, const QString& path)
    : QMainWindow(&main, Qt::Window), Main(main), Feed(main, KeyringOf(main)) {
    setObjectName("pictureWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    Picture = new TPictureView(this);
    setCentralWidget(Picture);
    Feed.Arrived = [this](TPictureFeed::TShown& shown) { Arrived(shown); };
    Feed.NeedsKey = [this](const std::string& p, bool wrong) { AskKey(p, wrong); };

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("pictureFileMenu");
    Command(file, "openPicture", "&Open...", &TPictureWindow::ChooseFile, {QKeySequence::Open});
    Command(file, "pictureIndex", "&Thumbnail Index", &TPictureWindow::OpenIndex);
    Command(file, "pictureCatalog", "&Catalog...", &TPictureWindow::OpenCatalog);
    Command(file, "pictureInformation", "Picture &Information", &TPictureWindow::ShowInformation,
            {QKeySequence(Qt::CTRL | Qt::Key_I)});
    file->addSeparator();
    QAction* close = file->addAction("&Close");
    close->setObjectName("closePicture");
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("pictureViewMenu");
    FitAction = view->addAction("&Fit to Window");
    FitAction->setObjectName("fitToWindow");
    FitAction->setCheckable(true);
    FitAction->setShortcut(QKeySequence(Qt::Key_F));
    connect(FitAction, &QAction::toggled, this, [this](bool on) { SetFit(on); });
    view->addSeparator();
    Command(view, "nextPicture", "&Next", &TPictureWindow::Next,
            {QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_Right)});
    Command(view, "previousPicture", "&Previous", &TPictureWindow::Previous,
            {QKeySequence(Qt::Key_PageUp), QKeySequence(Qt::Key_Left)});
    view->addSeparator();
    Command(view, "startSlideshow", "&Slideshow", &TPictureWindow::StartSlideshow,
            {QKeySequence(Qt::Key_F5)});

    // Without an engine the view is fitted.
    const bool fit = !Main.App() || Main.App()->ViewerSettings().Fit;
    FitAction->setChecked(fit);
    // Set directly as well, because setChecked emits toggled only when the state changes, and the
    // action starts unchecked.
    Picture->SetFit(fit);
    resize(800, 600);
    if (!path.isEmpty())
        OpenPath(path);
    else
        UpdateTitle();
}

TPictureWindow::~TPictureWindow() = default;

QAction* TPictureWindow::Command(QMenu* menu, const char* name, const QString& text,
                                 void (TPictureWindow::*slot)(), const QList<QKeySequence>& keys) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    if (!keys.isEmpty()) a->setShortcuts(keys);
    // The member pointer runs on this window when the action triggers.
    connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return a;
}

void TPictureWindow::OpenPath(const QString& path) {
    // Absolute, so DirectoryOf finds the directory and the exact match in TDirectoryPictures::Of
    // can succeed.
    const std::string file = ToEngine(QFileInfo(path).absoluteFilePath());
    Directory = TDirectoryPictures::Of(file);
    // A newly opened file looks ahead to the next picture.
    Direction = 1;
    Load(file);
}

void TPictureWindow::Load(const std::string& path, const std::string& key) {
    // Set before Show: Arrived, UpdateTitle and the key question compare against Asked to ignore
    // stale results.
    Asked = path;
    Picture->SetMessage(QString("Loading %1 ...").arg(Text(FileNameOf(path))));
    Feed.Show(path, Directory.Neighbour(Direction), key);
    UpdateTitle();
}

void TPictureWindow::Step(int step) {
    if (Asked.empty()) return;
    // Neighbour only returns listed paths, so the find below always succeeds.
    const std::string next = Directory.Neighbour(step);
    if (next.empty()) return;
    Direction = step;
    const auto it = std::find_if(Directory.Pictures.begin(), Directory.Pictures.end(),
                                 [&](const TCatalogPicture& p) { return p.Path == next; });
    Directory.At = static_cast<int>(it - Directory.Pictures.begin());
    // From now on, steps count from a listed picture.
    Directory.Listed = true;
    Load(next);
}

void TPictureWindow::Arrived(TPictureFeed::TShown& shown) {
    Shown = std::move(shown);
    // Read when the picture arrives, for the title and the information box.
    FileSize = FileSizeOf(Shown.Path);
    if (Shown.Code == PIC_OK)
        Picture->SetImage(Shown.Image);
    else
        Picture->SetMessage(Text(Shown.Error));
    UpdateTitle();
}

void TPictureWindow::UpdateTitle() {
    if (Asked.empty()) return setWindowTitle("View JPEG");
    QString title = Text(FileNameOf(Asked));
    // Size and dimensions only once the picture asked for has arrived, giving e.g. "b.jpg - 12345
    // bytes - 800 x 600".
    if (Shown.Path == Asked) {
        title += QString(" - %1 bytes").arg(FileSize);
        if (Shown.Code == PIC_OK) title += QString(" - %1 x %2").arg(Shown.Width).arg(Shown.Height);
    }
    setWindowTitle(title);
}

void TPictureWindow::SetFit(bool fit) {
    // The guard ends the loop: the second call finds the action already matching.
    if (FitAction->isChecked() != fit) FitAction->setChecked(fit);  // comes back here
    Picture->SetFit(fit);
    if (Main.App()) Main.App()->ViewerSettings().Fit = fit;
}

void TPictureWindow::ShowInformation() {
    // Information is a QPointer, null once the old box has deleted itself.
    if (Information) Information->close();
    QString text;
    if (Shown.Path.empty() || Shown.Path != Asked) {
        text = Asked.empty() ? QString("No picture is open.")
                             : QString("The picture is still being read.");
    } else {
        text = QString("File: %1\nSize: %2 bytes\n").arg(Text(Shown.Path)).arg(FileSize);
        text += Shown.Code == PIC_OK
                    ? QString("Dimensions: %1 x %2\n").arg(Shown.Width).arg(Shown.Height)
                    : QString("Dimensions: unknown (%1)\n").arg(Text(Shown.Error));
        text += QString("Encrypted: %1").arg(Shown.Encrypted ? "Yes" : "No");
    }
    auto* box = new QMessageBox(QMessageBox::Information, "Picture Information", text,
                                QMessageBox::Ok, this);
    box->setObjectName("pictureInformationBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    Information = box;
    box->open();
}

void TPictureWindow::AskKey(const std::string& path, bool wrongKeyGiven) {
    if (KeyAsk) KeyAsk->close();
    auto* ask = new QInputDialog(this);
    ask->setObjectName("encryptionKey");
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle("Encryption Key Required!");
    QString prompt = QString("%1 is encrypted. Key:").arg(Text(FileNameOf(path)));
    if (wrongKeyGiven) prompt = "Invalid encryption key\n" + prompt;
    ask->setLabelText(prompt);
    ask->setInputMode(QInputDialog::TextInput);
    ask->setTextEchoMode(QLineEdit::Password);
    // The 127-character limit is applied only when the dialog has a line edit to find.
    if (auto* edit = ask->findChild<QLineEdit*>()) edit->setMaxLength(127);
    connect(ask, &QDialog::finished, this, [this, ask, path](int result) {
        const std::string key = ToEngine(ask->textValue());
        // The key is kept only while the same picture is still asked for. Load passes it as a
        // given key, so a refusal brings this question back with "Invalid encryption key".
        if (result == QDialog::Accepted && !key.empty() && Asked == path) return Load(path, key);
        // The user has moved on to another picture; the answer no longer matters.
        if (Asked != path) return;
        // No key: the window says why the picture is not shown.
        TPictureFeed::TShown refused;
        refused.Path = path;
        refused.Code = PIC_BAD_KEY;
        refused.Encrypted = true;
        refused.Error = PictureMessageText(path, TPicMessage{PIC_BAD_KEY, 0, 0, ""});
        Arrived(refused);
    });
    KeyAsk = ask;
    Picture->SetMessage(QString("%1 is encrypted.").arg(Text(FileNameOf(path))));
    ask->open();
}

void TPictureWindow::ChooseFile() {
    auto* chooser = new QFileDialog(this, "Open Picture");
    chooser->setObjectName("openPictureFile");
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setNameFilter(
        "Pictures (*.jpg *.jpe *.jpeg *.bmp *.gif *.tga *.fts *.fits "
        "*.JPG *.JPE *.JPEG *.BMP *.GIF *.TGA *.FTS *.FITS);;All files (*)");
    // It starts in the open picture's directory, else the engine's download path.
    if (!Asked.empty())
        chooser->setDirectory(Text(DirectoryOf(Asked)));
    else if (Main.App())
        chooser->setDirectory(Text(Main.App()->Settings().Settings().DownloadPath));
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& path) { OpenPath(path); });
    chooser->open();
}

void TPictureWindow::OpenIndex() {
    // With nothing open, the index asks for a directory.
    if (Asked.empty()) return ChooseIndexDirectory(Main);
    OpenIndexWindow(Main, Text(DirectoryOf(Asked)));
}

// The catalog of this picture's directory, in the order the window steps
// through it.
void TPictureWindow::OpenCatalog() {
    if (Asked.empty()) return;
    std::vector<std::string> paths;
    for (const TCatalogPicture& p : Directory.Pictures) paths.push_back(p.Path);
    OpenCatalogSetup(Main, DirectoryOf(Asked), std::move(paths));
}

void TPictureWindow::StartSlideshow() {
    if (Asked.empty()) return;
    // Parented to the main window, so it outlives this window; ClosePictureWindows deletes it.
    auto* show = new TSlideshow(Main, Text(Asked));
    show->show();
}

// ---- TSlideshow ----

TSlideshow::TSlideshow(TMainWindow& main, const QString& path)
    : QWidget(&main, Qt::Window), Main(main), Feed(main, KeyringOf(main)) {
    setObjectName("slideshow");
    setAttribute(Qt::WA_DeleteOnClose);
    Picture = new TPictureView(this);
    Picture->SetFit(true);
    // Pictures show best on black, full screen above all.
    Picture->setStyleSheet("background-color: black; color: white;");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(Picture);
    Clock = new QTimer(this);
    Clock->setObjectName("slideshowTimer");
    // Single-shot: each tick is started by Arrived, so a slow load never stacks ticks.
    Clock->setSingleShot(true);
    const int seconds =
        Main.App() ? Main.App()->ViewerSettings().Interval : SLIDESHOW_INTERVAL_DEFAULT;
    // The interval is in seconds, from the viewer settings or the default without an engine.
    Clock->setInterval(seconds * 1000);
    connect(Clock, &QTimer::timeout, this, [this] { Step(1); });
    Feed.Arrived = [this](TPictureFeed::TShown& shown) { Arrived(shown); };
    // No questions in a slideshow: a picture no known key opens is skipped
    // with its message shown.
    Feed.NeedsKey = [this](const std::string& p, bool) {
        TPictureFeed::TShown refused;
        refused.Path = p;
        refused.Code = PIC_BAD_KEY;
        refused.Error = PictureMessageText(p, TPicMessage{PIC_BAD_KEY, 0, 0, ""});
        Arrived(refused);
    };
    const std::string file = ToEngine(QFileInfo(path).absoluteFilePath());
    Directory = TDirectoryPictures::Of(file);
    resize(800, 600);
    if (Main.App() && Main.App()->ViewerSettings().FullScreen) setWindowState(Qt::WindowFullScreen);
    ShownPath = file;
    Picture->SetMessage("Loading ...");
    // The first picture, looking ahead forward.
    Feed.Show(file, Directory.Neighbour(1));
    UpdateTitle();
}

TSlideshow::~TSlideshow() = default;

void TSlideshow::Step(int step) {
    const std::string next = Directory.Neighbour(step);
    // No neighbour (an empty directory, or only this picture): the show stays put.
    if (next.empty()) return;
    const auto it = std::find_if(Directory.Pictures.begin(), Directory.Pictures.end(),
                                 [&](const TCatalogPicture& p) { return p.Path == next; });
    Directory.At = static_cast<int>(it - Directory.Pictures.begin());
    Directory.Listed = true;
    // Stopped so no tick steps again during the load; Arrived restarts it.
    Clock->stop();
    ShownPath = next;
    // A picture looked ahead shows at once; otherwise when it arrives.
    Feed.Show(next, Directory.Neighbour(step));
    UpdateTitle();
}

void TSlideshow::Arrived(TPictureFeed::TShown& shown) {
    if (shown.Code == PIC_OK)
        Picture->SetImage(shown.Image);
    else
        Picture->SetMessage(Text(shown.Error));
    // The interval counts from the moment the picture is shown.
    if (!IsPaused) Clock->start();
}

void TSlideshow::SetPaused(bool paused) {
    IsPaused = paused;
    if (paused)
        Clock->stop();
    else if (!Feed.Waiting())
        Clock->start();
    UpdateTitle();
}

void TSlideshow::SetFullScreen(bool full) {
    // Only the full-screen bit changes; the other state bits stay as they are.
    setWindowState(full ? (windowState() | Qt::WindowFullScreen)
                        : (windowState() & ~Qt::WindowFullScreen));
    // Kept in the viewer settings, which the next slideshow's constructor reads.
    if (Main.App()) Main.App()->ViewerSettings().FullScreen = full;
}

void TSlideshow::UpdateTitle() {
    QString title = "Slideshow - " + Text(FileNameOf(ShownPath));
    if (IsPaused) title += " (paused)";
    setWindowTitle(title);
}

void TSlideshow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            SetPaused(!IsPaused);
            break;
        case Qt::Key_Right:
        case Qt::Key_PageDown:
            Step(1);
            break;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            Step(-1);
            break;
        case Qt::Key_F11:
            SetFullScreen(!(windowState() & Qt::WindowFullScreen));
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            // Other keys go to the base class.
            QWidget::keyPressEvent(event);
    }
}

// ---- opening and closing ----

TPictureWindow* OpenPictureWindow(TMainWindow& main, const QString& path) {
    auto* window = new TPictureWindow(main, path);
    window->show();
    window->raise();
    return window;
}

void ClosePictureWindows(TMainWindow& main) {
    // Only direct children: each of these windows is created with the main window as its parent.
    // Deleting them runs their feeds' destructors, which cancel their reads.
    for (TSlideshow* w : main.findChildren<TSlideshow*>(Qt::FindDirectChildrenOnly)) delete w;
    for (TPictureWindow* w : main.findChildren<TPictureWindow*>(Qt::FindDirectChildrenOnly))
        delete w;
    for (TIndexWindow* w : main.findChildren<TIndexWindow*>(Qt::FindDirectChildrenOnly)) delete w;
}

}  // namespace zorvex
