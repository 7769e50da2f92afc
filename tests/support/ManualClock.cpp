#include "ManualClock.h"

#include <QThread>

namespace zel::test {

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_mutex);
    if (m_holder && m_holder != QThread::currentThread()) {
        ++m_readersHeld;
        while (m_holder)
            m_released.wait(&m_mutex);
        --m_readersHeld;
    }
    return m_now;
}

void ManualClock::set(const QDateTime& local)
{
    QMutexLocker lock(&m_mutex);
    m_now = local;
}

void ManualClock::advance(qint64 msecs)
{
    QMutexLocker lock(&m_mutex);
    m_now = m_now.addMSecs(msecs);
}

void ManualClock::hold()
{
    QMutexLocker lock(&m_mutex);
    m_holder = QThread::currentThread();
}

void ManualClock::release()
{
    QMutexLocker lock(&m_mutex);
    m_holder = nullptr;
    m_released.wakeAll();
}

int ManualClock::readersHeld() const
{
    QMutexLocker lock(&m_mutex);
    return m_readersHeld;
}

} // namespace zel::test
