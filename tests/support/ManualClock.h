#pragma once

#include "Clock.h"

#include <QMutex>
#include <QWaitCondition>

class QThread;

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
    mutable QMutex m_mutex;
    mutable QWaitCondition m_released;
    mutable int m_readersHeld = 0;
    QThread* m_holder = nullptr;
    QDateTime m_now;
};

} // namespace zel::test
