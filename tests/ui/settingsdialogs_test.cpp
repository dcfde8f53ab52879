// The settings windows: each shows the block as it is, stores exactly what
// the user changed, refuses a bad value with a message and stores nothing;
// the SPA and SSL questions; Save Preferences writes only the parts chosen;
// the windows that open at start for what is missing.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/newsapp.h"
#include "app/settings.h"
#include "ui/linesmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Non-default values for the fields the tests look at; $HOME is the
// test's home directory.
const char* const SETTINGS =
    "[connection]\nhost=news.example.net:119\n"
    "[paths]\ndownload=$HOME/dl/\n"
    "[auth]\nname=alice\npassword=s3cret\nalwaysatlogon=0\nusespa=0\nusessl=0\nsslverify=1\n"
    "[miscpref]\nminlines=10\nmaxlines=5000\nnodatathresh=300\npathexpand=1\ncaseconvert=2\n"
    "style=0\n"
    "[misc]\nmaxxref=12\nminfreespace=2048\nrenamedupes=1\nxover=1\nmaintain_newsrc=0\n"
    "maxdisc=7\nviewer_enable=0\n"
    "[disconnect]\nlockout_org=0\n"
    "[timeout]\ndelay=120\nmaxcount=50\nmsgdelay=2\n"
    "[autosave]\npointers=25\neverything=250\n"
    "[log]\nmime=1\ntoobig=0\n";

// Returns the text with every "$HOME" replaced by the temporary home's path, so "$HOME/dl/"
// becomes that path followed by "/dl/". It takes the text by value, so the caller's string keeps
// its marker. Settings, expected values and messages all pass through here, so each compare uses
// the same home.
QString InHome(QString text, const TTempHome& home) {
    return text.replace("$HOME", QString::fromStdString(home.Path()));
}




// Reads a field as the tables write it: a line edit as its text, a check box as "1" or "0", and a
// choice as its index in decimal. If the name matches none of these three kinds, it returns a
// marker that names the field. No table value equals that marker, so the compare fails and shows
// which field was not found.
QString Shown(QDialog* dialog, const QString& field) {
    QObject* w = dialog->findChild<QObject*>(field);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* check = qobject_cast<QCheckBox*>(w)) return check->isChecked() ? "1" : "0";
    if (auto* choice = qobject_cast<QComboBox*>(w)) return QString::number(choice->currentIndex());
    return "<no field " + field + ">";
}

// Puts a value into a field and reports whether it could. It returns false when no line edit,
// check box or choice has that name.
bool Enter(QDialog* dialog, const QString& field, const QString& value) {
    QObject* w = dialog->findChild<QObject*>(field);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value);
        return true;
    }
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
        // A check box is flipped from whatever state it has, and the value is ignored. The word
        // "toggle" in the tables is only a label.
        check->toggle();
        return true;
    }
    if (auto* choice = qobject_cast<QComboBox*>(w)) {
        // For a choice, "3" becomes index 3.
        choice->setCurrentIndex(value.toInt());
        // Reports whether the index took effect. An index the choice cannot show leaves a
        // different current index, so the call returns false.
        return choice->currentIndex() == value.toInt();
    }
    return false;
}

void ClickOk(QDialog* dialog) {
    // Uses the first button box found in the window, and the test fails if there is none.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// The open window of the action, checked by its name.
QDialog* OpenWindow(TMainWindow& w, const QString& action, const QString& name) {
    // Returns null when the main window has no action of that name.
    QAction* command = w.Action(action);
    if (!command) return nullptr;
    // Triggering the action is what opens the window that OpenDialog then finds.
    command->trigger();
    QDialog* dialog = OpenDialog(w);
    // A window with another object name also gives null. The caller's QVERIFY2 then reports the
    // name it expected.
    return dialog && dialog->objectName() == name ? dialog : nullptr;
}

// The visible message box over a window of ours, waiting for it; null
// also when the window closed instead.
QMessageBox* BoxOver(QDialog* window, const char* name) {
    // The guarded pointer becomes null when the window is deleted, and that ends the wait early.
    QPointer<QDialog> dialog = window;
    // Checks every 10 ms, 101 times, so it waits about one second in all before giving up.
    for (int waited = 0; waited <= 1000 && dialog; waited += 10) {
        // Only visible boxes with the given object name count. A hidden box left over from an
        // earlier step is skipped.
        for (QMessageBox* box : dialog->findChildren<QMessageBox*>(name))
            if (box->isVisible()) return box;
        // qWait processes events, so the window's own code can run and show its box between
        // checks.
        QTest::qWait(10);
    }
    return nullptr;
}

// The documents folder of this test, none when empty; none again after.
struct TDocumentsFolder {
    explicit TDocumentsFolder(const std::string& path) {
        // An empty path removes XDG_DOCUMENTS_DIR rather than setting it to an empty value.
        if (path.empty())
            qunsetenv("XDG_DOCUMENTS_DIR");
        else
            qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(path));
    }
    // Removing the variable on the way out leaves the next test with no documents folder, the same
    // state initTestCase sets.
    ~TDocumentsFolder() { qunsetenv("XDG_DOCUMENTS_DIR"); }
};

