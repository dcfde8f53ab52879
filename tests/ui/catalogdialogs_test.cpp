// Catalog Directory from the desktop: the setup window opens on [catalog]
// and writes back only what the user changed, refuses a blend background
// without its picture, and the run draws pages one cell per turn of the
// loop: to the end, cancelled half-way (whole pages only), onto a printer
// (a PDF file here), and on through a key question.
#include "ui/catalogdialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/newsapp.h"
#include "decode/cryptfiles.h"
#include "image/jpegsave.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Settings every test starts from; the text each test passes to Start is appended after it, so a
// "[catalog]" section given there comes after the connection and paths sections.
const char* BASE = "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n";
// Small pages, four cells each: ten pictures make three pages.
const char* SMALL = "[catalog]\ncolumns=2\nrows=2\nxsize=320\nysize=200\n";

// State of one test. Home is declared before Desktop, so the desktop is destroyed first and the
// temporary home it uses is removed only after it.
struct TStarted {
    TTempHome Home;
    std::unique_ptr<TDesktop> Desktop;
    std::string Pictures;  // the directory of pictures, with its '/'
    TMainWindow& Window() { return Desktop->Window(); }
};

// Each channel takes one of a few levels: red from i%3 (40, 130, 220), green from i/3%3, blue from
// i%2 (60 or 210). For example, i=1 gives (130, 40, 210) and i=3 gives (40, 130, 210). The colour
// repeats only every 18 pictures, and any two different ones differ by at least 90 in some
// channel, far beyond Near's tolerance.
QColor ColorOf(int i) {
    return QColor(40 + (i % 3) * 90, 40 + (i / 3 % 3) * 90, 60 + (i % 2) * 150);
}

// A picture of one colour, written by the engine's JPEG writer.
void WritePicture(const std::string& path, const QColor& color) {
    // The picture is 40 by 30, and each pixel appends three bytes in red, green, blue order, so
    // Pixels ends with 3600 bytes.
    TBitmap b;
    b.Width = 40;
    b.Height = 30;
    for (int i = 0; i < b.Width * b.Height; ++i)
        b.Pixels.insert(b.Pixels.end(),
                        {static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                         static_cast<uint8_t>(color.blue())});
    std::string bytes, error;
    // A failed encoding only warns; bytes stays empty and the file below is still written.
    if (!EncodeJpeg(b, 95, "", &bytes, &error)) qWarning("no picture: %s", error.c_str());
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Writes the settings, creates the pictures directory and fills it, and only then starts the
// desktop, so the settings file and the pictures already exist when it starts.
std::unique_ptr<TStarted> Start(const std::string& extra, int pictures) {
    auto s = std::make_unique<TStarted>();
    s->Home.WriteSettings(BASE + extra);
    // Longer than the run's window is wide at first: its path must still show whole.
    s->Pictures = s->Home.File("pictures-in-a-directory-whose-name-is-longer-than-the-window/");
    // mkpath also creates the missing parents, and the long directory name lies below the
    // temporary home.
    QDir().mkpath(QString::fromStdString(s->Pictures));
    // The names are zero-padded to two digits (i=3 gives "p03.jpg"), so up to 100 pictures their
    // sorted names follow their index and their colour.
    for (int i = 0; i < pictures; ++i)
        WritePicture(s->Pictures + QString("p%1.jpg").arg(i, 2, 10, QChar('0')).toStdString(),
                     ColorOf(i));
    s->Desktop = StartDesktop(s->Home);
    return s;
}

// Returns the dialog only when it is the setup window. Anything else, such as the "no files"
// message box, gives null, which the QVERIFY after each call catches.
QDialog* OpenSetup(TStarted& s, std::vector<std::string> pictures = {}) {
    OpenCatalogSetup(s.Window(), s.Pictures, std::move(pictures));
    QDialog* d = OpenDialog(s.Window());
    return d && d->objectName() == "catalogSetup" ? d : nullptr;
}

// Reduces a widget to the text the data tables compare. Check boxes and radio buttons give "1" or
// "0", line edits give their text, and combo boxes give the data of their current item, not its
// label. An unknown widget kind gives a marker that matches no expected value.
QString ValueOf(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->isChecked() ? "1" : "0";
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* choice = qobject_cast<QComboBox*>(w)) return choice->currentData().toString();
    return "<no value>";
}

