#pragma once

#include "core/instruments/InstrumentConfig.h"
#include "instruments/LineReport.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QTableWidget;

namespace zel {

class Clock;

// For troubleshooting a line: one row per configured line with its state,
// its totals, its timing and the last exchange, byte for byte. It keeps only
// each line's latest report and repaints, a few times a second at most, only
// while it is shown, so a busy site costs nothing while nobody looks.
class LinesWindow : public QWidget
{
    Q_OBJECT
public:
    enum Column
    {
        LineColumn,
        DeviceColumn,
        ProtocolColumn,
        StateColumn,
        PollsColumn,
        RequestsColumn,
        AnswersColumn,
        ExceptionsColumn,
        MissedColumn,
        EchoesColumn,
        LateColumn,
        OutOfStepColumn,
        DiscardedColumn,
        ResponseColumn,
        RoundColumn,
        LastErrorColumn,
        RequestHexColumn,
        RequestTextColumn,
        ReplyHexColumn,
        ReplyTextColumn,
        ColumnCount,
    };
    static constexpr int kRefreshMs = 250;
    // The bytes of an exchange shown; a longer one ends in "...".
    static constexpr int kShownBytes = 128;

    // An owned window stays above its owner.
    LinesWindow(const QVector<PortConfig>& ports, const Clock& clock, QWidget* owner);

    void reported(const LineReport& report);
    // "52 44 0D" and "RD.": an exchange's bytes as hex and as text, every
    // byte outside printable ASCII a dot.
    static QString hexText(const QByteArray& bytes);
    static QString printableText(const QByteArray& bytes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row
    {
        PortConfig port;
        LineReport latest;
        bool reported = false;
        bool stale = false; // the table is behind the latest report
        QDateTime since;    // when the line took its present state
    };
    void refresh();
    void showRow(int row);

    const Clock& m_clock;
    QTableWidget* m_table;
    QVector<Row> m_rows;
    QHash<QString, int> m_rowOf;
    QTimer m_refresh;
    bool m_sized = false;
};

} // namespace zel
