#pragma once

#include "core/time/Clock.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace zel {

// Rows of one furnace taken from an abandoned journal into files.
struct RecoveredRows
{
    int furnace = 0;
    int rows = 0;
    QStringList files;
    // Rows the scan counted that the journal no longer gave when they were
    // written (a record it cannot decode): blank rows in the files.
    int blankRows = 0;
};

struct RecoveryReport
{
    QVector<RecoveredRows> recovered;
    // One line per journal that could not be read or written out; such a
    // journal stays for the next start.
    QStringList failures;
    // Journals with bytes that could not be read, and how many bytes.
    int damagedJournals = 0;
    qint64 skippedBytes = 0;
    // Exports a crash interrupted: found whole (their rows count as saved)
    // or taken back (their rows recovered anew).
    int finishedExports = 0;
    int undoneExports = 0;
    // Stopped on request before every journal was done; the rest wait for
    // the next start.
    bool interrupted = false;
};

// Writes the unsettled rows of every journal in `journalFolder` whose
// console ended without a clean close to `autoSaveFolder`, one file per
// furnace named as an automatic export with "_recovered", rows in the order
// logged, each with its own date/time text. The journal is read as a stream,
// whatever its size. Each file is announced in the journal before it gets
// its name and marked there once it has, so a recovery that fails or is
// stopped half way never yields a row twice. A journal is removed once all
// its rows are in files. `stopRequested` is asked before each file.
RecoveryReport recoverAbandonedJournals(const QString& journalFolder, const QString& workDir,
                                        const Clock& clock, const QString& ownJournal = {},
                                        const std::function<bool()>& stopRequested = {});

} // namespace zel
