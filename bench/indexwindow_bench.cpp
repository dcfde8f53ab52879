// The thumbnail index of a directory of 1,000 JPEGs (640 x 480, written
// by the engine's JPEG writer): the time from opening the window to the
// first screen's thumbnails all shown, and a scroll through the whole list
// (which must never wait on a load: each step returns before its
// thumbnails are read). Goal on the development machine: the first screen
// under 1 s. Runs on the offscreen platform; needs a QApplication, hence
// its own main.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <cstdio>
#include <memory>
#include <string>

#include "app/newsapp.h"
#include "app/startup.h"
#include "image/jpegsave.h"
#include "ui/desktop.h"
#include "ui/indexwindow.h"
#include "ui/mainwindow.h"

using namespace zorvex;

namespace {

constexpr int PICTURES = 1000;
constexpr int VARIANTS = 8;

struct TBenchProgram {
    std::string Home, Dir;
    std::unique_ptr<TDesktop> Desktop;

    TBenchProgram() {
        char name[] = "/tmp/zorvex-bench-XXXXXX";
        Home = mkdtemp(name) ? name : "/tmp";
        Dir = Home + "/pictures";
        QDir().mkpath(QString::fromStdString(Dir));
        // A few different pictures, each written many times over.
        std::string jpegs[VARIANTS];
        for (int v = 0; v < VARIANTS; ++v) {
            TBitmap b;
            b.Width = 640;
            b.Height = 480;
            b.Pixels.resize(size_t(b.Width) * b.Height * 3);
            for (int y = 0; y < b.Height; ++y)
                for (int x = 0; x < b.Width; ++x) {
                    uint8_t* p = b.Row(y) + x * 3;
                    p[0] = uint8_t(x + v * 31);
                    p[1] = uint8_t(y * 2 + v * 17);
                    p[2] = uint8_t((x ^ y) + v * 53);
                }
            std::string error;
            if (!EncodeJpeg(b, 85, "", &jpegs[v], &error)) std::abort();
        }
        for (int i = 0; i < PICTURES; ++i) {
            char file[64];
            std::snprintf(file, sizeof file, "/photo%04d.jpg", i);
            QFile f(QString::fromStdString(Dir + file));
            if (!f.open(QIODevice::WriteOnly)) std::abort();
            f.write(jpegs[i % VARIANTS].data(), qint64(jpegs[i % VARIANTS].size()));
        }
        QFile ini(QString::fromStdString(Home + "/vantrel.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(
            ("[connection]\nhost=127.0.0.1:9\n[paths]\ndownload=" + Dir + "\n[tips]\nshowtips=0\n")
                .c_str());
        ini.close();
        if (chdir(Home.c_str()) != 0) std::perror(Home.c_str());
        const char* argv[] = {"zorvex", "-noabout"};
        Desktop = std::make_unique<TDesktop>(PrepareStartup(2, argv, Home));
        if (Desktop->Start().ExitCode != 0) std::abort();
    }
    ~TBenchProgram() {
        Desktop.reset();
        QDir(QString::fromStdString(Home)).removeRecursively();
    }
    TIndexWindow* Open() {
        auto* w = new TIndexWindow(Desktop->Window(), QString::fromStdString(Dir));
        w->resize(1024, 768);
        w->show();
        return w;
    }
};

TBenchProgram* Program = nullptr;

bool FirstScreenShown(TIndexWindow* w) {
    const QList<int> rows = w->VisibleRows();
    if (rows.isEmpty()) return false;
    for (int row : rows)
        if (!w->Model()->Has(row)) return false;
    return true;
}

void BM_IndexFirstScreen(benchmark::State& state) {
    TBenchProgram& p = *Program;
    int shown = 0;
    for (auto _ : state) {
        TIndexWindow* w = p.Open();
        while (!FirstScreenShown(w)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        shown = static_cast<int>(w->VisibleRows().size());
        state.PauseTiming();
        delete w;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["pictures"] = PICTURES;
    state.counters["first_screen"] = shown;
}
BENCHMARK(BM_IndexFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One step of the scroll bar and the refill it makes: the time the window
// is busy, not the loads it asks for.
void BM_IndexScrollStep(benchmark::State& state) {
    TBenchProgram& p = *Program;
    TIndexWindow* w = p.Open();
    while (!FirstScreenShown(w)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QScrollBar* bar = w->List()->verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        value = value >= bar->maximum() ? 0 : value + bar->pageStep();
        bar->setValue(value);
        w->Fill();
        QApplication::processEvents();
    }
    state.counters["bitmaps_held"] = double(w->Model()->Cache().BitmapsHeld());
    delete w;
    QApplication::processEvents();
}
BENCHMARK(BM_IndexScrollStep)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Program = new TBenchProgram;
    benchmark::RunSpecifiedBenchmarks();
    delete Program;
    benchmark::Shutdown();
    return 0;
}
