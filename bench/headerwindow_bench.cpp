// The header listing window on a full group: 32,000 headers (posters
// repeating, a few lockout and keyword patterns, both dupe tables filled).
// Goals on the development machine: opening the window (model, views and
// the first marks) under 300 ms, a refresh of every mark under 50 ms.
// Runs on the offscreen platform; needs a QApplication, hence its own main.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <memory>
#include <string>

#include "app/newsapp.h"
#include "app/startup.h"
#include "dupe/dupetable.h"
#include "select/lockout.h"
#include "ui/desktop.h"
#include "ui/headerwindow.h"
#include "ui/mainwindow.h"

using namespace zorvex;

namespace {

// 32000 headers spread over 700 posters, so each poster appears about 46 times.
constexpr int HEADERS = 32000;
constexpr int POSTERS = 700;

struct TBenchProgram {
    std::string Home;
    std::unique_ptr<TDesktop> Desktop;
    TNewsGroup* Group = nullptr;

    TBenchProgram() {
        char name[] = "/tmp/zorvex-bench-XXXXXX";
        // mkdtemp fills in the X's in place. If it fails, the program's home falls back to /tmp.
        Home = mkdtemp(name) ? name : "/tmp";
        QFile ini(QString::fromStdString(Home + "/vantrel.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(
            "[connection]\nhost=127.0.0.1:9\n[grouplist]\n0=alt.binaries.bench 1 0\n"
            "[misc]\nmaxxref=3\n[dupe_file]\nenabled=1\n");
        ini.close();
        // Moves into the home directory so relative paths used by the program resolve there.
        if (chdir(Home.c_str()) != 0) std::perror(Home.c_str());
        const char* argv[] = {"zorvex", "-noabout"};
        Desktop = std::make_unique<TDesktop>(PrepareStartup(2, argv, Home));
        if (Desktop->Start().ExitCode != 0) std::abort();
        TNewsApp& app = Desktop->Engine();
        TNewsStore& store = app.GroupStore();
        // Index 0 is the one group listed in the settings file.
        Group = store.GetGroup(0);
        char line[512];
        for (int n = 1; n <= HEADERS; ++n) {
            // Poster index in 0 to 699. For example, n=1 gives 7919 % 700 = 219.
            const int poster = (n * 7919) % POSTERS;
            // A set changes every 20 headers, and the time runs through minutes and seconds. For
            // example, n=61 gives set 3, img00061.jpg, part 2/20, 10:01:01.
            std::snprintf(line, sizeof line,
                          "%d\tpicture set %d - img%05d.jpg (%d/%d)\tposter%d@example.com\t"
                          "Thu, 01 Jan 2026 10:%02d:%02d +0000\t<%d@x>\t\t50000\t%d",
                          n, n / 20, n, n % 20 + 1, 20, poster, (n / 60) % 60, n % 60, n,
                          40 + n % 3000);
            store.AddOverviewLine(Group, line);
            // Every 11th header lists four groups, one more than maxxref=3 in the settings.
            std::snprintf(line, sizeof line,
                          "%d news.example alt.binaries.bench:%d other.group:%d%s", n, n, n,
                          n % 11 == 0 ? " third.group:1 fourth.group:2" : "");
            store.AddFieldLine(Group, FIELD_XREF, line);
            std::snprintf(line, sizeof line, "%d host%d.example.net", n, n % 97);
            store.AddFieldLine(Group, FIELD_POSTING_HOST, line);
        }
        // Sorted before the dupe loop, which walks SortedHead through NumberNext.
        store.SortHeaders(Group);
        app.Lockouts().LoadFromText(
            "POSTER All-Groups 0 poster1[0-9]@example\n"
            "POSTER alt.binaries.bench 0 poster6*@\n"
            "SUBJECT All-Groups 0 set 7\n"
            "HOST All-Groups 0 host13.example\n"
            "XREF All-Groups 1 fourth.group\n"
            "KEYWORDS alt.binaries.bench 0 img0\n"
            "KEYWORDS All-Groups 0 poster2\n");
        // Both dupe tables hold a part of what the group has.
        for (THeader* h = Group->SortedHead; h; h = h->NumberNext) {
            // About one header in five goes into the subject table and one in seven into the file
            // table, so some headers match both.
            if (h->Number % 5 == 0) app.Dupes().AddSubject(*h);
            if (h->Number % 7 == 0)
                app.Dupes().AddFile("img" + std::to_string(100000 + h->Number).substr(1) + ".jpg",
                                    *h);
        }
    }
    ~TBenchProgram() {
        // The program is shut down before its home directory is removed.
        Desktop.reset();
        QDir(QString::fromStdString(Home)).removeRecursively();
    }
    // Clearing every header's flags makes each window compute its marks afresh.
    void ClearFlags() {
        for (THeader* h = Group->SortedHead; h; h = h->NumberNext) h->Flags = 0;
    }
};

// Built in main after the QApplication and the benchmark setup, and shared by both benchmarks.
TBenchProgram* Program = nullptr;

// Times building, showing and the first event pass. Deleting the window is not timed.
void BM_OpenHeaderWindow(benchmark::State& state) {
    TBenchProgram& p = *Program;
    for (auto _ : state) {
        state.PauseTiming();
        p.ClearFlags();
        state.ResumeTiming();
        auto* window = new THeaderWindow(p.Desktop->Window(), p.Desktop->Engine(), *p.Group);
        window->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window->Model()->rowCount());
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["headers"] = HEADERS;
}
BENCHMARK(BM_OpenHeaderWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// Opening the window is outside the loop, so each iteration times only a Refresh and the events it
// posts.
void BM_RefreshAllMarks(benchmark::State& state) {
    TBenchProgram& p = *Program;
    p.ClearFlags();
    auto* window = new THeaderWindow(p.Desktop->Window(), p.Desktop->Engine(), *p.Group);
    window->show();
    QApplication::processEvents();
    for (auto _ : state) {
        window->Refresh();
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(window->Model()->rowCount());
    delete window;
    QApplication::processEvents();
}
BENCHMARK(BM_RefreshAllMarks)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // The last argument of 0 keeps a platform already set in the environment. The variable must be
    // set before the QApplication is built.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Built after argument checking, so bad arguments exit before the 32000 headers are loaded.
    Program = new TBenchProgram;
    benchmark::RunSpecifiedBenchmarks();
    delete Program;
    benchmark::Shutdown();
    return 0;
}
