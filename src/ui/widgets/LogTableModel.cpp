/*
 * Puts a log table behind Qt's item-model interface: changes to the rows go through the table
 * inside begin/end pairs, which keeps attached views in step, while cell texts, alignments and
 * captions are answered by role on request.
 */
#include "LogTableModel.h"

namespace zel {

LogTableModel::LogTableModel(const DateTimeTextFormatter* formatter, QObject* parent)
    : QAbstractTableModel(parent), m_table(formatter)
{}

void LogTableModel::appendRow(int number, WallTime loggedAt,
                              const std::array<QString, kSubTextCount - 1>& texts)
{
    // The count before the append is the new row's index: with 5 rows, row 5 is announced, and Qt
    // must hear of it before the table changes.
    const int row = m_table.rowCount();
    beginInsertRows({}, row, row);
    m_table.append(number, loggedAt, texts);
    endInsertRows();
}

void LogTableModel::removeLastRow()
{
    // An empty table gives -1 here, and nothing is announced, since there is no row to name.
    const int row = m_table.rowCount() - 1;
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_table.removeLast();
    endRemoveRows();
}

void LogTableModel::clear()
{
    beginResetModel();
    m_table.clear();
    endResetModel();
}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children: the model stays flat.
    return parent.isValid() ? 0 : m_table.rowCount();
}

int LogTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kLogColumnCount;
}

static QVariant columnAlignment(int column)
{
    // The sequence number reads from the left; every other column is centred.
    return column == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                       : QVariant(int(Qt::AlignCenter));
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_table.rowCount() || index.column() >= kLogColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_table.text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return columnAlignment(index.column());
    case NarrowerTextsRole:
        // Only column 1 offers shorter texts, made from the row's stored time; an empty variant
        // tells the view there are none.
        if (index.column() == 1 && m_table.formatter())
            return m_table.formatter()->narrowerTexts(m_table.loggedAt(index.row()));
        return {};
    default:
        return {};
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kLogColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return logColumnCaptions().value(section);
    case Qt::TextAlignmentRole:
        return columnAlignment(section);
    default:
        return {};
    }
}

} // namespace zel
