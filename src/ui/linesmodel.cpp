/*
 * Converts engine text to QString and holds TLinesModel's deque of lines, each with a header
 * pointer that may be null. Each insertion and removal is bracketed by the begin/end row calls, so
 * attached views follow as the oldest line is dropped.
 */
#include "ui/linesmodel.h"

#include <QStringDecoder>

namespace zorvex {

QString FromEngine(std::string_view text) {
    // The decoder is stateless, so no partial sequence carries over from another call. Any invalid
    // byte sets hasError, and then the whole text is read as Latin-1, where each byte becomes one
    // character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToEngine(const QString& text) { return text.toUtf8().toStdString(); }

int TLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Lines.size());
}

QVariant TLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return Lines[static_cast<size_t>(index.row())].Text;
    return {};
}

// The front line is removed before the new row number is taken. With 3 lines and firstDropped, row
// 0 goes, then the new line is inserted at row 2, leaving 3 lines.
void TLinesModel::Append(std::string_view line, const THeader* header, bool firstDropped) {
    if (firstDropped && !Lines.empty()) {
        beginRemoveRows(QModelIndex(), 0, 0);
        Lines.pop_front();
        endRemoveRows();
    }
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    Lines.push_back(TLine{FromEngine(line), header});
    endInsertRows();
}

// Rows out of range give null, the same as a line stored without a header.
const THeader* TLinesModel::HeaderAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return Lines[static_cast<size_t>(row)].Header;
}

QString TLinesModel::TextAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return Lines[static_cast<size_t>(row)].Text;
}

}  // namespace zorvex
