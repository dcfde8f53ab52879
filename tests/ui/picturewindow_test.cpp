// The picture window: pictures shown as the loader reads them, fit and
// 1:1, the steps through a directory with the look-ahead, enciphered
// pictures and their key, unreadable files, the ways it opens (a drop, the
// log list's View, View JPEG with its Open) and the slideshow.
#include "ui/picturewindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/newsapp.h"
#include "picturetest.h"
#include "ui/catalogdialogs.h"
#include "ui/linesmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Each test builds its own TProgram, so settings, windows and files never carry over from one test
// to the next. It gives a temporary home with a pictures directory, settings naming a connection
// host and a download directory, and a started desktop.
struct TProgram {
    TTempHome Home;
    // Null if the desktop failed to start, so every test checks it with QVERIFY before using it.
    std::unique_ptr<TDesktop> Desktop;
    std::string Dir;
    explicit TProgram(const std::string& extra = {}) {
        // The directory is made before the desktop starts, so it exists by the time any window is
        // opened on it.
        Dir = Home.File("pictures");
        QDir().mkpath(QString::fromStdString(Dir));
        // The extra text is appended after the [paths] section, so it must begin with its own
        // section header; otherwise its keys land in [paths]. The slideshow test uses it for its
        // [slideshow] section.
        Home.WriteSettings("[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=" + Home.File("dl") +
                           "\n" + extra);
        Desktop = StartDesktop(Home);
    }
    TMainWindow& Window() { return Desktop->Window(); }
    std::string File(const std::string& name) const { return Dir + "/" + name; }
    // Returns the window as soon as it is made, while its picture may still be loading; callers
    // wait with Settled before checking what it shows.
    TPictureWindow* Open(const std::string& path) {
        return OpenPictureWindow(Window(), QString::fromStdString(path));
    }
    // Only direct children of the main window are counted. Picture windows opened by a drop, View
    // or View JPEG are counted this way to see how many were made.
    QList<TPictureWindow*> PictureWindows() {
        return Window().findChildren<TPictureWindow*>(Qt::FindDirectChildrenOnly);
    }
};

// Waits for the picture asked for to arrive.
bool Settled(TPictureWindow* w) {
    // Polls in 5 ms waits, which also run the event loop so the loader's result can be delivered,
    // for a budget of about 5000 ms. It returns false rather than hanging if the window is still
    // loading, so a QVERIFY on it fails.
    for (int waited = 0; waited < 5000 && w->Loading(); waited += 5) QTest::qWait(5);
    return !w->Loading();
}

// The part after the last slash: "/x/pictures/a.jpg" gives "a.jpg". With no slash, rfind gives
// npos, npos + 1 wraps to 0, and the whole path is returned.
QString Name(const std::string& path) {
    return QString::fromStdString(path.substr(path.rfind('/') + 1));
}

}  // namespace

class PictureWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each picture at its size, pixel for pixel what the loader reads, and
    // its name, size and dimensions in the title.
    void showsPicturesAsTheLoaderReadsThem_data() {
        // Generated rows give their width and height. Fixture rows give 0 x 0, because their size
        // is read from the loader instead.
        QTest::addColumn<QString>("fixture");  // empty: a JPEG of that size is written
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("small jpeg") << QString() << 64 << 48;
        QTest::newRow("large jpeg") << QString() << 1600 << 1200;
        QTest::newRow("one pixel") << QString() << 1 << 1;
        QTest::newRow("a strip") << QString() << 2000 << 9;
        // Fixtures are named by folder and file under the test data images directory; only the
        // file name is kept when copying.
        QTest::newRow("bmp fixture") << "bmp/bmp24.bmp" << 0 << 0;
        QTest::newRow("gif fixture") << "gif/gif-interlaced.gif" << 0 << 0;
        QTest::newRow("progressive jpeg fixture") << "jpeg/progressive.jpg" << 0 << 0;
        QTest::newRow("tga fixture") << "tga/tga10-24.tga" << 0 << 0;
        // The newer readers and variants, as ImageMagick wrote them.
        for (const char* fixture :
             {"bmp/bmp1.bmp", "bmp/bmp4-rle.bmp", "bmp/bmp8-rle.bmp", "bmp/bmp16-565-v5.bmp",
              "bmp/bmp32.bmp", "bmp/bmp24-topdown.bmp", "png/png-pal4.png", "png/png-gray16.png",
              "png/png-rgba8.png", "png/png-rgb8-interlaced.png", "webp/webp-lossy.webp",
              "webp/webp-lossless-alpha.webp", "fits/gradient16.fits", "fits/bitpixm32.fts"})
            QTest::addRow("%s", fixture) << QString(fixture) << 0 << 0;
    }
    void showsPicturesAsTheLoaderReadsThem() {
        QFETCH(QString, fixture);
        QFETCH(int, width);
        QFETCH(int, height);
        TProgram p;
        QVERIFY(p.Desktop);
        std::string path;
        if (fixture.isEmpty()) {
            path = p.File("made.jpg");
            QVERIFY(WriteJpegFile(path, width, height));
        } else {
            // section('/', 1) keeps what follows the first slash, so "bmp/bmp24.bmp" is copied to
            // the pictures directory as bmp24.bmp.
            path = p.File(fixture.section('/', 1).toStdString());
            QVERIFY(QFile::copy(QString(ZORVEX_SOURCE_DIR "/tests/data/images/") + fixture,
                                QString::fromStdString(path)));
        }
        int code = -1;
        // The reference is read by the same loader, outside any window. An equal image therefore
        // proves the window shows the pixels without changes of its own.
        const QImage want = Loaded(path, {}, &code);
        QCOMPARE(code, PIC_OK);
        // Only generated pictures have a size known in advance to check against.
        if (fixture.isEmpty()) QCOMPARE(want.size(), QSize(width, height));

        TPictureWindow* w = p.Open(path);
        QCOMPARE(w->objectName(), QString("pictureWindow"));
        QVERIFY(Settled(w));
        // An empty message means the window shows a picture, not an error text.
        QCOMPARE(w->View()->Message(), QString());
        QCOMPARE(w->View()->Image(), want);
        QCOMPARE(w->windowTitle(), QString("%1 - %2 bytes - %3 x %4")
                                       .arg(Name(path))
                                       .arg(QFileInfo(QString::fromStdString(path)).size())
                                       .arg(want.width())
                                       .arg(want.height()));
        // Fit to the window: never larger than the room, never enlarged.
        const QSize shown = w->View()->Label()->pixmap().size();
        // The room is the scroll area's viewport, the space the fitted picture must fit into.
        const QSize room = w->View()->viewport()->size();
        // On failure the message prints the shown size and the room, for example "640x480 in
        // 800x600".
        QVERIFY2(shown.width() <= std::max(room.width(), want.width()) &&
                     shown.width() <= want.width() && shown.height() <= want.height(),
                 qPrintable(QString("%1x%2 in %3x%4")
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(room.width())
                                .arg(room.height())));
        // A picture that fits the room is shown at its own size. A larger one is scaled down until
        // one side meets the room: a 2000 x 9 strip is wider than any room, so its shown width
        // must equal the room's width.
        if (want.width() <= room.width() && want.height() <= room.height())
            QCOMPARE(shown, want.size());
        else
            QVERIFY(shown.width() == room.width() || shown.height() == room.height());
        w->close();
    }

    // 1:1 shows every pixel with scroll bars; fit shows it whole. The
    // choice is [viewer] fit, and the save writes only that key.
    void fitAndOneToOne() {
        TProgram p;
        QVERIFY(p.Desktop);
        const std::string path = p.File("big.jpg");
        // 1800 x 1400 is checked below to be shown smaller in fit mode, so the view must be
        // smaller than the picture for this test to hold.
        QVERIFY(WriteJpegFile(path, 1800, 1400));
        // A snapshot of all saved settings; comparing it with a later save via ChangedKeys lists
        // exactly the keys that changed in between.
        const std::string before = SaveAll(*p.Desktop, p.Home);
        // Fit is the saved default before any window changes it.
        QCOMPARE(p.Home.Value("viewer", "fit"), std::string("1"));
        TPictureWindow* w = p.Open(path);
        // Waiting for exposure gives the viewport its real size before the fit is computed and
        // checked.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(Settled(w));
        QAction* fit = w->findChild<QAction*>("fitToWindow");
        QVERIFY(fit && fit->isChecked());
        QVERIFY(w->View()->Label()->pixmap().width() < 1800);
        // A maximum of 0 means there is nothing to scroll: the whole picture is in view.
        QCOMPARE(w->View()->horizontalScrollBar()->maximum(), 0);

        // fitToWindow is checkable, so triggering it toggles fit off.
        fit->trigger();
        QVERIFY(!w->View()->Fit());
        QCOMPARE(w->View()->Label()->pixmap().size(), QSize(1800, 1400));
        // QTRY because the scroll ranges are updated only after the layout reacts to the new
        // pixmap size.
        QTRY_VERIFY(w->View()->horizontalScrollBar()->maximum() > 0);
        QVERIFY(w->View()->verticalScrollBar()->maximum() > 0);
        // Only viewer/fit may change: switching to 1:1 saves that key and no other.
        QCOMPARE(ChangedKeys(before, SaveAll(*p.Desktop, p.Home)), QStringList{"viewer/fit"});
        QCOMPARE(p.Home.Value("viewer", "fit"), std::string("0"));

        // A new window starts as the last one was left.
        TPictureWindow* second = p.Open(path);
        QVERIFY(Settled(second));
        QVERIFY(!second->View()->Fit());
        QVERIFY(!second->findChild<QAction*>("fitToWindow")->isChecked());
        // This is the first window's action, so it switches only that window back to fit.
        fit->trigger();
        QVERIFY(w->View()->Fit());
        QCOMPARE(w->View()->horizontalScrollBar()->maximum(), 0);
    }

    // Next and previous go through the directory's pictures in name order,
    // wrapping, past files that are not pictures; the next one is read
    // ahead and shows at once.
    void nextAndPreviousStepThroughTheDirectory() {
        TProgram p;
        QVERIFY(p.Desktop);
        // "B.jpg" has an upper-case name. The expected order a, B, c, d shows that names are
        // compared without regard to case; plain byte order would put B first.
        const std::vector<std::string> names{"a.jpg", "B.jpg", "c.jpg", "d.jpg"};
        for (size_t i = 0; i < names.size(); ++i)
            QVERIFY(WriteJpegFile(p.File(names[i]), 40 + int(i), 30, int(i)));
        // A file that is not a picture; the steps must pass over it.
        QVERIFY(WriteBytes(p.File("notes.txt"), "not a picture"));
        TPictureWindow* w = p.Open(p.File("B.jpg"));
        QVERIFY(Settled(w));
        QCOMPARE(w->Path(), QString::fromStdString(p.File("B.jpg")));

        // The look-ahead of c.jpg is in before the step: the step waits on nothing.
        QTRY_VERIFY(w->PictureFeed().ReadAhead(p.File("c.jpg")));
        const uint64_t read = w->PictureFeed().Loader().FilesRead();
        // PageDown steps forward like Right.
        QTest::keyClick(w, Qt::Key_PageDown);
        // No Settled here: because c.jpg was read ahead, the window must not be loading at all
        // right after the key.
        QVERIFY(!w->Loading());
        QCOMPARE(w->Path(), QString::fromStdString(p.File("c.jpg")));
        QCOMPARE(w->View()->Image(), Loaded(p.File("c.jpg")));
        // c.jpg was not read again: only d.jpg, the next look-ahead.
        QTRY_VERIFY(w->PictureFeed().ReadAhead(p.File("d.jpg")));
        // Exactly one more read, d.jpg's look-ahead. This proves c.jpg was shown from the
        // look-ahead and not read a second time.
        QCOMPARE(w->PictureFeed().Loader().FilesRead(), read + 1);

        // Each key press and the file it must reach. From c.jpg: Right gives d, PageDown wraps d
        // to a, PageUp wraps a to d, Left gives c, then PageUp gives B and then a.
        const struct {
            Qt::Key Key;
            const char* Name;
        } steps[] = {{Qt::Key_Right, "d.jpg"},  {Qt::Key_PageDown, "a.jpg"},
                     {Qt::Key_PageUp, "d.jpg"}, {Qt::Key_Left, "c.jpg"},
                     {Qt::Key_PageUp, "B.jpg"}, {Qt::Key_PageUp, "a.jpg"}};
        for (const auto& step : steps) {
            QTest::keyClick(w, step.Key);
            QVERIFY(Settled(w));
            QCOMPARE(w->Path(), QString::fromStdString(p.File(step.Name)));
            QCOMPARE(w->View()->Image(), Loaded(p.File(step.Name)));
            QVERIFY(w->windowTitle().startsWith(step.Name));
        }
        // The menu commands do the same.
        w->findChild<QAction*>("nextPicture")->trigger();
        QVERIFY(Settled(w));
        QCOMPARE(w->Path(), QString::fromStdString(p.File("B.jpg")));
        w->findChild<QAction*>("previousPicture")->trigger();
        QVERIFY(Settled(w));
        QCOMPARE(w->Path(), QString::fromStdString(p.File("a.jpg")));

        // From a file that is no picture, next is the picture after it.
        TPictureWindow* text = p.Open(p.File("notes.txt"));
        QVERIFY(Settled(text));
        // A file that is not a picture shows a message, never an empty window.
        QVERIFY(!text->View()->Message().isEmpty());
        text->Next();
        QVERIFY(Settled(text));
        QCOMPARE(text->Path(), QString::fromStdString(p.File("a.jpg")));
    }

    // A picture enciphered under an unknown key asks for it; a wrong key
    // is asked again, the right one shows it and is kept for the session.
    void encipheredPictureAsksForItsKey() {
        TProgram p;
        QVERIFY(p.Desktop);
        const std::string path = p.File("secret.jpg");
        // The plain pixels are read before enciphering, for comparison once the right key is
        // given.
        QVERIFY(WriteJpegFile(path, 120, 80, 3));
        const QImage plain = Loaded(path);
        QVERIFY(Encipher(path, "open sesame"));
        // Without a key, the loader returns no image for the enciphered file.
        QVERIFY(Loaded(path).isNull());

        TPictureWindow* w = p.Open(path);
        // QTRY because the key question appears only after the load attempt has found the file
        // enciphered.
        QTRY_VERIFY(w->KeyQuestion() && w->KeyQuestion()->isVisible());
        QInputDialog* ask = w->KeyQuestion();
        QCOMPARE(ask->windowTitle(), QString("Encryption Key Required!"));
        // The first question does not yet speak of an invalid key.
        QVERIFY(!ask->labelText().contains("Invalid"));
        QCOMPARE(ask->textEchoMode(), QLineEdit::Password);
        QVERIFY(w->View()->Image().isNull());
        ask->setTextValue("guess");
        ask->accept();
        // A wrong key brings up a new dialog object, not the old one shown again; the check is on
        // a different pointer.
        QTRY_VERIFY(w->KeyQuestion() && w->KeyQuestion() != ask && w->KeyQuestion()->isVisible());
        ask = w->KeyQuestion();
        QVERIFY(ask->labelText().startsWith("Invalid encryption key"));
        // A wrong key is not kept in the engine's viewer keyring.
        QVERIFY(p.Desktop->Engine().ViewerKeys().Known().empty());
        ask->setTextValue("open sesame");
        ask->accept();
        QVERIFY(Settled(w));
        // QTRY because the image may still arrive after loading has ended.
        QTRY_COMPARE(w->View()->Image(), plain);
        // The right key is kept once, for the rest of the session.
        QCOMPARE(p.Desktop->Engine().ViewerKeys().Known(), std::vector<std::string>{"open sesame"});

        w->ShowInformation();
        QMessageBox* info = w->InformationBox();
        QVERIFY(info && info->isVisible());
        // On failure the whole information text is printed.
        QVERIFY2(info->text().contains("Encrypted: Yes"), qPrintable(info->text()));

        // The session knows the key now: another window does not ask.
        TPictureWindow* again = p.Open(path);
        QVERIFY(Settled(again));
        QCOMPARE(again->View()->Image(), plain);
        QVERIFY(!again->KeyQuestion());

        // Without a key the window says why it shows nothing.
        const std::string other = p.File("other.jpg");
        QVERIFY(WriteJpegFile(other, 30, 30, 5));
        QVERIFY(Encipher(other, "another key"));
        TPictureWindow* refused = p.Open(other);
        QTRY_VERIFY(refused->KeyQuestion() && refused->KeyQuestion()->isVisible());
        // Rejecting gives no key. The window stays open and shows the reader's message with the
        // file's path.
        refused->KeyQuestion()->reject();
        QTRY_COMPARE(refused->View()->Message(),
                     QString::fromStdString("Jpeg Error (" + other + "): Invalid encryption key"));
        QVERIFY(refused->isVisible());
    }

    // What the reader says about a file it cannot read is shown in the
    // window: never an empty window, never a crash.
    void unreadableFileShowsItsMessage_data() {
        QTest::addColumn<QString>("name");
        // The bytes "-" mean that no file is written, which tests a path that does not exist.
        QTest::addColumn<QByteArray>("bytes");  // "-": no such file
        QTest::addColumn<QString>("says");
        QTest::newRow("empty") << "empty.jpg" << QByteArray("") << "Empty input file";
        QTest::newRow("not a jpeg")
            << "junk.jpg" << QByteArray("this is no picture at all") << "Jpeg Error (";
        QTest::newRow("not a bmp")
            << "junk.bmp" << QByteArray("BZ not a bitmap header....") << "Jpeg Error (";
        // A GIF header cut off two bytes after the signature.
        QTest::newRow("cut gif") << "cut.gif" << QByteArray("GIF89a\x10\x00") << "Jpeg Error (";
        QTest::newRow("missing") << "gone.jpg" << QByteArray("-") << "Jpeg Error (";
    }
    void unreadableFileShowsItsMessage() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        TProgram p;
        QVERIFY(p.Desktop);
        const std::string path = p.File(name.toStdString());
        if (bytes != "-") QVERIFY(WriteBytes(path, bytes.toStdString()));
        TPictureWindow* w = p.Open(path);
        QVERIFY(Settled(w));
        QVERIFY(w->isVisible());
        QVERIFY(w->View()->Image().isNull());
        const QString message = w->View()->Message();
        // The message must hold both the reader's text and the file's path; on failure it is
        // printed.
        QVERIFY2(message.contains(says) && message.contains(QString::fromStdString(path)),
                 qPrintable(message));
        QVERIFY(w->windowTitle().startsWith(name));
        w->ShowInformation();
        // When nothing could be read, the information box says the dimensions are unknown.
        QVERIFY(w->InformationBox()->text().contains("Dimensions: unknown"));
    }

    void pictureInformationTellsPathSizeDimensions() {
        TProgram p;
        QVERIFY(p.Desktop);
        const std::string path = p.File("info.jpg");
        QVERIFY(WriteJpegFile(path, 321, 123));
        TPictureWindow* w = p.Open(path);
        QVERIFY(Settled(w));
        w->findChild<QAction*>("pictureInformation")->trigger();
        QMessageBox* box = w->InformationBox();
        QVERIFY(box && box->isVisible());
        // Either the box is not modal or it is not application-modal, so the other windows stay
        // usable while it is open.
        QVERIFY(!box->isModal() || box->windowModality() != Qt::ApplicationModal);
        QCOMPARE(box->windowTitle(), QString("Picture Information"));
        // The exact text, line by line: path, size in bytes, dimensions and encryption.
        QCOMPARE(box->text(), QString("File: %1\nSize: %2 bytes\nDimensions: 321 x 123\n"
                                      "Encrypted: No")
                                  .arg(QString::fromStdString(path))
                                  .arg(QFileInfo(QString::fromStdString(path)).size()));
        box->accept();
    }

    // Catalog: the directory's pictures, in the window's order, become
    // pages beside them.
    void catalogOfThePicturesDirectory() {
        TProgram p;
        QVERIFY(p.Desktop);
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            QVERIFY(WriteJpegFile(p.File(name), 40, 30));
        TPictureWindow* w = p.Open(p.File("b.jpg"));
        QVERIFY(Settled(w));
        // The catalog command opens its setup dialog on the main window, not on the picture
        // window.
        w->findChild<QAction*>("pictureCatalog")->trigger();
        QDialog* setup = OpenDialog(p.Window());
        QVERIFY(setup);
        QCOMPARE(setup->objectName(), QString("catalogSetup"));
        Press(setup, QDialogButtonBox::Ok);
        // Up to 20 s for the first page file to appear, because the catalog is written in the
        // background.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QString::fromStdString(p.File("cat001.jpg"))),
                                 20000);
        auto running = [&] {
            for (TCatalogProgress* run : p.Window().findChildren<TCatalogProgress*>())
                if (run->isVisible()) return true;
            return false;
        };
        // Then wait until no catalog progress window is visible, so the run has finished before
        // its output is checked.
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 20000);
        // Pages are 1024 x 768. With these three small pictures, only one page is written.
        QCOMPARE(QImage(QString::fromStdString(p.File("cat001.jpg"))).size(), QSize(1024, 768));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(p.File("cat002.jpg"))));
    }

    // Each file dropped on the main window opens a window of its own.
    void droppedFilesOpenPictureWindows() {
        TProgram p;
        QVERIFY(p.Desktop);
        QVERIFY(WriteJpegFile(p.File("one.jpg"), 20, 20, 1));
        QVERIFY(WriteJpegFile(p.File("two.jpg"), 30, 20, 2));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(p.File("one.jpg"))),
                      QUrl::fromLocalFile(QString::fromStdString(p.File("two.jpg"))),
                      QUrl("http://example.com/three.jpg")});
        TMainWindow& main = p.Window();
        QVERIFY(main.acceptDrops());
        // The drag must be accepted at enter; the drop is sent only after that is checked.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&main, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&main, &drop);
        // The windows may come in any order, so their paths are sorted before being compared.
        QList<TPictureWindow*> windows = p.PictureWindows();
        QCOMPARE(windows.size(), 2);
        QStringList paths;
        for (TPictureWindow* w : windows) {
            QVERIFY(Settled(w));
            QCOMPARE(w->View()->Image(), Loaded(w->Path().toStdString()));
            paths << w->Path();
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{QString::fromStdString(p.File("one.jpg")),
                                     QString::fromStdString(p.File("two.jpg"))}));

        // Nothing that is a local file: the drop is not taken.
        QMimeData text;
        text.setText("just words");
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
        // Start unaccepted, so that only the main window's handler could accept it.
        refused.setAccepted(false);
        QApplication::sendEvent(&main, &refused);
        QVERIFY(!refused.isAccepted());
    }

    // The log list's View on a received file's line opens it.
    void logViewOpensThePictureWindow() {
        TProgram p;
        QVERIFY(p.Desktop);
        // A small uuencoded article whose begin line names cat.txt. Decoding it writes cat.txt
        // into the download directory set in [paths].
        const std::string article = "begin 644 cat.txt\n#0V%T\n`\nend\n";
        QVERIFY(WriteBytes(p.Home.File("saved.txt"), article));
        QVERIFY(p.Desktop->Engine().News().DecodeFile(p.Home.File("saved.txt")));
        TMainWindow& w = p.Window();
        // The decode's log line is the last row.
        const int row = w.LogModel()->rowCount() - 1;
        QVERIFY(w.LogModel()->TextAt(row).startsWith("[RECEIVED]"));
        // View on that row opens the received file in a picture window.
        w.LogView(row);
        QCOMPARE(p.PictureWindows().size(), 1);
        TPictureWindow* shown = p.PictureWindows().front();
        QCOMPARE(shown->Path(), QString::fromStdString(p.Home.File("dl/cat.txt")));
        QVERIFY(Settled(shown));
        // Not a picture: the reader's word for it.
        QVERIFY(shown->View()->Message().startsWith("Jpeg Error ("));
        // Opening a file that is not a picture leaves no dialog open on the main window.
        QVERIFY(!w.OpenDialog());
    }

    // View JPEG: an empty window whose Open asks for a file without
    // blocking, then shows it.
    void viewJpegOpensAnEmptyWindowWithOpen() {
        TProgram p;
        QVERIFY(p.Desktop);
        const std::string path = p.File("chosen.jpg");
        QVERIFY(WriteJpegFile(path, 50, 40));
        QAction* view = p.Window().Action("viewJpeg");
        // The command is in the main window's file menu.
        QVERIFY(view && view->parent() == p.Window().Menu("fileMenu"));
        view->trigger();
        QCOMPARE(p.PictureWindows().size(), 1);
        TPictureWindow* w = p.PictureWindows().front();
        QCOMPARE(w->windowTitle(), QString("View JPEG"));
        QVERIFY(w->View()->Image().isNull());
        // With no path yet, next has nothing to step to and leaves the path empty.
        w->findChild<QAction*>("nextPicture")->trigger();  // nothing to step to
        QCOMPARE(w->Path(), QString());
        w->findChild<QAction*>("openPicture")->trigger();
        // The chooser is a named child shown without blocking. That is why the test can find it
        // after trigger returns; a blocking exec would not return until the dialog closed.
        auto* chooser = w->findChild<QFileDialog*>("openPictureFile");
        QVERIFY(chooser);
        QTRY_VERIFY(chooser->isVisible());
        chooser->selectFile(QString::fromStdString(path));
        // accept is a slot, so it is invoked through the meta-object, as the chooser's own OK
        // button would.
        QMetaObject::invokeMethod(chooser, "accept");
        QVERIFY(Settled(w));
        QCOMPARE(w->Path(), QString::fromStdString(path));
        QCOMPARE(w->View()->Image(), Loaded(path));
    }

    // The slideshow steps by its timer (driven here, never waited for),
    // pauses with space, goes full screen with F11 and ends with Escape.
    void slideshowStepsPausesAndEnds_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("interval");
        // Without a [slideshow] interval the step is 5000 ms. interval=30 is read in seconds: 30 ×
        // 1000 gives 30000 ms.
        QTest::newRow("default interval") << QString() << 5000;
        QTest::newRow("[slideshow] interval=30") << "[slideshow]\ninterval=30\n" << 30000;
    }
    void slideshowStepsPausesAndEnds() {
        QFETCH(QString, settings);
        QFETCH(int, interval);
        // The slideshow settings are appended to the home's settings before the desktop starts.
        TProgram p(settings.toStdString());
        QVERIFY(p.Desktop);
        for (const char* name : {"1.jpg", "2.jpg", "3.jpg"})
            QVERIFY(WriteJpegFile(p.File(name), 60, 40, name[0] - '0'));
        TPictureWindow* w = p.Open(p.File("2.jpg"));
        QVERIFY(Settled(w));
        // The snapshot is taken after the picture window opened, so only the slideshow's own saves
        // show up later.
        const std::string before = SaveAll(*p.Desktop, p.Home);
        w->findChild<QAction*>("startSlideshow")->trigger();
        // The slideshow is a TSlideshow found under the main window by its object name.
        auto* show = p.Window().findChild<TSlideshow*>("slideshow");
        QVERIFY(show);
        QCOMPARE(show->Timer()->interval(), interval);
        // QTRY until the first picture is loaded and the timer is running.
        QTRY_VERIFY(!show->Loading() && show->Timer()->isActive());
        QCOMPARE(show->Path(), QString::fromStdString(p.File("2.jpg")));
        QCOMPARE(show->View()->Image(), Loaded(p.File("2.jpg")));

        // The timer's step (its signal sent here): the next one, looked
        // ahead, shows at once.
        QTRY_VERIFY(show->PictureFeed().ReadAhead(p.File("3.jpg")));
        // Sending the timer's timeout signal does the timed step at once, instead of waiting 5 s
        // or 30 s.
        QVERIFY(QMetaObject::invokeMethod(show->Timer(), "timeout"));
        // The look-ahead makes 3.jpg show at once, with no loading; the QTRY after it waits for
        // any loading the step starts.
        QVERIFY(!show->Loading());
        QTRY_VERIFY(!show->Loading());
        QCOMPARE(show->Path(), QString::fromStdString(p.File("3.jpg")));
        QCOMPARE(show->View()->Image(), Loaded(p.File("3.jpg")));
        QVERIFY(show->Timer()->isActive());
        // From 3.jpg, one step forward wraps to 1.jpg.
        show->Step(1);  // wraps
        QTRY_VERIFY(!show->Loading());
        QCOMPARE(show->Path(), QString::fromStdString(p.File("1.jpg")));

        // Space pauses: the timer stops and the title ends in "(paused)".
        QTest::keyClick(show, Qt::Key_Space);
        QVERIFY(show->Paused());
        QVERIFY(!show->Timer()->isActive());
        QVERIFY(show->windowTitle().endsWith("(paused)"));
        // From 1.jpg, Left wraps back to 3.jpg, while the timer stays stopped.
        QTest::keyClick(show, Qt::Key_Left);  // a step by hand still works while paused
        QTRY_VERIFY(!show->Loading());
        QCOMPARE(show->Path(), QString::fromStdString(p.File("3.jpg")));
        QVERIFY(!show->Timer()->isActive());
        // Space again resumes and restarts the timer.
        QTest::keyClick(show, Qt::Key_Space);
        QVERIFY(!show->Paused());
        QVERIFY(show->Timer()->isActive());

        QTest::keyClick(show, Qt::Key_F11);
        QVERIFY(show->windowState() & Qt::WindowFullScreen);
        // Going full screen saves slideshow/fullscreen and no other key.
        QCOMPARE(ChangedKeys(before, SaveAll(*p.Desktop, p.Home)),
                 QStringList{"slideshow/fullscreen"});
        QTest::keyClick(show, Qt::Key_F11);
        QVERIFY(!(show->windowState() & Qt::WindowFullScreen));

        // A QPointer turns null when the object is deleted. That shows Escape ends the slideshow
        // by destroying it, not just hiding it.
        QPointer<TSlideshow> gone(show);
        QTest::keyClick(show, Qt::Key_Escape);
        QTRY_VERIFY(!gone);
    }
};

QTEST_MAIN(PictureWindowTest)
#include "picturewindow_test.moc"
