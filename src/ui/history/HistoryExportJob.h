#pragma once

#include "core/export/StagedExport.h"
#include "core/history/HistoryExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

namespace zel {

// One export of a furnace's history over a span, on a thread of its own
// with a reader of its own: a month is millions of rows, read a piece at a
// time so that neither the window nor the memory feels it.
class HistoryExportJob : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString storePath;
        int furnace = 1;
        qint64 fromMs = 0;
        qint64 toMs = 0;
        QStringList readouts;
        QString fileName;
        HistoryFileFormat format = HistoryFileFormat::Csv;
        ExportOptions options;
    };
    // How much of the span one read takes.
    static constexpr qint64 kPieceMs = 3600 * 1000;
    static constexpr int kProgressMaximum = 1000;

    explicit HistoryExportJob(Request request, QObject* parent = nullptr);
    // Cancels a running export and waits for its thread: nothing is written.
    ~HistoryExportJob() override;

    void start();
    void cancel();
    bool isRunning() const { return m_running; }
    // 0 .. kProgressMaximum, the share of the span read so far.
    int progress() const { return m_progress.load(); }

signals:
    // On the window's thread. Empty `error`: the files written, in order.
    void finished(const QStringList& files, const QString& error);

private:
    void run();

    Request m_request;
    std::atomic<int> m_progress{0};
    std::atomic<bool> m_cancelled{false};
    bool m_running = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace zel
