/*
 * Exports logs to spreadsheets and charts to bitmaps from a whole console, then checks the files,
 * the messages and the state left behind. Answers to the save dialog are arranged before the click
 * that opens it, because that click returns only when the dialog is done. A spreadsheet is written
 * after the click or tick has returned: tests wait until the furnace's entry in ExportThread,
 * counted from 0, is null again. A successful automatic export empties the log, while a manual one
 * leaves it as it was. Spreadsheets are mostly checked by size, which follows from the number of
 * rows.
 */
#include "support/Answers.h"
#include "support/ConsoleFixture.h"

#include "ui/chart/TrendChart.h"
#include "ui/export/SaveDialog.h"
#include "ui/export/SaveToXlsThread.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/Tag.h"
#include "ui/window/StatusBar.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QImageReader>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>

#include <functional>

using namespace zel;
using namespace zel::test;

namespace {
// Takes the text width as an argument instead of reading it from the page, so that a size can
// still be worked out after an automatic export has emptied the log. All rows must have texts of
// the same width: 4 rows of 19 bytes give 180 + 4 * 157 = 808.
qint64 xlsSize(int rows, int dateBytes)
{
    return 180 + qint64(rows) * (138 + dateBytes);
}

// Needs at least one row in the log, so where an automatic export is going to empty it, call this
// first.
int dateBytes(const FurnacePage& page)
{
    return int(page.log->index(0, 1).data().toString().toUtf8().size()); // ASCII in the C locale
}

// Sorted by name, so that results can be compared with a fixed list whatever order the disk gives.
QStringList autoSaveFiles(const ConsoleFixture& console)
{
    return QDir(console.workDir.filePath("AutoSave")).entryList({"*.xls"}, QDir::Files, QDir::Name);
}
} // namespace

// Each test works on a console and a work folder of its own. The slots named _data supply the rows
// for the test of the same name.
class TestExport : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void manualExportThroughTheDialog_data();
    void manualExportThroughTheDialog();
    void cancelChangesNothing();
    void completionListStaysShutAfterTheDialog();
    void menuItemsExportLikeTheButtons();
    void automaticExportStartsTheLogAfresh();
    void secondPressWhileAnExportWaits();
    void twoAutomaticExportsInOneSecond();
    void failedAutomaticExportKeepsTheRows();
    void failedManualExportIsReported();
    void failedManualExportKeepsTheFormerFile();
    void automaticExportFailuresShareOneLine();
    void boxesStayOwnedByTheWindow();
    void longLogIsSplitIntoFiles();
    void closingWhileAnExportWaits();
    void chartBitmap_data();
    void chartBitmap();
    void bitmapEntryCarriesOverToTheSpreadsheet();
    void failedBitmapIsReported();
};

// Runs after each test and data row, failed ones included. The standard and notice boxes are
// shared by the whole process, and several tests check whether one is open or what it says.
void TestExport::cleanup()
{
    zel::test::closeAllBoxes();
}

// An extension on the chosen name is replaced by .xls, and a missing one is added. Only the last
// part of the path counts: the dot in "my.logs/run" belongs to the folder, so the result is not
// "my.xls".
void TestExport::manualExportThroughTheDialog_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("run.txt") << "run.txt"
                             << "run.xls";
    QTest::newRow("run") << "run"
                         << "run.xls";
    QTest::newRow("run.xls") << "run.xls"
                             << "run.xls";
    QTest::newRow("x.bmp") << "x.bmp"
                           << "x.xls";
    QTest::newRow("dotted folder") << "my.logs/run"
                                   << "my.logs/run.xls";
}

