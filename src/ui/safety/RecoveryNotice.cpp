/*
 * Turns the result of a start-up recovery into the lines shown to the operator. Furnaces, file
 * names and failures are each listed up to a fixed limit, and what lies beyond it is folded into a
 * count. The lines come in a fixed order, as later ones refer back with words such as "of them". A
 * report with nothing in it gives an empty list.
 */
#include "RecoveryNotice.h"

#include "core/export/WorkFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace zel {

namespace {

constexpr int kNamedFiles = 3;
// Limits the furnace lines and, separately, the failure lines.
constexpr int kFurnaceLines = 4;

QString rowsText(qint64 rows)
{
    return rows == 1 ? QStringLiteral("1 row")
                     : QStringLiteral("%1 rows").arg(QLocale().toString(rows));
}

// Five files give three full paths followed by " and 2 more in" and the folder's name.
QString filesText(const QStringList& files)
{
    QStringList named;
    for (qsizetype i = 0; i < files.size() && i < kNamedFiles; ++i)
        named << QDir::toNativeSeparators(files[i]);
    QString text = named.join(QStringLiteral(", "));
    if (files.size() > kNamedFiles)
        text += QStringLiteral(" and %1 more in %2")
                    .arg(files.size() - kNamedFiles)
                    .arg(QLatin1String(kAutoSaveFolderName));
    return text;
}

} // namespace

QStringList recoveryNoticeLines(const RecoveryReport& report)
{
    QStringList lines;
    qint64 otherRows = 0;
    qsizetype otherFiles = 0;
    qint64 blankRows = 0;
    for (qsizetype i = 0; i < report.recovered.size(); ++i) {
        const RecoveredRows& rows = report.recovered[i];
        // Summed before the cut-off below, so the blank-row line also covers furnaces that get no
        // line of their own.
        blankRows += rows.blankRows;
        if (i >= kFurnaceLines) {
            otherRows += rows.rows;
            otherFiles += rows.files.size();
            continue;
        }
        // The file names are filled in last: a further arg() would replace a "%1" that happened to
        // stand in a path.
        lines << QStringLiteral("Furnace %1: %2 not saved by a console that did not close "
                                "cleanly %3 recovered to %4")
                     .arg(rows.furnace)
                     .arg(rowsText(rows.rows))
                     .arg(rows.rows == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                     .arg(filesText(rows.files));
    }
    // With six recovered entries, the last two holding 10 and 20 rows in 1 and 2 files, this reads
    // "30 rows more recovered to 3 more files".
    if (otherFiles > 0)
        lines << QStringLiteral("%1 more recovered to %2 more files in %3")
                     .arg(rowsText(otherRows))
                     .arg(otherFiles)
                     .arg(QLatin1String(kAutoSaveFolderName));
    if (blankRows > 0)
        lines << QStringLiteral("%1 of them could no longer be read from the journal and %2 "
                                "blank in the recovered files")
                     .arg(rowsText(blankRows))
                     .arg(blankRows == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    if (report.undoneExports > 0)
        lines << QStringLiteral("%1 export(s) cut short by the end of the earlier console were "
                                "taken back; their rows are in the recovered files")
                     .arg(report.undoneExports);
    for (qsizetype i = 0; i < report.failures.size() && i < kFurnaceLines; ++i)
        lines << report.failures[i];
    // Six failures show four in full and count the other 2 here.
    if (report.failures.size() > kFurnaceLines)
        lines << QStringLiteral("%1 more journal(s) could not be recovered; they stay for the "
                                "next start")
                     .arg(report.failures.size() - kFurnaceLines);
    if (report.damagedJournals > 0)
        lines << QStringLiteral("%1 journal(s) held damaged records: %2 bytes could not be read "
                                "and were skipped; every whole record was recovered")
                     .arg(report.damagedJournals)
                     .arg(QLocale().toString(report.skippedBytes));
    if (report.interrupted)
        lines << QStringLiteral("The recovery stopped for the close; the rest is recovered at the "
                                "next start");
    return lines;
}

} // namespace zel
