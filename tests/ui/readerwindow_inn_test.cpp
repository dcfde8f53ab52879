// The message reader window against the private INN of scripts/inn-up.sh:
// an article posted here is shown as it was posted (dot-unstuffed, every
// line readable), with the server's refusals told in the status line: an article
// number it does not have, a wrong password on the port that wants a
// logon. Skipped, with the reason, when ZORVEX_INN_ENV does not name the
// env file of a running INN.
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/newsapp.h"
#include "support/inn_env.h"
#include "ui/linesmodel.h"
#include "ui/readerwindow.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;
using namespace zorvex::test;

namespace {

// Upper bound for each QTRY wait on a reader to end, generous enough for a real server over TLS
// and a logon.
constexpr int READ_LIMIT_MS = 30000;

// Joins the prefix, the process id and the milliseconds since the epoch, for example "reader
// window-4242-123456", so the posted subject is unlikely to match an article left on the server by
// an earlier run.
std::string UniqueTag(const char* prefix) {
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch() /
                          std::chrono::milliseconds(1));
}

// The body posted: lines that the wire stuffs (a leading dot), a lone
// dot, a tab, Latin-1 and UTF-8.
const std::vector<std::string> BODY = {"first line",
                                       ".a line that starts with a dot",
                                       "..two dots",
                                       ".",
                                       "",
                                       "tab\there",
                                       "Gr\xfc\xdf"
                                       "e in Latin-1",
                                       "Gr\xc3\xbc\xc3\x9f"
                                       "e in UTF-8",
                                       "last line"};
const char* BODY_SHOWN =
    "first line\n.a line that starts with a dot\n..two dots\n.\n\ntab\there\n"
    "Gr\xc3\xbc\xc3\x9f"
    "e in Latin-1\nGr\xc3\xbc\xc3\x9f"
    "e in UTF-8\nlast line\n";

// Posts a text article; empty when the server took it, else why not.
std::string PostText(int port, const std::string& group, const std::string& subject) {
    // A failed connection or greeting makes Ok() false and ends the post before anything is sent.
    TNntpLines nntp(port, "20");
    if (!nntp.Ok()) return "no greeting";
    nntp.Send("POST\r\n");
    std::string reply = nntp.ReadLine();
    // rfind with position 0 is a starts-with test; 340 is the NNTP go-ahead to send the article.
    if (reply.rfind("340", 0) != 0) return "POST: " + reply;
    std::string article =
        "From: Zorvex Test <reader-test@example.invalid>\r\nNewsgroups: " + group +
        "\r\nSubject: " + subject + "\r\n\r\n";
    // Dot-stuffing: a line starting with '.' gets one more, so ".a line" goes out as "..a line",
    // "." as "..", and the lone dot cannot end the article early; an empty line has '\0' at [0]
    // and goes out unchanged.
    for (const std::string& line : BODY) article += (line[0] == '.' ? "." : "") + line + "\r\n";
    // The lone "." line ends the article on the wire.
    nntp.Send(article + ".\r\n");
    reply = nntp.ReadLine();
    nntp.Send("QUIT\r\n");
    // 240 means the server took the article; any other reply comes back as the failure text that
    // initTestCase prints.
    return reply.rfind("240", 0) == 0 ? "" : "article: " + reply;
}

}  // namespace

// State shared by every test: initTestCase fills Env, Group and Subject and posts one article,
// whose number lands in Posted, and each later test opens readers on that number or a number
// offset from it.
class ReaderWindowInnTest : public QObject {
    Q_OBJECT

    std::map<std::string, std::string> Env;
    // The first name listed in ZORVEX_INN_GROUPS; the article is posted there.
    std::string Group;
    std::string Subject;
    // The posted article's number, -1 until initTestCase finds it.
    long long Posted = -1;

    // std::stoi throws on an empty or non-numeric value, and a missing key is inserted empty, so
    // callers first check that the key is in Env.
    int Port(const char* key) { return std::stoi(Env[key]); }

