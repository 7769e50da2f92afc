// Closing the console: the question about unsaved rows and its answers,
// closing past open dialogs, and termination signals.
#include "support/Answers.h"
#include "support/ConsoleFixture.h"
#include "support/ExportedRows.h"

#include "app/ExitCode.h"
#include "app/TerminationSignals.h"
#include "core/journal/ConsoleJournal.h"
#include "ui/export/SaveDialog.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <QTemporaryFile>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace zel;
using namespace zel::test;

namespace {

// Expected size of an exported file: a fixed 180 bytes plus, for each row, 138 bytes and the
// date/time text. With a text of 19 bytes, three rows make 180 + 3 * 157 = 651. The width is read
// from row 0 and taken for all rows, so the page must still hold a row and no row may have a
// shorter text, such as the date alone at midnight.
qint64 xlsSize(int rows, const FurnacePage& page)
{
    const int dateBytes = int(page.log->index(0, 1).data().toString().toUtf8().size());
    return 180 + qint64(rows) * (138 + dateBytes);
}

// What the program writes to one of its standard streams while `run` runs.
QString capturedOutput(int stream, const std::function<void()>& run)
{
    // Redirects the descriptor itself, so output is caught whether it goes through stdio or
    // straight to the descriptor. If no capture file can be made, `run` is not called and the text
    // returned matches no expected output.
    QTemporaryFile captured;
    if (!captured.open())
        return QStringLiteral("(cannot capture)");
    // Empties the stdio buffers first; text buffered before the call would otherwise end up in the
    // capture.
    std::fflush(nullptr);
    // The duplicate keeps the stream's former target open while dup2 points the stream at the
    // temporary file, and is what the stream is set back to afterwards.
    const int saved = ::dup(stream);
    ::dup2(captured.handle(), stream);
    run();
    // Must come before the stream is put back: output of `run` still in a buffer would go to the
    // real stream and be missing from the capture.
    std::fflush(nullptr);
    ::dup2(saved, stream);
    ::close(saved);
    // Opened a second time by name, so that reading starts at the beginning; the first handle's
    // position stands behind the text just written.
    QFile written(captured.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return QStringLiteral("(cannot read back)");
    return QString::fromLocal8Bit(written.readAll());
}

} // namespace

// Qt Test runs the slots in the order declared, once for each row of the matching _data slot. Each
// test builds its own ConsoleFixture, so the state that passes from one to the next is that of the
// process: the signal handlers and the error boxes.
class TestClosing : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void nothingUnsavedClosesAtOnce_data();
    void nothingUnsavedClosesAtOnce();
    void questionListsTheUnsavedRows();
    void answers_data();
    void answers();
    void failedSaveKeepsTheWindowOpen();
    void closeWhileTheSaveDialogIsOpen();
    void closeWhileTheErrorBoxIsOpen();
    void terminationSignalSavesWithoutAsking_data();
    void terminationSignalSavesWithoutAsking();
    void terminationSignalSavesOnlyWhatNoFileHolds_data();
    void terminationSignalSavesOnlyWhatNoFileHolds();
    void terminationSignalDuringAnExport();
    void terminationSignalWhileTheQuestionIsOpen();
    void terminationSignalWhenSavingFails_data();
    void terminationSignalWhenSavingFails();
    void signalsTheConsoleWasToldToIgnore();
    // Last: its handlers stay for the rest of the process.
    void handlersOutlastTheConsole();
};

// Qt Test calls this after each test and each data row, also after a failed one. The error boxes
// are reached through static functions, not through the fixture, so one left open would still be
// there for the next test.
void TestClosing::cleanup()
{
    zel::test::closeAllBoxes();
}

void TestClosing::nothingUnsavedClosesAtOnce_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("no rows") << "";
    QTest::newRow("rows exported by hand") << "export";
    QTest::newRow("rows cleared") << "clear";
}

