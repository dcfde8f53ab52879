/*
 * Adds the Help, File and image-slot menu commands for tips, About, shrinking to the tray, the
 * boss key and the viewer switch, and opens the start-up windows. Every settings change goes to
 * the engine through the window's Engine_ call. The values are read on the Qt side first and
 * captured by copy. Window pointers that must survive a delay are held in QPointer and tested
 * before use. The functions that open windows do nothing when the window has no engine attached.
 */
#include "ui/desktopcommands.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "ui/commandsets.h"
#include "ui/linesmodel.h"
#include "ui/mainwindow.h"
#include "ui/settingsform.h"
#include "ui/tray.h"

namespace zorvex {

namespace {

// Shown in this order; TipCount and the wrap-around in the tip dialog follow the array's size.
const std::array<const char*, 10> TIPS = {
    "Groups > Add... takes a group by name. Once you have connected, Groups > Browse NewsRC... "
    "picks groups from the server's whole list, filtered by hierarchy and by part of the name.",
    "Groups > Pointers... shows where Zorvex stands in a group. Lower the pointer to fetch older "
    "articles again, or copy the last article number to skip everything posted so far.",
    "Groups > Similar Groups... lists the groups that the articles you fetched were cross-posted "
    "to. A line marked * is a group you already have.",
    "Jump-To (Groups menu) moves the download to the selected group as soon as the current "
    "article is done.",
    "Graceful Disconnect (File menu) lets the article being received finish before it "
    "disconnects, and can close the program afterwards.",
    "Current / Lockout... keeps out the poster, subject or file of the article being "
    "received, so its like is never fetched again.",
    "Right-click a line of the log list and choose Info to learn why an article was skipped.",
    "Shrink to TaskBar... hides the window behind an icon in the system tray, and can ask for a "
    "password before it comes back. With the boss key on, Alt+F10 does the same at once.",
    "Started with -auto, Zorvex connects at once; add -autoexit and it closes when every group is "
    "done, ready for a nightly run.",
    "Your settings are written when the program exits. Save Preferences writes them at once, so a "
    "power cut loses nothing you set.",
};

constexpr const char* ABOUT_TEXT =
    "A Usenet binary downloader: it walks the newsgroups in your list, picks the articles you "
    "want, decodes their files into your download directory and skips repeats and lockouts.";

// A relative settings path is shown joined to the home directory, so the About box tells where it
// lies.
QString SettingsFileShown(TNewsApp& app) {
    QString path = FromEngine(app.Settings().Path());
    if (!path.startsWith('/')) path = FromEngine(app.StartupValues().HomeDir) + "/" + path;
    return path;
}

void OpenShrinkWindow(TMainWindow& window) {
    if (!window.App()) return;
    auto* form = new TSettingsForm(window, "Shrink to TaskBar", "shrinkDialog");
    form->AddCheck("Ask for a password before restoring", &TSettings::TaskbarUsePassword,
                   "usePassword");
    form->AddText("&Password:", &TSettings::TaskbarPassword, 127, "password", true);
    form->AddCheck("Boss key (Alt+F10) shrinks the program", &TSettings::BossKeyEnable,
                   "bossKeyEnable");
    // Stored runs as an engine call, perhaps after the form is gone; the
    // shrink itself is the window's, after that call.
    QPointer<TMainWindow> w(&window);
    // With the window as the timer's context, the call is dropped if the window is destroyed
    // first; the inner test covers the window being gone when it fires.
    form->Stored = [w] {
        QTimer::singleShot(0, w, [w] {
            if (w) TTrayControl::Of(*w).Shrink();
        });
    };
    window.ShowDialog(form);
}

void BossKey(TMainWindow& window) {
    TNewsApp* app = window.App();
    // The key binding stays in place either way; with the setting off, pressing it does nothing.
    if (app && app->Settings().Settings().BossKeyEnable) TTrayControl::Of(window).Shrink();
}

void ToggleViewer(TMainWindow& window, const char* actionName) {
    TNewsApp* app = window.App();
    QAction* action = window.Action(actionName);
    if (!app || !action) return;
    // The check state is read here, on the Qt side, and copied into the engine call so that call
    // never touches the action.
    const int32_t on = action->isChecked() ? 1 : 0;
    window.Engine_([app, on] {
        app->Settings().Settings().ViewerEnable = on;
        // The value is written first and then announced, so the news side sees the new value.
        app->News().SettingsChanged();
    });
}

}  // namespace

int TipCount() {
    return static_cast<int>(TIPS.size());
}

QString TipText(int index) {
    // Any index outside 0..TipCount()-1 gives an empty text rather than reading past the array.
    return index >= 0 && index < TipCount() ? QString(TIPS[static_cast<size_t>(index)]) : QString();
}

// ---- tip of the day ----

TTipDialog::TTipDialog(TMainWindow& window) : QDialog(&window), Main(window) {
    setObjectName("tipOfTheDay");
    setWindowTitle("Tip of the Day");
    // Assumes an attached engine; OpenTipOfTheDay checks that before building the dialog.
    const TSettings& s = window.App()->Settings().Settings();
    auto* title = new QLabel("<b>Did you know...</b>", this);
    Number = new QLabel(this);
    Number->setObjectName("tipNumber");
    Text = new QLabel(this);
    Text->setObjectName("tipText");
    Text->setWordWrap(true);
    Text->setMinimumSize(360, 90);
    Text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AtStart = new QCheckBox("Show tips at startup", this);
    AtStart->setObjectName("showTips");
    AtStart->setChecked(s.ShowTips != 0);
    TNewsApp* app = window.App();
    // Each toggle stores showtips at once through the engine, not when the dialog closes.
    connect(AtStart, &QCheckBox::toggled, this, [this, app](bool on) {
        Main.Engine_([app, on] { app->Settings().Settings().ShowTips = on ? 1 : 0; });
    });
    auto* next = new QPushButton("&Next Tip", this);
    next->setObjectName("nextTip");
    // Wraps around: with ten tips, Next on index 9 shows index 0.
    connect(next, &QPushButton::clicked, this, [this] { ShowTip((Index + 1) % TipCount()); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName("closeTips");
    buttons->addButton(next, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* box = new QVBoxLayout(this);
    box->addWidget(title);
    box->addWidget(Text, 1);
    box->addWidget(Number);
    box->addWidget(AtStart);
    box->addWidget(buttons);

    // The one after the last shown; a position from another version's
    // list may be out of range.
    const int after =
        s.LastTip < 0 ? 0 : static_cast<int>((static_cast<int64_t>(s.LastTip) + 1) % TipCount());
    // With ten tips, a LastTip of -1 opens at 0, 9 at 0, and 25 at 6. The 64-bit widening keeps +1
    // from overflowing when LastTip holds the int maximum.
    ShowTip(after);
}

void TTipDialog::ShowTip(int index) {
    // Every tip shown, including the first at opening, is recorded as LastTip through the engine.
    Index = index;
    Text->setText(TipText(index));
    Number->setText(QString("Tip %1 of %2").arg(index + 1).arg(TipCount()));
    TNewsApp* app = Main.App();
    Main.Engine_([app, index] { app->Settings().Settings().LastTip = index; });
}

TTipDialog* OpenTipOfTheDay(TMainWindow& window) {
    if (!window.App()) return nullptr;
    // Only a visible dialog is reused; a second call brings it forward instead of opening another.
    for (TTipDialog* open : window.findChildren<TTipDialog*>())
        if (open->isVisible()) {
            open->raise();
            open->activateWindow();
            return open;
        }
    auto* tip = new TTipDialog(window);
    // Deleted when closed, so a closed tip window is not found by the search above.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    // Not window-modal and not the window's open question: it may come up
    // while the engine asks something.
    tip->show();
    return tip;
}

// ---- About ----

QDialog* OpenAbout(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return nullptr;
    auto* about = new QDialog(&window);
    about->setObjectName("aboutDialog");
    about->setWindowTitle("About Zorvex");
    // Every label wraps and can be selected and copied with the mouse.
    auto label = [about](const QString& text, const char* name) {
        auto* l = new QLabel(text, about);
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    QLabel* name = label("Zorvex", "programName");
    QFont big = name->font();
    // The program name is drawn bold at 1.6 times the label's default size.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* box = new QVBoxLayout(about);
    box->addWidget(name);
    box->addWidget(label(VERSION_TEXT, "versionText"));
    box->addWidget(label(ABOUT_TEXT, "whatItIs"));
    box->addSpacing(8);
    box->addWidget(
        label("Home directory: " + FromEngine(app->StartupValues().HomeDir), "homeDirectory"));
    box->addWidget(label("Settings file: " + SettingsFileShown(*app), "settingsFile"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, about, &QDialog::accept);
    box->addWidget(buttons);
    about->setMinimumWidth(420);
    window.ShowDialog(about);
    return about;
}

// ---- the commands ----

void InstallDesktopCommands(TMainWindow& window) {
    TMainWindow* w = &window;
    if (QMenu* help = window.Menu("helpMenu")) {
        window.AddCommand(help, "tipOfTheDay", "&Tip of the Day...", [w] { OpenTipOfTheDay(*w); });
        help->addSeparator();
        window.AddCommand(help, "about", "&About Zorvex...", [w] { OpenAbout(*w); });
    }

    if (QMenu* file = window.Menu("fileMenu")) {
        QAction* shrink = window.AddCommand(file, "shrinkToTaskbar", "Shrink to Tas&kBar...",
                                            [w] { OpenShrinkWindow(*w); });
        QAction* boss = window.AddCommand(
            file, "bossKey", "&Boss Key", [w] { BossKey(*w); },
            QKeySequence(Qt::ALT | Qt::Key_F10));
        // Before Exit, in a group of their own.
        if (QAction* exit = window.Action("exit")) {
            // Each action is removed and reinserted before Exit in turn. Wherever AddCommand had
            // placed them, this gives Shrink, Boss Key, a separator, then Exit.
            for (QAction* a : {shrink, boss}) {
                file->removeAction(a);
                file->insertAction(exit, a);
            }
            file->insertSeparator(exit);
        }
    }

    // "Viewer Enabled" in both image slot menus, one setting.
    for (const auto& [menuName, actionName] :
         {std::pair{"currentMenu", "viewerEnabled"},
          std::pair{"previousMenu", "viewerEnabledPrevious"}}) {
        QMenu* slotMenu = window.Menu(menuName);
        if (!slotMenu) continue;
        slotMenu->addSeparator();
        // Each action passes its own name, so ToggleViewer reads the check state of the one
        // clicked.
        QAction* viewer = window.AddCommand(slotMenu, actionName, "&Viewer Enabled",
                                            [w, name = actionName] { ToggleViewer(*w, name); });
        viewer->setCheckable(true);
        // Starts from the stored setting when an engine is attached; without one the item starts
        // unchecked.
        if (TNewsApp* app = window.App())
            viewer->setChecked(app->Settings().Settings().ViewerEnable != 0);
        // Another window may have changed it meanwhile.
        QObject::connect(slotMenu, &QMenu::aboutToShow, &window, [w, viewer] {
            if (TNewsApp* app = w->App())
                viewer->setChecked(app->Settings().Settings().ViewerEnable != 0);
        });
    }
}

void OpenStartDesktopWindows(TMainWindow& window) {
    TNewsApp* app = window.App();
    if (!app) return;
    const TStartupSwitches& sw = app->StartupValues().Switches;
    // About opens only when its switch is set and the run does not start at once.
    if (sw.About && !sw.Autostart) OpenAbout(window);
    QPointer<TMainWindow> w(&window);
    // Deferred by 100 ms on the window; the QPointer and the engine test cover the window or
    // engine being gone by then.
    QTimer::singleShot(100, &window, [w] {
        TNewsApp* app = w ? w->App() : nullptr;
        if (!app) return;
        // Tips follow the stored showtips setting and the shrink follows the start switch; both
        // run after Start has shown the window.
        if (app->Settings().Settings().ShowTips) OpenTipOfTheDay(*w);
        if (app->StartupValues().Switches.Autoshrink) TTrayControl::Of(*w).Shrink();
        // Marks on the window that this delayed step has run.
        w->setProperty("startWindowsShown", true);
    });
}

}  // namespace zorvex
