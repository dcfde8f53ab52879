#include "ui/commandsets.h"
#include "ui/mainwindow.h"

namespace zorvex {

void InstallSelectionDialogs(TMainWindow&) {}

}  // namespace zorvex