// Writes the fixed settings with $HOME filled in and the extra text appended after them, so a
// section such as [dupe] follows the last fixed one. It then starts the desktop on that home, and
// every caller checks the result is not null.
std::unique_ptr<TDesktop> StartWith(const TTempHome& home, const std::string& extra = {}) {
    home.WriteSettings(InHome(SETTINGS, home).toStdString() + extra);
    return StartDesktop(home);
}

}  // namespace

// Each test builds its own TTempHome and desktop, so nothing written by one test is seen by the
// next.
class SettingsDialogsTest : public QObject {
    Q_OBJECT

    QTemporaryDir Config;

  private Q_SLOTS:
    // Runs once before all tests. The configuration directory points into a temporary directory
    // that lives as long as this test object.
    void initTestCase() {
        // Nothing here may reach the user's own documents folder.
        QVERIFY(Config.isValid());
        qputenv("XDG_CONFIG_HOME", Config.path().toUtf8());
        // Later tests set this variable only through TDocumentsFolder, which removes it again when
        // done.
        qunsetenv("XDG_DOCUMENTS_DIR");
    }

    void menusHoldTheCommands() {
        TTempHome home;
        auto desktop = StartWith(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QStringList configure;
        // Collects the object names of the configure menu's actions. The loop below checks only
        // that each of the eight is present, not their order.
        for (QAction* a : w.Menu("configureMenu")->actions()) configure << a->objectName();
        for (const char* name : {"authentication", "downloadPath", "limits", "downloadOptions",
                                 "timeouts", "autosave", "logs", "display"})
            QVERIFY2(configure.contains(name), name);
        // The text is compared with its ampersand, so the mnemonic letter is part of what is
        // checked here.
        QCOMPARE(w.Action("authentication")->text(), QString("&Authentication..."));
        // Save Preferences comes before Exit.
        QStringList file;
        for (QAction* a : w.Menu("fileMenu")->actions())
            if (!a->isSeparator()) file << a->objectName();
        const int save = file.indexOf("savePreferences");
        QVERIFY(save >= 0);
        // If Exit is missing, indexOf gives -1, and this comparison fails as well.
        QVERIFY(save < file.indexOf("exit"));
        // The ampersand is removed before the compare, so the mnemonic letter of Save Preferences
        // may sit anywhere.
        QCOMPARE(w.Action("savePreferences")->text().remove('&'), QString("Save Preferences..."));
    }

    // Each window shows the value it was opened on; one change, Ok and a
    // save write that key (and what goes with it) and nothing else.
    void windowsShowAndStoreOneChange_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("entered");  // "toggle" for a check box, the index for a choice
        // The "section/key=value" lines that should differ after the save. Rows with two changes
        // list them in sorted order.
        QTest::addColumn<QStringList>("changes");

        // The shown value keeps the port given in the settings, while the new value has none.
        QTest::newRow("host") << "authentication"
                              << "serverDialog"
                              << "host"
                              << "news.example.net:119"
                              << "news2.example.net"
                              << QStringList{"connection/host=news2.example.net"};
        QTest::newRow("user name") << "authentication"
                                   << "serverDialog"
                                   << "userName"
                                   << "alice"
                                   << "bob" << QStringList{"auth/name=bob"};
        QTest::newRow("password") << "authentication"
                                  << "serverDialog"
                                  << "password"
                                  << "s3cret"
                                  << "n3w" << QStringList{"auth/password=n3w"};
        // In check box rows, "shown" is the state before the click, and the change is the flipped
        // value.
        QTest::newRow("authinfo at log-on") << "authentication"
                                            << "serverDialog"
                                            << "alwaysAtLogon"
                                            << "0"
                                            << "toggle" << QStringList{"auth/alwaysatlogon=1"};
        QTest::newRow("verify certificate") << "authentication"
                                            << "serverDialog"
                                            << "sslVerify"
                                            << "1"
                                            << "toggle" << QStringList{"auth/sslverify=0"};
        // The settings have no certificate file, so the field starts empty. The test body creates
        // an empty ca.pem in the home, so this path names a file that exists.
        QTest::newRow("certificate file")
            << "authentication"
            << "serverDialog"
            << "sslCaFile"
            << ""
            << "$HOME/ca.pem" << QStringList{"auth/sslcafile=$HOME/ca.pem"};
        // Blanks around the text and the quotes are dropped and a trailing slash is added. So `
        // "$HOME/new dl"  ` is stored as "$HOME/new dl/".
        QTest::newRow("download path, quoted")
            << "downloadPath"
            << "downloadPathDialog"
            << "downloadPath"
            << "$HOME/dl/"
            << "  \"$HOME/new dl\"  " << QStringList{"paths/download=$HOME/new dl/"};
        QTest::newRow("min lines") << "limits"
                                   << "limitsDialog"
                                   << "minLines"
                                   << "10"
                                   << "20" << QStringList{"miscpref/minlines=20"};
        // The blanks around " 6000 " are trimmed, and the stored value is 6000.
        QTest::newRow("max lines, blanks") << "limits"
                                           << "limitsDialog"
                                           << "maxLines"
                                           << "5000"
                                           << " 6000 " << QStringList{"miscpref/maxlines=6000"};
        QTest::newRow("no-data threshold") << "limits"
                                           << "limitsDialog"
                                           << "noDataThresh"
                                           << "300"
                                           << "0" << QStringList{"miscpref/nodatathresh=0"};
        QTest::newRow("max xref") << "limits"
                                  << "limitsDialog"
                                  << "maxXref"
                                  << "12"
                                  << "0" << QStringList{"misc/maxxref=0"};
        // 2147483647 is the largest 32-bit signed value, the upper bound named in the refusal
        // messages, and it is accepted.
        QTest::newRow("free space, largest")
            << "limits"
            << "limitsDialog"
            << "minFreeSpace"
            << "2048"
            << "2147483647" << QStringList{"misc/minfreespace=2147483647"};
        // For a choice, "entered" is the index chosen, and the same number is stored.
        QTest::newRow("directories") << "downloadOptions"
                                     << "downloadOptionsDialog"
                                     << "pathExpand"
                                     << "1"
                                     << "3" << QStringList{"miscpref/pathexpand=3"};
        QTest::newRow("case") << "downloadOptions"
                              << "downloadOptionsDialog"
                              << "caseConvert"
                              << "2"
                              << "0" << QStringList{"miscpref/caseconvert=0"};
        QTest::newRow("reconnects") << "downloadOptions"
                                    << "downloadOptionsDialog"
                                    << "maxDisc"
                                    << "7"
                                    << "9" << QStringList{"misc/maxdisc=9"};
        QTest::newRow("rename") << "downloadOptions"
                                << "downloadOptionsDialog"
                                << "renameDupes"
                                << "1"
                                << "toggle" << QStringList{"misc/renamedupes=0"};
        QTest::newRow("xover") << "downloadOptions"
                               << "downloadOptionsDialog"
                               << "xover"
                               << "1"
                               << "toggle" << QStringList{"misc/xover=0"};
        QTest::newRow("newsrc") << "downloadOptions"
                                << "downloadOptionsDialog"
                                << "maintainNewsrc"
                                << "0"
                                << "toggle" << QStringList{"misc/maintain_newsrc=1"};
        QTest::newRow("drop for organization")
            << "downloadOptions"
            << "downloadOptionsDialog"
            << "disconnectLockoutOrg"
            << "0"
            << "toggle" << QStringList{"disconnect/lockout_org=1"};
        // The settings have no disconnect/nodata key, yet the box starts checked. Toggling it
        // writes 0.
        QTest::newRow("drop for no data") << "downloadOptions"
                                          << "downloadOptionsDialog"
                                          << "disconnectNoData"
                                          << "1"
                                          << "toggle" << QStringList{"disconnect/nodata=0"};
        QTest::newRow("time-out off") << "timeouts"
                                      << "timeoutsDialog"
                                      << "timeoutDelay"
                                      << "120"
                                      << "0" << QStringList{"timeout/delay=0"};
        QTest::newRow("time-out count") << "timeouts"
                                        << "timeoutsDialog"
                                        << "timeoutMaxCount"
                                        << "50"
                                        << "1" << QStringList{"timeout/maxcount=1"};
        QTest::newRow("article delay") << "timeouts"
                                       << "timeoutsDialog"
                                       << "timeoutMsgDelay"
                                       << "2"
                                       << "5" << QStringList{"timeout/msgdelay=5"};
        // No pipeline key is given, so the shown 8 comes from the window's default. The allowed
        // range is 1 to 64.
        QTest::newRow("pipeline") << "timeouts"
                                  << "timeoutsDialog"
                                  << "pipeline"
                                  << "8"
                                  << "1" << QStringList{"misc/pipeline=1"};
        QTest::newRow("autosave pointers") << "autosave"
                                           << "autosaveDialog"
                                           << "autosavePointers"
                                           << "25"
                                           << "0" << QStringList{"autosave/pointers=0"};
        QTest::newRow("autosave everything") << "autosave"
                                             << "autosaveDialog"
                                             << "autosaveEverything"
                                             << "250"
                                             << "1000" << QStringList{"autosave/everything=1000"};
        QTest::newRow("log mime") << "logs"
                                  << "logsDialog"
                                  << "logMime"
                                  << "1"
                                  << "toggle" << QStringList{"log/mime=0"};
        QTest::newRow("log too big") << "logs"
                                     << "logsDialog"
                                     << "logTooBig"
                                     << "0"
                                     << "toggle" << QStringList{"log/toobig=1"};
        // No log/enabled key is given, so the shown "1" is the window's default.
        QTest::newRow("daily log") << "logs"
                                   << "logsDialog"
                                   << "logEnabled"
                                   << "1"
                                   << "toggle" << QStringList{"log/enabled=0"};
        QTest::newRow("narrow layout") << "display"
                                       << "displayDialog"
                                       << "style"
                                       << "0"
                                       << "1" << QStringList{"miscpref/style=1"};
        // Choosing the third layout also writes misc/viewer_enable=1, where the settings had 0.
        // That gives two changes from one entry.
        QTest::newRow("pictures layout shows pictures")
            << "display"
            << "displayDialog"
            << "style"
            << "0"
            << "2" << QStringList{"misc/viewer_enable=1", "miscpref/style=2"};
    }
    void windowsShowAndStoreOneChange() {
        QFETCH(QString, action);
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        QFETCH(QString, entered);
        QFETCH(QStringList, changes);

        TTempHome home;
        // An empty ca.pem is created before start so the certificate row names a file that exists.
        // Other rows do not use it.
        QFile ca(QString::fromStdString(home.File("ca.pem")));
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.close();
        auto desktop = StartWith(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Snapshot of the saved values before any window opens. Differences against it then shows
        // only what the Ok produced.
        const QMap<QString, QString> before = SavedWhole(*desktop, home);

        // The guarded pointer turns null only when the window is deleted, not when it is merely
        // hidden.
        QPointer<QDialog> open = OpenWindow(w, action, dialog);
        QVERIFY2(open, qPrintable(dialog));
        // The expected shown value goes through InHome because the download path is shown with the
        // real home path.
        QCOMPARE(Shown(open, field), InHome(shown, home));
        if (field == "password")
            QCOMPARE(open->findChild<QLineEdit*>(field)->echoMode(), QLineEdit::Password);
        QVERIFY(Enter(open, field, InHome(entered, home)));
        ClickOk(open);
        // Waits until the window is destroyed after Ok. If it stayed open, that would mean the
        // value was not accepted.
        QTRY_VERIFY(open.isNull());

        // Expected changes get the same home path as the values entered.
        for (QString& change : changes) change = InHome(change, home);
        QCOMPARE(Differences(before, SavedWhole(*desktop, home)), changes);
        // The display window also applies the layout at once, so the main window's style equals
        // the index chosen.
        if (dialog == "displayDialog") QCOMPARE(w.LayoutStyle(), entered.toInt());
    }

    // A bad value: the message, the window still open, nothing stored.
    void badValuesAreRefused_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entered");
        // The title of the refusal box. It is "Error" for number and text fields and "Error!" for
        // the download path.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");

        // Text that is not a number at all. The message quotes what was typed.
        QTest::newRow("text for a number")
            << "limits"
            << "limitsDialog"
            << "minLines"
            << "abc"
            << "Error"
            << "Minimum lines must be a whole number from 0 to 2147483647; \"abc\" is not.";
        // -1 lies just below the lower bound of 0.
        QTest::newRow("below the range")
            << "limits"
            << "limitsDialog"
            << "maxXref"
            << "-1"
            << "Error"
            << "Most cross-posted groups must be a whole number from 0 to 2147483647; \"-1\" is "
               "not.";
        // 99999999999 does not fit in 32 bits, and it is refused rather than stored.
        QTest::newRow("beyond 32 bits")
            << "timeouts"
            << "timeoutsDialog"
            << "timeoutDelay"
            << "99999999999"
            << "Error"
            << "Time-out after (seconds) must be a whole number from 0 to 2147483647; "
               "\"99999999999\" is not.";
        // 65 is one above the pipeline's upper bound of 64.
        QTest::newRow("pipeline beyond its bound")
            << "timeouts"
            << "timeoutsDialog"
            << "pipeline"
            << "65"
            << "Error"
            << "Articles asked ahead must be a whole number from 1 to 64; \"65\" is not.";
        // A decimal fraction is refused, although it is a number.
        QTest::newRow("a fraction")
            << "autosave"
            << "autosaveDialog"
            << "autosaveEverything"
            << "1.5"
            << "Error"
            << "Save everything every (articles) must be a whole number from 0 to 2147483647; "
               "\"1.5\" is not.";
        // An empty field is refused too, and the message quotes it as "".
        QTest::newRow("empty number")
            << "downloadOptions"
            << "downloadOptionsDialog"
            << "maxDisc"
            << ""
            << "Error"
            << "Most reconnects per article must be a whole number from 0 to 2147483647; \"\" "
               "is not.";
        // 256 characters, one more than the 255 the host field takes.
        QTest::newRow("host too long") << "authentication"
                                       << "serverDialog"
                                       << "host" << QString(256, 'h') << "Error"
                                       << "News (nntp) host name takes at most 255 characters.";
        // 128 characters, one more than the 127 the password field takes.
        QTest::newRow("password too long") << "authentication"
                                           << "serverDialog"
                                           << "password" << QString(128, 'p') << "Error"
                                           << "Password takes at most 127 characters.";
        // A file that does not exist gets its own message, naming the path.
        QTest::newRow("missing certificate file")
            << "authentication"
            << "serverDialog"
            << "sslCaFile"
            << "$HOME/missing.pem"
            << "Error"
            << "The certificate file \"$HOME/missing.pem\" does not exist.";
        // The home path exists but is a directory, which gives the "cannot be read" message
        // instead.
        QTest::newRow("certificate file a directory")
            << "authentication"
            << "serverDialog"
            << "sslCaFile"
            << "$HOME"
            << "Error"
            << "\"$HOME\" is not a certificate file that can be read.";
        // The test body creates "afile" as a plain file, so no folder can exist beneath it.
        QTest::newRow("path under a file") << "downloadPath"
                                           << "downloadPathDialog"
                                           << "downloadPath"
                                           << "$HOME/afile/dl"
                                           << "Error!"
                                           << "Invalid Download Path";
        // Quotes around nothing leave an empty path after trimming, and that is refused.
        QTest::newRow("path blank") << "downloadPath"
                                    << "downloadPathDialog"
                                    << "downloadPath"
                                    << " \"\" "
                                    << "Error!"
                                    << "Invalid Download Path";
        // A single folder name of 300 characters makes the path refused.
        QTest::newRow("path too long") << "downloadPath"
                                       << "downloadPathDialog"
                                       << "downloadPath"
                                       << "$HOME/" + QString(300, 'd') << "Error!"
                                       << "Invalid Download Path";
    }
    void badValuesAreRefused() {
        QFETCH(QString, action);
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(QString, entered);
        QFETCH(QString, caption);
        QFETCH(QString, message);

        TTempHome home;
        // The plain file that the "path under a file" row needs. Other rows ignore it.
        QFile file(QString::fromStdString(home.File("afile")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto desktop = StartWith(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        const QMap<QString, QString> before = SavedWhole(*desktop, home);

        QPointer<QDialog> open = OpenWindow(w, action, dialog);
        QVERIFY2(open, qPrintable(dialog));
        QVERIFY(Enter(open, field, InHome(entered, home)));
        ClickOk(open);
        // Waits for the refusal box by its object name. Null here means either no box appeared or
        // the window closed instead.
        QMessageBox* box = BoxOver(open, "formError");
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), caption);
        QCOMPARE(box->text(), InHome(message, home));
        box->button(QMessageBox::Ok)->click();
        // One event pass after dismissing the box, so a close that followed it would already show
        // in the checks below.
        QTest::qWait(1);
        QVERIFY(!open.isNull());
        QVERIFY(open->isVisible());
        // The field still holds what was typed, so the user can correct it rather than start
        // again.
        QCOMPARE(Shown(open, field), InHome(entered, home));

        // A refused value stores nothing at all.
        QCOMPARE(Differences(before, SavedWhole(*desktop, home)), QStringList{});
        // The window is closed without saving, so it does not outlive the test.
        open->reject();
    }

    // Switching SPA or SSL on asks first; anything but Yes keeps the window
    // open with nothing stored. Switching off asks nothing.
    void spaAndSslAreConfirmed_data() {
        QTest::addColumn<QString>("opened");       // [auth] usespa, usessl before
        QTest::addColumn<QStringList>("toggled");  // check boxes clicked
        QTest::addColumn<QStringList>("questions");
        // Answers as QMessageBox button values, one for each question and in the same order.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("changes");  // empty: the window stays open

        const QString spa =
            "You have enabled SPA. SPA is very experimental and should only be used with some "
            "MSN servers. Are you sure you wish to enable SPA ?";
        const QString ssl =
            "You have enabled SSL. Please be sure your server supports secure connections. Are "
            "you sure you wish to enable SSL ?";
        // Kept as int so they fit the QList<int> column.
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        QTest::newRow("spa, yes") << "0 0" << QStringList{"useSpa"} << QStringList{spa}
                                  << QList<int>{yes} << QStringList{"auth/usespa=1"};
        QTest::newRow("spa, no") << "0 0" << QStringList{"useSpa"} << QStringList{spa}
                                 << QList<int>{no} << QStringList{};
        QTest::newRow("ssl, yes") << "0 0" << QStringList{"useSsl"} << QStringList{ssl}
                                  << QList<int>{yes} << QStringList{"auth/usessl=1"};
        QTest::newRow("ssl, no") << "0 0" << QStringList{"useSsl"} << QStringList{ssl}
                                 << QList<int>{no} << QStringList{};
        QTest::newRow("both, yes yes")
            << "0 0" << QStringList{"useSpa", "useSsl"} << QStringList{spa, ssl}
            << QList<int>{yes, yes} << QStringList{"auth/usespa=1", "auth/usessl=1"};
        // SPA was confirmed, yet nothing is stored because the SSL question got No.
        QTest::newRow("both, yes no")
            << "0 0" << QStringList{"useSpa", "useSsl"} << QStringList{spa, ssl}
            << QList<int>{yes, no} << QStringList{};
        // After No to SPA, the SSL question never comes, so only one answer is listed.
        QTest::newRow("both, no") << "0 0" << QStringList{"useSpa", "useSsl"} << QStringList{spa}
                                  << QList<int>{no} << QStringList{};
        // Both on at start and both switched off: no question is asked, and both zeros are stored.
        QTest::newRow("both off asks nothing")
            << "1 1" << QStringList{"useSpa", "useSsl"} << QStringList{} << QList<int>{}
            << QStringList{"auth/usespa=0", "auth/usessl=0"};
        // SPA is already on, so only the SSL question is asked.
        QTest::newRow("ssl on with spa on already")
            << "1 0" << QStringList{"useSsl"} << QStringList{ssl} << QList<int>{yes}
            << QStringList{"auth/usessl=1"};
    }
    void spaAndSslAreConfirmed() {
        QFETCH(QString, opened);
        QFETCH(QStringList, toggled);
        QFETCH(QStringList, questions);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, changes);

        TTempHome home;
        // "1 0" splits into the SPA flag "1" and the SSL flag "0".
        const QStringList flags = opened.split(' ');
        // This relies on the fixed settings writing usespa=0 and usessl=0 on adjacent lines in
        // that order. Otherwise the replace changes nothing.
        home.WriteSettings(
            InHome(SETTINGS, home)
                .replace("usespa=0\nusessl=0", "usespa=" + flags[0] + "\nusessl=" + flags[1])
                .toStdString());
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        const QMap<QString, QString> before = SavedWhole(*desktop, home);

        QPointer<QDialog> open = OpenWindow(w, "authentication", "serverDialog");
        QVERIFY(open);
        // Each check box named in the row is clicked once, in table order.
        for (const QString& check : toggled) QVERIFY(Enter(open, check, "toggle"));
        ClickOk(open);
        // Each question must appear, over the server window and in order. A missing one fails, and
        // the failure shows that question's text.
        for (int i = 0; i < questions.size(); ++i) {
            QPointer<QMessageBox> box = BoxOver(open, "confirm");
            QVERIFY2(box, qPrintable(questions[i]));
            QCOMPARE(box->windowTitle(), QString("Confirm"));
            QCOMPARE(box->text(), questions[i]);
            // The stored int is turned back into the button it names.
            box->button(QMessageBox::StandardButton(answers[i]))->click();
            // Waits until the answered box is gone, so the next wait cannot find it again.
            QTRY_VERIFY(box.isNull());
        }
        // An empty change list means some answer was not Yes. The window must still be open, with
        // no question left showing.
        if (changes.isEmpty()) {
            QTest::qWait(1);
            QVERIFY(!open.isNull());
            QVERIFY(open->isVisible());
            for (QMessageBox* box : open->findChildren<QMessageBox*>("confirm"))
                QVERIFY(!box->isVisible());
        } else {
            // All answers were Yes, so the window closes.
            QTRY_VERIFY(open.isNull());
        }
        QCOMPARE(Differences(before, SavedWhole(*desktop, home)), changes);
    }

