// groupmodel: the group list box over the group table: "[Enabled] %s" or
// "[Disabled] %s" per group, in the table's order. It follows the store's
// notices for groups added, removed and moved; an enable toggle or a
// rename is shown after Refresh.
#pragma once

#include <QAbstractListModel>

#include "nntp/newsstore.h"

namespace zorvex {

class TGroupListModel final : public QAbstractListModel, private TNewsStoreObserver {
    Q_OBJECT

  public:
    explicit TGroupListModel(TNewsStore& store, QObject* parent = nullptr);
    ~TGroupListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Every row is read again (after an enable toggle, a load).
    void Refresh();
    // The row of a group named so, -1 when none.
    int RowOfName(const QString& name) const;
    QString NameAt(int row) const;

  private:
    void GroupAdded(TNewsGroup& group, int index) override;
    void GroupRemoved(TNewsGroup& group, int index) override;
    void GroupsRenumbered() override;

    TNewsStore& Store;
    int Rows = 0;
};

}  // namespace zorvex
