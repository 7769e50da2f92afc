/*
 * Draws stored readouts and event marks over a time axis in seconds and lets the mouse and
 * keyboard move the span. Wheel, drag, keys and setSpan all end in applySpan, which sets the
 * range, picks the label format and emits spanChanged; it does not replot, so a listener has to.
 * The cursor line goes its own way through setCursorTime, which repaints just its layer and emits
 * cursorMoved.
 */
#include "HistoryChart.h"

#include "ui/chart/AxisLook.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <QFontMetrics>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

using namespace palette;

const QColor kCursorColour = fromColorNumber(13433853);
// Reach to either side of a mark, which makes a band seven pixels wide.
constexpr int kMarkHitPixels = 3;

// Kinds not named here fall through to silver, so a new kind still gets a visible mark.
QColor markColour(const QString& kind)
{
    if (kind == QLatin1String(eventkind::kAlarm))
        return clRed;
    if (kind == QLatin1String(eventkind::kLine))
        return fromColorNumber(33023);
    if (kind == QLatin1String(eventkind::kStart) || kind == QLatin1String(eventkind::kClose))
        return clAqua;
    return clSilver;
}

QString markText(const HistoryEvent& event)
{
    const QString time =
        QDateTime::fromMSecsSinceEpoch(event.t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString where = event.furnace ? QStringLiteral(" F%1").arg(*event.furnace) : QString();
    // All four parts go in through one arg call, so a "%1" inside the event's own text is not
    // taken for a placeholder. Without a furnace that part is empty.
    return QStringLiteral("%1%2 %3: %4").arg(time, where, event.kind, event.text);
}

} // namespace

HistoryChart::HistoryChart(QWidget* parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("HistoryChart"));
    // Number labels get a decimal point whatever the system's locale, in line with the sample text
    // measured for the margins below.
    setLocale(QLocale::c());
    // Thousands of points per frame: lines drawn plain, never antialiased.
    setNotAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    setPlottingHint(QCP::phFastPolylines, true);
    setBackground(QBrush(clBlack));
    setAutoAddPlottableToLegend(false);
    // The plot's built-in drag and zoom stay off; the event handlers of this class do both and
    // keep the span within its limits.
    setInteractions({});
    // Without tracking, moves arrive only while a button is down and the cursor line could not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    // This ticker reads axis values as seconds since the epoch. Local time matches the times
    // written by markText.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    xAxis->setTicker(ticker);
    styleAxis(xAxis, clSilver, QPen(clSilver, 0, Qt::DotLine));
    xAxis->setTickLabelPadding(6);

    yAxis->setRange(0, 1000);
    styleAxis(yAxis, clSilver, QPen(clGray, 0, Qt::SolidLine));

    stylePressureAxis(yAxis2);
    xAxis2->setVisible(false);
    // Side margins fixed to the widest label either value axis can have, so
    // the plot never shifts as the labels change with the span: the time
    // under the mouse stays under it through a zoom or a drag.
    const QFontMetrics labels(yAxis->tickLabelFont());
    const int side = labels.horizontalAdvance(QStringLiteral("-00000.0")) +
                     yAxis->tickLabelPadding() + yAxis->tickLengthOut() + yAxis->padding() + 4;
    axisRect()->setAutoMargins(QCP::msTop | QCP::msBottom);
    // The zeros do not stick: top and bottom are still automatic and are worked out at layout.
    axisRect()->setMargins(QMargins(side, 0, side, 0));

    // The cursor on a layer of its own: following the mouse repaints the
    // line alone, never the graphs.
    addLayer(QStringLiteral("cursor"), layer(QStringLiteral("main")), limAbove);
    m_cursorLayer = layer(QStringLiteral("cursor"));
    // The layer needs a paint buffer of its own; without one its replot would redraw the whole
    // plot.
    m_cursorLayer->setMode(QCPLayer::lmBuffered);
    m_cursorLine = new QCPItemStraightLine(this);
    m_cursorLine->setLayer(m_cursorLayer);
    m_cursorLine->setObjectName(QStringLiteral("HistoryCursorLine"));
    m_cursorLine->setPen(QPen(kCursorColour, 1));
    m_cursorLine->setVisible(false);

    // The window sets the span it shows before the chart is first drawn.
    xAxis->setRange(0, 3600);
    updateTicker();
}