    // The preset is the default save set: the dupe tables only when their
    // files are kept.
    void savePreferencesPresetsTheDefaultSet_data() {
        QTest::addColumn<int>("dupeSave");
        QTest::addColumn<int>("dupeFileSave");
        QTest::newRow("no tables") << 0 << 0;
        QTest::newRow("subjects") << 1 << 0;
        // Only dupe_file/save is set in this row. The files box alone should start checked.
        QTest::newRow("files") << 0 << 1;
    }
    void savePreferencesPresetsTheDefaultSet() {
        QFETCH(int, dupeSave);
        QFETCH(int, dupeFileSave);
        TTempHome home;
        // The [dupe] and [dupe_file] sections are appended after the fixed settings.
        auto desktop =
            StartWith(home, "[dupe]\nsave=" + std::to_string(dupeSave) +
                                "\n[dupe_file]\nsave=" + std::to_string(dupeFileSave) + "\n");
        QVERIFY(desktop);
        QPointer<QDialog> open =
            OpenWindow(desktop->Window(), "savePreferences", "savePreferencesDialog");
        QVERIFY(open);
        QCOMPARE(open->windowTitle(), QString("Save Preferences"));
        auto checked = [&](const char* name) {
            return open->findChild<QCheckBox*>(name)->isChecked();
        };
        // The subjects box follows dupe/save, and the files box follows dupe_file/save.
        QCOMPARE(checked("saveDupeSubjects"), dupeSave != 0);
        QCOMPARE(checked("saveDupeFiles"), dupeFileSave != 0);
        // These six start checked whatever the dupe settings are.
        for (const char* name : {"saveFileMasks", "saveUrlGrabber", "saveMain", "saveFonts",
                                 "saveLockouts", "saveGroupList"})
            QVERIFY2(checked(name), name);
        // Closing without Ok, so this test writes nothing.
        open->reject();
    }

