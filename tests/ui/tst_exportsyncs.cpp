// The window's exports and the disk: in what order the export's record, its
// files' contents, their names and the settled rows are made to outlast a
// power cut; what the operator hears when the disk refuses a sync; and the
// window going on while an export waits for a slow disk.
#include "support/Answers.h"
#include "support/ConsoleFixture.h"
#include "support/FileCalls.h"
#include "support/XlsRecords.h"

#include "core/journal/ConsoleJournal.h"
#include "core/journal/RowJournal.h"
#include "core/sampling/SamplingInterval.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogTableModel.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

#include <condition_variable>
#include <mutex>

using namespace zel;
using namespace zel::test;

namespace {

// A disk slow over an export's unnamed file: its sync waits until the test
// frees the disk, so the test can act while the export waits.
class SlowDisk
{
public:
    SlowDisk()
        : m_calls([this](const FileCall& call) {
              if (call.kind != FileCall::Sync || call.folder || !call.path.contains(u"(deleted)"))
                  return 0;
              std::unique_lock<std::mutex> lock(m_mutex);
              m_reached = true;
              // A deadline only so that a broken export cannot hang the test.
              m_released.wait_for(lock, std::chrono::minutes(1), [this] { return m_free; });
              return 0;
          })
    {}
    ~SlowDisk() { free(); }

    bool reached() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    void free()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free = true;
        }
        m_released.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_reached = false;
    bool m_free = false;
    FileCalls m_calls;
};

// What the journal file holds of furnace `n` as a sync of it finds it.
struct JournalState
{
    bool exportRecord = false;
    bool settled = false;
    int unsettledRows = 0;
};

JournalState journalState(const QString& path, int n)
{
    JournalState state;
    JournalReader reader(path);
    JournalRecord record;
    QList<std::uint32_t> rows;
    std::uint32_t settledUpTo = 0;
    while (reader.next(record)) {
        if (record.furnace != n)
            continue;
        state.exportRecord = state.exportRecord || record.kind == kJournalExport;
        if (record.kind == kJournalSettled) {
            state.settled = true;
            settledUpTo = qMax(settledUpTo, record.sequence);
        } else if (record.kind == kJournalRow) {
            rows.append(record.sequence);
        }
    }
    for (const std::uint32_t sequence : rows)
        state.unsettledRows += sequence > settledUpTo ? 1 : 0;
    return state;
}

// As the system names it in /proc.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

QStringList xlsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.xls")}, QDir::Files, QDir::Name);
}

} // namespace

class TestExportSyncs : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void exportReachesTheDiskInOrder_data();
    void exportReachesTheDiskInOrder();
    void refusedSyncsAreTold_data();
    void refusedSyncsAreTold();
    void windowGoesOnWhileTheDiskIsSlow();
    void intervalPickedWhileAnExportWaitsStands_data();
    void intervalPickedWhileAnExportWaitsStands();
};

void TestExportSyncs::cleanup()
{
    closeAllBoxes();
}

void TestExportSyncs::exportReachesTheDiskInOrder_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("automatic") << true;
    QTest::newRow("manual") << false;
}

void TestExportSyncs::exportReachesTheDiskInOrder()
{
    // After a power cut the journal must know of every file whose name
    // survived, and a row may count as saved only where its file's name
    // survived: the record is on the disk before a name exists, the names
    // before the rows are marked settled.
    QFETCH(bool, automatic);
    ConsoleFixture console;
    const QString folder =
        automatic ? console.workDir.filePath("AutoSave") : console.workDir.filePath("manual");
    QVERIFY(QDir().mkpath(folder));
    const QString journal = canonical(console.form()->journal()->path());
    const QString folderPath = canonical(folder);
    std::mutex mutex;
    bool recordSyncedBeforeNames = false;
    bool namesSyncedBeforeSettling = false;
    FileCalls calls([&](const FileCall& call) {
        // The journal's own sync thread runs on its own time.
        if (call.kind != FileCall::Sync || call.thread == "journal-sync")
            return 0;
        std::lock_guard<std::mutex> lock(mutex);
        const bool named = !xlsIn(folder).isEmpty();
        if (call.path == journal) {
            if (journalState(journal, 1).exportRecord && !named)
                recordSyncedBeforeNames = true;
        } else if (call.folder && call.path == folderPath) {
            if (named && !journalState(journal, 1).settled)
                namesSyncedBeforeSettling = true;
        }
        return 0;
    });

    FurnacePage& page = console.page(1);
    if (automatic) {
        page.autoSaveThreshold->setText(QStringLiteral("2"));
        for (int n = 0; n < 3; ++n)
            console.tick(1);
    } else {
        for (int n = 0; n < 3; ++n)
            console.tick(1);
        chooseName(console.module(), QDir(folder).filePath("run.xls"));
        page.saveToExcel->click();
    }
    QTRY_VERIFY(console.form()->ExportThread[0] == nullptr);
    QCOMPARE(xlsIn(folder).size(), 1);
    QVERIFY(journalState(journal, 1).settled);
    std::lock_guard<std::mutex> lock(mutex);
    QVERIFY(recordSyncedBeforeNames);
    QVERIFY(namesSyncedBeforeSettling);
}

