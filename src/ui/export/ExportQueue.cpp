#include "ExportQueue.h"

#include "ui/export/SaveToXlsThread.h"

namespace zel {

ExportQueue::ExportQueue(Runner run, QObject* parent) : QObject(parent), m_run(std::move(run)) {}

ExportQueue::~ExportQueue()
{
    dropPending();
}

void ExportQueue::request(const Request& request)
{
    const int index = request.furnaceNo - 1;
    if (index < 0 || index >= kFurnaces)
        return;
    if (m_pending[index]) {
        if (!request.automatic && !m_pending[index]->automatic)
            m_pending[index]->fileName = request.fileName;
        return;
    }
    m_pending[index] = request;
    auto* carrier = new SaveToXlsThread(request.furnaceNo);
    m_carriers[index] = carrier;
    // Queued: the request runs once the event loop is back, on this thread.
    connect(carrier, &SaveToXlsThread::arrived, this, &ExportQueue::arrived, Qt::QueuedConnection);
    carrier->start(QThread::NormalPriority);
    emit pendingChanged(request.furnaceNo);
}

SaveToXlsThread* ExportQueue::carrier(int furnaceNo) const
{
    const int index = furnaceNo - 1;
    return index >= 0 && index < kFurnaces ? m_carriers[index] : nullptr;
}

void ExportQueue::arrived(int furnaceNo)
{
    const int index = furnaceNo - 1;
    if (index < 0 || index >= kFurnaces || !m_pending[index])
        return;
    const Request request = *m_pending[index];
    // Still waiting while it runs: a tick of the export's own furnace that
    // asks again meanwhile adds nothing.
    m_run(request);
    release(furnaceNo);
}

void ExportQueue::release(int furnaceNo)
{
    const int index = furnaceNo - 1;
    m_pending[index].reset();
    if (SaveToXlsThread* carrier = m_carriers[index]) {
        m_carriers[index] = nullptr;
        carrier->wait();
        delete carrier;
        emit pendingChanged(furnaceNo);
    }
}

void ExportQueue::dropPending()
{
    for (int n = 1; n <= kFurnaces; ++n)
        release(n);
}

} // namespace zel