void TestExport::manualExportThroughTheDialog()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    ConsoleFixture console;
    QDir(console.workDir.path()).mkdir("my.logs");
    FurnacePage& page = console.page(2);
    for (int n = 0; n < 3; ++n)
        console.tick(2);
    const QString target = console.workDir.filePath(written);
    chooseName(console.module(), console.workDir.filePath(chosen));
    page.saveToExcel->click();
    // The click has only asked for the export. Its entry is set at this point and becomes null
    // once the file is done.
    QVERIFY(console.form()->ExportThread[1]);
    QTRY_VERIFY(!console.form()->ExportThread[1]);
    QCOMPARE(QFileInfo(target).size(), xlsSize(3, dateBytes(page)));
    // Two different names are kept: the status bar shows the file actually written, while
    // ExportFileName holds the name as the operator chose it, before the extension was settled.
    QCOMPARE(console.form()->statusPanels()->panelText(2), QDir::toNativeSeparators(target));
    QCOMPARE(console.form()->ExportFileName[1],
             QDir::toNativeSeparators(console.workDir.filePath(chosen)));
    // A manual export leaves the log and its sampling as they were.
    QCOMPARE(page.log->rowCount(), 3);
    QCOMPARE(console.form()->furnace(2).RowCount(), 3);
    // After the export the bar is back at 0, but its maximum still shows the three rows exported.
    QCOMPARE(page.progress->value(), 0);
    QCOMPARE(page.progress->maximum(), 3);
}

void TestExport::cancelChangesNothing()
{
    ConsoleFixture console;
    console.tick(1);
    answerDialog(console.module(), [](QFileDialog* dialog) { dialog->reject(); });
    console.page(1).saveToExcel->click();
    QVERIFY(!console.form()->ExportThread[0]);
    QVERIFY(console.form()->ExportFileName[0].isEmpty());
    QVERIFY(console.form()->statusPanels()->panelText(2).isEmpty());
}

namespace {
// Holds back a dialog field's focus-out, as a window manager that moves the
// focus only a while after the dialog has closed; and counts the times
// another widget is shown once the dialog is shut.
class LateFocusOut : public QObject
{
public:
    // Watches both widgets without owning them. The field's window is looked up here, so the field
    // must already sit in its dialog.
    LateFocusOut(QWidget* field, QWidget* watched) : m_dialog(field->window()), m_watched(watched)
    {
        field->installEventFilter(this);
        watched->installEventFilter(this);
    }
    int shows = 0;

protected:
    // Returning true swallows the event: the field never learns that it has lost the focus. Events
    // of the watched widget are only counted and always passed on.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == m_watched) {
            // A list opened while the dialog is still up is normal and not counted; only a show
            // after the dialog has gone adds one.
            shows += event->type() == QEvent::Show && !m_dialog->isVisible() ? 1 : 0;
            return false;
        }
        return event->type() == QEvent::FocusOut;
    }

private:
    QWidget* m_dialog;
    QWidget* m_watched;
};
} // namespace

