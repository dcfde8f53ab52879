// headerwindow: the header listing window. It lists the loaded headers of
// one group (a table of seven columns, or coloured lines) and lets the user
// accept, reject, mark seen or lock out articles before the walk reaches
// them. Every decision is a flag change through the store (THeaderMarker),
// so the walk honours it; the list follows the store's notices and repaints
// only the rows whose flags changed. Only one is open at a time: the engine
// records it (HeaderWindowOpen) and tells it the end of each article.
#pragma once

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QPointer>
#include <QStyledItemDelegate>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/headermarks.h"
#include "nntp/newsstore.h"

class QAction;
class QDialog;
class QListView;
class QStackedWidget;
class QTableView;

namespace zorvex {

class TMainWindow;
class TNewsApp;

constexpr int HEADER_COLUMNS = 7;

// The listed headers of one group in number order, as rows.
class THeaderModel final : public QAbstractTableModel, public TNewsStoreObserver {
    Q_OBJECT

  public:
    // Roles of the line form: its pieces and their colour indices.
    static constexpr int PiecesRole = Qt::UserRole + 1;

    THeaderModel(TNewsStore& store, TNewsGroup& group, QObject* parent = nullptr);
    ~THeaderModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The colours of the table ([color], [color_i]) and what the tags read.
    void SetColors(const std::array<int32_t, 20>& normal, const std::array<int32_t, 20>& selected);
    QColor Color(int index, bool selected) const;
    void SetTagOptions(const THeaderMarkOptions& options, bool groupHasKeywords);

    // The rows again from the group's listed headers; a header listed
    // before and after keeps its selection in the views.
    void Relist();
    // Repaints the rows whose repaint mark is set; the marks are cleared.
    void RepaintMarked();
    // Refresh is under way: flag notices are its own, painted at its end.
    void SetRefreshing(bool on) { Refreshing = on; }

    THeader* HeaderAt(int row) const;
    int RowOf(const THeader* header) const;
    TNewsGroup* Group() const { return OwnGroup; }
    // The group went: the model lists nothing from now on.
    void Forget();
    std::function<void()> GroupGone;
    std::function<void()> Reloaded;

    // Texts of a row: one column, or the whole line of the line form.
    QString Text(const THeader& header, int column) const;
    QString LineText(const THeader& header) const;
    struct TPiece {
        QString Text;
        int Color;
    };
    std::vector<TPiece> Pieces(const THeader& header) const;

    // ---- the store's notices ----
    void HeadersLoaded(TNewsGroup& group) override;
    void HeaderFlagsChanged(TNewsGroup& group, THeader& header, uint32_t before) override;
    void GroupRemoved(TNewsGroup& group, int index) override;

  private:
    TNewsStore& Store;
    TNewsGroup* OwnGroup;
    std::vector<THeader*> Rows;
    THeaderMarkOptions Options;
    bool Keywords = false;
    bool Refreshing = false;
    std::array<int32_t, 20> Normal{}, Selected{};
};

// Paints the selected cells of the table in the highlighted colours.
class THeaderCellDelegate final : public QStyledItemDelegate {
  public:
    THeaderCellDelegate(THeaderModel& model, QObject* parent)
        : QStyledItemDelegate(parent), Model(model) {}

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    THeaderModel& Model;
};

// Paints a row of the line form as its coloured pieces.
class THeaderLineDelegate final : public QStyledItemDelegate {
  public:
    THeaderLineDelegate(THeaderModel& model, QObject* parent)
        : QStyledItemDelegate(parent), Model(model) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    THeaderModel& Model;
};

class THeaderWindow final : public QMainWindow, public THeaderWindowListener {
    Q_OBJECT

  public:
    // Opens on group; the engine notes it open. Call from the loop (Engine_).
    THeaderWindow(TMainWindow& main, TNewsApp& app, TNewsGroup& group);
    ~THeaderWindow() override;

    // Lets go of the engine (the store, the news object); the window is
    // then dead and goes.
    void DetachFromEngine();

    // Read Message: the reader window fills it; until then the command is
    // off.
    void SetReadMessage(std::function<void(const TNewsGroup&, const THeader&)> reader);

    // ---- for the tests ----
    THeaderModel* Model() { return Headers; }
    QTableView* Table() { return TableView; }
    QListView* Lines() { return LineView; }
    QAction* Action(const QString& objectName) const;
    QDialog* OpenDialog() const { return Open; }
    bool LineForm() const;
    // The selected headers, in row order.
    std::vector<THeader*> SelectedHeaders() const;
    void SelectRows(const std::vector<int>& rows);
    // Recomputes the marks now and repaints what changed.
    void Refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;

    // The engine's end-of-article notice: the window's own group gets its
    // marks again.
    void ArticleEnded(const TNewsGroup* group) override;

  private:
    void BuildMenus();
    void ApplyLook();
    void Engine_(std::function<void()> call);
    void ShowDialog(QDialog* dialog);
    void Error(const QString& text);

    // Commands.
    void ForSelected(void (THeaderMarker::*command)(TNewsGroup&, THeader&));
    void ForAuthors(void (THeaderMarker::*command)(TNewsGroup&, const char*));
    void ToggleVisibility(bool lockouts);
    void FindCommand();
    void FindNext();
    void LockoutCommand();
    void ReadMessageCommand();
    void SaveHeaderLog();
    void SelectAll();
    void SelectNone();
    void InvertSelection();
    void ToggleLineForm();
    void ColumnResized(int column, int size);

    TMainWindow& Main;
    TNewsApp* App;
    TNewsGroup* Group;
    THeaderModel* Headers = nullptr;
    std::unique_ptr<THeaderMarker> Marker;
    QStackedWidget* Pages = nullptr;
    QTableView* TableView = nullptr;
    QListView* LineView = nullptr;
    QPointer<QDialog> Open;
    std::string SearchText;
    int LastHit = -1;
    std::function<void(const TNewsGroup&, const THeader&)> Reader;
};

}  // namespace zorvex
