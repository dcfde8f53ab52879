// The picture windows' commands on the main window: View JPEG, Thumbnail
// Index, and pictures dropped on the window.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "ui/commandsets.h"
#include "ui/indexwindow.h"
#include "ui/mainwindow.h"
#include "ui/picturewindow.h"

namespace zorvex {

namespace {

// Each file dropped on the main window opens a picture window of its own.
class TPictureDrops final : public QObject {
  public:
    explicit TPictureDrops(TMainWindow& main) : QObject(&main), Main(main) {
        setObjectName("pictureDrops");
        Main.setAcceptDrops(true);
        Main.installEventFilter(this);
    }

    static QStringList Files(const QMimeData* data) {
        QStringList files;
        if (!data || !data->hasUrls()) return files;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                files << url.toLocalFile();
        return files;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &Main) return false;
        if (event->type() == QEvent::DragEnter) {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            if (Files(enter->mimeData()).isEmpty()) return false;
            enter->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = Files(drop->mimeData());
            if (files.isEmpty()) return false;
            for (const QString& file : files) OpenPictureWindow(Main, file);
            drop->acceptProposedAction();
            return true;
        }
        return false;
    }

  private:
    TMainWindow& Main;
};

}  // namespace

void InstallPictureWindows(TMainWindow& window) {
    QMenu* file = window.Menu("fileMenu");
    QAction* exit = window.Action("exit");
    auto add = [&](const char* name, const QString& text, std::function<void()> slot) {
        QAction* a = window.AddCommand(file, name, text, std::move(slot));
        // Above the separator before Exit.
        if (exit) {
            file->removeAction(a);
            file->insertAction(exit, a);
        }
    };
    add("viewJpeg", "&View JPEG", [&window] {
        auto* empty = new TPictureWindow(window);
        empty->show();
        empty->raise();
    });
    add("thumbnailIndex", "&Thumbnail Index...", [&window] { ChooseIndexDirectory(window); });
    if (exit) file->insertSeparator(exit);
    // The menus are built again on each attach; the drops are taken once.
    if (!window.findChild<TPictureDrops*>("pictureDrops", Qt::FindDirectChildrenOnly))
        new TPictureDrops(window);
}

}  // namespace zorvex
