/*
 * Announces the request, blocks until hand() gives work or nothing, then runs the work here and
 * signals workDone only if there was any.
 */
#include "SaveToXlsThread.h"

namespace zel {

SaveToXlsThread::SaveToXlsThread(int furnaceNo) : FurnaceNo(furnaceNo)
{
    setObjectName(QStringLiteral("SaveToXlsThread%1").arg(furnaceNo));
}

void SaveToXlsThread::hand(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_given)
            return;
        m_work = std::move(work);
        m_given = true;
    }
    m_handed.notify_one();
}

void SaveToXlsThread::run()
{
    emit arrived(FurnaceNo);
    std::function<void()> work;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Testing m_given lets an empty hand(), or one made before the wait, end it.
        m_handed.wait(lock, [this] { return m_given; });
        work = std::move(m_work);
    }
    if (!work)
        return;
    work();
    emit workDone(FurnaceNo);
}

} // namespace zel
