// The desktop program against the private INN of scripts/inn-up.sh, run as
// a user runs it: "zorvex -noabout -auto -autoexit" must leave exactly what
// "zorvexd -auto -autoexit" leaves with the same settings (the same files,
// the same daily log, the same pointers), and started from the desktop menu
// it works in $XDG_DATA_HOME/zorvex. Skipped, with the reason, when
// ZORVEX_INN_ENV does not name the env file of a running INN.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "library/profile.h"
#include "support/child.h"
#include "support/inn_env.h"
#include "support/samples.h"
#include "support/tempdir.h"

using namespace zorvex;
using namespace zorvex::test;

namespace {

constexpr auto RUN_LIMIT = std::chrono::seconds(120);

using TTree = std::map<QString, QByteArray>;  // path below the root -> sha256 in hex

// Every file below root with its sha256; empty when root is missing.
TTree Tree(const std::string& root) {
    TTree tree;
    const QString base = QString::fromStdString(root);
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QByteArray sum = "<unreadable>";
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&f);
            sum = hash.result().toHex();
        }
        tree[QDir(base).relativeFilePath(path)] = sum;
    }
    return tree;
}

QString Describe(const TTree& tree) {
    QStringList lines;
    for (const auto& [path, sum] : tree) lines << path + "  " + QString::fromLatin1(sum);
    return lines.join('\n');
}

QStringList SplitLines(const std::string& text) {
    QStringList lines = QString::fromStdString(text).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

// The lines of the daily logs in home (news*.log), the home directory's path
// written as "<home>" so two homes compare. A leading time of day, when a
// line carries one, is cut off: two runs never share their times.
QStringList DailyLogLines(const std::string& home, QStringList* names) {
    QStringList lines;
    const QString dir = QString::fromStdString(home);
    const QStringList logs = QDir(dir).entryList({"news*.log"}, QDir::Files, QDir::Name);
    if (names) *names = logs;
    static const QRegularExpression time("^\\d\\d:\\d\\d(:\\d\\d)?(\\.\\d+)? ");
    for (const QString& name : logs) {
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (QString line : SplitLines(f.readAll().toStdString())) {
            line.replace(dir, "<home>");
            line.remove(time);
            lines << line;
        }
    }
    return lines;
}

// [grouplist] of a settings file: key -> "NAME FLAG POINTER", keys 0, 1, ...
// up to the first one missing.
QStringList GroupList(const std::string& iniPath) {
    TProfile profile;
    QStringList entries;
    if (!profile.Load(iniPath)) return {"<" + QString::fromStdString(iniPath) + " unreadable>"};
    for (int key = 0;; ++key) {
        std::optional<std::string> value = profile.Get("grouplist", std::to_string(key));
        if (!value || value->empty()) break;
        entries << QString::fromStdString(*value);
    }
    return entries;
}

std::string EnvFile() {
    const char* path = std::getenv("ZORVEX_INN_ENV");
    return path ? path : "";
}

struct TProgramRun {
    int Exit = -1;
    std::string Out, Err;
};

// program with args in home, its output kept in capture; the children never
// see a coordinator the user runs.
TProgramRun RunProgram(const char* program, const std::vector<std::string>& args,
                       const std::string& home, const std::string& capture,
                       std::vector<std::string> env = {}) {
    env.push_back("XDG_RUNTIME_DIR=" + capture + "/no-coordinator");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    TChild child = SpawnChild(program, args, home, capture, env);
    TProgramRun run;
    run.Exit = WaitForExit(child.Pid, RUN_LIMIT);
    run.Out = child.Out();
    run.Err = child.Err();
    return run;
}

QByteArray Said(const char* who, const TProgramRun& run) {
    std::string out = run.Out.size() > 4000 ? "..." + run.Out.substr(run.Out.size() - 4000)
                                            : run.Out;
    return QByteArray(who) + ": exit " + QByteArray::number(run.Exit) + "\n--- stdout ---\n" +
           QByteArray::fromStdString(out) + "--- stderr ---\n" +
           QByteArray::fromStdString(run.Err);
}

std::string UniqueTag(const char* prefix) {
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::system_clock::now().time_since_epoch() /
                          std::chrono::milliseconds(1));
}

}  // namespace

class ZorvexInnTest : public QObject {
    Q_OBJECT

    std::map<std::string, std::string> Env;
    std::string Host;
    int Port = 0;
    std::vector<std::string> Groups;

    // The last article number of every group, -1 where GROUP failed.
    std::map<std::string, long long> LastNumbers() {
        std::map<std::string, long long> last;
        TGroupProbe probe(Port);
        for (const std::string& g : Groups) last[g] = probe.Ok() ? probe.Last(g) : -1;
        return last;
    }

