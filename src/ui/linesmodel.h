// linesmodel: the status list and the log list as list models. Both hold
// at most as many lines as the engine's bounded lists; a log line keeps the
// header of its article for the log list's commands.
#pragma once

#include <QAbstractListModel>
#include <deque>
#include <string>
#include <string_view>

namespace zorvex {

struct THeader;

class TLinesModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A line at the end; the first goes when firstDropped (the engine's
    // list was full).
    void Append(std::string_view line, const THeader* header, bool firstDropped);
    const THeader* HeaderAt(int row) const;
    QString TextAt(int row) const;

  private:
    struct TLine {
        QString Text;
        const THeader* Header;
    };
    std::deque<TLine> Lines;
};

// Text from the engine: UTF-8 where it is valid, Latin-1 otherwise (posters
// write both), never a lost byte.
QString FromEngine(std::string_view text);
// What the window hands the engine: UTF-8.
std::string ToEngine(const QString& text);

}  // namespace zorvex
