#pragma once

#include "core/time/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>

#include <utility>

// The window reads "now" only through this, so a tick is one second later
// than the one before without waiting a second. The benchmarks keep their own
// clock rather than the tests' one, so they build without the test support.
class SteppedClock final : public zel::Clock
{
public:
    explicit SteppedClock(QDateTime start) : m_now(std::move(start)) {}
    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_running.isValid() ? m_now.addMSecs(m_running.elapsed()) : m_now;
    }
    void advance(qint64 msecs)
    {
        QMutexLocker lock(&m_mutex);
        m_now = m_now.addMSecs(msecs);
    }
    // From here on time passes as on the wall, as it does for a console left
    // idle: what it records goes on in time order.
    void runFreely()
    {
        QMutexLocker lock(&m_mutex);
        m_running.start();
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    QElapsedTimer m_running;
};
