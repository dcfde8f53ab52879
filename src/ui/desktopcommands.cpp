#include "ui/commandsets.h"
#include "ui/mainwindow.h"

namespace zorvex {

void InstallDesktopCommands(TMainWindow&) {}
void OpenStartDesktopWindows(TMainWindow&) {}

}  // namespace zorvex