// The name field's completion list follows its folder as the file system
// model reads it. A folder read only after the dialog has closed must not
// open the list over the window, where it would take the operator's next
// click.
void TestExport::completionListStaysShutAfterTheDialog()
{
    ConsoleFixture console;
    console.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    const QString folder = console.workDir.filePath("runs");
    QVERIFY(QDir(console.workDir.path()).mkdir("runs"));
    // Gives the completion list an entry that begins with "run". With an empty folder there would
    // be nothing to offer, and the list would stay shut for the wrong reason.
    QFile earlier(folder + QStringLiteral("/run1.xls"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    console.tick(1);
    // Fetches the dialog before it is shown, so that the spy and the event filter are in place
    // when the click opens it.
    QFileDialog* dialog = &console.module()->SaveDialog1->window();
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(model && field && field->completer());
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    answerDialog(console.module(), [&](QFileDialog* shown) {
        // Pasted and confirmed at once: the folder is read after the close.
        // (Typed key by key, each "/" may already send the dialog into a
        // folder, and on a loaded machine the name then ends up doubled.)
        field->setFocus();
        field->insert(folder + QStringLiteral("/run"));
        // Confirms the premise of the test: at this moment the folder has not been read, so no
        // completions exist yet.
        QCOMPARE(field->completer()->completionCount(), 0);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast.
        static_cast<QDialog*>(shown)->accept();
    });
    LateFocusOut late(field, field->completer()->popup());
    console.page(1).saveToExcel->click();
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(!console.form()->ExportThread[0]);
    QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/run.xls")),
             qPrintable(QDir(folder).entryList(QDir::Files).join(u' ') + QStringLiteral(" | ") +
                        QDir(console.workDir.path()).entryList(QDir::Files).join(u' ') +
                        QStringLiteral(" | ") + console.form()->ExportFileName[0]));
    // The list could open only once the folder has been read. Without waiting for that, a count of
    // zero shows would prove nothing.
    QTRY_VERIFY(std::any_of(loaded.cbegin(), loaded.cend(), [&](const QList<QVariant>& args) {
        return args.at(0).toString() == folder;
    }));
    // Lets whatever the reading of the folder has queued take effect before the shows are counted.
    QCoreApplication::processEvents();
    QCOMPARE(late.shows, 0);
    QVERIFY(!field->completer()->popup()->isVisible());
}

// The action is found by its object name and must lead through the same dialog to the same result
// as furnace 3's button, down to the chosen name kept for that furnace.
void TestExport::menuItemsExportLikeTheButtons()
{
    ConsoleFixture console;
    for (int n = 0; n < 4; ++n)
        console.tick(3);
    chooseName(console.module(), console.workDir.filePath("menu"));
    console.module()->MainMenu1->findChild<QAction*>("Furnace3SavetoExcel1")->trigger();
    QTRY_VERIFY(QFileInfo::exists(console.workDir.filePath("menu.xls")));
    QTRY_VERIFY(!console.form()->ExportThread[2]);
    QCOMPARE(QFileInfo(console.workDir.filePath("menu.xls")).size(),
             xlsSize(4, dateBytes(console.page(3))));
    QCOMPARE(console.form()->ExportFileName[2],
             QDir::toNativeSeparators(console.workDir.filePath("menu")));
}

// Follows one automatic export from request to restart. A threshold of 2 is passed by the third
// row; three ticks after 07:08:06 the file is named 07-08-09. Then the log is empty and sampling
// goes on.
void TestExport::automaticExportStartsTheLogAfresh()
{
    ConsoleFixture console(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 6)));
    FurnacePage& page = console.page(3);
    page.autoSave->setChecked(true);
    page.autoSaveThreshold->setText(QStringLiteral("2"));
    QTimer* timer = console.module()->samplingTimer(3);
    // An interval set by the test, so that the check at the end shows the timer going on with the
    // interval it had.
    timer->setInterval(10'000);
    timer->start();
    for (int n = 0; n < 3; ++n)
        console.tick(3);
    // The third row passed the threshold: the export is requested, sampling paused.
    QCOMPARE(tagOf(page.autoSave), 1);
    QVERIFY(!timer->isActive());
    QVERIFY(console.form()->ExportThread[2]);
    QCOMPARE(page.log->rowCount(), 3); // written once the tick has returned

    QTRY_VERIFY(!console.form()->ExportThread[2]);
    QCOMPARE(autoSaveFiles(console), QStringList({"F3_2024-03-05_07-08-09.xls"}));
    // The log is empty by now, so the width comes from formatting the clock's time instead of from
    // a row.
    QCOMPARE(QFileInfo(console.workDir.filePath("AutoSave/F3_2024-03-05_07-08-09.xls")).size(),
             xlsSize(3, int(dateTimeText(QLocale::system(), console.clock.now()).size())));
    QCOMPARE(page.log->rowCount(), 0);
    QCOMPARE(console.form()->furnace(3).RowCount(), 0);
    QCOMPARE(tagOf(page.autoSave), 0);
    QVERIFY(page.autoSave->isChecked());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 10'000);
    QCOMPARE(page.chart->pointCount(0), 3); // the chart and its cycle go on
    QVERIFY(console.form()->statusPanels()->panelText(2).isEmpty());
    console.tick(3);
    // Row numbers start again at 0 with the emptied log, although the chart keeps its points.
    QCOMPARE(page.log->index(0, 0).data().toString(), QStringLiteral("0"));
}

