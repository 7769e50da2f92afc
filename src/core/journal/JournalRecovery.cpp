#include "JournalRecovery.h"

#include "core/export/ExportNames.h"
#include "core/export/LogFileExport.h"
#include "core/journal/ConsoleJournal.h"
#include "core/log/LogTable.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <deque>

#include <sys/stat.h>

namespace zel {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Whether a row record is one of the furnace's unsaved rows. Sequences only
// grow; a repeated one can only come from damage read as a record.
class RowFilter
{
public:
    explicit RowFilter(std::uint32_t settled) : m_lastSeen(settled) {}
    bool take(std::uint32_t sequence)
    {
        if (sequence <= m_lastSeen)
            return false;
        m_lastSeen = sequence;
        return true;
    }

private:
    std::uint32_t m_lastSeen;
};

// What a first pass over a journal learns of one furnace.
struct FurnaceScan
{
    std::uint32_t settled = 0;
    std::uint32_t lastSeen = 0;
    // Sequences of the rows not settled, as runs [first, last].
    std::deque<std::pair<std::uint32_t, std::uint32_t>> runs;
    // Exports announced and not marked done, oldest first.
    QVector<JournalExport> pending;

    void row(std::uint32_t sequence)
    {
        if (sequence <= lastSeen || sequence <= settled)
            return;
        lastSeen = sequence;
        if (!runs.empty() && runs.back().second + 1 == sequence)
            runs.back().second = sequence;
        else
            runs.emplace_back(sequence, sequence);
    }
    void settle(std::uint32_t sequence)
    {
        settled = std::max(settled, sequence);
        while (!runs.empty() && runs.front().second <= settled)
            runs.pop_front();
        if (!runs.empty() && runs.front().first <= settled)
            runs.front().first = settled + 1;
        pending.removeIf([this](const JournalExport& e) { return e.sequence <= settled; });
    }
    int unsettledRows() const
    {
        qint64 rows = 0;
        for (const auto& [first, last] : runs)
            rows += qint64(last) - first + 1;
        return int(qMin<qint64>(rows, std::numeric_limits<int>::max()));
    }
};

struct JournalScan
{
    std::array<FurnaceScan, kFurnaceCount> furnaces;
    qint64 wholeEnd = 0;
    qint64 skippedBytes = 0;
};

Expected<JournalScan> scanJournal(const QString& path)
{
    JournalReader reader(path);
    if (!reader.status())
        return reader.status().error();
    JournalScan scan;
    JournalRecord record;
    JournalExport exported;
    while (reader.next(record)) {
        FurnaceScan& furnace = scan.furnaces[size_t(record.furnace - 1)];
        switch (record.kind) {
        case kJournalRow:
            furnace.row(record.sequence);
            break;
        case kJournalSettled:
            furnace.settle(record.sequence);
            break;
        case kJournalExport:
            if (decodeExport(record, exported))
                furnace.pending.append(exported);
            break;
        default:
            break;
        }
    }
    scan.wholeEnd = reader.wholeEnd();
    scan.skippedBytes = reader.skippedBytes();
    return scan;
}

// The file still under its name is the one the export made.
bool stillThere(const ExportedFile& file)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(file.name).constData(), &info) == 0 &&
           quint64(info.st_dev) == file.device && quint64(info.st_ino) == file.inode &&
           qint64(info.st_size) == file.size;
}

// One furnace's unsaved rows, read from the journal in order as the sheet
// writer asks for them; only a step back reads from the start again.
class JournalSheetSource final : public SheetSource
{
public:
    JournalSheetSource(const QString& path, int furnace, std::uint32_t settled, int rows)
        : m_path(path), m_furnace(furnace), m_settled(settled), m_rows(rows)
    {}

    int rowCount() const override { return m_rows; }
    QString columnCaption(int column) const override { return logColumnCaptions().value(column); }
    void rowTexts(int row, std::array<QString, kSheetCellCount>& texts) const override
    {
        if (!m_reader || row < m_next) {
            m_reader = std::make_unique<JournalReader>(m_path);
            m_filter = RowFilter(m_settled);
            m_next = 0;
        }
        JournalRecord record;
        JournalRow decoded;
        while (m_next <= row && m_reader->next(record)) {
            if (record.kind != kJournalRow || record.furnace != m_furnace ||
                !m_filter.take(record.sequence))
                continue;
            if (m_next++ == row && decodeRow(record, decoded)) {
                for (size_t i = 0; i < texts.size(); ++i)
                    texts[i] = decoded.texts[i];
                return;
            }
        }
        // The row count is fixed before the first row is written: a row the
        // journal no longer gives keeps its place, blank, and is counted.
        texts.fill(QString());
        m_blankRows.insert(row);
    }
    int blankRows() const { return int(m_blankRows.size()); }

private:
    QString m_path;
    int m_furnace;
    std::uint32_t m_settled;
    int m_rows;
    mutable std::unique_ptr<JournalReader> m_reader;
    mutable RowFilter m_filter{0};
    mutable int m_next = 0;
    mutable QSet<int> m_blankRows;
};

