// zorvex-screenshots: pictures of the desktop program for the documentation.
// Starts the program in-process in a home directory of its own, lets it
// download from the news server of an inn.env file (scripts/inn-up.sh)
// until a few files are in, and saves as PNG: the main window, every
// window of ours a menu command opens (whatever commands the menus hold
// when it runs), the header window of the fullest group in both forms with
// a reader window on one of its articles, the picture windows, catalog
// and cipher windows over a received picture, and the main window in each
// of the three layouts.
// scripts/screenshots.sh runs it under Xvfb.
//
// Usage: zorvex-screenshots --home DIR --out DIR (--env INN_ENV | --settings INI)
//   --home      the program's home directory (made when missing)
//   --out       where the PNG files go (made when missing)
//   --env       the inn.env of the server: the settings are written from it
//   --settings  a settings file copied as it is into the home instead
//   --files N   files to wait for before the first picture (default 3)
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QLineEdit>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/newsapp.h"
#include "app/startup.h"
#include "nntp/records.h"
#include "support/inn_env.h"
#include "ui/catalogdialogs.h"
#include "ui/cryptdialogs.h"
#include "ui/desktop.h"
#include "ui/groupmodel.h"
#include "ui/headerwindow.h"
#include "ui/indexwindow.h"
#include "ui/linesmodel.h"
#include "ui/picturewindow.h"
#include "ui/readerwindow.h"
#include "uitest.h"

using namespace zorvex;
using zorvex::uitest::OpenDialog;
using zorvex::uitest::Press;

namespace {

constexpr int RUN_LIMIT_MS = 120000;

// Commands that end the run or the program, hide the window, or change
// the group list without asking: a picture of them would show nothing of
// ours and cost the rest.
// Headers has a section of its own, on a group with more than a few headers.
const std::set<QString> NOT_TRIED = {"exit",        "connect",      "disconnect",  "bossKey",
                                     "enableGroup", "promoteGroup", "demoteGroup", "headers"};
// Names every box of its kind shares: the command's name tells them apart.
const std::set<QString> SHARED_NAMES = {"question", "askText", ""};

struct TOptions {
    QString Home, Out, Env, Settings;
    QString FirstGroup;  // walked before the sample groups (pictures for the slots)
    int Files = 3;
};

void Usage() {
    std::fputs(
        "usage: zorvex-screenshots --home DIR --out DIR (--env INN_ENV | --settings INI) "
        "[--files N] [--first-group NAME]\n",
        stderr);
}

bool ParseOptions(const QStringList& args, TOptions* o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) return false;
        const QString value = args[++i];
        if (a == "--home")
            o->Home = QDir(value).absolutePath();
        else if (a == "--out")
            o->Out = QDir(value).absolutePath();
        else if (a == "--env")
            o->Env = value;
        else if (a == "--settings")
            o->Settings = value;
        else if (a == "--files")
            o->Files = value.toInt();
        else if (a == "--first-group")
            o->FirstGroup = value;
        else
            return false;
    }
    return !o->Home.isEmpty() && !o->Out.isEmpty() && (o->Env.isEmpty() != o->Settings.isEmpty());
}

// The settings of a run against the server of the env file: its sample
// groups from the start, names kept as posted, no tip of the day.
std::string SettingsFromEnv(const QString& envFile, const QString& home, const QString& first,
                            std::string* why) {
    std::map<std::string, std::string> env = test::ReadInnEnv(envFile.toStdString());
    if (env.count("ZORVEX_INN_PORT") == 0) {
        *why = envFile.toStdString() + " is missing or names no ZORVEX_INN_PORT";
        return {};
    }
    const std::string host = env.count("ZORVEX_INN_HOST") ? env["ZORVEX_INN_HOST"] : "127.0.0.1";
    std::string ini = "[connection]\nhost=" + host + ":" + env["ZORVEX_INN_PORT"] +
                      "\n[paths]\ndownload=" + home.toStdString() +
                      "/dl\n[miscpref]\npathexpand=3\n[misc]\nmaintain_newsrc=0\nxover=1\n"
                      "minfreespace=0\n[tips]\nshowtips=0\n[grouplist]\n";
    std::istringstream groups(env["ZORVEX_INN_GROUPS"]);
    int key = 0;
    if (!first.isEmpty()) ini += std::to_string(key++) + "=" + first.toStdString() + " 1 0\n";
    for (std::string g; groups >> g;) ini += std::to_string(key++) + "=" + g + " 1 0\n";
    return ini;
}

