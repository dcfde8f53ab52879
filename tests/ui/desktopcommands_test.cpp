// The desktop commands: About and the tip of the day (on demand and at
// start), the shrink to the taskbar with its password and boss key, and
// the "Viewer Enabled" switch.
#include "ui/desktopcommands.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <map>
#include <set>

#include "app/newsapp.h"
#include "ui/linesmodel.h"
#include "ui/tray.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Settings every test here starts from: a connection and download path, and a [grouplist] of one
// group. Rows append further sections after it, so the string must keep ending in a newline.
const char* BASE =
    "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n"
    "[grouplist]\n0=alt.a 1 5\n";
// Appended to most settings so that no tip window opens shortly after start. Left open, it would
// be one more visible window for the dialog and shrink checks to meet.
const char* NO_TIPS = "[tips]\nshowtips=0\n";




// The visible window of that type and name, waiting a second for it.
template <class T>
T* Shown(QWidget& parent, const QString& name, int waitMs = 1000) {
    // Polls every 10 ms. With the default 1000 ms that is up to 101 looks. With waitMs 0 it looks
    // once, waits 10 ms and gives up, which is how the tests check that something is absent
    // without stalling. Hidden children of the same name, such as a dialog closed earlier, are
    // passed over.
    for (int waited = 0; waited <= waitMs; waited += 10) {
        for (T* w : parent.findChildren<T*>(name))
            if (w->isVisible()) return w;
        QTest::qWait(10);
    }
    return nullptr;
}

// Counts only visible matches. A count of 1 after a second command shows that the open window was
// raised and no second one was made.
template <class T>
int VisibleCount(QWidget& parent, const QString& name) {
    int n = 0;
    for (T* w : parent.findChildren<T*>(name)) n += w->isVisible() ? 1 : 0;
    return n;
}

// Collects the text of each status row, top to bottom, so a test can look for one line among them.
QStringList StatusLines(TMainWindow& w) {
    QStringList lines;
    for (int r = 0; r < w.StatusModel()->rowCount(); ++r) lines << w.StatusModel()->TextAt(r);
    return lines;
}

// Shrunk as this desktop allows: behind the tray icon, or minimised.
bool LooksShrunk(TMainWindow& w, TTrayControl& tray) {
    // Both cases need the tray control to report Shrunk. With a tray icon the window must be
    // hidden; without one it must be minimised instead, so the same test passes on either kind of
    // desktop.
    return tray.Shrunk() && (tray.InTray() ? !w.isVisible() : w.isMinimized());
}

// The reverse of LooksShrunk, and stricter: no shrink flag, no tray icon in use, and the window
// both shown and not minimised.
bool LooksRestored(TMainWindow& w, TTrayControl& tray) {
    return !tray.Shrunk() && !tray.InTray() && w.isVisible() && !w.isMinimized();
}

// The status line expected when shrinking falls back to minimising; it must match the status row's
// text exactly.
const char* NO_TRAY_LINE =
    "No system tray on this desktop: Zorvex was minimised to the taskbar instead";

}  // namespace

class DesktopCommandsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // About comes up at start unless -noabout, [switches] about=0 or a run
    // that starts at once says otherwise.
    void aboutAtStart_data() {
        // Each row gives the command words, extra settings text, and whether About must be up once
        // the start returns.
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("switches");
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain start") << QStringList{} << "" << true;
        QTest::newRow("-noabout") << QStringList{"-noabout"} << "" << false;
        // -auto counts as a run that starts at once, so it also keeps About away.
        QTest::newRow("-auto") << QStringList{"-auto"} << "" << false;
        QTest::newRow("about off in the file") << QStringList{} << "[switches]\nabout=0\n" << false;
        // The settings-file form of starting at once: no command word, yet still no About.
        QTest::newRow("autostart in the file") << QStringList{} << "[switches]\nautostart=1\n"
                                               << false;
    }
    void aboutAtStart() {
        QFETCH(QStringList, words);
        QFETCH(QString, switches);
        QFETCH(bool, shown);
        TTempHome home;
        // The row's [switches] text goes last, after the tips section, so it opens a section of
        // its own.
        home.WriteSettings(std::string(BASE) + NO_TIPS + switches.toStdString());
        std::vector<std::string> argv;
        // StartDesktop takes plain strings, so the row's words are converted one by one in order.
        for (const QString& word : words) argv.push_back(word.toStdString());
        auto desktop = StartDesktop(home, argv);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Shown during the start, before the loop runs.
        QDialog* about = w.findChild<QDialog*>("aboutDialog");
        QCOMPARE(about != nullptr && about->isVisible(), shown);
        // Rows that expect no About end here; the label checks below need the dialog.
        if (!shown) return;
        QCOMPARE(about->windowTitle(), QString("About Zorvex"));
        QCOMPARE(about->findChild<QLabel*>("programName")->text(), QString("Zorvex"));
        QCOMPARE(about->findChild<QLabel*>("versionText")->text(), QString("version 10.3"));
        // The home and settings-file labels must name the paths the temporary home really uses, so
        // a home elsewhere shows elsewhere.
        QCOMPARE(about->findChild<QLabel*>("homeDirectory")->text(),
                 "Home directory: " + QString::fromStdString(home.Path()));
        QCOMPARE(about->findChild<QLabel*>("settingsFile")->text(),
                 "Settings file: " + QString::fromStdString(home.File("vantrel.ini")));
        // Closing through Ok must hide the dialog; QTRY allows for the close to land a moment
        // later.
        about->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(!about->isVisible());
    }

    // About opened later must name the settings file actually in use, not the default one.
    void aboutFromTheHelpMenuNamesTheSettingsFileInUse() {
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS);
        // -i: another settings file in the home directory.
        QFile::copy(QString::fromStdString(home.File("vantrel.ini")),
                    QString::fromStdString(home.File("other.ini")));
        // -noabout keeps the start-up About away, so the dialog found below can only have come
        // from the Help menu command. The copy made above leaves every setting as it was; only the
        // file name differs.
        auto desktop = StartDesktop(home, {"-noabout", "-i", "other.ini"});
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QAction* about = w.Action("about");
        QVERIFY(about);
        QVERIFY(w.Menu("helpMenu")->actions().contains(about));
        about->trigger();
        // Shown waits up to a second, since the command may open the dialog after returning.
        auto* dialog = Shown<QDialog>(w, "aboutDialog");
        QVERIFY(dialog);
        QVERIFY2(dialog->findChild<QLabel*>("settingsFile")->text().endsWith("/other.ini"),
                 qPrintable(dialog->findChild<QLabel*>("settingsFile")->text()));
    }

    // 100 ms after start: the tip after [tips] lasttip when showtips is
    // on, none when it is off.
    void tipAtStart_data() {
        QTest::addColumn<QString>("tips");
        // -1 in this column means no tip window is expected at all.
        QTest::addColumn<int>("shownTip");  // -1: no tip window
        QTest::newRow("showtips 0") << "[tips]\nshowtips=0\nlasttip=2\n" << -1;
        QTest::newRow("first ever") << "[tips]\nshowtips=1\n" << 0;
        QTest::newRow("after the third") << "[tips]\nshowtips=1\nlasttip=2\n" << 3;
        // Wraps: after the last tip comes tip 0.
        QTest::newRow("after the last one: the first")
            << "[tips]\nshowtips=1\nlasttip=" + QString::number(TipCount() - 1) + "\n"
            << 0;
        // A lasttip five times the tip count expects tip 1, not the 0 of the wrap row above.
        QTest::newRow("out of range")
            << "[tips]\nshowtips=1\nlasttip=" + QString::number(TipCount() * 5) + "\n"
            << 1;
    }
    void tipAtStart() {
        QFETCH(QString, tips);
        QFETCH(int, shownTip);
        TTempHome home;
        home.WriteSettings(std::string(BASE) + tips.toStdString());
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Waits until the main window reports its start-up windows shown, so by then the tip
        // window is either up or never coming.
        QTRY_VERIFY(w.property("startWindowsShown").toBool());
        // A waitMs of 0: no further waiting, the start-up windows are already done.
        auto* tip = Shown<TTipDialog>(w, "tipOfTheDay", 0);
        if (shownTip < 0) {
            QVERIFY(!tip);
            return;
        }
        QVERIFY(tip);
        QCOMPARE(tip->windowTitle(), QString("Tip of the Day"));
        QCOMPARE(tip->findChild<QLabel*>("tipText")->text(), TipText(shownTip));
        QVERIFY(!TipText(shownTip).isEmpty());
        // The shown tip's number is stored in memory as the new lasttip, so the next start moves
        // on from it.
        QCOMPARE(desktop->Engine().Settings().Settings().LastTip, shownTip);
        // The engine's questions stay the window's open dialog.
        QVERIFY(w.OpenDialog() != tip);
    }

    // Next goes on and is remembered; the check box is [tips] showtips.
    void tipWindowStoresItsPositionAndSwitch() {
        TTempHome home;
        // showtips=0 keeps the tip away at start. lasttip=4 makes the menu command open at tip 5.
        home.WriteSettings(std::string(BASE) + "[tips]\nshowtips=0\nlasttip=4\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QTRY_VERIFY(w.property("startWindowsShown").toBool());
        // A snapshot of every saved key. ChangedKeys later names exactly which keys the window
        // changed.
        const std::string before = SaveAll(*desktop, home);
        QAction* command = w.Action("tipOfTheDay");
        QVERIFY(w.Menu("helpMenu")->actions().contains(command));
        command->trigger();
        auto* tip = Shown<TTipDialog>(w, "tipOfTheDay");
        QVERIFY(tip);
        // Opened from lasttip 4, so tip 5. Two Next clicks reach 7, taken modulo TipCount in case
        // there are fewer than eight tips.
        QCOMPARE(tip->findChild<QLabel*>("tipText")->text(), TipText(5));
        auto* check = tip->findChild<QCheckBox*>("showTips");
        // Unticked because the file had showtips=0.
        QVERIFY(!check->isChecked());
        tip->findChild<QPushButton*>("nextTip")->click();
        tip->findChild<QPushButton*>("nextTip")->click();
        QCOMPARE(tip->findChild<QLabel*>("tipText")->text(), TipText(7 % TipCount()));
        check->setChecked(true);
        // A second command brings the open window forward.
        command->trigger();
        // The second trigger must not add a window; exactly one tip window stays visible.
        QCOMPARE(VisibleCount<TTipDialog>(w, "tipOfTheDay"), 1);
        tip->findChild<QPushButton*>("closeTips")->click();
        QTRY_VERIFY(!tip->isVisible());
        // Closing stores only the two tip keys. With lasttip 7 and, say, 10 tips, the file ends
        // with lasttip=7 and showtips=1.
        QCOMPARE(ChangedKeys(before, SaveAll(*desktop, home)).join(' '),
                 QString("tips/lasttip tips/showtips"));
        QCOMPARE(QString::fromStdString(home.Value("tips", "lasttip")),
                 QString::number(7 % TipCount()));
        QCOMPARE(QString::fromStdString(home.Value("tips", "showtips")), QString("1"));
    }

    // The shrink window stores what was changed and shrinks; a bad value
    // keeps it open with nothing stored.
    void shrinkWindowStoresAndShrinks_data() {
        QTest::addColumn<QString>("field");
        // "toggle" flips the check box named in field; any other value is typed into the line edit
        // of that name.
        QTest::addColumn<QString>("value");  // a text, or "toggle" for a check box
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("changed");
        QTest::newRow("boss key off") << "bossKeyEnable"
                                      << "toggle" << true << "misc/bosskeyenable";
        QTest::newRow("ask for the password") << "usePassword"
                                              << "toggle" << true << "misc/taskbar_use_password";
        QTest::newRow("password") << "password"
                                  << "Hush" << true << "misc/taskbar_password";
        // 128 characters is one over the limit the error names, so the form is refused.
        QTest::newRow("password too long") << "password" << QString(128, 'x') << false << "";
        // An empty field touches nothing; Ok still shrinks but no key changes.
        QTest::newRow("nothing changed") << ""
                                         << "" << true << "";
    }
    void shrinkWindowStoresAndShrinks() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(QString, changed);
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Taken before the dialog opens, so only what its Ok stores can show up as changed.
        const std::string before = SaveAll(*desktop, home);
        QAction* command = w.Action("shrinkToTaskbar");
        QVERIFY(command);
        QCOMPARE(command->text(), QString("Shrink to Tas&kBar..."));
        // In the File menu, before Exit.
        const QList<QAction*> file = w.Menu("fileMenu")->actions();
        // The command must be in the File menu and come before Exit. A missing command has index
        // -1 and fails the first half.
        QVERIFY(file.indexOf(command) >= 0 &&
                file.indexOf(command) < file.indexOf(w.Action("exit")));
        command->trigger();
        QDialog* dialog = OpenDialog(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("shrinkDialog"));
        QCOMPARE(dialog->findChild<QLineEdit*>("password")->echoMode(), QLineEdit::Password);
        // With no [misc] section in the settings these are the defaults: boss key ticked, password
        // not asked.
        QVERIFY(dialog->findChild<QCheckBox*>("bossKeyEnable")->isChecked());
        QVERIFY(!dialog->findChild<QCheckBox*>("usePassword")->isChecked());
        // An empty field with an empty value, the "nothing changed" row, falls through both
        // branches.
        if (value == "toggle")
            dialog->findChild<QCheckBox*>(field)->toggle();
        else if (!field.isEmpty())
            dialog->findChild<QLineEdit*>(field)->setText(value);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        TTrayControl& tray = TTrayControl::Of(w);
        // Refused: an error box over the shrink dialog, the dialog still up afterwards, and no
        // shrink.
        if (!accepted) {
            auto* error = Shown<QMessageBox>(*dialog, "formError");
            QVERIFY(error);
            QVERIFY2(error->text().startsWith("Password takes at most 127 characters"),
                     qPrintable(error->text()));
            error->button(QMessageBox::Ok)->click();
            QVERIFY(dialog->isVisible());
            QVERIFY(!tray.Shrunk());
        } else {
            // Accepted: shrunk in whichever way the desktop allows. Without a tray the status bar
            // says so; with one the icon's tooltip is the program name.
            QTRY_VERIFY(LooksShrunk(w, tray));
            if (!tray.InTray())
                QTRY_VERIFY(StatusLines(w).contains(NO_TRAY_LINE));
            else
                QCOMPARE(tray.TrayIcon()->toolTip(), QString("Zorvex"));
        }
        // The refused row and the untouched row both expect an empty list of changed keys.
        QCOMPARE(ChangedKeys(before, SaveAll(*desktop, home)).join(' '), changed);
    }

    // Restoring from the tray: at once without the password setting;
    // with it, only for the stored password in any letter case.
    void restoreAsksThePassword_data() {
        QTest::addColumn<int>("usePassword");
        // An empty typed text stands for pressing Cancel instead of typing.
        QTest::addColumn<QString>("typed");  // empty: Cancel
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("invalidBox");
        QTest::newRow("no password asked") << 0 << "" << true << false;
        // Letter case is ignored when the typed password is compared with "Secret Word".
        QTest::newRow("right, other letter case") << 1 << "sECRET wORD" << true << false;
        QTest::newRow("right as stored") << 1 << "Secret Word" << true << false;
        QTest::newRow("wrong") << 1 << "Secret" << false << true;
        QTest::newRow("cancel") << 1 << "" << false << false;
    }
    void restoreAsksThePassword() {
        QFETCH(int, usePassword);
        QFETCH(QString, typed);
        QFETCH(bool, restored);
        QFETCH(bool, invalidBox);
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Set in memory after start and not in the file, so these values reach the tray control
        // without a reload.
        TSettings& s = desktop->Engine().Settings().Settings();
        s.TaskbarUsePassword = usePassword;
        s.TaskbarPassword = "Secret Word";
        TTrayControl& tray = TTrayControl::Of(w);
        // Shrunk directly, not through the dialog, so the dialog's own storing plays no part here.
        tray.Shrink();
        QTRY_VERIFY(LooksShrunk(w, tray));
        // Stands in for a click on the tray icon. With no password asked it restores at once and
        // no prompt is looked for.
        tray.IconClicked();
        if (usePassword) {
            QInputDialog* ask = Shown<QInputDialog>(w, "restorePassword");
            QVERIFY(ask);
            QCOMPARE(ask->windowTitle(), QString("Restore Zorvex"));
            QCOMPARE(ask->labelText(), QString("Enter Password:"));
            QCOMPARE(ask->textEchoMode(), QLineEdit::Password);
            // While the prompt is up the window must stay shrunk; nothing is shown before the
            // answer.
            QVERIFY(LooksShrunk(w, tray));
            if (typed.isEmpty()) {
                ask->reject();
            } else {
                ask->setTextValue(typed);
                ask->accept();
            }
        }
        // Waits a second only when the box is expected. Otherwise it looks once, so a box that
        // should not appear does not slow the test.
        auto* box = Shown<QMessageBox>(w, "invalidPassword", invalidBox ? 1000 : 0);
        QCOMPARE(box != nullptr, invalidBox);
        if (box) {
            QCOMPARE(box->text(), QString("Invalid Password"));
            QCOMPARE(box->windowTitle(), QString("Invalid Password"));
            box->button(QMessageBox::Ok)->click();
        }
        if (restored)
            QTRY_VERIFY(LooksRestored(w, tray));
        else
            QVERIFY(LooksShrunk(w, tray));
        // After any answer the tray control holds no prompt.
        QVERIFY(!tray.PasswordPrompt());
        if (restored) return;
        // Still shrunk: the next click asks again.
        tray.IconClicked();
        QVERIFY(Shown<QInputDialog>(w, "restorePassword"));
    }

    void aSecondClickRaisesTheOpenPrompt() {
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS + "[misc]\ntaskbar_use_password=1\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // The file asks for a password; the password itself is set in memory.
        desktop->Engine().Settings().Settings().TaskbarPassword = "pw";
        TTrayControl& tray = TTrayControl::Of(w);
        tray.Shrink();
        tray.IconClicked();
        QInputDialog* first = Shown<QInputDialog>(w, "restorePassword");
        QVERIFY(first);
        tray.IconClicked();
        // The second click returns the prompt already open instead of making another.
        QCOMPARE(tray.PasswordPrompt(), first);
        QCOMPARE(VisibleCount<QInputDialog>(w, "restorePassword"), 1);
        // "PW" against the stored "pw" also checks that letter case is ignored.
        first->setTextValue("PW");
        first->accept();
        QTRY_VERIFY(LooksRestored(w, tray));
    }

    // Without a tray the window is minimised; bringing it back from the
    // taskbar asks for the password all the same.
    void minimisedWindowAsksWhenBroughtBack() {
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS + "[misc]\ntaskbar_use_password=1\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        desktop->Engine().Settings().Settings().TaskbarPassword = "pw";
        TTrayControl& tray = TTrayControl::Of(w);
        tray.Shrink();
        // Only the taskbar fallback is under test, so desktops that use the tray icon skip this
        // test.
        if (tray.InTray()) QSKIP("this desktop has a system tray");
        QTRY_VERIFY(w.isMinimized());
        // Stands in for bringing the window back from the taskbar. The window is minimised again
        // while the prompt waits and stays shrunk until the right password is given.
        w.showNormal();
        QInputDialog* ask = Shown<QInputDialog>(w, "restorePassword");
        QVERIFY(ask);
        QTRY_VERIFY(w.isMinimized());
        QVERIFY(tray.Shrunk());
        ask->setTextValue("pw");
        ask->accept();
        QTRY_VERIFY(LooksRestored(w, tray));
    }

    // Alt+F10 shrinks only with [misc] bosskeyenable on.
    void bossKey_data() {
        QTest::addColumn<int>("enabled");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("on") << 1 << true;
        QTest::newRow("off") << 0 << false;
    }
    void bossKey() {
        QFETCH(int, enabled);
        QFETCH(bool, shrinks);
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS +
                           "[misc]\nbosskeyenable=" + std::to_string(enabled) + "\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QAction* boss = w.Action("bossKey");
        QVERIFY(boss);
        // The boss key is Alt+F10 whether it is enabled or not; only its effect changes.
        QCOMPARE(boss->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F10));
        // The window must be active for the key click to reach its shortcut; otherwise the "off"
        // row would pass for the wrong reason.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F10, Qt::AltModifier);
        TTrayControl& tray = TTrayControl::Of(w);
        if (shrinks) {
            QTRY_VERIFY(LooksShrunk(w, tray));
        } else {
            // With the boss key off, the key press leaves the window visible and not minimised.
            QVERIFY(!tray.Shrunk());
            QVERIFY(w.isVisible() && !w.isMinimized());
        }
    }

    // -autoshrink: shrunk with the start-up windows, 100 ms after start.
    void autoshrinkAtStart_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("shrunk");
        // -noabout in both rows keeps the About dialog out of the way of the shrink checks.
        QTest::newRow("-autoshrink") << QStringList{"-noabout", "-autoshrink"} << true;
        QTest::newRow("plain") << QStringList{"-noabout"} << false;
    }
    void autoshrinkAtStart() {
        QFETCH(QStringList, words);
        QFETCH(bool, shrunk);
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS);
        std::vector<std::string> argv;
        for (const QString& word : words) argv.push_back(word.toStdString());
        auto desktop = StartDesktop(home, argv);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Shrinking comes with the start-up windows, so the test waits for those before judging.
        QTRY_VERIFY(w.property("startWindowsShown").toBool());
        TTrayControl& tray = TTrayControl::Of(w);
        if (shrunk)
            QTRY_VERIFY(LooksShrunk(w, tray));
        else
            QVERIFY(LooksRestored(w, tray));
    }

    // "Viewer Enabled" in the Current menu shows [misc] viewer_enable and
    // flips it.
    void viewerEnabledToggles_data() {
        QTest::addColumn<int>("initial");
        QTest::newRow("on") << 1;
        QTest::newRow("off") << 0;
    }
    void viewerEnabledToggles() {
        QFETCH(int, initial);
        TTempHome home;
        home.WriteSettings(std::string(BASE) + NO_TIPS +
                           "[misc]\nviewer_enable=" + std::to_string(initial) + "\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        const std::string before = SaveAll(*desktop, home);
        QAction* viewer = w.Action("viewerEnabled");
        QVERIFY(viewer);
        QVERIFY(w.Menu("currentMenu"));
        QVERIFY(w.Menu("currentMenu")->actions().contains(viewer));
        QVERIFY(viewer->isCheckable());
        // The check mark must match viewer_enable from the file right after start.
        QCOMPARE(viewer->isChecked(), initial == 1);
        viewer->trigger();
        QCOMPARE(viewer->isChecked(), initial != 1);
        // QTRY allows the setting to follow the menu a moment later. With initial 1 it must become
        // 0, and the reverse.
        QTRY_COMPARE(desktop->Engine().Settings().Settings().ViewerEnable, 1 - initial);
        // Only viewer_enable changes in the saved settings.
        QCOMPARE(ChangedKeys(before, SaveAll(*desktop, home)).join(' '),
                 QString("misc/viewer_enable"));
        // Changed elsewhere: the menu shows it when it opens.
        desktop->Engine().Settings().Settings().ViewerEnable = initial;
        // Emitting aboutToShow makes the menu re-read the setting, as it would when the user opens
        // it.
        Q_EMIT w.Menu("currentMenu")->aboutToShow();
        QCOMPARE(viewer->isChecked(), initial == 1);
    }
};

// QTEST_MAIN supplies main() and the application object the widgets need.
QTEST_MAIN(DesktopCommandsTest)
#include "desktopcommands_test.moc"
