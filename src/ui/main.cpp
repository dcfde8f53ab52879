// zorvex: the desktop program. The same engine as zorvexd, with the main
// window as its view. Started from a terminal it works in the current
// directory; started from the desktop menu (--menu, as the installed
// .desktop file does) in $XDG_DATA_HOME/zorvex.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "ui/desktop.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    QApplication qt(argc, argv);
    QApplication::setApplicationName("zorvex");
    QApplication::setQuitOnLastWindowClosed(false);  // closing is the Exit command

    // Qt took its own switches; the rest are the program's.
    std::vector<std::string> words;
    bool fromMenu = false;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (arg == "--menu")
            fromMenu = true;
        else
            words.push_back(arg.toLocal8Bit().toStdString());
    }
    std::string home = zorvex::WorkingDirectory();
    if (fromMenu) {
        std::string why;
        home = zorvex::MenuHomeDirectory(&why);
        if (home.empty() || chdir(home.c_str()) != 0) {
            std::fprintf(stderr, "zorvex: no home directory: %s\n", why.c_str());
            return 2;
        }
    }
    std::vector<const char*> argvOut{"zorvex"};
    for (const std::string& w : words) argvOut.push_back(w.c_str());
    zorvex::TStartup startup =
        zorvex::PrepareStartup(static_cast<int>(argvOut.size()), argvOut.data(), home);
    if (startup.HelpAsked) {
        std::fputs(zorvex::UsageText("zorvex").c_str(), stdout);
        return 0;
    }

    zorvex::TDesktop desktop(startup);
    zorvex::TStartResult started = desktop.Start();
    if (started.ExitCode != 0) {
        std::fprintf(stderr, "zorvex: %s\n", started.Error.c_str());
        return started.ExitCode;
    }
    QApplication::exec();
    desktop.Finish();
    std::string why;
    if (int code = desktop.Engine().ExitCodeAfterRun(&why); code != 0) {
        std::fprintf(stderr, "zorvex: %s\n", why.c_str());
        return code;
    }
    return 0;
}
