// The Configure windows of what is taken and how it is shown: each opens on
// the current values, writes back only what the user changed, refuses bad
// values with a message, and Cancel leaves everything as it was.
#include "ui/selectiondialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>

#include "app/newsapp.h"
#include "app/settings.h"
#include "dupe/dupetable.h"
#include "plugin/pluginlist.h"
#include "ui/listeditor.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Settings text that Start writes first for every test, with a test's own sections appended after
// it. Its group list has alt.a and alt.b in that order, and the group choice of a lockout entry
// follows that order: index 0 gives alt.a and index 1 gives alt.b.
const char* BASE =
    "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n"
    "[grouplist]\n0=alt.a 1 0\n1=alt.b 1 0\n";

// Three lockout.lst lines: two KEYWORDS entries and one POSTER entry. The third field tells exact
// from anywhere: alt.a's "1 beach" opens as exact in the edit test. The POSTER line lets the
// delete test show that other kinds survive a keyword save.
const char* KEYWORDS =
    "KEYWORDS All-Groups 0 sunset\nKEYWORDS alt.a 1 beach\nPOSTER All-Groups 0 spammer\n";

// The window an action opens.
QDialog* Open(TMainWindow& w, const char* action) {
    // A name with no action only warns and returns null, so the caller's QVERIFY(d) fails cleanly
    // instead of the test crashing on a null pointer.
    QAction* a = w.Action(action);
    if (!a) {
        qWarning("no action %s", action);
        return nullptr;
    }
    // Triggering has to come first: OpenDialog is then expected to return the window that the
    // trigger opened.
    a->trigger();
    return OpenDialog(w);
}

// A widget's value as text: a check box 1 or 0, a line its text, a choice
// its data, a list its rows sorted and joined by '|', a colour swatch its
// 0x00BBGGRR value.
QString ValueOf(QWidget* w) {
    // Widget types are tried in turn and the first match gives the text. A colour swatch has none
    // of these types and is known only by its "colorRef" property. Anything else yields "<no
    // value>", which matches no expected value, so QTRY_COMPARE fails and prints it.
    if (auto* check = qobject_cast<QCheckBox*>(w)) return check->isChecked() ? "1" : "0";
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* choice = qobject_cast<QComboBox*>(w)) return choice->currentData().toString();
    // Rows are sorted so that a comparison ignores the stored order. For example, dllname0=b.so
    // and dllname1=a.so read as "a.so|b.so".
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        rows.sort();
        return rows.join('|');
    }
    if (w && w->property("colorRef").isValid())
        return QString::number(w->property("colorRef").toInt());
    return "<no value>";
}

// Changes "widget|kind|value": kind check toggles, text types the value,
// choice picks the item whose data is value.
bool Change(QDialog* dialog, const QString& change) {
    // A missing piece comes back empty from value(), so "dupeSave|check" gets an empty value. A
    // value that itself contains '|' would be cut at that character.
    const QStringList parts = change.split('|');
    auto* w = dialog->findChild<QWidget*>(parts.value(0));
    // Any unknown widget, kind or value returns false, and callers wrap the call in QVERIFY, so a
    // mistyped row fails instead of passing unchanged.
    if (!w) return false;
    const QString kind = parts.value(1), value = parts.value(2);
    if (kind == "check") {
        auto* check = qobject_cast<QCheckBox*>(w);
        if (!check) return false;
        // A click toggles the box, so the written value depends on where it started. The "dupe in
        // subject" row expects 0, which shows that box opens checked; "dupe save" expects 1, which
        // shows it opens unchecked.
        check->click();
    } else if (kind == "text") {
        auto* line = qobject_cast<QLineEdit*>(w);
        if (!line) return false;
        line->setText(value);
    } else if (kind == "choice") {
        auto* choice = qobject_cast<QComboBox*>(w);
        // The value is turned into an int before the lookup, so the choice must hold integer data.
        // Text that is not a number becomes 0, and a value no item holds returns false.
        if (!choice || choice->findData(value.toInt()) < 0) return false;
        choice->setCurrentIndex(choice->findData(value.toInt()));
    } else {
        return false;
    }
    return true;
}

// Rows are kept in list order, unlike ValueOf. Callers compare the result with Sorted when order
// does not matter and use it directly when it does, as in the plug-in list.
QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

// The list is taken by value, so the caller's list keeps its order.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

// Engine names keep their order here; callers sort the result only where they compare it to a
// sorted expectation.
QStringList QtList(const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& t : texts) out << QString::fromStdString(t);
    return out;
}

// The KEYWORDS lines of lockout.lst, sorted.
QStringList KeywordLines(const TTempHome& home) {
    // The whole file is read and split at newlines. The trailing space in "KEYWORDS " drops every
    // other kind, such as POSTER, and also drops the empty piece after a final newline.
    QStringList lines;
    for (const QString& line : QString::fromStdString(home.ReadFile("lockout.lst")).split('\n'))
        if (line.startsWith("KEYWORDS ")) lines << line;
    // Sorting makes the comparison independent of where a save places each line.
    lines.sort();
    return lines;
}

// The selection is cleared first, so the given rows replace any earlier selection, and an empty
// list leaves nothing selected. Every index must be an existing row, because QListWidget::item
// returns null past the end.
void SelectRows(QListWidget* list, const QList<int>& rows) {
    list->clearSelection();
    for (int r : rows) list->item(r)->setSelected(true);
}

// Adds a mask through the window's Add button.
void AddMask(QDialog* dialog, const QString& mask) {
    // Uses the real Add button and prompt, so the window's own trimming and refusal code runs.
    // When no prompt appears the helper only warns; the caller's check of the error box is then
    // what fails.
    Click(dialog, "addMask");
    auto* ask = Shown<QInputDialog>(dialog, "askText");
    if (!ask) {
        qWarning("no mask prompt");
        return;
    }
    ask->setTextValue(mask);
    ask->accept();
    // The one-millisecond wait lets the event loop handle the accept before the caller looks for
    // an error box or a new row.
    QTest::qWait(1);
}

// Members are destroyed in reverse order, so Desktop is destroyed before Home, while its files
// still exist.
struct TStarted {
    TTempHome Home;
    std::unique_ptr<TDesktop> Desktop;
};

// The extra text is appended after BASE. Lockouts are written to lockout.lst before the desktop
// starts, so the engine reads them at start. With no lockouts, no file is written at all.
std::unique_ptr<TStarted> Start(const std::string& extra = {}, const std::string& lockouts = {}) {
    auto started = std::make_unique<TStarted>();
    started->Home.WriteSettings(BASE + extra);
    if (!lockouts.empty()) {
        QFile f(QString::fromStdString(started->Home.File("lockout.lst")));
        f.open(QIODevice::WriteOnly);
        f.write(lockouts.data(), static_cast<qint64>(lockouts.size()));
    }
    // The desktop may come back null; every test checks QVERIFY(s->Desktop) before using it.
    started->Desktop = StartDesktop(started->Home);
    return started;
}

}  // namespace

// Data-driven QTest cases: each name_data slot fills a table, and the matching slot runs once per
// row. Every row calls Start for a fresh home and desktop, so no state carries from one row to the
// next.
class SelectionDialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void windowsOpenOnTheCurrentValues_data() {
        // The settings text to append, the action that opens the window, the window's objectName,
        // the widget to read, and that widget's expected ValueOf text.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("value");

