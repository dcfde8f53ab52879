// zorvex-walk: connects to a news server, walks the given groups once,
// decodes what the articles carry into a download directory (one directory
// per group) and prints every status and log line of the engine.
//   zorvex-walk [--xhdr] [--user NAME --pass PASSWORD] [--download DIR] HOST[:PORT] GROUP...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/news.h"
#include "app/statuslog.h"
#include "app/view.h"
#include "decode/ncdc.h"
#include "library/eventloop.h"
#include "net/kvsocket.h"

namespace {

using namespace zorvex;

class TWalker : public TNews {
  public:
    TWalker(TPlainEventLoop& loop, TSettingsStore& settings, TStatusLog& log, TNewsView& view,
            TNewsStore& store)
        : TNews(settings, log, view, store), Loop(loop) {}

    int Articles = 0, Failed = 0;

    void ReportError(const char* where, int code, bool fatal) override {
        std::printf("error (%s): %s%s\n", where, SocketErrorName(code), fatal ? "" : " (later)");
        Failed = 1;
    }
    void ConnectionLost(int) override { Loop.Stop(); }
    void OnArticleEnd() override {
        ++Articles;
        TNews::OnArticleEnd();
    }
    void AllGroupsDone() override {
        TNewsIo::AllGroupsDone();
        Disconnect();
        Loop.Stop();
    }

  private:
    TPlainEventLoop& Loop;
};

int Usage() {
    std::fprintf(
        stderr,
        "usage: zorvex-walk [--xhdr] [--user NAME --pass PASSWORD] [--download DIR] HOST[:PORT] "
        "GROUP...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Settings are the defaults: no settings file is read or written.
    TSettingsStore settings("/dev/null/zorvex-walk.ini", TNoOtherSettingsKept::Instance());
    settings.LoadSettings();
    TSettings& s = settings.Settings();
    s.DownloadPath = "download";
    s.PathExpand = 3;
    s.LogEnabled = 0;
    s.Xover = 1;
    THeadlessView view;
    TDiagnosticLog diagnostics("diagnost.log");
    TStatusLog log(view, s, ".", diagnostics);
    TPlainEventLoop loop;
    TNewsStore store;
    TWalker walker(loop, settings, log, view, store);
    std::vector<const char*> rest;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--download") && i + 1 < argc) {
            s.DownloadPath = argv[++i];
        } else if (!std::strcmp(argv[i], "--xhdr")) {
            s.Xover = 0;
        } else if (!std::strcmp(argv[i], "--user") && i + 1 < argc) {
            s.AuthName = argv[++i];
        } else if (!std::strcmp(argv[i], "--pass") && i + 1 < argc) {
            s.AuthPassword = argv[++i];
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rest.size() < 2) return Usage();
    for (size_t i = 1; i < rest.size(); ++i) store.AddGroup(rest[i]);
    s.Host = rest[0];
    walker.AttachLoop(loop);
    if (!walker.Connect()) return 1;
    loop.Run();
    std::printf("%d articles fetched, %zu files decoded into %s\n", walker.Articles,
                walker.Driver().Received().size(), s.DownloadPath.c_str());
    return walker.Failed ? 1 : 0;
}
