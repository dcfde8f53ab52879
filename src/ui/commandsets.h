// commandsets: the main window's commands beyond connect, the group list
// and the lockout of an article, one set per unit. Each adds its actions
// to the window's menus (TMainWindow::Menu) when the menus are built.
#pragma once

namespace zorvex {

class TMainWindow;

// settingsdialogs.cpp: server and logon, download path, limits, time-outs,
// autosave, logs, Save Preferences.
void InstallSettingsDialogs(TMainWindow& window);
// selectiondialogs.cpp: dupe checker preferences, file masks, encryption
// masks and key, search keywords, start-up switch defaults with the
// plug-in list, files.bbs, fonts and colours.
void InstallSelectionDialogs(TMainWindow& window);
// groupdialogs.cpp: pointers, browsing the newsrc list, similar groups.
void InstallGroupDialogs(TMainWindow& window);
// desktopcommands.cpp: About, tip of the day, the tray icon with its
// password, the boss key and the shrink to the taskbar.
void InstallDesktopCommands(TMainWindow& window);
// listwindows.cpp: the lockout list of every kind (Configure / Lockout), the
// dupe list viewers and the received files (Lists).
void InstallListWindows(TMainWindow& window);
// catalogdialogs.cpp: Catalog Directory (setup, run, printing) and, with
// cryptdialogs.cpp, Encrypt Files and Decrypt Files.
void InstallCatalogCommands(TMainWindow& window);
// viewercommands.cpp: View JPEG and Thumbnail Index (File menu), and the
// picture windows of files dropped on the window.
void InstallPictureWindows(TMainWindow& window);

inline void InstallCommandSets(TMainWindow& window) {
    InstallSettingsDialogs(window);
    InstallSelectionDialogs(window);
    InstallGroupDialogs(window);
    InstallDesktopCommands(window);
    InstallListWindows(window);
    InstallCatalogCommands(window);
    InstallPictureWindows(window);
}

// Once the window is shown: the server window when no host is set, the
// download path window when no path is set (settingsdialogs.cpp); About
// unless switched off, the tip of the day, the shrink of -autoshrink
// (desktopcommands.cpp).
void OpenStartSettingsDialogs(TMainWindow& window);
void OpenStartDesktopWindows(TMainWindow& window);

}  // namespace zorvex
