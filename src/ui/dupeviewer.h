// dupeviewer: the two dupe list viewers, one window per table (subjects or
// decoded file names). A table may hold tens of thousands of entries, so
// the list is a view over a model of copies taken from the engine, drawn
// again after every change the window makes.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <vector>

#include "dupe/dupetable.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QSpinBox;

namespace zorvex {

class TMainWindow;

class TDupeListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void SetEntries(std::vector<TDupeViewEntry> entries);
    const std::vector<TDupeViewEntry>& Entries() const { return Shown; }

  private:
    std::vector<TDupeViewEntry> Shown;
};

// Adding or editing one entry: the key, and the poster and line count,
// each of which may be left unspecified.
class TDupeEntryDialog final : public QDialog {
    Q_OBJECT

  public:
    // entry: the one edited, null for a new one.
    TDupeEntryDialog(const TDupeViewEntry* entry, QWidget* parent);
    QString Key() const;
    QString From() const;  // DUPE_FROM_UNKNOWN when not specified
    int Lines() const;     // DUPE_LINES_UNKNOWN when not specified

  public Q_SLOTS:
    void accept() override;

  private:
    QLineEdit* KeyEdit = nullptr;
    QLineEdit* FromEdit = nullptr;
    QCheckBox* FromUnknown = nullptr;
    QSpinBox* LinesEdit = nullptr;
    QCheckBox* LinesUnknown = nullptr;
};

class TDupeViewerDialog final : public QDialog {
    Q_OBJECT

  public:
    TDupeViewerDialog(TMainWindow& window, TDupeTableId table);

    QListView* List() const { return View; }
    TDupeListModel* Model() const { return Lines; }
    // The entries and statistics as the engine has them now; the entry
    // selected stays selected while it is there.
    void Refresh();

  private:
    void Show(std::vector<TDupeViewEntry> entries, const TDupeStatistics& stats, bool remote);
    int SelectedRow() const;
    void SelectRow(int row);
    void AddEntry();
    void EditEntry();
    void FindEntry();
    void RemoveEntry();

    TMainWindow& Main;
    TDupeTableId Table;
    TDupeListModel* Lines = nullptr;
    QListView* View = nullptr;
    QLabel* Stats = nullptr;
    QLabel* Remote = nullptr;
    QWidget* Local = nullptr;  // the list and its buttons
    TDupeViewEntry Keep;       // reselected after a redraw
    bool KeepSet = false;
};

}  // namespace zorvex
