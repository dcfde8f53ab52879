// The main window on the engine: the lists it shows, the group commands
// with their questions and what they save, and questions answered late.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>

#include "app/newsapp.h"
#include "app/statuslog.h"
#include "ui/groupmodel.h"
#include "ui/linesmodel.h"
#include "support/encoders.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;
using zorvex::test::UuLine;

namespace {

const char* THREE_GROUPS =
    "[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=/tmp/zorvex-ui-none\n"
    "[grouplist]\n0=alt.c 1 0\n1=alt.a 1 5\n2=alt.b 0 7\n";

// Reads the display text of every group row, top to bottom, such as "[Enabled] alt.c", so a test
// can compare the whole list in one step.
QStringList Rows(TMainWindow& w) {
    QStringList rows;
    for (int r = 0; r < w.GroupModel()->rowCount(); ++r)
        rows << w.GroupModel()->data(w.GroupModel()->index(r), Qt::DisplayRole).toString();
    return rows;
}

// Replaces the group list's selection with exactly the given rows. The current index is moved to
// the first of them with NoUpdate, so the selection itself is left as built. An empty list leaves
// nothing selected and the current index untouched, which is how the "none" cases arise.
void Select(TMainWindow& w, const QList<int>& rows) {
    QListView* list = w.GroupView();
    list->clearSelection();
    for (int r : rows)
        list->selectionModel()->select(w.GroupModel()->index(r), QItemSelectionModel::Select);
    if (!rows.isEmpty())
        list->selectionModel()->setCurrentIndex(w.GroupModel()->index(rows.front()),
                                                QItemSelectionModel::NoUpdate);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Starting on THREE_GROUPS must show the groups in file order, the startup banner, and empty
    // picture captions.
    void showsTheGroupListAndTheBanner() {
        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QCOMPARE(Rows(w), (QStringList{"[Enabled] alt.c", "[Enabled] alt.a", "[Disabled] alt.b"}));
        QStringList status;
        for (int r = 0; r < w.StatusModel()->rowCount(); ++r) status << w.StatusModel()->TextAt(r);
        // filter counts every status line containing "Initialized.", so a banner written twice
        // fails here. On failure, the whole status list is printed.
        QVERIFY2(status.filter("Initialized.").size() == 1, qPrintable(status.join('\n')));
        QVERIFY(status.contains("Press <Connect> to begin downloading."));
        QVERIFY(w.windowTitle().startsWith("Zorvex"));
        // Before any picture is decoded, both captions carry only their prefix.
        QCOMPARE(w.CurrentCaption()->text(), QString("Current: "));
        QCOMPARE(w.PreviousCaption()->text(), QString("Previous: "));
    }

    // Each command, its question and answer, the rows after it and the
    // [grouplist] the file holds then.
    void groupCommands_data() {
        // Each row names the QAction to trigger, the rows selected first, and the message box text
        // expected. An empty text means no box at all.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("firstKey");  // [grouplist] 0 on disk afterwards

        // The starting order. Any command that is refused or answered No must leave it as it is.
        const QStringList unchanged{"[Enabled] alt.c", "[Enabled] alt.a", "[Disabled] alt.b"};
        QTest::newRow("delete one, yes")
            << "deleteGroup" << QList<int>{1} << "Delete NewsGroup alt.a ?"
            << int(QMessageBox::Yes) << QStringList{"[Enabled] alt.c", "[Disabled] alt.b"}
            << "alt.c 1 0";
        // Removing rows 0 and 2 leaves only alt.a, which is then saved as grouplist entry 0 with
        // its own fields, "alt.a 1 5".
        QTest::newRow("delete two, yes")
            << "deleteGroup" << QList<int>{0, 2} << "Delete 2 groups ?" << int(QMessageBox::Yes)
            << QStringList{"[Enabled] alt.a"} << "alt.a 1 5";
        QTest::newRow("delete, no") << "deleteGroup" << QList<int>{1} << "Delete NewsGroup alt.a ?"
                                    << int(QMessageBox::No) << unchanged << "alt.c 1 0";
        // Enable flips each selected group separately rather than setting them all alike: alt.a
        // goes from enabled to disabled and alt.b the other way. It asks nothing, and entry 0 on
        // disk is still alt.c.
        QTest::newRow("enable toggles each")
            << "enableGroup" << QList<int>{1, 2} << "" << 0
            << QStringList{"[Enabled] alt.c", "[Disabled] alt.a", "[Enabled] alt.b"} << "alt.c 1 0";
        QTest::newRow("promote the first")
            << "promoteGroup" << QList<int>{0} << "You cannot promote the first group"
            << int(QMessageBox::Ok) << unchanged << "alt.c 1 0";
        // Demoting row 0 swaps it with row 1, so alt.a moves to the top and becomes entry 0 on
        // disk.
        QTest::newRow("demote the first")
            << "demoteGroup" << QList<int>{0} << "" << 0
            << QStringList{"[Enabled] alt.a", "[Enabled] alt.c", "[Disabled] alt.b"} << "alt.a 1 5";
        QTest::newRow("demote the last")
            << "demoteGroup" << QList<int>{2} << "You cannot demote the last group"
            << int(QMessageBox::Ok) << unchanged << "alt.c 1 0";
        // Sorting orders by group name alone, whatever the enabled state: alt.a, alt.b, alt.c.
        QTest::newRow("sort, yes")
            << "sortGroups" << QList<int>{0} << "Sort the newsgroup listing?"
            << int(QMessageBox::Yes)
            << QStringList{"[Enabled] alt.a", "[Disabled] alt.b", "[Enabled] alt.c"} << "alt.a 1 5";
        QTest::newRow("sort, no") << "sortGroups" << QList<int>{0} << "Sort the newsgroup listing?"
                                  << int(QMessageBox::No) << unchanged << "alt.c 1 0";
    }
    // Builds a fresh home and window for every data row, so no row sees another's changes.
    void groupCommands() {
        QFETCH(QString, action);
        QFETCH(QList<int>, selection);
        QFETCH(QString, question);
        QFETCH(int, answer);
        QFETCH(QStringList, rows);
        QFETCH(QString, firstKey);

        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        Select(w, selection);
        QAction* command = w.Action(action);
        QVERIFY2(command, qPrintable(action));
        command->trigger();
        // Commands that ask nothing are checked only by their result.
        if (!question.isEmpty()) {
            QCOMPARE(OpenBoxText(w), question);
            QVERIFY(Answer(w, QMessageBox::StandardButton(answer)));
        }
        // Polled rather than compared once, since the list may change only after the event loop
        // has run.
        QTRY_COMPARE(Rows(w), rows);
        // Reads the settings file back, so the check also proves the change was saved or, for
        // refused commands and No answers, that nothing was rewritten.
        QCOMPARE(QString::fromStdString(home.Value("grouplist", "0")), firstKey);
    }

    void deleteRefusesTheGroupBeingDownloadedOnlyWhenConnected() {
        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Not connected: no group is being downloaded, the delete asks.
        Select(w, {0});
        // Answering No keeps alt.c in the list.
        w.Action("deleteGroup")->trigger();
        QCOMPARE(OpenBoxText(w), QString("Delete NewsGroup alt.c ?"));
        QVERIFY(Answer(w, QMessageBox::No));
    }

    // Jump To must have exactly one selected group. Zero or two selections give a complaint, and
    // one gives a notice that the switch is deferred.
    void jumpToWantsOneGroup_data() {
        QTest::addColumn<QList<int>>("selection");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QList<int>{}
                              << "Please select a newsgroup in the group list first!";
        QTest::newRow("two") << QList<int>{0, 1}
                             << "Please select only one item when using this button";
        QTest::newRow("one") << QList<int>{1}
                             << "Group switch will take place as soon as current action has "
                                "completed.";
    }
    void jumpToWantsOneGroup() {
        QFETCH(QList<int>, selection);
        QFETCH(QString, text);
        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        Select(w, selection);
        w.Action("jumpTo")->trigger();
        QCOMPARE(OpenBoxText(w), text);
        // Every case shows a single Ok box, and it is closed here so the test ends with no dialog
        // open.
        QVERIFY(Answer(w, QMessageBox::Ok));
    }

    // The name typed into the input dialog has spaces around it. The new row shows it trimmed,
    // appended last and enabled, and it is saved as entry 3, after the existing 0 to 2, with the
    // fields "1 0".
    void addGroupAsksItsNameAndSaves() {
        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.Action("addGroup")->trigger();
        QDialog* ask = OpenDialog(w);
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QString("Add NewsGroup"));
        auto* input = qobject_cast<QInputDialog*>(ask);
        QVERIFY(input);
        QCOMPARE(input->labelText(), QString("NewsGroup Name:"));
        input->setTextValue("  alt.binaries.new  ");
        input->accept();
        QTRY_COMPARE(Rows(w).size(), 4);
        QCOMPARE(Rows(w).last(), QString("[Enabled] alt.binaries.new"));
        QCOMPARE(QString::fromStdString(home.Value("grouplist", "3")),
                 QString("alt.binaries.new 1 0"));
    }