void HistoryChart::setMaxSpanSeconds(double seconds)
{
    // Never below the minimum, because std::clamp needs its bounds in order. The span now shown is
    // not changed.
    m_maxSpan = std::max(seconds, kMinSpanSeconds);
}

void HistoryChart::setSpan(double fromSeconds, double toSeconds)
{
    // The end is kept and the start gives way: with a maximum of 86400, asking for 0 to 100000
    // shows 13600 to 100000. A reversed pair ends up as the minimum span before toSeconds.
    const double width = std::clamp(toSeconds - fromSeconds, kMinSpanSeconds, m_maxSpan);
    applySpan(toSeconds - width, toSeconds);
}

void HistoryChart::zoomAbout(double factor, double anchor)
{
    const QCPRange range = xAxis->range();
    const double width = std::clamp(range.size() * factor, kMinSpanSeconds, m_maxSpan);
    // Keeps the anchor at the same share of the width. From 0 to 8000 with factor 0.5 and anchor
    // 2000, limits permitting, the span becomes 1000 to 5000, the anchor still a quarter in. Using
    // the clamped width makes this hold at the limits too.
    const double from = anchor - (anchor - range.lower) * width / range.size();
    applySpan(from, from + width);
}

// share is a signed part of the present width: 0.25 of 3600 seconds moves the span 900 seconds
// later. The width stays as it is.
void HistoryChart::panBy(double share)
{
    const QCPRange range = xAxis->range();
    const double shift = range.size() * share;
    applySpan(range.lower + shift, range.upper + shift);
}

void HistoryChart::applySpan(double from, double to)
{
    xAxis->setRange(from, to);
    // Comes before the signal, so a listener that replots already draws the labels in the new
    // format.
    updateTicker();
    emit spanChanged();
}

void HistoryChart::updateTicker()
{
    auto ticker = xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
    // Both limits are inclusive: exactly 900 seconds still shows seconds, and exactly one day
    // still goes without the date.
    const double width = xAxis->range().size();
    if (width <= 15 * 60)
        ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    else if (width <= 86400)
        ticker->setDateTimeFormat(QStringLiteral("HH:mm"));
    else
        ticker->setDateTimeFormat(QStringLiteral("MM-dd HH:mm"));
}

// Pressure goes to the right-hand axis, which fitLinearAxis leaves alone. The graph belongs to the
// plot.
QCPGraph* HistoryChart::addReadout(const QString& readout, const QColor& colour, bool pressure)
{
    QCPGraph* graph = addGraph(xAxis, pressure ? yAxis2 : yAxis);
    graph->setName(readout);
    graph->setObjectName(readout);
    graph->setPen(QPen(colour, 1));
    // A stored value holds from its time until the next one: steps, never
    // a slope between two readings.
    graph->setLineStyle(QCPGraph::lsStepLeft);
    // Thousands of points a frame: no adaptive sampling surprises, the
    // reader already gives a few points per pixel column.
    graph->setAdaptiveSampling(false);
    return graph;
}

void HistoryChart::removeReadouts()
{
    // Deletes the graphs, so pointers from addReadout are no longer valid. Event marks and the
    // cursor line are items and stay.
    clearGraphs();
}

// Replaces the whole set of marks; removeItem deletes the old ones, so the list is emptied before
// new ones go in. The caller has to replot.
void HistoryChart::setEvents(const QVector<HistoryEvent>& events)
{
    for (QCPItemStraightLine* mark : std::as_const(m_marks))
        removeItem(mark);
    m_marks.clear();
    for (const HistoryEvent& event : events) {
        auto* mark = new QCPItemStraightLine(this);
        // Events are stored in milliseconds, the axis counts seconds: 1500 becomes 1.5.
        const double x = double(event.t) / 1000.0;
        // Two points with the same x make the endless line vertical; the y values only have to
        // differ.
        mark->point1->setCoords(x, 0);
        mark->point2->setCoords(x, 1);
        mark->setPen(QPen(markColour(event.kind), 1, Qt::DashLine));
        mark->setSelectable(false);
        mark->setObjectName(QStringLiteral("HistoryEventMark"));
        mark->setProperty("text", markText(event));
        m_marks.append(mark);
    }
}

