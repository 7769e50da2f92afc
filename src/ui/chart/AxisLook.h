#pragma once

#include <QColor>
#include <QPen>

class QCPAxis;

namespace zel {

// The look the trend chart and the History window share: silver axis and
// ticks, Arial 11 labels in the axis's colour, a grid without sub-lines.
void styleAxis(QCPAxis* axis, const QColor& labelColour, const QPen& gridPen);
// The pressure axis both charts draw: decades from 1E-6 to 1E3 Torr, high
// vacuum at the top, in green.
void stylePressureAxis(QCPAxis* axis);

} // namespace zel