// The rows end up settled in two different ways: an export by hand marks them as saved though they
// stay in the view, CLEAR removes them. Either must bring the unsaved counts to zero, and it is
// these counts that decide whether closing asks.
void TestClosing::nothingUnsavedClosesAtOnce()
{
    QFETCH(QString, before);
    ConsoleFixture console;
    if (!before.isEmpty()) {
        console.tick(3);
        console.tick(3);
    }
    if (before == "export") {
        chooseName(console.module(), console.workDir.filePath("run"));
        console.page(3).saveToExcel->click();
        // The export goes on after the click has returned; furnace 3's entry, at index 2, is null
        // again once it has ended. Closing earlier would test a close during an export instead.
        QTRY_VERIFY(!console.form()->ExportThread[2]);
    } else if (before == "clear") {
        console.page(3).clear->click();
    }
    QCOMPARE(console.form()->unsavedRowCounts(), (std::array<int, 4>{0, 0, 0, 0}));
    QVERIFY(console.form()->close());
    QVERIFY(console.form()->Closing);
    QVERIFY(!closeQuestion());
    QVERIFY(console.filesIn("AutoSave").isEmpty());
    QVERIFY(console.filesIn("temp").isEmpty()); // a clean close leaves no journal
}

// close() returns only when the question has been answered, so the handler that reads and
// dismisses it is arranged beforehand and runs inside that call.
void TestClosing::questionListsTheUnsavedRows()
{
    ConsoleFixture console;
    for (int n = 0; n < 3; ++n)
        console.tick(2);
    console.tick(4);
    auto asked = std::make_shared<QString>();
    QString defaultButton;
    whenShown(
        console.module(), [] { return static_cast<QWidget*>(closeQuestion()); },
        [&defaultButton, asked](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            *asked = box->text();
            QStringList buttons;
            for (QAbstractButton* button : box->buttons())
                buttons << shownText(button);
            // Sorted so that the comparison does not depend on the order in which the message box
            // lists its buttons.
            buttons.sort();
            QCOMPARE(buttons, QStringList({"Cancel", "Close without saving", "Save and close"}));
            defaultButton = shownText(box->defaultButton());
            box->escapeButton()->click();
        });
    QVERIFY(!console.form()->close());
    // Three ticks of furnace 2 and one of furnace 4 give one line each, in furnace order, with the
    // singular for a single row. Furnaces without unsaved rows are left out.
    QVERIFY2(asked->contains(QStringLiteral("Furnace 2: 3 rows\nFurnace 4: 1 row\n")),
             qPrintable(*asked));
    QVERIFY(!asked->contains(QStringLiteral("Furnace 1")));
    QVERIFY(!asked->contains(QStringLiteral("Furnace 3")));
    QCOMPARE(defaultButton, QStringLiteral("Save and close"));
    QVERIFY(!console.form()->Closing); // escape cancels
}

// Both names carry the moment of saving, not that of the furnace's last row: three ticks of
// furnace 2 and one of furnace 4, a second each from 08:30:00, make 08-30-04 for both. The journal
// goes with either way of closing and stays only when the close is cancelled.
void TestClosing::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("autoSaved");
    QTest::addColumn<bool>("journalKept");

    QTest::newRow("save and close")
        << "Save and close" << true
        << QStringList{"F2_2026-12-16_08-30-04.xls", "F4_2026-12-16_08-30-04.xls"} << false;
    QTest::newRow("close without saving")
        << "Close without saving" << true << QStringList{} << false;
    QTest::newRow("cancel") << "Cancel" << false << QStringList{} << true;
}

