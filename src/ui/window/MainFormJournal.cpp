/*
 * Connects the window to the row journal, which keeps logged rows until they are in a file.
 * openJournal only stores a failure to open, and rowLogged tells it with the first row. Logged
 * rows, exports about to publish and settled rows are passed to the journal, and after each of
 * these showJournalState compares its state with m_journalHeldEveryRow and speaks up only on a
 * change. recoverAbandonedRows hands on the path of the open journal, so openJournal has to run
 * before it.
 */
#include "ui/window/MainForm.h"

#include "core/export/WorkFolders.h"
#include "core/journal/ConsoleJournal.h"
#include "core/journal/JournalRecovery.h"
#include "ui/safety/ErrorBox.h"
#include "ui/safety/RecoveryNotice.h"
#include "ui/safety/TerminationSignals.h"
#include "ui/widgets/LogTableModel.h"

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
    const RecoveryReport report = recoverAbandonedJournals(
        folder, WorkDir, m_clock, m_journal ? m_journal->path() : QString(),
        &TerminationSignals::pending);
    const QStringList lines = recoveryNoticeLines(report);
    if (lines.isEmpty())
        return;
    // Shown once the window is up, above it.
    QTimer::singleShot(0, this, [lines] {
        // The lambda holds its own copy of the lines, as the local list is gone when the timer
        // fires.
        for (const QString& line : lines)
            ErrorBox::notices().report(line);
    });
}

void TForm1::reportJournalFailure(const Error& error)
{
    // Lowered here for every kind of failure: showJournalState compares against this flag, and
    // rowLogged uses it to tell an open failure once.
    m_journalHeldEveryRow = false;
    ErrorBox::notices().reportLine(
        kJournalNoticeKey,
        QStringLiteral("The row journal stopped at %1: %2. Logging goes on; rows not yet in a "
                       "file are kept in memory and go to the journal again once the disk takes "
                       "them.")
            .arg(m_clock.now().time().toString(QStringLiteral("HH:mm:ss")), error.message));
}

void TForm1::showJournalState()
{
    // Equal values mean the user already knows the state. With the flag false and the journal
    // holding every row again, the recovery notice below is due; with both true nothing is said.
    if (!m_journal || m_journalHeldEveryRow == m_journal->holdsEveryRow())
        return;
    if (!m_journal->holdsEveryRow()) {
        reportJournalFailure(m_journal->lastError());
        return;
    }
    m_journalHeldEveryRow = true;
    ErrorBox::notices().reportLine(
        kJournalNoticeKey,
        QStringLiteral("The row journal works again since %1: every row not yet in a file "
                       "is in it.")
            .arg(m_clock.now().time().toString(QStringLiteral("HH:mm:ss"))));
}

void TForm1::rowLogged(int furnaceNo, const SampleTick& tick)
{
    if (!m_journal) {
        // The report lowers the flag, so the rows that follow find it false and stay quiet.
        if (!m_journalOpenFailure.message.isEmpty() && m_journalHeldEveryRow)
            reportJournalFailure(m_journalOpenFailure);
        return;
    }
    std::array<QString, kJournalTexts> texts;
    texts[0] = m_rowFormatter.format(tick.loggedAt);
    // Slot 0 holds the formatted time, so the row's own texts start at slot 1 and may number at
    // most kJournalTexts - 1.
    std::copy(tick.rowTexts.begin(), tick.rowTexts.end(), texts.begin() + 1);
    const Expected<void> written =
        m_journal->rowLogged(furnaceNo, tick.rowNumber, tick.loggedAt.value, texts);
    if (!written)
        reportJournalFailure(written.error());
    // Also needed after a successful write, which may be the one that makes the journal complete
    // again. After a reported failure the flag is already down, so the failure is not told twice.
    showJournalState();
}

ExportOptions TForm1::journalledExport(int furnaceNo, bool automatic)
{
    ExportOptions options;
    // Nobody picks the name of an automatic export, so it must not replace a file that is already
    // there; a manual one replaces the file chosen.
    options.existing =
        automatic ? ExportOptions::Existing::KeepExisting : ExportOptions::Existing::Replace;
    options.beforePublishing = [this, furnaceNo](const QVector<ExportedFile>& files) {
        if (!m_journal)
            return Expected<void>();
        // The files matter more than the record: a journal that cannot take
        // it is reported, and the export goes on.
        const Expected<void> recorded = m_journal->exportStarting(furnaceNo, files);
        if (!recorded)
            reportJournalFailure(recorded.error());
        showJournalState();
        return Expected<void>();
    };
    return options;
}

void TForm1::settleJournal(int furnaceNo)
{
    if (!m_journal)
        return;
    const Expected<void> written = m_journal->rowsSettled(furnaceNo);
    if (!written)
        reportJournalFailure(written.error());
    showJournalState();
}

void TForm1::dropJournal()
{
    if (m_journal)
        m_journal->discard();
    m_journal.reset();
    // With neither a journal nor a stored failure left, a row logged later reports nothing.
    m_journalOpenFailure = Error{};
}

std::array<int, kFurnaceCount> TForm1::unsavedRowCounts() const
{
    std::array<int, kFurnaceCount> counts{};
    for (int n = 1; n <= kFurnaceCount; ++n)
        counts[size_t(n - 1)] = m_furnaces[size_t(n - 1)].page().log->table().unsavedRowCount();
    return counts;
}

} // namespace zel
