// The row journal in the running console: rows of a console that ended
// without a clean close come back at the next start, and a journal on a
// full disk is told once, keeps the rows meanwhile and takes them all back.
#include "support/Answers.h"
#include "support/ConsoleFixture.h"
#include "support/ExportedRows.h"

#include "app/ExitCode.h"
#include "app/TerminationSignals.h"
#include "core/journal/ConsoleJournal.h"
#include "core/journal/RowJournal.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"

#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QToolButton>

#include <csignal>

#include <unistd.h>

using namespace zel;
using namespace zel::test;

class TestJournal : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void rowsOfAnEndedConsoleAreRecovered();
    void fullDiskPausesTheJournal();
    void signalDuringTheRecovery();
    void unwritableFolderIsToldWithItsReason();
};

void TestJournal::cleanup()
{
    zel::test::closeAllBoxes();
}

void TestJournal::rowsOfAnEndedConsoleAreRecovered()
{
    ConsoleFixture console;
    for (int n = 0; n < 3; ++n)
        console.tick(1);
    console.tick(2);
    chooseName(console.module(), console.workDir.filePath("run"));
    console.page(2).saveToExcel->click();
    QTRY_VERIFY(!console.form()->ExportThread[1]);
    console.tick(2);
    // The console ends without closing, as a crash would end it; the next
    // start in the same folder finds its journal.
    ConsoleFixture::app()->releaseForms();
    ConsoleFixture::app()->createForms(console.clock);
    for (QTimer* timer : console.module()->samplingTimers)
        timer->stop();
    QCOMPARE(console.filesIn("AutoSave"), QStringList({"F1_2026-12-16_08-30-05_recovered.xls",
                                                       "F2_2026-12-16_08-30-05_recovered.xls"}));
    QCOMPARE(
        QFileInfo(console.workDir.filePath("AutoSave/F1_2026-12-16_08-30-05_recovered.xls")).size(),
        180 + 3 * (138 + qint64(QByteArrayLiteral("16 Dec 2026 08:30:05 UTC").size())));
    QTRY_VERIFY(ErrorBox::notices().isOpen());
    QVERIFY2(ErrorBox::notices().text().contains(QStringLiteral("Furnace 1: 3 rows")),
             qPrintable(ErrorBox::notices().text()));
    QVERIFY2(ErrorBox::notices().text().contains(QStringLiteral("Furnace 2: 1 row not saved")),
             qPrintable(ErrorBox::notices().text()));
    QCOMPARE(console.filesIn("temp", "*.journal").size(), 1); // the new console's own
}

void TestJournal::fullDiskPausesTheJournal()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small tmpfs");
    ConsoleFixture console;
    // The journal's folder fills up: an 8 KiB disk mounted over temp, and a
    // console started on it.
    const QString temp = console.workDir.filePath("temp");
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=8k", "tmpfs", temp}) != 0)
        QSKIP("cannot mount a tmpfs here");
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", temp}); });
    ConsoleFixture::app()->releaseForms();
    ConsoleFixture::app()->createForms(console.clock);
    for (QTimer* timer : console.module()->samplingTimers)
        timer->stop();
    QVERIFY(console.form()->journal());

    int rows = 0;
    while (console.form()->journal()->holdsEveryRow() && rows < 1000) {
        console.tick(1 + rows % 4);
        ++rows;
    }
    QVERIFY(!console.form()->journal()->holdsEveryRow());
    QTRY_VERIFY(ErrorBox::notices().isOpen());
    const QString told = ErrorBox::notices().text();
    QVERIFY2(told.contains(QStringLiteral("No space left on device")), qPrintable(told));
    for (int n = 0; n < 8; ++n) // logging goes on, and the notice says it once
        console.tick(1 + n % 4);
    QCOMPARE(ErrorBox::notices().text(), told);
    rows += 8;

    // Room again: within the retry interval the journal takes every row.
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,size=1m", temp}), 0);
    // Logging goes on meanwhile: a tick on every look at the journal.
    QTRY_VERIFY_WITH_TIMEOUT(
        (console.tick(1 + rows++ % 4), console.form()->journal()->holdsEveryRow()), 15000);
    QTRY_VERIFY2(ErrorBox::notices().text().contains(QStringLiteral("journal works again")),
                 qPrintable(ErrorBox::notices().text()));

    // A kill now loses nothing and doubles nothing.
    std::array<QStringList, 4> logged;
    for (int n = 1; n <= 4; ++n)
        for (int r = 0; r < console.page(n).log->rowCount(); ++r)
            logged[n - 1] << console.page(n).log->index(r, 1).data().toString();
    ConsoleFixture::app()->releaseForms();
    ConsoleFixture::app()->createForms(console.clock);
    for (QTimer* timer : console.module()->samplingTimers)
        timer->stop();
    for (int n = 1; n <= 4; ++n) {
        const QStringList files = console.filesIn("AutoSave", QStringLiteral("F%1_*").arg(n));
        QCOMPARE(files.size(), 1);
        QCOMPARE(exportedDateTimes(console.workDir.filePath("AutoSave/" + files.first())),
                 logged[n - 1]);
    }
}

