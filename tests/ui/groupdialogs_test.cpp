// The group menu's windows: message pointers, browsing the newsrc list and
// the similar groups of the cross-post tally; what each stores and saves,
// and the messages for what cannot be done.
#include "ui/groupdialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <set>

#include "app/news.h"
#include "app/newsapp.h"
#include "ui/groupmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Two groups in the list: alt.a with pointer 5 as [grouplist] 0, and alt.b with pointer 7 as
// [grouplist] 1. The pointer tests below read these numbers back. Tips are off so no tip window
// appears among the visible dialogs.
const char* TWO_GROUPS =
    "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n[tips]\nshowtips=0\n"
    "[grouplist]\n0=alt.a 1 5\n1=alt.b 1 7\n";

// The server's list as the engine keeps it: date, time, then the names in
// the order they came. alt.a is listed already; alt.Zed sorts before
// alt.binaries (bytes, not letters).
const char* NEWSRC =
    "240101\n120000\nalt.binaries.sounds\nalt.a\ncomp.lang.c\nrec.arts\nsci.math\nbiz.misc\n"
    "misc.test\ncomp.binaries.ibm\nalt.Zed\nalt.binaries.pictures\n";

// Writes the text into the temporary home under that name, replacing any earlier content.
void WriteFile(const TTempHome& home, const std::string& name, const std::string& text) {
    QFile f(QString::fromStdString(home.File(name)));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}




// Display texts of column 0 in view order, so list contents and their order can be compared in one
// go.
QStringList Rows(QListView* view) {
    QStringList rows;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        rows << view->model()->index(r, 0).data().toString();
    return rows;
}

// Clears first, then selects each row whose text is in the list. An empty list leaves nothing
// selected, which is how the "no selection" cases are made. A text that no row has is ignored.
void SelectRows(QListView* view, const QStringList& texts) {
    view->clearSelection();
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (texts.contains(view->model()->index(r, 0).data().toString()))
            view->selectionModel()->select(view->model()->index(r, 0), QItemSelectionModel::Select);
}

// The error box a window shows over itself, waiting a second for it.
QMessageBox* ErrorOver(QWidget* window) {
    // Like OpenWindow, but only for boxes named formError under the given window, so a box
    // elsewhere does not count.
    for (int waited = 0; waited <= 1000; waited += 10) {
        for (QMessageBox* box : window->findChildren<QMessageBox*>("formError"))
            if (box->isVisible()) return box;
        QTest::qWait(10);
    }
    return nullptr;
}

// Fails the test at once if the dialog has no button box.
void ClickOk(QDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// The first visible T anywhere under the main window, whatever its name. This assumes only one
// such window is open at a time.
template <class T>
T* OpenWindow(TMainWindow& w) {
    for (int waited = 0; waited <= 1000; waited += 10) {
        for (T* d : w.findChildren<T*>())
            if (d->isVisible()) return d;
        QTest::qWait(10);
    }
    return nullptr;
}

// Puts the group view's current index on that row of the group model: row 0 is alt.a, row 1 is
// alt.b.
void SetCaret(TMainWindow& w, int row) {
    w.GroupView()->setCurrentIndex(w.GroupModel()->index(row));
}

}  // namespace

class GroupDialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // What is typed as the pointer: stored and saved, or refused with the
    // window left open and the file as it was.
    void pointerIsSetAndSaved_data() {
        QTest::addColumn<QString>("typed");
        // A scanned row marks alt.a as done with articles 100 to 900 before the window opens.
        QTest::addColumn<bool>("scanned");  // done in this pass, last article 900
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("saved");  // [grouplist] 0 afterwards

        QTest::newRow("higher") << "42" << false << true << "alt.a 1 42";
        QTest::newRow("zero") << "0" << false << true << "alt.a 1 0";
        QTest::newRow("blanks around") << " 17 " << false << true << "alt.a 1 17";
        // 1000 is past the scanned group's last article, 900, and 900 is what gets saved.
        QTest::newRow("past the last of a scanned group")
            << "1000" << true << true << "alt.a 1 900";
        // Each refused row keeps the saved line at its starting value, pointer 5.
        QTest::newRow("negative") << "-1" << false << false << "alt.a 1 5";
        QTest::newRow("text") << "abc" << false << false << "alt.a 1 5";
        QTest::newRow("empty") << "" << false << false << "alt.a 1 5";
        QTest::newRow("fraction") << "3.5" << false << false << "alt.a 1 5";
        // Twenty digits, refused like the text rows.
        QTest::newRow("too large") << "99999999999999999999" << false << false << "alt.a 1 5";
    }
    void pointerIsSetAndSaved() {
        QFETCH(QString, typed);
        QFETCH(bool, scanned);
        QFETCH(bool, accepted);
        QFETCH(QString, saved);

        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        TNewsGroup* group = desktop->Engine().GroupStore().GetGroup(0);
        // Done=1 together with First and Last is what makes the group count as scanned for the
        // window.
        if (scanned) {
            group->Done = 1;
            group->First = 100;
            group->Last = 900;
        }
        const std::string before = SaveAll(*desktop, home);
        SetCaret(w, 0);
        w.Action("pointers")->trigger();
        auto* dialog = OpenWindow<TPointersDialog>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("groupName")->text(), QString("alt.a"));
        // The edit opens on the group's current pointer, 5 from the settings.
        QCOMPARE(dialog->PointerEdit()->text(), QString("5"));
        dialog->PointerEdit()->setText(typed);
        ClickOk(dialog);
        // Refused: an error box over the pointers window, the window still open, the pointer in
        // memory still 5, the saved line as it was, and no key changed in a full save.
        if (!accepted) {
            QMessageBox* error = ErrorOver(dialog);
            QVERIFY(error);
            QVERIFY2(error->text().startsWith("The pointer must be a whole number of 0 or more"),
                     qPrintable(error->text()));
            QVERIFY(dialog->isVisible());
            error->button(QMessageBox::Ok)->click();
            QCOMPARE(group->Pointer, TArticleNo{5});
            QCOMPARE(QString::fromStdString(home.Value("grouplist", "0")), saved);
            QCOMPARE(ChangedKeys(before, SaveAll(*desktop, home)).join(' '), QString());
            return;
        }
        QTRY_VERIFY(!dialog->isVisible());
        // The command saves the pointer as the group commands do.
        QTRY_COMPARE(QString::fromStdString(home.Value("grouplist", "0")), saved);
        // A full save afterwards shows [grouplist] 0 as the only key the command changed.
        QCOMPARE(ChangedKeys(before, SaveAll(*desktop, home)).join(' '), QString("grouplist/0"));
    }

    void pointersWantAGroupAtTheCaret() {
        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // An empty index leaves no group at the caret.
        w.GroupView()->setCurrentIndex(QModelIndex());
        w.Action("pointers")->trigger();
        // OpenBoxText and Answer read and answer whichever message box is open over the window.
        QCOMPARE(OpenBoxText(w), QString("Please select a newsgroup in the group list first!"));
        QCOMPARE(OpenDialog(w)->windowTitle(), QString("Error!"));
        QVERIFY(Answer(w, QMessageBox::Ok));
        // After the error no pointers window has been made at all, not even a hidden one.
        QVERIFY(!w.findChild<TPointersDialog*>());
    }

    // Copy Last: the last article number of a scanned group; an unscanned
    // one knows none and says so.
    void copyLast_data() {
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("pointerAfter");
        // Scanned: the labels show 100 and 900, and Copy Last puts 900 into the edit.
        QTest::newRow("scanned") << true << "100"
                                 << "900"
                                 << "900";
        // Not scanned: both labels say Unknown and the edit keeps alt.b's pointer, 7.
        QTest::newRow("not scanned") << false << "Unknown"
                                     << "Unknown"
                                     << "7";
    }
    void copyLast() {
        QFETCH(bool, scanned);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, pointerAfter);

        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // First and Last are set in both rows; Done alone decides whether the window treats them
        // as known.
        TNewsGroup* group = desktop->Engine().GroupStore().GetGroup(1);
        group->First = 100;
        group->Last = 900;
        group->Done = scanned ? 1 : 0;
        SetCaret(w, 1);
        w.Action("pointers")->trigger();
        auto* dialog = OpenWindow<TPointersDialog>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("firstArticle")->text(), first);
        QCOMPARE(dialog->findChild<QLabel*>("lastArticle")->text(), last);
        dialog->findChild<QPushButton*>("copyLast")->click();
        if (!scanned) {
            QCOMPARE(OpenBoxText(w),
                     QString("This group has not been scanned yet, so the highest message isn't "
                             "known."));
            QCOMPARE(OpenDialog(w)->windowTitle(), QString("Sorry!"));
            QVERIFY(Answer(w, QMessageBox::Ok));
        }
        // QTRY allows the edit to take the copied number after the click returns.
        QTRY_COMPARE(dialog->PointerEdit()->text(), pointerAfter);
        // Copy Last only fills in the edit; the window stays open either way.
        QVERIFY(dialog->isVisible());
    }

    void browseWithoutAListSaysSo() {
        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // No newsrc.lst was written to this home, so the command gives a message instead of the
        // window.
        w.Action("browseNewsrc")->trigger();
        QCOMPARE(OpenBoxText(w), QString("No NewsRC.Lst file has been downloaded!"));
        QVERIFY(Answer(w, QMessageBox::Ok));
        QVERIFY(!w.findChild<TBrowseDialog*>());
    }

    // The available list: the ticked hierarchies, the search text as an
    // exact substring, neither listed groups nor picked names, byte order.
    void browseFilters_data() {
        QTest::addColumn<QString>("browseIni");  // [browse] keys
        QTest::addColumn<QStringList>("tick");   // boxes ticked in the window
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        // Defaults tick only alt. alt.a is left out because it is in the group list. The order is
        // by bytes: 'Z' (0x5A) sorts before 'b' (0x62), so alt.Zed comes first.
        QTest::newRow("alt by default")
            << "" << QStringList{} << ""
            << QStringList{"alt.Zed", "alt.binaries.pictures", "alt.binaries.sounds"};
        // else=1 brings in misc.test, which belongs to none of the named hierarchies. alt=0 drops
        // all three alt names.
        QTest::newRow("boxes from the file")
            << "[browse]\nalt=0\ncomp=1\nelse=1\n"
            << QStringList{} << "" << QStringList{"comp.binaries.ibm", "comp.lang.c", "misc.test"};
        // Boxes ticked in the window add to those from the file: with alt off, sci, biz and rec
        // give three names, one from each.
        QTest::newRow("boxes ticked in the window")
            << "[browse]\nalt=0\n"
            << QStringList{"browseSci", "browseBiz", "browseRec"} << ""
            << QStringList{"biz.misc", "rec.arts", "sci.math"};
        QTest::newRow("search over all boxes")
            << "[browse]\nsci=1\nelse=1\nrec=1\ncomp=1\nbiz=1\nalt=1\n"
            << QStringList{} << "binaries"
            << QStringList{"alt.binaries.pictures", "alt.binaries.sounds", "comp.binaries.ibm"};
        // Searching for "Binaries" matches none of the lowercase names, so case is kept.
        QTest::newRow("search keeps letter case")
            << "" << QStringList{} << "Binaries" << QStringList{};
        // Only alt is ticked, so comp.lang.c is not searched. Of the alt names only
        // alt.binaries.pictures contains a "c".
        QTest::newRow("search within the ticked boxes only")
            << "" << QStringList{} << "c" << QStringList{"alt.binaries.pictures"};
    }
    void browseFilters() {
        QFETCH(QString, browseIni);
        QFETCH(QStringList, tick);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);

        TTempHome home;
        home.WriteSettings(std::string(TWO_GROUPS) + browseIni.toStdString());
        WriteFile(home, "newsrc.lst", NEWSRC);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.Action("browseNewsrc")->trigger();
        auto* dialog = OpenWindow<TBrowseDialog>(w);
        QVERIFY(dialog);
        // Box names are looked up by object name; a misspelt one would be null and crash the test.
        for (const QString& box : tick) dialog->findChild<QCheckBox*>(box)->setChecked(true);
        dialog->findChild<QLineEdit*>("searchText")->setText(search);
        // QTRY allows the filter to run after the search text changes.
        QTRY_COMPARE(Rows(dialog->AvailableView()), shown);
        // Both titles carry the row count of their list, and the to-add list starts empty.
        QCOMPARE(dialog->findChild<QLabel*>("availableTitle")->text(),
                 QString("Available Newsgroups (%1)").arg(shown.size()));
        QCOMPARE(dialog->findChild<QLabel*>("toAddTitle")->text(),
                 QString("Newsgroups to Add (0)"));
    }

    // Rows are laid out from one size (100,000 names stay fast): it is as
    // wide as the widest name of the list, so none is cut short.
    void browseListsReachTheWidestName() {
        const std::string wide = "alt.binaries.pictures.a.name.much.wider.than.the.list.itself.is";
        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        WriteFile(home, "newsrc.lst", std::string(NEWSRC) + wide + "\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.Action("browseNewsrc")->trigger();
        auto* dialog = OpenWindow<TBrowseDialog>(w);
        QVERIFY(dialog);
        const QFontMetrics metrics(dialog->AvailableView()->font());
        // The room the wide name needs: its width in the view's font plus 4 pixels.
        const int needed = metrics.horizontalAdvance(QString::fromStdString(wide)) + 4;
        // A horizontal scroll range above 0 shows the rows are wider than the view and the list
        // has been laid out.
        QTRY_VERIFY(dialog->AvailableView()->horizontalScrollBar()->maximum() > 0);
        // The to-add list gets the wide one; the available list keeps the rest.
        SelectRows(dialog->AvailableView(), {QString::fromStdString(wide)});
        dialog->findChild<QPushButton*>("addNames")->click();
        QTRY_COMPARE(Rows(dialog->ToAddView()), QStringList{QString::fromStdString(wide)});
        for (QListView* view : {dialog->AvailableView(), dialog->ToAddView()}) {
            // Each list's row 0 must still be as wide as the wide name: one size serves every row,
            // taken from the widest name, whichever list it is in now.
            const QSize row = view->model()->index(0, 0).data(Qt::SizeHintRole).toSize();
            QVERIFY2(row.width() >= needed,
                     qPrintable(QString("%1 < %2").arg(row.width()).arg(needed)));
            QVERIFY(row.height() >= metrics.height());
        }
    }

    void browseAddAndRemoveWantASelection_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("add") << "addNames"
                             << "Please select an item in the available newsgroups listbox first";
        QTest::newRow("remove") << "removeNames"
                                << "Please select an item in the selected newsgroups listbox first";
    }
    void browseAddAndRemoveWantASelection() {
        QFETCH(QString, button);
        QFETCH(QString, text);
        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        WriteFile(home, "newsrc.lst", NEWSRC);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.Action("browseNewsrc")->trigger();
        auto* dialog = OpenWindow<TBrowseDialog>(w);
        QVERIFY(dialog);
        // Nothing is selected in the available list, and the to-add list starts empty, so both
        // buttons have nothing to work on.
        dialog->AvailableView()->clearSelection();
        dialog->findChild<QPushButton*>(button)->click();
        QMessageBox* error = ErrorOver(dialog);
        QVERIFY(error);
        QCOMPARE(error->text(), text);
        QCOMPARE(error->windowTitle(), QString("Error"));
        error->button(QMessageBox::Ok)->click();
        QVERIFY(dialog->isVisible());
        // The refused action adds nothing to the to-add list.
        QCOMPARE(Rows(dialog->ToAddView()), QStringList{});
    }

    // Names go to the to-add list and back; Ok adds them in that order and
    // saves the list, Cancel adds nothing. A box changed in the window is
    // stored by Ok only.
    void browseAddsOnOk_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("groupRows");
        QTest::addColumn<QString>("changed");
        // Ok adds alt.binaries.sounds and alt.Zed after the two listed groups, in to-add order, as
        // [grouplist] 2 and 3, and stores the ticked comp box.
        QTest::newRow("ok") << true
                            << QStringList{"[Enabled] alt.a", "[Enabled] alt.b",
                                           "[Enabled] alt.binaries.sounds", "[Enabled] alt.Zed"}
                            << "browse/comp grouplist/2 grouplist/3";
        QTest::newRow("cancel") << false << QStringList{"[Enabled] alt.a", "[Enabled] alt.b"} << "";
    }
    void browseAddsOnOk() {
        QFETCH(bool, ok);
        QFETCH(QStringList, groupRows);
        QFETCH(QString, changed);

        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        WriteFile(home, "newsrc.lst", NEWSRC);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        const std::string before = SaveAll(*desktop, home);
        w.Action("browseNewsrc")->trigger();
        auto* dialog = OpenWindow<TBrowseDialog>(w);
        QVERIFY(dialog);

        // Two add clicks append in click order. The second batch keeps the available list's order,
        // so alt.Zed goes before alt.binaries.pictures.
        SelectRows(dialog->AvailableView(), {"alt.binaries.sounds"});
        dialog->findChild<QPushButton*>("addNames")->click();
        SelectRows(dialog->AvailableView(), {"alt.Zed", "alt.binaries.pictures"});
        dialog->findChild<QPushButton*>("addNames")->click();
        QTRY_COMPARE(Rows(dialog->ToAddView()),
                     (QStringList{"alt.binaries.sounds", "alt.Zed", "alt.binaries.pictures"}));
        // Only alt is ticked and all three alt names moved, so the available list is empty.
        QCOMPARE(Rows(dialog->AvailableView()), QStringList{});
        QCOMPARE(dialog->findChild<QLabel*>("toAddTitle")->text(),
                 QString("Newsgroups to Add (3)"));

        // Remove puts the name back into the available list, and its title count follows.
        SelectRows(dialog->ToAddView(), {"alt.binaries.pictures"});
        dialog->findChild<QPushButton*>("removeNames")->click();
        QTRY_COMPARE(Rows(dialog->ToAddView()), (QStringList{"alt.binaries.sounds", "alt.Zed"}));
        QCOMPARE(Rows(dialog->AvailableView()), QStringList{"alt.binaries.pictures"});
        QCOMPARE(dialog->findChild<QLabel*>("availableTitle")->text(),
                 QString("Available Newsgroups (1)"));

        // Ticking comp here changes the box in the window; it must be stored only if Ok is
        // pressed.
        dialog->findChild<QCheckBox*>("browseComp")->setChecked(true);
        if (ok)
            ClickOk(dialog);
        else
            dialog->reject();
        QTRY_VERIFY(!dialog->isVisible());
        QStringList rows;
        for (int r = 0; r < w.GroupModel()->rowCount(); ++r)
            rows << w.GroupModel()->data(w.GroupModel()->index(r), Qt::DisplayRole).toString();
        // Group rows read "[Enabled] name". Cancel leaves only the two starting groups.
        QTRY_COMPARE(rows, groupRows);
        if (ok) {
            // Saved by the add itself, before any save of the settings.
            QCOMPARE(QString::fromStdString(home.Value("grouplist", "3")), QString("alt.Zed 1 0"));
        }
        // For Cancel nothing changed, not even browse/comp.
        QCOMPARE(ChangedKeys(before, SaveAll(*desktop, home)).join(' '), changed);
    }

    // The fresh-list button asks first; OK drops the file so the next
    // logon asks the server for the whole list.
    void browseFreshList_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("fileKept");
        // OK removes newsrc.lst; Cancel keeps it.
        QTest::newRow("ok") << int(QMessageBox::Ok) << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << true;
    }
    void browseFreshList() {
        QFETCH(int, answer);
        QFETCH(bool, fileKept);
        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        WriteFile(home, "newsrc.lst", NEWSRC);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.Action("browseNewsrc")->trigger();
        auto* dialog = OpenWindow<TBrowseDialog>(w);
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>("freshList")->click();
        QCOMPARE(OpenBoxText(w),
                 QString("This will cause a new Newsgroup List to be downloaded from your server"));
        QCOMPARE(OpenDialog(w)->windowTitle(), QString("Confirm"));
        QVERIFY(Answer(w, QMessageBox::StandardButton(answer)));
        // The "Done!" box follows only after OK.
        if (!fileKept) {
            QCOMPARE(OpenBoxText(w), QString("The new Newsgroup List will be downloaded next time "
                                             "you <connect> to your server"));
            QCOMPARE(OpenDialog(w)->windowTitle(), QString("Done!"));
            QVERIFY(Answer(w, QMessageBox::Ok));
        }
        // The file is gone after OK, and the engine's copy of the list has lost its date as well.
        QTRY_COMPARE(QFile::exists(QString::fromStdString(home.File("newsrc.lst"))), fileKept);
        QCOMPARE(desktop->Engine().Newsrc().Date().empty(), !fileKept);
        // Either way the browse window stays open.
        QVERIFY(dialog->isVisible());
    }

    // The tally as the engine fills it from the Xref lines of fetched
    // articles; Add asks for the highlighted line's group.
    void similarGroupsAdd_data() {
        QTest::addColumn<QString>("highlight");  // empty: none
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("followUp");
        QTest::addColumn<QString>("followUpCaption");
        QTest::addColumn<QStringList>("linesAfter");
        QTest::addColumn<QString>("newKey");  // [grouplist] 2 afterwards

        // The tally after the two Xref lines below: alt.a and alt.x appear in both, alt.y in one.
        // The star marks a group already in the group list.
        const QStringList unchanged{"*alt.a: 2", "alt.x: 2", "alt.y: 1"};
        // With nothing highlighted the "question" is an error box, titled "error", answered with
        // Ok.
        QTest::newRow("none highlighted")
            << ""
            << "Please highlight a line in the listbox first" << int(QMessageBox::Ok) << ""
            << "" << unchanged << "<absent>";
        // Yes adds alt.x as [grouplist] 2 with pointer 0 and stars its line.
        QTest::newRow("yes adds and marks it")
            << "alt.x: 2"
            << "Add alt.x to group list ?" << int(QMessageBox::Yes) << ""
            << "" << QStringList{"*alt.a: 2", "*alt.x: 2", "alt.y: 1"} << "alt.x 1 0";
        QTest::newRow("no") << "alt.y: 1"
                            << "Add alt.y to group list ?" << int(QMessageBox::No) << ""
                            << "" << unchanged << "<absent>";
        // Yes on a listed group gives a second box; nothing is added.
        QTest::newRow("already listed") << "*alt.a: 2"
                                        << "Add alt.a to group list ?" << int(QMessageBox::Yes)
                                        << "alt.a is already listed in the group list!"
                                        << "Error!" << unchanged << "<absent>";
    }
    void similarGroupsAdd() {
        QFETCH(QString, highlight);
        QFETCH(QString, question);
        QFETCH(int, answer);
        QFETCH(QString, followUp);
        QFETCH(QString, followUpCaption);
        QFETCH(QStringList, linesAfter);
        QFETCH(QString, newKey);

        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Each Xref line goes through the acceptance checks the way a fetched article's header
        // would, which fills the tally.
        THeader header{};
        TAcceptanceChecks& checks = desktop->Engine().News().Checks();
        checks.ArticleHeaderLine(&header, "Xref: news.example alt.a:5 alt.x:7");
        checks.ArticleHeaderLine(&header, "Xref: news.example alt.x:8 alt.y:1 alt.a:6");

        w.Action("similarGroups")->trigger();
        auto* dialog = OpenWindow<TSimilarGroupsDialog>(w);
        QVERIFY(dialog);
        QTRY_COMPARE(Rows(dialog->LinesView()), (QStringList{"*alt.a: 2", "alt.x: 2", "alt.y: 1"}));
        // An empty highlight leaves the lines view without a selection.
        SelectRows(dialog->LinesView(),
                   highlight.isEmpty() ? QStringList{} : QStringList{highlight});
        dialog->findChild<QPushButton*>("addSimilar")->click();
        QCOMPARE(OpenBoxText(w), question);
        if (highlight.isEmpty()) QCOMPARE(OpenDialog(w)->windowTitle(), QString("error"));
        // The answer matches the box: Ok for the error, Yes or No for the question.
        QVERIFY(Answer(w, QMessageBox::StandardButton(answer)));
        if (!followUp.isEmpty()) {
            QCOMPARE(OpenBoxText(w), followUp);
            QCOMPARE(OpenDialog(w)->windowTitle(), followUpCaption);
            QVERIFY(Answer(w, QMessageBox::Ok));
        }
        QTRY_COMPARE(Rows(dialog->LinesView()), linesAfter);
        // "<absent>" is what the rows expect when [grouplist] 2 was never written; the group model
        // grows from 2 to 3 rows only when a group was added.
        QCOMPARE(QString::fromStdString(home.Value("grouplist", "2")), newKey);
        QCOMPARE(w.GroupModel()->rowCount(), newKey == "<absent>" ? 2 : 3);
    }

    // The commands are where the user looks for them, and each window has
    // a name the screenshot script can find.
    void commandsAreInTheGroupsMenu_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("pointers") << "pointers"
                                  << "P&ointers...";
        QTest::newRow("browse") << "browseNewsrc"
                                << "&Browse NewsRC...";
        QTest::newRow("similar") << "similarGroups"
                                 << "Similar Groups...";
    }
    void commandsAreInTheGroupsMenu() {
        QFETCH(QString, action);
        QFETCH(QString, text);
        TTempHome home;
        home.WriteSettings(TWO_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QAction* a = w.Action(action);
        QVERIFY(a);
        // The text includes the & that marks each menu's accelerator letter, or none when it has
        // no accelerator.
        QCOMPARE(a->text(), text);
        // Each of the three commands must be in the Groups menu.
        QVERIFY(w.Menu("groupsMenu")->actions().contains(a));
    }
};

// QTEST_MAIN supplies main() and the application object for these widget tests.
QTEST_MAIN(GroupDialogsTest)
#include "groupdialogs_test.moc"
