/*
 * Finds or creates the per-user data directory and assembles the desktop program from a Qt event
 * loop, the main window and the engine. TDesktop builds the engine around the window and loop.
 * Start hands the engine the screen and font facts, and shows the attached window only after the
 * engine has started. Finish runs Exit after the loop has returned, if nothing else did. Teardown
 * detaches the window before the engine is destroyed.
 */
#include "ui/desktop.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/commandsets.h"

namespace zorvex {

std::string MenuHomeDirectory(std::string* why) {
    std::string base;
    // Only absolute values count; a relative or empty variable falls through to the next choice.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        *why = "neither XDG_DATA_HOME nor HOME names a directory";
        return {};
    }
    // Each level, since a fresh account may not have ~/.local/share yet.
    for (size_t slash = base.find('/', 1);; slash = base.find('/', slash + 1)) {
        // The search begins at 1 to skip the root. For /home/u/.local/share it makes /home,
        // /home/u, /home/u/.local and then the whole path, accepting EEXIST at every level.
        std::string part = slash == std::string::npos ? base : base.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "cannot create " + part + ": " + std::strerror(errno);
            return {};
        }
        if (slash == std::string::npos) break;
    }
    std::string dir = base + "/zorvex";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create " + dir + ": " + std::strerror(errno);
        return {};
    }
    return dir;
}

TDesktop::TDesktop(const TStartup& startup) : Startup(startup) {
    App = std::make_unique<TNewsApp>(Startup, Main, EventLoop);
}

TDesktop::~TDesktop() {
    // The engine goes first: it still talks to the window as it shuts
    // down; the window's group list follows the engine's store, so it
    // lets go of it before.
    Main.Detach();
    App.reset();
}

TStartResult TDesktop::Start() {
    TDisplayFacts display;
    if (QScreen* screen = QApplication::primaryScreen()) {
        display.ScreenWidth = screen->geometry().width();
        display.ScreenHeight = screen->geometry().height();
        display.DotsPerInchY = static_cast<int>(screen->logicalDotsPerInchY());
    }
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    display.SystemFont.FaceName = system.family().toStdString().substr(0, 31);
    // Converts point size to pixels and negates it: 10 pt at 96 dots per inch gives -960 / 72,
    // truncated to -13.
    display.SystemFont.Height = -system.pointSize() * display.DotsPerInchY / 72;
    TStartResult result = App->Start(display, true);
    // On failure the window is never attached or shown.
    if (result.ExitCode != 0) return result;
    Main.Attach(*App);
    if (App->StartupValues().Switches.MinTaskbar)
        Main.showMinimized();
    else
        Main.show();
    OpenStartSettingsDialogs(Main);
    OpenStartDesktopWindows(Main);
    return result;
}

void TDesktop::Finish() {
    if (!App->Exited()) App->Exit();
}

}  // namespace zorvex