bool WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

int ReceivedLines(TMainWindow& w) {
    int n = 0;
    for (int r = 0; r < w.LogModel()->rowCount(); ++r)
        n += w.LogModel()->TextAt(r).startsWith("[RECEIVED]");
    return n;
}

class TCamera {
  public:
    explicit TCamera(const QString& out) : Out(out) {}
    // Lets the window lay itself out and paint, then saves it.
    bool Shoot(QWidget* widget, const QString& name, int settleMs = 300) {
        QPointer<QWidget> alive(widget);
        QTest::qWait(settleMs);
        if (!alive) {
            std::fprintf(stderr, "zorvex-screenshots: %s closed before its picture\n",
                         qPrintable(name));
            return false;
        }
        // Layouts asked for by the last changes are laid out first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString path = Out + "/" + name + ".png";
        if (!widget->grab().save(path, "PNG")) {
            std::fprintf(stderr, "zorvex-screenshots: cannot write %s\n", qPrintable(path));
            return false;
        }
        Written << path;
        return true;
    }
    QStringList Written;

  private:
    QString Out;
};

// Closes what is open of ours, the way Cancel or Escape would; a window
// that opens another on closing gets that one closed too.
void CloseOpenWindows(TMainWindow& w) {
    for (int i = 0; i < 5 && w.OpenDialog(); ++i) {
        if (QDialog* open = w.OpenDialog()) open->reject();
        QTest::qWait(100);
    }
}

// The windows on screen now besides the main window; menus and tool tips
// are no windows of ours.
std::set<QWidget*> OtherWindows(TMainWindow& w) {
    std::set<QWidget*> shown;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &w && top->isVisible() && top->windowType() != Qt::Popup &&
            top->windowType() != Qt::ToolTip && top->windowType() != Qt::Desktop)
            shown.insert(top);
    return shown;
}

// The window a command opened: the main window's open dialog, or else a
// window that was not there before (one that does not block, like the tip
// of the day); null when none came within a second.
QWidget* OpenedWindow(TMainWindow& w, const std::set<QWidget*>& before) {
    QWidget* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            if (w.OpenDialog() && w.OpenDialog()->isVisible()) {
                found = w.OpenDialog();
                return true;
            }
            for (QWidget* top : OtherWindows(w))
                if (!before.count(top)) found = top;
            return found != nullptr;
        },
        1000);
    return found;
}

// The menus' commands in menu order, submenus included.
void CollectActions(QMenu* menu, std::vector<QAction*>* actions) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu())
            CollectActions(a->menu(), actions);
        else
            actions->push_back(a);
    }
}

// Opens the header window on the group's row; null when none came.
THeaderWindow* OpenHeaders(TMainWindow& w, int row) {
    w.GroupView()->setCurrentIndex(w.GroupModel()->index(row));
    const std::set<QWidget*> before = OtherWindows(w);
    w.Action("headers")->trigger();
    return qobject_cast<THeaderWindow*>(OpenedWindow(w, before));
}

void CloseHeaders(THeaderWindow* window) {
    QPointer<THeaderWindow> watched(window);
    window->close();
    (void)QTest::qWaitFor([&] { return watched.isNull() || !watched->isVisible(); }, 2000);
    QTest::qWait(100);
}

