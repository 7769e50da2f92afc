#include "TrendChart.h"

#include "core/time/DateTimeValue.h"
#include "ui/chart/AxisLook.h"
#include "ui/chart/TrendTickers.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

using namespace palette;

struct LineSeries
{
    const char* title; // "%1" stands for the furnace number
    QColor colour;
    bool rightAxis;
    QColor linePen = {}; // shows only round the legend symbol; none: the colour
};

const LineSeries kLines[8] = {
    {"LowVac.(Torr)", clRed, true},
    {"HighVac.(Torr)", clLime, true},
    {"Gas(sccm)", fromColorNumber(33023), false, clGray},
    {"T/P(RPM)", clYellow, false},
    {"F%1-TC1(℃)", clBlue, false},
    {"F%1-TC2(℃)", clWhite, false},
    {"F%1-TC3(℃)", fromColorNumber(7552708), false},
    {"F%1-TC4(℃)", clFuchsia, false},
};

// One legend entry: a box in the series colour outlined in its line pen's,
// then the title. Each entry but the first draws the clSilver line that
// divides it from the one above; the last draws the legend's clSilver
// shadow, one pixel deep. Both lie outside the entry's own rectangle.
class LegendEntry : public QCPPlottableLegendItem
{
public:
    LegendEntry(QCPLegend* legend, QCPGraph* graph, const QColor& outline)
        : QCPPlottableLegendItem(legend, graph), m_outline(outline)
    {}

protected:
    QRect clipRect() const override
    {
        // The layer lifts every clip rectangle by a pixel; give that back.
        return mParentLegend->outerRect().adjusted(0, 0, kShadowDepth, kShadowDepth + 1);
    }

    void draw(QCPPainter* painter) override
    {
        const QSize iconSize = mParentLegend->iconSize();
        const QString title = mPlottable->name();
        painter->setFont(getFont());
        painter->setPen(QPen(getTextColor()));
        const QRect text = painter->fontMetrics().boundingRect(0, 0, 0, iconSize.height(),
                                                               Qt::TextDontClip, title);
        const int lineHeight = std::max(text.height(), iconSize.height());
        painter->drawText(mRect.x() + iconSize.width() + mParentLegend->iconTextPadding(),
                          mRect.y(), text.width(), lineHeight, Qt::TextDontClip, title);

        QRect symbol(mRect.topLeft(), iconSize);
        symbol.moveTop(mRect.y() + (lineHeight - iconSize.height()) / 2);
        painter->setPen(QPen(m_outline, 0));
        painter->setBrush(mPlottable->pen().color());
        // A non-antialiased outline covers one pixel more than its rectangle.
        painter->drawRect(symbol.adjusted(0, 0, -1, -1));

        const QRect box = mParentLegend->outerRect();
        const int index = indexInLegend();
        painter->setPen(QPen(clSilver, 0));
        if (index > 0) {
            const int y = mOuterRect.top() - 1 - mParentLegend->rowSpacing() / 2;
            painter->drawLine(QLineF(box.left(), y, box.right(), y));
        }
        if (index == mParentLegend->itemCount() - 1) {
            painter->drawLine(
                QLineF(box.right() + 1, box.top() + 1, box.right() + 1, box.bottom() + 1));
            painter->drawLine(
                QLineF(box.left() + 1, box.bottom() + 1, box.right() + 1, box.bottom() + 1));
        }
    }

private:
    static constexpr int kShadowDepth = 1;

    int indexInLegend() const
    {
        for (int i = 0; i < mParentLegend->itemCount(); ++i)
            if (mParentLegend->item(i) == this)
                return i;
        return -1;
    }

    QColor m_outline;
};

const QColor kCursorColour = fromColorNumber(13433853);

// Pixels: the cursor stands as a thin line at the newest sample whatever the chart's width.
constexpr double kCursorWidth = 2;

QString seriesName(int furnaceNo, int series)
{
    if (furnaceNo == 1) {
        static const int numbers[kSeriesCount] = {1, 2, 8, 3, 4, 5, 6, 7, 9};
        return QStringLiteral("Series%1").arg(numbers[series]);
    }
    if (series == kCursorSeries)
        return QStringLiteral("BarSeries%1").arg(furnaceNo - 1);
    return QStringLiteral("LineSeries%1").arg((furnaceNo - 2) * 8 + series + 1);
}

template <typename Container> void removeAt(Container& data, int index)
{
    if (index < 0 || index >= data.size())
        return;
    // The containers remove only by key; rebuild so that of two points with
    // the same X exactly the one asked for goes.
    using DataType = std::decay_t<decltype(*data.constBegin())>;
    QVector<DataType> kept;
    kept.reserve(data.size() - 1);
    int i = 0;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it, ++i) {
        if (i != index)
            kept.append(*it);
    }
    data.set(kept, true);
}

} // namespace

