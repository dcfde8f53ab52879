// The message reader window against the scripted server: the article shown
// as it came with its number and subject in the title, each failure told
// in the status line, the connection its own (the main download, status
// list and log list untouched) and closed with QUIT when the window
// closes; Read Message from the log list.
#include "ui/readerwindow.h"

#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTest>

#include "app/newsapp.h"
#include "app/statuslog.h"
#include "support/scripted_server.h"
#include "ui/linesmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;
using zorvex::test::Lines;
using zorvex::test::TScriptedServer;
using zorvex::test::TStep;

// Lets std::vector<TStep> serve as a QTest data column.
Q_DECLARE_METATYPE(std::vector<TStep>)

namespace {

// The scripted reply to ARTICLE: status line, header, blank line, a body with one Latin-1 byte and
// one dot-stuffed line, and the terminating dot.
const std::string ARTICLE = Lines({
    "220 7 <p7@example.invalid> article",
    "From: poster@example.invalid",
    "Subject: Holiday pictures (1/2)",
    "",
    "body \xe4 Latin-1",
    "..starts with a dot",
    "last",
    ".",
});
// What the reader shows of ARTICLE: the status line and terminating dot dropped, "..starts"
// unstuffed to ".starts", the Latin-1 byte shown as its UTF-8 character, and 3 body lines, as the
// status line counts.
const QString ARTICLE_TEXT = QString::fromUtf8(
    "From: poster@example.invalid\n"
    "Subject: Holiday pictures (1/2)\n"
    "\n"
    "body \xc3\xa4 Latin-1\n"
    ".starts with a dot\n"
    "last\n");

// Points the program at the scripted server with alt.test as its only group and the [auth] lines
// as given.
void WriteSettingsFor(const TTempHome& home, const TScriptedServer& server,
                      const std::string& auth = "") {
    home.WriteSettings("[connection]\nhost=" + server.HostString() + "\n[paths]\ndownload=" +
                       home.File("dl") + "\n[auth]\n" + auth + "\n[grouplist]\n0=alt.test 1 0\n");
}

// The reader window open last, null when none.
TReaderWindow* NewestReader(TMainWindow& w) {
    // Relies on findChildren listing the newest reader last.
    const QList<TReaderWindow*> readers = w.findChildren<TReaderWindow*>();
    return readers.isEmpty() ? nullptr : readers.last();
}

// Snapshot of the status list's texts, to show a reading leaves it unchanged.
QStringList StatusLines(TMainWindow& w) {
    QStringList lines;
    for (int r = 0; r < w.StatusModel()->rowCount(); ++r) lines << w.StatusModel()->TextAt(r);
    return lines;
}

}  // namespace

