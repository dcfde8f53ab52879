#include "ui/commandsets.h"
#include "ui/mainwindow.h"

namespace zorvex {

void InstallGroupDialogs(TMainWindow&) {}

}  // namespace zorvex
