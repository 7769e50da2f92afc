#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace zel {

// Carries one export request of one furnace to the main thread, where the
// export queue runs it; then does the disk work the run hands back, if
// any, while the window goes on, and ends.
class SaveToXlsThread : public QThread
{
    Q_OBJECT
public:
    explicit SaveToXlsThread(int furnaceNo);

    const int FurnaceNo;

    // Main thread: the work to do here, once, after arrived(); or nothing.
    void hand(std::function<void()> work);
    void done() { hand(nullptr); }
    // Main thread: the queue is finishing the request now.
    void setFinishing() { m_finishing = true; }
    bool isFinishing() const { return m_finishing; }

signals:
    void arrived(int furnaceNo);
    void workDone(int furnaceNo);

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_handed;
    std::function<void()> m_work;
    bool m_given = false;
    bool m_finishing = false;
};

} // namespace zel
