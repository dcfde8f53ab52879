// A question the window asks while a download runs is a box that does not
// block: the articles keep coming while it stands open, the lists grow and
// the files land, and the answer, given during the run or only after it
// ended, leaves the run as that answer says and nothing more.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/news.h"
#include "app/newsapp.h"
#include "library/fileio.h"
#include "support/encoders.h"
#include "support/loopback.h"
#include "ui/linesmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

constexpr int ARTICLES = 5;
constexpr int WAIT_MS = 10000;  // a bound for a busy machine, not a speed goal

std::string Name(int n) {
    return "file" + std::to_string(n) + ".bin";
}
std::string Data(int n) {
    return zorvex::test::Noise(2000 + 700 * n, 40 + n);
}

std::string Article(int n) {
    const std::string data = Data(n);
    std::string out = "220 " + std::to_string(n) + " <" + std::to_string(n) +
                      "@paced> article\r\nSubject: " + Name(n) + "\r\nFrom: p" + std::to_string(n) +
                      "\r\n\r\n=ybegin line=128 size=" + std::to_string(data.size()) +
                      " name=" + Name(n) + "\r\n";
    for (const std::string& l : zorvex::test::YencDataLines(data))
        out += (l[0] == '.' ? "." : "") + l + "\r\n";
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", zorvex::test::BitwiseCrc32(data));
    return out + "=yend size=" + std::to_string(data.size()) + " crc32=" + crc + "\r\n.\r\n";
}

// An NNTP server on 127.0.0.1 with one group "a.b" of ARTICLES articles,
// each sent only once the test has released it, so the test decides how
// far the run is when it asks and when it answers. Every connection is
// served, each in a thread of its own.
class TPacedServer {
  public:
    TPacedServer() {
        Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~TPacedServer() {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Stopping = true;
        }
        Changed.notify_all();
        Acceptor.join();
        for (std::thread& t : Sessions) t.join();
    }
    std::string HostString() const { return Listener.HostString(); }
    bool Ok() const { return Listener.Ok; }
    // Articles up to last may be sent.
    void Release(int last) {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Released = std::max(Released, last);
        }
        Changed.notify_all();
    }
    // The "article N" commands received, in order.
    QStringList ArticleCommands() {
        std::lock_guard<std::mutex> guard(Lock);
        return Asked;
    }
    int Connections() {
        std::lock_guard<std::mutex> guard(Lock);
        return Accepted;
    }

  private:
    void AcceptLoop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (Stopping) return;
            }
            pollfd p{Listener.Fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = Listener.Accept();
            if (fd < 0) continue;
            std::lock_guard<std::mutex> guard(Lock);
            ++Accepted;
            Sessions.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }
    static void Send(int fd, const std::string& bytes) {
        for (size_t off = 0; off < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    std::string Reply(const std::string& line) {
        QString command = QString::fromStdString(line).trimmed();
        const QString verb = command.section(' ', 0, 0).toLower();
        if (verb == "mode") return "200 reader mode\r\n";
        if (verb == "group")
            return "211 " + std::to_string(ARTICLES) + " 1 " + std::to_string(ARTICLES) +
                   " a.b\r\n";
        if (verb == "xover") {
            const QString range = command.section(' ', 1, 1);
            const int first = std::max(1, range.section('-', 0, 0).toInt());
            const int last = range.contains('-') && !range.section('-', 1, 1).isEmpty()
                                 ? std::min(ARTICLES, range.section('-', 1, 1).toInt())
                                 : ARTICLES;
            std::string text = "224 overview follows\r\n";
            for (int i = first; i <= last; ++i)
                text += std::to_string(i) + "\t" + Name(i) + "\tp" + std::to_string(i) + "\td\t<" +
                        std::to_string(i) + "@paced>\t\t3000\t30\r\n";
            return text + ".\r\n";
        }
        if (verb == "article") {
            const int n = command.section(' ', 1, 1).toInt();
            std::unique_lock<std::mutex> guard(Lock);
            Asked << "article " + QString::number(n);
            if (n < 1 || n > ARTICLES) return "423 no such article\r\n";
            Changed.wait(guard, [&] { return Stopping || Released >= n; });
            if (Stopping) return "";
            return Article(n);
        }
        if (verb == "quit") return "205 bye\r\n";
        return "500 what?\r\n";
    }
    void Serve(int fd) {
        Send(fd, "200 paced server ready\r\n");
        std::string pending;
        char buf[4096];
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (Stopping) return;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 2);
                const std::string reply = Reply(line);
                Send(fd, reply);
                if (reply.rfind("205", 0) == 0) return;
            }
        }
    }

    zorvex::test::TLoopbackListener Listener;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Stopping = false;
    int Released = 0;
    int Accepted = 0;
    QStringList Asked;
    std::thread Acceptor;
    std::list<std::thread> Sessions;
};

