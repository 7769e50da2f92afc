/*
 * Lists alarm entries in a table and passes the operator's acknowledgements on as signals.
 * setEntries() rewrites the table in place and moves the selection along with the alarms, by the
 * board index stored in each row's first cell. selectedReadouts() reads those indexes back, both
 * for that and for the Acknowledge button. The window changes no alarm itself: a row changes or
 * goes only when setEntries() is called again.
 */
#include "AlarmsWindow.h"

#include "ui/alarms/AlarmTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zel {

namespace {

// The readout's board index rides on the row's first cell.
constexpr int kReadoutRole = Qt::UserRole;

} // namespace

AlarmsWindow::AlarmsWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool), m_table(new QTableWidget(0, ColumnCount, this)),
      m_acknowledge(new QPushButton(QStringLiteral("Acknowledge"), this)),
      m_acknowledgeAll(new QPushButton(QStringLiteral("Acknowledge all"), this))
{
    setObjectName(QStringLiteral("AlarmsWindow"));
    setWindowTitle(QStringLiteral("ZEL - Furnace Controller - Alarms"));
    m_table->setObjectName(QStringLiteral("AlarmsTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Furnace"), QStringLiteral("Readout"),
                                        QStringLiteral("Condition"), QStringLiteral("Limit"),
                                        QStringLiteral("Value"), QStringLiteral("Came at"),
                                        QStringLiteral("State")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_acknowledge->setObjectName(QStringLiteral("AlarmsAcknowledge"));
    m_acknowledgeAll->setObjectName(QStringLiteral("AlarmsAcknowledgeAll"));
    // With nothing selected this sends an empty list, for which the alarm centre makes no change.
    connect(m_acknowledge, &QPushButton::clicked, this,
            [this] { emit acknowledgeRequested(selectedReadouts()); });
    connect(m_acknowledgeAll, &QPushButton::clicked, this, &AlarmsWindow::acknowledgeAllRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_acknowledge);
    buttons->addWidget(m_acknowledgeAll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    resize(760, 320);
}

void AlarmsWindow::setEntries(const QVector<AlarmEntry>& entries)
{
    // The operator's selection follows its alarms, wherever they move.
    const QVector<int> selected = selectedReadouts();
    // Taken before any row is rewritten, since the indexes are read from the old cells.
    const QSet<int> keep(selected.begin(), selected.end());
    m_table->setUpdatesEnabled(false);
    // A selection left in place would stay with the row number, and Acknowledge could then hit a
    // different alarm.
    m_table->clearSelection();
    // Rows that remain keep their items for reuse; surplus rows are dropped with theirs.
    m_table->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const AlarmEntry& entry = entries[row];
        // A missing limit is left blank here, because alarmValueText() would call it "no reading".
        const QString cells[ColumnCount] = {
            alarmFurnaceText(entry.furnace),
            entry.name,
            alarmConditionText(entry.condition),
            entry.limit ? alarmValueText(entry.limit) : QString(),
            alarmValueText(entry.raisedValue),
            alarmTimeText(entry.raisedAt),
            alarmStateText(entry.state),
        };
        for (int column = 0; column < ColumnCount; ++column) {
            QTableWidgetItem* item = m_table->item(row, column);
            // Items are missing only in newly added rows, so the alignment is set once, when an
            // item is made.
            if (!item) {
                item = new QTableWidgetItem;
                if (column == LimitColumn || column == ValueColumn)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, column, item);
            }
            // Unchanged cells are left alone, which spares the table a change notice for each.
            if (item->text() != cells[column])
                item->setText(cells[column]);
        }
        // Written on every fill, because a row may now hold another readout than before.
        m_table->item(row, FurnaceColumn)->setData(kReadoutRole, entry.readout);
    }
    QItemSelection selection;
    for (int row = 0; row < entries.size(); ++row) {
        // The range spans all columns because selectedRows() counts only fully selected rows. If
        // readout 7 was selected in row 0 and a new alarm pushes it to row 1, row 1 is selected
        // now.
        if (keep.contains(entries[row].readout))
            selection.select(m_table->model()->index(row, 0),
                             m_table->model()->index(row, ColumnCount - 1));
    }
    // This adds to the selection, which is empty after the clearing above, and leaves the current
    // cell where it was.
    m_table->selectionModel()->select(selection, QItemSelectionModel::Select);
    m_table->setUpdatesEnabled(true);
    m_acknowledgeAll->setEnabled(!entries.isEmpty());
}

QVector<int> AlarmsWindow::selectedReadouts() const
{
    QVector<int> readouts;
    // One index comes back per selected row, so no readout is repeated for its seven cells.
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows(FurnaceColumn))
        readouts << index.data(kReadoutRole).toInt();
    return readouts;
}

} // namespace zel
