// The header listing window against the private INN of scripts/inn-up.sh:
// a group's new headers loaded, one article rejected and another accepted
// in the window, then the download: the rejected one is never asked for,
// the accepted one is fetched. Skipped, with the reason, when
// ZORVEX_INN_ENV does not name the env file of a running INN.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/headermarks.h"
#include "app/news.h"
#include "app/newsapp.h"
#include "support/inn_env.h"
#include "ui/groupmodel.h"
#include "ui/headerwindow.h"
#include "ui/linesmodel.h"
#include "uitest.h"

using namespace zorvex;
using namespace zorvex::uitest;

namespace {

// Joins the process id and the milliseconds since the epoch, for example "hw-4242-1767261601000",
// so articles posted by an earlier run on the same server never match this run's names.
std::string UniqueTag() {
    return "hw-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch() /
                          std::chrono::milliseconds(1));
}

// The overview lines of group after number, as the server gives them.
std::vector<std::string> Overview(int port, const std::string& group, long long after) {
    // Each failed step returns what has been collected so far, which is empty before the listing
    // starts: a connection that is not Ok, a GROUP reply other than 211, or an XOVER reply other
    // than 224.
    test::TNntpLines nntp(port, "20");
    std::vector<std::string> lines;
    if (!nntp.Ok()) return lines;
    nntp.Send("GROUP " + group + "\r\n");
    if (nntp.ReadLine().rfind("211", 0) != 0) return lines;
    // The range is open-ended from after + 1, so after = 57 asks for "58-", which is every article
    // posted since that number.
    nntp.Send("XOVER " + std::to_string(after + 1) + "-\r\n");
    if (nntp.ReadLine().rfind("224", 0) != 0) return lines;
    for (std::string line = nntp.ReadLine(); line != "."; line = nntp.ReadLine()) {
        // An empty line ends the loop only once more than 10000 lines are held, so a read that
        // keeps returning nothing cannot grow the list without bound.
        if (line.empty() && lines.size() > 10000) break;
        lines.push_back(line);
    }
    nntp.Send("QUIT\r\n");
    return lines;
}

// Returns the text of each status row in row order, so the test can search for the "Asking for
// message" lines.
QStringList StatusLines(TMainWindow& w) {
    QStringList lines;
    for (int r = 0; r < w.StatusModel()->rowCount(); ++r) lines << w.StatusModel()->TextAt(r);
    return lines;
}

// Joins every news*.log file in the home directory in name order and skips any file that cannot be
// opened; the result is empty when there is no log yet.
QString DailyLog(const std::string& home) {
    QString text;
    const QString dir = QString::fromStdString(home);
    for (const QString& name : QDir(dir).entryList({"news*.log"}, QDir::Files, QDir::Name)) {
        QFile f(dir + "/" + name);
        if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
    }
    return text;
}

}  // namespace

// initTestCase sets Port and Group once, and the single test reads them.
class HeaderWindowInnTest : public QObject {
    Q_OBJECT

    int Port = 0;
    std::string Group;

  private Q_SLOTS:
    void initTestCase() {
        const char* envFile = std::getenv("ZORVEX_INN_ENV");
        if (!envFile || !*envFile)
            QSKIP(
                "ZORVEX_INN_ENV is not set: start INN with scripts/inn-up.sh and set it to "
                "the inn.env that script writes");
        std::map<std::string, std::string> env = test::ReadInnEnv(envFile);
        if (env.count("ZORVEX_INN_PORT") == 0)
            QSKIP(qPrintable(
                QString("INN is not running: %1 holds no ZORVEX_INN_PORT").arg(envFile)));
        if (env.count("ZORVEX_INN_HOST"))
            QCOMPARE(QString::fromStdString(env["ZORVEX_INN_HOST"]), QString("127.0.0.1"));
        // std::stoi throws if the port entry is not a number, which ends the run before any test
        // starts.
        Port = std::stoi(env["ZORVEX_INN_PORT"]);
        // ZORVEX_INN_GROUPS may list several names separated by whitespace; only the first one is
        // used.
        std::istringstream names(env["ZORVEX_INN_GROUPS"]);
        names >> Group;
        QVERIFY2(!Group.empty(), "no ZORVEX_INN_GROUPS in the env file");
        QVERIFY2(test::TGroupProbe(Port).Ok(), "INN does not answer on its port");
    }

