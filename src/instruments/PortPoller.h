#pragma once

#include "core/Expected.h"
#include "core/instruments/InstrumentConfig.h"
#include "instruments/LineReport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <atomic>

namespace zel {

// One readout as its port polls it: its place in the site file's list and
// what it asks for.
struct PolledReadout
{
    int index = 0;
    ReadoutConfig config;
};

// Polls one serial line, on the I/O thread: a round of requests every poll
// interval, one request at a time, each ended by its reply or its timeout.
// A line that cannot be opened is tried again every 5 s; a device that goes
// away is closed at once, so that it comes back under the same name.
class PortPoller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReopenMs = 5000;

    PortPoller(PortConfig port, QVector<PolledReadout> readouts, QObject* parent = nullptr);

    void start();
    const PortConfig& port() const { return m_port; }
    // Requests answered or missed since start, for tests and benchmarks.
    int requestsDone() const { return m_requestsDone.load(); }

signals:
    // After every round: the line and all its readouts in one report, so the
    // window takes a line in one pass rather than readout by readout.
    void roundDone(const zel::LineReport& report);

protected:
    // Opens the device; false with the system's reason when it cannot.
    virtual bool openDevice(QString& reason) = 0;
    virtual void closeDevice() = 0;
    // Sends one request; the answer comes back through requestDone().
    virtual void sendRequest(const PolledReadout& readout) = 0;

    // Ends the request under way; a result that comes after the request's
    // end (a late reply, a closed device) is dropped.
    void requestDone(int serial, const Expected<double>& result);
    int currentSerial() const { return m_serial; }
    // The device went away under the open port: closed at once.
    void deviceLost(const QString& reason);
    static QString openFailure(const QString& reason, bool permissionDenied);

private:
    void pollDue();
    void startRound();
    void nextRequest();
    void tryOpen();
    void record(int position, const Expected<double>& result);

    struct Reading
    {
        qint64 validAtMs = -1;
        double value = 0;
    };

    PortConfig m_port;
    QVector<PolledReadout> m_readouts;
    QVector<Reading> m_readings;
    QTimer m_pollTimer;
    QTimer m_reopenTimer;
    QElapsedTimer m_since;
    bool m_open = false;
    QString m_closedReason;
    bool m_roundUnderWay = false;
    bool m_roundDue = false;
    int m_next = 0;
    int m_serial = 0;
    bool m_missing = false;
    QString m_lastReason;
    bool m_awaiting = false;
    QVector<ReadoutUpdate> m_updates;
    std::atomic<int> m_requestsDone{0};
};

} // namespace zel
