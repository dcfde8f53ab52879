// zorvex-coordinator: keeps one pair of dupe tables and one daily log for
// every copy of zorvexd (or the desktop program) on this machine, so that
// what one copy took the others leave alone. It runs in the foreground in
// its working directory (dupesubj.lst, dupefile.lst, newsMMDD.log), prints
// what it does, and saves its tables and ends on SIGTERM, SIGINT or SIGHUP.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dupe/coordclient.h"
#include "dupe/coordserver.h"
#include "library/profile.h"
#include "library/statussink.h"

namespace {

using namespace zorvex;

constexpr int EXIT_UNUSABLE = 2;

class TStdoutSink final : public TStatusSink {
  public:
    void PrintStatus(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

TCoordServer* Running = nullptr;

extern "C" void OnStopSignal(int) {
    if (Running) Running->Stop();
}

std::string Usage() {
    return "usage: zorvex-coordinator [-i FILE] [-d DIR]\n"
           "  -i FILE  table sizes and match rules from [dupe] and [dupe_file] of FILE\n"
           "           (default: vantrel.ini in the working directory, when it is there)\n"
           "  -d DIR   the directory of the sockets (default: " +
           CoordinatorDirectory() +
           ")\n"
           "  -h       this text\n"
           "The shared tables (dupesubj.lst, dupefile.lst) and the daily log (newsMMDD.log)\n"
           "live in the working directory. SIGTERM, SIGINT or SIGHUP saves and ends.\n";
}

std::string WorkingDirectory() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return ".";
    return path;
}

std::string MatchText(uint32_t match) {
    std::string text;
    if (match & DUPE_MATCH_FROM) text += "from";
    if (match & DUPE_MATCH_LINES) text += text.empty() ? "lines" : ", lines";
    return text.empty() ? "key only" : text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile;
    bool settingsNamed = false;
    std::string directory = CoordinatorDirectory();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        if ((arg == "-i" || arg == "-d") && i + 1 < argc) {
            (arg == "-i" ? settingsFile : directory) = argv[++i];
            settingsNamed = settingsNamed || arg == "-i";
            continue;
        }
        std::fprintf(stderr, "zorvex-coordinator: unknown or incomplete argument \"%s\"\n%s",
                     argv[i], Usage().c_str());
        return EXIT_UNUSABLE;
    }

    const std::string home = WorkingDirectory();
    if (!settingsNamed) settingsFile = home + "/vantrel.ini";
    TProfile profile;
    // A file named on the command line must be there; the default may not be.
    if ((settingsNamed && access(settingsFile.c_str(), F_OK) != 0) || !profile.Load(settingsFile)) {
        std::fprintf(stderr, "zorvex-coordinator: cannot read the settings file %s\n",
                     settingsFile.c_str());
        return EXIT_UNUSABLE;
    }

    signal(SIGPIPE, SIG_IGN);
    TStdoutSink out;
    const TDupeSettings settings = CoordDupeSettings(profile);
    TCoordShared shared(home, settings, out);
    TCoordServer server(shared, directory, out);
    std::string why;
    if (!server.Open(&why)) {
        std::fprintf(stderr, "zorvex-coordinator: %s\n", why.c_str());
        return EXIT_UNUSABLE;
    }
    out.PrintStatus("Subject table: " + std::to_string(settings.SubjectSize) + " entries, " +
                    MatchText(settings.SubjectMatch) +
                    "; file table: " + std::to_string(settings.FileSize) + " entries, " +
                    MatchText(settings.FileMatch));
    shared.Load();

    Running = &server;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);

    const bool served = server.Run();
    out.PrintStatus("Stopping");
    const bool saved = shared.Save();
    return served && saved ? 0 : 1;
}
