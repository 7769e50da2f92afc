#pragma once

#include "Clock.h"

#include <QMutex>

namespace zel::test {

// A clock that stands still until the test moves it.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)));

    QDateTime now() const override;
    void set(const QDateTime& local);
    void advance(qint64 msecs);

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};

} // namespace zel::test