void TestClosing::answers()
{
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QStringList, autoSaved);
    QFETCH(bool, journalKept);

    ConsoleFixture console;
    for (int n = 0; n < 3; ++n)
        console.tick(2);
    console.tick(4);
    answerCloseQuestion(console.module(), answer);
    QCOMPARE(console.form()->close(), closed);
    QCOMPARE(bool(console.form()->Closing), closed);
    QCOMPARE(console.filesIn("AutoSave"), autoSaved);
    if (!autoSaved.isEmpty()) {
        // The sizes show that each file holds its own furnace's rows: three for furnace 2, one for
        // furnace 4.
        QCOMPARE(QFileInfo(console.workDir.filePath("AutoSave/" + autoSaved[0])).size(),
                 xlsSize(3, console.page(2)));
        QCOMPARE(QFileInfo(console.workDir.filePath("AutoSave/" + autoSaved[1])).size(),
                 xlsSize(1, console.page(4)));
    }
    QCOMPARE(console.filesIn("temp", "*.journal").size(), journalKept ? 1 : 0);
    // Saving at the close does not empty the view, whatever the answer; the size checks above rely
    // on that, as they read the text width from row 0.
    QCOMPARE(console.page(2).log->rowCount(), 3);
}

// An answer to save is not enough to close: if the file cannot be written, the close is refused,
// the row still counts as unsaved and the journal stays on disk.
void TestClosing::failedSaveKeepsTheWindowOpen()
{
    ConsoleFixture console;
    console.tick(1);
    QVERIFY(QDir(console.workDir.filePath("AutoSave")).removeRecursively());
    answerCloseQuestion(console.module(), QStringLiteral("Save and close"));
    QVERIFY(!console.form()->close());
    QVERIFY(!console.form()->Closing);
    QVERIFY(ErrorBox::standard().isOpen());
    QVERIFY2(ErrorBox::standard().text().contains(QStringLiteral("No such file or directory")),
             qPrintable(ErrorBox::standard().text()));
    QCOMPARE(ErrorBox::standard().box()->parentWidget(), console.form());
    QCOMPARE(console.form()->unsavedRowCounts()[0], 1);
    QCOMPARE(console.filesIn("temp", "*.journal").size(), 1); // the rows stay safe
}

// Everything here is nested in one click: the click opens the save dialog, the dialog's handler
// closes the window, the close asks its question, and the answer lets it go on. Both answers must
// therefore be arranged before the click.
void TestClosing::closeWhileTheSaveDialogIsOpen()
{
    ConsoleFixture console;
    console.tick(1);
    TForm1* form = console.form();
    answerDialog(console.module(), [form](QFileDialog*) { form->close(); });
    answerCloseQuestion(console.module(), QStringLiteral("Close without saving"));
    console.page(1).saveToExcel->click(); // returns once the dialog is taken down
    // Shows that the dialog had really been built, so that the next check is about a dialog taken
    // down and not one that never opened.
    QVERIFY(console.module()->SaveDialog1->builtWindow());
    QVERIFY(!console.module()->SaveDialog1->builtWindow()->isVisible());
    QVERIFY(!console.form()->ExportThread[0]);
    QTRY_VERIFY(console.form()->Closing);
}

// A modal box keeps the operator's input from the window, but close() called on the window must
// still go through, and the box must then go too.
void TestClosing::closeWhileTheErrorBoxIsOpen()
{
    ConsoleFixture console;
    console.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    ErrorBox::standard().report(QStringLiteral("a failure"));
    QVERIFY(ErrorBox::standard().box()->isModal());
    QVERIFY(console.form()->close());
    QVERIFY(console.form()->Closing);
    QTRY_VERIFY(!ErrorBox::standard().isOpen());
}