    void rejectedIsNeverAskedForAcceptedIsFetched() {
        const std::string tag = UniqueTag();
        // Taken before posting, so the overview asked for from last + 1 holds the two new articles
        // and anything posted after them.
        long long last = test::TGroupProbe(Port).Last(Group);
        QVERIFY(last >= 0);
        const std::string rejectName = tag + "-rejected.bin", acceptName = tag + "-accepted.bin";
        for (const std::string& name : {rejectName, acceptName}) {
            // Each name is posted as a one-part yEnc article with a 3000-byte body. An empty
            // result means the post went through; otherwise the result is the failure text.
            const std::string posted = test::TGroupProbe(Port).PostYenc(
                Group, "header window " + name + " - \"" + name + "\" yEnc (1/1)", name,
                std::string(3000, 'z') + name);
            QVERIFY2(posted.empty(), posted.c_str());
        }

        TTempHome home;
        const std::string download = home.File("dl");
        QDir().mkpath(QString::fromStdString(download));
        // The grouplist entry carries the same last number, and xover=1 is set. The download
        // directory was made above because the accepted file is looked for there.
        home.WriteSettings("[connection]\nhost=127.0.0.1:" + std::to_string(Port) +
                           "\n[paths]\ndownload=" + download +
                           "\n[miscpref]\npathexpand=0\ncaseconvert=0\n"
                           "[misc]\nmaintain_newsrc=0\nxover=1\nminfreespace=0\n"
                           "[timeout]\ndelay=30\n[log]\ntrim_old_logs=0\n[grouplist]\n0=" +
                           Group + " 1 " + std::to_string(last) + "\n");
        auto desktop = StartDesktop(home);
        QVERIFY(desktop);
        TMainWindow& w = desktop->Window();
        TNewsStore& store = desktop->Engine().GroupStore();
        TNewsGroup* group = store.GetGroup(0);

        // The group's new headers, loaded before the walk as a load by the
        // walk leaves them.
        const std::vector<std::string> overview = Overview(Port, Group, last);
        // At least the two posted articles, and more if something else posted to the group at the
        // same time.
        QVERIFY(overview.size() >= 2);
        for (const std::string& line : overview) store.AddOverviewLine(group, line.c_str());
        store.SortHeaders(group);

        w.GroupView()->setCurrentIndex(w.GroupModel()->index(0));
        w.Action("headers")->trigger();
        THeaderWindow* headers = w.findChild<THeaderWindow*>();
        QVERIFY(headers);
        // Finds a row by a substring of its subject and gives -1 when no row matches; the check
        // below turns -1 into a failure.
        auto rowOf = [headers](const std::string& name) {
            for (int r = 0; r < headers->Model()->rowCount(); ++r)
                if (std::string(headers->Model()->HeaderAt(r)->Subject).find(name) !=
                    std::string::npos)
                    return r;
            return -1;
        };
        const int rejectRow = rowOf(rejectName), acceptRow = rowOf(acceptName);
        QVERIFY(rejectRow >= 0 && acceptRow >= 0);
        const THeader* rejected = headers->Model()->HeaderAt(rejectRow);
        const THeader* accepted = headers->Model()->HeaderAt(acceptRow);
        // Both rows are rejected first, then only the accepted row is selected and accepted. The
        // order leaves one row of each kind.
        headers->SelectRows({rejectRow, acceptRow});
        headers->Action("reject")->trigger();
        headers->SelectRows({acceptRow});
        headers->Action("accept")->trigger();
        // Column 1 is the Accept column; these checks prove the window shows both decisions before
        // the download starts.
        QCOMPARE(headers->Model()
                     ->data(headers->Model()->index(rejectRow, 1), Qt::DisplayRole)
                     .toString(),
                 QString("[Reject]"));
        QCOMPARE(headers->Model()
                     ->data(headers->Model()->index(acceptRow, 1), Qt::DisplayRole)
                     .toString(),
                 QString("[Accept]"));

        // The download, with the window open.
        w.Action("connect")->trigger();
        const QString acceptedFile = QString::fromStdString(download + "/" + acceptName);
        // Waits up to 60 s for the walk to write the accepted article.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(acceptedFile), 60000);
        // The rejected article leaves no file, so the "[REJECTED] n:" line in the daily log shows
        // that the walk has passed it. Waiting for that line makes the status checks below
        // meaningful.
        const QString rejectLine = QString("[REJECTED] %1:").arg(rejected->Number);
        QTRY_VERIFY_WITH_TIMEOUT(DailyLog(home.Path()).contains(rejectLine), 30000);
        w.Action("disconnect")->trigger();

        // On failure, the whole status list is printed so the missing or unexpected "Asking" line
        // can be seen.
        const QStringList status = StatusLines(w);
        QVERIFY2(!status.contains(QString("Asking for message #%1").arg(rejected->Number)),
                 qPrintable(status.join('\n')));
        QVERIFY2(status.contains(QString("Asking for message #%1").arg(accepted->Number)),
                 qPrintable(status.join('\n')));
        // Nothing may be written for the rejected name, even under the download path.
        QVERIFY(!QFile::exists(QString::fromStdString(download + "/" + rejectName)));
        // The walk's marks reached the window's rows.
        QCOMPARE(headers->Model()
                     ->data(headers->Model()->index(acceptRow, 0), Qt::DisplayRole)
                     .toString(),
                 QString("[Seen]"));
        // The window is closed before the desktop goes out of scope at the end of the test.
        headers->close();
    }
};

QTEST_MAIN(HeaderWindowInnTest)
#include "headerwindow_inn_test.moc"
