/*
 * Keeps one time under a mutex and returns it unchanged until set() or advance() moves it; after
 * hold(), now() parks and counts readers from other threads until release() wakes them.
 */
#include "ManualClock.h"

namespace zel::test {

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualClock::now() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_held && m_holder != std::this_thread::get_id()) {
        ++m_readersHeld;
        // Waiting gives up the mutex, so the time can still be moved meanwhile; the reader returns
        // it as it stands on waking.
        m_released.wait(lock, [this] { return !m_held; });
        --m_readersHeld;
    }
    return m_now;
}

void ManualClock::set(const QDateTime& local)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = local;
}

void ManualClock::advance(qint64 msecs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = m_now.addMSecs(msecs);
}

void ManualClock::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
    m_holder = std::this_thread::get_id();
}

void ManualClock::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

int ManualClock::readersHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readersHeld;
}

} // namespace zel::test
