// desktop: the desktop program put together: the Qt loop, the main window
// as the engine's view, and the engine. main() and the tests build it the
// same way.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "app/newsapp.h"
#include "app/startup.h"
#include "ui/mainwindow.h"
#include "ui/qtloop.h"

namespace zorvex {

// The home directory of a program started from the desktop menu:
// $XDG_DATA_HOME/zorvex (~/.local/share/zorvex), created when missing.
// Empty, with why, when it cannot be made.
std::string MenuHomeDirectory(std::string* why);

class TDesktop {
  public:
    explicit TDesktop(const TStartup& startup);
    ~TDesktop();

    // Loads the settings and starts the engine; non-zero: the program ends
    // with result.Error. Then the window is shown as the switches say, with
    // the About box unless it is switched off or the run starts at once.
    TStartResult Start();
    // After the loop returned: the Exit command, when nothing ran it.
    void Finish();

    TQtEventLoop& Loop() { return EventLoop; }
    TMainWindow& Window() { return Main; }
    TNewsApp& Engine() { return *App; }

  private:
    TStartup Startup;
    TQtEventLoop EventLoop;
    TMainWindow Main{EventLoop};
    std::unique_ptr<TNewsApp> App;
};

}  // namespace zorvex