        // A negative count is expected back exactly as stored, with no clamping on display.
        QTest::newRow("dupe count") << "[dupe]\ncount=-5\n"
                                    << "dupeChecker"
                                    << "dupeChecker"
                                    << "dupeCount"
                                    << "-5";
        QTest::newRow("dupe in subject") << "[dupe_file]\nin_subject=0\n"
                                         << "dupeChecker"
                                         << "dupeChecker"
                                         << "dupeFileInSubject"
                                         << "0";
        QTest::newRow("dupe enabled") << "[dupe]\nenabled=1\n"
                                      << "dupeChecker"
                                      << "dupeChecker"
                                      << "dupeEnabled"
                                      << "1";
        QTest::newRow("file masks") << "[filemask]\n0=*.jpg\n1=Disc ?.rar\n"
                                    << "fileMasks"
                                    << "fileMasks"
                                    << "maskList"
                                    << "*.jpg|Disc ?.rar";
        // With no [filemask] section the list is expected to show the single mask "*.*", not an
        // empty list.
        QTest::newRow("no file masks") << ""
                                       << "fileMasks"
                                       << "fileMasks"
                                       << "maskList"
                                       << "*.*";
        QTest::newRow("suspicious") << "[misc]\nrejectsuspicious=0\n"
                                    << "fileMasks"
                                    << "fileMasks"
                                    << "rejectSuspicious"
                                    << "0";
        QTest::newRow("mask in subject") << "[misc]\nfilemaskrequiresubject=1\n"
                                         << "fileMasks"
                                         << "fileMasks"
                                         << "maskRequiresSubject"
                                         << "1";
        QTest::newRow("encryption masks")
            << "[encryption]\nmask_count=2\nmask0=*.tif\nmask1=*.png\n"
            << "encryption"
            << "encryption"
            << "encryptionMasks"
            << "*.png|*.tif";
        // With no [encryption] masks stored, the list shows three masks, and they differ from the
        // file mask default.
        QTest::newRow("built-in encryption masks") << ""
                                                   << "encryption"
                                                   << "encryption"
                                                   << "encryptionMasks"
                                                   << "*.bmp|*.gif|*.jpg";
        QTest::newRow("encryption on") << "[encryption]\nenable=1\n"
                                       << "encryption"
                                       << "encryption"
                                       << "encryptionEnable"
                                       << "1";
        QTest::newRow("about off") << "[switches]\nabout=0\n"
                                   << "switchDefaults"
                                   << "switchDefaults"
                                   << "switchAbout"
                                   << "0";
        QTest::newRow("autorestart") << "[switches]\nautorestart=1\n"
                                     << "switchDefaults"
                                     << "switchDefaults"
                                     << "switchAutorestart"
                                     << "1";
        // The two names are stored in reverse order to show that ValueOf sorts them.
        QTest::newRow("plug-ins") << "[plugins]\ncount=2\ndllname0=b.so\ndllname1=a.so\n"
                                  << "switchDefaults"
                                  << "switchDefaults"
                                  << "pluginList"
                                  << "a.so|b.so";
        QTest::newRow("fbbs format") << "[fbbs]\nformat=3\n"
                                     << "filesBbs"
                                     << "filesBbs"
                                     << "fbbsFormat"
                                     << "3";
        // A format outside the six listed in filesBbsFormatsShowExampleLines still appears as the
        // choice's data, 7.
        QTest::newRow("fbbs format by hand") << "[fbbs]\nformat=7\n"
                                             << "filesBbs"
                                             << "filesBbs"
                                             << "fbbsFormat"
                                             << "7";
        QTest::newRow("fbbs name") << "[fbbs]\nname=listing.txt\n"
                                   << "filesBbs"
                                   << "filesBbs"
                                   << "fbbsName"
                                   << "listing.txt";
        // The swatch's colorRef property is expected to hold the stored integer unchanged.
        QTest::newRow("colour") << "[color]\n3=1193046\n"
                                << "colors"
                                << "colors"
                                << "color3"
                                << "1193046";
        // The highlighted set comes from its own section, [color_i], and has its own buttons.
        QTest::newRow("highlighted colour") << "[color_i]\n16=255\n"
                                            << "colors"
                                            << "colors"
                                            << "colorHighlighted16"
                                            << "255";
        // Keyword rows read "group: pattern". The POSTER line in KEYWORDS does not appear in this
        // list.
        QTest::newRow("keywords") << ""
                                  << "searchKeywords"
                                  << "searchKeywords"
                                  << "entries"
                                  << "All-Groups: sunset|alt.a: beach";
    }
    void windowsOpenOnTheCurrentValues() {
        QFETCH(QString, settings);
        QFETCH(QString, action);
        QFETCH(QString, window);
        QFETCH(QString, widget);
        QFETCH(QString, value);
        // Every row gets the KEYWORDS lockout file, including rows that never open the keyword
        // window.
        auto s = Start(settings.toStdString(), KEYWORDS);
        QVERIFY(s->Desktop);
        QDialog* d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        // Checking objectName makes sure the action opened the expected window and not some other
        // dialog that happened to be showing.
        QCOMPARE(d->objectName(), window);
        QWidget* w = d->findChild<QWidget*>(widget);
        QVERIFY2(w, qPrintable(widget));
        // QTRY_COMPARE polls, because a list may be filled after the window has already been
        // returned.
        QTRY_COMPARE(ValueOf(w), value);
        // Rejecting closes the window without writing, so nothing outlives the row.
        d->reject();
    }

    // Each window: one change, Ok, a save: only the changed key differs.
    void oneChangeWritesOnlyItsKeys_data() {
        // action opens the window and change is one Change spec. key is the single "section/name"
        // that the two saves should differ in.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // "" when it is not readable (enciphered)

        QTest::newRow("dupe count") << "dupeChecker"
                                    << "dupeCount|text|-1"
                                    << "dupe/count"
                                    << "-1";
        // The lines check box opens unchecked, so one click writes 1.
        QTest::newRow("dupe file lines") << "dupeChecker"
                                         << "dupeFileLines|check"
                                         << "dupe_file/lines"
                                         << "1";
        QTest::newRow("dupe in subject") << "dupeChecker"
                                         << "dupeFileInSubject|check"
                                         << "dupe_file/in_subject"
                                         << "0";
        QTest::newRow("dupe save") << "dupeChecker"
                                   << "dupeSave|check"
                                   << "dupe/save"
                                   << "1";
        QTest::newRow("mask in subject") << "fileMasks"
                                         << "maskRequiresSubject|check"
                                         << "misc/filemaskrequiresubject"
                                         << "1";
        QTest::newRow("suspicious") << "fileMasks"
                                    << "rejectSuspicious|check"
                                    << "misc/rejectsuspicious"
                                    << "0";
        QTest::newRow("encryption on") << "encryption"
                                       << "encryptionEnable|check"
                                       << "encryption/enable"
                                       << "1";
        // The key is checked through the engine at the end of the test instead of through the
        // file.
        QTest::newRow("encryption key") << "encryption"
                                        << "encryptionKey|text|Lantern 7"
                                        << "encryption/key"
                                        << "";
        QTest::newRow("autostart") << "switchDefaults"
                                   << "switchAutostart|check"
                                   << "switches/autostart"
                                   << "1";
        QTest::newRow("about") << "switchDefaults"
                               << "switchAbout|check"
                               << "switches/about"
                               << "0";
        QTest::newRow("minimize") << "switchDefaults"
                                  << "switchMinTaskbar|check"
                                  << "switches/mintaskbar"
                                  << "1";
        QTest::newRow("diagnostic log") << "switchDefaults"
                                        << "switchDiagnosticLog|check"
                                        << "switches/diagnosticlog"
                                        << "1";
        QTest::newRow("fbbs name") << "filesBbs"
                                   << "fbbsName|text|all/files.bbs"
                                   << "fbbs/name"
                                   << "all/files.bbs";
        // Picking format 5 from its own data writes it as the plain number 5.
        QTest::newRow("fbbs format") << "filesBbs"
                                     << "fbbsFormat|choice|5"
                                     << "fbbs/format"
                                     << "5";
    }
    // One change, then Ok, then a second full save. Exactly one key may differ from the first
    // save.
    void oneChangeWritesOnlyItsKeys() {
        QFETCH(QString, action);
        QFETCH(QString, change);
        QFETCH(QString, key);
        QFETCH(QString, value);
        auto s = Start();
        QVERIFY(s->Desktop);
        // A key, so that encryption may be switched on.
        s->Desktop->Engine().Settings().Settings().EncryptionKey = "Amber";
        // The first save is taken after the key is set, so the key appears in both saves and is
        // not counted as a change.
        const std::string before = SaveAll(*s->Desktop, s->Home);
        // QPointer goes null if the window deletes itself on closing; the wait below accepts
        // either deleted or hidden.
        QPointer<QDialog> d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        QVERIFY2(Change(d, change), qPrintable(change));
        Press(d, QDialogButtonBox::Ok);
        QTRY_VERIFY(!d || !d->isVisible());
        const std::string after = SaveAll(*s->Desktop, s->Home);
        // The comparison is with exactly one key, so a window that rewrote any other field fails
        // the row, even with an equal value written in a different form.
        QCOMPARE(ChangedKeys(before, after), QStringList{key});
        if (!value.isEmpty()) QCOMPARE(IniValues(after).value(key), value);
        // The file shows only an enciphered key, so the typed text is checked as the engine holds
        // it.
        if (key == "encryption/key")
            QCOMPARE(s->Desktop->Engine().Settings().Settings().EncryptionKey,
                     std::string("Lantern 7"));
    }

    // The same rows are reused; key and value are simply never fetched here.
    void cancelChangesNothing_data() { oneChangeWritesOnlyItsKeys_data(); }
    // The same change as above, but Cancel instead of Ok: the second save must match the first in
    // every key.
    void cancelChangesNothing() {
        QFETCH(QString, action);
        QFETCH(QString, change);
        auto s = Start();
        QVERIFY(s->Desktop);
        s->Desktop->Engine().Settings().Settings().EncryptionKey = "Amber";
        const std::string before = SaveAll(*s->Desktop, s->Home);
        QPointer<QDialog> d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        QVERIFY(Change(d, change));
        Press(d, QDialogButtonBox::Cancel);
        QTRY_VERIFY(!d || !d->isVisible());
        QCOMPARE(ChangedKeys(before, SaveAll(*s->Desktop, s->Home)), QStringList{});
    }

    // changes are applied in order before Ok; message is a part of the refusal's text.
    void badValuesAreRefused_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("message");  // a part of the message

        QTest::newRow("count not a number")
            << "dupeChecker" << QStringList{"dupeCount|text|many"} << "must be a whole number";
        // The row expects an eleven-digit number, larger than 2147483647, to be refused with the
        // same message as letters.
        QTest::newRow("count too large")
            << "dupeChecker" << QStringList{"dupeFileCount|text|99999999999"}
            << "must be a whole number";
        // The key is emptied first because each row starts with "Amber"; enabling encryption with
        // no key is then refused.
        QTest::newRow("encryption without key")
            << "encryption" << QStringList{"encryptionKey|text|", "encryptionEnable|check"}
            << "Encryption needs a key";
        // 128 characters, one past the 127 that the message allows.
        QTest::newRow("key too long")
            << "encryption" << QStringList{"encryptionKey|text|" + QString(128, 'k')}
            << "at most 127";
        // A listing format is chosen and the name is two spaces. The row expects blanks to count
        // as no name.
        QTest::newRow("fbbs name empty")
            << "filesBbs" << QStringList{"fbbsFormat|choice|2", "fbbsName|text|  "}
            << "needs a file name";
        // 256 characters, one past the 255 that the message allows.
        QTest::newRow("fbbs name too long")
            << "filesBbs" << QStringList{"fbbsName|text|" + QString(256, 'n')} << "at most 255";
    }
    void badValuesAreRefused() {
        QFETCH(QString, action);
        QFETCH(QStringList, changes);
        QFETCH(QString, message);
        auto s = Start();
        QVERIFY(s->Desktop);
        s->Desktop->Engine().Settings().Settings().EncryptionKey = "Amber";
        // The settings are copied before the window opens, so the engine's values after the
        // refusal can be compared with this copy.
        const TSettings was = s->Desktop->Engine().Settings().Settings();
        const std::string before = SaveAll(*s->Desktop, s->Home);
        QPointer<QDialog> d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        for (const QString& change : changes) QVERIFY2(Change(d, change), qPrintable(change));
        Press(d, QDialogButtonBox::Ok);
        // AnswerBox hands back the text and caption of the box shown after Ok; a refusal must come
        // as a box captioned "Error".
        const TBox box = AnswerBox(d);
        QVERIFY2(box.Text.contains(message), qPrintable(box.Text));
        QCOMPARE(box.Caption, QString("Error"));
        // The window stays open after a refused Ok, so the user can correct the value.
        QVERIFY(d && d->isVisible());
        d->reject();
        // Nothing reaches the file or the engine, even after a change spec such as enabling
        // encryption was applied before the refusal.
        QCOMPARE(ChangedKeys(before, SaveAll(*s->Desktop, s->Home)), QStringList{});
        QCOMPARE(s->Desktop->Engine().Settings().Settings().EncryptionKey, was.EncryptionKey);
        QCOMPARE(s->Desktop->Engine().Settings().Settings().DupeCount, was.DupeCount);
    }

    // Adding and deleting masks: the engine's list changes on Ok, and the
    // save changes only that list's keys.
    void maskListsEditTheEngineOnOk_data() {
        QTest::addColumn<QString>("settings");
        // settings seed the list. add holds masks typed into the prompt and remove holds masks
        // deleted with Yes. encryptionList picks which engine list to read.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("add");
        QTest::addColumn<QStringList>("remove");
        QTest::addColumn<bool>("encryptionList");
        QTest::addColumn<QStringList>("after");  // sorted
        QTest::addColumn<QString>("keyPrefix");  // every changed key starts so

        // The typed mask has spaces on both sides and ends up as "*.png", so the prompt's text is
        // trimmed.
        QTest::newRow("file masks") << "[filemask]\n0=*.jpg\n1=*.gif\n"
                                    << "fileMasks" << QStringList{" *.png "} << QStringList{"*.gif"}
                                    << false << QStringList{"*.jpg", "*.png"} << "filemask/";
        // Deleting every file mask is accepted, and the engine then holds "*.*", the same as with
        // no settings.
        QTest::newRow("every file mask deleted")
            << "[filemask]\n0=*.jpg\n1=*.gif\n"
            << "fileMasks" << QStringList{} << QStringList{"*.gif", "*.jpg"} << false
            << QStringList{"*.*"} << "filemask/";
        // The same mask is added twice but the engine ends with a single "*.avi".
        QTest::newRow("a mask added twice")
            << "[filemask]\n0=*.jpg\n"
            << "fileMasks" << QStringList{"*.avi", "*.avi"} << QStringList{} << false
            << QStringList{"*.avi", "*.jpg"} << "filemask/";
        // The encryption list starts from its three built-in masks. Its changed keys all begin
        // with "encryption/mask", which covers mask_count and the numbered masks.
        QTest::newRow("encryption masks")
            << ""
            << "encryption" << QStringList{"*.tif"} << QStringList{"*.bmp"} << true
            << QStringList{"*.gif", "*.jpg", "*.tif"} << "encryption/mask";
    }
    void maskListsEditTheEngineOnOk() {
        QFETCH(QString, settings);
        QFETCH(QString, action);
        QFETCH(QStringList, add);
        QFETCH(QStringList, remove);
        QFETCH(bool, encryptionList);
        QFETCH(QStringList, after);
        QFETCH(QString, keyPrefix);
        auto s = Start(settings.toStdString());
        QVERIFY(s->Desktop);
        TNewsApp& app = s->Desktop->Engine();
        const std::string before = SaveAll(*s->Desktop, s->Home);
        // The engine's list before the window opens, sorted so that neither side's order matters.
        const QStringList was = Sorted(
            QtList(encryptionList ? app.Masks().EncryptionMasks() : app.Masks().FileMasks()));
        QPointer<QDialog> d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>(encryptionList ? "encryptionMasks" : "maskList");
        QVERIFY(list);
        // The window's rows must first equal the engine's list, so the later changes are measured
        // from the same start.
        QTRY_COMPARE(Sorted(Rows(list)), was);
        for (const QString& mask : add) {
            // The comma operator clicks Add first and then takes the prompt that the click showed.
            auto* ask = (Click(d, "addMask"), Shown<QInputDialog>(d, "askText"));
            QVERIFY(ask);
            QCOMPARE(ask->windowTitle(), QString("Add mask to list"));
            QCOMPARE(ask->labelText(), QString("Wildcard mask to add:"));
            ask->setTextValue(mask);
            ask->accept();
            // The row is expected in its trimmed form; QTRY waits for the list to update.
            QTRY_VERIFY(Rows(list).contains(mask.trimmed()));
        }
        for (const QString& mask : remove) {
            // If the mask is absent, findItems returns an empty list and value(0) gives null,
            // which leaves no current item; the delete then shows a different box and the text
            // check fails.
            list->setCurrentItem(list->findItems(mask, Qt::MatchExactly).value(0));
            Click(d, "deleteMask");
            const TBox box = AnswerBox(d, QMessageBox::Yes);
            QCOMPARE(box.Text, QString("Delete %1 from list ?").arg(mask));
            QCOMPARE(box.Caption, QString("Confirm"));
            QTRY_VERIFY(!Rows(list).contains(mask));
        }
        // Nothing reaches the engine before Ok.
        QCOMPARE(Sorted(QtList(encryptionList ? app.Masks().EncryptionMasks()
                                              : app.Masks().FileMasks())),
                 was);
        // Only Ok hands the edited list to the engine; the comparison just above shows it
        // untouched until now.
        Press(d, QDialogButtonBox::Ok);
        QTRY_VERIFY(!d || !d->isVisible());
        QCOMPARE(Sorted(QtList(encryptionList ? app.Masks().EncryptionMasks()
                                              : app.Masks().FileMasks())),
                 after);
        // At least one key must change, and every changed key must start with the row's prefix, so
        // no other section is touched.
        const QStringList changed = ChangedKeys(before, SaveAll(*s->Desktop, s->Home));
        QVERIFY(!changed.isEmpty());
        for (const QString& key : changed) QVERIFY2(key.startsWith(keyPrefix), qPrintable(key));
    }

    void maskAddRefusesBadMasks_data() {
        // Each error case runs for both mask windows, which share the prompt and its checks.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        for (const char* action : {"fileMasks", "encryption"}) {
            // addRow formats the row name, for example "fileMasks, empty".
            QTest::addRow("%s, empty", action) << action << ""
                                               << "A mask cannot be empty.";
            QTest::addRow("%s, blank", action) << action << "   "
                                               << "A mask cannot be empty.";
            // 1024 characters, one past the 1023 that the message allows.
            QTest::addRow("%s, too long", action)
                << action << QString(1024, 'm') << "A mask can be at most 1023 characters.";
        }
    }
    void maskAddRefusesBadMasks() {
        QFETCH(QString, action);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        auto s = Start();
        QVERIFY(s->Desktop);
        QPointer<QDialog> d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        auto* list =
            d->findChild<QListWidget*>(action == "fileMasks" ? "maskList" : "encryptionMasks");
        QVERIFY(list);
        // Both lists start non-empty, "*.*" for file masks and three built-ins for encryption, so
        // the wait also proves they have loaded.
        QTRY_VERIFY(list->count() > 0);
        const QStringList was = Rows(list);
        // After a refusal the list is unchanged and the window stays open.
        AddMask(d, typed);
        const TBox box = AnswerBox(d);
        QCOMPARE(box.Text, message);
        QCOMPARE(box.Caption, QString("Error"));
        QCOMPARE(Rows(list), was);
        QVERIFY(d->isVisible());
        d->reject();
    }

    void maskDeleteAsksAndNeedsASelection_data() {
        // select sets a current row before Delete, answer is the button AnswerBox presses, text
        // and caption are the expected box, and removed tells whether "*.jpg" is gone afterwards.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("select");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("removed");
        for (const char* action : {"fileMasks", "encryption"}) {
            // With nothing selected the box is an error, answered with Ok, and nothing is deleted.
            QTest::addRow("%s, none selected", action)
                << action << false << int(QMessageBox::Ok) << "No mask has been selected!"
                << "Error" << false;
            QTest::addRow("%s, no", action)
                << action << true << int(QMessageBox::No) << "Delete *.jpg from list ?"
                << "Confirm" << false;
            QTest::addRow("%s, yes", action)
                << action << true << int(QMessageBox::Yes) << "Delete *.jpg from list ?"
                << "Confirm" << true;
        }
    }
    void maskDeleteAsksAndNeedsASelection() {
        QFETCH(QString, action);
        QFETCH(bool, select);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(bool, removed);
        // *.jpg is a stored file mask and also one of the three built-in encryption masks, so both
        // windows have a row to delete.
        auto s = Start("[filemask]\n0=*.jpg\n1=*.gif\n");
        QVERIFY(s->Desktop);
        QPointer<QDialog> d = Open(s->Desktop->Window(), qPrintable(action));
        QVERIFY(d);
        auto* list =
            d->findChild<QListWidget*>(action == "fileMasks" ? "maskList" : "encryptionMasks");
        QVERIFY(list);
        QTRY_VERIFY(!list->findItems("*.jpg", Qt::MatchExactly).isEmpty());
        // Without a current item the delete asks nothing and reports an error.
        if (select) list->setCurrentItem(list->findItems("*.jpg", Qt::MatchExactly).front());
        Click(d, "deleteMask");
        const TBox box = AnswerBox(d, QMessageBox::StandardButton(answer));
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Caption, caption);
        // Only the Yes row removes the mask; No keeps it.
        QTRY_COMPARE(list->findItems("*.jpg", Qt::MatchExactly).isEmpty(), removed);
        d->reject();
    }

    // The encryption list must not be left empty: Ok is refused and the engine keeps its three
    // built-in masks. File masks instead fall back to "*.*".
    void encryptionMaskListCannotBeEmptied() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TNewsApp& app = s->Desktop->Engine();
        QPointer<QDialog> d = Open(s->Desktop->Window(), "encryption");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("encryptionMasks");
        QTRY_COMPARE(list->count(), 3);
        // Row 0 is deleted until the list is empty; each deletion asks first and is answered Yes.
        while (list->count() > 0) {
            list->setCurrentRow(0);
            Click(d, "deleteMask");
            QVERIFY(!AnswerBox(d, QMessageBox::Yes).Text.isEmpty());
        }
        // The emptiness is only caught on Ok; each individual deletion was allowed.
        Press(d, QDialogButtonBox::Ok);
        const TBox box = AnswerBox(d);
        QVERIFY2(box.Text.startsWith("The mask list cannot be empty"), qPrintable(box.Text));
        QVERIFY(d && d->isVisible());
        QCOMPARE(app.Masks().EncryptionMasks().size(), size_t{3});
        d->reject();
    }

    // The plug-in list: each step, the box it shows, and the list the engine
    // keeps after Ok or Cancel.
    void plugInList_data() {
        // listed builds p0.so to p(n-1).so. Steps are "add:name", "add:full", "remove:N" or
        // "remove:none". An empty after means the list stays as listed.
        QTest::addColumn<int>("listed");  // dllname0... p0.so, p1.so, ...
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("changedKeys");

        // Adding to one entry changes the count and writes the new name as dllname1.
        QTest::newRow("add one") << 1 << QStringList{"add:extra.so"} << true
                                 << QStringList{"p0.so", "extra.so"}
                                 << QStringList{"plugins/count", "plugins/dllname1"};
        // Removing row 0 moves p1.so into dllname0, so three keys differ: the count, dllname0 and
        // dllname1.
        QTest::newRow("remove the first")
            << 2 << QStringList{"remove:0"} << true << QStringList{"p1.so"}
            << QStringList{"plugins/count", "plugins/dllname0", "plugins/dllname1"};
        // With no selection the removal is refused with an error and nothing changes.
        QTest::newRow("remove with none selected")
            << 2 << QStringList{"remove:none"} << true << QStringList{"p0.so", "p1.so"}
            << QStringList{};
        // With twenty listed, Add is refused at once with PLUGIN_LIST_FULL, so twenty is the most
        // the list takes.
        QTest::newRow("the twenty-first")
            << 20 << QStringList{"add:full"} << true << QStringList{} << QStringList{};
        // The add shows in the window, but Cancel leaves the engine's list and the file as they
        // were.
        QTest::newRow("add, then cancel")
            << 1 << QStringList{"add:extra.so"} << false << QStringList{"p0.so"} << QStringList{};
        // An empty name is refused with an error box, and the list keeps p0.so only.
        QTest::newRow("an empty name")
            << 1 << QStringList{"add:"} << true << QStringList{"p0.so"} << QStringList{};
    }
    void plugInList() {
        QFETCH(int, listed);
        QFETCH(QStringList, steps);
        QFETCH(bool, ok);
        QFETCH(QStringList, after);
        QFETCH(QStringList, changedKeys);
        // Writes count and one dllnameN line per plug-in, in index order.
        std::string settings = "[plugins]\ncount=" + std::to_string(listed) + "\n";
        QStringList names;
        for (int i = 0; i < listed; ++i) {
            settings += "dllname" + std::to_string(i) + "=p" + std::to_string(i) + ".so\n";
            names << QString("p%1.so").arg(i);
        }
        // Rows that leave the list unchanged give an empty after, which means the original names.
        if (after.isEmpty()) after = names;
        auto s = Start(settings);
        QVERIFY(s->Desktop);
        TNewsApp& app = s->Desktop->Engine();
        const std::string before = SaveAll(*s->Desktop, s->Home);
        QPointer<QDialog> d = Open(s->Desktop->Window(), "switchDefaults");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("pluginList");
        QVERIFY(list);
        // The window shows the names in stored order, unsorted.
        QCOMPARE(Rows(list), names);
        for (const QString& step : steps) {
            // The text after the first colon; "add:" gives an empty argument.
            const QString arg = step.section(':', 1);
            // "full" is not a name: the add is expected to be refused with a box before any name
            // prompt.
            if (step.startsWith("add:") && arg == "full") {
                Click(d, "addPlugin");
                const TBox box = AnswerBox(d);
                QCOMPARE(box.Text, QString(PLUGIN_LIST_FULL));
                QCOMPARE(box.Caption, QString("Error"));
            } else if (step.startsWith("add:")) {
                Click(d, "addPlugin");
                // The name prompt is a dialog whose objectName is "addPlugin", the same as the
                // button's.
                auto* ask = Shown<QDialog>(d, "addPlugin");
                QVERIFY(ask);
                auto* name = ask->findChild<QLineEdit*>("pluginName");
                QVERIFY(name);
                name->setText(arg);
                ask->accept();
                // Each accepted prompt ends with a box: an error when the name is empty, otherwise
                // the PLUGIN_NEXT_START note.
                const TBox box = AnswerBox(d);
                if (arg.isEmpty()) {
                    QCOMPARE(box.Caption, QString("Error"));
                } else {
                    QCOMPARE(box.Text, QString(PLUGIN_NEXT_START));
                    QCOMPARE(box.Caption, QString("Note"));
                }
            } else if (arg == "none") {
                list->clearSelection();
                Click(d, "removePlugin");
                const TBox box = AnswerBox(d);
                QCOMPARE(box.Text, QString(PLUGIN_SELECT_FIRST));
                QCOMPARE(box.Caption, QString("Error"));
            } else {
                // Removal by row shows no confirmation box.
                list->setCurrentRow(arg.toInt());
                Click(d, "removePlugin");
            }
        }
        // The window's rows are only compared on Ok; on Cancel they still show the edit while
        // after holds the original names.
        if (ok) QCOMPARE(Rows(list), after);
        // The engine's list changes on Ok only.
        QCOMPARE(QtList(app.PlugInNames().Names()), names);
        // Pressing Ok or Cancel decides whether the engine's list changes and whether any plug-in
        // keys reach the save.
        Press(d, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        QTRY_VERIFY(!d || !d->isVisible());
        QCOMPARE(QtList(app.PlugInNames().Names()), after);
        QCOMPARE(ChangedKeys(before, SaveAll(*s->Desktop, s->Home)), changedKeys);
    }

    // The tables take the preferences on Ok, with no save or restart.
    void dupePreferencesApplyAtOnce_data() {
        // changes are Change specs applied before Ok; the four numbers are the subject and file
        // tables' sizes and match flags read straight from the engine.
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("subjectSize");
        QTest::addColumn<int>("subjectMatch");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<int>("fileMatch");
        // The OR of the two match flags. Without changes the subject table holds both flags and
        // size 2048, and the file table holds size 2048 and no flags.
        const int both = DUPE_MATCH_FROM | DUPE_MATCH_LINES;
        QTest::newRow("subject size")
            << QStringList{"dupeCount|text|100"} << 100 << both << 2048 << 0;
        // Clicking the poster box turns the from flag off and leaves only DUPE_MATCH_LINES.
        QTest::newRow("subject poster off")
            << QStringList{"dupeFrom|check"} << 2048 << int(DUPE_MATCH_LINES) << 2048 << 0;
        // A negative size reaches the file table unchanged, as -3.
        QTest::newRow("file size, no purging")
            << QStringList{"dupeFileCount|text|-3"} << 2048 << both << -3 << 0;
        // Both boxes start off for the file table, so two clicks give it both flags.
        QTest::newRow("file poster and lines")
            << QStringList{"dupeFileFrom|check", "dupeFileLines|check"} << 2048 << both << 2048
            << both;
    }
    // No save or restart happens; the tables are read right after the window closes.
    void dupePreferencesApplyAtOnce() {
        QFETCH(QStringList, changes);
        QFETCH(int, subjectSize);
        QFETCH(int, subjectMatch);
        QFETCH(int, fileSize);
        QFETCH(int, fileMatch);
        auto s = Start();
        QVERIFY(s->Desktop);
        TDupeTables& tables = s->Desktop->Engine().Dupes();
        QPointer<QDialog> d = Open(s->Desktop->Window(), "dupeChecker");
        QVERIFY(d);
        for (const QString& change : changes) QVERIFY2(Change(d, change), qPrintable(change));
        Press(d, QDialogButtonBox::Ok);
        QTRY_VERIFY(!d || !d->isVisible());
        QCOMPARE(tables.Subjects().Size(), subjectSize);
        QCOMPARE(int(tables.Subjects().MatchFlags()), subjectMatch);
        QCOMPARE(tables.Files().Size(), fileSize);
        QCOMPARE(int(tables.Files().MatchFlags()), fileMatch);
    }

    void searchKeywordsWindow() {
        auto s = Start({}, KEYWORDS);
        QVERIFY(s->Desktop);
        QDialog* d = Open(s->Desktop->Window(), "searchKeywords");
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Specify search keywords"));
        auto* list = d->findChild<QListWidget*>("entries");
        // Rows keep the file's order, and the POSTER line is not listed.
        QTRY_COMPARE(Rows(list), (QStringList{"All-Groups: sunset", "alt.a: beach"}));
        // A keyword is no lockout: a blank field has no meaning here.
        QVERIFY(!d->findChild<QCheckBox*>("matchBlank"));
        d->reject();
    }

    // An entry added reaches lockout.lst with the next save of the lockouts,
    // unless it is temporary.
    void keywordAddReachesTheFile_data() {
        // group indexes the group choice (0 alt.a, 1 alt.b). label is the row's expected text, and
        // line is the expected lockout.lst line.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("group");  // -1 All-Groups
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("temporary");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");  // "" when not saved

        // All groups and anywhere give "KEYWORDS All-Groups 0 harbour".
        QTest::newRow("all groups") << "harbour" << -1 << false << false << "All-Groups: harbour"
                                    << "KEYWORDS All-Groups 0 harbour";
        // Group index 1 with exact gives "KEYWORDS alt.b 1 dune".
        QTest::newRow("one group, exact") << "dune" << 1 << true << false << "alt.b: dune"
                                          << "KEYWORDS alt.b 1 dune";
        // A temporary entry is listed with a "[TEMP] " prefix but is not written by the save.
        QTest::newRow("temporary") << "fog" << -1 << false << true << "[TEMP] All-Groups: fog"
                                   << "";
        // 300 characters is past the 238 that alt.a's line allows in the refusal test, yet a
        // temporary entry is accepted.
        QTest::newRow("long but temporary") << QString(300, 'f') << 0 << false << true
                                            << "[TEMP] alt.a: " + QString(300, 'f') << "";
    }
    void keywordAddReachesTheFile() {
        QFETCH(QString, pattern);
        QFETCH(int, group);
        QFETCH(bool, exact);
        QFETCH(bool, temporary);
        QFETCH(QString, label);
        QFETCH(QString, line);
        auto s = Start({}, KEYWORDS);
        QVERIFY(s->Desktop);
        QPointer<QDialog> d = Open(s->Desktop->Window(), "searchKeywords");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("entries");
        QTRY_COMPARE(list->count(), 2);
        Click(d, "add");
        auto* entry = Shown<TLockoutEntryDialog>(d);
        QVERIFY(entry);
        // A new keyword may occur anywhere, in all groups.
        QVERIFY(entry->findChild<QRadioButton*>("anywhere")->isChecked());
        // Both defaults are checked before anything is set, so the "all groups" row relies on
        // them.
        QVERIFY(entry->findChild<QRadioButton*>("allGroups")->isChecked());
        entry->findChild<QLineEdit*>("pattern")->setText(pattern);
        // A group index switches to one group first; otherwise the all-groups default stays.
        if (group >= 0) {
            entry->findChild<QRadioButton*>("oneGroup")->setChecked(true);
            entry->findChild<QComboBox*>("group")->setCurrentIndex(group);
        }
        // Exact or anywhere is set explicitly, so the row never depends on the default.
        entry->findChild<QRadioButton*>(exact ? "exact" : "anywhere")->setChecked(true);
        entry->findChild<QCheckBox*>("temporary")->setChecked(temporary);
        Press(entry, QDialogButtonBox::Ok);
        QTRY_VERIFY(Rows(list).contains(label));
        // A count of three means exactly one row was added and no existing row was replaced.
        QCOMPARE(list->count(), 3);
        // The window is closed with its close button. The entry already lives in the engine,
        // because the save below writes it.
        Click(d, "close");
        QTRY_VERIFY(!d || !d->isVisible());
        // Only the lockouts are saved; the two original lines must survive next to the new one.
        QVERIFY(s->Desktop->Engine().Settings().SaveWithSet(SAVE_LOCKOUTS));
        QStringList want{"KEYWORDS All-Groups 0 sunset", "KEYWORDS alt.a 1 beach"};
        if (!line.isEmpty()) want << line;
        want.sort();
        QCOMPARE(KeywordLines(s->Home), want);
    }

    void keywordEntryRefusals_data() {
        // pattern is typed as is, group is -1 for all groups or an index, and message is the whole
        // refusal text.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("message");
        // Three spaces count as no pattern.
        QTest::newRow("empty") << "   " << -1 << "Type the pattern to look for.";
        // "KEYWORDS All-Groups 0 " leaves 233 of a line's 255.
        QTest::newRow("too long for its line")
            << QString(234, 'k') << -1
            << "A pattern for All-Groups can be at most 233 characters; this one has 234.";
        // "KEYWORDS alt.a 0 " is 17 characters, so 255 - 17 leaves 238, and 239 is refused.
        QTest::newRow("too long for the group's line")
            << QString(239, 'k') << 0
            << "A pattern for alt.a can be at most 238 characters; this one has 239.";
    }
    void keywordEntryRefusals() {
        QFETCH(QString, pattern);
        QFETCH(int, group);
        QFETCH(QString, message);
        auto s = Start({}, KEYWORDS);
        QVERIFY(s->Desktop);
        QPointer<QDialog> d = Open(s->Desktop->Window(), "searchKeywords");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("entries");
        QTRY_COMPARE(list->count(), 2);
        Click(d, "add");
        auto* entry = Shown<TLockoutEntryDialog>(d);
        QVERIFY(entry);
        entry->findChild<QLineEdit*>("pattern")->setText(pattern);
        if (group >= 0) {
            entry->findChild<QRadioButton*>("oneGroup")->setChecked(true);
            entry->findChild<QComboBox*>("group")->setCurrentIndex(group);
        }
        // The refusal box belongs to the entry window, which stays open.
        Press(entry, QDialogButtonBox::Ok);
        const TBox box = AnswerBox(entry);
        QCOMPARE(box.Text, message);
        QVERIFY(entry->isVisible());
        entry->reject();
        // Neither the window nor the engine gains an entry after a refusal.
        QCOMPARE(list->count(), 2);
        QCOMPARE(s->Desktop->Engine().Lockouts().Entries(LOCKOUT_KEYWORDS).size(), size_t{2});
        d->reject();
    }

    void keywordDeleteAsks_data() {
        // selection lists the rows to select; rows and lines are what remain in the window and,
        // after a lockout save, in the file.
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("lines");

        const QStringList both{"All-Groups: sunset", "alt.a: beach"};
        const QStringList bothLines{"KEYWORDS All-Groups 0 sunset", "KEYWORDS alt.a 1 beach"};
        // A single selection is named in quotes as "group: pattern".
        QTest::newRow("one, yes") << QList<int>{0} << "Delete 'All-Groups: sunset' from list ?"
                                  << "Confirm" << int(QMessageBox::Yes)
                                  << QStringList{"alt.a: beach"}
                                  << QStringList{"KEYWORDS alt.a 1 beach"};
        // Two selected rows are named only by their count.
        QTest::newRow("two, yes") << QList<int>{0, 1} << "Delete 2 items from list ?"
                                  << "Confirm" << int(QMessageBox::Yes) << QStringList{}
                                  << QStringList{};
        QTest::newRow("one, no") << QList<int>{1} << "Delete 'alt.a: beach' from list ?"
                                 << "Confirm" << int(QMessageBox::No) << both << bothLines;
        // Nothing selected gives an error instead of a question, and nothing is deleted.
        QTest::newRow("none selected")
            << QList<int>{} << "Please select an item in the listbox first"
            << "Error" << int(QMessageBox::Ok) << both << bothLines;
    }
    void keywordDeleteAsks() {
        QFETCH(QList<int>, selection);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, answer);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, lines);
        auto s = Start({}, KEYWORDS);
        QVERIFY(s->Desktop);
        QPointer<QDialog> d = Open(s->Desktop->Window(), "searchKeywords");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("entries");
        QTRY_COMPARE(list->count(), 2);
        // Deletions confirmed with Yes reach the engine at once: the window is rejected below, yet
        // the save still leaves them out.
        SelectRows(list, selection);
        Click(d, "delete");
        const TBox box = AnswerBox(d, QMessageBox::StandardButton(answer));
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Caption, caption);
        QTRY_COMPARE(Rows(list), rows);
        d->reject();
        QVERIFY(s->Desktop->Engine().Settings().SaveWithSet(SAVE_LOCKOUTS));
        QCOMPARE(KeywordLines(s->Home), lines);
        // The other kinds are left alone.
        QVERIFY(s->Home.ReadFile("lockout.lst").find("POSTER All-Groups 0 spammer") !=
                std::string::npos);
    }

    // Editing replaces the entry instead of adding one: beach is gone and shore takes its place.
    void keywordEditReplacesTheEntry() {
        auto s = Start({}, KEYWORDS);
        QVERIFY(s->Desktop);
        QPointer<QDialog> d = Open(s->Desktop->Window(), "searchKeywords");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("entries");
        QTRY_COMPARE(list->count(), 2);
        SelectRows(list, {1});
        Click(d, "edit");
        auto* entry = Shown<TLockoutEntryDialog>(d);
        QVERIFY(entry);
        // Opens on the entry: alt.a, exact.
        QCOMPARE(entry->findChild<QLineEdit*>("pattern")->text(), QString("beach"));
        QVERIFY(entry->findChild<QRadioButton*>("oneGroup")->isChecked());
        QCOMPARE(entry->findChild<QComboBox*>("group")->currentText(), QString("alt.a"));
        QVERIFY(entry->findChild<QRadioButton*>("exact")->isChecked());
        entry->findChild<QLineEdit*>("pattern")->setText("shore");
        // Only the group is switched. Exact stays checked, so the saved line reads "All-Groups 1
        // shore".
        entry->findChild<QRadioButton*>("allGroups")->setChecked(true);
        Press(entry, QDialogButtonBox::Ok);
        QTRY_COMPARE(Sorted(Rows(list)), (QStringList{"All-Groups: shore", "All-Groups: sunset"}));
        d->reject();
        QVERIFY(s->Desktop->Engine().Settings().SaveWithSet(SAVE_LOCKOUTS));
        QCOMPARE(KeywordLines(s->Home),
                 (QStringList{"KEYWORDS All-Groups 0 sunset", "KEYWORDS All-Groups 1 shore"}));
    }

    // Test asks through the engine's questions and tells where the string
    // matches.
    void keywordTestTellsTheMatches_data() {
        // typed is the string tested; answers are the boxes the engine shows, in order, each as
        // "title: text".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("answers");  // "title: text" in order
        // "a sunset at sea" contains sunset, which is an anywhere entry for All-Groups.
        QTest::newRow("all groups")
            << "a sunset at sea" << QStringList{"hit: string matches all groups"};
        // "beach" matches alt.a's exact entry and no other.
        QTest::newRow("one group") << "beach" << QStringList{"hit: string matches in alt.a"};
        QTest::newRow("none") << "harbour"
                              << QStringList{"no hit: string did not match any groups"};
    }
    void keywordTestTellsTheMatches() {
        QFETCH(QString, typed);
        QFETCH(QStringList, answers);
        auto s = Start({}, KEYWORDS);
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Desktop->Window();
        QPointer<QDialog> d = Open(w, "searchKeywords");
        QVERIFY(d);
        // The window stays open after the test answers.
        QCOMPARE(MatcherAnswers(w, d, typed, answers.size()), answers);
        QVERIFY(d && d->isVisible());
        d->reject();
    }

    // The same window serves every kind: its title, the default of a new
    // entry, and the blank-field box that lockouts have and keywords not.
    void lockoutListWindowServesEveryKind_data() {
        // kind is a LOCKOUT_ value, title is the window's title, newIsExact is the match a new
        // entry starts with, and row is the one entry listed.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("newIsExact");
        QTest::addColumn<QString>("row");
        QTest::newRow("poster") << int(LOCKOUT_POSTER)
                                << "Lockout poster (i.e. author) from download" << false
                                << "All-Groups: spammer";
        // File lockouts are the only kind shown here whose new entries start as exact.
        QTest::newRow("file") << int(LOCKOUT_FILE) << "Lockout filename from download" << true
                              << "alt.b: *.exe";
        QTest::newRow("xref") << int(LOCKOUT_XREF) << "Lockout XRef group name from download"
                              << false << "All-Groups: alt.flame";
        QTest::newRow("host") << int(LOCKOUT_HOST) << "Lockout NNTP Posting Host from download"
                              << false << "All-Groups: bad.example";
    }
    void lockoutListWindowServesEveryKind() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(bool, newIsExact);
        QFETCH(QString, row);
        // One entry per kind, plus a HOST line with the blank marker. That marker is not listed as
        // a row; the box reads it.
        auto s = Start({},
                       "POSTER All-Groups 0 spammer\nFILE alt.b 1 *.exe\n"
                       "XREF All-Groups 0 alt.flame\nHOST All-Groups 0 bad.example\n"
                       "HOST All-Groups 0 ***ACCEPTBLANK***\n");
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Desktop->Window();
        TLockoutLists& lists = s->Desktop->Engine().Lockouts();
        // The window is built directly for the kind instead of through an action, so one class is
        // checked for all four kinds.
        auto* d = new TLockoutListDialog(w, kind);
        w.ShowDialog(d);
        QPointer<QDialog> open = d;
        QCOMPARE(d->windowTitle(), title);
        QTRY_COMPARE(Rows(d->List()), QStringList{row});
        Click(d, "add");
        auto* entry = Shown<TLockoutEntryDialog>(d);
        QVERIFY(entry);
        QCOMPARE(entry->findChild<QRadioButton*>("exact")->isChecked(), newIsExact);
        entry->reject();
        // The box shows the All-Groups list's blank rule; a change is made
        // on closing.
        auto* blank = d->findChild<QCheckBox*>("matchBlank");
        QVERIFY(blank);
        // Only HOST has the marker in the file, so only its box starts checked.
        const bool was = kind == LOCKOUT_HOST;
        QCOMPARE(blank->isChecked(), was);
        blank->click();
        Click(d, "close");
        // The window must be deleted on closing, not just hidden, for QPointer to go null.
        QTRY_VERIFY(!open);
        // The list whose MatchBlank the box sets; after the click it holds the opposite of the
        // start.
        TReStringManager* all = lists.List(nullptr, kind, false);
        QVERIFY(all);
        QCOMPARE(all->MatchBlank(), !was);
        QVERIFY(s->Desktop->Engine().Settings().SaveWithSet(SAVE_LOCKOUTS));
        const std::string word(KindWord(kind));
        const std::string file = s->Home.ReadFile("lockout.lst");
        // After the toggle the marker line is present exactly when it was absent: HOST loses it
        // and the other kinds gain it.
        QCOMPARE(file.find(word + " All-Groups 0 ***ACCEPTBLANK***") != std::string::npos, !was);
    }

    // A font chosen is the settings' at once, is saved in its section with
    // the fonts, and the list it belongs to shows it.
    void fontChoiceReachesSettingsAndList_data() {
        // slot indexes store.Fonts, and section is where the save writes face, height and weight.
        // fixedOnly tells whether the chooser offers only fixed-pitch families.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("list");  // "" when the window has none
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("fixedOnly");
        QTest::newRow("status") << "fontStatus" << int(FONT_STATUS) << "font_status"
                                << "statusList"
                                << "DejaVu Serif" << false;
        QTest::newRow("group list") << "fontGroupList" << int(FONT_GROUPLIST) << "font_grouplist"
                                    << "groupList"
                                    << "DejaVu Serif" << false;
        QTest::newRow("log list") << "fontLogList" << int(FONT_LOGLIST) << "font_loglist"
                                  << "logList"
                                  << "DejaVu Sans Mono" << false;
        QTest::newRow("header list") << "fontHeader" << int(FONT_HEADER) << "font_header"
                                     << ""
                                     << "DejaVu Serif" << false;
        // Only the dupe list limits the chooser to fixed-pitch fonts, so a mono family is picked.
        QTest::newRow("dupe list") << "fontDupeList" << int(FONT_DUPELIST) << "font_dupelist"
                                   << ""
                                   << "DejaVu Sans Mono" << true;
    }
    void fontChoiceReachesSettingsAndList() {
        QFETCH(QString, action);
        QFETCH(int, slot);
        QFETCH(QString, section);
        QFETCH(QString, list);
        QFETCH(QString, family);
        QFETCH(bool, fixedOnly);
        // The family must be installed; otherwise the row fails at once and names it.
        QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family));
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Desktop->Window();
        TSettingsStore& store = s->Desktop->Engine().Settings();
        // The slot is copied before choosing, so that fields Qt has no part in can be compared
        // afterwards.
        const TLogFont was = store.Fonts[slot];
        QPointer<QDialog> d = Open(w, qPrintable(action));
        // The action opens the font chooser itself, not a window that contains one.
        auto* chooser = qobject_cast<QFontDialog*>(d.data());
        QVERIFY(chooser);
        QCOMPARE(chooser->testOption(QFontDialog::MonospacedFonts), fixedOnly);
        // The families offered: the first list of the chooser.
        const QList<QListView*> lists = chooser->findChildren<QListView*>();
        QVERIFY(!lists.isEmpty() && lists.front()->model());
        QStringList families;
        for (int r = 0; r < lists.front()->model()->rowCount(); ++r)
            families << lists.front()->model()->index(r, 0).data().toString();
        QVERIFY2(families.contains(family), qPrintable(families.join(", ")));
        // DejaVu Serif is proportional, so it is offered exactly when the chooser is not limited.
        QCOMPARE(families.contains("DejaVu Serif"), !fixedOnly);
        if (fixedOnly)
            for (const QString& offered : families)
                QVERIFY2(QFontDatabase::isFixedPitch(offered), qPrintable(offered));
        QFont font(family);
        font.setPixelSize(19);
        font.setWeight(QFont::Bold);
        chooser->setCurrentFont(font);
        // The font is read back from the chooser, because its italic is what the kept font is
        // compared with.
        const QFont chosen = chooser->currentFont();
        QCOMPARE(chosen.family(), family);
        chooser->accept();
        // QTRY waits for the accept to reach the store; no save is needed for that.
        QTRY_COMPARE(QString::fromStdString(store.Fonts[slot].FaceName), family);
        const TLogFont& kept = store.Fonts[slot];
        // QFont::Bold is kept as weight 700.
        QCOMPARE(kept.Weight, 700);
        QCOMPARE(kept.Italic, chosen.italic() ? 1 : 0);
        // Sizes are kept as negative heights; the list's pixelSize equals -Height, so -19 shows as
        // 19.
        QVERIFY2(kept.Height < 0, qPrintable(QString::number(kept.Height)));
        // What Qt does not have stays as it was.
        QCOMPARE(kept.CharSet, was.CharSet);
        QCOMPARE(kept.Quality, was.Quality);
        // Rows without a list in the main window stop after checking the store.
        if (!list.isEmpty()) {
            auto* view = w.findChild<QListView*>(list);
            QVERIFY(view);
            QCOMPARE(view->font().family(), family);
            QCOMPARE(view->font().pixelSize(), -kept.Height);
            QCOMPARE(view->font().weight(), QFont::Bold);
        }
        // A fonts save writes the section with the same face, height and weight the store holds.
        QVERIFY(store.SaveWithSet(SAVE_FONTS));
        QCOMPARE(QString::fromStdString(s->Home.Value(section.toStdString(), "face")), family);
        QCOMPARE(QString::fromStdString(s->Home.Value(section.toStdString(), "height")),
                 QString::number(kept.Height));
        QCOMPARE(QString::fromStdString(s->Home.Value(section.toStdString(), "weight")),
                 QString("700"));
    }

    // Cancel, or Ok on the font as the chooser showed it, changes nothing.
    void fontUnchangedKeepsTheSettings_data() {
        // action opens the chooser for slot; ok chooses accept over reject.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("ok");
        QTest::newRow("status, cancel") << "fontStatus" << int(FONT_STATUS) << false;
        QTest::newRow("status, ok") << "fontStatus" << int(FONT_STATUS) << true;
        QTest::newRow("dupe list, ok") << "fontDupeList" << int(FONT_DUPELIST) << true;
        QTest::newRow("header, ok") << "fontHeader" << int(FONT_HEADER) << true;
    }
    void fontUnchangedKeepsTheSettings() {
        QFETCH(QString, action);
        QFETCH(int, slot);
        QFETCH(bool, ok);
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Desktop->Window();
        TSettingsStore& store = s->Desktop->Engine().Settings();
        const std::string before = SaveAll(*s->Desktop, s->Home);
        const TLogFont was = store.Fonts[slot];
        // The status list's font is taken for every row, because no row may change it.
        const QFont shown = w.StatusView()->font();
        auto* chooser = qobject_cast<QFontDialog*>(Open(w, qPrintable(action)));
        QVERIFY(chooser);
        // The chooser starts on a style the font has: upright, not bold.
        QVERIFY(!chooser->currentFont().italic());
        // The chooser opens on an upright font lighter than DemiBold.
        QVERIFY(chooser->currentFont().weight() < QFont::DemiBold);
        if (ok) {
            chooser->accept();
        } else {
            // The font is changed before Cancel, so the row proves that Cancel drops it.
            chooser->setCurrentFont(QFont("DejaVu Serif", 30));
            chooser->reject();
        }
        // Nothing is expected to change, so there is no state to poll; a short wait lets any late
        // update land before the checks.
        QTest::qWait(20);
        // The whole stored font must be equal, not only the face, so accepting an unchanged
        // chooser writes nothing.
        QVERIFY(store.Fonts[slot] == was);
        QCOMPARE(w.StatusView()->font(), shown);
        QCOMPARE(ChangedKeys(before, SaveAll(*s->Desktop, s->Home)), QStringList{});
    }

    void storedFontsApplyAtStart_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("list");
        QTest::newRow("status") << "font_status"
                                << "statusList";
        QTest::newRow("group list") << "font_grouplist"
                                    << "groupList";
        QTest::newRow("log list") << "font_loglist"
                                  << "logList";
    }
    void storedFontsApplyAtStart() {
        QFETCH(QString, section);
        QFETCH(QString, list);
        // A height of -23 is shown as pixel size 23, and weight 700 as bold, right at start.
        auto s = Start("[" + section.toStdString() +
                       "]\nface=DejaVu Sans Mono\nheight=-23\nweight=700\nitalic=0\n");
        QVERIFY(s->Desktop);
        auto* view = s->Desktop->Window().findChild<QListView*>(list);
        QVERIFY(view);
        QCOMPARE(view->font().family(), QString("DejaVu Sans Mono"));
        QCOMPARE(view->font().pixelSize(), 23);
        QCOMPARE(view->font().weight(), QFont::Bold);
    }

    void fontsRoundTrip_data() {
        // height is negative, as stored; weight is 300, 400 or 700; italic and underline are 0 or
        // 1.
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("italic");
        QTest::addColumn<int>("underline");
        QTest::newRow("plain") << "DejaVu Serif" << -13 << 400 << 0 << 0;
        QTest::newRow("bold italic") << "DejaVu Sans" << -20 << 700 << 1 << 0;
        QTest::newRow("light underlined") << "DejaVu Sans Mono" << -9 << 300 << 0 << 1;
    }
    // A stored font becomes a QFont and back, with every field kept. The stored font is also
    // passed into LogFontOf, and that is where CharSet and Quality return from.
    void fontsRoundTrip() {
        QFETCH(QString, family);
        QFETCH(int, height);
        QFETCH(int, weight);
        QFETCH(int, italic);
        QFETCH(int, underline);
        TLogFont font;
        font.FaceName = family.toStdString();
        font.Height = height;
        font.Weight = weight;
        font.Italic = italic;
        font.Underline = underline;
        // Non-zero CharSet and Quality make it visible if the conversion back reset them.
        font.CharSet = 1;
        font.Quality = 2;
        // The second argument is a base QFont. The face and size must still come from the stored
        // font: -13 gives pixel size 13.
        const QFont qt = QtFont(font, QFont("DejaVu Sans", 11));
        QCOMPARE(qt.family(), family);
        QCOMPARE(qt.pixelSize(), -height);
        const TLogFont back = LogFontOf(qt, font, 96);
        QCOMPARE(QString::fromStdString(back.FaceName), family);
        QCOMPARE(back.Height, height);
        QCOMPARE(back.Weight, weight);
        QCOMPARE(back.Italic, italic);
        QCOMPARE(back.Underline, underline);
        QCOMPARE(back.CharSet, 1);
        QCOMPARE(back.Quality, 2);
    }

    void colorsRoundTrip_data() {
        // colorRef is 0x00BBGGRR: 0x563412 is red 0x12, green 0x34, blue 0x56.
        QTest::addColumn<int>("colorRef");
        QTest::addColumn<QColor>("color");
        QTest::newRow("red") << 0x0000FF << QColor(255, 0, 0);
        QTest::newRow("blue") << 0xFF0000 << QColor(0, 0, 255);
        QTest::newRow("mixed") << 0x563412 << QColor(0x12, 0x34, 0x56);
        QTest::newRow("grey") << 0xC0C0C0 << QColor(0xC0, 0xC0, 0xC0);
    }
    // The conversion must work both ways for each row.
    void colorsRoundTrip() {
        QFETCH(int, colorRef);
        QFETCH(QColor, color);
        QCOMPARE(QtColor(colorRef), color);
        QCOMPARE(ColorRefOf(color), colorRef);
    }

    // The colours with a name are listed, the others left out.
    void colorsWindowListsTheNamedColors_data() {
        // index is the colour's number, listed tells whether its buttons exist, and tip is the
        // tooltip of the normal button.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("tip");
        QTest::newRow("0") << 0 << true << "Background";
        QTest::newRow("7") << 7 << true << "Subject field";
        // Colours 8, 12 and 14 are expected to have no buttons in either set.
        QTest::newRow("8") << 8 << false << "";
        QTest::newRow("11") << 11 << true << "Date";
        QTest::newRow("12") << 12 << false << "";
        QTest::newRow("14") << 14 << false << "";
        QTest::newRow("19") << 19 << true << "Filename/Subject field";
    }
    // Each listed colour has both a normal and a highlighted button. The highlighted button's tip
    // adds " (highlighted)", and each colorRef equals the setting at that index.
    void colorsWindowListsTheNamedColors() {
        QFETCH(int, index);
        QFETCH(bool, listed);
        QFETCH(QString, tip);
        auto s = Start();
        QVERIFY(s->Desktop);
        QDialog* d = Open(s->Desktop->Window(), "colors");
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Colors"));
        auto* normal = d->findChild<QPushButton*>(QString("color%1").arg(index));
        auto* highlighted = d->findChild<QPushButton*>(QString("colorHighlighted%1").arg(index));
        QCOMPARE(normal != nullptr, listed);
        QCOMPARE(highlighted != nullptr, listed);
        if (listed) {
            const TSettings& set = s->Desktop->Engine().Settings().Settings();
            QCOMPARE(normal->toolTip(), tip);
            QCOMPARE(highlighted->toolTip(), tip + " (highlighted)");
            QCOMPARE(normal->property("colorRef").toInt(), set.Colors[index]);
            QCOMPARE(highlighted->property("colorRef").toInt(), set.ColorsHighlighted[index]);
        }
        d->reject();
    }

    void colorChangeWritesOnlyItsKey_data() {
        // button is the swatch to click, color is the colour chosen, ok picks the window's button,
        // and changed and value are the expected differences in the save.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QString>("value");
        // (0x12, 0x34, 0x56) is stored as 0x563412, which is 5649426.
        QTest::newRow("colour 3") << "color3" << QColor(0x12, 0x34, 0x56) << true
                                  << QStringList{"color/3"} << "5649426";
        // Pure blue is 0xFF0000, which is 16711680, in the highlighted section color_i.
        QTest::newRow("highlighted 16") << "colorHighlighted16" << QColor(0, 0, 0xFF) << true
                                        << QStringList{"color_i/16"} << "16711680";
        // The swatch still changes, but Cancel leaves every key as it was.
        QTest::newRow("cancelled")
            << "color3" << QColor(0x12, 0x34, 0x56) << false << QStringList{} << "";
    }
    void colorChangeWritesOnlyItsKey() {
        QFETCH(QString, button);
        QFETCH(QColor, color);
        QFETCH(bool, ok);
        QFETCH(QStringList, changed);
        QFETCH(QString, value);
        auto s = Start();
        QVERIFY(s->Desktop);
        const std::string before = SaveAll(*s->Desktop, s->Home);
        QPointer<QDialog> d = Open(s->Desktop->Window(), "colors");
        QVERIFY(d);
        auto* swatch = d->findChild<QPushButton*>(button);
        QVERIFY(swatch);
        swatch->click();
        auto* chooser = Shown<QColorDialog>(d, "colorChooser");
        QVERIFY(chooser);
        chooser->setCurrentColor(color);
        chooser->accept();
        // The swatch shows the new colour before Ok; only the window's Ok writes it to the
        // settings.
        QTRY_COMPARE(swatch->property("colorRef").toInt(), ColorRefOf(color));
        Press(d, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        QTRY_VERIFY(!d || !d->isVisible());
        const std::string after = SaveAll(*s->Desktop, s->Home);
        QCOMPARE(ChangedKeys(before, after), changed);
        if (!changed.isEmpty()) QCOMPARE(IniValues(after).value(changed.front()), value);
    }

    void filesBbsFormatsShowExampleLines_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("example");
        QTest::newRow("0") << 0 << "none (no listing)";
        QTest::newRow("1") << 1 << "sunset.jpg Sunset over the bay (1/1)";
        QTest::newRow("2") << 2 << "sunset.jpg   Sunset over the bay (1/1)";
        QTest::newRow("3") << 3 << "sunset.jpg [0] Sunset over the bay (1/1)";
        QTest::newRow("4") << 4 << "sunset.jpg   [0]  Sunset over the bay (1/1)";
        QTest::newRow("5") << 5 << "sunset.jpg      48213  07/14/24  Sunset over the bay (1/1)";
    }
    // The choice has six formats, and each one's text is the sample line found by its data.
    void filesBbsFormatsShowExampleLines() {
        QFETCH(int, format);
        QFETCH(QString, example);
        auto s = Start();
        QVERIFY(s->Desktop);
        QDialog* d = Open(s->Desktop->Window(), "filesBbs");
        QVERIFY(d);
        auto* choice = d->findChild<QComboBox*>("fbbsFormat");
        QVERIFY(choice);
        QCOMPARE(choice->count(), 6);
        QCOMPARE(choice->itemText(choice->findData(format)), example);
        d->reject();
    }

    void menuHoldsTheCommands() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Desktop->Window();
        QMenu* configure = w.Menu("configureMenu");
        QVERIFY(configure);
        // Each window's action must be an item of the Configure menu itself.
        for (const char* name : {"dupeChecker", "fileMasks", "encryption", "searchKeywords",
                                 "switchDefaults", "filesBbs", "colors"}) {
            QAction* a = w.Action(name);
            QVERIFY2(a && configure->actions().contains(a), name);
        }
        QMenu* fonts = w.Menu("fontsMenu");
        QVERIFY(fonts);
        QStringList texts;
        for (QAction* a : fonts->actions()) texts << a->text();
        // The font items are compared in order, so reordering the menu fails this check.
        QCOMPARE(texts,
                 (QStringList{"Header List Font...", "Status List Font...", "Group List Font...",
                              "Log List Font...", "Dupe List Font..."}));
        QCOMPARE(w.Action("dupeChecker")->text(), QString("&Duplicate Checker..."));
        QCOMPARE(w.Action("fileMasks")->text(), QString("Acceptable &File Masks..."));
        QCOMPARE(w.Action("searchKeywords")->text(), QString("&Search Keywords..."));
    }
};

// QTEST_MAIN supplies main and runs every private slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(SelectionDialogsTest)
#include "selectiondialogs_test.moc"
