#include "ProcessThread.h"

#include "core/time/Clock.h"
#include "core/time/DateTimeText.h"

namespace zel {

namespace {
constexpr unsigned long kPassMs = 30;
}

ProcessThread::ProcessThread(const std::atomic<bool>& closing, const Clock& clock,
                             const QLocale& locale, bool CreateSuspended)
    : m_closing(closing), m_clock(clock), m_locale(locale)
{
    setObjectName(QStringLiteral("ClockThread"));
    if (!CreateSuspended)
        start(QThread::NormalPriority);
}

void ProcessThread::run()
{
    const DateTimeTextFormatter formatter(m_locale);
    while (!m_closing.load()) {
        emit clockText(formatter.format(m_clock.now()));
        msleep(kPassMs);
    }
    m_ended.store(true, std::memory_order_release);
}

void ProcessThread::waitForEnd()
{
    wait();
    [[maybe_unused]] const bool ended = m_ended.load(std::memory_order_acquire);
    Q_ASSERT(ended || !isFinished());
}

} // namespace zel
