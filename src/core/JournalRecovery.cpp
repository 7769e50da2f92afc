/*
 * Exports the unsettled rows of each abandoned journal to sheet files, one furnace after another,
 * and reports what was written and what failed. A furnace's rows are marked settled in the journal
 * right after their export, and the journal is deleted only when no furnace failed. Its lock is
 * held through all of this, so no other console works on the same journal.
 */
#include "JournalRecovery.h"

#include "core/ConsoleJournal.h"
#include "core/ExportNames.h"
#include "core/LogFileExport.h"
#include "core/LogTable.h"

#include <QDir>
#include <QFile>

namespace zel {

namespace {

// Journal rows as the sheet writer reads a data view.
class JournalSheetSource final : public SheetSource
{
public:
    // Keeps a reference only, so the rows must outlive the source.
    explicit JournalSheetSource(const QVector<JournalRow>& rows) : m_rows(rows) {}

    int rowCount() const override { return int(m_rows.size()); }
    QString columnCaption(int column) const override { return logColumnCaptions().value(column); }
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
    {
        const JournalRow& r = m_rows[row];
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = r.texts[i];
    }

private:
    const QVector<JournalRow>& m_rows;
};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

RecoveryReport recoverAbandonedJournals(const QString& journalFolder, const QString& workDir,
                                        const Clock& clock, const QString& ownJournal)
{
    RecoveryReport report;
    for (AbandonedJournal& abandoned : takeAbandonedJournals(journalFolder, ownJournal)) {
        const Expected<JournalContents> contents = readJournal(abandoned.path);
        if (!contents) {
            // The file stays in place, and its lock goes when the list of journals is destroyed
            // after the loop.
            report.failures.append(contents.error().message);
            continue;
        }
        if (contents->damaged)
            ++report.damagedJournals;
        JournalFile marks;
        // Stays true when no furnace has unsettled rows, so such a journal is deleted too.
        bool whole = true;
        for (int f = 1; f <= kJournalFurnaces; ++f) {
            const QVector<JournalRow>& rows = contents->unsettled[size_t(f - 1)];
            if (rows.isEmpty())
                continue;
            // exportLogFile replaces a file of the same name, so the name has to be a free one.
            const QString name = unusedExportName(recoveredFileName(workDir, f, clock.now()));
            const Expected<QStringList> written =
                exportLogFile(name, JournalSheetSource(rows), nullptr);
            if (!written) {
                report.failures.append(
                    QStringLiteral("Furnace %1: %2 rows from %3 could not be recovered: %4")
                        .arg(f)
                        .arg(rows.size())
                        .arg(native(abandoned.path), written.error().message));
                whole = false;
                continue;
            }
            report.recovered.append({f, int(rows.size()), *written});
            // Marked at once: if a later furnace fails, the journal stays,
            // and the next start must not write these rows again.
            Expected<void> marked = marks.path().isEmpty()
                                        ? marks.reopen(abandoned.path, contents->readableBytes)
                                        : Expected<void>();
            // One mark covers the furnace's rows up to its sequence number: for rows 5 to 9 it
            // carries 9.
            if (marked)
                marked = marks.appendSettled(f, rows.constLast().sequence);
            if (!marked) {
                report.failures.append(marked.error().message);
                whole = false;
            }
        }
        // Closed before the removal below, and the lock is released only after both.
        marks.close();
        if (whole)
            QFile::remove(abandoned.path);
        abandoned.lock->unlock();
    }
    return report;
}

} // namespace zel
