#pragma once

#include "core/Clock.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace zel {

// Rows of one furnace taken from an abandoned journal into files.
struct RecoveredRows
{
    int furnace = 0;
    int rows = 0;
    QStringList files;
};

struct RecoveryReport
{
    QVector<RecoveredRows> recovered;
    // One line per journal that could not be read or written out; such a
    // journal stays for the next start.
    QStringList failures;
    // Journals that ended in a record a power cut had cut short.
    int damagedJournals = 0;
};

// Writes the unsettled rows of every journal in `journalFolder` whose
// console ended without a clean close to `autoSaveFolder`, one file per
// furnace named as an automatic export with "_recovered", rows in the order
// logged, each with its own date/time text. A journal is removed once all
// its rows are in files; rows already written are marked in it at once, so a
// journal that fails half way never yields a row twice.
RecoveryReport recoverAbandonedJournals(const QString& journalFolder, const QString& workDir,
                                        const Clock& clock, const QString& ownJournal = {});

} // namespace zel