    // The desktop program in home on port with the [auth] lines given, and
    // a reader of article number of the test's group.
    std::unique_ptr<TDesktop> StartOn(const TTempHome& home, int port, const std::string& auth) {
        // Loopback host on the given port, downloads in the temporary home, the [auth] lines as
        // given, and a group list holding only the test's group.
        home.WriteSettings("[connection]\nhost=127.0.0.1:" + std::to_string(port) +
                           "\n[paths]\ndownload=" + home.File("dl") + "\n[auth]\n" + auth +
                           "\n[grouplist]\n0=" + Group + " 1 0\n");
        return StartDesktop(home);
    }
    // Opens a reader from a header holding only the number, then takes the last TReaderWindow
    // child as the one just opened; null when none was made.
    TReaderWindow* Open(TDesktop& desktop, long long number) {
        TNewsStore& store = desktop.Engine().GroupStore();
        THeader header{};
        header.Number = number;
        // No subject is given, so the title readsThePostedArticle checks must take its subject
        // from the article that arrived.
        header.Subject = store.Null();
        desktop.Window().OpenReader(*store.FindGroup(Group.c_str()), header);
        const QList<TReaderWindow*> readers = desktop.Window().findChildren<TReaderWindow*>();
        return readers.isEmpty() ? nullptr : readers.last();
    }
    static QString ExpectedBody() { return QString::fromUtf8(BODY_SHOWN); }

  private Q_SLOTS:
    // Skips with the reason when no running INN is named; otherwise posts the article once for all
    // tests and learns its number.
    void initTestCase() {
        const char* envFile = std::getenv("ZORVEX_INN_ENV");
        if (!envFile)
            QSKIP(
                "ZORVEX_INN_ENV is not set: start INN with scripts/inn-up.sh and set it to "
                "the inn.env it writes");
        Env = ReadInnEnv(envFile);
        if (Env.count("ZORVEX_INN_PORT") == 0)
            QSKIP(qPrintable("INN is not running: " + QString(envFile) + " holds no port"));
        // Group takes the first whitespace-separated name only.
        std::istringstream names(Env["ZORVEX_INN_GROUPS"]);
        names >> Group;
        QVERIFY(!Group.empty());
        Subject = UniqueTag("reader window");
        const std::string refused = PostText(Port("ZORVEX_INN_PORT"), Group, Subject);
        QVERIFY2(refused.empty(), refused.c_str());
        TGroupProbe probe(Port("ZORVEX_INN_PORT"));
        QVERIFY(probe.Ok());
        // The group's last number, taken as the article just posted.
        Posted = probe.Last(Group);
        QVERIFY(Posted > 0);
    }

    void readsThePostedArticle() {
        TTempHome home;
        auto desktop = StartOn(home, Port("ZORVEX_INN_PORT"), "");
        QVERIFY(desktop);
        QPointer<TReaderWindow> reader = Open(*desktop, Posted);
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(reader->Ended(), READ_LIMIT_MS);
        QVERIFY2(reader->ReadWhole(), qPrintable(reader->Failure()));
        const QString text = reader->TextView()->toPlainText();
        // The first blank line splits header from body; blank > 0 means at least one header line
        // came before it.
        const int blank = text.indexOf("\n\n");
        QVERIFY(blank > 0);
        const QStringList header = text.left(blank).split('\n');
        QVERIFY2(header.contains("Subject: " + QString::fromStdString(Subject)),
                 qPrintable(text.left(blank)));
        QVERIFY(header.contains("Newsgroups: " + QString::fromStdString(Group)));
        // +2 skips both newlines of the blank line.
        QCOMPARE(text.mid(blank + 2), ExpectedBody());
        QCOMPARE(reader->windowTitle(),
                 QString("Article %1: %2").arg(Posted).arg(QString::fromStdString(Subject)));
        // The reader uses a connection of its own: the engine's stays closed and the log list gets
        // no rows.
        QVERIFY(!desktop->Engine().News().IsConnected());
        QCOMPARE(desktop->Window().LogModel()->rowCount(), 0);
    }

