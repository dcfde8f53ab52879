// The list windows: a lockout list per kind under Configure / Lockout, and
// the Lists menu with the two dupe list viewers and the received files.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "select/lockout.h"
#include "ui/commandsets.h"
#include "ui/dupeviewer.h"
#include "ui/listeditor.h"
#include "ui/mainwindow.h"
#include "ui/receivedwindow.h"

namespace zorvex {

namespace {

// Pairs a lockout kind with its command's object name and menu text.
struct TLockoutCommand {
    int Kind;
    const char* Name;
    const char* Text;
};

// The search keywords (kind 8) have their own item under Configure.
constexpr TLockoutCommand LOCKOUT_COMMANDS[] = {
    {LOCKOUT_POSTER, "lockoutPoster", "&Poster..."},
    {LOCKOUT_SUBJECT, "lockoutSubject", "&Subject..."},
    {LOCKOUT_FILE, "lockoutFile", "&Filename..."},
    {LOCKOUT_XREF, "lockoutXref", "&XRef Group..."},
    {LOCKOUT_HOST, "lockoutHost", "Posting &Host..."},
    {LOCKOUT_ORGANIZATION, "lockoutOrganization", "&Organization..."},
    {LOCKOUT_ANY, "lockoutAny", "&Any Header Line..."},
};

}  // namespace

// Adds a Lockout submenu under the configure menu, when the window has one, and always adds a
// Lists menu. Each command passes a newly built dialog to ShowDialog, so every click creates a
// fresh window.
void InstallListWindows(TMainWindow& window) {
    TMainWindow* w = &window;
    if (QMenu* configure = window.Menu("configureMenu")) {
        QMenu* lockout = configure->addMenu("Loc&kout");
        lockout->setObjectName("lockoutMenu");
        for (const TLockoutCommand& c : LOCKOUT_COMMANDS)
            window.AddCommand(lockout, c.Name, c.Text, [w, kind = c.Kind] {
                w->ShowDialog(new TLockoutListDialog(*w, kind));
            });
    }

    auto* lists = new QMenu("&Lists", window.menuBar());
    lists->setObjectName("listsMenu");
    // Lists goes just before the help menu when there is one; otherwise it is added at the end of
    // the menu bar.
    if (QMenu* help = window.Menu("helpMenu"))
        window.menuBar()->insertMenu(help->menuAction(), lists);
    else
        window.menuBar()->addMenu(lists);
    // The two viewers differ only in which dupe table they are given.
    window.AddCommand(lists, "dupeListViewer", "&Dupe List Viewer...",
                      [w] { w->ShowDialog(new TDupeViewerDialog(*w, DUPE_TABLE_SUBJECTS)); });
    window.AddCommand(lists, "dupeFileListViewer", "Dupe &File List Viewer...",
                      [w] { w->ShowDialog(new TDupeViewerDialog(*w, DUPE_TABLE_FILES)); });
    lists->addSeparator();
    window.AddCommand(lists, "receivedFiles", "&Received Files...",
                      [w] { w->ShowDialog(new TReceivedFilesDialog(*w)); });
}

}  // namespace zorvex
