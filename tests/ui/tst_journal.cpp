// The row journal in the running console: rows of a console that ended
// without a clean close come back at the next start, and a journal that
// cannot be written is told once while logging goes on.
#include "support/Answers.h"
#include "support/ConsoleFixture.h"

#include "core/ConsoleJournal.h"
#include "ui/ErrorBox.h"
#include "ui/LogTableModel.h"

#include <QProcess>
#include <QToolButton>

#include <unistd.h>

using namespace zel;
using namespace zel::test;

class TestJournal : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void rowsOfAnEndedConsoleAreRecovered();
    void journalFailureIsToldOnce();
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
        180 + 3 * (138 +
                   qint64(dateTimeText(QLocale::system(), console.clock.now()).toUtf8().size())));
    QTRY_VERIFY(ErrorBox::notices().isOpen());
    QVERIFY2(ErrorBox::notices().text().contains(QStringLiteral("Furnace 1: 3 rows")),
             qPrintable(ErrorBox::notices().text()));
    QVERIFY2(ErrorBox::notices().text().contains(QStringLiteral("Furnace 2: 1 row not saved")),
             qPrintable(ErrorBox::notices().text()));
    QCOMPARE(console.filesIn("temp", "*.journal").size(), 1); // the new console's own
}

void TestJournal::journalFailureIsToldOnce()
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
    while (!console.form()->journal()->failed() && rows < 1000) {
        console.tick(1 + rows % 4);
        ++rows;
    }
    QVERIFY(console.form()->journal()->failed());
    QTRY_VERIFY(ErrorBox::notices().isOpen());
    const QString told = ErrorBox::notices().text();
    QVERIFY2(told.contains(QStringLiteral("No space left on device")), qPrintable(told));
    for (int n = 0; n < 8; ++n) // logging goes on, and the notice says it once
        console.tick(1 + n % 4);
    QCOMPARE(ErrorBox::notices().text(), told);
    int logged = 0;
    for (int n = 1; n <= 4; ++n)
        logged += console.page(n).log->rowCount();
    QCOMPARE(logged, rows + 8);
    answerCloseQuestion(console.module(), QStringLiteral("Close without saving"));
    QVERIFY(console.form()->close());
}

ZEL_WIDGET_TEST_MAIN(TestJournal)
#include "tst_journal.moc"
