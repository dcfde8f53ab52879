// Encrypt Files and Decrypt Files: files picked, the key typed twice and
// checked, then one file per turn of the loop with its status line; a
// round trip gives the files back byte for byte, a wrong key leaves them
// as they were, Cancel stops between files, and a remembered key is kept
// enciphered and filled in next time.
#include "ui/cryptdialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/newsapp.h"
#include "decode/crypt.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// The same base settings as the other desktop tests; Start may append more.
const char* BASE = "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n";

// Files holds full paths in creation order, with Files[i] containing Contents(i) until a test
// removes an entry and so shifts the indexes.
struct TStarted {
    TTempHome Home;
    std::unique_ptr<TDesktop> Desktop;
    std::vector<std::string> Files;
    TMainWindow& Window() { return Desktop->Window(); }
};

// The size depends on i%4: f0 is empty, f1 has 17 bytes, f2 1024, f3 5000. Byte k is (k*31 + i*7)
// & 0xFF, so f1 starts 7, 38, 69.
QByteArray Contents(int i) {
    QByteArray bytes;
    // Sizes around the cipher's block: empty, short, one block and more.
    const int sizes[] = {0, 17, 1024, 5000};
    for (int k = 0; k < sizes[i % 4]; ++k) bytes.append(static_cast<char>((k * 31 + i * 7) & 0xFF));
    return bytes;
}