void TestExport::secondPressWhileAnExportWaits()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    // With 0 the very first row asks for an export. Furnace 1's box is already checked at start,
    // so it is not set here.
    page.autoSaveThreshold->setText(QStringLiteral("0"));
    console.tick(1);
    SaveToXlsThread* waiting = console.form()->ExportThread[0];
    QVERIFY(waiting);
    // No answer is arranged for this click, because no dialog may open. The entry must still be
    // the same object afterwards, neither replaced nor joined by a second.
    page.saveToExcel->click(); // the flag is set: no dialog, no second request
    QCOMPARE(console.form()->ExportThread[0], waiting);
    QTRY_VERIFY(!console.form()->ExportThread[0]);
    // Nothing else waits: whatever the loop still holds writes no second file.
    QCoreApplication::processEvents();
    QVERIFY(!console.form()->ExportThread[0]);
    QCOMPARE(autoSaveFiles(console).size(), 1);
}

void TestExport::twoAutomaticExportsInOneSecond()
{
    ConsoleFixture console(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    FurnacePage& page = console.page(1);
    page.autoSaveThreshold->setText(QStringLiteral("0"));
    for (int n = 0; n < 2; ++n) {
        console.tick(1, 0); // the clock stands: both files are named by the same second
        // The first file must be there before the second tick, as it is the taken name that makes
        // the second export add "_2" instead of writing over it.
        QTRY_VERIFY(!console.form()->ExportThread[0]);
    }
    QCOMPARE(autoSaveFiles(console),
             QStringList({"F1_2024-03-05_07-08-09.xls", "F1_2024-03-05_07-08-09_2.xls"}));
}

// A failed automatic export must cost no rows and must not stop the sampling. The tag goes back to
// 0, so the next tick can try again.
void TestExport::failedAutomaticExportKeepsTheRows()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    page.autoSaveThreshold->setText(QStringLiteral("2"));
    QVERIFY(QDir(console.workDir.filePath("AutoSave")).removeRecursively());
    for (int n = 0; n < 3; ++n)
        console.tick(1);
    // Taken while the rows are still in the log; the successful export further down empties it.
    const int d = dateBytes(page);
    QTRY_VERIFY(!console.form()->ExportThread[0]);
    // Nothing lost, the operator told, sampling on.
    QCOMPARE(page.log->rowCount(), 3);
    QCOMPARE(console.form()->furnace(1).RowCount(), 3);
    QCOMPARE(tagOf(page.autoSave), 0);
    QVERIFY(console.module()->samplingTimer(1)->isActive());
    // Failures of automatic exports go to the notice box, those of manual ones to the standard
    // box.
    QVERIFY(ErrorBox::notices().isOpen());
    QVERIFY(ErrorBox::notices().text().contains(console.workDir.filePath("AutoSave")));
    QVERIFY(!ErrorBox::standard().isOpen());

    // The next attempt, once the folder is back, writes the kept rows too.
    QVERIFY(QDir(console.workDir.path()).mkdir("AutoSave"));
    console.tick(1);
    QTRY_VERIFY(!console.form()->ExportThread[0]);
    QCOMPARE(autoSaveFiles(console).size(), 1);
    // Three rows kept from the failed attempt and the new one make four, all in a single file.
    QCOMPARE(
        QFileInfo(console.workDir.filePath("AutoSave/" + autoSaveFiles(console).first())).size(),
        xlsSize(4, d));
    QCOMPARE(page.log->rowCount(), 0);
}

void TestExport::failedManualExportIsReported()
{
    ConsoleFixture console;
    console.tick(4);
    const QString missing = console.workDir.filePath("no/such/folder/run");
    chooseName(console.module(), missing);
    console.page(4).saveToExcel->click();
    // The failure shows only after the click has returned, when the export tries to create the
    // file. The message names the file with .xls added, not the name as chosen.
    QTRY_VERIFY(ErrorBox::standard().isOpen());
    QVERIFY(
        ErrorBox::standard().text().contains(console.workDir.filePath("no/such/folder/run.xls")));
    QVERIFY(!console.form()->ExportThread[3]); // later exports still work
    ErrorBox::standard().closeBox();
    chooseName(console.module(), console.workDir.filePath("ok"));
    console.page(4).saveToExcel->click();
    QTRY_VERIFY(QFileInfo::exists(console.workDir.filePath("ok.xls")));
}