    // Each reading against a listener, with its logon: what it ends with.
    void readings_data() {
        QTest::addColumn<QString>("portKey");
        QTest::addColumn<QString>("auth");
        // 100000 past the posted number is taken as a number the server does not have.
        QTest::addColumn<long long>("beyond");  // added to the posted number
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("status");  // the status line's start

        QTest::newRow("no such article") << "ZORVEX_INN_PORT"
                                         << "" << 100000LL << false << "The server has no article ";
        // "not-$PASS" becomes the real password with a prefix, so the name is right and the
        // password wrong; alwaysatlogon=1 logs on before the first command.
        QTest::newRow("wrong password")
            << "ZORVEX_INN_AUTH_PORT"
            << "name=$USER\npassword=not-$PASS\nalwaysatlogon=1" << 0LL << false
            << "The server refused the logon: check Configure: Authentication";
        // No [auth] lines on the port that wants a logon.
        QTest::newRow("no logon where one is wanted")
            << "ZORVEX_INN_AUTH_PORT"
            << "" << 0LL << false << "The server wants a logon name and password";
        // alwaysatlogon=0: the reader logs on only once the server asks.
        QTest::newRow("logon when asked")
            << "ZORVEX_INN_AUTH_PORT"
            << "name=$USER\npassword=$PASS\nalwaysatlogon=0" << 0LL << true << "Article ";
        // The TLS port, with certificate checks off.
        QTest::newRow("secure, logon at once")
            << "ZORVEX_INN_TLS_AUTH_PORT"
            << "name=$USER\npassword=$PASS\nalwaysatlogon=1\nusessl=1\nsslverify=0" << 0LL << true
            << "Article ";
    }
    void readings() {
        QFETCH(QString, portKey);
        QFETCH(QString, auth);
        QFETCH(long long, beyond);
        QFETCH(bool, whole);
        QFETCH(QString, status);
        const std::string key = portKey.toStdString();
        // Ports the env file lacks are skipped, not failed.
        if (Env.count(key) == 0) QSKIP(qPrintable(portKey + " is not in the INN env file"));
        // Fills the placeholders from the env file.
        auth.replace("$USER", QString::fromStdString(Env["ZORVEX_INN_USER"]))
            .replace("$PASS", QString::fromStdString(Env["ZORVEX_INN_PASS"]));
        TTempHome home;
        auto desktop = StartOn(home, Port(key.c_str()), auth.toStdString());
        QVERIFY(desktop);
        QPointer<TReaderWindow> reader = Open(*desktop, Posted + beyond);
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(reader->Ended(), READ_LIMIT_MS);
        QCOMPARE(reader->ReadWhole(), whole);
        QVERIFY2(reader->StatusLine()->text().startsWith(status),
                 qPrintable(reader->StatusLine()->text()));
        if (whole) {
            // endsWith, because the article's header lines come before the body.
            QVERIFY(reader->TextView()->toPlainText().endsWith(ExpectedBody()));
        } else {
            // A reading that fails leaves the text view empty.
            QCOMPARE(reader->TextView()->toPlainText(), QString());
        }
    }

    // Two readers on one desktop at once: one gets the article, the other a refusal, and neither's
    // reading spills into the other's.
    void twoReadersAtOnce() {
        TTempHome home;
        auto desktop = StartOn(home, Port("ZORVEX_INN_PORT"), "");
        QVERIFY(desktop);
        QPointer<TReaderWindow> first = Open(*desktop, Posted);
        QPointer<TReaderWindow> second = Open(*desktop, Posted + 100000);
        QVERIFY(first && second && first != second);
        QTRY_VERIFY_WITH_TIMEOUT(first->Ended() && second->Ended(), READ_LIMIT_MS);
        QVERIFY2(first->ReadWhole(), qPrintable(first->Failure()));
        QVERIFY(first->TextView()->toPlainText().endsWith(ExpectedBody()));
        QVERIFY(second->Failure().startsWith("The server has no article "));
        first->close();
        second->close();
        // Closing is expected to delete both windows, which nulls the QPointers.
        QTRY_VERIFY(!first && !second);
    }
};

QTEST_MAIN(ReaderWindowInnTest)
#include "readerwindow_inn_test.moc"
