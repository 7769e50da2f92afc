/*
 * Feeds logged rows and export records to the console's journal and tells the operator when the
 * journal fails or works again. The notices share one key, so the notice box holds a single
 * journal line whose text follows the state. m_heldEveryRow remembers what was last told:
 * reportFailure() clears it, and showState() speaks only when the journal's own state differs from
 * it.
 */
#include "ui/safety/JournalKeeper.h"

#include "core/journal/ConsoleJournal.h"
#include "core/journal/JournalRecovery.h"
#include "core/time/Clock.h"
#include "core/time/DateTimeText.h"
#include "ui/safety/ErrorBox.h"
#include "ui/safety/RecoveryNotice.h"

#include <algorithm>

namespace zel {

namespace {
const QString kNoticeKey = QStringLiteral("journal");
} // namespace

JournalKeeper::JournalKeeper(const Clock& clock, const DateTimeTextFormatter& rowFormatter)
    : m_clock(clock), m_rowFormatter(rowFormatter)
{}

JournalKeeper::~JournalKeeper() = default;

void JournalKeeper::open(const QString& tempFolder, const Expected<void>& folderMade)
{
    Expected<std::unique_ptr<ConsoleJournal>> opened = ConsoleJournal::open(tempFolder);
    if (opened) {
        m_journal = opened.takeValue();
        return;
    }
    // Told once the first row is logged: a start in a folder that cannot be
    // written to is no failure until there is something to protect. A
    // missing folder is no reason: why it could not be made is.
    m_openFailure = folderMade ? opened.error() : folderMade.error();
}

QStringList JournalKeeper::recoverAbandoned(const QString& tempFolder, const QString& workDir,
                                            const std::function<bool()>& stopRequested)
{
    const RecoveryReport report = recoverAbandonedJournals(
        tempFolder, workDir, m_clock, m_journal ? m_journal->path() : QString(), stopRequested);
    return recoveryNoticeLines(report);
}

void JournalKeeper::reportFailure(const Error& error)
{
    // Cleared here so that showState() can announce the recovery once the journal holds every row
    // again.
    m_heldEveryRow = false;
    ErrorBox::notices().reportLine(
        kNoticeKey,
        QStringLiteral("The row journal stopped at %1: %2. Logging goes on; rows not yet in a "
                       "file are kept in memory and go to the journal again once the disk takes "
                       "them.")
            .arg(noticeTime(m_clock.now().time()), error.message));
}

void JournalKeeper::showState()
{
    // Equal flags mean the operator already knows the state, so calling this after every row adds
    // no notice.
    if (!m_journal || m_heldEveryRow == m_journal->holdsEveryRow())
        return;
    if (!m_journal->holdsEveryRow()) {
        reportFailure(m_journal->lastError());
        return;
    }
    m_heldEveryRow = true;
    ErrorBox::notices().reportLine(
        kNoticeKey,
        QStringLiteral("The row journal works again since %1: every row not yet in a file "
                       "is in it.")
            .arg(noticeTime(m_clock.now().time())));
}

void JournalKeeper::rowLogged(int furnaceNo, const SampleTick& tick)
{
    if (!m_journal) {
        // The flag starts true and reportFailure() clears it, so a failed open is told at the
        // first row and not again at each later one.
        if (!m_openFailure.message.isEmpty() && m_heldEveryRow)
            reportFailure(m_openFailure);
        return;
    }
    std::array<QString, kJournalTexts> texts;
    // Slot 0 takes the formatted time and the row's texts follow from slot 1, so a tick may carry
    // at most kJournalTexts - 1 texts.
    texts[0] = m_rowFormatter.format(tick.loggedAt);
    std::copy(tick.rowTexts.begin(), tick.rowTexts.end(), texts.begin() + 1);
    const Expected<void> written =
        m_journal->rowLogged(furnaceNo, tick.rowNumber, tick.loggedAt.value, texts);
    if (!written)
        reportFailure(written.error());
    showState();
}

ExportOptions JournalKeeper::exportOptions(int furnaceNo, bool automatic)
{
    ExportOptions options;
    options.existing =
        automatic ? ExportOptions::Existing::KeepExisting : ExportOptions::Existing::Replace;
    // The callback holds a plain pointer to this keeper, which must outlive the options. It
    // returns success on every path, as an error here would be the journal's and not the export's.
    options.beforePublishing = [this, furnaceNo](const QVector<ExportedFile>& files) {
        if (!m_journal)
            return Expected<void>();
        // The files matter more than the record: a journal that cannot take
        // it is reported, and the export goes on.
        const Expected<void> recorded = m_journal->exportStarting(furnaceNo, files);
        if (!recorded)
            reportFailure(recorded.error());
        showState();
        return Expected<void>();
    };
    return options;
}

void JournalKeeper::rowsSettled(int furnaceNo)
{
    if (!m_journal)
        return;
    const Expected<void> written = m_journal->rowsSettled(furnaceNo);
    if (!written)
        reportFailure(written.error());
    showState();
}

Expected<void> JournalKeeper::keepForNextStart()
{
    // Set even when the flush fails or no journal is open; from then on closed() leaves the
    // journal in place.
    m_keep = true;
    if (m_journal)
        return m_journal->flush();
    return m_openFailure.message.isEmpty() ? Error{QStringLiteral("there is no journal")}
                                           : m_openFailure;
}

Expected<void> JournalKeeper::closed()
{
    if (m_journal && !m_keep)
        return m_journal->discard();
    return {};
}

void JournalKeeper::drop()
{
    if (m_journal)
        m_journal->discard();
    m_journal.reset();
    // With no journal and an empty failure text, rowLogged() stays silent for the rest of the run.
    m_openFailure = Error{};
}

} // namespace zel