// "widget|kind|value": check and click press the button, text types the
// value, choice picks the item whose data is value. Several are joined by ','.
bool Change(QDialog* dialog, const QString& changes) {
    // For example, "pageSizeCustom|click,catalogCustomWidth|text|900" yields two changes: a button
    // click, then the text 900. Missing parts come back empty from value(). A button is clicked
    // for any kind except "text", so "check" and "click" act alike. A choice is matched by its
    // integer data through findData. An unknown name or a kind that does not fit the widget
    // returns false at once, and the changes already made stay in place.
    for (const QString& change : changes.split(',')) {
        const QStringList parts = change.split('|');
        auto* w = dialog->findChild<QWidget*>(parts.value(0));
        const QString kind = parts.value(1), value = parts.value(2);
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && kind != "text")
            button->click();
        else if (auto* line = qobject_cast<QLineEdit*>(w); line && kind == "text")
            line->setText(value);
        else if (auto* choice = qobject_cast<QComboBox*>(w); choice && kind == "choice")
            choice->setCurrentIndex(choice->findData(value.toInt()));
        else
            return false;
    }
    return true;
}

// The files of a directory, sorted.
QStringList Files(const std::string& dir) {
    // Counts everything in the directory, pictures and pages alike, so files left beside the pages
    // show up.
    return QDir(QString::fromStdString(dir)).entryList(QDir::Files, QDir::Name);
}

// Only the drawn pages, whose names start with "cat"; the p00… pictures never match.
QStringList PageFiles(const std::string& dir) {
    return QDir(QString::fromStdString(dir)).entryList({"cat*"}, QDir::Files, QDir::Name);
}

// Compares channel by channel, because JPEG compression shifts colours a little. With want (130,
// 40, 210), got (125, 46, 203) passes, but (130, 40, 190) fails by 20.
bool Near(const QColor& got, const QColor& want, int tolerance = 14) {
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

// Waits for the run's window to go.
bool RunGone(TMainWindow& w, int waitMs = 20000) {
    // Polls every 10 ms, 20 s by default. The run counts as open while any TCatalogProgress child
    // is visible. With no such child at all it counts as gone, so a call made before the run
    // exists returns true at once.
    for (int waited = 0; waited <= waitMs; waited += 10) {
        bool open = false;
        for (TCatalogProgress* p : w.findChildren<TCatalogProgress*>()) open |= p->isVisible();
        if (!open) return true;
        QTest::qWait(10);
    }
    return false;
}

// The "/Type /Page" objects of a PDF (not "/Type /Pages").
int PdfPages(const QByteArray& pdf) {
    // Each match is "/Type /Page", which is 11 characters long. The character right after it tells
    // a page object from the "/Type /Pages" tree, and a match at the very end of the data counts
    // as a page. The next search starts one byte further on, so no match is skipped.
    int pages = 0;
    for (qsizetype at = pdf.indexOf("/Type /Page"); at >= 0;
         at = pdf.indexOf("/Type /Page", at + 1)) {
        const qsizetype next = at + 11;
        if (next >= pdf.size() || pdf[next] != 's') ++pages;
    }
    return pages;
}

}  // namespace

