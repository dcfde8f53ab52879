// desktopcommands: About, the tip of the day, the shrink to the taskbar
// with its boss key, and the "Viewer Enabled" switch of the Current menu.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;

namespace zorvex {

class TMainWindow;

// The tips, shown in turn; [tips] lasttip keeps the last one shown.
int TipCount();
QString TipText(int index);

// Shows the tip after [tips] lasttip and records it; Next goes on, the
// check box is [tips] showtips. One window at a time; it does not block.
class TTipDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit TTipDialog(TMainWindow& window);
    int Shown() const { return Index; }

  private:
    void ShowTip(int index);

    TMainWindow& Main;
    QLabel* Text = nullptr;
    QLabel* Number = nullptr;
    QCheckBox* AtStart = nullptr;
    int Index = 0;
};

// The About window (window-modal, does not block the loop).
QDialog* OpenAbout(TMainWindow& window);
// The tip window, or the open one brought to the front.
TTipDialog* OpenTipOfTheDay(TMainWindow& window);

}  // namespace zorvex
