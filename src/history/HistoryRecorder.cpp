#include "HistoryRecorder.h"

#include "core/time/Clock.h"
#include "history/HistoryStore.h"
#include "history/PlantDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace zel {

namespace {

// The writer takes what waits this often. Each readout's roll-ups are
// written once a batch however often it changed, so a longer batch costs
// less (a second's batches cost the console about a tenth more CPU); five
// seconds keep a reader's view and what a power cut takes that short. The
// journal, not the history, is the record of the logged rows.
constexpr auto kBatchInterval = std::chrono::milliseconds(5000);
// A store that cannot be opened or written is tried again this often.
constexpr auto kRetry = std::chrono::seconds(10);
// Old rows go a few at a time, each step its own short transaction, so a
// reader never waits long; a pass over the file once an hour.
constexpr int kPruneRows = 500;
constexpr auto kPrunePass = std::chrono::hours(1);
// Readings older than the plain days are packed the same way, a few
// readout-hours a step (an hour is never split); an hour more becomes due
// every hour.
constexpr int kPackRows = 2000;
constexpr auto kPackSlice = std::chrono::milliseconds(250);
constexpr auto kPackPass = std::chrono::minutes(10);
constexpr qint64 kDayMs = 86'400'000;
// What waits in memory while the store takes nothing: about an hour and a
// half of four furnaces' readouts changing every second; beyond it the
// oldest go.
constexpr qsizetype kMaxWaitingReadings = 200'000;
constexpr qsizetype kMaxWaitingEvents = 10'000;

const QString kStoreKey = QStringLiteral("history/store");
const QString kPackKey = QStringLiteral("history/pack");
const QString kPruneKey = QStringLiteral("history/prune");

// The plant's server: what the store keeps for it goes after each batch, in
// parts of this many rows (each part one transaction there); a server that
// cannot be reached is tried again this often, the rows waiting in the store.
constexpr int kPlantBatchRows = 2000;
constexpr auto kPlantRetry = std::chrono::seconds(5);
const QString kPlantKey = QStringLiteral("plant");

} // namespace

struct HistoryRecorder::Private
{
    QString path;
    HistorySettings settings;
    const Clock& clock;
    HistoryRecorder* owner = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    HistoryBatch queue;
    quint64 handed = 0;  // batches of calls handed so far (a count of calls)
    quint64 settled = 0; // calls written or given up on
    bool stopping = false;
    bool hurry = false; // flush(): write now, and try a failed store again now

    std::thread writer;

    // The writer's own.
    std::unique_ptr<HistoryStore> store;
    HistoryBatch waiting; // not yet in the store
    // Retries and prune passes go by the machine's steady time, not the
    // clock the rows are stamped with, which may be set back or stand still.
    using Steady = std::chrono::steady_clock;
    Steady::time_point nextTry;
    Steady::time_point nextPrune;
    bool pruning = false;
    QString pruneTold;              // the pruning's trouble as last told; empty: none
    bool prunePassTroubled = false; // a step of this pass met trouble
    Steady::time_point nextPack;
    bool packing = false;
    QString packTold;    // the packing's trouble as last told; empty: none
    QString problemText; // the trouble, without what was lost; empty: none
    QString problemTold; // as last told
    qint64 lostReadings = 0;
    qint64 lostEvents = 0;
    std::unique_ptr<PlantDatabase> plant;
    Steady::time_point nextPlantTry;
    bool plantTold = false; // the server's trouble is being shown

    Private(const QString& p, const HistorySettings& s, const Clock& c)
        : path(p), settings(s), clock(c)
    {}

    qint64 nowMs() const { return clock.now().toMSecsSinceEpoch(); }
    void run();
    void writeWaiting();
    void sendToPlant(bool connectNow);
    void tellPlant(const QString& text, bool ended);
    void prune();
    void tellPrune(const QString& text, bool ended);
    void pack();
    void tellPack(const QString& text, bool ended);
    void keepWithinBound();
    void tell(const QString& text);
    // Hands a notice to the window's thread: a trouble, or its end.
    void notify(const QString& key, const QString& text, bool ended);
    void tellEnded();
    QString where() const { return QDir::toNativeSeparators(path); }
};

HistoryRecorder::HistoryRecorder(const QString& storePath, const HistorySettings& settings,
                                 const Clock& clock)
    : d(std::make_unique<Private>(storePath, settings, clock))
{
    d->owner = this;
    d->writer = std::thread([p = d.get()] { p->run(); });
}

HistoryRecorder::~HistoryRecorder()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->writer.join();
}

void HistoryRecorder::reading(int furnace, const QString& readout, std::optional<double> value)
{
    readingAt(d->nowMs(), furnace, readout, value);
}

void HistoryRecorder::readingAt(qint64 atMs, int furnace, const QString& readout,
                                std::optional<double> value)
{
    std::lock_guard lock(d->mutex);
    d->queue.readings.append(Reading{atMs, furnace, readout, value});
    ++d->handed;
}

