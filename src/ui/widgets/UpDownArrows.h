#pragma once

#include <QWidget>

class QToolButton;

namespace zel {

// A vertical pair of small arrow buttons holding a position between a
// minimum and a maximum, without wrapping: up raises it, down lowers it.
class UpDownArrows : public QWidget
{
    Q_OBJECT
public:
    explicit UpDownArrows(QWidget* parent = nullptr);

    int position() const { return m_position; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    void setRange(int minimum, int maximum);
    void setPosition(int position); // clamped to the range

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void positionChanged(int position);

private:
    QToolButton* m_up;
    QToolButton* m_down;
    int m_minimum = 0;
    int m_maximum = 1;
    int m_position = 0;
};

} // namespace zel
