#pragma once

#include "SheetWriter.h"

#include <QProgressBar>

namespace zel {

// The furnace's progress bar as the writer's progress sink.
class ProgressBarSink final : public ProgressSink
{
public:
    explicit ProgressBarSink(QProgressBar* bar) : m_bar(bar) {}
    // A bar of range 0..0 would show the busy animation, as if an export
    // were still running: an empty log keeps a range of 1.
    void setMaximum(int maximum) override { m_bar->setMaximum(qMax(1, maximum)); }
    int position() const override { return m_bar->value(); }
    void setPosition(int position) override { m_bar->setValue(position); }

private:
    QProgressBar* m_bar;
};

} // namespace zel
