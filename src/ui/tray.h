// tray: the main window shrunk to a system tray icon and brought back, with
// the password [misc] taskbar_password asked first when
// [misc] taskbar_use_password is on. Where the desktop has no tray the
// window is minimised instead, and bringing it back from the taskbar asks
// for the password all the same.
#pragma once

#include <QInputDialog>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace zorvex {

class TMainWindow;

class TTrayControl final : public QObject {
    Q_OBJECT

  public:
    // The window's one tray control, made on first use.
    static TTrayControl& Of(TMainWindow& window);

    // Hides the window behind the tray icon (or minimises it); nothing when
    // already shrunk.
    void Shrink();
    bool Shrunk() const { return IsShrunk; }
    // Shrunk into the tray (false: minimised, or not shrunk).
    bool InTray() const { return Icon != nullptr; }
    // A click on the icon: restores at once, or asks for the password; a
    // click while the question is open brings it to the front.
    void IconClicked();

    // The password question while it is open, else null.
    QInputDialog* PasswordPrompt() const { return Prompt; }
    // The icon while shrunk into the tray, else null.
    QSystemTrayIcon* TrayIcon() const { return Icon; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit TTrayControl(TMainWindow& window);
    void Restore();
    void Answered(const QString& password);

    TMainWindow& Main;
    bool IsShrunk = false;
    bool WasMaximized = false;
    QPointer<QSystemTrayIcon> Icon;
    QPointer<QInputDialog> Prompt;
};

}  // namespace zorvex