void TestClosing::terminationSignalSavesWithoutAsking_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The rows go to AutoSave with no question. Three ticks in all, two of furnace 3 and one of
// furnace 1, put 08-30-03 into both names.
void TestClosing::terminationSignalSavesWithoutAsking()
{
    QFETCH(int, signalNumber);
    ConsoleFixture console;
    for (int n = 0; n < 2; ++n)
        console.tick(3);
    console.tick(1);
    bool asked = false;
    // Watches for a question that should not come. If it did, rejecting it would let the test go
    // on and fail at the check of `asked` instead of waiting for an answer.
    whenShown(
        console.module(), [] { return static_cast<QWidget*>(closeQuestion()); },
        [&asked](QWidget* question) {
            asked = true;
            static_cast<QMessageBox*>(question)->reject();
        });
    // The handler has run by the time raise() returns, but saving and closing follow from the
    // event loop, hence the wait on the next line.
    QVERIFY(::raise(signalNumber) == 0);
    QTRY_VERIFY(console.form()->Closing);
    QVERIFY(!asked);
    QCOMPARE(console.filesIn("AutoSave"),
             QStringList({"F1_2026-12-16_08-30-03.xls", "F3_2026-12-16_08-30-03.xls"}));
    QCOMPARE(QFileInfo(console.workDir.filePath("AutoSave/F3_2026-12-16_08-30-03.xls")).size(),
             xlsSize(2, console.page(3)));
    QVERIFY(console.filesIn("temp").isEmpty());
}

void TestClosing::terminationSignalSavesOnlyWhatNoFileHolds_data()
{
    QTest::addColumn<int>("savedByHand"); // rows in the view at an export by hand (0: none)
    QTest::addColumn<int>("later");       // rows logged after it
    QTest::addColumn<QList<int>>("perFile");

    QTest::newRow("no hand save") << 0 << 4 << QList<int>{4};
    QTest::newRow("a hand save, then more rows") << 3 << 2 << QList<int>{2};
    QTest::newRow("a hand save and nothing after") << 3 << 0 << QList<int>{};
    // The view keeps the rows of a hand save, here in two files.
    QTest::newRow("a hand save of two sheets, then more rows") << 65'537 << 3 << QList<int>{3};
    // A sheet takes 65,535 rows here, so 65,538 rows make one full file and a second with the
    // remaining 3.
    QTest::newRow("more unsaved rows than a sheet holds") << 0 << 65'538 << QList<int>{65'535, 3};
}

// Logs rows, exports them by hand if the data row says so, logs more, then terminates. Only rows
// after the hand save may reach AutoSave, and the printed lines must match the files one for one.
void TestClosing::terminationSignalSavesOnlyWhatNoFileHolds()
{
    QFETCH(int, savedByHand);
    QFETCH(int, later);
    QFETCH(QList<int>, perFile);

    ConsoleFixture console;
    FurnacePage& page = console.page(2);
    const std::array<QString, 7> texts = {"7.60E+02", "10", "754", "900", "850", "600", "300"};
    const double start = toDateTimeValue(console.clock.now());
    int logged = 0;
    // Rows go straight into the table without ticks, so the clock stands still and each row's time
    // is worked out from its number. `logged` runs on from one call to the next: after 3 rows, the
    // later ones are numbered 3 and 4.
    const auto log = [&](int rows) {
        for (int n = 0; n < rows; ++n, ++logged)
            page.log->appendRow(logged, start + logged * kOneSecond, texts);
    };
    log(savedByHand);
    if (savedByHand > 0) {
        chooseName(console.module(), console.workDir.filePath("run"));
        page.saveToExcel->click();
        QTRY_VERIFY(!console.form()->ExportThread[1]);
        QVERIFY(QFileInfo::exists(console.workDir.filePath("run.xls")));
    }
    log(later);
    QStringList unsaved;
    // Works because the view keeps the rows of a hand save: the unsaved ones begin at index
    // `savedByHand`.
    for (int row = savedByHand; row < logged; ++row)
        unsaved << page.log->index(row, 1).data().toString();

    // The wait belongs inside the capture, since the lines are printed while the event loop saves
    // the rows, after raise() has returned.
    const QString printed = capturedOutput(STDOUT_FILENO, [&console] {
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_VERIFY(console.form()->Closing);
    });

    // Exactly the rows no file held, in order; each line names a file and
    // the rows it holds.
    const QStringList files = console.filesIn("AutoSave");
    QCOMPARE(files.size(), perFile.size());
    QStringList saved, lines;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = console.workDir.filePath("AutoSave/" + files[i]);
        const QStringList labels = exportedDateTimes(path);
        QCOMPARE(labels.size(), perFile[i]);
        saved << labels;
        lines << QStringLiteral("zel-furnace-controller: furnace 2: %1 rows saved to %2")
                     .arg(perFile[i])
                     .arg(QDir::toNativeSeparators(path));
    }
    QCOMPARE(saved, unsaved);
    // Skipping empty parts drops the piece behind the last newline. With no rows left to save the
    // list is empty, so nothing at all may be printed.
    QCOMPARE(printed.split(u'\n', Qt::SkipEmptyParts), lines);
}

