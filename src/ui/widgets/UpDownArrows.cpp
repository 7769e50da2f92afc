/*
 * Two stacked arrow buttons step an integer by one; clicks and range changes alike end in
 * setPosition, which clamps the value and signals only real changes.
 */
#include "UpDownArrows.h"

#include <QStyle>

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zel {

namespace {
QToolButton* arrowButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    // Holding a button down repeats its click, and so the step.
    button->setAutoRepeat(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // An explicit minimum lets the layout squeeze the buttons below their own size hint.
    button->setMinimumSize(1, 1);
    return button;
}
} // namespace

UpDownArrows::UpDownArrows(QWidget* parent)
    : QWidget(parent), m_up(arrowButton(Qt::UpArrow, this)),
      m_down(arrowButton(Qt::DownArrow, this))
{
    // Plain desktop buttons with dark arrows, whatever the bar around them.
    setPalette(style()->standardPalette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_up);
    column->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this] { setPosition(m_position + 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { setPosition(m_position - 1); });
}

void UpDownArrows::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // std::clamp needs ordered bounds, so setRange(5, 2) becomes 5 to 5.
    m_maximum = std::max(minimum, maximum);
    setPosition(m_position);
}

void UpDownArrows::setPosition(int position)
{
    position = std::clamp(position, m_minimum, m_maximum);
    // At the maximum of 1, an up click asks for 2, is clamped back to 1 and emits nothing.
    if (position == m_position)
        return;
    m_position = position;
    emit positionChanged(m_position);
}

} // namespace zel
