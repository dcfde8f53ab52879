// The header listing window on the engine: its columns and tags, the
// commands and the flags they leave, visibility, Find, the header log, the
// settings it writes, and that only one is open at a time.
#include "ui/headerwindow.h"

#include <time.h>

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "app/headermarks.h"
#include "app/news.h"
#include "app/newsapp.h"
#include "select/lockout.h"
#include "ui/groupmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// None of these tests triggers connect, so the host and the missing download directory are never
// used. The settings list two groups: row 0 for the loaded headers and row 1 for an empty group.
const char* SETTINGS =
    "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n"
    "[grouplist]\n0=alt.a 1 0\n1=alt.b 1 0\n";

// Five articles of alt.a: numbers 1..5.
const char* const ARTICLES[] = {
    "1\tholiday.jpg (1/2)\tfriend@x\tThu, 01 Jan 2026 10:00:01 +0000\t<1@x>\t\t9000\t100",
    "2\tspam offer\tspammer@x\tThu, 01 Jan 2026 10:00:02 +0000\t<2@x>\t\t9000\t100",
    "3\tholiday.jpg (2/2)\tfriend@x\tThu, 01 Jan 2026 10:00:03 +0000\t<3@x>\t\t9000\t100",
    "4\ttiny note\tother@x\t\t<4@x>\t\t90\t3",
    "5\tRe: Holiday plans\tspammer@x\tThu, 01 Jan 2026 10:00:05 +0000\t<5@x>\t\t9000\t200",
};

// Owns the home directory and the desktop for one test. Window and Group are borrowed pointers
// into them.
struct TOpened {
    TTempHome Home;
    std::unique_ptr<TDesktop> Desktop;
    THeaderWindow* Window = nullptr;
    TNewsGroup* Group = nullptr;
    TMainWindow& Main() { return Desktop->Window(); }
    TNewsApp& Engine() { return Desktop->Engine(); }
    // Walks the number-sorted chain from SortedHead and returns nullptr for a number that is not
    // loaded.
    THeader* Header(TArticleNo number) {
        for (THeader* h = Group->SortedHead; h; h = h->NumberNext)
            if (h->Number == number) return h;
        return nullptr;
    }
};

// Sets both the selection and the current index, so the headers action finds the row whichever of
// the two it reads.
void SelectGroup(TMainWindow& w, int row) {
    w.GroupView()->selectionModel()->select(w.GroupModel()->index(row),
                                            QItemSelectionModel::ClearAndSelect);
    w.GroupView()->setCurrentIndex(w.GroupModel()->index(row));
}

// Polls for up to about one second in 10 ms steps, because the window may appear only after events
// are processed.
THeaderWindow* FindHeaderWindow(TMainWindow& w) {
    for (int waited = 0; waited < 1000; waited += 10) {
        if (auto* found = w.findChild<THeaderWindow*>()) return found;
        QTest::qWait(10);
    }
    return nullptr;
}

// The program with alt.a's headers loaded and lockouts given, and its
// header window open on alt.a.
std::unique_ptr<TOpened> Open(const std::string& extraSettings = "",
                              const std::string& lockouts = "") {
    // Returns nullptr if the desktop fails to start or no window appears; every test checks this
    // with QVERIFY.
    auto o = std::make_unique<TOpened>();
    o->Home.WriteSettings(SETTINGS + extraSettings);
    o->Desktop = StartDesktop(o->Home);
    if (!o->Desktop) return nullptr;
    TNewsStore& store = o->Engine().GroupStore();
    o->Group = store.GetGroup(0);
    for (const char* line : ARTICLES) store.AddOverviewLine(o->Group, line);
    store.SortHeaders(o->Group);
    // Article 4's date never came (a load by XHDR without the date).
    o->Header(4)->Date = 0;
    // Lockouts are loaded after the headers but before the window opens, so the first listing
    // already applies them.
    o->Engine().Lockouts().LoadFromText(lockouts);
    SelectGroup(o->Main(), 0);
    o->Main().Action("headers")->trigger();
    o->Window = FindHeaderWindow(o->Main());
    return o->Window ? std::move(o) : nullptr;
}

