#pragma once

#include "core/history/HistoryRecords.h"
#include "core/history/HistorySettings.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zel {

class Clock;

// The window's side of the history: takes readings and events on the main
// thread at no cost beyond a queue append, and hands them in batches to a
// writer thread that owns the store (and the plant's server, when one is
// configured). A store that cannot be opened or written is told through
// problem(), never by stopping anything.
class HistoryRecorder : public QObject
{
    Q_OBJECT
public:
    HistoryRecorder(const QString& storePath, const HistorySettings& settings, const Clock& clock);
    // Writes what waits, then ends the writer.
    ~HistoryRecorder() override;

    void reading(int furnace, const QString& readout, std::optional<double> value);
    // The same at a time the caller read from the clock (ms since the
    // epoch), so that many readings of one moment read it once.
    void readingAt(qint64 atMs, int furnace, const QString& readout, std::optional<double> value);
    void event(std::optional<int> furnace, const QString& kind, const QString& text);
    // Waits until everything handed so far is in the local store (or has
    // failed to get there); false when the time ran out.
    bool flush(int timeoutMs);

    QString storePath() const;
    const HistorySettings& settings() const;

signals:
    // key names the trouble (the store, the plant's server), so a notice can
    // be kept up to date in place; ended() once it is over.
    void problem(const QString& key, const QString& text);
    void problemEnded(const QString& key, const QString& text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zel
