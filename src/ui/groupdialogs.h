// groupdialogs: the group menu's windows beyond the list commands: the
// message pointers of one group, browsing the server's newsrc list for
// groups to add, and the groups that downloaded articles were cross-posted
// to. Each reads the engine when it opens and changes it only through the
// window's Engine_ calls.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QStringListModel;

namespace zorvex {

class TMainWindow;

// Pointer of one group, its first and last article numbers.
class TPointersDialog final : public QDialog {
    Q_OBJECT

  public:
    TPointersDialog(TMainWindow& window, int index);

    QLineEdit* PointerEdit() { return Pointer; }

  public Q_SLOTS:
    void accept() override;

  private:
    void CopyLast();

    TMainWindow& Main;
    std::string GroupName;  // found again by name: the list may change meanwhile
    QLineEdit* Pointer = nullptr;
    QLabel* First = nullptr;
    QLabel* Last = nullptr;
};

// The newsrc list filtered by hierarchy and search text, and the names
// picked from it. Both lists are models: a server's list holds hundreds of
// thousands of names.
class TBrowseDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit TBrowseDialog(TMainWindow& window);

    QListView* AvailableView() { return AvailableList; }
    QListView* ToAddView() { return ToAddList; }
    // The names in the to-add list, in order.
    const std::vector<std::string>& ToAdd() const { return Picked; }

  public Q_SLOTS:
    void accept() override;

  private:
    void Refill();
    void AddSelected();
    void RemoveSelected();
    void FreshList();

    TMainWindow& Main;
    QCheckBox* Boxes[6] = {};
    bool BoxesAtOpen[6] = {};
    QLineEdit* Search = nullptr;
    QLabel* AvailableTitle = nullptr;
    QLabel* ToAddTitle = nullptr;
    QListView* AvailableList = nullptr;
    QListView* ToAddList = nullptr;
    QStringListModel* AvailableModel = nullptr;
    QStringListModel* ToAddModel = nullptr;
    // The names as the engine has them (bytes that need not be UTF-8).
    std::vector<std::string> Available;
    std::vector<std::string> Picked;
};

// The similar-groups tally, one line per group seen in Xref lines.
class TSimilarGroupsDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit TSimilarGroupsDialog(TMainWindow& window);

    QListView* LinesView() { return List; }
    void Refill();

  private:
    void AddHighlighted();

    TMainWindow& Main;
    QListView* List = nullptr;
    QStringListModel* Model = nullptr;
    std::vector<std::string> Lines;
};

}  // namespace zorvex
