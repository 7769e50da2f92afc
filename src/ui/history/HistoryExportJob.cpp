/*
 * Runs one export on a worker thread and hands the outcome back to the thread the job lives on.
 * run() opens its own reader, wraps it in a row source and passes that to exportHistory(), which
 * pulls rows through next() while next() reads the store piece by piece. The two threads share
 * just two atomics: the progress, written by the worker, and the cancel flag, which the worker
 * reads. The running flag stays with the job's own thread, because run() clears it through a
 * queued call.
 */
#include "HistoryExportJob.h"

#include "history/HistoryReader.h"

#include <QThread>

namespace zel {

namespace {

// The span's rows read from the store an hour at a time.
class ReaderRows final : public HistoryRowSource
{
public:
    ReaderRows(const HistoryReader& reader, const HistoryExportJob::Request& request,
               std::atomic<int>& progress, const std::atomic<bool>& cancelled)
        : m_reader(reader), m_request(request), m_builder(request.readouts, request.fromMs),
          m_next(request.fromMs), m_progress(progress), m_cancelled(cancelled)
    {}

    // Gives out the rows held, and reads on only when they run out. A piece may complete no row,
    // hence a loop and not a single read. An empty optional ends the rows, an Error a failed read
    // or a cancel.
    Expected<std::optional<HistoryRow>> next() override
    {
        while (m_taken >= m_rows.size()) {
            m_rows.clear();
            m_taken = 0;
            if (m_next > m_request.toMs) {
                // The builder may still hold rows back after the last piece, so finish() is called
                // once and its rows are given out before the end is reported.
                if (m_finished)
                    return std::optional<HistoryRow>();
                m_builder.finish(m_rows);
                m_finished = true;
                continue;
            }
            // The flag is looked at once per piece, so a read under way is completed first.
            if (m_cancelled.load())
                return Error{QStringLiteral("The export was cancelled.")};
            const qint64 from = m_next;
            // Both ends belong to the piece, so the next one starts at to + 1 and no millisecond
            // is read twice.
            const qint64 to = std::min(m_request.toMs, from + HistoryExportJob::kPieceMs - 1);
            const Expected<QVector<Reading>> readings =
                m_reader.readings(m_request.furnace, from, to);
            if (!readings)
                return readings.error();
            for (const Reading& reading : *readings) {
                // Each piece begins with the values in force at its start:
                // after the first, the rows so far already hold them.
                if (from > m_request.fromMs && reading.t < from)
                    continue;
                m_builder.add(reading, m_rows);
            }
            m_next = to + 1;
            // At least 1, as a span of a single instant would divide by zero. With a span of three
            // hours the first piece stores 3599999 * 1000 / 10800000 = 333.
            const qint64 whole = std::max<qint64>(1, m_request.toMs - m_request.fromMs);
            m_progress.store(
                int((to - m_request.fromMs) * HistoryExportJob::kProgressMaximum / whole));
        }
        return std::optional<HistoryRow>(m_rows[m_taken++]);
    }

private:
    const HistoryReader& m_reader;
    const HistoryExportJob::Request& m_request;
    HistoryRowBuilder m_builder;
    qint64 m_next;
    QVector<HistoryRow> m_rows;
    qsizetype m_taken = 0;
    bool m_finished = false;
    std::atomic<int>& m_progress;
    const std::atomic<bool>& m_cancelled;
};

} // namespace

HistoryExportJob::HistoryExportJob(Request request, QObject* parent)
    : QObject(parent), m_request(std::move(request))
{}

// The worker uses this object's members, so they must outlive it. A result still queued is dropped
// with the object, and finished() is then not emitted.
HistoryExportJob::~HistoryExportJob()
{
    cancel();
    if (m_thread)
        m_thread->wait();
}

void HistoryExportJob::start()
{
    // The thread object is kept after the run, so a job can be started once; another export needs
    // a new job.
    if (m_thread)
        return;
    m_running = true;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("HistoryExport"));
    m_thread->start();
}

void HistoryExportJob::cancel()
{
    m_cancelled.store(true);
}

void HistoryExportJob::run()
{
    QStringList files;
    QString error;
    // The reader is the thread's own: a store connection serves one thread.
    Expected<std::unique_ptr<HistoryReader>> reader = HistoryReader::open(m_request.storePath);
    if (!reader) {
        error = reader.error().message;
    } else {
        ReaderRows rows(**reader, m_request, m_progress, m_cancelled);
        const Expected<QStringList> written = exportHistory(
            m_request.fileName, m_request.format, m_request.readouts, rows, m_request.options);
        if (written)
            files = *written;
        else
            error = written.error().message;
    }
    // Posted to the job's own thread with copies of the results, since the worker's locals are
    // gone by the time it runs. The flag falls before finished(), so a slot already sees
    // isRunning() false.
    QMetaObject::invokeMethod(
        this,
        [this, files, error] {
            m_running = false;
            emit finished(files, error);
        },
        Qt::QueuedConnection);
}

} // namespace zel