// Returns the display text of each row in one column; column 2, used by Numbers, holds the article
// number.
QStringList Column(THeaderWindow& w, int column) {
    QStringList texts;
    THeaderModel* m = w.Model();
    for (int r = 0; r < m->rowCount(); ++r)
        texts << m->data(m->index(r, column), Qt::DisplayRole).toString();
    return texts;
}

QStringList Numbers(THeaderWindow& w) {
    return Column(w, 2);
}

QStringList SelectedNumbers(THeaderWindow& w) {
    QStringList numbers;
    for (const THeader* h : w.SelectedHeaders()) numbers << QString::number(h->Number);
    return numbers;
}

// Selects the rows showing these article numbers.
void SelectNumbers(THeaderWindow& w, const QStringList& numbers) {
    std::vector<int> rows;
    const QStringList shown = Numbers(w);
    // A number that is not shown gives indexOf -1, and that -1 is passed to SelectRows unchanged.
    for (const QString& n : numbers) rows.push_back(static_cast<int>(shown.indexOf(n)));
    w.SelectRows(rows);
}

// Polls the window's own dialog for up to waitMs and returns it only once it is visible; otherwise
// nullptr.
QDialog* WindowDialog(THeaderWindow& w, int waitMs = 1000) {
    for (int waited = 0; waited <= waitMs; waited += 10) {
        if (w.OpenDialog() && w.OpenDialog()->isVisible()) return w.OpenDialog();
        QTest::qWait(10);
    }
    return nullptr;
}

}  // namespace

class HeaderWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        // Dates are expected in UTC text such as "Thu Jan  1 10:00:01 2026", so the zone is fixed
        // before any window formats one.
        qputenv("TZ", "UTC");
        tzset();
    }

    void opensOnTheGroupAndOnlyOnce() {
        // The stored widths of columns 0 and 6 are 41 and 333. Column 0 must come back exactly;
        // column 6 may grow.
        auto o = Open("[header_column_width]\n0=41\n6=333\n");
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QCOMPARE(w.windowTitle(), QString("Header Selection: alt.a"));
        QStringList titles;
        for (int c = 0; c < w.Model()->columnCount(); ++c)
            titles << w.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(titles,
                 (QStringList{"Seen", "Accept", "Number", "Lines", "From", "Date", "Subject"}));
        QCOMPARE(Numbers(w), (QStringList{"1", "2", "3", "4", "5"}));
        // Only the first four dates are checked; article 4 has date 0, which shows as "bogus
        // date".
        QCOMPARE(Column(w, 5).mid(0, 4),
                 (QStringList{"Thu Jan  1 10:00:01 2026", "Thu Jan  1 10:00:02 2026",
                              "Thu Jan  1 10:00:03 2026", "bogus date"}));
        QCOMPARE(w.Table()->horizontalHeader()->sectionSize(0), 41);
        // The subject column takes the rest of the width, at least its own.
        QVERIFY(w.Table()->horizontalHeader()->sectionSize(6) >= 333);
        QVERIFY(o->Engine().News().HeaderWindowOpen());

        // A second one is refused while this one is open.
        o->Main().Action("headers")->trigger();
        // The refusal comes as a message box on the main window, and answering Ok closes it.
        QCOMPARE(OpenBoxText(o->Main()), QString("The header listing window is already open"));
        QVERIFY(Answer(o->Main(), QMessageBox::Ok));
        QCOMPARE(o->Main().findChildren<THeaderWindow*>().size(), 1);

        // Closed, the engine lets a new one open.
        QPointer<THeaderWindow> gone(&w);
        w.close();
        QTRY_VERIFY(!gone);
        QVERIFY(!o->Engine().News().HeaderWindowOpen());
        SelectGroup(o->Main(), 1);
        o->Main().Action("headers")->trigger();
        THeaderWindow* again = FindHeaderWindow(o->Main());
        QVERIFY(again);
        QCOMPARE(again->windowTitle(), QString("Header Selection: alt.b"));
        // alt.b has no headers loaded, so its window lists no rows.
        QCOMPARE(again->Model()->rowCount(), 0);

        // The first group's window again lists what the first one did.
        QPointer<THeaderWindow> second(again);
        again->close();
        QTRY_VERIFY(!second);
        SelectGroup(o->Main(), 0);
        o->Main().Action("headers")->trigger();
        THeaderWindow* third = FindHeaderWindow(o->Main());
        QVERIFY(third);
        // The headers stay in the store after the window closes, so a new window lists them again.
        QCOMPARE(Numbers(*third), (QStringList{"1", "2", "3", "4", "5"}));
    }

    void refusedWithoutAGroup() {
        TTempHome home;
        home.WriteSettings(SETTINGS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        // With no group selected, the action refuses and no window or open flag is left behind.
        desktop->Window().GroupView()->clearSelection();
        desktop->Window().Action("headers")->trigger();
        QCOMPARE(OpenBoxText(desktop->Window()),
                 QString("Please select a newsgroup in the group list first!"));
        QVERIFY(Answer(desktop->Window(), QMessageBox::Ok));
        QVERIFY(!desktop->Window().findChild<THeaderWindow*>());
        QVERIFY(!desktop->Engine().News().HeaderWindowOpen());
    }

    // The seen and accept lists give one tag per article, 1 to 5. Reject-Author on article 2 also
    // rejects article 5, because both are from spammer@x. On 1 and 4 it hits friend@x (articles 1
    // and 3) and other@x (article 4).
    void commandsSetTheFlags_data() {
        QTest::addColumn<QStringList>("commands");  // each on the selection
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QStringList>("accept");
        const QString U = "[Unseen]", S = "[Seen]", A = "[Accept]", R = "[Reject]";
        QTest::newRow("reject shows at once")
            << QStringList{"reject"} << QStringList{"2"} << QStringList{U, U, U, U, U}
            << QStringList{A, R, A, A, A};
        QTest::newRow("accept again") << QStringList{"reject", "accept"} << QStringList{"2", "3"}
                                      << QStringList{U, U, U, U, U} << QStringList{A, A, A, A, A};
        QTest::newRow("reject-author") << QStringList{"rejectAuthor"} << QStringList{"2"}
                                       << QStringList{U, U, U, U, U} << QStringList{A, R, A, A, R};
        QTest::newRow("accept-author after reject-author")
            << QStringList{"rejectAuthor", "acceptAuthor"} << QStringList{"5"}
            << QStringList{U, U, U, U, U} << QStringList{A, A, A, A, A};
        QTest::newRow("authors of two lines")
            << QStringList{"rejectAuthor"} << QStringList{"1", "4"} << QStringList{U, U, U, U, U}
            << QStringList{R, A, R, R, A};
        QTest::newRow("toggle seen") << QStringList{"toggleSeen"} << QStringList{"1", "5"}
                                     << QStringList{S, U, U, U, S} << QStringList{A, A, A, A, A};
        QTest::newRow("toggle seen twice")
            << QStringList{"toggleSeen", "toggleSeen"} << QStringList{"1"}
            << QStringList{U, U, U, U, U} << QStringList{A, A, A, A, A};
        QTest::newRow("no selection") << QStringList{"reject", "toggleSeen"} << QStringList{}
                                      << QStringList{U, U, U, U, U} << QStringList{A, A, A, A, A};
    }
    // Besides the columns, each header's store flags must agree with them, and the repaint flag
    // HEADER_REQUESTED must be clear on all five.
    void commandsSetTheFlags() {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, selection);
        QFETCH(QStringList, seen);
        QFETCH(QStringList, accept);
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        SelectNumbers(w, selection);
        for (const QString& command : commands) w.Action(command)->trigger();
        QCOMPARE(Column(w, 0), seen);
        QCOMPARE(Column(w, 1), accept);
        // The store holds the decisions the columns show, and the repaint
        // marks of the listed rows are gone.
        for (int n = 1; n <= 5; ++n) {
            const THeader* h = o->Header(n);
            QCOMPARE(bool(h->Flags & HEADER_MARKED_REJECT), accept[n - 1] == "[Reject]");
            QCOMPARE(bool(h->Flags & HEADER_HANDLED), seen[n - 1] == "[Seen]");
            QCOMPARE(h->Flags & HEADER_REQUESTED, 0u);
        }
        // The commands leave the selection as it was; with no selection they change nothing.
        QCOMPARE(SelectedNumbers(w), selection);
    }

    void rejectAuthorReachesHiddenHeaders() {
        // "spam offer" is hidden by its subject; the poster's other article shows.
        auto o = Open("[headers]\nshow_lockouts=0\n", "SUBJECT All-Groups 0 offer\n");
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QCOMPARE(Numbers(w), (QStringList{"1", "3", "4", "5"}));
        QVERIFY(!w.Action("toggleLockoutVisibility")->isChecked());
        SelectNumbers(w, {"5"});
        w.Action("rejectAuthor")->trigger();
        // The author command reaches article 2 even though it is not listed, because it goes by
        // poster across the group's headers.
        QVERIFY(o->Header(2)->Flags & HEADER_MARKED_REJECT);
        w.Action("toggleLockoutVisibility")->trigger();
        QVERIFY(w.Action("toggleLockoutVisibility")->isChecked());
        QCOMPARE(Numbers(w), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(Column(w, 1)[1], QString("[Reject]"));
        QCOMPARE(Column(w, 6)[1], QString("[Lockout Subj] spam offer"));
        // The selection stayed on its header through the change of rows.
        QCOMPARE(SelectedNumbers(w), QStringList{"5"});
    }

    void visibility_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("lockouts");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("changedKey");
        const QStringList all{"1", "2", "3", "4", "5"};
        // Hiding by poster drops 2 and 5. The HOST row matches no header, so the list stays the
        // same both ways and only the setting changes. minlines=10 hides article 4 with its 3
        // lines; maxlines=150 hides article 5 with its 200 lines.
        QTest::newRow("poster locked out, hidden then shown")
            << "[headers]\nshow_lockouts=0\n"
            << "POSTER All-Groups 0 spammer\n"
            << "toggleLockoutVisibility" << QStringList{"1", "3", "4"} << all
            << "headers/show_lockouts";
        QTest::newRow("poster locked out, shown then hidden")
            << ""
            << "POSTER All-Groups 0 spammer\n"
            << "toggleLockoutVisibility" << all << QStringList{"1", "3", "4"}
            << "headers/show_lockouts";
        QTest::newRow("host locked out")
            << "[headers]\nshow_lockouts=0\n"
            << "HOST All-Groups 0 nowhere\n"
            << "toggleLockoutVisibility" << all << all << "headers/show_lockouts";
        QTest::newRow("too small, minlines 10")
            << "[miscpref]\nminlines=10\n[headers]\nshow_toobig=0\n"
            << ""
            << "toggleTooBigVisibility" << QStringList{"1", "2", "3", "5"} << all
            << "headers/show_toobig";
        QTest::newRow("too long, maxlines 150")
            << "[miscpref]\nmaxlines=150\n"
            << ""
            << "toggleTooBigVisibility" << all << QStringList{"1", "2", "3", "4"}
            << "headers/show_toobig";
    }
    void visibility() {
        QFETCH(QString, settings);
        QFETCH(QString, lockouts);
        QFETCH(QString, toggle);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, changedKey);
        auto o = Open(settings.toStdString(), lockouts.toStdString());
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QCOMPARE(Numbers(w), before);
        // The full settings are saved before the toggle, so the comparison below shows that
        // exactly one key changed.
        const std::string saved = SaveAll(*o->Desktop, o->Home);
        const bool checked = w.Action(toggle)->isChecked();
        w.Action(toggle)->trigger();
        QCOMPARE(Numbers(w), after);
        QCOMPARE(w.Action(toggle)->isChecked(), !checked);
        // Only the one setting changed.
        QCOMPARE(ChangedKeys(saved, SaveAll(*o->Desktop, o->Home)), QStringList{changedKey});
    }

    void columnsTagsAndLineForm_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("lockouts");
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QString>("line2");  // article 2 in the line form
        QTest::newRow("plain") << ""
                               << ""
                               << QStringList{"holiday.jpg (1/2)", "spam offer",
                                              "holiday.jpg (2/2)", "tiny note", "Re: Holiday plans"}
                               << "[Unseen] [Accept] 2 spammer@x spam offer";
        // With a KEYWORDS entry of "holiday", only subjects without that word get "[No Keywords]".
        // "Re: Holiday plans" is not tagged, so the match ignores case.
        QTest::newRow("keywords") << ""
                                  << "KEYWORDS All-Groups 0 holiday\n"
                                  << QStringList{"holiday.jpg (1/2)", "[No Keywords] spam offer",
                                                 "holiday.jpg (2/2)", "[No Keywords] tiny note",
                                                 "Re: Holiday plans"}
                                  << "[Unseen] [Accept] 2 spammer@x spam offer";
        // The line form writes lockout tags as "** LKOUT ... **" where the table writes "[Lockout
        // ...]". An alt.b entry has no effect on alt.a's rows.
        QTest::newRow("lockouts and sizes")
            << "[miscpref]\nminlines=10\nmaxlines=150\n"
            << "POSTER All-Groups 0 spammer\nSUBJECT alt.a 0 offer\n"
            << QStringList{"holiday.jpg (1/2)", "[Lockout From] [Lockout Subj] spam offer",
                           "holiday.jpg (2/2)", "[Too Small] tiny note",
                           "[Lockout From] [Too Long] Re: Holiday plans"}
            << "[Unseen] [Accept] 2 spammer@x ** LKOUT FROM ** ** LKOUT SUBJ ** spam offer";
        QTest::newRow("another group's list")
            << ""
            << "SUBJECT alt.b 0 offer\n"
            << QStringList{"holiday.jpg (1/2)", "spam offer", "holiday.jpg (2/2)", "tiny note",
                           "Re: Holiday plans"}
            << "[Unseen] [Accept] 2 spammer@x spam offer";
    }
    void columnsTagsAndLineForm() {
        QFETCH(QString, settings);
        QFETCH(QString, lockouts);
        QFETCH(QStringList, subjects);
        QFETCH(QString, line2);
        auto o = Open(settings.toStdString(), lockouts.toStdString());
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QCOMPARE(Column(w, 6), subjects);
        // Column 3 is the Lines field of each overview line: 100, 100, 100, 3 and 200.
        QCOMPARE(Column(w, 3), (QStringList{"100", "100", "100", "3", "200"}));
        QCOMPARE(Column(w, 4),
                 (QStringList{"friend@x", "spammer@x", "friend@x", "other@x", "spammer@x"}));
        QCOMPARE(w.Model()->LineText(*o->Header(2)), line2);
        // The line form shows the same rows and shares the selection.
        QVERIFY(!w.LineForm());
        w.Action("toggleLineForm")->trigger();
        QVERIFY(w.LineForm());
        QCOMPARE(w.Lines()->model()->rowCount(), 5);
        SelectNumbers(w, {"3"});
        // Article 3 sits in row 2 of the line list as well, which shows that both views use one
        // selection.
        QCOMPARE(w.Lines()->selectionModel()->selectedIndexes().first().row(), 2);
    }

    void coloursOfTheColumns() {
        // Colour values are read as 0xBBGGRR. 255 is red for seen, 65280 (0x00FF00) is green for
        // unseen, 16711680 (0xFF0000) is blue for reject. color_i 3 = 65535 (0x00FFFF) gives
        // yellow through Color(3, true).
        auto o = Open("[color]\n1=255\n2=65280\n3=16711680\n[color_i]\n3=65535\n");
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        SelectNumbers(w, {"2"});
        w.Action("toggleSeen")->trigger();
        w.Action("reject")->trigger();
        THeaderModel* m = w.Model();
        auto color = [m](int row, int column) {
            return m->data(m->index(row, column), Qt::ForegroundRole).value<QColor>();
        };
        QCOMPARE(color(1, 0), QColor(255, 0, 0));  // seen, 0x0000FF is red
        QCOMPARE(color(0, 0), QColor(0, 255, 0));  // unseen
        QCOMPARE(color(1, 1), QColor(0, 0, 255));  // reject
        QCOMPARE(m->Color(3, true), QColor(255, 255, 0));
    }

    void storeChangesShowAtOnce() {
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QSignalSpy repaint(w.Model(), &QAbstractItemModel::dataChanged);
        // The walk marks an article handled: only its row is repainted.
        o->Engine().GroupStore().SetFlags(*o->Group, *o->Header(3), HEADER_HANDLED);
        QCOMPARE(Column(w, 0)[2], QString("[Seen]"));
        QCOMPARE(repaint.size(), 1);
        QCOMPARE(repaint.first().at(0).value<QModelIndex>().row(), 2);
        QCOMPARE(repaint.first().at(1).value<QModelIndex>().row(), 2);

        // New headers loaded for the group: the list follows.
        o->Engine().GroupStore().AddOverviewLine(
            o->Group, "6\tnew one\tfriend@x\tThu, 01 Jan 2026 11:00:00 +0000\t<6@x>\t\t9\t10");
        o->Engine().GroupStore().SortHeaders(o->Group);
        // Polled with QTRY, since the list may follow the store only after events are processed.
        QTRY_COMPARE(Numbers(w), (QStringList{"1", "2", "3", "4", "5", "6"}));

        // The group deleted: the window goes.
        QPointer<THeaderWindow> gone(&w);
        // Deleting group 0 closes its window and clears the engine's open flag.
        o->Engine().GroupStore().DeleteGroup(0);
        QTRY_VERIFY(!gone);
        QVERIFY(!o->Engine().News().HeaderWindowOpen());
    }

    void articleEndRefreshesTheOwnGroupOnly() {
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        THeaderWindowListener* listener = o->Engine().News().HeaderWindowListener();
        // The open window itself is the engine's listener.
        QCOMPARE(listener, static_cast<THeaderWindowListener*>(&w));
        // A lockout added while the walk runs shows at the end of an article
        // of this group, not of another.
        o->Engine().Lockouts().LoadFromText("POSTER All-Groups 0 spammer\n");
        // The end of an article from alt.b leaves alt.a's rows untagged. Only alt.a's own article
        // end applies the new poster lockout.
        listener->ArticleEnded(o->Engine().GroupStore().GetGroup(1));
        QCOMPARE(Column(w, 6)[1], QString("spam offer"));
        listener->ArticleEnded(o->Group);
        QCOMPARE(Column(w, 6)[1], QString("[Lockout From] spam offer"));
        w.close();
        // Closing the window removes the listener from the engine.
        QTRY_VERIFY(!o->Engine().News().HeaderWindowListener());
    }

    void find_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("findNexts");
        QTest::addColumn<QStringList>("hits");  // the selection after Find, then each Find-Next
        QTest::addColumn<bool>("endsInError");
        // "HOLIDAY" hits 1, then 3 and 5 on Find-Next; the third Find-Next finds nothing and shows
        // the error. "spammer" gives 2 and then 5, with no extra Find-Next, so no error appears.
        // "no hit" fails on Find itself.
        QTest::newRow("subject, any case") << "HOLIDAY" << 3 << QStringList{"1", "3", "5"} << true;
        QTest::newRow("poster") << "spammer" << 1 << QStringList{"2", "5"} << false;
        QTest::newRow("no hit") << "nothing like it" << 0 << QStringList{} << true;
    }
    void find() {
        QFETCH(QString, text);
        QFETCH(int, findNexts);
        QFETCH(QStringList, hits);
        QFETCH(bool, endsInError);
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        w.Action("find")->trigger();
        auto* ask = qobject_cast<QInputDialog*>(WindowDialog(w));
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QString("Find"));
        QCOMPARE(ask->labelText(), QString("Enter search string:"));
        QLineEdit* edit = ask->findChild<QLineEdit*>();
        QVERIFY(edit);
        // The search text is limited to 255 characters.
        QCOMPARE(edit->maxLength(), 255);
        ask->setTextValue(text);
        ask->accept();
        QStringList found;
        // Find selects its first hit; an empty selection means no hit, and nothing is recorded.
        if (!SelectedNumbers(w).isEmpty()) found << SelectedNumbers(w);
        for (int i = 0; i < findNexts; ++i) {
            w.Action("findNext")->trigger();
            // The last Find-Next is not recorded; in the error rows it is the one that finds
            // nothing. With no hits, findNexts is 0, so the loop never runs.
            if (i < hits.size() - 1) found << SelectedNumbers(w);
        }
        QCOMPARE(found, hits);
        // Waits a full second when an error box is expected, and only 50 ms to confirm that none
        // comes.
        auto* box = qobject_cast<QMessageBox*>(WindowDialog(w, endsInError ? 1000 : 50));
        QCOMPARE(box != nullptr, endsInError);
        if (box) {
            QCOMPARE(box->windowTitle(), QString("Error"));
            QCOMPARE(box->text(), QString("Unable to find any occurance of search string"));
            box->accept();
        }
    }

    void savesTheHeaderLog() {
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        w.Action("saveHeaderLog")->trigger();
        auto* chooser = qobject_cast<QFileDialog*>(WindowDialog(w));
        QVERIFY(chooser);
        // The chooser adds ".LOG" to a name typed without it and filters on that extension.
        QCOMPARE(chooser->defaultSuffix(), QString("LOG"));
        QCOMPARE(chooser->nameFilters(), QStringList{"Header Log (*.LOG)"});
        const QString path = QString::fromStdString(o->Home.File("mine.LOG"));
        chooser->selectFile(path);
        static_cast<QDialog*>(chooser)->accept();
        QTRY_VERIFY(QFile::exists(path));
        // Each row gives the number, T-Next and T-Prev, each right-aligned in six places, then
        // poster, subject and date. Article 4's missing date shows as "bogus date" here too.
        QCOMPARE(
            QString::fromStdString(o->Home.ReadFile("mine.LOG")),
            QString(
                "Number T-Next T-Prev From, Subject, Date\n"
                "     1      3      0 friend@x, holiday.jpg (1/2), Thu Jan  1 10:00:01 2026\n"
                "     2      5      0 spammer@x, spam offer, Thu Jan  1 10:00:02 2026\n"
                "     3      0      1 friend@x, holiday.jpg (2/2), Thu Jan  1 10:00:03 2026\n"
                "     4      0      0 other@x, tiny note, bogus date\n"
                "     5      0      2 spammer@x, Re: Holiday plans, Thu Jan  1 10:00:05 2026\n"));
    }

    void columnWidthIsTheOnlyChange() {
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        const std::string before = SaveAll(*o->Desktop, o->Home);
        // A width changed by the user is written at once under header_column_width, keyed by
        // column index.
        w.Table()->horizontalHeader()->resizeSection(4, 123);
        QCOMPARE(ChangedKeys(before, SaveAll(*o->Desktop, o->Home)),
                 QStringList{"header_column_width/4"});
        QCOMPARE(o->Home.Value("header_column_width", "4"), std::string("123"));
    }

    void lockoutAsksForEachUntilCancelled_data() {
        QTest::addColumn<bool>("okFirst");
        // The first line edit of each form holds the poster. Cancel on the first form ends the
        // run; Ok moves on to the next selected header.
        QTest::addColumn<QStringList>("posters");  // the windows that came
        QTest::newRow("cancel skips the rest") << false << QStringList{"friend@x"};
        QTest::newRow("ok goes on") << true << QStringList{"friend@x", "spammer@x"};
    }
    void lockoutAsksForEachUntilCancelled() {
        QFETCH(bool, okFirst);
        QFETCH(QStringList, posters);
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        SelectNumbers(w, {"1", "2"});
        w.Action("lockout")->trigger();
        QStringList asked;
        for (int i = 0; i < 3; ++i) {
            // Allows up to three forms, waiting 1000 ms for the first and 200 ms for each later
            // one; no form in time ends the loop.
            QDialog* form = OpenDialog(o->Main(), i == 0 ? 1000 : 200);
            if (!form) break;
            QStringList fields;
            for (QLineEdit* f : form->findChildren<QLineEdit*>()) fields << f->text();
            asked << fields.first();
            if (i == 0 && !okFirst)
                form->reject();
            else
                form->accept();
            QTest::qWait(20);
        }
        QCOMPARE(asked, posters);
        // Ok took the poster (the form's default): the refresh marks it.
        QCOMPARE(Column(w, 6)[0].startsWith("[Lockout From] "), okFirst);
    }

    // The main window hands the header window its reader windows; Read
    // Message opens one for each selected header.
    void readMessageOpensAReaderPerSelectedHeader() {
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QAction* read = w.Action("readMessage");
        // Read Message is enabled before any reader callback is set.
        QVERIFY(read->isEnabled());
        QStringList opened;
        w.SetReadMessage([&opened](const TNewsGroup& g, const THeader& h) {
            opened << QString("%1 #%2").arg(g.Name).arg(h.Number);
        });
        QVERIFY(read->isEnabled());
        SelectNumbers(w, {"2", "4"});
        read->trigger();
        // The callback runs once for each selected header, in row order.
        QCOMPARE(opened, (QStringList{"alt.a #2", "alt.a #4"}));
    }

    void menusHaveTheirTexts() {
        auto o = Open();
        QVERIFY(o);
        THeaderWindow& w = *o->Window;
        QStringList texts;
        for (const char* name :
             {"saveHeaderLog", "toggleLockoutVisibility", "toggleTooBigVisibility", "selectAll",
              "selectNone", "invertSelection", "accept", "acceptAuthor", "reject", "rejectAuthor",
              "find", "findNext", "readMessage", "lockout", "toggleSeen"})
            texts << w.Action(name)->text();
        // The ampersands mark each menu item's keyboard mnemonic.
        QCOMPARE(texts, (QStringList{"Save &Header Log", "Toggle &Lockout Visibility",
                                     "Toggle Too &Long/Small Visibility", "Select &All",
                                     "Select &None", "&Invert Selection", "&Accept",
                                     "A&ccept-Author", "&Reject", "R&eject-Author", "&Find",
                                     "Find-&Next", "Read &Message", "&Lockout", "Toggle &Seen"}));
        // The selection commands.
        w.Action("selectAll")->trigger();
        QCOMPARE(SelectedNumbers(w), (QStringList{"1", "2", "3", "4", "5"}));
        SelectNumbers(w, {"2", "4"});
        w.Action("invertSelection")->trigger();
        // Inverting a selection of 2 and 4 selects the other three rows, 1, 3 and 5.
        QCOMPARE(SelectedNumbers(w), (QStringList{"1", "3", "5"}));
        w.Action("selectNone")->trigger();
        QVERIFY(SelectedNumbers(w).isEmpty());
    }
};

QTEST_MAIN(HeaderWindowTest)
#include "headerwindow_test.moc"