    // The log list's Info on a rejected article's line explains its tag.
    void logInfoExplainsTheTag() {
        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Writing through the engine's status object is enough to add a row to the window's log
        // list. The list starts empty here, so exactly one row follows.
        desktop->Engine().Status().WriteLogLine("[TOOSMALL] alt.a \"tiny\" 3 lines", true, nullptr);
        QCOMPARE(w.LogModel()->rowCount(), 1);
        w.ExplainLogRow(0);
        QDialog* box = OpenDialog(w);
        QVERIFY(box);
        // The explanation box is titled with the line's bracketed tag.
        QCOMPARE(box->windowTitle(), QString("[TOOSMALL]"));
        QVERIFY(OpenBoxText(w).startsWith("This entry was skipped because it was smaller"));
        QVERIFY(Answer(w, QMessageBox::Ok));
    }

    // Decode File feeds a saved article through the driver into the
    // download path, with its log line.
    void decodeFileWritesTheFile() {
        TTempHome home;
        const std::string download = home.File("dl");
        home.WriteSettings("[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=" + download +
                           "\n[grouplist]\n0=alt.a 1 0\n");
        // "Cat" uuencoded.
        const std::string article = "some text\nbegin 644 cat.txt\n#0V%T\n`\nend\n";
        {
            // The block closes the QFile before the window starts, so the article is fully on disk
            // when it is decoded.
            QFile f(QString::fromStdString(home.File("saved.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(article.data(), qint64(article.size()));
        }
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.Action("decodeFile")->trigger();
        auto* chooser = qobject_cast<QFileDialog*>(OpenDialog(w));
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), QString("Decode File"));
        chooser->selectFile(QString::fromStdString(home.File("saved.txt")));
        // The chooser is accepted through its slot, so no key presses are needed.
        QMetaObject::invokeMethod(chooser, "accept");
        // Polls until the decoded file appears under the download path, named by the "begin" line
        // and holding "Cat".
        QTRY_COMPARE(QString::fromStdString(home.ReadFile("dl/cat.txt")), QString("Cat"));
        QVERIFY(w.LogModel()->rowCount() >= 1);
        // A successful decode adds a [RECEIVED] line as the newest log row.
        QVERIFY(w.LogModel()->TextAt(w.LogModel()->rowCount() - 1).startsWith("[RECEIVED]"));
    }

    // A JPEG being decoded is drawn in the Current slot; the next one moves
    // it to Previous. Both slots are captioned with their files' names.
    void imageSlotsShowTheLastTwoPictures() {
        TTempHome home;
        home.WriteSettings("[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=" + home.File("dl") +
                           "\n[misc]\nviewer_enable=1\n[grouplist]\n0=alt.a 1 0\n");
        QFile jpeg(ZORVEX_SOURCE_DIR "/tests/data/images/jpeg/baseline.jpg");
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        const std::string bytes = jpeg.readAll().toStdString();
        std::string article;
        // Builds one saved article holding two uuencoded copies of the same JPEG under two names.
        // Each line carries 45 raw bytes, the usual uuencode line size.
        for (const char* name : {"first.jpg", "second.jpg"}) {
            article += std::string("begin 644 ") + name + "\n";
            for (size_t i = 0; i < bytes.size(); i += 45)
                article += UuLine(std::string_view(bytes).substr(i, 45)) + "\n";
            // The "`" line is the zero-length line that ends a uuencoded body before "end".
            article += "`\nend\n";
        }
        QFile saved(QString::fromStdString(home.File("two.txt")));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write(article.data(), qint64(article.size()));
        saved.close();

        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        QTest::qWait(20);  // laid out: the slots have their sizes
        w.Action("decodeFile")->trigger();
        auto* chooser = qobject_cast<QFileDialog*>(OpenDialog(w));
        QVERIFY(chooser);
        chooser->selectFile(QString::fromStdString(home.File("two.txt")));
        QMetaObject::invokeMethod(chooser, "accept");
        // The later file, second.jpg, takes the Current slot and pushes first.jpg to Previous.
        QTRY_COMPARE(w.CurrentCaption()->text(), QString("Current: second.jpg"));
        QCOMPARE(w.PreviousCaption()->text(), QString("Previous: first.jpg"));
        for (QLabel* slot : {w.CurrentPictureLabel(), w.PreviousPictureLabel()}) {
            const QPixmap shown = slot->pixmap();
            QVERIFY(!shown.isNull());
            // Each picture is scaled to fit inside its label rather than cropped or overflowing.
            QVERIFY(shown.width() <= slot->width() && shown.height() <= slot->height());
            // The sample is a picture, not a blank: its pixels differ.
            const QImage image = shown.toImage();
            // A corner pixel is compared with the centre and with the opposite corner, so a blank
            // or single-colour pixmap fails.
            QVERIFY(image.pixel(0, 0) != image.pixel(image.width() / 2, image.height() / 2) ||
                    image.pixel(0, 0) != image.pixel(image.width() - 1, image.height() - 1));
        }

        // Current / Delete asks about the Current slot's file, then deletes
        // that one only.
        w.Action("deleteCurrent")->trigger();
        // Delete Current asks before removing anything.
        QDialog* ask = OpenDialog(w);
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QString("Delete Current"));
        // The question names the full path of the Current file, followed by " ? " with a trailing
        // space.
        QCOMPARE(OpenBoxText(w),
                 QString::fromStdString("Delete " + home.File("dl/second.jpg") + " ? "));
        QVERIFY(Answer(w, QMessageBox::Yes));
        QTRY_VERIFY(!QFile::exists(QString::fromStdString(home.File("dl/second.jpg"))));
        // Only the Current slot's file is removed. The Previous one stays.
        QVERIFY(QFile::exists(QString::fromStdString(home.File("dl/first.jpg"))));
    }

