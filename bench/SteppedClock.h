#pragma once

#include "core/time/Clock.h"

#include <QDateTime>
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
        return m_now;
    }
    void advance(qint64 msecs)
    {
        QMutexLocker lock(&m_mutex);
        m_now = m_now.addMSecs(msecs);
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};