void TestJournal::signalDuringTheRecovery()
{
    ConsoleFixture console;
    // A journal left by a console that ended, its rows in no file.
    const QString left = console.workDir.filePath("temp/console-1-1-1.journal");
    {
        JournalFile file;
        QVERIFY(file.create(left).ok());
        for (quint32 s = 1; s <= 3; ++s)
            QVERIFY(file.appendRow({2,
                                    s,
                                    int(s - 1),
                                    46372.0 + s / 86400.0,
                                    {QStringLiteral("row %1").arg(s), "7.60E+02", "10", "754",
                                     "900", "850", "600", "300"}})
                        .ok());
    }
    ConsoleFixture::app()->releaseForms();
    // SIGTERM arrives while the console starts: the recovery stops before its
    // next file, and the console closes in order once it is up.
    TerminationSignals::install();
    QVERIFY(::raise(SIGTERM) == 0);
    ConsoleFixture::app()->createForms(console.clock);
    QTRY_VERIFY(console.form()->Closing);
    QCOMPARE(exitCodeOf(*console.form()), 0);
    QVERIFY(console.filesIn("AutoSave").isEmpty());
    QVERIFY(QFileInfo::exists(left));

    // The next start recovers the rows, once.
    ConsoleFixture::app()->releaseForms();
    ConsoleFixture::app()->createForms(console.clock);
    for (QTimer* timer : console.module()->samplingTimers)
        timer->stop();
    const QStringList files = console.filesIn("AutoSave");
    QCOMPARE(files.size(), 1);
    QCOMPARE(exportedDateTimes(console.workDir.filePath("AutoSave/" + files.first())),
             QStringList({"row 1", "row 2", "row 3"}));
    QVERIFY(!QFileInfo::exists(left));
}

void TestJournal::unwritableFolderIsToldWithItsReason()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a read-only tmpfs");
    // Started in a folder on a read-only disk: neither temp nor AutoSave
    // can be made.
    QString mountPoint;
    ConsoleFixture console([&mountPoint](const QString& workDir) {
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", workDir}) == 0)
            mountPoint = workDir;
    });
    auto unmount = qScopeGuard([&mountPoint] {
        if (!mountPoint.isEmpty())
            QProcess::execute("umount", {mountPoint});
    });
    if (mountPoint.isEmpty())
        QSKIP("cannot mount a tmpfs here");
    const QString workDir = console.form()->WorkDir;

    // The first row has nothing to protect it, and the notice says why.
    console.page(1).autoSaveThreshold->setText("0");
    console.tick(1);
    QTRY_VERIFY(ErrorBox::notices().isOpen());
    const QString journalReason =
        QStringLiteral("cannot create the folder %1/temp: Read-only file system").arg(workDir);
    QTRY_VERIFY2(ErrorBox::notices().text().contains(journalReason),
                 qPrintable(ErrorBox::notices().text()));
    // The automatic export that row started fails for the same reason.
    const QString exportReason =
        QStringLiteral("cannot create the folder %1/AutoSave: Read-only file system").arg(workDir);
    QTRY_VERIFY2(ErrorBox::notices().text().contains(exportReason),
                 qPrintable(ErrorBox::notices().text()));
    QVERIFY2(!ErrorBox::notices().text().contains(QStringLiteral("No such file or directory")),
             qPrintable(ErrorBox::notices().text()));
}

ZEL_WIDGET_TEST_MAIN(TestJournal)
#include "tst_journal.moc"