    // The one settings file of both programs but for its home.
    std::string Settings(const std::string& home,
                         const std::map<std::string, long long>& pointers) const {
        std::string ini = "[connection]\nhost=" + Host + ":" + std::to_string(Port) +
                          "\n[paths]\ndownload=" + home +
                          "/dl\n[miscpref]\npathexpand=3\ncaseconvert=0\n"
                          "[misc]\nmaintain_newsrc=0\nxover=1\nminfreespace=0\n"
                          "[timeout]\ndelay=30\n[log]\ntrim_old_logs=0\n[grouplist]\n";
        int key = 0;
        for (const std::string& g : Groups)
            ini += std::to_string(key++) + "=" + g + " 1 " + std::to_string(pointers.at(g)) + "\n";
        return ini;
    }

    static void Write(const std::string& path, const std::string& text) {
        QFile f(QString::fromStdString(path));
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), path.c_str());
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

  private Q_SLOTS:
    void initTestCase() {
        const std::string envFile = EnvFile();
        if (envFile.empty())
            QSKIP("ZORVEX_INN_ENV is not set: start INN with scripts/inn-up.sh and set it to "
                  "the inn.env that script writes");
        Env = ReadInnEnv(envFile);
        if (Env.count("ZORVEX_INN_PORT") == 0)
            QSKIP(qPrintable("INN is not running: " + QString::fromStdString(envFile) +
                             " is missing or holds no ZORVEX_INN_PORT (scripts/inn-up.sh "
                             "writes it)"));
        Host = Env.count("ZORVEX_INN_HOST") ? Env["ZORVEX_INN_HOST"] : "127.0.0.1";
        QCOMPARE(QString::fromStdString(Host), QString("127.0.0.1"));  // never elsewhere
        Port = std::stoi(Env["ZORVEX_INN_PORT"]);
        std::istringstream names(Env["ZORVEX_INN_GROUPS"]);
        for (std::string g; names >> g;) Groups.push_back(g);
        QVERIFY2(!Groups.empty(), "no ZORVEX_INN_GROUPS in the env file");
        QVERIFY2(TGroupProbe(Port).Ok(), "INN does not answer on its port");
    }

    // The same settings, the same new posts: both programs fetch the same
    // files into the same tree, log the same lines and save the same
    // pointers, and both end by themselves with 0.
    void desktopAndHeadlessLeaveTheSameRun() {
        TTempDir desktopHome, headlessHome, capture;
        const std::map<std::string, long long> before = LastNumbers();
        for (const auto& [group, last] : before)
            QVERIFY2(last >= 0, ("GROUP " + group + " failed").c_str());

        const std::string samplesDir = capture.Path() + "/samples";
        std::vector<TSample> samples;
        const std::string posted = PostSampleSet(ZORVEX_SOURCE_DIR, EnvFile(), UniqueTag("zi"),
                                                 samplesDir, &samples);
        QVERIFY2(posted.empty(), posted.c_str());
        const std::map<std::string, long long> after = LastNumbers();

        Write(desktopHome.File("vantrel.ini"), Settings(desktopHome.Path(), before));
        Write(headlessHome.File("vantrel.ini"), Settings(headlessHome.Path(), before));
        QDir().mkpath(QString::fromStdString(capture.Path() + "/desktop"));
        QDir().mkpath(QString::fromStdString(capture.Path() + "/headless"));
        const TProgramRun desktop = RunProgram(ZORVEX_ZORVEX, {"-noabout", "-auto", "-autoexit"},
                                               desktopHome.Path(), capture.Path() + "/desktop");
        const TProgramRun headless = RunProgram(ZORVEX_ZORVEXD, {"-auto", "-autoexit"},
                                                headlessHome.Path(), capture.Path() + "/headless");
        QVERIFY2(desktop.Exit == 0, Said("zorvex", desktop).constData());
        QVERIFY2(headless.Exit == 0, Said("zorvexd", headless).constData());

        // What the posts should make: every file whole but the cut-short one.
        TTree want;
        QStringList cutShort;
        for (const TSample& s : samples) {
            if (s.Expect == "no-file") continue;
            for (const std::string& group : s.Groups) {
                const QString path = QString::fromStdString("dl/" + group + "/" + s.Name);
                if (s.Expect == "incomplete")
                    cutShort << path;
                else
                    want[path] = QByteArray::fromStdString(s.Sha256);
            }
        }
        QVERIFY(!want.empty());
        auto downloads = [](const std::string& home) {
            TTree tree;
            for (const auto& [path, sum] : Tree(home))
                if (path.startsWith("dl/")) tree[path] = sum;
            return tree;
        };
        const TTree desktopTree = downloads(desktopHome.Path());
        const TTree headlessTree = downloads(headlessHome.Path());
        QVERIFY2(desktopTree == headlessTree,
                 qPrintable("zorvex:\n" + Describe(desktopTree) + "\nzorvexd:\n" +
                            Describe(headlessTree)));
        TTree whole = desktopTree;
        for (const QString& path : cutShort) QVERIFY2(whole.erase(path) == 1, qPrintable(path));
        QVERIFY2(whole == want,
                 qPrintable("got:\n" + Describe(whole) + "\nwanted:\n" + Describe(want)));

        QStringList desktopLogs, headlessLogs;
        const QStringList desktopLog = DailyLogLines(desktopHome.Path(), &desktopLogs);
        const QStringList headlessLog = DailyLogLines(headlessHome.Path(), &headlessLogs);
        QCOMPARE(desktopLogs, headlessLogs);
        QCOMPARE(desktopLog, headlessLog);
        // One result line per file made.
        const QStringList results = desktopLog.filter(
            QRegularExpression("^\\[[A-Z ]+\\] (\\(\\d+ errors\\) )?<home>/dl/"));
        QVERIFY2(results.size() == int(want.size() + cutShort.size()),
                 qPrintable(desktopLog.join('\n')));

        QStringList wantPointers;
        for (const std::string& g : Groups)
            wantPointers << QString::fromStdString(g + " 1 " + std::to_string(after.at(g)));
        QCOMPARE(GroupList(desktopHome.File("vantrel.ini")), wantPointers);
        QCOMPARE(GroupList(headlessHome.File("vantrel.ini")), wantPointers);
    }

    // Started from the menu the program makes $XDG_DATA_HOME/zorvex (or
    // takes it as it is) and works there, not in the directory it was
    // started from; its settings come from -i.
    void menuStartWorksInTheDataHome_data() {
        QTest::addColumn<bool>("homeExists");
        QTest::newRow("made") << false;
        QTest::newRow("already there") << true;
    }
    void menuStartWorksInTheDataHome() {
        QFETCH(bool, homeExists);
        TTempDir base, startDir;
        const std::string group = Groups.back();
        const std::string data = base.Path() + "/share/data";  // neither level there yet
        const std::string home = data + "/zorvex";
        if (homeExists) {
            QVERIFY(QDir().mkpath(QString::fromStdString(home)));
            Write(home + "/keep.txt", "kept\n");
        }
        long long last = -1;
        const std::string name = "menu-" + UniqueTag("m") + ".bin";
        {
            TGroupProbe probe(Port);
            last = probe.Last(group);
            QVERIFY2(last >= 0, ("GROUP " + group).c_str());
            const std::string refused =
                probe.PostYenc(group, "Zorvex menu start - \"" + name + "\" yEnc (1/1)", name,
                               Noise(4000, 11));
            QVERIFY2(refused.empty(), refused.c_str());
        }
        const std::string ini = base.File("menu.ini");
        Write(ini, "[connection]\nhost=" + Host + ":" + std::to_string(Port) +
                       "\n[paths]\ndownload=" + base.Path() +
                       "/dl\n[miscpref]\npathexpand=0\n[misc]\nmaintain_newsrc=0\nxover=1\n"
                       "minfreespace=0\n[log]\ntrim_old_logs=0\n[grouplist]\n0=" +
                       group + " 1 " + std::to_string(last) + "\n");
        const TProgramRun run =
            RunProgram(ZORVEX_ZORVEX, {"--menu", "-noabout", "-auto", "-autoexit", "-i", ini},
                       startDir.Path(), base.Path(), {"XDG_DATA_HOME=" + data});
        QVERIFY2(run.Exit == 0, Said("zorvex --menu", run).constData());

        QStringList logs;
        const QStringList lines = DailyLogLines(home, &logs);
        QCOMPARE(logs.size(), 1);
        const QString received = QString::fromStdString("[RECEIVED] " + base.Path() + "/dl/" + name +
                                                         " " + group + " ");
        QVERIFY2(lines.filter(QRegularExpression("^" + QRegularExpression::escape(received)))
                         .size() == 1,
                 qPrintable(lines.join('\n')));
        QCOMPARE(Tree(base.Path() + "/dl").size(), size_t(1));
        if (homeExists) QVERIFY(QFile::exists(QString::fromStdString(home + "/keep.txt")));
        // Nothing in the directory it was started from.
        QVERIFY2(Tree(startDir.Path()).empty(), qPrintable(Describe(Tree(startDir.Path()))));
    }
};

QTEST_GUILESS_MAIN(ZorvexInnTest)
#include "zorvex_inn_test.moc"
