/*
 * Keeps a journal of logged rows until they are in a file, so a crash does not lose them.
 * openJournal() sets m_journal or stores the failure; rowLogged() adds each row, settleJournal()
 * marks a furnace's rows as dealt with, and dropJournal() ends it. recoverAbandonedRows() brings
 * back what an earlier console left behind. Journal failures never stop logging: they go to
 * reportJournalFailure().
 */
#include "ui/MainForm.h"

#include "core/ConsoleJournal.h"
#include "core/JournalRecovery.h"
#include "core/WorkFolders.h"
#include "ui/ErrorBox.h"
#include "ui/LogTableModel.h"

#include <QDir>
#include <QTimer>

namespace zel {

namespace {
const QString kJournalNoticeKey = QStringLiteral("journal");
} // namespace

void TForm1::openJournal()
{
    const QString folder = joinPath(WorkDir, QString::fromLatin1(kTempFolderName));
    Expected<std::unique_ptr<ConsoleJournal>> opened = ConsoleJournal::open(folder);
    if (opened) {
        m_journal = opened.takeValue();
        return;
    }
    // Told once the first row is logged: a start in a folder that cannot be
    // written to is no failure until there is something to protect.
    m_journalOpenFailure = opened.error();
}

void TForm1::recoverAbandonedRows()
{
    const QString folder = joinPath(WorkDir, QString::fromLatin1(kTempFolderName));
    // The path of the journal now in use is passed along to tell it from abandoned ones, so
    // openJournal() belongs before this call. Without a journal the path is empty.
    const RecoveryReport report = recoverAbandonedJournals(
        folder, WorkDir, m_clock, m_journal ? m_journal->path() : QString());
    QStringList lines;
    for (const RecoveredRows& rows : report.recovered)
        lines << QStringLiteral("Furnace %1: %2 not saved by a console that did not close "
                                "cleanly %3 recovered to %4")
                     .arg(rows.furnace)
                     .arg(rows.rows == 1 ? QStringLiteral("1 row")
                                         : QStringLiteral("%1 rows").arg(rows.rows))
                     .arg(rows.rows == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                     .arg(QDir::toNativeSeparators(rows.files.join(QStringLiteral(", "))));
    lines << report.failures;
    if (report.damagedJournals > 0)
        lines << QStringLiteral("%1 journal(s) ended in a damaged record; every row before the "
                                "damage was recovered")
                     .arg(report.damagedJournals);
    if (lines.isEmpty())
        return;
    // Shown once the window is up, above it.
    QTimer::singleShot(0, this, [lines] {
        for (const QString& line : lines)
            ErrorBox::notices().report(line);
    });
}

void TForm1::reportJournalFailure(const Error& error)
{
    if (m_journalFailureShown)
        return;
    // Set once and not reset here, as a failing disk would otherwise raise a notice for each row.
    m_journalFailureShown = true;
    ErrorBox::notices().reportLine(
        kJournalNoticeKey,
        QStringLiteral("The row journal stopped: %1. Logging goes on, but rows not yet in a file "
                       "are not kept safe from a crash or a power cut.")
            .arg(error.message));
}

void TForm1::rowLogged(int furnaceNo, const SampleTick& tick)
{
    if (!m_journal) {
        // An empty message means there was no failure to open, as after dropJournal(); the row
        // then passes without a notice.
        if (!m_journalOpenFailure.message.isEmpty())
            reportJournalFailure(m_journalOpenFailure);
        return;
    }
    std::array<QString, kJournalTexts> texts;
    // Text 0 is the time and the row's own texts follow from 1, so rowTexts may hold at most
    // kJournalTexts - 1 entries.
    texts[0] = m_rowFormatter.format(tick.loggedAt);
    std::copy(tick.rowTexts.begin(), tick.rowTexts.end(), texts.begin() + 1);
    const Expected<void> written =
        m_journal->rowLogged(furnaceNo, tick.rowNumber, tick.loggedAt.value, texts);
    if (!written)
        reportJournalFailure(written.error());
}

void TForm1::settleJournal(int furnaceNo)
{
    if (!m_journal)
        return;
    const Expected<void> written = m_journal->rowsSettled(furnaceNo);
    if (!written)
        reportJournalFailure(written.error());
}

void TForm1::dropJournal()
{
    if (m_journal)
        m_journal->discard();
    m_journal.reset();
    // Clears an old failure too, so that a row logged later does not report it.
    m_journalOpenFailure = Error{};
}

std::array<int, kFurnaceCount> TForm1::unsavedRowCounts() const
{
    std::array<int, kFurnaceCount> counts{};
    // Furnace 1 is counted at index 0.
    for (int n = 1; n <= kFurnaceCount; ++n)
        counts[size_t(n - 1)] = m_pages[size_t(n - 1)].log->table().unsavedRowCount();
    return counts;
}

} // namespace zel