void TestExport::failedManualExportKeepsTheFormerFile()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(2);
    const QString target = console.workDir.filePath("run.xls");
    for (int n = 0; n < 3; ++n)
        console.tick(2);
    chooseName(console.module(), target);
    page.saveToExcel->click();
    QTRY_VERIFY(!console.form()->ExportThread[1]);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes of a good export, to be compared after the failing one to the same name.
    const QByteArray former = file.readAll();
    file.close();
    QCOMPARE(page.log->table().unsavedRowCount(), 0);

    // A row the writer cannot take ends the next export half way.
    const std::array<QString, 7> bad = {"7.60E+02", "abc", "754", "900", "850", "600", "300"};
    page.log->appendRow(3, toDateTimeValue(console.clock.now()), bad);
    chooseName(console.module(), target);
    page.saveToExcel->click();
    QTRY_VERIFY(ErrorBox::standard().isOpen());
    QVERIFY2(ErrorBox::standard().text().contains(QStringLiteral("No file was changed")),
             qPrintable(ErrorBox::standard().text()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), former);
    // Hidden files are listed too, so a half-written temporary file left beside the target would
    // be noticed.
    QCOMPARE(QDir(console.workDir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"run.xls"});
    // The first export settled its three rows for good; the failed one settles nothing, so only
    // the row added since is unsaved.
    QCOMPARE(page.log->table().unsavedRowCount(), 1); // still to be saved
}

// With a threshold of 1, the first of four ticks asks for nothing and the other three fail, the
// last at 04:03:14 plus 4 seconds. They must share one line with a count, and the first success
// replaces that line.
void TestExport::automaticExportFailuresShareOneLine()
{
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(4, 3, 14)));
    FurnacePage& page = console.page(2);
    page.autoSave->setChecked(true);
    page.autoSaveThreshold->setText(QStringLiteral("1"));
    QVERIFY(QDir(console.workDir.filePath("AutoSave")).removeRecursively());
    for (int n = 0; n < 4; ++n) { // rows 2, 3 and 4 each try an export
        console.tick(2);
        QTRY_VERIFY(!console.form()->ExportThread[1]);
    }
    const QString text = ErrorBox::notices().text();
    QCOMPARE(text.count(u'\n'), 0);
    QVERIFY2(text.startsWith(QStringLiteral(
                 "Furnace 2: automatic export failed 3 times, last at 04:03:18: cannot create ")),
             qPrintable(text));
    QVERIFY2(text.endsWith(
                 QStringLiteral(": No such file or directory; the rows stay in the data view")),
             qPrintable(text));

    QVERIFY(QDir(console.workDir.path()).mkdir("AutoSave"));
    console.tick(2);
    QTRY_VERIFY(!console.form()->ExportThread[1]);
    // The four rows kept through the failures and the new one are written together.
    QCOMPARE(ErrorBox::notices().text(),
             QStringLiteral("Furnace 2: automatic export works again, 5 rows written"));
    QCOMPARE(autoSaveFiles(console).size(), 1);
}

void TestExport::boxesStayOwnedByTheWindow()
{
    ConsoleFixture console;
    ErrorBox::standard().report(QStringLiteral("an error"));
    ErrorBox::notices().report(QStringLiteral("a notice"));
    for (ErrorBox* box : {&ErrorBox::standard(), &ErrorBox::notices()}) {
        QVERIFY(box->box());
        // A window with a parent stays above it, wherever the operator clicks.
        QCOMPARE(box->box()->parentWidget(), console.form());
        QVERIFY(box->box()->isWindow());
    }
}