void TestClosing::terminationSignalDuringAnExport()
{
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    FurnacePage& page = console.page(2);
    const std::array<QString, 7> texts = {"7.60E+02", "10", "754", "900", "850", "600", "300"};
    const double start = toDateTimeValue(console.clock.now());
    // Stays below the 65,535 rows of one sheet, so the export writes a single file. The times run
    // from 00:00:01 to 16:40:00, so no row falls on midnight, where the text is shorter.
    const int rows = 60'000;
    for (int n = 0; n < rows; ++n)
        page.log->appendRow(n, start + n * kOneSecond, texts);
    console.tick(4);
    // The signal arrives while the file is being written.
    bool raised = false;
    // The bar moves while the export writes, which places the signal in the middle of it. The flag
    // is set by the first raise that succeeds, so later steps send no more.
    QObject::connect(page.progress, &QProgressBar::valueChanged, page.progress, [&raised] {
        if (!raised)
            raised = ::raise(SIGTERM) == 0;
    });
    chooseName(console.module(), console.workDir.filePath("long.xls"));
    page.saveToExcel->click();
    QTRY_VERIFY(console.form()->Closing);
    QVERIFY(raised);
    // The export ran to its end, and only the rows no file held were saved.
    const int dateBytes = int(page.log->index(1, 1).data().toString().toUtf8().size());
    QCOMPARE(QFileInfo(console.workDir.filePath("long.xls")).size(),
             180 + qint64(rows) * (138 + dateBytes));
    // Furnace 2 gets no file here, as long.xls holds its rows; only the one row of furnace 4 is
    // left to save.
    QCOMPARE(console.filesIn("AutoSave"), QStringList{"F4_2026-12-16_00-00-02.xls"});
}

// Nobody answers the question: the signal is raised while it is open, the close() that asked
// returns false, and the signal's own close saves the row and ends the console.
void TestClosing::terminationSignalWhileTheQuestionIsOpen()
{
    ConsoleFixture console;
    console.tick(2);
    whenShown(
        console.module(), [] { return static_cast<QWidget*>(closeQuestion()); },
        [](QWidget*) { ::raise(SIGTERM); });
    QVERIFY(!console.form()->close()); // this close is taken over by the signal's
    QTRY_VERIFY(console.form()->Closing);
    QCOMPARE(console.filesIn("AutoSave"), QStringList{"F2_2026-12-16_08-30-01.xls"});
}

// The exit code is 0 as long as the journal still holds the rows, and 1 only when neither a file
// nor the journal does.
void TestClosing::terminationSignalWhenSavingFails_data()
{
    QTest::addColumn<bool>("journalGone");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("the journal keeps the rows") << false << 0 << "the rows stay in the journal";
    QTest::newRow("the journal cannot keep them either") << true << 1 << "they are lost";
}