void HistoryRecorder::event(std::optional<int> furnace, const QString& kind, const QString& text)
{
    const qint64 t = d->nowMs();
    std::lock_guard lock(d->mutex);
    d->queue.events.append(HistoryEvent{t, furnace, kind, text});
    ++d->handed;
}

bool HistoryRecorder::flush(int timeoutMs)
{
    std::unique_lock lock(d->mutex);
    const quint64 target = d->handed;
    d->hurry = true;
    d->wake.notify_all();
    return d->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return d->settled >= target; });
}

QString HistoryRecorder::storePath() const
{
    return d->path;
}

const HistorySettings& HistoryRecorder::settings() const
{
    return d->settings;
}

void HistoryRecorder::Private::run()
{
    // Named, so a look at the process's threads tells what the history costs.
    pthread_setname_np(pthread_self(), "HistoryWriter");
    for (;;) {
        HistoryBatch taken;
        quint64 takenUpTo = 0;
        bool last = false;
        bool hurried = false;
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, kBatchInterval, [this] { return stopping || hurry; });
            taken = std::exchange(queue, HistoryBatch{});
            takenUpTo = handed;
            last = stopping;
            hurried = std::exchange(hurry, false);
        }
        waiting.readings += taken.readings;
        waiting.events += taken.events;
        if (hurried || last)
            nextTry = {};
        writeWaiting();
        // At the end only over a link already open: closing never waits on a
        // server that is down; what is left goes at the next start.
        sendToPlant(!last);
        keepWithinBound();
        {
            std::lock_guard lock(mutex);
            settled = takenUpTo;
        }
        done.notify_all();
        if (last)
            break;
        prune();
        pack();
    }
    plant.reset();
    store.reset();
}

void HistoryRecorder::Private::sendToPlant(bool connectNow)
{
    if (settings.database != HistoryDatabase::Postgresql || !store)
        return;
    const Steady::time_point now = Steady::now();
    if (!plant) {
        if (!connectNow || now < nextPlantTry)
            return;
        Expected<std::unique_ptr<PlantDatabase>> connected = PlantDatabase::connect(settings);
        if (!connected) {
            nextPlantTry = now + kPlantRetry;
            tellPlant(connected.error().message, false);
            return;
        }
        plant = connected.takeValue();
    }
    const Expected<int> sent = forwardOutbox(*store, *plant, kPlantBatchRows);
    if (!sent) {
        // A new link next time: the old one may be broken half-way.
        plant.reset();
        nextPlantTry = now + kPlantRetry;
        tellPlant(sent.error().message, false);
        return;
    }
    if (plantTold)
        tellPlant(QString(), true);
}

void HistoryRecorder::Private::tellPlant(const QString& reason, bool ended)
{
    const Expected<qint64> waiting = store->outboxSize();
    const QString count = waiting ? QString::number(*waiting) : QStringLiteral("?");
    const QString server =
        settings.dbname.isEmpty()
            ? settings.host
            : settings.dbname + QStringLiteral(" on ") +
                  (settings.host.isEmpty() ? QStringLiteral("localhost") : settings.host);
    QString text;
    if (ended) {
        text = QStringLiteral("Run history: the plant's server (%1) takes the history again since "
                              "%2; everything that waited was sent")
                   .arg(server, clock.now().time().toString(QStringLiteral("HH:mm:ss")));
    } else {
        text = QStringLiteral("Run history: the plant's server (%1) cannot be reached: %2; %3 "
                              "readings and events wait in %4 and are sent once it is back")
                   .arg(server, reason, count, where());
    }
    plantTold = !ended;
    notify(kPlantKey, text, ended);
}

void HistoryRecorder::Private::writeWaiting()
{
    if (waiting.isEmpty() && store)
        return;
    const Steady::time_point now = Steady::now();
    if (!store) {
        if (now < nextTry)
            return;
        Expected<std::unique_ptr<HistoryStore>> opened =
            HistoryStore::open(path, settings.database == HistoryDatabase::Postgresql);
        if (!opened) {
            nextTry = now + kRetry;
            tell(QStringLiteral("Run history: cannot open %1: %2; readings are kept in memory "
                                "and written once it can")
                     .arg(where(), opened.error().reason));
            return;
        }
        store = opened.takeValue();
    }
    if (waiting.isEmpty()) {
        tellEnded();
        return;
    }
    if (now < nextTry)
        return;
    const Expected<void> written = store->append(waiting);
    if (!written) {
        nextTry = now + kRetry;
        tell(QStringLiteral("Run history: cannot write %1: %2; readings are kept in memory and "
                            "written once it can")
                 .arg(where(), written.error().reason));
        return;
    }
    waiting = HistoryBatch{};
    tellEnded();
}

