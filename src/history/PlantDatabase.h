#pragma once

#include "core/Expected.h"
#include "core/history/HistoryRecords.h"
#include "core/history/HistorySettings.h"
#include "history/HistoryStore.h"

#include <memory>

namespace zel {

class HistoryStore;

// A plant's PostgreSQL server that any number of consoles share: the same
// readings and events tables with a console column, and per console and
// local store the last sequence number received, written in the same
// transaction as the rows, so that nothing is stored twice.
class PlantDatabase
{
public:
    // Makes the tables when missing. Fails when the server cannot be reached.
    static Expected<std::unique_ptr<PlantDatabase>> connect(const HistorySettings& settings);
    ~PlantDatabase();
    PlantDatabase(const PlantDatabase&) = delete;
    PlantDatabase& operator=(const PlantDatabase&) = delete;

    // The last sequence number the server holds for this console's store; 0: none.
    Expected<qint64> receivedUpTo(const QString& storeId);
    // The rows and the new mark in one transaction.
    Expected<void> store(const QString& storeId, const Outbox& outbox);

private:
    struct Private;
    explicit PlantDatabase(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// Sends what the local store's outbox holds, in order, each row once: what
// the server already has (a send whose answer was lost) is dropped, not
// sent again. Returns how many rows went; an error leaves the outbox as it
// was, to be sent once the server is back.
Expected<int> forwardOutbox(HistoryStore& store, PlantDatabase& plant, int maxRowsPerBatch);

} // namespace zel
