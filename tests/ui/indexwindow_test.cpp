// The thumbnail index: thumbnails asked for only for the rows in sight
// (and a screen ahead), what was asked for rows scrolled away cancelled,
// placeholders until a thumbnail is in, a double-click opening the
// picture, and the command that asks for the directory.
#include "ui/indexwindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>

#include "app/newsapp.h"
#include "picturetest.h"
#include "ui/picturewindow.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

struct TProgram {
    TTempHome Home;
    std::unique_ptr<TDesktop> Desktop;
    std::string Dir;
    explicit TProgram(int pictures, const std::string& extra = {}) {
        Dir = Home.File("pictures");
        QDir().mkpath(QString::fromStdString(Dir));
        for (int i = 0; i < pictures; ++i) WriteJpegFile(File(Numbered(i)), 160 + i % 7, 120, i);
        Home.WriteSettings("[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=" + Dir + "\n" +
                           extra);
        Desktop = StartDesktop(Home);
    }
    static std::string Numbered(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "pic%03d.jpg", i);
        return name;
    }
    std::string File(const std::string& name) const { return Dir + "/" + name; }
    TIndexWindow* Open() {
        TIndexWindow* w = OpenIndexWindow(Desktop->Window(), QString::fromStdString(Dir));
        w->resize(640, 480);
        if (!QTest::qWaitForWindowExposed(w)) qWarning("the index window is not shown");
        return w;
    }
};

QPixmap Thumb(TIndexWindow* w, int row) {
    return w->Model()->data(w->Model()->index(row), Qt::DecorationRole).value<QPixmap>();
}

}  // namespace

class IndexWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The rows in sight get their thumbnails; rows far below are never
    // read; what was asked is within a screen of the view.
    void thumbnailsArriveForTheVisibleRows() {
        TProgram p(100);
        QVERIFY(p.Desktop);
        TIndexWindow* w = p.Open();
        QCOMPARE(w->objectName(), QString("indexWindow"));
        QCOMPARE(w->Model()->rowCount(), 100);
        QVERIFY(w->windowTitle().contains("(100 pictures)"));
        const QList<int> visible = w->VisibleRows();
        QVERIFY(!visible.isEmpty());
        QVERIFY2(visible.size() < 60, "the test wants rows out of sight");
        // A placeholder of the box's size until a thumbnail is in.
        const int box = THUMB_SIZE_DEFAULT;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int row : w->VisibleRows())
                    if (!w->Model()->Has(row)) return false;
                return true;
            }(),
            10000);
        for (int row : w->VisibleRows()) {
            const QImage want =
                Loaded(p.File(p.Numbered(row)), {}, nullptr, box,
                       LOAD_REDUCE | LOAD_REDUCE_ONE_LESS)
                    .scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QPixmap thumb = Thumb(w, row);
            QCOMPARE(thumb.size(), want.size());
            QCOMPARE(thumb.toImage().convertToFormat(QImage::Format_RGB888),
                     want.convertToFormat(QImage::Format_RGB888));
            QVERIFY(thumb.width() <= box && thumb.height() <= box);
        }
        // The placeholder of a row never asked for.
        QVERIFY(!w->Model()->Has(99));
        QCOMPARE(Thumb(w, 99).size(), QSize(box, box));
        const int screen = w->List()->viewport()->height();
        const QRect near = w->List()->viewport()->rect().adjusted(0, -screen, 0, screen);
        for (int row = 0; row < 100; ++row)
            if (w->Model()->Has(row))
                QVERIFY2(w->List()->visualRect(w->Model()->index(row)).intersects(near),
                         qPrintable(QString("row %1 read though far from sight").arg(row)));
        // Memory: no more bitmaps than rows read, within the cache's bound.
        QVERIFY(w->Model()->Cache().BitmapsHeld() <= w->Model()->Cache().CapacityNow());
        QCOMPARE(w->Model()->Cache().CapacityNow(), size_t(110));
    }

    // Scrolling to the end asks for the last rows and cancels what was
    // asked for the rows left behind; the scroll itself waits on nothing.
    void scrollingCancelsWhatIsOutOfSight() {
        TProgram p(100);
        QVERIFY(p.Desktop);
        TIndexWindow* w = p.Open();
        QTRY_VERIFY(!w->Asked().isEmpty() || w->Model()->Has(0));
        QScrollBar* bar = w->List()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        w->Fill();
        const QList<int> near = [&] {
            QList<int> rows;
            const int screen = w->List()->viewport()->height();
            const QRect room = w->List()->viewport()->rect().adjusted(0, -screen, 0, screen);
            for (int row = 0; row < 100; ++row)
                if (w->List()->visualRect(w->Model()->index(row)).intersects(room)) rows << row;
            return rows;
        }();
        for (int row : w->Asked())
            QVERIFY2(near.contains(row), qPrintable(QString("row %1 still asked").arg(row)));
        QVERIFY(w->VisibleRows().contains(99));
        QTRY_VERIFY_WITH_TIMEOUT(w->Model()->Has(99), 10000);
        QTRY_VERIFY(w->Asked().isEmpty());
        QCOMPARE(w->Loader().OpenRequests(), size_t(0));
    }

    void doubleClickOpensThePicture() {
        TProgram p(12);
        QVERIFY(p.Desktop);
        TIndexWindow* w = p.Open();
        const QRect third = w->List()->visualRect(w->Model()->index(3));
        QVERIFY(third.isValid());
        QTest::mouseClick(w->List()->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
        QTest::mouseDClick(w->List()->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
        QList<TPictureWindow*> opened =
            p.Desktop->Window().findChildren<TPictureWindow*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.front()->Path(), QString::fromStdString(p.File(p.Numbered(3))));
        QTRY_COMPARE(opened.front()->View()->Image(), Loaded(p.File(p.Numbered(3))));
    }

    // A file the reader cannot read gets its mark and its message; the
    // others are not held up by it.
    void unreadablePictureGetsItsMessage() {
        TProgram p(3);
        QVERIFY(p.Desktop);
        QVERIFY(WriteBytes(p.File("broken.jpg"), "not a picture"));
        TIndexWindow* w = p.Open();
        QCOMPARE(w->Model()->rowCount(), 4);
        const int broken = 0;  // "broken.jpg" sorts first
        QCOMPARE(w->Model()->data(w->Model()->index(broken), Qt::DisplayRole).toString(),
                 QString("broken.jpg"));
        QTRY_VERIFY(w->Model()->Has(broken) && w->Model()->Has(3));
        QVERIFY(w->Model()->Failed(broken));
        QVERIFY(!w->Model()->Failed(1));
        QVERIFY(w->Model()
                    ->data(w->Model()->index(broken), Qt::ToolTipRole)
                    .toString()
                    .contains("Jpeg Error ("));
    }

    // The File menu's command asks for the directory without blocking;
    // [index] thumbsize sets the box.
    void commandAsksForTheDirectory() {
        TProgram p(5, "[index]\nthumbsize=64\n");
        QVERIFY(p.Desktop);
        TMainWindow& main = p.Desktop->Window();
        QAction* index = main.Action("thumbnailIndex");
        QVERIFY(index && index->parent() == main.Menu("fileMenu"));
        index->trigger();
        auto* chooser = qobject_cast<QFileDialog*>(OpenDialog(main));
        QVERIFY(chooser);
        QCOMPARE(chooser->objectName(), QString("indexDirectory"));
        chooser->selectFile(QString::fromStdString(p.Dir));
        QMetaObject::invokeMethod(chooser, "accept");
        auto* w = main.findChild<TIndexWindow*>("indexWindow");
        QVERIFY(w);
        QCOMPARE(w->Model()->rowCount(), 5);
        QCOMPARE(w->List()->iconSize(), QSize(64, 64));
        QTRY_VERIFY(w->Model()->Has(4));
        QVERIFY(Thumb(w, 4).width() <= 64 && Thumb(w, 4).height() <= 64);

        // An empty directory says so.
        QDir().mkpath(QString::fromStdString(p.Home.File("empty")));
        TIndexWindow* none = OpenIndexWindow(main, QString::fromStdString(p.Home.File("empty")));
        QCOMPARE(none->Model()->rowCount(), 0);
        QVERIFY(none->windowTitle().contains("(0 pictures)"));
    }

    // The picture window's own command opens the index of its directory.
    // Catalog from the index: the setup window over the index's pictures.
    void catalogFromTheIndex() {
        TProgram p(3);
        QVERIFY(p.Desktop);
        TIndexWindow* w = p.Open();
        QVERIFY(w);
        w->findChild<QAction*>("indexCatalog")->trigger();
        QDialog* setup = OpenDialog(p.Desktop->Window());
        QVERIFY(setup);
        QCOMPARE(setup->objectName(), QString("catalogSetup"));
        setup->reject();
    }

    void pictureWindowOpensItsIndex() {
        TProgram p(4);
        QVERIFY(p.Desktop);
        TPictureWindow* picture =
            OpenPictureWindow(p.Desktop->Window(), QString::fromStdString(p.File(p.Numbered(2))));
        picture->findChild<QAction*>("pictureIndex")->trigger();
        auto* w = p.Desktop->Window().findChild<TIndexWindow*>("indexWindow");
        QVERIFY(w);
        QCOMPARE(w->Model()->rowCount(), 4);
        QCOMPARE(QString::fromStdString(w->Model()->At(2).Path),
                 QString::fromStdString(p.File(p.Numbered(2))));
    }
};

QTEST_MAIN(IndexWindowTest)
#include "indexwindow_test.moc"
