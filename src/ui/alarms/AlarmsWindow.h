#pragma once

#include "core/alarms/AlarmBoard.h"

#include <QVector>
#include <QWidget>

class QPushButton;
class QTableWidget;

namespace zel {

// Every alarm that is active or not yet acknowledged, newest first, with
// what raised it; the operator acknowledges the selected rows or all of
// them. It shows what it is given: the alarm centre feeds it.
class AlarmsWindow : public QWidget
{
    Q_OBJECT
public:
    enum Column
    {
        FurnaceColumn,
        ReadoutColumn,
        ConditionColumn,
        LimitColumn,
        ValueColumn,
        TimeColumn,
        StateColumn,
        ColumnCount,
    };

    // An owned window stays above its owner.
    explicit AlarmsWindow(QWidget* owner);

    void setEntries(const QVector<AlarmEntry>& entries);
    // The board's indexes of the selected rows' readouts.
    QVector<int> selectedReadouts() const;

signals:
    void acknowledgeRequested(const QVector<int>& readouts);
    void acknowledgeAllRequested();

private:
    QTableWidget* m_table;
    QPushButton* m_acknowledge;
    QPushButton* m_acknowledgeAll;
};

} // namespace zel