// The header window of the group with the most headers, in both forms,
// and a reader window on one of its short articles. Returns the failures.
int ShootHeadersAndReader(TMainWindow& w, TCamera& camera) {
    int bestRow = -1, most = 0;
    for (int r = 0; r < w.GroupModel()->rowCount(); ++r) {
        THeaderWindow* window = OpenHeaders(w, r);
        if (!window) continue;
        if (window->Model()->rowCount() > most) {
            most = window->Model()->rowCount();
            bestRow = r;
        }
        CloseHeaders(window);
    }
    THeaderWindow* window = bestRow < 0 ? nullptr : OpenHeaders(w, bestRow);
    if (!window) {
        std::fprintf(stderr, "zorvex-screenshots: no group has headers to show\n");
        return 1;
    }
    window->resize(1000, 560);
    int failures = camera.Shoot(window, "headerWindow") ? 0 : 1;
    window->Action("toggleLineForm")->trigger();
    failures += camera.Shoot(window, "headerWindow-lineForm") ? 0 : 1;
    window->Action("toggleLineForm")->trigger();

    // yEnc bodies read as bytes: the shortest article of another kind
    // shows more of what a reader is for.
    auto rank = [&](int row) {
        const THeader* h = window->Model()->HeaderAt(row);
        const bool yenc = window->Model()->Text(*h, 6).contains("yEnc");
        return std::pair<bool, int32_t>(yenc, h->Lines);
    };
    int shortest = 0;
    for (int r = 1; r < window->Model()->rowCount(); ++r)
        if (rank(r) < rank(shortest)) shortest = r;
    window->SelectRows({shortest});
    const std::set<QWidget*> before = OtherWindows(w);
    window->Action("readMessage")->trigger();
    TReaderWindow* reader = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* top : OtherWindows(w))
                if (!before.count(top) && (reader = qobject_cast<TReaderWindow*>(top))) break;
            return reader != nullptr && reader->Ended();
        },
        20000);
    if (!reader) {
        std::fprintf(stderr, "zorvex-screenshots: Read Message opened no reader window\n");
        ++failures;
    } else {
        if (!reader->ReadWhole())
            std::fprintf(stderr, "zorvex-screenshots: the reader did not read the article: %s\n",
                         qPrintable(reader->Failure()));
        failures += camera.Shoot(reader, "readerWindow") ? 0 : 1;
        reader->close();
    }
    CloseHeaders(window);
    return failures;
}

// The newest JPEG under the download directory; empty when none came.
QString ReceivedPicture(const QString& home) {
    QString newest;
    QDateTime when;
    QDirIterator it(home + "/dl", {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (newest.isEmpty() || file.lastModified() > when) {
            newest = file.absoluteFilePath();
            when = file.lastModified();
        }
    }
    return newest;
}

// A window of type T of the main window that shows, within a second.
template <class T>
T* ShownChild(TMainWindow& w, const QString& name = QString()) {
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (T* child : w.findChildren<T*>())
                if (child->isVisible() && (name.isEmpty() || child->objectName() == name))
                    found = child;
            return found != nullptr;
        },
        1000);
    return found;
}