TrendChart::TrendChart(int furnaceNo, QWidget* parent) : QCustomPlot(parent), m_furnaceNo(furnaceNo)
{
    setObjectName(QStringLiteral("F%1_Chart").arg(furnaceNo));
    setNotAntialiasedElements(QCP::aePlottables);
    setPlottingHint(QCP::phFastPolylines, true);
    setBackground(QBrush(clBlack));
    setAutoAddPlottableToLegend(false);
    setInteractions({});

    xAxis->setRange(0, kTwoMinutes);
    xAxis->setTicker(
        QSharedPointer<TimeOfDayTicker>::create(furnaceNo == 1 ? 10 : 60, furnaceNo == 1));
    styleAxis(xAxis, clSilver, QPen(clSilver, 0, Qt::DotLine));
    // The right axis's "1E3" stands half below the plot's corner, right above
    // the end of the last time label: a little more room keeps them apart.
    xAxis->setTickLabelPadding(6);

    yAxis->setRange(0, 1000);
    yAxis->setTicker(QSharedPointer<GroupedNumberTicker>::create(100));
    styleAxis(yAxis, clSilver, QPen(clGray, 0, Qt::SolidLine));

    stylePressureAxis(yAxis2);

    xAxis2->setVisible(false);
    xAxis2->grid()->setVisible(false);

    // The legend gets a column of its own at the right, so the plot area
    // shrinks to make room for it instead of being covered; the stretchy
    // element below keeps the legend at its natural height.
    legend->setVisible(true);
    legend->setBrush(QBrush(clBlack));
    legend->setBorderPen(Qt::NoPen);
    legend->setFont(layoutFont(FontFace::Arial, 11));
    legend->setTextColor(clWhite);
    // A short symbol: the plot keeps the width, so the bottom axis's last
    // label ends clear of the label "X " in the chart's corner.
    legend->setIconSize(16, 9);
    legend->setIconTextPadding(5);
    // Narrow side margins for the same reason: the chart is only 1000 wide.
    legend->setMargins(QMargins(3, 5, 3, 4));
    axisRect()->insetLayout()->take(legend);
    auto* legendColumn = new QCPLayoutGrid;
    plotLayout()->addElement(0, 1, legendColumn);
    plotLayout()->setColumnStretchFactor(1, 0.001);
    legendColumn->addElement(0, 0, legend);
    legendColumn->addElement(1, 0, new QCPLayoutElement(this));
    legendColumn->setRowStretchFactor(0, 0.001);
    legendColumn->setRowStretchFactor(1, 1);
    legendColumn->setRowSpacing(0);

    for (int i = 0; i < 8; ++i) {
        const LineSeries& line = kLines[i];
        QCPGraph* graph = addGraph(xAxis, line.rightAxis ? yAxis2 : yAxis);
        graph->setName(
            QString::fromUtf8(line.title).replace(QLatin1String("%1"), QString::number(furnaceNo)));
        graph->setPen(QPen(line.colour, 2));
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        graph->setObjectName(seriesName(furnaceNo, i));
        legend->addItem(
            new LegendEntry(legend, graph, line.linePen.isValid() ? line.linePen : line.colour));
    }
    auto* cursor = new QCPBars(xAxis, yAxis);
    cursor->setWidthType(QCPBars::wtAbsolute);
    cursor->setWidth(kCursorWidth);
    cursor->setPen(QPen(kCursorColour, 1));
    cursor->setBrush(QBrush(kCursorColour));
    cursor->setBaseValue(0);
    cursor->setObjectName(seriesName(furnaceNo, kCursorSeries));
    cursor->removeFromLegend();

    applyMargins(size());
    // The plot queues a drawing of itself when made. The chart is drawn when
    // its page is first shown, at the size it has then, so that drawing would
    // only be thrown away: four charts' worth before the console's first frame.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

QCPAbstractPlottable* TrendChart::series(int series) const
{
    if (series < 0 || series >= kSeriesCount)
        return nullptr;
    return const_cast<TrendChart*>(this)->plottable(series);
}

QStringList TrendChart::seriesNames() const
{
    QStringList names;
    for (int i = 0; i < kSeriesCount; ++i)
        names.append(series(i)->objectName());
    return names;
}

void TrendChart::addPoint(int series, double x, double y)
{
    if (auto* graph = qobject_cast<QCPGraph*>(this->series(series)))
        graph->addData(x, y);
    else if (auto* bars = qobject_cast<QCPBars*>(this->series(series)))
        bars->addData(x, y);
    else
        return;
    scheduleReplot();
}

void TrendChart::clearSeries(int series)
{
    if (auto* graph = qobject_cast<QCPGraph*>(this->series(series)))
        graph->data()->clear();
    else if (auto* bars = qobject_cast<QCPBars*>(this->series(series)))
        bars->data()->clear();
    else
        return;
    scheduleReplot();
}

int TrendChart::pointCount(int series) const
{
    if (auto* p = this->series(series))
        return p->interface1D()->dataCount();
    return 0;
}

void TrendChart::deletePoint(int series, int index)
{
    if (auto* graph = qobject_cast<QCPGraph*>(this->series(series)))
        removeAt(*graph->data(), index);
    else if (auto* bars = qobject_cast<QCPBars*>(this->series(series)))
        removeAt(*bars->data(), index);
    else
        return;
    scheduleReplot();
}

QPointF TrendChart::point(int series, int index) const
{
    auto* p = this->series(series);
    if (!p || index < 0 || index >= p->interface1D()->dataCount())
        return {};
    const auto* data = p->interface1D();
    return {data->dataMainKey(index), data->dataMainValue(index)};
}

Expected<void> TrendChart::saveBitmap(const QString& fileName)
{
    // Rendered anew at the widget's size, as the screen shows it. Written
    // through a save file so a failed save leaves an earlier bitmap intact.
    QImage image = toPixmap(0, 0, 1.0).toImage();
    const int dotsPerMeter = qRound(96 / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);

    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    auto failure = [&](const QString& reason) {
        return Error{
            reason.isEmpty()
                ? QStringLiteral("Cannot save the chart to \"%1\".").arg(fileName)
                : QStringLiteral("Cannot save the chart to \"%1\": %2").arg(fileName, reason)};
    };
    if (image.isNull())
        return failure(QStringLiteral("the chart has no size"));
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString());
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image)) {
        const QString reason = writer.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit())
        return failure(file.errorString());
    return {};
}

