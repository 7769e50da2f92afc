#pragma once

#include "core/xls/SheetWriter.h"

#include <QElapsedTimer>
#include <QProgressBar>

namespace zel {

// The furnace's progress bar as the writer's progress sink. The writer
// reports every row, but each change of the bar's value restyles it and,
// when a pixel changes, repaints it at once: for a log of a million rows
// that cost more than writing the file. The window cannot show more than
// one picture a screen refresh anyway, so the bar is moved at most once per
// kFrameMs (the clock read only every 1/kSteps of the range), and always to
// its maximum and back to 0. The position the writer reads is its own count.
class ProgressBarSink final : public ProgressSink
{
public:
    static constexpr int kSteps = 1000;
    static constexpr qint64 kFrameMs = 20;

    explicit ProgressBarSink(QProgressBar* bar) : m_bar(bar), m_position(bar->value()) {}
    // A bar of range 0..0 would show the busy animation, as if an export
    // were still running: an empty log keeps a range of 1.
    void setMaximum(int maximum) override
    {
        m_bar->setMaximum(qMax(1, maximum));
        m_step = qMax(1, maximum / kSteps);
        m_nextCheck = m_position + m_step;
    }
    int position() const override { return m_position; }
    void setPosition(int position) override
    {
        m_position = position;
        if (position < m_bar->value() || position >= m_bar->maximum()) {
            show(position);
        } else if (position >= m_nextCheck) {
            m_nextCheck = position + m_step;
            if (!m_shownAt.isValid() || m_shownAt.hasExpired(kFrameMs))
                show(position);
        }
    }

private:
    void show(int position)
    {
        m_bar->setValue(position);
        m_shownAt.start();
    }

    QProgressBar* m_bar;
    int m_position;
    int m_step = 1;
    int m_nextCheck = 1;
    QElapsedTimer m_shownAt;
};

} // namespace zel