    // The block and the fonts changed in memory; only the parts left
    // checked reach the file. The frame's place is recorded first and goes
    // with the main settings.
    void savePreferencesWritesTheChosenParts_data() {
        QTest::addColumn<QStringList>("unchecked");
        QTest::addColumn<bool>("mainWritten");
        QTest::addColumn<bool>("fontsWritten");
        QTest::newRow("everything") << QStringList{} << true << true;
        QTest::newRow("fonts unchecked") << QStringList{"saveFonts"} << true << false;
        QTest::newRow("main unchecked") << QStringList{"saveMain"} << false << true;
    }
    void savePreferencesWritesTheChosenParts() {
        QFETCH(QStringList, unchecked);
        QFETCH(bool, mainWritten);
        QFETCH(bool, fontsWritten);

        TTempHome home;
        auto desktop = StartWith(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        const QMap<QString, QString> before = SavedWhole(*desktop, home);
        // Changes are made straight to the in-memory store, not through any window, so only the
        // save can put them in the file.
        TSettingsStore& store = desktop->Engine().Settings();
        store.Settings().Host = "changed.example.net";
        store.Fonts[FONT_STATUS].FaceName = "Changed Face";
        // Waits until the geometry has really been applied, because the recorded position is read
        // from it.
        w.setGeometry(30, 40, 700, 500);
        QTRY_COMPARE(w.geometry(), QRect(30, 40, 700, 500));

        QPointer<QDialog> open = OpenWindow(w, "savePreferences", "savePreferencesDialog");
        QVERIFY(open);
        for (const QString& name : unchecked) open->findChild<QCheckBox*>(name)->setChecked(false);
        ClickOk(open);
        QTRY_VERIFY(open.isNull());

        // Waits until the file on disk differs from the snapshot, which means the save has
        // finished writing.
        QTRY_VERIFY(IniValues(home.ReadFile("vantrel.ini")) != before);
        const QMap<QString, QString> after = IniValues(home.ReadFile("vantrel.ini"));
        QStringList expected;
        // The position is derived from the geometry 30, 40, 700, 500. Right is 30 + 700 - 1 = 729
        // and bottom is 40 + 500 - 1 = 539, since QRect's right and bottom are inclusive.
        if (mainWritten)
            expected << "connection/host=changed.example.net"
                     << "savepos/bottom=539"
                     << "savepos/left=30"
                     << "savepos/right=729"
                     << "savepos/top=40";
        if (fontsWritten) expected << "font_status/face=Changed Face";
        // Sorted so the order matches the Differences list.
        expected.sort();
        QCOMPARE(Differences(before, after), expected);
        // Recorded before the save, whether or not the save writes it.
        QCOMPARE(store.Settings().PosLeft, 30);
        QCOMPARE(store.Settings().PosBottom, 539);
    }

    void savePreferencesSaysWhenTheSaveFails() {
        TTempHome home;
        auto desktop = StartWith(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // A directory where the settings file was: it can be neither read nor replaced.
        const QString ini = QString::fromStdString(home.File("vantrel.ini"));
        // The existing settings file must be removable first so a directory can take its path.
        QVERIFY(QFile::remove(ini));
        QVERIFY(QDir().mkdir(ini));

        QPointer<QDialog> open = OpenWindow(w, "savePreferences", "savePreferencesDialog");
        QVERIFY(open);
        ClickOk(open);
        // The error box names the settings file path and sends the user to the status list.
        QTRY_COMPARE(OpenBoxText(w), "Not everything could be saved (settings file " + ini +
                                         "); the status list says what failed.");
        QCOMPARE(OpenDialog(w)->windowTitle(), QString("Error"));
        // The error box is dismissed with Ok.
        QVERIFY(Answer(w, QMessageBox::Ok));
        bool said = false;
        // Searches every status row for a line that starts with "Could not save " and mentions the
        // settings file. Once one is found, said stays true.
        for (int r = 0; r < w.StatusModel()->rowCount(); ++r)
            said = said || (w.StatusModel()->TextAt(r).startsWith("Could not save ") &&
                            w.StatusModel()->TextAt(r).contains("vantrel.ini"));
        QVERIFY(said);
    }

    // At start: the server window when no host is set, then the download
    // path window when no path is set, proposing a folder of the documents
    // or of the home directory.
    void startWindowsOpenForWhatIsMissing_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("documents");
        QTest::addColumn<bool>("askServer");
        QTest::addColumn<QString>("proposal");  // empty: no path window

        // With a documents folder set, the proposal lies under it, in zorvex/download/.
        QTest::newRow("nothing set, documents")
            << "" << true << true << "$HOME/Documents/zorvex/download/";
        // Without a documents folder, the proposal falls back to download/ in the home directory.
        QTest::newRow("nothing set, no documents") << "" << false << true << "$HOME/download/";
        QTest::newRow("host set") << "[connection]\nhost=news.example.net\n"
                                  << true << false << "$HOME/Documents/zorvex/download/";
        // A path is set but no host, so only the server window appears.
        QTest::newRow("path set") << "[paths]\ndownload=$HOME/dl/\n" << true << true << "";
        QTest::newRow("both set")
            << "[connection]\nhost=news.example.net\n[paths]\ndownload=$HOME/dl/\n"
            << true << false << "";
    }
    void startWindowsOpenForWhatIsMissing() {
        QFETCH(QString, settings);
        QFETCH(bool, documents);
        QFETCH(bool, askServer);
        QFETCH(QString, proposal);

        TTempHome home;
        // An empty string removes the documents folder for this test. The object restores the
        // unset state when the test ends.
        TDocumentsFolder folder(documents ? home.File("Documents") : std::string());
        // An empty settings text means nothing is set.
        home.WriteSettings(InHome(settings, home).toStdString());
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // A reference into the engine's settings, read after the windows close to see what Ok
        // stored.
        const TSettings& s = desktop->Engine().Settings().Settings();
        // Returns a window only while it is visible. One that exists but is hidden counts as not
        // open.
        auto window = [&w](const char* name) {
            QDialog* d = w.findChild<QDialog*>(name);
            return d && d->isVisible() ? d : nullptr;
        };

        QPointer<QDialog> server = window("serverDialog");
        // The server window is open exactly when the row expects to be asked for a server.
        QCOMPARE(!server.isNull(), askServer);
        if (server) {
            // One at a time.
            QVERIFY(!window("downloadPathDialog"));
            QCOMPARE(server->windowTitle(), QString("News Server & Authentication Information"));
            QVERIFY(Enter(server, "host", "news.example.net"));
            ClickOk(server);
            QTRY_VERIFY(server.isNull());
            // The host is stored after the window closes, so the check retries until it appears.
            QTRY_COMPARE(FromEngine(s.Host), QString("news.example.net"));
        }
        if (proposal.isEmpty()) {
            // Gives the start a short time to open a path window, which must not appear.
            QTest::qWait(20);
            QVERIFY(!window("downloadPathDialog"));
            return;
        }
        // The path window comes after the server window closes, so the wait retries.
        QTRY_VERIFY(window("downloadPathDialog"));
        QPointer<QDialog> path = window("downloadPathDialog");
        QCOMPARE(path->windowTitle(), QString("Set Download Path"));
        // The proposed folder is filled into the field, not left empty.
        QCOMPARE(Shown(path, "downloadPath"), InHome(proposal, home));
        ClickOk(path);
        QTRY_VERIFY(path.isNull());
        QTRY_COMPARE(FromEngine(s.DownloadPath), InHome(proposal, home));
        // Accepting the proposal also creates that folder.
        QVERIFY(QFileInfo(InHome(proposal, home)).isDir());
    }

    // Cancelling the server window still asks for the missing path.
    void cancelledServerWindowStillAsksForThePath() {
        TTempHome home;
        TDocumentsFolder folder(home.File("Documents"));
        // No settings at all, so both the host and the path are missing.
        home.WriteSettings("");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QPointer<QDialog> server = w.findChild<QDialog*>("serverDialog");
        QVERIFY(server);
        // Cancelling the server window, not answering it.
        server->reject();
        // The path window still opens after the cancel.
        QTRY_VERIFY(w.findChild<QDialog*>("downloadPathDialog"));
        // The cancel stores no host.
        QVERIFY(desktop->Engine().Settings().Settings().Host.empty());
    }
};

// QTEST_MAIN creates the application object and runs each private slot in turn, using the _data
// slots to drive the table rows. The included moc file supplies the meta-object code for the
// Q_OBJECT class defined in this file.
QTEST_MAIN(SettingsDialogsTest)
#include "settingsdialogs_test.moc"
