/*
 * Carries each furnace's export from request to release through a carrier thread and queued
 * signals. arrived() calls the runner, which either completes the export or leaves work for the
 * carrier; workDone() or finishRunning() then leads to finish(), which runs the remainder and
 * starts any follow-up. A set m_then marks an export whose work has been handed over, and it
 * decides whether a new request merges with m_pending or waits in m_next.
 */
#include "ExportQueue.h"

#include "ui/export/SaveToXlsThread.h"

#include <utility>

namespace zel {

ExportQueue::ExportQueue(Runner run, QObject* parent) : QObject(parent), m_run(std::move(run)) {}

ExportQueue::~ExportQueue()
{
    dropPending();
}

void ExportQueue::request(const Request& request)
{
    const int index = request.furnaceNo - 1;
    if (index < 0 || index >= kFurnaceCount)
        return;
    std::optional<Request>& waiting = m_then[index] ? m_next[index] : m_pending[index];
    if (waiting) {
        if (!request.automatic && !waiting->automatic)
            waiting->fileName = request.fileName;
        return;
    }
    if (m_then[index]) {
        waiting = request;
        return;
    }
    waiting = request;
    auto* carrier = new SaveToXlsThread(request.furnaceNo);
    m_carriers[index] = carrier;
    // Queued: the request runs once the event loop is back, on this thread.
    connect(carrier, &SaveToXlsThread::arrived, this, &ExportQueue::arrived, Qt::QueuedConnection);
    connect(carrier, &SaveToXlsThread::workDone, this, &ExportQueue::workDone,
            Qt::QueuedConnection);
    // Started after both connections, so that no early signal is lost.
    carrier->start(QThread::NormalPriority);
    emit pendingChanged(request.furnaceNo);
}

SaveToXlsThread* ExportQueue::carrier(int furnaceNo) const
{
    const int index = furnaceNo - 1;
    return index >= 0 && index < kFurnaceCount ? m_carriers[index] : nullptr;
}

void ExportQueue::arrived(int furnaceNo)
{
    const int index = furnaceNo - 1;
    // A queued signal can still be delivered after its request was finished or dropped.
    if (index < 0 || index >= kFurnaceCount || !m_pending[index] || m_then[index])
        return;
    // A copy, since a request made during the run may change the waiting one's file name.
    const Request request = *m_pending[index];
    // Still waiting while it runs: a tick of the export's own furnace that
    // asks again meanwhile adds nothing.
    std::optional<Continuation> rest = m_run(request);
    if (!rest) {
        release(furnaceNo);
        return;
    }
    // An empty function stands in for a missing remainder, because m_then must be set for finish()
    // to act.
    m_then[index] = rest->then ? std::move(rest->then) : [] {};
    m_carriers[index]->hand(std::move(rest->work));
}

void ExportQueue::workDone(int furnaceNo)
{
    const int index = furnaceNo - 1;
    if (index >= 0 && index < kFurnaceCount)
        finish(index);
}

void ExportQueue::finishRunning(int furnaceNo)
{
    for (int index = 0; index < kFurnaceCount; ++index) {
        if (furnaceNo == 0 || furnaceNo == index + 1)
            finish(index);
    }
}

void ExportQueue::finish(int index)
{
    // Once only, even when what finishes it asks for it again.
    if (!m_then[index] || !m_carriers[index] || m_carriers[index]->isFinishing())
        return;
    SaveToXlsThread* carrier = m_carriers[index];
    // Marked before the remainder runs, so a finishRunning() called from inside it returns at the
    // check above.
    carrier->setFinishing();
    carrier->wait();
    m_then[index]();
    // Cleared only after the call: until then, a new request for this furnace goes to m_next
    // instead of the export that is ending.
    m_then[index] = nullptr;
    release(index + 1);
    // The slot is emptied before the request is made again, this time with a carrier of its own.
    if (std::optional<Request> next = std::exchange(m_next[index], std::nullopt))
        request(*next);
}

void ExportQueue::release(int furnaceNo)
{
    const int index = furnaceNo - 1;
    m_pending[index].reset();
    if (SaveToXlsThread* carrier = m_carriers[index]) {
        // Cleared first, so that listeners to pendingChanged no longer find this carrier. A
        // furnace without one emits nothing.
        m_carriers[index] = nullptr;
        carrier->done();
        carrier->wait();
        delete carrier;
        emit pendingChanged(furnaceNo);
    }
}

void ExportQueue::dropPending()
{
    for (int index = 0; index < kFurnaceCount; ++index) {
        // Work already handed over is waited for, but its remainder is discarded without being
        // called.
        if (m_then[index] && m_carriers[index])
            m_carriers[index]->wait();
        m_then[index] = nullptr;
        m_next[index].reset();
        release(index + 1);
    }
}

} // namespace zel
