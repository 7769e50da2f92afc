#pragma once

#include "core/history/HistoryRecords.h"

#include <qcustomplot.h>

namespace zel {

// The History window's plot: a time axis in seconds since 1970 (local time
// labels), the linear axis at the left, pressures on the logarithmic axis
// at the right as in the trend chart, a cursor line that follows the mouse
// and a mark for each event. The operator moves the span with the wheel
// (zoom about the time under the mouse), by dragging (pan) and with keys
// (arrows pan, + and - zoom); the chart keeps the span between a minute and
// maxSpanSeconds() and tells each change by spanChanged().
class HistoryChart : public QCustomPlot
{
    Q_OBJECT
public:
    static constexpr double kMinSpanSeconds = 60;
    // A wheel step's zoom and an arrow key's pan, as shares of the span.
    static constexpr double kWheelStepFactor = 0.8;
    static constexpr double kKeyPanShare = 0.125;

    explicit HistoryChart(QWidget* parent = nullptr);

    void setMaxSpanSeconds(double seconds);
    double maxSpanSeconds() const { return m_maxSpan; }
    // Clamped to the limits, keeping the span's end.
    void setSpan(double fromSeconds, double toSeconds);
    QCPRange span() const { return xAxis->range(); }
    // factor < 1 zooms in; `anchor` (seconds) stays where it is on the axis.
    void zoomAbout(double factor, double anchor);
    // Moves the span by a share of its width, later for share > 0.
    void panBy(double share);

    // A graph per readout; `pressure` puts it on the logarithmic axis.
    QCPGraph* addReadout(const QString& readout, const QColor& colour, bool pressure);
    void removeReadouts();
    void setEvents(const QVector<HistoryEvent>& events);
    int eventMarkCount() const { return int(m_marks.size()); }
    QCPItemStraightLine* eventMark(int index) const { return m_marks.value(index); }
    // The text the tool tip shows over the chart at `pos`; empty: none.
    QString eventTextAt(const QPoint& pos) const;
    // Fits the left axis to what the visible linear graphs hold in the span.
    void fitLinearAxis();

    // The cursor's time, none while the mouse is outside the plot.
    std::optional<double> cursorTime() const { return m_cursor; }
    void setCursorTime(std::optional<double> seconds);

signals:
    void spanChanged();
    void cursorMoved();
    // A frame is on the screen.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applySpan(double from, double to);
    void updateTicker();

    double m_maxSpan = 7 * 86400.0;
    QCPLayer* m_cursorLayer = nullptr;
    QCPItemStraightLine* m_cursorLine = nullptr;
    std::optional<double> m_cursor;
    QVector<QCPItemStraightLine*> m_marks;
    std::optional<QPoint> m_dragFrom;
    QCPRange m_dragRange;
};

} // namespace zel
