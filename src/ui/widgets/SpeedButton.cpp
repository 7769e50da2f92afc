/*
 * Paints a tool button by hand: its caption and, while the button is enabled and either hovered,
 * held or checked, a one-pixel edge, without calling the style for a background.
 */
#include "SpeedButton.h"

#include "ui/look/Palette.h"

#include <QPainter>

namespace zel {

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent)
{
    // Enter and leave repaint the button, as the edge follows the mouse.
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect edge = rect();
    // Checked counts as pressed, so a toggle stays sunken after the mouse leaves.
    const bool pressed = isDown() || isChecked();
    if (isEnabled() && (pressed || underMouse())) {
        // Swapping the two colours alone turns the raised edge into a sunken one.
        const QColor light = pressed ? palette::clGray : palette::clWhite;
        const QColor dark = pressed ? palette::clWhite : palette::clGray;
        painter.setPen(light);
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        painter.setPen(dark);
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topRight(), edge.bottomRight());
    }
    QRect textRect = rect();
    if (pressed)
        textRect.translate(1, 1);
    painter.setFont(font());
    // Never the inactive group: the caption keeps its active colour when the window loses focus.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

} // namespace zel
