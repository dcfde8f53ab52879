// listeditor: the list parts of the settings windows. TListEditor is a
// list of texts with buttons beside it (the masks, the plug-ins); the
// window decides what each button asks and does. TLockoutListDialog is the
// window of one lockout kind (the search keywords are kind 8): the entries
// of All-Groups and of each group, with Add, Edit, Delete and Test. Its
// changes go to the engine's lists as each is confirmed, so Test always
// tries what the list shows.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "select/lockout.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace zorvex {

class TMainWindow;

// A question over parent that does not block; reply gets the button
// pressed (the escape button when the box is closed otherwise).
void AskBox(QWidget* parent, const QString& text, const QString& caption,
            QMessageBox::StandardButtons buttons,
            std::function<void(QMessageBox::StandardButton)> reply);
// Asks a line of text over parent without blocking; reply runs on Ok only.
void AskLine(QWidget* parent, const QString& title, const QString& prompt,
             std::function<void(const QString&)> reply);

class TListEditor final : public QWidget {
    Q_OBJECT

  public:
    TListEditor(const char* listName, QWidget* parent);

    // A button beside the list, running run when clicked.
    QPushButton* AddButton(const QString& text, const char* name, std::function<void()> run);
    QListWidget* List() const { return Items; }
    void SetTexts(const QStringList& texts);
    QStringList Texts() const;
    // The selected row; -1 when none is.
    int SelectedRow() const;
    // Appends text and selects it; with unique, a text already listed is
    // only selected.
    void Append(const QString& text, bool unique = true);
    void RemoveRow(int row);

  Q_SIGNALS:
    // An Append or RemoveRow changed the texts.
    void Edited();

  private:
    QListWidget* Items = nullptr;
    QVBoxLayout* Buttons = nullptr;
};

// The title of the window of a lockout kind ("Specify search keywords" for
// the keywords); empty for an unknown kind.
QString LockoutWindowTitle(int kind);

// Adding or editing one entry: the pattern, All-Groups or one group, exact
// or anywhere, and whether it lasts only until exit.
class TLockoutEntryDialog final : public QDialog {
    Q_OBJECT

  public:
    // groups: the group list's names in order; entry: the one edited, null
    // for a new one.
    TLockoutEntryDialog(int kind, const QStringList& groups, const TLockoutEntry* entry,
                        QWidget* parent);

    QString Pattern() const;
    int Group() const;  // -1: All-Groups
    bool Exact() const;
    bool Temporary() const;

  public Q_SLOTS:
    void accept() override;

  private:
    int Kind;
    QStringList GroupNames;
    QLineEdit* PatternEdit = nullptr;
    QRadioButton* AllGroups = nullptr;
    QRadioButton* OneGroup = nullptr;
    QComboBox* GroupChoice = nullptr;
    QRadioButton* MatchExact = nullptr;
    QRadioButton* MatchAnywhere = nullptr;
    QCheckBox* TemporaryCheck = nullptr;
};

class TLockoutListDialog final : public QDialog {
    Q_OBJECT

  public:
    TLockoutListDialog(TMainWindow& window, int kind);

    QListWidget* List() const { return Items; }
    // The entries as the engine has them now.
    void Refresh();

  public Q_SLOTS:
    void done(int result) override;

  private:
    void Show(std::vector<TLockoutEntry> entries, QStringList groups);
    std::vector<int> SelectedRows() const;
    void AddEntry();
    void EditEntry();
    void DeleteEntries();
    void TestString();
    // Opens the entry window; old: the entry edited, null to add.
    void OpenEntry(const TLockoutEntry* old);

    TMainWindow& Main;
    int Kind;
    std::vector<TLockoutEntry> Shown;
    QStringList Groups;
    QListWidget* Items = nullptr;
    QCheckBox* Blank = nullptr;  // not for the keywords
    bool BlankInitial = false;
};

}  // namespace zorvex
