/*
 * Gives QCustomPlot axes a common look. stylePressureAxis() sets its own scale, range and ticks,
 * then leaves pens, font and grid to styleAxis().
 */
#include "AxisLook.h"

#include "ui/chart/TrendTickers.h"
#include "ui/look/Fonts.h"
#include "ui/look/Palette.h"

#include <qcustomplot.h>

namespace zel {

void styleAxis(QCPAxis* axis, const QColor& labelColour, const QPen& gridPen)
{
    const QPen line(palette::clSilver, 1);
    axis->setVisible(true);
    axis->setBasePen(line);
    axis->setTickPen(line);
    axis->setSubTickPen(line);
    axis->setTickLabels(true);
    axis->setTickLabelFont(layoutFont(FontFace::Arial, 11));
    axis->setTickLabelColor(labelColour);
    axis->grid()->setVisible(true);
    axis->grid()->setPen(gridPen);
    // Zero gets no line of its own and looks like the other grid lines.
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->grid()->setSubGridVisible(false);
}

void stylePressureAxis(QCPAxis* axis)
{
    axis->setScaleType(QCPAxis::stLogarithmic);
    // A logarithmic range cannot include zero; 1e-6 to 1000 spans nine decades.
    axis->setRange(1e-6, 1000);
    axis->setRangeReversed(true);
    axis->setTicker(QSharedPointer<DecadeTicker>::create());
    styleAxis(axis, palette::clGreen, QPen(palette::clGreen, 0, Qt::SolidLine));
}

} // namespace zel
