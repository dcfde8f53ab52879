/*
 * Presents the store's groups as a flat list model. It caches the row count in Rows and reads each
 * cell from the store on every data call. It is a store observer for its whole life and keeps Rows
 * in step through the add, remove and renumber notices; changes without a notice need Refresh.
 */
#include "ui/groupmodel.h"

#include "nntp/grouplist.h"
#include "ui/linesmodel.h"

namespace zorvex {

TGroupListModel::TGroupListModel(TNewsStore& store, QObject* parent)
    : QAbstractListModel(parent), Store(store), Rows(store.GroupCount()) {
    Store.AddObserver(this);
}

TGroupListModel::~TGroupListModel() { Store.RemoveObserver(this); }

int TGroupListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no row has children.
    return parent.isValid() ? 0 : Rows;
}

QVariant TGroupListModel::data(const QModelIndex& index, int role) const {
    // Rows, not the store's own count, bounds every read, so no row is served before the view has
    // been told of it.
    if (!index.isValid() || index.row() >= Rows) return {};
    TNewsGroup* group = Store.GetGroup(index.row());
    if (!group) return {};
    if (role == Qt::DisplayRole) return FromEngine(TGroupList::DisplayText(*group));
    if (role == Qt::ToolTipRole) return FromEngine(group->Name ? group->Name : "");
    return {};
}

void TGroupListModel::Refresh() {
    beginResetModel();
    Rows = Store.GroupCount();
    endResetModel();
}

int TGroupListModel::RowOfName(const QString& name) const {
    // A linear scan comparing converted names; the first match wins.
    for (int row = 0; row < Rows; ++row)
        if (NameAt(row) == name) return row;
    return -1;
}

QString TGroupListModel::NameAt(int row) const {
    if (row < 0 || row >= Rows) return {};
    TNewsGroup* group = Store.GetGroup(row);
    return group && group->Name ? FromEngine(group->Name) : QString();
}

void TGroupListModel::GroupAdded(TNewsGroup&, int index) {
    beginInsertRows(QModelIndex(), index, index);
    Rows = Store.GroupCount();
    endInsertRows();
}

void TGroupListModel::GroupRemoved(TNewsGroup&, int index) {
    // The group is still in the table during the notice.
    beginRemoveRows(QModelIndex(), index, index);
    // E.g. removing one of 10 groups: the store still counts 10, so Rows becomes 9.
    Rows = Store.GroupCount() - 1;
    endRemoveRows();
}

void TGroupListModel::GroupsRenumbered() {
    Rows = Store.GroupCount();
    // Renumbering keeps the count but may move names, so every row is repainted; with no rows,
    // nothing is signalled.
    if (Rows > 0) Q_EMIT dataChanged(index(0), index(Rows - 1));
}

}  // namespace zorvex