// Each slot starts its own temporary home and desktop through Start, so no settings or files carry
// over between tests or rows.
class CatalogDialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Columns: the lines placed under [catalog], the object name of the widget to read, and what
    // ValueOf must give. Rows with no settings check the defaults: first number 1, the 1024x768
    // button, careful scaling, centred, normal quality.
    void setupOpensOnTheCatalogValues_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("value");
        QTest::newRow("background") << "bkmode=7"
                                    << "catalogBackground"
                                    << "7";
        QTest::newRow("blend") << "bkmode=6\nblendname=/x/b.jpg"
                               << "catalogBlendName"
                               << "/x/b.jpg";
        QTest::newRow("padding") << "padding=0"
                                 << "catalogPadding"
                                 << "0";
        QTest::newRow("columns") << "columns=4"
                                 << "catalogColumns"
                                 << "4";
        QTest::newRow("rows") << "rows=9"
                              << "catalogRows"
                              << "9";
        QTest::newRow("first number") << ""
                                      << "catalogFirstNumber"
                                      << "1";
        // A size that matches a listed button checks that button.
        QTest::newRow("size in the list") << "xsize=640\nysize=480"
                                          << "pageSize640x480"
                                          << "1";
        QTest::newRow("default size") << ""
                                      << "pageSize1024x768"
                                      << "1";
        // 1152x864 with no custx checks the custom button instead of a listed size.
        QTest::newRow("custom size") << "xsize=1152\nysize=864"
                                     << "pageSizeCustom"
                                     << "1";
        QTest::newRow("custom width") << "custx=900\nxsize=900\nysize=864"
                                      << "catalogCustomWidth"
                                      << "900";
        // A size that matches no button (700x500) shows its height in the custom field.
        QTest::newRow("size of no list") << "xsize=700\nysize=500"
                                         << "catalogCustomHeight"
                                         << "500";
        // colormode=4 shows fast scaling checked, and colormode=8 below shows centring off; the
        // empty rows show the opposite defaults.
        QTest::newRow("fast scaling") << "colormode=4"
                                      << "catalogFastScaling"
                                      << "1";
        QTest::newRow("careful scaling") << ""
                                         << "catalogFastScaling"
                                         << "0";
        QTest::newRow("centred") << ""
                                 << "catalogCenter"
                                 << "1";
        QTest::newRow("not centred") << "colormode=8"
                                     << "catalogCenter"
                                     << "0";
        QTest::newRow("high quality") << "highqual=1"
                                      << "catalogHigh"
                                      << "1";
        QTest::newRow("normal quality") << ""
                                        << "catalogNormal"
                                        << "1";
        QTest::newRow("titles below") << "titlesabove=0"
                                      << "catalogTitlesAbove"
                                      << "0";
    }
    // Two pictures are written so that the setup opens instead of the "no files" box. Reject
    // closes it without starting a run.
    void setupOpensOnTheCatalogValues() {
        QFETCH(QString, settings);
        QFETCH(QString, widget);
        QFETCH(QString, value);
        auto s = Start("[catalog]\n" + settings.toStdString() + "\n", 2);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Catalog Generation Setup"));
        QWidget* w = d->findChild<QWidget*>(widget);
        QVERIFY2(w, qPrintable(widget));
        QCOMPARE(ValueOf(w), value);
        d->reject();
    }

    // The items are not in the order of their data: Flat White carries 7, while the two blend
    // styles carry 5 and 6. A background must therefore be found by its data, as Change does with
    // findData, never by its position.
    void backgroundsAreListedInTheirOrder() {
        auto s = Start("", 1);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        auto* choice = d->findChild<QComboBox*>("catalogBackground");
        QVERIFY(choice);
        QStringList texts, styles;
        for (int i = 0; i < choice->count(); ++i) {
            texts << choice->itemText(i);
            styles << choice->itemData(i).toString();
        }
        QCOMPARE(texts, (QStringList{"Raised groupbox", "Sunken Groupbox", "Flat Gray",
                                     "Flat Black", "Flat White", "Tiled \"Blend\" of image",
                                     "Stretched \"Blend\" of image"}));
        QCOMPARE(styles, (QStringList{"1", "2", "3", "4", "7", "5", "6"}));
        auto* padding = d->findChild<QComboBox*>("catalogPadding");
        QVERIFY(padding);
        QStringList pads;
        for (int i = 0; i < padding->count(); ++i) pads << padding->itemText(i);
        QCOMPARE(pads, (QStringList{"Do not pad", "Pad 2 digit", "Pad 3 digits", "Pad 4 digits"}));
        d->reject();
    }

    // One change, Ok (the run starts and ends), a save: only its keys differ.
    void oneChangeWritesOnlyItsKeys_data() {
        // change is in Change's format. changed lists the saved lines, as "section/key=value",
        // that must differ afterwards. An empty list means nothing new is saved.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("rows") << "catalogRows|text|6" << QStringList{"catalog/rows=6"};
        QTest::newRow("background")
            << "catalogBackground|choice|4" << QStringList{"catalog/bkmode=4"};
        // Fast scaling and centring share colormode, so one check changes that single key to the
        // value each row expects.
        QTest::newRow("fast scaling")
            << "catalogFastScaling|check" << QStringList{"catalog/colormode=36"};
        QTest::newRow("not centred")
            << "catalogCenter|check" << QStringList{"catalog/colormode=12"};
        QTest::newRow("padding") << "catalogPadding|choice|4" << QStringList{"catalog/padding=4"};
        QTest::newRow("quality") << "catalogHigh|click" << QStringList{"catalog/highqual=1"};
        QTest::newRow("titles") << "catalogTitlesAbove|check"
                                << QStringList{"catalog/titlesabove=0"};
        QTest::newRow("size") << "pageSize640x480|click"
                              << QStringList{"catalog/xsize=640", "catalog/ysize=480"};
        QTest::newRow("custom") << "pageSizeCustom|click"
                                << QStringList{"catalog/xsize=1152", "catalog/ysize=864"};
        QTest::newRow("custom width")
            << "pageSizeCustom|click,catalogCustomWidth|text|900"
            << QStringList{"catalog/custx=900", "catalog/xsize=900", "catalog/ysize=864"};
        // Typing a width without picking the custom button keeps custx, while xsize and ysize stay
        // as they were.
        QTest::newRow("custom width unused")
            << "catalogCustomWidth|text|900" << QStringList{"catalog/custx=900"};
        // The first number is not written back, as the next test shows again.
        QTest::newRow("first number") << "catalogFirstNumber|text|5" << QStringList{};
        QTest::newRow("nothing") << "" << QStringList{};
    }
    // Takes a snapshot of the saved settings, makes the change, and presses Ok, which also runs
    // the catalog over three pictures. The test then waits for the run window to go and for a page
    // file to appear, and only then compares the saved settings with the snapshot.
    void oneChangeWritesOnlyItsKeys() {
        QFETCH(QString, change);
        QFETCH(QStringList, changed);
        auto s = Start("", 3);
        QVERIFY(s->Desktop);
        const auto before = SavedWhole(*s->Desktop, s->Home);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        if (!change.isEmpty()) QVERIFY(Change(d, change));
        Press(d, QDialogButtonBox::Ok);
        QVERIFY(RunGone(s->Window()));
        QTRY_VERIFY(!PageFiles(s->Pictures).isEmpty());
        QCOMPARE(Differences(before, SavedWhole(*s->Desktop, s->Home)), changed);
    }

    // Five pictures in SMALL's four cells make two pages. First number 7 with padding choice 0
    // names them cat7 and cat8, where the default gives names like cat001. On reopening, the
    // padding 0 is kept, while the first number is back at 1.
    void theFirstNumberNamesThePagesAndIsNotKept() {
        auto s = Start(SMALL, 5);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        QVERIFY(Change(d, "catalogFirstNumber|text|7,catalogPadding|choice|0"));
        Press(d, QDialogButtonBox::Ok);
        QVERIFY(RunGone(s->Window()));
        QCOMPARE(PageFiles(s->Pictures), (QStringList{"cat7.jpg", "cat8.jpg"}));
        d = OpenSetup(*s);
        QVERIFY(d);
        QCOMPARE(ValueOf(d->findChild<QWidget*>("catalogFirstNumber")), QString("1"));
        QCOMPARE(ValueOf(d->findChild<QWidget*>("catalogPadding")), QString("0"));
        d->reject();
    }

    // The texts window is a child of the setup and comes up without blocking, hence QTRY. A
    // 300-character footer brings a box naming the footer and leaves the texts window open. Once
    // it is cleared, Ok closes that window, and only the header is saved, exactly as typed.
    void annotateSetsTheHeader() {
        auto s = Start("", 2);
        QVERIFY(s->Desktop);
        const auto before = SavedWhole(*s->Desktop, s->Home);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        d->findChild<QPushButton*>("catalogAnnotate")->click();
        QDialog* texts = nullptr;
        QTRY_VERIFY((texts = d->findChild<QDialog*>("catalogTextSetup")) && texts->isVisible());
        QCOMPARE(texts->windowTitle(), QString("Catalog Generation Text Setup"));
        texts->findChild<QLineEdit*>("catalogHeaderText")->setText("Page %n of %t");
        // A header the engine cannot keep on one line is refused.
        texts->findChild<QLineEdit*>("catalogFooterText")->setText(QString(300, 'x'));
        Press(texts, QDialogButtonBox::Ok);
        QMessageBox* box = Shown<QMessageBox>(texts);
        QVERIFY(box);
        QVERIFY2(box->text().contains("Footer"), qPrintable(box->text()));
        box->accept();
        QVERIFY(texts->isVisible());
        texts->findChild<QLineEdit*>("catalogFooterText")->clear();
        Press(texts, QDialogButtonBox::Ok);
        QTRY_VERIFY(!texts || !texts->isVisible());
        Press(d, QDialogButtonBox::Ok);
        QVERIFY(RunGone(s->Window()));
        QCOMPARE(Differences(before, SavedWhole(*s->Desktop, s->Home)),
                 QStringList{"catalog/header=Page %n of %t"});
    }

    // A blend background needs its picture: refused with the window open
    // and nothing stored or drawn.
    void blendBackgroundsNeedTheirPicture_data() {
        // style is the background's item data. blend is the text typed as the blend name, where
        // "picture" becomes a real JPEG in the home. An empty refusal means the run goes ahead.
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("blend");  // "picture": one that exists
        QTest::addColumn<QString>("refusal");
        const QString none =
            "You must specify a blend name if you use the tiled or stretched blend backgrounds";
        const QString missing = "The blend name you entered does not exist";
        QTest::newRow("tiled without") << 5 << "" << none;
        QTest::newRow("stretched without") << 6 << "" << none;
        QTest::newRow("tiled missing") << 5 << "/nowhere/blend.jpg" << missing;
        QTest::newRow("stretched missing") << 6 << "/nowhere/blend.jpg" << missing;
        QTest::newRow("tiled") << 5 << "picture"
                               << "";
        // A flat style with no blend name is accepted: only styles 5 and 6 need the picture.
        QTest::newRow("flat without") << 3 << ""
                                      << "";
    }
    // When accepted, two pictures with the default layout give exactly one page, cat001.jpg. When
    // refused, the error box appears over the setup, and after it is closed the setup is still
    // shown, with no page drawn and the saved settings unchanged.
    void blendBackgroundsNeedTheirPicture() {
        QFETCH(int, style);
        QFETCH(QString, blend);
        QFETCH(QString, refusal);
        auto s = Start("", 2);
        QVERIFY(s->Desktop);
        const auto before = SavedWhole(*s->Desktop, s->Home);
        // QFETCH declares a local copy, so blend can be replaced by the real file's path before it
        // is typed.
        if (blend == "picture") {
            blend = QString::fromStdString(s->Home.File("blend.jpg"));
            WritePicture(blend.toStdString(), Qt::darkCyan);
        }
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        QVERIFY(Change(
            d,
            QString("catalogBackground|choice|%1,catalogBlendName|text|%2").arg(style).arg(blend)));
        Press(d, QDialogButtonBox::Ok);
        if (refusal.isEmpty()) {
            QVERIFY(RunGone(s->Window()));
            QCOMPARE(PageFiles(s->Pictures), QStringList{"cat001.jpg"});
            return;
        }
        QMessageBox* box = Shown<QMessageBox>(d);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("Error"));
        QCOMPARE(box->text(), refusal);
        box->accept();
        // A short wait lets the event loop handle the closed box before the setup's visibility is
        // checked.
        QTest::qWait(20);
        QVERIFY(d->isVisible());
        QVERIFY(PageFiles(s->Pictures).isEmpty());
        QCOMPARE(Differences(before, SavedWhole(*s->Desktop, s->Home)), QStringList{});
        d->reject();
    }

    // Each row makes one field invalid (zero, a word, a negative number) and gives the label the
    // refusal text must start with.
    void aBadNumberIsRefused_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::newRow("rows") << "catalogRows|text|0"
                              << "Rows";
        QTest::newRow("columns") << "catalogColumns|text|many"
                                 << "Columns";
        // The row selects the custom size before typing a negative height into it.
        QTest::newRow("custom") << "pageSizeCustom|click,catalogCustomHeight|text|-3"
                                << "Custom height";
        QTest::newRow("first number") << "catalogFirstNumber|text|x"
                                      << "Initial Cat-Num";
    }
    void aBadNumberIsRefused() {
        QFETCH(QString, change);
        QFETCH(QString, named);
        auto s = Start("", 1);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        QVERIFY(Change(d, change));
        Press(d, QDialogButtonBox::Ok);
        QMessageBox* box = Shown<QMessageBox>(d);
        QVERIFY(box);
        QVERIFY2(box->text().startsWith(named), qPrintable(box->text()));
        box->accept();
        QTest::qWait(20);
        QVERIFY(d->isVisible());
        QVERIFY(PageFiles(s->Pictures).isEmpty());
        d->reject();
    }

    // OpenCatalogSetup is called directly, because OpenSetup would turn the message box into null.
    void noPicturesNoSetup() {
        auto s = Start("", 0);
        QVERIFY(s->Desktop);
        OpenCatalogSetup(s->Window(), s->Pictures, {});
        QDialog* d = OpenDialog(s->Window());
        auto* box = qobject_cast<QMessageBox*>(d);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("Error - No files to process!"));
        QCOMPARE(box->text(), QString("Please go to a directory with some images in it before "
                                      "executing this option."));
        box->accept();
    }

    // SMALL's 2x2 grid gives four cells per page, so ten pictures make three pages and 12 cells:
    // the last page has two pictures and two empty cells, and all 12 are reported. After the first
    // cell, the label holding the page path must be at least as wide as its size hint, so the long
    // directory stays readable. Cell 1 names cat001.jpg with its full path, and cell 12 names
    // cat003.jpg.
    void runToTheEndWritesEveryPage() {
        auto s = Start(SMALL, 10);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        Press(d, QDialogButtonBox::Ok);
        auto* run = s->Window().findChild<TCatalogProgress*>();
        QVERIFY(run);
        QCOMPARE(run->windowTitle(), QString("Processing Catalog Images"));
        QStringList shown;
        int cells = 0;
        bool cut = false;  // the page's path shown cut off after its layout
        connect(run, &TCatalogProgress::CellDone, this, [&](int done) {
            cells = done;
            auto* label = run->findChild<QLabel*>("catalogPageFile");
            shown << label->text();
            if (done > 1) cut |= label->width() < label->sizeHint().width();
        });
        QVERIFY(RunGone(s->Window()));
        QCOMPARE(cells, 12);
        QVERIFY(!cut);
        QVERIFY2(shown.value(0).contains(QString::fromStdString(s->Pictures + "cat001.jpg")),
                 qPrintable(shown.value(0)));
        QVERIFY2(shown.value(11).contains("cat003.jpg"), qPrintable(shown.value(11)));
        QCOMPARE(PageFiles(s->Pictures), (QStringList{"cat001.jpg", "cat002.jpg", "cat003.jpg"}));
        for (const QString& page : PageFiles(s->Pictures)) {
            QImage image(QString::fromStdString(s->Pictures) + page);
            // Every page has SMALL's xsize by ysize, including the last, half-empty one.
            QCOMPARE(image.size(), QSize(320, 200));
        }
    }

    // Cells 5 to 8 form the second page, so cancelling at cell 6 leaves it unfinished. RunEnded
    // reports the cancel with true. Only cat001.jpg must remain, and it must be a complete page.
    void cancelHalfWayKeepsWholePagesOnly() {
        auto s = Start(SMALL, 10);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        Press(d, QDialogButtonBox::Ok);
        auto* run = s->Window().findChild<TCatalogProgress*>();
        QVERIFY(run);
        // Half-way through the second page.
        connect(run, &TCatalogProgress::CellDone, this, [run](int done) {
            if (done == 6) run->findChild<QPushButton*>("catalogCancel")->click();
        });
        bool cancelled = false;
        connect(run, &TCatalogProgress::RunEnded, this, [&](bool c) { cancelled = c; });
        QVERIFY(RunGone(s->Window()));
        QVERIFY(cancelled);
        // Gives any late file writes time to happen before the directory is read.
        QTest::qWait(50);
        QCOMPARE(PageFiles(s->Pictures), QStringList{"cat001.jpg"});
        QImage page(QString::fromStdString(s->Pictures + "cat001.jpg"));
        QCOMPARE(page.size(), QSize(320, 200));
        QVERIFY(IsCatalogPage(s->Pictures + "cat001.jpg"));
        // Nothing half-written lies beside it.
        QCOMPARE(Files(s->Pictures).size(), 11);
    }

    // The viewer's pictures in its order: one a page, the first given first.
    void theGivenPicturesInTheirOrder() {
        // A 1x1 grid puts one picture per page. Of the five pictures, only the two given are
        // drawn, in the given order, and they are named both as a bare name and as a full path.
        // The pixel at (160, 110), inside the 320x200 page, must be near the colour of the
        // picture's index: 3 on the first page, 1 on the second.
        auto s = Start("[catalog]\ncolumns=1\nrows=1\nxsize=320\nysize=200\n", 5);
        QVERIFY(s->Desktop);
        QDialog* d = OpenSetup(*s, {"p03.jpg", s->Pictures + "p01.jpg"});
        QVERIFY(d);
        Press(d, QDialogButtonBox::Ok);
        QVERIFY(RunGone(s->Window()));
        QCOMPARE(PageFiles(s->Pictures), (QStringList{"cat001.jpg", "cat002.jpg"}));
        for (auto [page, picture] : {std::pair{"cat001.jpg", 3}, std::pair{"cat002.jpg", 1}}) {
            QImage image(QString::fromStdString(s->Pictures) + page);
            const QColor middle = image.pixelColor(160, 110);
            QVERIFY2(Near(middle, ColorOf(picture)), qPrintable(middle.name() + " on " + page));
        }
    }

    // The run is started directly, with TCatalogSettings read from the saved profile and a
    // QPrinter that writes a PDF file. The test keeps its own reference to the shared printer, so
    // docName can be read after the run. The label starts with "(Printer)" instead of a file path.
    // Ten pictures still give three PDF pages, and no cat file is written.
    void printedPagesGoToThePrinter() {
        auto s = Start(SMALL, 10);
        QVERIFY(s->Desktop);
        TCatalogSettings settings;
        TProfile profile;
        QVERIFY(profile.Load(s->Home.File("vantrel.ini")));
        settings.Read(profile, s->Desktop->Engine().Settings().Display().SystemFont);
        const QString pdf = QString::fromStdString(s->Home.File("catalog.pdf"));
        auto printer = std::make_shared<QPrinter>(QPrinter::ScreenResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        TCatalogProgress* run = StartCatalogRun(
            s->Window(), settings, ListCatalogPictures(s->Pictures), s->Pictures, 1, printer);
        QVERIFY(run);
        QVERIFY2(run->findChild<QLabel*>("catalogPageFile")->text().startsWith("(Printer)"),
                 qPrintable(run->findChild<QLabel*>("catalogPageFile")->text()));
        QVERIFY(RunGone(s->Window()));
        QCOMPARE(printer->docName(), QString("Graphics Catalog"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QCOMPARE(PdfPages(bytes), 3);
        QVERIFY(PageFiles(s->Pictures).isEmpty());
    }

    // Print asks for the printer first, without blocking; Cancel there
    // leaves the setup open with nothing stored or drawn.
    void printAsksForThePrinterFirst() {
        // Print shows its dialog as a child of the setup, without blocking, and starts no run yet.
        // Rejecting it leaves the setup open, and the rows changed to 3 are not saved.
        auto s = Start("", 2);
        QVERIFY(s->Desktop);
        const auto before = SavedWhole(*s->Desktop, s->Home);
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        QVERIFY(Change(d, "catalogRows|text|3"));
        d->findChild<QPushButton*>("catalogPrint")->click();
        QDialog* ask = nullptr;
        QTRY_VERIFY((ask = d->findChild<QDialog*>("catalogPrintDialog")) && ask->isVisible());
        QVERIFY(!s->Window().findChild<TCatalogProgress*>());
        ask->reject();
        QTest::qWait(20);
        QVERIFY(d->isVisible());
        QVERIFY(!s->Window().findChild<TCatalogProgress*>());
        QCOMPARE(Differences(before, SavedWhole(*s->Desktop, s->Home)), QStringList{});
        d->reject();
    }

    // One file is enciphered first with key "sesame"; one Step handles it and reports success.
    // With one cell per page, p00 is drawn on cat001. p01 then brings the key question, and while
    // it waits, cat001 is the only page. After the key is given, cat002 must show p01's colour, so
    // the picture was deciphered before drawing.
    void anEncipheredPictureAsksForItsKey() {
        auto s = Start("[catalog]\ncolumns=1\nrows=1\nxsize=320\nysize=200\n", 2);
        QVERIFY(s->Desktop);
        TFileCryptJob encipher(TFileCryptJob::ENCRYPT, "sesame", {s->Pictures + "p01.jpg"});
        QCOMPARE(QString::fromStdString(encipher.Step()), QString("p01.jpg: Success!"));
        QDialog* d = OpenSetup(*s);
        QVERIFY(d);
        Press(d, QDialogButtonBox::Ok);
        QInputDialog* ask = nullptr;
        QTRY_VERIFY((ask = qobject_cast<QInputDialog*>(s->Window().OpenDialog())));
        QCOMPARE(ask->windowTitle(), QString("Encryption Key Required!"));
        QVERIFY2(ask->labelText().contains("p01.jpg"), qPrintable(ask->labelText()));
        // The run waits for the answer: the first page only.
        QTest::qWait(50);
        QCOMPARE(PageFiles(s->Pictures), QStringList{"cat001.jpg"});
        ask->setTextValue("sesame");
        ask->accept();
        QVERIFY(RunGone(s->Window()));
        QCOMPARE(PageFiles(s->Pictures), (QStringList{"cat001.jpg", "cat002.jpg"}));
        QImage image(QString::fromStdString(s->Pictures + "cat002.jpg"));
        QVERIFY2(Near(image.pixelColor(160, 110), ColorOf(1)),
                 qPrintable(image.pixelColor(160, 110).name()));
    }

    // The four commands must follow each other in the File menu, apart from separators, starting
    // at catalogAllGroups. Mnemonic '&' characters are removed before the texts are compared.
    // Emitting fileSelected stands in for the user picking the directory, reject then closes the
    // chooser, and the setup must open next.
    void theFileMenuHoldsTheCommands() {
        auto s = Start("", 2);
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QMenu* file = w.Menu("fileMenu");
        QVERIFY(file);
        QStringList texts;
        for (QAction* a : file->actions())
            if (!a->isSeparator()) texts << a->objectName();
        const qsizetype all = texts.indexOf("catalogAllGroups");
        QCOMPARE(texts.mid(all, 4), (QStringList{"catalogAllGroups", "catalogDirectory",
                                                 "encryptFiles", "decryptFiles"}));
        QAction* catalog = w.Action("catalogDirectory");
        QCOMPARE(catalog->text().remove('&'), QString("Catalog Directory..."));
        QCOMPARE(w.Action("encryptFiles")->text().remove('&'), QString("Encrypt Files..."));
        QCOMPARE(w.Action("decryptFiles")->text().remove('&'), QString("Decrypt Files..."));
        catalog->trigger();
        auto* chooser = qobject_cast<QFileDialog*>(OpenDialog(w));
        QVERIFY(chooser);
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        Q_EMIT chooser->fileSelected(QString::fromStdString(s->Pictures));
        chooser->reject();
        QDialog* setup = nullptr;
        QTRY_VERIFY((setup = OpenDialog(w)) && setup->objectName() == "catalogSetup");
        setup->reject();
    }
};

// QTEST_MAIN supplies main(), creates the application and runs each private slot, once for each
// row of its _data table.
QTEST_MAIN(CatalogDialogsTest)
#include "catalogdialogs_test.moc"
