// The list windows: a lockout list of each kind from Configure / Lockout,
// the two dupe list viewers and the Received Files window.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <algorithm>

#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "dupe/dupetable.h"
#include "select/lockout.h"
#include "ui/dupeviewer.h"
#include "ui/listeditor.h"
#include "ui/lockoutform.h"
#include "ui/mainwindow.h"
#include "ui/picturewindow.h"
#include "ui/receivedwindow.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// No tip of the day: it would open over the windows tried here.
const char* BASE =
    "[connection]\nhost=127.0.0.1:9\n[grouplist]\n0=alt.a 1 0\n1=alt.b 1 0\n"
    "[tips]\nshowtips=0\n";

// Holds one started program and the home it runs in. Members are destroyed in reverse order of
// declaration, so Desktop goes before Home.
struct TStarted {
    TTempHome Home;
    std::unique_ptr<TDesktop> Desktop;
    // Dereferences Desktop without a check, so callers run QVERIFY(s->Desktop) before calling it.
    TMainWindow& Window() { return Desktop->Window(); }
    // The "dl" path inside the home. Start writes it as the download path, and the received-file
    // tests build expected paths from it plus "/".
    std::string Download() const { return Home.File("dl"); }
};

// Writes BASE plus the download path as the settings, and lockout.lst when given, before the
// desktop starts. The lockout windows are expected to list those entries as soon as they open. The
// result is returned even when StartDesktop failed, so Desktop may be null.
std::unique_ptr<TStarted> Start(const std::string& lockouts = {}) {
    auto s = std::make_unique<TStarted>();
    s->Home.WriteSettings(std::string(BASE) + "[paths]\ndownload=" + s->Download() + "\n");
    // An empty argument writes no lockout.lst at all, not an empty one.
    if (!lockouts.empty()) {
        QFile f(QString::fromStdString(s->Home.File("lockout.lst")));
        f.open(QIODevice::WriteOnly);
        f.write(lockouts.data(), qint64(lockouts.size()));
    }
    s->Desktop = StartDesktop(s->Home);
    return s;
}

// The engine's question open over the main window: "caption: text", with
// the texts of its fields for a form; answered with button, or rejected.
QString AnswerQuestion(TMainWindow& w, QMessageBox::StandardButton button = QMessageBox::Ok) {
    QDialog* open = OpenDialog(w);
    if (!open) return "<none>";
    QString seen = open->windowTitle() + ": ";
    // For a message box the text is appended and the button is clicked only if the box has one of
    // that kind. Otherwise nothing is clicked and the box stays open.
    if (auto* box = qobject_cast<QMessageBox*>(open)) {
        seen += box->text();
        if (QAbstractButton* b = box->button(button)) b->click();
    } else {
        // For a form, each line edit adds "|" and its text. For example, four fields holding
        // fubar, fubar, cat.txt and nothing give "|fubar|fubar|cat.txt|".
        for (QLineEdit* field : open->findChildren<QLineEdit*>()) seen += "|" + field->text();
        // The form is rejected, never accepted, so none of its fields are applied.
        open->reject();
    }
    // Runs the event loop briefly so the click or the rejection is handled before the caller looks
    // at the windows.
    QTest::qWait(1);
    return seen;
}

// Item texts in the order the widget shows them.
QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

// The display text of column 0 of each model row, in model order.
QStringList Rows(QListView* view) {
    QStringList rows;
    for (int i = 0; i < view->model()->rowCount(); ++i)
        rows << view->model()->index(i, 0).data().toString();
    return rows;
}

// The first selected row's text, or an empty string when nothing is selected. The dupe tests read
// through it which entry the viewer selected after Add, Edit or Find.
QString SelectedText(QListView* view) {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.front().data().toString();
}

// ClearAndSelect drops any earlier selection, so exactly this row is selected afterwards.
void SelectRow(QListView* view, int row) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect);
}

// A row of -1 only clears the selection. The "nothing selected" rows of receivedFilesActions rely
// on that.
void SelectRow(QListWidget* list, int row) {
    list->clearSelection();
    if (row >= 0) list->item(row)->setSelected(true);
}

// The lines of lockout.lst of one kind, sorted.
QStringList KindLines(const TTempHome& home, const QString& word) {
    // Keeps a line only when it starts with the word and a space, so "POSTER" never takes a
    // "POSTERX" line. Empty pieces from the split never match.
    QStringList lines;
    for (const QString& line : QString::fromStdString(home.ReadFile("lockout.lst")).split('\n'))
        if (line.startsWith(word + " ")) lines << line;
    // Sorting makes the comparison independent of the order in which the program writes the file.
    lines.sort();
    return lines;
}

// Triggers a main-window action by object name and returns the dialog it opened.
QDialog* Trigger(TMainWindow& w, const char* action) {
    QAction* a = w.Action(action);
    // An unknown action name warns and returns null, so the caller's QVERIFY(d) fails instead of
    // crashing.
    if (!a) {
        qWarning("no action %s", action);
        return nullptr;
    }
    a->trigger();
    return OpenDialog(w);
}