void TrendChart::scheduleReplot()
{
    // A chart on a page not shown has nothing to draw into; it is drawn
    // anew when its page comes up.
    if (isVisible())
        replot(rpQueuedReplot);
}

void TrendChart::showEvent(QShowEvent* event)
{
    QCustomPlot::showEvent(event);
    if (m_drawingStale) {
        // Drawn at once at the size it has now, before its first paint. This
        // also ends the plot's own queued drawing taken back when made, which
        // would otherwise hold back every later queued request.
        m_drawingStale = false;
        replot(rpQueuedRefresh);
        return;
    }
    replot(rpQueuedReplot);
}

void TrendChart::resizeEvent(QResizeEvent* event)
{
    // Pages pass through an empty size while first laid out; there is
    // nothing to draw into then.
    if (event->size().isEmpty())
        return;
    applyMargins(event->size());
    if (!isVisible()) {
        // The window's layout resizes every page's chart several times
        // before anything is shown: each drawing would be thrown away.
        setViewport(rect());
        m_drawingStale = true;
        return;
    }
    QCustomPlot::resizeEvent(event);
}

void TrendChart::applyMargins(const QSize& size)
{
    // Margins are a share of the chart's own size, so they follow the window.
    plotLayout()->setAutoMargins(QCP::msNone);
    plotLayout()->setMargins(QMargins(qRound(size.width() * 0.01), qRound(size.height() * 0.02),
                                      qRound(size.width() * 0.03), qRound(size.height() * 0.02)));
}

void TrendChart::showSample(const SampleTick& tick)
{
    for (int series = 0; series < tick.linePoints; ++series) {
        double y = tick.lineValues[series];
        // An instrument's value beyond the axis is drawn at its edge; the
        // axes keep their ranges. No reading (NaN) stays a gap.
        if (tick.liveSeries[size_t(series)] && !std::isnan(y)) {
            if (const auto* graph = qobject_cast<QCPGraph*>(this->series(series)))
                y = std::clamp(y, graph->valueAxis()->range().lower,
                               graph->valueAxis()->range().upper);
        }
        addPoint(series, tick.x, y);
    }
    if (tick.cursorMoved) {
        if (const int cursorPoints = pointCount(kCursorSeries); cursorPoints > 0)
            deletePoint(kCursorSeries, cursorPoints - 1);
        addPoint(kCursorSeries, tick.x, kCursorValue);
    }
    if (tick.cycleEnded) {
        for (int series = 0; series < kLineSeriesCount; ++series)
            clearSeries(series);
    }
    scheduleReplot();
}

} // namespace zel
