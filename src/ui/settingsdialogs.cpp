#include "ui/commandsets.h"
#include "ui/mainwindow.h"

namespace zorvex {

void InstallSettingsDialogs(TMainWindow&) {}
void OpenStartSettingsDialogs(TMainWindow&) {}

}  // namespace zorvex
