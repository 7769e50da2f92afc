#pragma once

#include "BiffWriter.h"

#include <QProgressBar>

namespace zel {

// The furnace's progress bar as the writer's progress sink.
class ProgressBarSink final : public ProgressSink
{
public:
    explicit ProgressBarSink(QProgressBar* bar) : m_bar(bar) {}
    void setMaximum(int maximum) override { m_bar->setMaximum(maximum); }
    int position() const override { return m_bar->value(); }
    void setPosition(int position) override { m_bar->setValue(position); }

private:
    QProgressBar* m_bar;
};

} // namespace zel
