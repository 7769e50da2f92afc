#pragma once

#include "core/Expected.h"
#include "core/sampling/FurnaceSampler.h"

#include <qcustomplot.h>

namespace zel {

// A furnace's trend chart: eight line series and the cursor bar, addressed
// by index 0..8 only. Points are kept in ascending X (days); the chart
// redraws at most once per pass of the event loop.
class TrendChart : public QCustomPlot
{
    Q_OBJECT
public:
    TrendChart(int furnaceNo, QWidget* parent = nullptr);

    int furnaceNo() const { return m_furnaceNo; }
    int seriesCount() const { return kSeriesCount; }
    // The plottable behind series `series`; its objectName is the layout's name.
    QCPAbstractPlottable* series(int series) const;
    QStringList seriesNames() const;

    // Each change asks for a redraw (see scheduleReplot).
    void addPoint(int series, double x, double y);
    void clearSeries(int series);
    int pointCount(int series) const;
    void deletePoint(int series, int index);
    // (x, y) of point `index`, in X order.
    QPointF point(int series, int index) const;

    // Draws the whole chart anew at its current size into a BMP file,
    // replacing any file of that name.
    Expected<void> saveBitmap(const QString& fileName);

    // Asks for one redraw once the current event has been handled.
    void scheduleReplot();

    // Shows one sample tick: its points, the cursor bar at the newest X, and
    // at a cycle's end the line series emptied.
    void showSample(const SampleTick& tick);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyMargins(const QSize& size);

    int m_furnaceNo;
    // Not drawn at its size yet (new, or resized while not shown): drawn
    // at once when shown.
    bool m_drawingStale = true;
};

} // namespace zel