// A saved article with two uuencoded files, "Cat" and "Dog".
const char* TWO_FILES = "begin 644 cat.txt\n#0V%T\n`\nend\nbegin 644 dog.txt\n#1&]G\n`\nend\n";

// Writes the article to saved.txt and asks the engine to decode that file. The result is false
// when the file cannot be opened.
bool DecodeSaved(TStarted& s, const std::string& article) {
    const std::string path = s.Home.File("saved.txt");
    QFile f(QString::fromStdString(path));
    // Truncate lets a second call in the same test replace the first article rather than add to
    // it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(article.data(), qint64(article.size()));
    f.close();
    return s.Desktop->Engine().News().DecodeFile(path);
}

// A coordinator that was used in this run: the local tables are not.
struct TUsedCoordinator final : TDupeCoordinator {
    // Reports itself as connected and used in this run. That is what makes the viewer hide the
    // local tables.
    bool Connected() override { return true; }
    bool EverUsed() const override { return true; }
    // Lookup finds nothing, and Add and Announce drop their input. dupeViewerWithACoordinator
    // checks only what the viewer shows.
    bool Lookup(TDupeTableId, std::string_view, const THeader&, bool) override { return false; }
    void Add(TDupeTableId, std::string_view, const THeader&) override {}
    void Announce(TDupeTableId, std::string_view, const THeader&) override {}
};

}  // namespace

