#pragma once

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
// Each waiting request travels on a SaveToXlsThread, which is its carrier;
// the queue alone knows what waits.
class ExportQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFurnaces = 4;

    struct Request
    {
        int furnaceNo = 0;
        bool automatic = false;
        QString fileName; // chosen in the dialog; automatic names come at the run
    };
    using Runner = std::function<void(const Request&)>;

    explicit ExportQueue(Runner run, QObject* parent = nullptr);
    ~ExportQueue() override;

    // Queues the request. A furnace with a request waiting keeps it; only a
    // newer name chosen in the dialog replaces the waiting one's.
    void request(const Request& request);
    bool isPending(int furnaceNo) const { return carrier(furnaceNo) != nullptr; }
    // The thread carrying the furnace's waiting request, or null.
    SaveToXlsThread* carrier(int furnaceNo) const;
    // The close is decided: what still waits would only write rows twice.
    void dropPending();

signals:
    // A request of the furnace was queued, or it has run or was dropped.
    void pendingChanged(int furnaceNo);

private:
    void arrived(int furnaceNo);
    void release(int furnaceNo);

    Runner m_run;
    std::array<std::optional<Request>, kFurnaces> m_pending;
    std::array<SaveToXlsThread*, kFurnaces> m_carriers{};
};

} // namespace zel
