/*
 * Hides the main window behind a system tray icon, or minimises it when the desktop has no tray,
 * and brings it back on request. If the settings ask for it, a password is asked first. One
 * control per window is found by object name and owned by the window. IsShrunk and Icon together
 * record whether the window is away and where; the event filter uses them to catch a return
 * through the taskbar, send the window back and ask for the password.
 */
#include "ui/tray.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/newsapp.h"
#include "app/settings.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"

namespace zorvex {

namespace {

constexpr int PASSWORD_MAX = 127;

}  // namespace

// The constructor sets the name searched for here, so every later call returns the same control;
// the window owns it as parent.
TTrayControl& TTrayControl::Of(TMainWindow& window) {
    if (auto* tray = window.findChild<TTrayControl*>("trayControl", Qt::FindDirectChildrenOnly))
        return *tray;
    return *new TTrayControl(window);
}

TTrayControl::TTrayControl(TMainWindow& window) : QObject(&window), Main(window) {
    setObjectName("trayControl");
    window.installEventFilter(this);
}

void TTrayControl::Shrink() {
    if (IsShrunk) return;
    IsShrunk = true;
    // Remembered so Restore brings back a maximised window maximised.
    WasMaximized = Main.isMaximized();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QIcon image = QApplication::windowIcon();
        // Fallback image when the application has no window icon.
        if (image.isNull()) image = Main.style()->standardIcon(QStyle::SP_ComputerIcon);
        Icon = new QSystemTrayIcon(image, this);
        Icon->setObjectName("trayIcon");
        Icon->setToolTip("Zorvex");
        connect(
            Icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only left single or double clicks restore; context and middle clicks are
                // ignored.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    IconClicked();
            });
        Icon->show();
        Main.hide();
        return;
    }
    // IsShrunk stays true while Icon is null, so InTray is false; the event filter relies on
    // exactly this state.
    Main.showMinimized();
    if (TNewsApp* app = Main.App())
        Main.Engine_([app] {
            app->Status().PrintStatus(
                "No system tray on this desktop: Zorvex was minimised to the taskbar instead");
        });
}

void TTrayControl::IconClicked() {
    if (!IsShrunk) return;
    if (Prompt) {
        Prompt->raise();
        Prompt->activateWindow();
        return;
    }
    TNewsApp* app = Main.App();
    // With no app or the password turned off, the window comes back at once.
    if (!app || !app->Settings().Settings().TaskbarUsePassword) {
        Restore();
        return;
    }
    auto* ask = new QInputDialog(&Main);
    ask->setObjectName("restorePassword");
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle("Restore Zorvex");
    ask->setLabelText("Enter Password:");
    ask->setInputMode(QInputDialog::TextInput);
    ask->setTextEchoMode(QLineEdit::Password);
    if (auto* edit = ask->findChild<QLineEdit*>()) edit->setMaxLength(PASSWORD_MAX);
    // finished fires for both Ok and Cancel; only Ok checks the text.
    connect(ask, &QDialog::finished, this, [this, ask](int result) {
        Prompt = nullptr;  // the next click asks again, though this one is not deleted yet
        if (result == QDialog::Accepted) Answered(ask->textValue());
    });
    Prompt = ask;
    // Not modal: the window it would block is hidden.
    ask->show();
    ask->raise();
    ask->activateWindow();
}

void TTrayControl::Answered(const QString& password) {
    TNewsApp* app = Main.App();
    if (!IsShrunk || !app) return;
    // Case-insensitive, so "Secret" matches a stored "secret".
    const QString stored = FromEngine(app->Settings().Settings().TaskbarPassword);
    if (password.compare(stored, Qt::CaseInsensitive) == 0) {
        Restore();
        return;
    }
    // After a wrong password the window stays shrunk, and the next click asks again.
    auto* box = new QMessageBox(QMessageBox::Critical, "Invalid Password", "Invalid Password",
                                QMessageBox::Ok, &Main);
    box->setObjectName("invalidPassword");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void TTrayControl::Restore() {
    // Cleared before showing, so the WindowStateChange that showNormal causes is not taken by the
    // event filter as an unasked return.
    IsShrunk = false;
    if (Icon) {
        Icon->hide();
        // Deferred because Restore can run inside the icon's own activated signal; Icon is nulled
        // at once so InTray turns false immediately.
        Icon->deleteLater();
        Icon = nullptr;
    }
    if (WasMaximized)
        Main.showMaximized();
    else
        Main.showNormal();
    Main.raise();
    Main.activateWindow();
}

bool TTrayControl::eventFilter(QObject* watched, QEvent* event) {
    // Minimised for want of a tray: the taskbar brings the window back
    // without asking us, so the password is asked when it comes back.
    if (watched == &Main && event->type() == QEvent::WindowStateChange && IsShrunk && !InTray() &&
        !(Main.windowState() & Qt::WindowMinimized)) {
        TNewsApp* app = Main.App();
        if (!app || !app->Settings().Settings().TaskbarUsePassword) {
            IsShrunk = false;
        } else {
            // Queued so the minimise happens after this state change is handled; the check skips
            // it if the window was restored meanwhile.
            QTimer::singleShot(0, this, [this] {
                if (IsShrunk && !InTray()) Main.showMinimized();
            });
            IconClicked();
        }
    }
    // The event is always passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

}  // namespace zorvex