QString HistoryChart::eventTextAt(const QPoint& pos) const
{
    if (!axisRect()->rect().contains(pos))
        return {};
    QStringList texts;
    for (const QCPItemStraightLine* mark : m_marks) {
        // Compared in pixels, so a mark is as easy to hit at any zoom. Marks close together each
        // add a line to the text.
        const double x = xAxis->coordToPixel(mark->point1->coords().x());
        if (std::abs(x - pos.x()) <= kMarkHitPixels)
            texts << mark->property("text").toString();
    }
    return texts.join(u'\n');
}

void HistoryChart::fitLinearAxis()
{
    const QCPRange span = xAxis->range();
    // Starting at plus and minus infinity, the first finite value sets both; if none is found, low
    // stays above high.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (!g->visible() || g->valueAxis() != yAxis)
            continue;
        const auto data = g->data();
        // By default both searches include one point beyond the span, so a step that began before
        // the left edge counts as well.
        for (auto it = data->findBegin(span.lower); it != data->findEnd(span.upper); ++it) {
            if (std::isfinite(it->value)) {
                low = std::min(low, it->value);
                high = std::max(high, it->value);
            }
        }
    }
    if (!(low <= high)) {
        yAxis->setRange(0, 1000);
        return;
    }
    // Five per cent on each side, at least 1: 200 to 600 becomes 180 to 620, and a flat 500
    // becomes 499 to 501 instead of an empty range.
    const double pad = std::max((high - low) * 0.05, 1.0);
    yAxis->setRange(low - pad, high + pad);
}

void HistoryChart::setCursorTime(std::optional<double> seconds)
{
    m_cursor = seconds;
    m_cursorLine->setVisible(seconds.has_value());
    if (seconds) {
        m_cursorLine->point1->setCoords(*seconds, 0);
        m_cursorLine->point2->setCoords(*seconds, 1);
    }
    m_cursorLayer->replot();
    emit cursorMoved();
}

void HistoryChart::paintEvent(QPaintEvent* event)
{
    QCustomPlot::paintEvent(event);
    emit painted();
}

void HistoryChart::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch is 120. Finer wheels send parts of it, and with the power four quarter
    // steps zoom as far as one full step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    zoomAbout(std::pow(kWheelStepFactor, steps), xAxis->pixelToCoord(event->position().x()));
    event->accept();
}

void HistoryChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && axisRect()->rect().contains(event->pos())) {
        m_dragFrom = event->pos();
        m_dragRange = xAxis->range();
        setCursor(Qt::ClosedHandCursor);
    }
    QCustomPlot::mousePressEvent(event);
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        // Worked from the range at the press, not from the last move, so rounding does not add up.
        // With 3600 seconds over 900 pixels, 50 pixels to the right show a span 200 seconds
        // earlier.
        const double perPixel = m_dragRange.size() / std::max(1, axisRect()->width());
        const double shift = (event->pos().x() - m_dragFrom->x()) * perPixel;
        applySpan(m_dragRange.lower - shift, m_dragRange.upper - shift);
    }
    // Follows the shift above, so the time is read from the range just set.
    if (axisRect()->rect().contains(event->pos()))
        setCursorTime(xAxis->pixelToCoord(event->pos().x()));
    else if (m_cursor)
        setCursorTime(std::nullopt);
    QCustomPlot::mouseMoveEvent(event);
}

void HistoryChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        unsetCursor();
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void HistoryChart::leaveEvent(QEvent* event)
{
    if (m_cursor && !m_dragFrom)
        setCursorTime(std::nullopt);
    QCustomPlot::leaveEvent(event);
}

void HistoryChart::keyPressEvent(QKeyEvent* event)
{
    const QCPRange range = xAxis->range();
    switch (event->key()) {
    case Qt::Key_Left:
        panBy(-kKeyPanShare);
        break;
    case Qt::Key_Right:
        panBy(kKeyPanShare);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAbout(0.5, range.center());
        break;
    case Qt::Key_Minus:
        zoomAbout(2.0, range.center());
        break;
    default:
        // Returns without the accept below, leaving keys not used here to the base class.
        QCustomPlot::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool HistoryChart::event(QEvent* event)
{
    // Marks are plot items, not widgets with tips of their own, so the text is looked up by
    // position when a tip is asked for.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = eventTextAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QCustomPlot::event(event);
}

} // namespace zel
