#pragma once

#include "core/Expected.h"
#include "core/export/LogFileExport.h"
#include "core/sampling/FurnaceSampler.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace zel {

class Clock;
class ConsoleJournal;
class DateTimeTextFormatter;

// The console's row journal and what the operator hears of it: a journal
// that could not be opened, one that stops taking rows and one that takes
// them again. Logging never waits for it; without a journal the console logs
// on, and says so once there is a row to protect.
class JournalKeeper
{
public:
    JournalKeeper(const Clock& clock, const DateTimeTextFormatter& rowFormatter);
    ~JournalKeeper();

    // Our own journal is locked before the recovery looks at the folder, so
    // that no console starting at the same time takes it for abandoned.
    // `folderMade` is how making the folder went at start: when it could not
    // be made, its reason is the one the operator hears.
    void open(const QString& tempFolder, const Expected<void>& folderMade = {});
    // Writes the rows of journals no running console holds to files in
    // `workDir`; the lines to tell the operator, none when there were none.
    // It stops between files once `stopRequested` says so.
    QStringList recoverAbandoned(const QString& tempFolder, const QString& workDir,
                                 const std::function<bool()>& stopRequested = {});

    ConsoleJournal* journal() const { return m_journal.get(); }

    void rowLogged(int furnaceNo, const SampleTick& tick);
    // How an export of the furnace's view is written: announced in the
    // journal before its files get their names; an automatic name already
    // taken (by another console too) moves on to the next free one.
    ExportOptions exportOptions(int furnaceNo, bool automatic);
    // The furnace's rows are in a file, or were let go on purpose.
    void rowsSettled(int furnaceNo);

    // For a close that could not save: the journal keeps the rows for the
    // next start. The error says why it cannot.
    Expected<void> keepForNextStart();
    // At the end of an orderly close: a journal not kept goes. Fails when
    // its rows may come back at the next start.
    Expected<void> closed();
    // Stops journaling for this run, leaving no journal behind (benchmarks).
    void drop();

private:
    void reportFailure(const Error& error);
    void showState();

    const Clock& m_clock;
    const DateTimeTextFormatter& m_rowFormatter;
    std::unique_ptr<ConsoleJournal> m_journal;
    Error m_openFailure;
    bool m_heldEveryRow = true;
    bool m_keep = false;
};

} // namespace zel
