#pragma once

#include "core/Furnaces.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace zel {

class SaveToXlsThread;

// The export requests of the furnaces: at most one waiting per furnace, each
// run on the main thread once the handler that asked for it has returned
// (a tick must not write its own view while it is still adding to it).
// Each request travels on a SaveToXlsThread, its carrier, which also waits
// for the disk while the window goes on: a run may leave disk work to the
// carrier and the rest of the export to come back here once that is done.
// The queue decides what waits and what runs; the window's ExportThread,
// a field the layout names, only mirrors carrier() (pendingChanged).
class ExportQueue : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        int furnaceNo = 0;
        bool automatic = false;
        QString fileName; // chosen in the dialog; automatic names come at the run
    };
    // What a run leaves to do: `work` on the carrier thread (it touches only
    // files), then `then` back on this thread.
    struct Continuation
    {
        std::function<void()> work;
        std::function<void()> then;
    };
    using Runner = std::function<std::optional<Continuation>(const Request&)>;

    explicit ExportQueue(Runner run, QObject* parent = nullptr);
    ~ExportQueue() override;

    // Queues the request. A furnace with a request waiting keeps it; only a
    // newer name chosen in the dialog replaces the waiting one's. One that
    // comes while the furnace's export runs waits for its end.
    void request(const Request& request);
    bool isPending(int furnaceNo) const { return carrier(furnaceNo) != nullptr; }
    // The thread carrying the furnace's waiting or running request, or null.
    SaveToXlsThread* carrier(int furnaceNo) const;
    // Waits for the disk work of the furnace's running export (of every
    // furnace's for 0) and finishes the export now: for whatever must see
    // the furnace's rows either saved or not, never half way.
    void finishRunning(int furnaceNo = 0);
    // The close is decided: what still waits would only write rows twice; a
    // running export is let go unnamed.
    void dropPending();

signals:
    // A request of the furnace was queued, or it has run or was dropped.
    void pendingChanged(int furnaceNo);

private:
    void arrived(int furnaceNo);
    void workDone(int furnaceNo);
    void finish(int index);
    void release(int furnaceNo);

    Runner m_run;
    std::array<std::optional<Request>, kFurnaceCount> m_pending;
    // While a furnace's export runs: what is left of it here, and a request
    // that came meanwhile.
    std::array<std::function<void()>, kFurnaceCount> m_then;
    std::array<std::optional<Request>, kFurnaceCount> m_next;
    std::array<SaveToXlsThread*, kFurnaceCount> m_carriers{};
};

} // namespace zel