// An unreadable file gives a non-empty marker, which never equals any Contents, not even f0's
// empty one.
QByteArray Read(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The files are written under the home's "files" directory as f0.bin, f1.bin and so on, before the
// desktop starts.
std::unique_ptr<TStarted> Start(int files, const std::string& extra = {}) {
    auto s = std::make_unique<TStarted>();
    s->Home.WriteSettings(BASE + extra);
    QDir().mkpath(QString::fromStdString(s->Home.File("files")));
    for (int i = 0; i < files; ++i) {
        const std::string path = s->Home.File("files/f" + std::to_string(i) + ".bin");
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write(Contents(i));
        s->Files.push_back(path);
    }
    s->Desktop = StartDesktop(s->Home);
    return s;
}

// Returns whatever dialog is open, with no check of its name.
QDialog* OpenKeys(TStarted& s, TFileCryptJob::TMode mode) {
    OpenCryptKeys(s.Window(), mode, s.Files);
    return OpenDialog(s.Window());
}

// remember is always set, so a box checked from a stored key is cleared unless true is passed.
void TypeKeys(QDialog* d, const QString& key, const QString& repeat, bool remember = false) {
    d->findChild<QLineEdit*>("cryptKey")->setText(key);
    d->findChild<QLineEdit*>("cryptRepeat")->setText(repeat);
    d->findChild<QCheckBox*>("cryptRemember")->setChecked(remember);
}

// Polls for about a second, every 10 ms, until the open dialog is the progress window; otherwise
// it returns null.
TCryptProgress* Progress(TMainWindow& w) {
    for (int waited = 0; waited <= 1000; waited += 10) {
        if (auto* p = qobject_cast<TCryptProgress*>(w.OpenDialog())) return p;
        QTest::qWait(10);
    }
    return nullptr;
}

QStringList Lines(TCryptProgress* p) {
    QStringList lines;
    auto* list = p->findChild<QListWidget*>("cryptStatus");
    for (int i = 0; list && i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// Runs the command's key window and progress to the end; the status lines.
QStringList RunAll(TStarted& s, TFileCryptJob::TMode mode, const QString& key) {
    QDialog* d = OpenKeys(s, mode);
    if (!d) return {"<no key window>"};
    TypeKeys(d, key, key);
    Press(d, QDialogButtonBox::Ok);
    TCryptProgress* p = Progress(s.Window());
    if (!p) return {"<no progress window>"};
    auto* ok = p->findChild<QPushButton*>("cryptOk");
    for (int waited = 0; waited <= 10000 && !ok->isEnabled(); waited += 10) QTest::qWait(10);
    const QStringList lines = Lines(p);
    ok->click();
    QTest::qWait(1);
    return lines;
}

}  // namespace

class CryptDialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The two keys differ only in case and are still accepted. Ok stays disabled while files
    // remain, and the bar ends at 4, one step per file. Enciphering changes even the empty f0.
    // Decrypting with the key in capitals restores every file byte for byte, and the directory
    // still holds only the four files.
    void encryptThenDecryptGivesTheFilesBack() {
        auto s = Start(4);
        QVERIFY(s->Desktop);
        QDialog* d = OpenKeys(*s, TFileCryptJob::ENCRYPT);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Encrypt Files"));
        TypeKeys(d, "Open Sesame", "open sesame");
        Press(d, QDialogButtonBox::Ok);
        TCryptProgress* p = Progress(s->Window());
        QVERIFY(p);
        QCOMPARE(p->windowTitle(), QString("Running Encryption Process"));
        auto* ok = p->findChild<QPushButton*>("cryptOk");
        QVERIFY(!ok->isEnabled());
        QTRY_VERIFY(ok->isEnabled());
        QCOMPARE(Lines(p), (QStringList{"f0.bin: Success!", "f1.bin: Success!", "f2.bin: Success!",
                                        "f3.bin: Success!", "Finished. You can press <Ok> now."}));
        QCOMPARE(p->findChild<QProgressBar*>("cryptProgressBar")->value(), 4);
        ok->click();
        for (int i = 0; i < 4; ++i) QVERIFY(Read(s->Files[i]) != Contents(i));

        // The keys were lower-cased: the other case opens them.
        QStringList lines = RunAll(*s, TFileCryptJob::DECRYPT, "OPEN SESAME");
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(lines[i], QString("f%1.bin: Success!").arg(i));
            QCOMPARE(Read(s->Files[i]), Contents(i));
        }
        QCOMPARE(QDir(QString::fromStdString(s->Home.File("files"))).entryList(QDir::Files).size(),
                 4);
    }

    // wrong is the key tried after enciphering with "ab"; status is the text expected after
    // "f1.bin: ".
    void aWrongKeyLeavesTheFilesAsTheyWere_data() {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("status");
        QTest::newRow("other check byte") << "closed"
                                          << "Invalid key specified";
        // The same byte sum passes the header's check; the data does not.
        QTest::newRow("same check byte") << "ba"
                                         << "Checksum failure";
    }
    // With the empty file removed, Files[0] is f1.bin with 17 bytes. A failed decryption must
    // leave the enciphered bytes as they were, and the right key must still restore the original
    // afterwards.
    void aWrongKeyLeavesTheFilesAsTheyWere() {
        QFETCH(QString, wrong);
        QFETCH(QString, status);
        auto s = Start(2);
        QVERIFY(s->Desktop);
        s->Files.erase(s->Files.begin());  // the empty one has no data to check
        QCOMPARE(RunAll(*s, TFileCryptJob::ENCRYPT, "ab").value(0), QString("f1.bin: Success!"));
        const QByteArray enciphered = Read(s->Files[0]);
        QCOMPARE(RunAll(*s, TFileCryptJob::DECRYPT, wrong).value(0), "f1.bin: " + status);
        QCOMPARE(Read(s->Files[0]), enciphered);
        QCOMPARE(RunAll(*s, TFileCryptJob::DECRYPT, "ab").value(0), QString("f1.bin: Success!"));
        QCOMPARE(Read(s->Files[0]), Contents(1));
    }

    // Each row gives the key, its repeat, and the exact refusal text; both commands must give the
    // same one.
    void badKeysAreRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank") << ""
                               << ""
                               << "You must enter a non-blank key!";
        QTest::newRow("different") << "one"
                                   << "two"
                                   << "The two keys you entered to not match!";
        QTest::newRow("repeat missing") << "one"
                                        << ""
                                        << "The two keys you entered to not match!";
    }
    // For both modes, the error box appears over the key window, the window stays open, and no
    // progress window is made. The file is compared with its first contents only after both
    // attempts.
    void badKeysAreRefused() {
        QFETCH(QString, key);
        QFETCH(QString, repeat);
        QFETCH(QString, message);
        auto s = Start(1);
        QVERIFY(s->Desktop);
        const QByteArray before = Read(s->Files[0]);
        for (auto mode : {TFileCryptJob::ENCRYPT, TFileCryptJob::DECRYPT}) {
            QDialog* d = OpenKeys(*s, mode);
            QVERIFY(d);
            TypeKeys(d, key, repeat);
            Press(d, QDialogButtonBox::Ok);
            QMessageBox* box = Shown<QMessageBox>(d);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QString("Error"));
            QCOMPARE(box->text(), message);
            box->accept();
            QTest::qWait(20);
            QVERIFY(d->isVisible());
            QVERIFY(!s->Window().findChild<TCryptProgress*>());
            d->reject();
            QTest::qWait(1);
        }
        QCOMPARE(Read(s->Files[0]), before);
    }

    // The cancel is clicked after the second file, so f0 and f1 are enciphered while f2 and f3
    // keep their bytes. The short wait after the window goes gives a wrongly continued run time to
    // show.
    void cancelStopsBetweenFiles() {
        auto s = Start(4);
        QVERIFY(s->Desktop);
        QDialog* d = OpenKeys(*s, TFileCryptJob::ENCRYPT);
        QVERIFY(d);
        TypeKeys(d, "key", "key");
        Press(d, QDialogButtonBox::Ok);
        TCryptProgress* p = Progress(s->Window());
        QVERIFY(p);
        connect(p, &TCryptProgress::FileDone, this, [p](int done) {
            if (done == 2) p->findChild<QPushButton*>("cryptCancel")->click();
        });
        QTRY_VERIFY(!s->Window().OpenDialog() || !s->Window().OpenDialog()->isVisible());
        QTest::qWait(50);
        QVERIFY(Read(s->Files[1]) != Contents(1));
        QCOMPARE(Read(s->Files[2]), Contents(2));
        QCOMPARE(Read(s->Files[3]), Contents(3));
    }

    // The key is typed in mixed case, yet the stored value is "lantern" encoded with
    // VIEWER_KEY_PHRASE, along with remember=1. The old desktop is reset before a new one starts
    // on the same home. Next time, Encrypt fills both fields and checks the box. Running with the
    // box cleared removes both keys again, while the already enciphered file is reported and left
    // alone. Decrypt never fills the key.
    void theRememberedKeyComesBack() {
        auto s = Start(1);
        QVERIFY(s->Desktop);
        const auto before = SavedWhole(*s->Desktop, s->Home);
        QDialog* d = OpenKeys(*s, TFileCryptJob::ENCRYPT);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLineEdit*>("cryptKey")->text(), QString());
        QVERIFY(!d->findChild<QCheckBox*>("cryptRemember")->isChecked());
        QCOMPARE(d->findChild<QCheckBox*>("cryptRemember")->text(),
                 QString("Automatically Remember this key next time"));
        TypeKeys(d, "Lantern", "lantern", true);
        Press(d, QDialogButtonBox::Ok);
        TCryptProgress* p = Progress(s->Window());
        QVERIFY(p);
        QTRY_VERIFY(p->findChild<QPushButton*>("cryptOk")->isEnabled());
        p->accept();
        QCOMPARE(Differences(before, SavedWhole(*s->Desktop, s->Home)),
                 (QStringList{"encrypt/key=" + QString::fromStdString(
                                                   EncodeStoredKey("lantern", VIEWER_KEY_PHRASE)),
                              "encrypt/remember=1"}));

        // The next start fills it in, for Encrypt only.
        s->Desktop.reset();
        s->Desktop = StartDesktop(s->Home);
        QVERIFY(s->Desktop);
        d = OpenKeys(*s, TFileCryptJob::ENCRYPT);
        QVERIFY(d);
        QCOMPARE(d->findChild<QLineEdit*>("cryptKey")->text(), QString("lantern"));
        QCOMPARE(d->findChild<QLineEdit*>("cryptRepeat")->text(), QString("lantern"));
        QVERIFY(d->findChild<QCheckBox*>("cryptRemember")->isChecked());
        // Not remembered any more: the key leaves the file.
        d->findChild<QCheckBox*>("cryptRemember")->setChecked(false);
        Press(d, QDialogButtonBox::Ok);
        p = Progress(s->Window());
        QVERIFY(p);
        QTRY_VERIFY(p->findChild<QPushButton*>("cryptOk")->isEnabled());
        QCOMPARE(Lines(p).value(0), QString("f0.bin: Already Encrypted"));
        p->accept();
        QCOMPARE(Differences(before, SavedWhole(*s->Desktop, s->Home)), QStringList{});

        d = OpenKeys(*s, TFileCryptJob::DECRYPT);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Decrypt Files"));
        QCOMPARE(d->findChild<QLineEdit*>("cryptKey")->text(), QString());
        d->reject();
    }

    // action is the menu action's object name; keys is the object name the key window must have.
    void theCommandsPickFilesFirst_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("keys");
        QTest::newRow("encrypt") << "encryptFiles"
                                 << "encryptKeys";
        QTest::newRow("decrypt") << "decryptFiles"
                                 << "decryptKeys";
    }
    // The chooser accepts several existing files. Emitting filesSelected stands in for picking two
    // files, and the key window that follows processes exactly those two, so there are three
    // status lines including the closing one.
    void theCommandsPickFilesFirst() {
        QFETCH(QString, action);
        QFETCH(QString, keys);
        auto s = Start(2);
        QVERIFY(s->Desktop);
        s->Window().Action(action)->trigger();
        auto* chooser = qobject_cast<QFileDialog*>(OpenDialog(s->Window()));
        QVERIFY(chooser);
        QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFiles);
        Q_EMIT chooser->filesSelected(
            {QString::fromStdString(s->Files[0]), QString::fromStdString(s->Files[1])});
        chooser->reject();
        QDialog* d = nullptr;
        QTRY_VERIFY((d = OpenDialog(s->Window())) && d->objectName() == keys);
        TypeKeys(d, "k", "k");
        Press(d, QDialogButtonBox::Ok);
        TCryptProgress* p = Progress(s->Window());
        QVERIFY(p);
        QTRY_VERIFY(p->findChild<QPushButton*>("cryptOk")->isEnabled());
        QCOMPARE(Lines(p).size(), 3);
        p->accept();
    }
};

// QTEST_MAIN supplies main(), creates the application and runs each private slot, once for each
// row of its _data table.
QTEST_MAIN(CryptDialogsTest)
#include "cryptdialogs_test.moc"
