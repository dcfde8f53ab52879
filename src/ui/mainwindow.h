// mainwindow: the desktop program's one window. It is the engine's view
// (status and log lists, hint, indicator, progress, questions) and gives
// the user the commands: connect and disconnect, the group list, the
// settings windows. Every engine call it makes goes through the loop's
// Call, so none runs inside another; questions are windows that do not
// block (open(), never exec()).
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QKeySequence>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "app/view.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolBar;
class QWidget;

namespace zorvex {

class TNewsApp;
class TQtEventLoop;
class TLinesModel;
class TGroupListModel;
class TTrayControl;
struct TNewsGroup;
struct THeader;
struct TReceivedFile;

class TMainWindow final : public QMainWindow, public TNewsView {
    Q_OBJECT

  public:
    explicit TMainWindow(TQtEventLoop& loop, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The engine exists: the group list, the layout, the position and the
    // commands follow it from now on.
    void Attach(TNewsApp& app);
    // The engine goes: what follows its store lets go of it first.
    void Detach();
    TNewsApp* App() { return Engine; }
    TQtEventLoop& Loop() { return EventLoop; }

    // ---- the view ----
    void StatusLineAdded(std::string_view line, bool firstDropped) override;
    void LogLineAdded(std::string_view line, const THeader* header, bool firstDropped) override;
    void ShowHint(std::string_view text) override;
    void MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                    TBoxReply reply) override;
    void AskText(std::string_view title, std::string_view prompt, size_t maxLength,
                 TTextReply reply) override;
    void EditLockoutForm(const TLockoutForm& form, TLockoutReply reply) override;
    void ShowIndicator(std::string_view text) override;
    void ArticleStarted(long long number, int lines) override;
    void ArticleEnded() override;
    void GroupShown(std::string_view name, long long last) override;
    void ExpectCount(long count) override;
    void Progress(const TProgress& progress) override;
    // The Current slot, while it is shown and [misc] viewer_enable is on;
    // otherwise no picture is decoded for it.
    bool PicturePane(int* width, int* height) override;
    void PictureChanged(const TPicture& picture) override;
    void CatalogPageStarted(std::string_view file) override;

    // ---- for the tests and the screenshots ----
    QListView* StatusView() { return StatusList; }
    QListView* LogView() { return LogList; }
    QListView* GroupView() { return GroupList; }
    TLinesModel* StatusModel() { return StatusLines; }
    TLinesModel* LogModel() { return LogLines; }
    TGroupListModel* GroupModel() { return Groups; }
    QProgressBar* ProgressBar() { return Bar; }
    QLabel* HintLabel() { return Hint; }
    QLabel* IndicatorLabel() { return Indicator; }
    QLabel* CurrentCaption() { return CurrentSlot; }
    QLabel* PreviousCaption() { return PreviousSlot; }
    QLabel* CurrentPictureLabel() { return CurrentPicture; }
    QLabel* PreviousPictureLabel() { return PreviousPicture; }
    // The question or settings window open now, null when none.
    QDialog* OpenDialog() const { return Open; }
    QAction* Action(const QString& objectName) const;
    // The menus by name: "fileMenu", "groupsMenu", "currentMenu",
    // "previousMenu", "configureMenu", "helpMenu"; the command sets add
    // their actions there.
    QMenu* Menu(const QString& objectName) const;
    // An action of a menu, named for the tests, whose trigger runs slot.
    QAction* AddCommand(QMenu* menu, const char* name, const QString& text,
                        std::function<void()> slot, const QKeySequence& keys = {});
    int LayoutStyle() const { return Style; }
    // The three layouts of [miscpref] style: 0 wide, 1 narrow (stacked),
    // 2 with large picture slots.
    void ApplyStyle(int style);
    // The rows selected in the group list, in order.
    std::vector<int> SelectedGroups() const;
    // Runs an engine call from the window (see TQtEventLoop::Call).
    void Engine_(std::function<void()> call);
    // Shows a window of ours that does not block; the previous one, if
    // any, stays open (the engine's questions come one at a time).
    void ShowDialog(QDialog* dialog);
    // Records the frame's rectangle in [savepos].
    void RecordPosition();
    // The log list's commands for a row: the explanation of its tag, and
    // for a received file's line View, Info (its "Picture Information") and
    // Lockout (the "Lockout Entry" window for its article).
    void ExplainLogRow(int row);
    void LogView(int row);
    void LogInfo(int row);
    void LogLockout(int row);
    // Read Message: the article of a log row in a reader window.
    void LogReadMessage(int row);
    // A reader window of its own connection for header's article of group.
    void OpenReader(const TNewsGroup& group, const THeader& header);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void BuildPanes();
    // The newest received file of a log row's article, null when none.
    const TReceivedFile* ReceivedFileOf(int row) const;
    void BuildMenus();
    void RestorePosition();
    void RefreshGroups(const QString& keepName = QString());
    void UpdateCaptions();
    QString CurrentGroupName() const;

    // Commands.
    void Connect();
    void Disconnect();
    void GracefulDisconnect();
    void ExitCommand();
    void AddGroup();
    void DeleteGroups();
    void ToggleGroups();
    void PromoteGroup();
    void DemoteGroup();
    void SortGroups();
    void JumpTo();
    void OpenHeaders();
    void LockoutArticle(bool previous);
    void DecodeFile();
    void DeleteCurrent();
    void CatalogAllGroups();
    void LogContextMenu(const QPoint& at);
    void GroupContextMenu(const QPoint& at);

    TQtEventLoop& EventLoop;
    TNewsApp* Engine = nullptr;
    int Style = 0;

    QSplitter* Outer = nullptr;
    QSplitter* Lists = nullptr;
    QWidget* Slots = nullptr;
    QListView* StatusList = nullptr;
    QListView* LogList = nullptr;
    QListView* GroupList = nullptr;
    TLinesModel* StatusLines = nullptr;
    TLinesModel* LogLines = nullptr;
    TGroupListModel* Groups = nullptr;
    QProgressBar* Bar = nullptr;
    QLabel* Hint = nullptr;
    QLabel* Indicator = nullptr;
    QLabel* ArticleLabel = nullptr;
    QLabel* CurrentSlot = nullptr;
    QLabel* PreviousSlot = nullptr;
    QLabel* CurrentPicture = nullptr;
    QLabel* PreviousPicture = nullptr;
    std::string ShownCurrent;  // the path the Current slot shows
    QPointer<QDialog> Open;
    QToolBar* Buttons = nullptr;
    int ArticleLines = 0;
};

}  // namespace zorvex