QStringList Lines(TLinesModel* model) {
    QStringList lines;
    for (int r = 0; r < model->rowCount(); ++r) lines << model->TextAt(r);
    return lines;
}

int Count(TLinesModel* model, const QString& line) {
    return Lines(model).count(line);
}

QStringList ArticlesAsked(std::initializer_list<int> numbers) {
    QStringList asked;
    for (int n : numbers) asked << "article " + QString::number(n);
    return asked;
}

const char* const GRACEFUL =
    "This will cause Vantrel to disconnect after the current action has completed. Do you "
    "wish to auto-exit as well?";
const char* const AGAIN =
    "You are already connected -- do you want to disconnect and then connect again? ";
const char* const STOP_LINE = "Graceful disconnect requested; Shutting Down.";
const char* const FINISHED = "Finished all groups...";

}  // namespace

class LateQuestionTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The question is asked once article 1 is in; articles 2 and 3 arrive
    // while it stands open and article 4 is asked for; it is answered then
    // ("during") or after all five came and the run ended ("after").
    void runGoesOnWhileTheQuestionWaits_data() {
        QTest::addColumn<QString>("action");  // empty: no question, the run as it is
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("afterTheEnd");
        QTest::addColumn<int>("files");  // file1 .. fileN whole, nothing else
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("finished");  // "Finished all groups..." lines
        QTest::addColumn<bool>("stopped");  // the graceful stop's line
        QTest::addColumn<QString>("pointer");

        const QStringList all = ArticlesAsked({1, 2, 3, 4, 5});
        const QString end = "a.b 1 5";
        QTest::newRow("no question") << ""
                                     << "" << 0 << false << 5 << all << 1 << 1 << false << end;
        QTest::newRow("graceful, cancel during")
            << "gracefulDisconnect" << GRACEFUL << int(QMessageBox::Cancel) << false << 5 << all
            << 1 << 1 << false << end;
        QTest::newRow("graceful, cancel after")
            << "gracefulDisconnect" << GRACEFUL << int(QMessageBox::Cancel) << true << 5 << all << 1
            << 1 << false << end;
        // After the run ended by itself, No finds nothing to stop and leaves
        // no stop behind.
        QTest::newRow("graceful, no after")
            << "gracefulDisconnect" << GRACEFUL << int(QMessageBox::No) << true << 5 << all << 1
            << 1 << false << end;
        // During the run, No stops it once the article under way is in.
        QTest::newRow("graceful, no during")
            << "gracefulDisconnect" << GRACEFUL << int(QMessageBox::No) << false << 4
            << ArticlesAsked({1, 2, 3, 4}) << 1 << 0 << true << "a.b 1 4";
        QTest::newRow("connect again, no during") << "connect" << AGAIN << int(QMessageBox::No)
                                                  << false << 5 << all << 1 << 1 << false << end;
        QTest::newRow("connect again, no after") << "connect" << AGAIN << int(QMessageBox::No)
                                                 << true << 5 << all << 1 << 1 << false << end;
        // Yes during the run drops the connection that waits for article 4
        // and asks for it again on the new one.
        QTest::newRow("connect again, yes during")
            << "connect" << AGAIN << int(QMessageBox::Yes) << false << 5
            << ArticlesAsked({1, 2, 3, 4, 4, 5}) << 2 << 1 << false << end;
        // Yes after the end connects once more and finds nothing new.
        QTest::newRow("connect again, yes after") << "connect" << AGAIN << int(QMessageBox::Yes)
                                                  << true << 5 << all << 2 << 2 << false << end;
    }
    void runGoesOnWhileTheQuestionWaits() {
        QFETCH(QString, action);
        QFETCH(QString, question);
        QFETCH(int, button);
        QFETCH(bool, afterTheEnd);
        QFETCH(int, files);
        QFETCH(QStringList, asked);
        QFETCH(int, connections);
        QFETCH(int, finished);
        QFETCH(bool, stopped);
        QFETCH(QString, pointer);

        TPacedServer server;
        QVERIFY(server.Ok());
        TTempHome home;
        // No watchdog: an article the test holds back is no stall. The
        // articles asked for are counted: one request at a time.
        home.WriteSettings("[connection]\nhost=" + server.HostString() +
                           "\n[paths]\ndownload=" + home.File("dl") +
                           "\n[misc]\nmaintain_newsrc=0\nxover=1\nminfreespace=0\npipeline=1\n"
                           "[timeout]\ndelay=0\n[log]\ntrim_old_logs=0\n[tips]\nshowtips=0\n"
                           "[grouplist]\n0=a.b 1 0\n");
        auto desktop = StartDesktop(home, {"-noabout", "-auto"});
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        TNewsApp& engine = desktop->Engine();
        auto whole = [&](int n) {
            std::string bytes;
            return ReadWholeFile(home.File("dl/" + Name(n)), &bytes) && bytes == Data(n);
        };
        auto asking = [&](int n) { return server.ArticleCommands().size() >= n; };

        server.Release(1);
        QTRY_VERIFY_WITH_TIMEOUT(whole(1) && asking(2), WAIT_MS);

        QDialog* box = nullptr;
        if (!action.isEmpty()) {
            QAction* command = w.Action(action);
            QVERIFY2(command, qPrintable(action));
            command->trigger();
            box = OpenDialog(w);
            QVERIFY(box);
            QCOMPARE(OpenBoxText(w), question);
        }
        const int statusBefore = w.StatusModel()->rowCount();
        const int loggedBefore = w.LogModel()->rowCount();

        // The run goes on under the open box.
        server.Release(3);
        QTRY_VERIFY_WITH_TIMEOUT(whole(2) && whole(3) && asking(4), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(w.LogModel()->rowCount(), loggedBefore + 2, WAIT_MS);
        QVERIFY(w.StatusModel()->rowCount() > statusBefore);
        QVERIFY(Lines(w.LogModel()).filter(QString::fromStdString(Name(3))).size() == 1);
        if (box) {
            QCOMPARE(w.OpenDialog(), box);
            QVERIFY(box->isVisible());
        }

        if (box && !afterTheEnd) QVERIFY(Answer(w, QMessageBox::StandardButton(button)));
        server.Release(ARTICLES);
        if (box && afterTheEnd) {
            QTRY_VERIFY_WITH_TIMEOUT(
                Count(w.StatusModel(), FINISHED) == 1 && !engine.News().IsConnected(), WAIT_MS);
            QCOMPARE(w.OpenDialog(), box);
            QVERIFY(Answer(w, QMessageBox::StandardButton(button)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(Count(w.StatusModel(), FINISHED) == finished &&
                                     Count(w.StatusModel(), STOP_LINE) == int(stopped) &&
                                     server.Connections() == connections &&
                                     !engine.News().IsConnected(),
                                 WAIT_MS);
        QCOMPARE(server.ArticleCommands(), asked);
        QVERIFY(!engine.News().StopRequested());
        QVERIFY(!w.OpenDialog());

        for (int n = 1; n <= files; ++n) QVERIFY2(whole(n), Name(n).c_str());
        QCOMPARE(QDir(QString::fromStdString(home.File("dl"))).entryList(QDir::Files).size(),
                 files);
        QCOMPARE(Lines(w.LogModel()).filter(QRegularExpression("^\\[RECEIVED\\] ")).size(), files);

        // The pointer the program keeps, as the Exit command saves it.
        w.Action("exit")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(engine.Exited(), WAIT_MS);
        QCOMPARE(QString::fromStdString(home.Value("grouplist", "0")), pointer);
    }
};

QTEST_MAIN(LateQuestionTest)
#include "late_question_test.moc"