// Each test starts its own scripted server and temporary home, so no test depends on another's
// state.
class ReaderWindowTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each reading: what the server answers, the settings' logon, and what
    // the window shows then.
    void readsOrTellsWhy_data() {
        QTest::addColumn<std::vector<TStep>>("steps");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("whole");
        // False when the script ends with the server gone, so no QUIT can reach it.
        QTest::addColumn<bool>("quits");  // the server is there to hear QUIT

        // The steps answer, in turn, MODE READER, GROUP (3 articles, numbers 5 to 9) and ARTICLE
        // 7, after the greeting Serve sends first.
        QTest::newRow("article") << std::vector<TStep>{{"200 reader\n"},
                                                       {"211 3 5 9 alt.test\n"},
                                                       {ARTICLE}}
                                 << "" << ARTICLE_TEXT << "Article 7 of alt.test: 3 body lines"
                                 << true << true;
        // With alwaysatlogon=1 the logon comes between MODE READER and GROUP: 381 asks for the
        // password, 281 accepts it.
        QTest::newRow("logon, then the article")
            << std::vector<TStep>{{"200 reader\n"},
                                  {"381 more\n"},
                                  {"281 ok\n"},
                                  {"211 3 5 9 alt.test\n"},
                                  {ARTICLE}}
            << "name=reader\npassword=pw\nalwaysatlogon=1" << ARTICLE_TEXT
            << "Article 7 of alt.test: 3 body lines" << true << true;
        // A refusal shows the reader's sentence followed by the server's own reply in parentheses,
        // and no text.
        QTest::newRow("no such article")
            << std::vector<TStep>{{"200 reader\n"},
                                  {"211 3 5 9 alt.test\n"},
                                  {"430 No Such Article Found\n"}}
            << ""
            << ""
            << "The server has no article 7 (the server said: 430 No Such Article Found)" << false
            << true;
        // A refused GROUP ends the reading before ARTICLE is sent.
        QTest::newRow("no such group")
            << std::vector<TStep>{{"200 reader\n"}, {"411 No such group\n"}} << ""
            << ""
            << "The server has no group alt.test (the server said: 411 No such group)" << false
            << true;
        QTest::newRow("logon refused")
            << std::vector<TStep>{{"200 reader\n"}, {"381 more\n"}, {"481 Authentication failed\n"}}
            << "name=reader\npassword=wrong\nalwaysatlogon=1"
            << ""
            << "The server refused the logon: check Configure: Authentication (the server "
               "said: 481 Authentication failed)"
            << false << true;
        // The article stops without its terminating dot and the server then closes; the partial
        // text stays shown, and the status names the cut.
        QTest::newRow("cut off") << std::vector<TStep>{{"200 reader\n"},
                                                       {"211 3 5 9 alt.test\n"},
                                                       {Lines({"220 7 <p7@x> article",
                                                               "Subject: cut", "", "half", ""}),
                                                        false, true}}
                                 << ""
                                 << "Subject: cut\n\nhalf\n\n"
                                 << "The server closed the connection before the article ended"
                                 << false << false;
    }
    void readsOrTellsWhy() {
        QFETCH(std::vector<TStep>, steps);
        QFETCH(QString, auth);
        QFETCH(QString, text);
        QFETCH(QString, status);
        QFETCH(bool, whole);
        QFETCH(bool, quits);

        TScriptedServer server;
        // The greeting goes out first, then each step answers one command.
        server.Serve({"200 scripted news\n"}, steps);
        TTempHome home;
        WriteSettingsFor(home, server, auth.toStdString());
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        // Taken before the reader opens, so any line the reading adds would show in the comparison
        // below.
        const QStringList statusBefore = StatusLines(w);
        TNewsStore& store = desktop->Engine().GroupStore();
        THeader header{};
        header.Number = 7;
        // A subject given with the header is in the title at once, before any reply arrives.
        header.Subject = store.Intern("Holiday pictures (1/2)");
        w.OpenReader(*store.FindGroup("alt.test"), header);
        QPointer<TReaderWindow> reader = NewestReader(w);
        QVERIFY(reader);
        QVERIFY(reader->isVisible());
        QCOMPARE(reader->windowTitle(), QString("Article 7: Holiday pictures (1/2)"));
        QTRY_VERIFY_WITH_TIMEOUT(reader->Ended(), 10000);
        QCOMPARE(reader->TextView()->toPlainText(), text);
        QCOMPARE(reader->StatusLine()->text(), status);
        QCOMPARE(reader->ReadWhole(), whole);
        // The article is shown read-only in the system's fixed-width font.
        QVERIFY(reader->TextView()->isReadOnly());
        QCOMPARE(reader->TextView()->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The connection is closed (QUIT) after the reading, whatever its end.
        if (quits) {
            QVERIFY(server.WaitClientClosed(3000));
            // QUIT is the last command the server heard, on success and failure alike.
            QCOMPARE(QString::fromStdString(server.Received().back()), QString("QUIT"));
        }
        // The download's own connection, lists and log stayed as they were.
        QVERIFY(!desktop->Engine().News().IsConnected());
        QCOMPARE(StatusLines(w), statusBefore);
        QCOMPARE(w.LogModel()->rowCount(), 0);
        reader->close();
        // The window is deleted on close, which nulls the QPointer.
        QTRY_VERIFY(!reader);
    }

    // The script stops after GROUP, so ARTICLE gets no reply and the reading is still open when
    // the window closes.
    void closingTheWindowSendsQuit() {
        TScriptedServer server;
        server.Serve({"200 scripted news\n"}, {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}});
        TTempHome home;
        WriteSettingsFor(home, server);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        TNewsStore& store = desktop->Engine().GroupStore();
        THeader header{};
        header.Number = 7;
        header.Subject = store.Null();
        w.OpenReader(*store.FindGroup("alt.test"), header);
        QPointer<TReaderWindow> reader = NewestReader(w);
        QVERIFY(reader);
        // With a null subject the title is just the number.
        QCOMPARE(reader->windowTitle(), QString("Article 7"));
        // Waiting for the ARTICLE command makes the close land mid-reading.
        QTRY_VERIFY_WITH_TIMEOUT(server.SawCommand("article 7"), 10000);
        QVERIFY(!reader->Ended());
        reader->close();
        QTRY_VERIFY(!reader);
        QVERIFY(server.WaitClientClosed(3000));
        // Exactly these four commands: the close sends QUIT and nothing else.
        QCOMPARE(server.Received(),
                 (std::vector<std::string>{"mode reader", "group alt.test", "article 7", "QUIT"}));
    }

    // Each connection gets the next session in order of acceptance, so which reader hears "first"
    // depends on which connects first; the checks accept either pairing.
    void twoReadersEachReadTheirOwn() {
        TScriptedServer server;
        auto session = [](const std::string& subject) {
            return TScriptedServer::TSession{
                {"200 scripted news\n"},
                {{"200 reader\n"},
                 {"211 3 5 9 alt.test\n"},
                 {Lines({"220 0 <x@y> article", "Subject: " + subject, "", "text", "."})}}};
        };
        server.ServeSessions({session("first"), session("second")});
        TTempHome home;
        WriteSettingsFor(home, server);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        TNewsStore& store = desktop->Engine().GroupStore();
        THeader seven{}, eight{};
        seven.Number = 7;
        eight.Number = 8;
        seven.Subject = eight.Subject = store.Null();
        w.OpenReader(*store.FindGroup("alt.test"), seven);
        w.OpenReader(*store.FindGroup("alt.test"), eight);
        const QList<TReaderWindow*> readers = w.findChildren<TReaderWindow*>();
        QCOMPARE(readers.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(readers[0]->Ended() && readers[1]->Ended(), 10000);
        QSet<QString> texts;
        for (TReaderWindow* r : readers) {
            QVERIFY2(r->ReadWhole(), qPrintable(r->Failure()));
            texts << r->TextView()->toPlainText();
        }
        QCOMPARE(texts, (QSet<QString>{"Subject: first\n\ntext\n", "Subject: second\n\ntext\n"}));
        // Each window takes its title from the subject that came to it.
        QSet<QString> titles{readers[0]->windowTitle(), readers[1]->windowTitle()};
        QVERIFY2(titles == (QSet<QString>{"Article 7: first", "Article 8: second"}) ||
                     titles == (QSet<QString>{"Article 7: second", "Article 8: first"}),
                 qPrintable(QStringList(titles.values()).join(" | ")));
        // One connection per reader, not a shared one.
        QCOMPARE(server.Accepted(), 2);
        QVERIFY(server.SawCommand("article 7"));
        QVERIFY(server.SawCommand("article 8"));
    }

    // A log row carrying a header opens a reader on that article through LogReadMessage.
    void readMessageFromTheLogList() {
        TScriptedServer server;
        server.Serve({"200 scripted news\n"},
                     {{"200 reader\n"}, {"211 3 5 9 alt.test\n"}, {ARTICLE}});
        TTempHome home;
        WriteSettingsFor(home, server);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        TNewsStore& store = desktop->Engine().GroupStore();
        TNewsGroup* group = store.FindGroup("alt.test");
        // Adds article 7 to alt.test in the store, so the log row points at a header the store
        // holds.
        THeader* header = store.FindOrAddHeader(group, 7);
        QVERIFY(header);
        header->Subject = store.Intern("from the log");
        header->Poster = store.Null();
        store.SortHeaders(group);
        // The last argument attaches the header to the log row.
        desktop->Engine().Status().WriteLogLine("[TOOSMALL] alt.test \"from the log\" 3 lines",
                                                true, header);
        // The row just written is the last one.
        w.LogReadMessage(w.LogModel()->rowCount() - 1);
        QPointer<TReaderWindow> reader = NewestReader(w);
        QVERIFY(reader);
        // The title takes the subject set on the stored header.
        QCOMPARE(reader->windowTitle(), QString("Article 7: from the log"));
        QTRY_VERIFY_WITH_TIMEOUT(reader->Ended(), 10000);
        QCOMPARE(reader->TextView()->toPlainText(), ARTICLE_TEXT);
        QCOMPARE(server.Received(),
                 (std::vector<std::string>{"mode reader", "group alt.test", "article 7", "QUIT"}));
    }

    // A row that carries no article, or one whose group is gone, opens no
    // reader and says why.
    void readMessageWithoutAnArticle_data() {
        QTest::addColumn<bool>("withHeader");
        QTest::addColumn<QString>("says");
        // The row carries no header at all.
        QTest::newRow("no article") << false << "smaller than the limit";
        // The row carries a header made outside the store, with only its number set.
        QTest::newRow("group unknown") << true << "no longer in the group list";
    }
    void readMessageWithoutAnArticle() {
        QFETCH(bool, withHeader);
        QFETCH(QString, says);
        TScriptedServer server;
        TTempHome home;
        WriteSettingsFor(home, server);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        THeader loose{};
        loose.Number = 7;
        desktop->Engine().Status().WriteLogLine("[TOOSMALL] alt.test \"tiny\" 3 lines", true,
                                                withHeader ? &loose : nullptr);
        w.LogReadMessage(w.LogModel()->rowCount() - 1);
        // The reason comes in a message box; no reader opens and the server accepts no connection.
        const QString box = OpenBoxText(w);
        QVERIFY2(box.contains(says), qPrintable(box));
        QVERIFY(!NewestReader(w));
        QCOMPARE(server.Accepted(), 0);
        // Dismisses the box so the test ends with no dialog open.
        OpenDialog(w)->reject();
    }

    void logMenuOffersReadMessage() {
        TScriptedServer server;
        TTempHome home;
        WriteSettingsFor(home, server);
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        w.show();
        desktop->Engine().Status().WriteLogLine("[TOOSMALL] alt.test \"tiny\" 3 lines", true,
                                                nullptr);
        const QRect row = w.LogView()->visualRect(w.LogModel()->index(0));
        // Emits the signal directly, as a right click on the row's centre would.
        Q_EMIT w.LogView()->customContextMenuRequested(row.center());
        QAction* read = nullptr;
        // Waits until the menu holds an action named logReadMessage.
        QTRY_VERIFY((read = w.findChild<QAction*>("logReadMessage")) != nullptr);
        QCOMPARE(read->text(), QString("Read Message"));
        // Closes the menu the action sits in, so it does not stay open after the test.
        if (auto* menu = qobject_cast<QWidget*>(read->parent())) menu->close();
    }
};

QTEST_MAIN(ReaderWindowTest)
#include "readerwindow_test.moc"
