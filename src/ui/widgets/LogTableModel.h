#pragma once

#include "core/log/LogTable.h"

#include <QAbstractTableModel>

namespace zel {

// The data view's rows: a model over the compact LogTable. Texts are made
// only when asked for; rows are only ever appended at the end or all removed.
class LogTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Shorter texts a view may show, in order, where the whole one does not
    // fit: the date/time's narrower texts. Not given for the other columns.
    static constexpr int NarrowerTextsRole = Qt::UserRole + 1;

    explicit LogTableModel(const DateTimeTextFormatter* formatter, QObject* parent = nullptr);

    const LogTable& table() const { return m_table; }
    void appendRow(int number, WallTime loggedAt,
                   const std::array<QString, kSubTextCount - 1>& texts);
    void removeLastRow();
    void clear();
    // The whole view has reached a file.
    void markAllSaved() { m_table.markAllSaved(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    LogTable m_table;
};

} // namespace zel