void TestExportSyncs::refusedSyncsAreTold_data()
{
    // Which syncs the disk refuses; whether the export is automatic; whether
    // a file is there afterwards; whether the rows still count as unsaved;
    // what the operator reads.
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("fileWritten");
    QTest::addColumn<bool>("rowsUnsaved");
    QTest::addColumn<QString>("told");

    QTest::newRow("every sync, automatic")
        << "all" << true << false << true << "Input/output error; the rows stay in the data view";
    QTest::newRow("the files' contents, automatic")
        << "contents" << true << false << true
        << "Input/output error; the rows stay in the data view";
    QTest::newRow("the folder, automatic")
        << "folders" << true << false << true
        << "AutoSave: Input/output error; the rows stay in the data view";
    // The files matter more than the record: the export goes on, and the
    // journal's trouble is told.
    QTest::newRow("the journal, automatic")
        << "journal" << true << true << false << "The row journal stopped at";
    QTest::newRow("every sync, manual")
        << "all" << false << false << true
        << "Input/output error. No file was changed; the rows stay in the data view.";
    QTest::newRow("the folder, manual")
        << "folders" << false << true << true
        << "Input/output error. The file was written, but the disk did not confirm it; the rows "
           "stay unsaved in the data view.";
}

void TestExportSyncs::refusedSyncsAreTold()
{
    QFETCH(QString, refused);
    QFETCH(bool, automatic);
    QFETCH(bool, fileWritten);
    QFETCH(bool, rowsUnsaved);
    QFETCH(QString, told);

    ConsoleFixture console;
    const QString folder =
        automatic ? console.workDir.filePath("AutoSave") : console.workDir.filePath("manual");
    QVERIFY(QDir().mkpath(folder));
    const QString journal = canonical(console.form()->journal()->path());
    FileCalls calls([&](const FileCall& call) {
        if (call.kind != FileCall::Sync)
            return 0;
        const bool isJournal = call.path == journal;
        const bool refuse = refused == u"all" || (refused == u"journal" && isJournal) ||
                            (refused == u"folders" && call.folder) ||
                            (refused == u"contents" && !call.folder && !isJournal);
        return refuse ? EIO : 0;
    });

    FurnacePage& page = console.page(1);
    if (automatic)
        page.autoSaveThreshold->setText(QStringLiteral("2"));
    for (int n = 0; n < 3; ++n)
        console.tick(1);
    if (!automatic) {
        chooseName(console.module(), QDir(folder).filePath("run.xls"));
        page.saveToExcel->click();
    }
    QTRY_VERIFY(console.form()->ExportThread[0] == nullptr);

    QCOMPARE(xlsIn(folder).size(), fileWritten ? 1 : 0);
    QCOMPARE(page.log->table().unsavedRowCount(), rowsUnsaved ? 3 : 0);
    ErrorBox& box = automatic ? ErrorBox::notices() : ErrorBox::standard();
    QVERIFY(box.isOpen());
    QVERIFY2(box.text().contains(told), qPrintable(box.text()));
    // Unsaved rows stay unsettled in the journal, for a crash to bring back.
    QCOMPARE(journalState(journal, 1).unsettledRows, rowsUnsaved ? 3 : 0);
}

void TestExportSyncs::windowGoesOnWhileTheDiskIsSlow()
{
    // The disk takes its time over the export's files: the window answers
    // meanwhile, and a tick of the exporting furnace waits until the export
    // is over, so that the rows written and the rows counted as saved are
    // the same.
    ConsoleFixture console;
    SlowDisk disk;

    FurnacePage& page = console.page(2);
    for (int n = 0; n < 3; ++n)
        console.tick(2);
    const QString name = console.workDir.filePath("run.xls");
    chooseName(console.module(), name);
    page.saveToExcel->click();
    QTRY_VERIFY(disk.reached());
    // The window's loop runs: a timer fires; the furnace's own tick waits.
    bool timerRan = false;
    QTimer::singleShot(0, console.form(), [&] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    console.tick(2);
    QCOMPARE(page.log->rowCount(), 3);
    QVERIFY(console.form()->ExportThread[1]);
    QVERIFY(!QFileInfo::exists(name));
    disk.free();
    QTRY_VERIFY(console.form()->ExportThread[1] == nullptr);
    // The waiting tick ran once the file was named; its row is the only
    // one not in the file.
    QCOMPARE(page.log->rowCount(), 4);
    QCOMPARE(page.log->table().unsavedRowCount(), 1);
    QCOMPARE(fileRecords(name).size(), 2 + 8 + 3 * 8 + 1);
}

void TestExportSyncs::intervalPickedWhileAnExportWaitsStands_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("runsAfter");
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("stop stays stopped") << kStopItem << false << 0;
    QTest::newRow("10 s runs at 10 s") << 0 << true << 10'000;
}

void TestExportSyncs::intervalPickedWhileAnExportWaitsStands()
{
    // The automatic export holds the sampling timer while the disk is slow;
    // what the operator picks meanwhile is what holds once it is over.
    QFETCH(int, item);
    QFETCH(bool, runsAfter);
    QFETCH(int, intervalMs);
    ConsoleFixture console;
    SlowDisk disk;

    FurnacePage& page = console.page(1);
    QTimer* timer = console.module()->samplingTimer(1);
    timer->start();
    page.autoSaveThreshold->setText(QStringLiteral("2"));
    for (int n = 0; n < 3 && !disk.reached(); ++n)
        console.tick(1);
    QTRY_VERIFY(disk.reached());
    QVERIFY(!timer->isActive());
    page.interval->setCurrentIndex(item);
    emit page.interval->activated(item);
    QVERIFY(!timer->isActive()); // still held by the export
    disk.free();
    QTRY_VERIFY(console.form()->ExportThread[0] == nullptr);
    QCOMPARE(timer->isActive(), runsAfter);
    if (runsAfter)
        QCOMPARE(timer->interval(), intervalMs);
}

ZEL_WIDGET_TEST_MAIN(TestExportSyncs)
#include "tst_exportsyncs.moc"
