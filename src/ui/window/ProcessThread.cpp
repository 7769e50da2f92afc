#include "ProcessThread.h"

#include "core/time/Clock.h"
#include "core/time/DateTimeText.h"
#include "core/time/DateTimeValue.h"

#include <cmath>
#include <optional>

namespace zel {

namespace {

constexpr unsigned long kPassMs = 30;

// What the text shows of a moment: its wall-clock second, rounded from the
// milliseconds as the formatter rounds them, and its offset from UTC. Two
// readings with the same key give the same text.
struct ShownSecond
{
    qint64 second;
    int utcOffsetSecs;
    bool operator==(const ShownSecond&) const = default;
};

ShownSecond shownSecondOf(const WallTime& at)
{
    const qint64 ms = std::llround(at.value * 86'400'000.0);
    const qint64 second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return {second, at.utcOffsetSecs};
}

} // namespace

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
    // The clock is read every pass, so a new second (or a clock set anew)
    // shows within one pass; the text is made and handed over only when it
    // changes, which spares the main thread 32 wake-ups a second.
    std::optional<ShownSecond> shown;
    while (!m_closing.load()) {
        const WallTime now = wallTimeOf(m_clock.now());
        if (const ShownSecond second = shownSecondOf(now); second != shown) {
            shown = second;
            emit clockText(formatter.format(now));
        }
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