// Each slot starts its own program on a fresh temporary home through Start, and so does each row
// of a data slot. Nothing carries over between them.
class ListWindowsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each kind's window from the Lockout menu: its title, All-Groups
    // first, an entry added and one deleted, the blank-field box; the
    // changes reach lockout.lst with a save of the lockouts and nothing
    // else in the settings changes.
    void lockoutMenuOpensEveryKind_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("newFlags");  // a new entry: exact for file names only
        // action is the QAction's object name, word the kind's keyword in lockout.lst, title the
        // window's caption.
        QTest::newRow("poster") << "lockoutPoster"
                                << "POSTER"
                                << "Lockout poster (i.e. author) from download" << 0;
        QTest::newRow("subject") << "lockoutSubject"
                                 << "SUBJECT"
                                 << "Lockout message subject from download" << 0;
        QTest::newRow("file") << "lockoutFile"
                              << "FILE"
                              << "Lockout filename from download" << 1;
        QTest::newRow("xref") << "lockoutXref"
                              << "XREF"
                              << "Lockout XRef group name from download" << 0;
        QTest::newRow("host") << "lockoutHost"
                              << "HOST"
                              << "Lockout NNTP Posting Host from download" << 0;
        QTest::newRow("organization") << "lockoutOrganization"
                                      << "ORGANIZATION"
                                      << "Lockout Organization from download" << 0;
        QTest::newRow("any") << "lockoutAny"
                             << "ANY"
                             << "Lockout Any Header Line from download" << 0;
    }
    void lockoutMenuOpensEveryKind() {
        QFETCH(QString, action);
        QFETCH(QString, word);
        QFETCH(QString, title);
        QFETCH(int, newFlags);
        // The group's entry comes first in the file, and another kind's
        // entry is there to be left alone.
        const QString other = word == "POSTER" ? "SUBJECT" : "POSTER";
        // In the file the alt.b entry comes before All-Groups. The expected rows put All-Groups
        // first, so the list does not follow file order.
        auto s = Start((word + " alt.b 0 second\n" + word + " All-Groups 0 first\n" + other +
                        " All-Groups 0 untouched\n")
                           .toStdString());
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        // A snapshot of every saved setting. It is compared with a second one at the end to show
        // the lockout edits touched no other key.
        const std::string iniBefore = SaveAll(*s->Desktop, s->Home);
        // The kind's action sits in the Lockout submenu of the Configure menu, not on the menu
        // itself.
        QVERIFY(w.Action(qPrintable(action))->parent() ==
                w.Menu("configureMenu")->findChild<QMenu*>("lockoutMenu"));

        QPointer<QDialog> d = Trigger(w, qPrintable(action));
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), title);
        auto* list = d->findChild<QListWidget*>("entries");
        QTRY_COMPARE(Rows(list), (QStringList{"All-Groups: first", "alt.b: second"}));

        // The new-entry form starts with "exact" ticked only for file names, as newFlags says.
        Click(d, "add");
        auto* entry = Shown<TLockoutEntryDialog>(d);
        QVERIFY(entry);
        QCOMPARE(entry->findChild<QRadioButton*>("exact")->isChecked(), newFlags == 1);
        entry->findChild<QLineEdit*>("pattern")->setText("added");
        entry->findChild<QRadioButton*>("oneGroup")->setChecked(true);
        // Index 0 is the group the expected rows call alt.a, the first in BASE's group list.
        entry->findChild<QComboBox*>("group")->setCurrentIndex(0);
        Press(entry, QDialogButtonBox::Ok);
        // The new entry is placed between All-Groups and alt.b, not at the end.
        QTRY_COMPARE(Rows(list),
                     (QStringList{"All-Groups: first", "alt.a: added", "alt.b: second"}));

        // Row 0 is "All-Groups: first". Delete asks with the entry's full row text, and only after
        // Yes does the row go.
        SelectRow(list, 0);
        Click(d, "delete");
        const TBox asked = AnswerBox(d, QMessageBox::Yes);
        QCOMPARE(asked.Text, QString("Delete 'All-Groups: first' from list ?"));
        QCOMPARE(asked.Caption, QString("Confirm"));
        QTRY_COMPARE(Rows(list), (QStringList{"alt.a: added", "alt.b: second"}));

        // Unticked because the file holds no ***ACCEPTBLANK*** line for this kind. Ticking it adds
        // one as an All-Groups entry on save.
        auto* blank = d->findChild<QCheckBox*>("matchBlank");
        QVERIFY(blank);
        QCOMPARE(blank->text(), QString("Lock out any message that has this field blank"));
        QVERIFY(!blank->isChecked());
        blank->click();
        Click(d, "close");
        // The QPointer turns null once the dialog object is deleted, so this waits for Close to
        // destroy the window.
        QTRY_VERIFY(!d);

        // Saving with only SAVE_LOCKOUTS writes lockout.lst. The kind then has the blank rule, the
        // added entry with its flag (1 for FILE, 0 otherwise) and alt.b, while "first" is gone.
        QVERIFY(s->Desktop->Engine().Settings().SaveWithSet(SAVE_LOCKOUTS));
        QCOMPARE(KindLines(s->Home, word),
                 (QStringList{word + " All-Groups 0 ***ACCEPTBLANK***",
                              word + " alt.a " + QString::number(newFlags) + " added",
                              word + " alt.b 0 second"}));
        QCOMPARE(KindLines(s->Home, other), QStringList{other + " All-Groups 0 untouched"});
        // Joined to one string so any changed key shows in the failure message.
        QCOMPARE(ChangedKeys(iniBefore, SaveAll(*s->Desktop, s->Home)).join(' '), QString());
    }

    // Edit replaces the entry; a temporary one is listed as such and never
    // saved; the box opened on a list with the blank rule shows it.
    void lockoutEditAndTemporary() {
        // The blank rule is stored as an entry of the list. The window shows it only as the ticked
        // box, leaving one row.
        auto s = Start("SUBJECT All-Groups 0 free\nSUBJECT All-Groups 0 ***ACCEPTBLANK***\n");
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QPointer<QDialog> d = Trigger(w, "lockoutSubject");
        QVERIFY(d);
        auto* list = d->findChild<QListWidget*>("entries");
        QTRY_COMPARE(Rows(list), QStringList{"All-Groups: free"});
        QTRY_VERIFY(d->findChild<QCheckBox*>("matchBlank")->isChecked());
        SelectRow(list, 0);
        Click(d, "edit");
        auto* entry = Shown<TLockoutEntryDialog>(d);
        QVERIFY(entry);
        QCOMPARE(entry->findChild<QLineEdit*>("pattern")->text(), QString("free"));
        entry->findChild<QLineEdit*>("pattern")->setText("cheap");
        // A temporary entry replaces the edited one in the list, marked "[TEMP]".
        entry->findChild<QCheckBox*>("temporary")->setChecked(true);
        Press(entry, QDialogButtonBox::Ok);
        QTRY_COMPARE(Rows(list), QStringList{"[TEMP] All-Groups: cheap"});
        Click(d, "close");
        QTRY_VERIFY(!d);
        QVERIFY(s->Desktop->Engine().Settings().SaveWithSet(SAVE_LOCKOUTS));
        // Only the blank rule is saved: "free" was replaced by the edit and the temporary "cheap"
        // is not written.
        QCOMPARE(KindLines(s->Home, "SUBJECT"),
                 QStringList{"SUBJECT All-Groups 0 ***ACCEPTBLANK***"});
    }

    // Test asks for a string through the engine's questions and tells
    // which lists of the window's kind match it.
    void lockoutTestTellsTheMatches_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("poster, all groups")
            << "lockoutPoster"
            << "the spammer himself" << QStringList{"hit: string matches all groups"};
        QTest::newRow("subject, one group")
            << "lockoutSubject"
            << "free stuff" << QStringList{"hit: string matches in alt.b"};
        QTest::newRow("host, none")
            << "lockoutHost"
            << "spammer" << QStringList{"no hit: string did not match any groups"};
        QTest::newRow("any, two groups")
            << "lockoutAny"
            << "X-Bot: yes"
            << QStringList{"hit: string matches in alt.a", "hit: string matches in alt.b"};
    }
    void lockoutTestTellsTheMatches() {
        QFETCH(QString, action);
        QFETCH(QString, typed);
        QFETCH(QStringList, answers);
        // Traced against these entries: "the spammer himself" holds the All-Groups poster
        // "spammer"; "free stuff" holds the alt.b subject "free"; "spammer" does not hold
        // "bad.example"; "X-Bot: yes" holds the ANY entry in both groups, giving two answers in
        // group order.
        auto s = Start(
            "POSTER All-Groups 0 spammer\nSUBJECT alt.b 0 free\n"
            "ANY alt.a 0 X-Bot\nANY alt.b 0 X-Bot\nHOST All-Groups 0 bad.example\n");
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QPointer<QDialog> d = Trigger(w, qPrintable(action));
        QVERIFY(d);
        // MatcherAnswers is told how many answers to collect, so the two-group row reads both
        // boxes.
        QCOMPARE(MatcherAnswers(w, d, typed, answers.size()), answers);
        // The window is still open after the test answers and must be closed here.
        QVERIFY(d && d->isVisible());
        d->reject();
    }

    // Each viewer shows its own table in the viewer's line format, in a
    // fixed-pitch font, with the table's statistics.
    void dupeViewerShowsItsTable_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("table");
        QTest::newRow("subjects") << "dupeListViewer"
                                  << "Dupe List Viewer" << int(DUPE_TABLE_SUBJECTS);
        QTest::newRow("files") << "dupeFileListViewer"
                               << "Dupe File List Viewer" << int(DUPE_TABLE_FILES);
    }
    void dupeViewerShowsItsTable() {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(int, table);
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        TDupeTables& tables = s->Desktop->Engine().Dupes();
        TDupeStringManager& mine = tables.Table(TDupeTableId(table));
        TDupeStringManager& other =
            tables.Table(table == DUPE_TABLE_SUBJECTS ? DUPE_TABLE_FILES : DUPE_TABLE_SUBJECTS);
        // Three entries in the viewer's table and one in the other. The other table's entry must
        // not appear.
        mine.Add("sunset.jpg", "ann@example.org", 120);
        mine.Add("beach", DUPE_FROM_UNKNOWN, DUPE_LINES_UNKNOWN);
        mine.Add("scanned.gif", DUPE_FROM_UNKNOWN, 40, -3);
        other.Add("not this one", "x", 1);
        // Read after the adds. The expected stamps are relative to it: sunset one below, beach
        // equal, scanned keeping the -3 it was given.
        const int32_t stamp = mine.AgeCounter();
        QVERIFY(w.Action(qPrintable(action))->parent() == w.Menu("listsMenu"));

        QPointer<QDialog> d = Trigger(w, qPrintable(action));
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), title);
        auto* view = d->findChild<QListView*>("entries");
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(), 3);
        // Sorted on both sides, since the view's row order is not fixed by the test.
        QStringList rows = Rows(view);
        rows.sort();
        QStringList want{QString("%1   120 ann@exampl sunset.jpg").arg(stamp - 1, 7),
                         QString("%1    -1 n/a        beach").arg(stamp, 7),
                         "     -3    40 n/a        scanned.gif"};
        want.sort();
        QCOMPARE(rows, want);
        QVERIFY(QFontInfo(view->font()).fixedPitch());
        const QString stats = d->findChild<QLabel*>("statistics")->text();
        // Each figure must appear somewhere in the label. Max Depth and Avg Depth are checked by
        // name only, not by value.
        for (const QString& part :
             {QString("AgeCounter: %1").arg(stamp), QString("Size: %1").arg(mine.Size()),
              QString("Thresh: %1").arg(mine.Threshold()), QString("# Entries: 3"),
              QString("Max Depth: "), QString("Avg Depth: ")})
            QVERIFY2(stats.contains(part), qPrintable(stats + " lacks " + part));
        // With no coordinator set, the note stays hidden.
        QVERIFY(!d->findChild<QLabel*>("coordinatorNote")->isVisible());
        d->reject();
    }

    // Add takes a key and, unless "Do not specify" is ticked, a poster and
    // a line count; the new entry gets a new stamp and is selected.
    void dupeAddEntry_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("poster");  // "" for "Do not specify"
        QTest::addColumn<int>("lines");       // -1 for "Do not specify"
        QTest::addColumn<QString>("tail");    // the line after the stamp
        // Each tail follows the 7-wide stamp "      2". A poster left unspecified shows "n/a", and
        // unspecified lines show -1.
        QTest::newRow("key only") << "harbour.jpg"
                                  << "" << -1 << "    -1 n/a        harbour.jpg";
        QTest::newRow("poster and lines") << "dune"
                                          << "bob@sand" << 77 << "    77 bob@sand   dune";
        QTest::newRow("lines only") << "fog"
                                    << "" << 0 << "     0 n/a        fog";
        QTest::newRow("poster only") << "mist"
                                     << "eve" << -1 << "    -1 eve        mist";
    }
    void dupeAddEntry() {
        QFETCH(QString, key);
        QFETCH(QString, poster);
        QFETCH(int, lines);
        QFETCH(QString, tail);
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        TDupeStringManager& table = s->Desktop->Engine().Dupes().Subjects();
        // One older entry takes stamp 1, so the entry added through the form must get 2.
        table.Add("old", "n/a", -1);
        QPointer<QDialog> d = Trigger(w, "dupeListViewer");
        QVERIFY(d);
        auto* view = d->findChild<QListView*>("entries");
        QTRY_COMPARE(view->model()->rowCount(), 1);
        Click(d, "add");
        auto* entry = Shown<TDupeEntryDialog>(d);
        QVERIFY(entry);
        // A new entry names only its key until told more.
        QVERIFY(entry->findChild<QCheckBox*>("posterUnknown")->isChecked());
        QVERIFY(entry->findChild<QCheckBox*>("linesUnknown")->isChecked());
        entry->findChild<QLineEdit*>("key")->setText(key);
        if (!poster.isEmpty()) {
            entry->findChild<QCheckBox*>("posterUnknown")->click();
            entry->findChild<QLineEdit*>("poster")->setText(poster);
        }
        if (lines >= 0) {
            entry->findChild<QCheckBox*>("linesUnknown")->click();
            entry->findChild<QSpinBox*>("lines")->setValue(lines);
        }
        Press(entry, QDialogButtonBox::Ok);
        QTRY_COMPARE(view->model()->rowCount(), 2);
        QCOMPARE(table.AgeCounter(), 2);
        // The new entry is both selected and listed with stamp 2.
        QCOMPARE(SelectedText(view), QString("      2") + tail);
        QVERIFY(Rows(view).contains(QString("      2") + tail));
        // The table itself holds the entry, with "n/a" standing for no poster.
        QVERIFY(table.Lookup(key.toStdString(), poster.isEmpty() ? "n/a" : poster.toStdString(),
                             lines, false));
        d->reject();
    }

    void dupeEntryRefusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("poster");  // typed after unticking "Do not specify"
        QTest::addColumn<QString>("message");
        // A key of spaces and a poster of one space each count as nothing typed. The length rows
        // go one and 45 past the 255 limit, and the message gives both numbers.
        QTest::newRow("no key") << "  "
                                << ""
                                << "Type the key of the entry.";
        QTest::newRow("poster asked for, none typed")
            << "k"
            << " "
            << "Type the poster, or tick \"Do not specify\".";
        QTest::newRow("key too long") << QString(256, 'k') << ""
                                      << "A key can be at most 255 characters; this one has 256.";
        QTest::newRow("poster too long")
            << "k" << QString(300, 'p')
            << "A poster can be at most 255 characters; this one has 300.";
    }
    void dupeEntryRefusals() {
        QFETCH(QString, key);
        QFETCH(QString, poster);
        QFETCH(QString, message);
        auto s = Start();
        QVERIFY(s->Desktop);
        TDupeStringManager& table = s->Desktop->Engine().Dupes().Subjects();
        QPointer<QDialog> d = Trigger(s->Window(), "dupeListViewer");
        QVERIFY(d);
        Click(d, "add");
        auto* entry = Shown<TDupeEntryDialog>(d);
        QVERIFY(entry);
        entry->findChild<QLineEdit*>("key")->setText(key);
        if (!poster.isEmpty()) {
            entry->findChild<QCheckBox*>("posterUnknown")->click();
            entry->findChild<QLineEdit*>("poster")->setText(poster);
        }
        Press(entry, QDialogButtonBox::Ok);
        const TBox box = AnswerBox(entry);
        QCOMPARE(box.Text, message);
        QCOMPARE(box.Caption, QString("Error"));
        // The form stays open after the error, so the entry can be corrected.
        QVERIFY(entry->isVisible());
        entry->reject();
        // Lets the rejection be handled before the table is checked.
        QTest::qWait(10);
        // A refused entry adds nothing and takes no stamp; the counter stays at 0.
        QCOMPARE(table.Count(), size_t{0});
        QCOMPARE(table.AgeCounter(), 0);
        d->reject();
    }

    // Remove asks first; only Yes takes the entry, and only that one.
    void dupeRemoveAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"b"};
        QTest::newRow("no") << int(QMessageBox::No) << QStringList{"a", "b"};
    }
    void dupeRemoveAsks() {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        auto s = Start();
        QVERIFY(s->Desktop);
        TDupeStringManager& table = s->Desktop->Engine().Dupes().Files();
        table.Add("a", "n/a", -1);
        table.Add("b", "n/a", -1);
        QPointer<QDialog> d = Trigger(s->Window(), "dupeFileListViewer");
        QVERIFY(d);
        auto* view = d->findChild<QListView*>("entries");
        QTRY_COMPARE(view->model()->rowCount(), 2);
        // The row is found by its key, since the rows' order is not fixed.
        const int row = Rows(view).indexOf(QRegularExpression(".* a$"));
        QVERIFY(row >= 0);
        SelectRow(view, row);
        Click(d, "remove");
        const TBox asked = AnswerBox(d, QMessageBox::StandardButton(answer));
        QCOMPARE(asked.Text, QString("Remove a from dupe list ?"));
        QCOMPARE(asked.Caption, QString("Confirm"));
        QTRY_COMPARE(view->model()->rowCount(), int(left.size()));
        QStringList keys;
        // Checked in the table, not only in the view, so the No row proves nothing was removed
        // behind the list.
        for (const TDupeViewEntry& e : table.ViewEntries()) keys << QString::fromStdString(e.Key);
        keys.sort();
        QCOMPARE(keys, left);
        d->reject();
    }

    void dupeNothingSelected_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("edit") << "edit";
        QTest::newRow("remove") << "remove";
    }
    void dupeNothingSelected() {
        QFETCH(QString, button);
        auto s = Start();
        QVERIFY(s->Desktop);
        s->Desktop->Engine().Dupes().Subjects().Add("a", "n/a", -1);
        QPointer<QDialog> d = Trigger(s->Window(), "dupeListViewer");
        QVERIFY(d);
        auto* view = d->findChild<QListView*>("entries");
        QTRY_COMPARE(view->model()->rowCount(), 1);
        // With no selection, both Edit and Remove must refuse with the same box and leave the one
        // entry.
        view->selectionModel()->clearSelection();
        Click(d, qPrintable(button));
        const TBox box = AnswerBox(d);
        QCOMPARE(box.Text, QString("Please select an item in the listbox first"));
        QCOMPARE(box.Caption, QString("Error"));
        QCOMPARE(s->Desktop->Engine().Dupes().Subjects().Count(), size_t{1});
        d->reject();
    }

    // Edit opens on the entry and replaces it, keeping its stamp.
    void dupeEditEntry() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TDupeStringManager& table = s->Desktop->Engine().Dupes().Subjects();
        // "first" gets stamp 1 and "second" stamp 2.
        table.Add("first", "ann", 10);
        table.Add("second", "n/a", -1);
        QPointer<QDialog> d = Trigger(s->Window(), "dupeListViewer");
        QVERIFY(d);
        auto* view = d->findChild<QListView*>("entries");
        QTRY_COMPARE(view->model()->rowCount(), 2);
        SelectRow(view, Rows(view).indexOf(QRegularExpression(".* first$")));
        Click(d, "edit");
        auto* entry = Shown<TDupeEntryDialog>(d);
        QVERIFY(entry);
        QCOMPARE(entry->findChild<QLineEdit*>("key")->text(), QString("first"));
        QCOMPARE(entry->findChild<QLineEdit*>("poster")->text(), QString("ann"));
        QVERIFY(!entry->findChild<QCheckBox*>("posterUnknown")->isChecked());
        QCOMPARE(entry->findChild<QSpinBox*>("lines")->value(), 10);
        entry->findChild<QLineEdit*>("key")->setText("renamed");
        // Known lines start unticked; this click ticks "Do not specify", so the renamed entry
        // shows -1.
        entry->findChild<QCheckBox*>("linesUnknown")->click();
        Press(entry, QDialogButtonBox::Ok);
        // The edited row keeps stamp 1 and stays selected, and AgeCounter stays at 2: an edit
        // takes no new stamp.
        QTRY_COMPARE(SelectedText(view), QString("      1    -1 ann        renamed"));
        QStringList rows = Rows(view);
        rows.sort();
        QCOMPARE(rows, (QStringList{"      1    -1 ann        renamed",
                                    "      2    -1 n/a        second"}));
        QCOMPARE(table.AgeCounter(), 2);
        d->reject();
    }

    // Find looks in keys and posters from the row after the selected one,
    // going round; a text found nowhere is said. Two entries hold "sun",
    // so from either the other is next whatever the table's order.
    void dupeFindSelects_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");  // the key selected first, "" for none
        QTest::addColumn<QString>("found");  // the key selected after, "" when not found
        QTest::newRow("ignoring case") << "SUNR"
                                       << ""
                                       << "sunrise";
        QTest::newRow("next match") << "sun"
                                    << "sunrise"
                                    << "sunset";
        QTest::newRow("goes round") << "sun"
                                    << "sunset"
                                    << "sunrise";
        QTest::newRow("itself when alone") << "beach"
                                           << "beach"
                                           << "beach";
        QTest::newRow("by poster") << "carol"
                                   << "sunset"
                                   << "beach";
        QTest::newRow("not found") << "harbour"
                                   << ""
                                   << "";
    }
    void dupeFindSelects() {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QFETCH(QString, found);
        auto s = Start();
        QVERIFY(s->Desktop);
        TDupeStringManager& table = s->Desktop->Engine().Dupes().Subjects();
        // Only beach has a real poster, carol, so finding "carol" can only select beach.
        table.Add("beach", "carol", 1);
        table.Add("sunrise", "n/a", 2);
        table.Add("sunset", "n/a", 3);
        QPointer<QDialog> d = Trigger(s->Window(), "dupeListViewer");
        QVERIFY(d);
        auto* view = d->findChild<QListView*>("entries");
        QTRY_COMPARE(view->model()->rowCount(), 3);
        // Cleared first so the rows with an empty "after" start with no selection.
        view->selectionModel()->clearSelection();
        if (!after.isEmpty())
            SelectRow(view, Rows(view).indexOf(QRegularExpression(".* " + after + "$")));
        Click(d, "find");
        auto* ask = Shown<QInputDialog>(d, "askText");
        QVERIFY(ask);
        ask->setTextValue(typed);
        ask->accept();
        // A text found nowhere gives a box captioned "Find" that quotes it, and no row is expected
        // selected.
        if (found.isEmpty()) {
            const TBox box = AnswerBox(d);
            QCOMPARE(box.Text, "\"" + typed + "\" is not in the dupe list.");
            QCOMPARE(box.Caption, QString("Find"));
        } else {
            QTRY_VERIFY2(SelectedText(view).endsWith(" " + found), qPrintable(SelectedText(view)));
        }
        d->reject();
    }

    // While a coordinator keeps the tables the viewer says so and shows
    // none of the local entries.
    void dupeViewerWithACoordinator() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TDupeTables& tables = s->Desktop->Engine().Dupes();
        // Added before the coordinator is set. The list still shows no rows, so local entries are
        // hidden, not only unused.
        tables.Subjects().Add("local", "n/a", -1);
        TUsedCoordinator used;
        tables.SetCoordinator(used);
        QPointer<QDialog> d = Trigger(s->Window(), "dupeListViewer");
        QVERIFY(d);
        auto* note = d->findChild<QLabel*>("coordinatorNote");
        QTRY_VERIFY(note->isVisible());
        QVERIFY(note->text().contains("coordinator"));
        QVERIFY(!d->findChild<QListView*>("entries")->isVisible());
        QCOMPARE(d->findChild<QListView*>("entries")->model()->rowCount(), 0);
        d->reject();
        // Puts back the no-coordinator instance while `used` is still in scope.
        tables.SetCoordinator(TNoDupeCoordinator::Instance());
    }

    // The window lists the master list and each group with its counts, and
    // follows the files filed while it is open.
    void receivedFilesListsAndFollows() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QVERIFY(w.Action("receivedFiles")->parent() == w.Menu("listsMenu"));
        QPointer<QDialog> d = Trigger(w, "receivedFiles");
        auto* window = qobject_cast<TReceivedFilesDialog*>(d.data());
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString("Received Files"));
        // An empty run shows only the master list, with zero files and 0k.
        QTRY_COMPARE(Rows(window->EntryList()), QStringList{" [Master List]: 0 files, 0k bytes"});
        QCOMPARE(window->FileList()->count(), 0);

        QVERIFY(DecodeSaved(*s, TWO_FILES));
        // Poll makes the window pick up the files the decode just filed.
        window->Poll();
        const QString dl = QString::fromStdString(s->Download()) + "/";
        // Both files are counted in the master list and under alt.a. Their few bytes still show as
        // 0k.
        QTRY_COMPARE(Rows(window->EntryList()), (QStringList{" [Master List]: 2 files, 0k bytes",
                                                             "alt.a: 2 files, 0k bytes"}));
        // Nothing selected: the master list's files.
        QTRY_COMPARE(Rows(window->FileList()), (QStringList{dl + "cat.txt", dl + "dog.txt"}));
        // Row 1 is alt.a. Selecting it lists the same two files.
        SelectRow(window->EntryList(), 1);
        QTRY_COMPARE(Rows(window->FileList()), (QStringList{dl + "cat.txt", dl + "dog.txt"}));
        // A later file joins, the group stays selected.
        QVERIFY(DecodeSaved(*s, "begin 644 emu.txt\n#16UU\n`\nend\n"));
        window->Poll();
        QTRY_COMPARE(Rows(window->FileList()),
                     (QStringList{dl + "cat.txt", dl + "dog.txt", dl + "emu.txt"}));
        // The selection stays on alt.a while its row text changes to three files.
        QCOMPARE(window->EntryList()->selectedItems().value(0)->text(),
                 QString("alt.a: 3 files, 0k bytes"));
        d->reject();
    }

    // Delete asks about the full path; Yes deletes the file and marks its
    // line, keeping the selection; No leaves everything.
    void receivedFilesDelete_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }
    void receivedFilesDelete() {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QVERIFY(DecodeSaved(*s, TWO_FILES));
        QPointer<QDialog> d = Trigger(w, "receivedFiles");
        auto* window = qobject_cast<TReceivedFilesDialog*>(d.data());
        QVERIFY(window);
        const QString dl = QString::fromStdString(s->Download()) + "/";
        QTRY_COMPARE(window->FileList()->count(), 2);
        // Row 1 is dog.txt, so cat.txt serves to show an unselected file is left alone.
        SelectRow(window->FileList(), 1);
        Click(window, "delete");
        QCOMPARE(AnswerQuestion(w, QMessageBox::StandardButton(answer)),
                 "Confirm: Confirm deletion of \"" + dl + "dog.txt\" ? ");
        // Yes keeps the line but prefixes it with "[del] ". No leaves it as it was.
        const QString dog = (deleted ? "[del] " : "") + dl + "dog.txt";
        QTRY_COMPARE(Rows(window->FileList()), (QStringList{dl + "cat.txt", dog}));
        QCOMPARE(QFile::exists(dl + "dog.txt"), !deleted);
        QVERIFY(QFile::exists(dl + "cat.txt"));
        QCOMPARE(window->FileList()->selectedItems().value(0)->text(), dog);
        d->reject();
    }

    // A Delete far down a long list redraws it where it was.
    void receivedFilesDeleteKeepsTheScrollPosition() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        std::string article;
        // Sixty small files, f100.txt to f159.txt, so the list is longer than its view.
        for (int i = 0; i < 60; ++i)
            article += "begin 644 f" + std::to_string(100 + i) + ".txt\n#0V%T\n`\nend\n";
        QVERIFY(DecodeSaved(*s, article));
        QPointer<QDialog> d = Trigger(w, "receivedFiles");
        auto* window = qobject_cast<TReceivedFilesDialog*>(d.data());
        QVERIFY(window);
        QListWidget* files = window->FileList();
        QTRY_COMPARE(files->count(), 60);
        // Centring item 45 moves the scroll bar away from the top; the check below proves it
        // moved.
        files->scrollToItem(files->item(45), QAbstractItemView::PositionAtCenter);
        SelectRow(files, 45);
        QScrollBar* bar = files->verticalScrollBar();
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        Click(window, "delete");
        QVERIFY(AnswerQuestion(w, QMessageBox::Yes).startsWith("Confirm: "));
        QTRY_VERIFY(files->item(45) && files->item(45)->text().startsWith("[del] "));
        // The bar is at the same value and the list keeps all 60 lines, the deleted one marked
        // rather than removed.
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(files->selectedItems().value(0), files->item(45));
        QCOMPARE(files->count(), 60);
        d->reject();
    }

    // Info and Lockout act on the file selected; without one each (and
    // View) says to select one first.
    void receivedFilesActions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("answer");  // $DL: the download directory
        QTest::newRow("info") << "info" << true
                              << "Picture Information: Newsgroup: alt.a\nMessage number: 0\n"
                                 "Message identifier: n/a\nSubject: fubar\nPoster: fubar\n"
                                 "File name: $DLcat.txt\nDate: \nLines: 0\nPosting host: null";
        QTest::newRow("lockout") << "lockout" << true
                                 << "Lockout Current/Previous: |fubar|fubar|cat.txt|";
        // Every button, View included, gives the same error when no file is selected.
        for (const char* button : {"info", "view", "lockout", "delete"})
            QTest::addRow("%s, nothing selected", button)
                << button << false << "Error: Please select an entry in the file list first!";
    }
    void receivedFilesActions() {
        QFETCH(QString, button);
        QFETCH(bool, selected);
        QFETCH(QString, answer);
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QVERIFY(DecodeSaved(*s, TWO_FILES));
        QPointer<QDialog> d = Trigger(w, "receivedFiles");
        auto* window = qobject_cast<TReceivedFilesDialog*>(d.data());
        QVERIFY(window);
        QTRY_COMPARE(window->FileList()->count(), 2);
        // Row 0 is cat.txt; -1 leaves nothing selected.
        SelectRow(window->FileList(), selected ? 0 : -1);
        Click(window, qPrintable(button));
        const QString dl = QString::fromStdString(s->Download()) + "/";
        QCOMPARE(AnswerQuestion(w), QString(answer).replace("$DL", dl));
        QVERIFY(d && d->isVisible());
        d->reject();
    }

    // View opens the selected file's picture window; the list stays open.
    void receivedFilesViewOpensThePictureWindow() {
        auto s = Start();
        QVERIFY(s->Desktop);
        TMainWindow& w = s->Window();
        QVERIFY(DecodeSaved(*s, TWO_FILES));
        QPointer<QDialog> d = Trigger(w, "receivedFiles");
        auto* window = qobject_cast<TReceivedFilesDialog*>(d.data());
        QVERIFY(window);
        QTRY_COMPARE(window->FileList()->count(), 2);
        SelectRow(window->FileList(), 1);
        Click(window, "view");
        // Only windows made directly under the main window are counted, and exactly one is
        // expected.
        QList<TPictureWindow*> opened = w.findChildren<TPictureWindow*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.front()->Path(), QString::fromStdString(s->Download() + "/dog.txt"));
        // Not a picture: the window shows the reader's message.
        QTRY_VERIFY(opened.front()->View()->Message().startsWith("Jpeg Error ("));
        QVERIFY(d && d->isVisible());
        d->reject();
    }
};

QTEST_MAIN(ListWindowsTest)
#include "listwindows_test.moc"