void TestExport::longLogIsSplitIntoFiles()
{
    // Starts just after midnight so that no row is the date alone.
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    FurnacePage& page = console.page(2);
    const std::array<QString, 7> texts = {"7.60E+02", "10", "754", "900", "850", "600", "300"};
    // The rows lie one second apart and the last falls on 19:26:40 of the same day, so all texts
    // have the same width and the sizes can be worked out exactly.
    const double start = toDateTimeValue(console.clock.now());
    for (int n = 0; n < 70'000; ++n)
        page.log->appendRow(n, start + n * kOneSecond, texts);
    chooseName(console.module(), console.workDir.filePath("long.xls"));
    page.saveToExcel->click();
    // Writing 70,000 rows may take longer than the five seconds QTRY_VERIFY allows by default.
    QTRY_VERIFY_WITH_TIMEOUT(!console.form()->ExportThread[1], 20000);
    const int d = int(dateTimeText(QLocale::system(), console.clock.now().addSecs(1)).size());
    QCOMPARE(QFileInfo(console.workDir.filePath("long.xls")).size(), xlsSize(65'535, d));
    // 70,000 rows less the 65,535 of the first file leave 4,465 for the second.
    QCOMPARE(QFileInfo(console.workDir.filePath("long_part2.xls")).size(),
             xlsSize(70'000 - 65'535, d));
    QVERIFY(ErrorBox::notices().text().contains(QStringLiteral("long_part2.xls")));
}

void TestExport::closingWhileAnExportWaits()
{
    // Held by pointer so that the test can destroy the console itself and look at what is left.
    auto console = std::make_unique<ConsoleFixture>();
    console->page(1).autoSaveThreshold->setText(QStringLiteral("0"));
    console->tick(1);
    // A QPointer turns null when its object is deleted, which is how the last check sees that the
    // waiting export went with the console.
    QPointer<SaveToXlsThread> waiting = console->form()->ExportThread[0];
    QVERIFY(waiting);
    answerCloseQuestion(console->module(), QStringLiteral("Close without saving"));
    console->form()->close();
    QVERIFY(console->form()->Closing);
    console.reset(); // no crash, no hang, no thread destroyed while running
    QVERIFY(!waiting);
}

// Unlike the spreadsheet names, an extension already typed is kept and .bmp is added behind it,
// even to a name that ends in .bmp.
void TestExport::chartBitmap_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("trend") << "trend"
                           << "trend.bmp";
    QTest::newRow("trend.bmp") << "trend.bmp"
                               << "trend.bmp.bmp";
    QTest::newRow("run.xls") << "run.xls"
                             << "run.xls.bmp";
}

void TestExport::chartBitmap()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    ConsoleFixture console;
    // The window is shown first so that the layout gives the chart its size; the bitmap is checked
    // against that size below.
    console.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    for (int n = 0; n < 5; ++n)
        console.tick(1);
    const QString target = console.workDir.filePath(written);
    // A file that is no image stands at the target beforehand. Finding a bitmap there afterwards
    // shows that it was replaced.
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    chooseName(console.module(), console.workDir.filePath(chosen));
    console.page(1).saveBitmap->click();
    QCOMPARE(console.module()->SaveDialog1->FilterIndex(), 2);
    // No wait is needed: the bitmap is written before the click returns.
    QImageReader reader(target);
    QCOMPARE(reader.format(), QByteArray("bmp"));
    QCOMPARE(reader.size(), QSize(1000, 366)); // the chart as the layout sizes it
}

// The file type entry chosen for the bitmap is still selected when the dialog next opens for a
// spreadsheet. That must not decide the format: the file is still written as .xls.
void TestExport::bitmapEntryCarriesOverToTheSpreadsheet()
{
    ConsoleFixture console;
    console.tick(1);
    chooseName(console.module(), console.workDir.filePath("chart"));
    console.page(1).saveBitmap->click();
    QString entryShown;
    answerDialog(console.module(), [&](QFileDialog* dialog) {
        // Read inside the handler, while the dialog is open, and compared only after the click has
        // returned.
        entryShown = dialog->selectedNameFilter();
        typeName(dialog, console.workDir.filePath("sheet"));
    });
    console.page(1).saveToExcel->click();
    QCOMPARE(entryShown, QStringLiteral("비트맵(*.bmp)"));
    QTRY_VERIFY(QFileInfo::exists(console.workDir.filePath("sheet.xls")));
}

void TestExport::failedBitmapIsReported()
{
    ConsoleFixture console;
    chooseName(console.module(), console.workDir.filePath("missing/trend"));
    console.page(1).saveBitmap->click();
    // Checked at once, since a bitmap that cannot be written is reported within the click, unlike
    // a failed spreadsheet.
    QVERIFY(ErrorBox::standard().isOpen());
    QVERIFY2(ErrorBox::standard().text().contains(QStringLiteral("No such file or directory")),
             qPrintable(ErrorBox::standard().text()));
}

ZEL_WIDGET_TEST_MAIN(TestExport)
#include "tst_export.moc"