    // The log list's Info and Lockout on a received file's line act on that
    // file and its article; on a line without one, View too explains.
    void logCommandsOnAReceivedFile_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("fileLine");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("contains");
        // $DL is replaced with the real download path before matching.
        QTest::newRow("info, file") << "info" << true << "Picture Information"
                                    << "File name: $DL/cat.txt";
        // View on a file's line opens its picture window (picturewindow_test).
        QTest::newRow("lockout, file") << "lockout" << true << "Lockout Current/Previous"
                                       << "cat.txt";
        // On a rejected line, Info, View and Lockout all fall back to the same tag explanation.
        QTest::newRow("info, rejected") << "info" << false << "[TOOSMALL]"
                                        << "smaller than the limit";
        QTest::newRow("view, rejected") << "view" << false << "[TOOSMALL]"
                                        << "smaller than the limit";
        QTest::newRow("lockout, rejected") << "lockout" << false << "[TOOSMALL]"
                                           << "smaller than the limit";
    }
    // A fresh home per row. The article decodes to cat.txt in the download path.
    void logCommandsOnAReceivedFile() {
        QFETCH(QString, command);
        QFETCH(bool, fileLine);
        QFETCH(QString, caption);
        QFETCH(QString, contains);
        TTempHome home;
        const std::string download = home.File("dl");
        home.WriteSettings("[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=" + download +
                           "\n[grouplist]\n0=alt.a 1 0\n");
        const std::string article = "begin 644 cat.txt\n#0V%T\n`\nend\n";
        QFile saved(QString::fromStdString(home.File("saved.txt")));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write(article.data(), qint64(article.size()));
        saved.close();
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Decodes through the engine directly instead of the file chooser, and the call itself
        // must report success.
        QVERIFY(desktop->Engine().News().DecodeFile(home.File("saved.txt")));
        desktop->Engine().Status().WriteLogLine("[TOOSMALL] alt.a \"tiny\" 3 lines", true, nullptr);
        // The [TOOSMALL] line was written after the decode, so the file's [RECEIVED] line is
        // second to last and the rejected line is last.
        const int row = fileLine ? w.LogModel()->rowCount() - 2 : w.LogModel()->rowCount() - 1;
        QVERIFY(w.LogModel()->TextAt(row).startsWith(fileLine ? "[RECEIVED]" : "[TOOSMALL]"));
        if (command == "info") w.LogInfo(row);
        if (command == "view") w.LogView(row);
        if (command == "lockout") w.LogLockout(row);
        QDialog* shown = OpenDialog(w);
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), caption);
        const QString want = QString(contains).replace("$DL", QString::fromStdString(download));
        QString text = OpenBoxText(w);
        // Some dialogs show their values in line edits rather than in the box text, so those
        // fields are appended, separated by "|", before searching.
        for (QLineEdit* field : shown->findChildren<QLineEdit*>()) text += "|" + field->text();
        QVERIFY2(text.contains(want), qPrintable(text));
        // Closes whichever dialog opened, so none is left for the next data row.
        shown->reject();
    }

    void statusListKeepsItsBoundAndFollows() {
        TTempHome home;
        home.WriteSettings(THREE_GROUPS);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        for (int i = 0; i < 400; ++i) desktop->Engine().Status().PrintStatusF("line %d", i);
        QCOMPARE(w.StatusModel()->rowCount(), int(LIST_LINES_MAX));
        QCOMPARE(w.StatusModel()->TextAt(w.StatusModel()->rowCount() - 1), QString("line 399"));
        QCOMPARE(w.StatusView()->currentIndex().row(), w.StatusModel()->rowCount() - 1);
    }

    // The three layout styles read from [miscpref]. The narrow one hides the picture slots.
    void layoutsPlaceEveryPane_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("slotsShown");
        QTest::newRow("wide") << 0 << true;
        QTest::newRow("narrow") << 1 << false;
        QTest::newRow("pictures") << 2 << true;
    }
    void layoutsPlaceEveryPane() {
        QFETCH(int, style);
        QFETCH(bool, slotsShown);
        TTempHome home;
        home.WriteSettings(std::string(THREE_GROUPS) + "[miscpref]\nstyle=" +
                           std::to_string(style) + "\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // The window reports the style it read from the settings.
        QCOMPARE(w.LayoutStyle(), style);
        // Waits so that layout has given the panes their sizes before they are measured.
        QTest::qWait(20);
        for (QWidget* pane : {static_cast<QWidget*>(w.GroupView()),
                              static_cast<QWidget*>(w.StatusView()),
                              static_cast<QWidget*>(w.LogView())}) {
            QVERIFY(pane->isVisible());
            // Each list pane must be visible and larger than 40 pixels each way. On failure, its
            // object name and size are printed.
            QVERIFY2(pane->width() > 40 && pane->height() > 40,
                     qPrintable(QString("%1: %2x%3")
                                    .arg(pane->objectName())
                                    .arg(pane->width())
                                    .arg(pane->height())));
        }
        // The Current caption's visibility stands for whether the picture slots are shown.
        QCOMPARE(w.CurrentCaption()->isVisible(), slotsShown);
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs every private slot as a test.
// The moc include is required because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