class AbandonedJournalRecovery
{
public:
    AbandonedJournalRecovery(AbandonedJournal& journal, RecoveryReport& report)
        : m_journal(journal), m_report(report)
    {}

    // False when the journal must stay for the next start.
    bool run(const QString& workDir, const Clock& clock, const std::function<bool()>& stop)
    {
        Expected<JournalScan> scanned = scanJournal(m_journal.path);
        if (!scanned) {
            m_report.failures.append(scanned.error().message);
            return false;
        }
        m_scan = *scanned;
        if (m_scan.skippedBytes > 0) {
            ++m_report.damagedJournals;
            m_report.skippedBytes += m_scan.skippedBytes;
        }
        bool whole = true;
        for (int f = 1; f <= kFurnaceCount && whole; ++f)
            whole = settleInterruptedExports(f);
        for (int f = 1; f <= kFurnaceCount && whole; ++f) {
            if (m_scan.furnaces[size_t(f - 1)].unsettledRows() == 0)
                continue;
            if (stop && stop()) {
                m_report.interrupted = true;
                return false;
            }
            whole = writeOut(f, recoveredFileName(workDir, f, clock.now()));
        }
        m_marks.close();
        return whole;
    }

private:
    Expected<void> mark(const std::function<Expected<void>(JournalFile&)>& append)
    {
        if (m_marks.handle() < 0) {
            // What lies past the last whole record was cut short: cut off.
            if (const Expected<void> opened = m_marks.reopen(m_journal.path, m_scan.wholeEnd);
                !opened)
                return opened;
        }
        Expected<void> written = append(m_marks);
        if (written)
            written = m_marks.sync();
        return written;
    }

    // An export that a crash interrupted is finished if every file it made
    // is in place, and taken back otherwise, so its rows end up in exactly
    // one file.
    bool settleInterruptedExports(int f)
    {
        FurnaceScan& furnace = m_scan.furnaces[size_t(f - 1)];
        if (furnace.pending.isEmpty())
            return true;
        const JournalExport latest = furnace.pending.constLast();
        const bool finished = std::all_of(latest.files.begin(), latest.files.end(), stillThere);
        for (const JournalExport& exported : furnace.pending) {
            if (finished && exported.sequence == latest.sequence && exported.files == latest.files)
                continue;
            for (const ExportedFile& file : exported.files) {
                if (stillThere(file))
                    QFile::remove(file.name);
            }
        }
        if (!finished) {
            ++m_report.undoneExports;
            furnace.pending.clear();
            return true;
        }
        ++m_report.finishedExports;
        const Expected<void> marked =
            mark([&](JournalFile& file) { return file.appendSettled(f, latest.sequence); });
        if (!marked) {
            m_report.failures.append(marked.error().message);
            return false;
        }
        furnace.settle(latest.sequence);
        return true;
    }

    bool writeOut(int f, const QString& name)
    {
        FurnaceScan& furnace = m_scan.furnaces[size_t(f - 1)];
        const int rows = furnace.unsettledRows();
        const std::uint32_t last = furnace.runs.back().second;
        ExportOptions options;
        options.existing = ExportOptions::Existing::KeepExisting;
        options.beforePublishing = [&](const QVector<ExportedFile>& files) {
            return mark([&](JournalFile& file) {
                return file.appendExport(JournalExport{f, last, files});
            });
        };
        const JournalSheetSource source(m_journal.path, f, furnace.settled, rows);
        const Expected<QStringList> written = exportLogFile(name, source, nullptr, options);
        if (!written) {
            m_report.failures.append(
                QStringLiteral("Furnace %1: %2 rows from %3 could not be recovered: %4")
                    .arg(f)
                    .arg(rows)
                    .arg(native(m_journal.path), written.error().message));
            return false;
        }
        m_report.recovered.append({f, rows, *written, source.blankRows()});
        // Marked at once: if a later furnace fails, the journal stays, and
        // the next start must not write these rows again. Were the mark
        // lost, the export record above still tells that the files are whole.
        const Expected<void> marked =
            mark([&](JournalFile& file) { return file.appendSettled(f, last); });
        if (!marked) {
            m_report.failures.append(marked.error().message);
            return false;
        }
        furnace.settle(last);
        return true;
    }

    AbandonedJournal& m_journal;
    RecoveryReport& m_report;
    JournalScan m_scan;
    JournalFile m_marks;
};

} // namespace

RecoveryReport recoverAbandonedJournals(const QString& journalFolder, const QString& workDir,
                                        const Clock& clock, const QString& ownJournal,
                                        const std::function<bool()>& stopRequested)
{
    RecoveryReport report;
    for (AbandonedJournal& abandoned : takeAbandonedJournals(journalFolder, ownJournal)) {
        if (report.interrupted)
            break;
        AbandonedJournalRecovery recovery(abandoned, report);
        if (recovery.run(workDir, clock, stopRequested)) {
            QFile::remove(abandoned.path);
            abandoned.lock->remove();
        }
    }
    return report;
}

} // namespace zel
