#pragma once

#include "core/time/Clock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace zel::test {

// A clock that stands still until the test moves it.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)));

    QDateTime now() const override;
    void set(const QDateTime& local);
    void advance(qint64 msecs);

    // While held, readers on other threads wait inside now(), so a test can
    // act while such a thread stands between two of its steps. Readers on
    // the holding thread are never kept.
    void hold();
    void release();
    int readersHeld() const;

private:
    // Standard locks rather than Qt's: the thread sanitizer sees them whole.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    mutable int m_readersHeld = 0;
    bool m_held = false;
    std::thread::id m_holder;
    QDateTime m_now;
};

} // namespace zel::test