// The picture window on a received picture with its information box, the
// thumbnail index and the slideshow of its directory, the catalog setup
// with its text setup and a run, and Encrypt Files on a copy of the
// picture. Returns the failures.
int ShootPictureWindows(TMainWindow& w, TCamera& camera, const QString& home) {
    const QString picture = ReceivedPicture(home);
    if (picture.isEmpty()) {
        std::fprintf(stderr, "zorvex-screenshots: no JPEG was received to show\n");
        return 1;
    }
    int failures = 0;
    TPictureWindow* window = OpenPictureWindow(w, picture);
    window->resize(900, 700);
    (void)QTest::qWaitFor([&] { return !window->Loading(); }, 10000);
    failures += camera.Shoot(window, "pictureWindow") ? 0 : 1;
    window->findChild<QAction*>("pictureInformation")->trigger();
    if (QMessageBox* box = window->InformationBox()) {
        failures += camera.Shoot(box, "pictureInformation") ? 0 : 1;
        box->accept();
    }

    window->findChild<QAction*>("pictureIndex")->trigger();
    if (TIndexWindow* index = ShownChild<TIndexWindow>(w)) {
        index->resize(820, 520);
        (void)QTest::qWaitFor([&] { return index->Asked().isEmpty(); }, 10000);
        failures += camera.Shoot(index, "indexWindow") ? 0 : 1;
        index->close();
    } else {
        std::fprintf(stderr, "zorvex-screenshots: Thumbnail Index opened no window\n");
        ++failures;
    }

    window->findChild<QAction*>("startSlideshow")->trigger();
    if (TSlideshow* show = ShownChild<TSlideshow>(w)) {
        if (show->isFullScreen()) show->showNormal();
        show->resize(820, 620);
        failures += camera.Shoot(show, "slideshow") ? 0 : 1;
        show->close();
    }

    window->findChild<QAction*>("pictureCatalog")->trigger();
    QDialog* setup = OpenDialog(w);
    if (setup && setup->objectName() == "catalogSetup") {
        failures += camera.Shoot(setup, "catalogSetup") ? 0 : 1;
        if (auto* annotate = setup->findChild<QAbstractButton*>("catalogAnnotate")) {
            annotate->click();
            QDialog* texts = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    texts = setup->findChild<QDialog*>("catalogTextSetup");
                    return texts && texts->isVisible();
                },
                1000);
            if (texts) {
                failures += camera.Shoot(texts, "catalogTextSetup") ? 0 : 1;
                texts->reject();
            }
        }
        Press(setup, QDialogButtonBox::Ok);
        if (TCatalogProgress* run = ShownChild<TCatalogProgress>(w)) {
            // At once: a few pictures make a catalog in a moment.
            QPointer<TCatalogProgress> running(run);
            failures += camera.Shoot(run, "catalogProgress", 0) ? 0 : 1;
            (void)QTest::qWaitFor([&] { return !running || !running->isVisible(); }, 60000);
        }
    } else {
        std::fprintf(stderr, "zorvex-screenshots: Catalog opened no setup window\n");
        ++failures;
    }
    window->close();

    // Encrypt Files on a copy, so the received picture stays as it came.
    const QString copy = home + "/encrypt-me.jpg";
    QFile::remove(copy);
    QFile::copy(picture, copy);
    OpenCryptKeys(w, TFileCryptJob::ENCRYPT, {copy.toStdString()});
    QDialog* keys = OpenDialog(w);
    if (keys && keys->objectName() == "encryptKeys") {
        for (const char* field : {"cryptKey", "cryptRepeat"})
            if (auto* edit = keys->findChild<QLineEdit*>(field)) edit->setText("sesame");
        failures += camera.Shoot(keys, "encryptKeys") ? 0 : 1;
        Press(keys, QDialogButtonBox::Ok);
        if (auto* progress = ShownChild<QDialog>(w, "cryptProgress")) {
            auto* ok = progress->findChild<QAbstractButton*>("cryptOk");
            (void)QTest::qWaitFor([&] { return ok && ok->isEnabled(); }, 10000);
            failures += camera.Shoot(progress, "cryptProgress") ? 0 : 1;
            progress->accept();
        }
    } else {
        std::fprintf(stderr, "zorvex-screenshots: Encrypt Files opened no key window\n");
        ++failures;
    }
    CloseOpenWindows(w);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName("zorvex");
    QApplication::setQuitOnLastWindowClosed(false);
    TOptions options;
    if (!ParseOptions(QApplication::arguments(), &options)) {
        Usage();
        return 2;
    }
    if (!QDir().mkpath(options.Home) || !QDir().mkpath(options.Out)) {
        std::fprintf(stderr, "zorvex-screenshots: cannot make %s or %s\n", qPrintable(options.Home),
                     qPrintable(options.Out));
        return 2;
    }
    std::string settings, why;
    if (!options.Env.isEmpty()) {
        settings = SettingsFromEnv(options.Env, options.Home, options.FirstGroup, &why);
        if (settings.empty()) {
            std::fprintf(stderr, "zorvex-screenshots: %s\n", why.c_str());
            return 2;
        }
    } else {
        QFile f(options.Settings);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zorvex-screenshots: cannot read %s\n",
                         qPrintable(options.Settings));
            return 2;
        }
        settings = f.readAll().toStdString();
    }
    if (!WriteText(options.Home + "/vantrel.ini", settings)) {
        std::fprintf(stderr, "zorvex-screenshots: cannot write the settings into %s\n",
                     qPrintable(options.Home));
        return 2;
    }

    // The program works in its home directory, as when started there.
    const std::string home = options.Home.toStdString();
    if (chdir(home.c_str()) != 0) {
        std::fprintf(stderr, "zorvex-screenshots: cannot enter %s\n", home.c_str());
        return 2;
    }
    const char* words[] = {"zorvex", "-noabout", "-auto"};
    TDesktop desktop(PrepareStartup(3, words, home));
    const TStartResult started = desktop.Start();
    if (started.ExitCode != 0) {
        std::fprintf(stderr, "zorvex-screenshots: the program did not start: %s\n",
                     started.Error.c_str());
        return started.ExitCode;
    }
    TMainWindow& w = desktop.Window();
    TCamera camera(options.Out);

    // A few files in: the lists have lines, the bar has moved.
    const bool arrived = QTest::qWaitFor(
        [&] {
            return ReceivedLines(w) >= options.Files && w.StatusModel()->rowCount() > 5 &&
                   w.ProgressBar()->value() > 0;
        },
        RUN_LIMIT_MS);
    if (!arrived)
        std::fprintf(stderr,
                     "zorvex-screenshots: only %d files received; the pictures show what "
                     "there is\n",
                     ReceivedLines(w));
    int failures = camera.Shoot(&w, "main-window") ? 0 : 1;

    // Commands that act on a group find the first one selected.
    if (w.GroupModel() && w.GroupModel()->rowCount() > 0)
        w.GroupView()->setCurrentIndex(w.GroupModel()->index(0));
    CloseOpenWindows(w);
    std::vector<QAction*> actions;
    for (QAction* top : w.menuBar()->actions())
        if (top->menu()) CollectActions(top->menu(), &actions);
    std::set<QString> taken;
    for (QAction* action : actions) {
        const QString name = action->objectName();
        if (NOT_TRIED.count(name) || !action->isEnabled() || action->isCheckable()) continue;
        const std::set<QWidget*> before = OtherWindows(w);
        action->trigger();
        QWidget* opened = OpenedWindow(w, before);
        if (!w.isVisible()) {
            std::printf("%-24s hid the main window; shown again\n", qPrintable(name));
            w.showNormal();
        }
        if (!opened) {
            std::printf("%-24s opens no window of ours\n", qPrintable(name));
            continue;
        }
        QString file = opened->objectName();
        if (SHARED_NAMES.count(file) || taken.count(file))
            file = (file.isEmpty() ? QString("window") : file) + "-" + name;
        taken.insert(file);
        std::printf("%-24s opens \"%s\" (%s)\n", qPrintable(name),
                    qPrintable(opened->windowTitle()), qPrintable(opened->objectName()));
        failures += camera.Shoot(opened, file) ? 0 : 1;
        if (opened != w.OpenDialog()) {
            if (auto* dialog = qobject_cast<QDialog*>(opened))
                dialog->reject();
            else
                opened->close();
        }
        CloseOpenWindows(w);
    }

    failures += ShootHeadersAndReader(w, camera);
    failures += ShootPictureWindows(w, camera, options.Home);

    // The three layouts, then the one of the settings again.
    const int style = w.LayoutStyle();
    const char* const layouts[] = {"main-window-wide", "main-window-narrow",
                                   "main-window-pictures"};
    for (int s = 0; s < 3; ++s) {
        w.ApplyStyle(s);
        // The lists lay out their rows and scroll bars after a turn of the loop.
        QTest::qWait(300);
        failures += camera.Shoot(&w, layouts[s]) ? 0 : 1;
    }
    w.ApplyStyle(style);

    // Ends as the user ends it: the Exit command with its save.
    if (QAction* exit = w.Action("exit")) exit->trigger();
    if (!QTest::qWaitFor([&] { return desktop.Engine().Exited(); }, 10000))
        std::fprintf(stderr, "zorvex-screenshots: Exit did not end the program; ending it\n");
    desktop.Finish();
    for (const QString& path : camera.Written) std::printf("%s\n", qPrintable(path));
    return failures == 0 ? 0 : 1;
}