void TestClosing::terminationSignalWhenSavingFails()
{
    QFETCH(bool, journalGone);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    ConsoleFixture console;
    console.tick(1);
    console.tick(1);
    console.tick(3);
    // Nothing can be written to AutoSave: a file stands where the folder was.
    QVERIFY(QDir(console.workDir.filePath("AutoSave")).removeRecursively());
    // With a file of that name in the way, creating the folder anew fails as well as writing into
    // it. The same is done to temp below when the journal is to fail too.
    QFile blocker(console.workDir.filePath("AutoSave"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    if (journalGone) {
        QVERIFY(QDir(console.workDir.filePath("temp")).removeRecursively());
        QFile temp(console.workDir.filePath("temp"));
        QVERIFY(temp.open(QIODevice::WriteOnly));
    }
    // Read while the console is still up; the file is opened by this path after the close.
    const QString journal = console.form()->journal()->path();

    QTemporaryFile errors;
    QVERIFY(errors.open());
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(errors.handle(), STDERR_FILENO);
    QVERIFY(::raise(SIGTERM) == 0);
    QTRY_VERIFY(console.form()->Closing);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    QCOMPARE(exitCodeOf(*console.form()), exitCode);
    QFile written(errors.fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QString told = QString::fromLocal8Bit(written.readAll());
    QVERIFY2(told.contains(said), qPrintable(told));
    if (!journalGone) {
        // Left for the next start, every unsaved row in it.
        const Expected<JournalContents> read = readJournal(journal);
        // Furnaces are counted from 0 in the journal's contents: two ticks of furnace 1 at index
        // 0, one of furnace 3 at index 2.
        QVERIFY(read.ok());
        QCOMPARE(read->unsettled[0].size(), 2);
        QCOMPARE(read->unsettled[2].size(), 1);
    }
}

void TestClosing::signalsTheConsoleWasToldToIgnore()
{
    // Started under nohup: SIGHUP ignored. A handler of SIGTERM the console
    // finds is given back when it goes.
    struct sigaction ignore = {}, own = {}, was = {};
    ignore.sa_handler = SIG_IGN;
    // A lambda without captures converts to a plain function pointer, which lets the checks below
    // recognise this very handler.
    own.sa_handler = [](int) {};
    ::sigaction(SIGHUP, &ignore, nullptr);
    ::sigaction(SIGTERM, &own, nullptr);
    {
        ConsoleFixture console;
        ::sigaction(SIGHUP, nullptr, &was);
        QVERIFY(was.sa_handler == SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &was);
        // While the console lives, SIGTERM is handled by something other than the test's handler,
        // whereas SIGHUP is left ignored.
        QVERIFY(was.sa_handler != own.sa_handler);
    }
    ::sigaction(SIGHUP, nullptr, &was);
    QVERIFY(was.sa_handler == SIG_IGN);
    ::sigaction(SIGTERM, nullptr, &was);
    QVERIFY(was.sa_handler == own.sa_handler);
    // Handlers belong to the process, so the default actions are put back for the tests that
    // follow.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGHUP, &defaults, nullptr);
    ::sigaction(SIGTERM, &defaults, nullptr);
}

void TestClosing::handlersOutlastTheConsole()
{
    // As the program's entry does: caught before any console exists.
    TerminationSignals::install();
    {
        ConsoleFixture console;
        console.tick(1);
        QVERIFY(::raise(SIGTERM) == 0);
        QTRY_VERIFY(console.form()->Closing);
    }
    // The console is taken down, the process has not ended yet: a second
    // signal (Ctrl+C pressed again) waits for a reader instead of ending it.
    QVERIFY(::raise(SIGINT) == 0);
    // Made only after the signal was raised, so what it reports must have been kept from before.
    // The spy is connected before the event loop runs again and so misses nothing.
    TerminationSignals reader;
    QSignalSpy received(&reader, &TerminationSignals::received);
    QTRY_COMPARE(received.count(), 1);
    // The SIGTERM already dealt with must not be reported again; what waited is the SIGINT alone.
    QCOMPARE(received.first().first().toInt(), int(SIGINT));
}

ZEL_WIDGET_TEST_MAIN(TestClosing)
#include "tst_closing.moc"