void HistoryRecorder::Private::keepWithinBound()
{
    const qsizetype overReadings = waiting.readings.size() - kMaxWaitingReadings;
    const qsizetype overEvents = waiting.events.size() - kMaxWaitingEvents;
    if (overReadings <= 0 && overEvents <= 0)
        return;
    if (overReadings > 0) {
        waiting.readings.remove(0, overReadings);
        lostReadings += overReadings;
    }
    if (overEvents > 0) {
        waiting.events.remove(0, overEvents);
        lostEvents += overEvents;
    }
    tell(problemText);
}

void HistoryRecorder::Private::prune()
{
    if (!store || !waiting.isEmpty() || settings.retentionDays <= 0)
        return;
    const Steady::time_point now = Steady::now();
    if (!pruning && now < nextPrune)
        return;
    if (!pruning)
        prunePassTroubled = false;
    // One step per batch: the window's readings never wait behind a long delete.
    const Expected<PruneOutcome> step =
        store->pruneStep(nowMs() - qint64(settings.retentionDays) * kDayMs, kPruneRows);
    if (!step) {
        tellPrune(QStringLiteral("Run history: old readings cannot be removed: %1; they stay and "
                                 "take more room")
                      .arg(step.error().message),
                  false);
    } else if (step->skipped) {
        const QString which = step->skippedReadouts == 1
                                  ? QStringLiteral("one readout")
                                  : QStringLiteral("%1 readouts").arg(step->skippedReadouts);
        tellPrune(QStringLiteral("Run history: old readings of %1 cannot be removed: %2; they "
                                 "stay, and those of the other readouts are removed as usual")
                      .arg(which, step->skipped->message),
                  false);
    }
    pruning = step && step->removed >= kPruneRows;
    if (pruning)
        return;
    nextPrune = now + kPrunePass;
    // Over only after a whole pass without trouble: a step that stops short
    // of a damaged readout tells nothing.
    if (!prunePassTroubled && !pruneTold.isEmpty())
        tellPrune(QStringLiteral("Run history: old readings in %1 are removed again").arg(where()),
                  true);
}

void HistoryRecorder::Private::tellPrune(const QString& text, bool ended)
{
    if (!ended)
        prunePassTroubled = true;
    if (text == pruneTold)
        return;
    pruneTold = ended ? QString() : text;
    notify(kPruneKey, text, ended);
}

void HistoryRecorder::Private::pack()
{
    // At or beyond the retention everything stays plain until it is pruned.
    if (!store || !waiting.isEmpty() || settings.plainDays >= settings.retentionDays)
        return;
    const Steady::time_point now = Steady::now();
    if (!packing && now < nextPack)
        return;
    // Steps of their own short transactions, for up to a slice of the round:
    // a store kept plain until now is packed within hours, not weeks.
    const qint64 cutoff = nowMs() - qint64(settings.plainDays) * kDayMs;
    Expected<int> moved = 0;
    const Steady::time_point until = now + kPackSlice;
    do {
        moved = store->packStep(cutoff, kPackRows);
    } while (moved && *moved > 0 && Steady::now() < until);
    if (!moved)
        tellPack(QStringLiteral("Run history: older readings cannot be packed: %1; they stay as "
                                "they are and take more room")
                     .arg(moved.error().message),
                 false);
    else if (!packTold.isEmpty())
        tellPack(QStringLiteral("Run history: older readings in %1 are packed again").arg(where()),
                 true);
    packing = moved && *moved > 0;
    if (!packing)
        nextPack = now + kPackPass;
}

void HistoryRecorder::Private::tellPack(const QString& text, bool ended)
{
    if (text == packTold)
        return;
    packTold = ended ? QString() : text;
    notify(kPackKey, text, ended);
}

void HistoryRecorder::Private::notify(const QString& key, const QString& text, bool ended)
{
    QMetaObject::invokeMethod(
        owner,
        [owner = owner, key, text, ended] {
            if (ended)
                emit owner->problemEnded(key, text);
            else
                emit owner->problem(key, text);
        },
        Qt::QueuedConnection);
}

void HistoryRecorder::Private::tell(const QString& text)
{
    if (text.isEmpty())
        return;
    problemText = text;
    QString told = text;
    if (lostReadings > 0 || lostEvents > 0)
        told += QStringLiteral(" (the oldest %1 readings and %2 events that waited could not be "
                               "kept and are lost)")
                    .arg(lostReadings)
                    .arg(lostEvents);
    if (told == problemTold)
        return;
    problemTold = told;
    notify(kStoreKey, told, false);
}

void HistoryRecorder::Private::tellEnded()
{
    if (problemTold.isEmpty())
        return;
    problemText.clear();
    problemTold.clear();
    QString text = QStringLiteral("Run history: %1 is written again since %2")
                       .arg(where(), clock.now().time().toString(QStringLiteral("HH:mm:ss")));
    if (lostReadings > 0 || lostEvents > 0)
        text += QStringLiteral("; %1 readings and %2 events were lost meanwhile")
                    .arg(lostReadings)
                    .arg(lostEvents);
    lostReadings = lostEvents = 0;
    notify(kStoreKey, text, true);
}

} // namespace zel
