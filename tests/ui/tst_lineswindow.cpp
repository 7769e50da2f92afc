/*
 * Checks what the Lines window writes in its table, mostly by handing it LineReports directly
 * while a ManualClock stands still or is moved by hand. The texts are read back from the table
 * through rowTexts and cell. A hidden window keeps the latest report and shows it on opening, so
 * tests that report before show() can compare at once; an open one repaints at its next refresh,
 * so those tests wait for the text. The last test takes the whole way instead: a settings file, a
 * running console, clicks in its menu and a line that cannot be opened.
 */
#include "support/ConsoleFixture.h"

#include "instruments/LineReport.h"
#include "ui/instruments/LinesWindow.h"
#include "ui/instruments/LiveInstruments.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>

using namespace zel;
using zel::test::ConsoleFixture;
using zel::test::ManualClock;

namespace {

// Only the limit of a wait: the QTRY macros go on as soon as the text is right, so a large value
// costs time only when a test fails.
constexpr int kWaitMs = 30000;

// The order matters: the first line is row 0 of the table and the second is row 1, and the tests
// count on it.
QVector<PortConfig> twoLines()
{
    PortConfig gauge;
    gauge.name = QStringLiteral("Cp1_307");
    gauge.device = QStringLiteral("/dev/ttyUSB0");
    gauge.protocol = InstrumentProtocol::Ascii;
    PortConfig tc;
    tc.name = QStringLiteral("Cp1_tc");
    tc.device = QStringLiteral("/dev/ttyUSB2");
    tc.protocol = InstrumentProtocol::ModbusRtu;
    return {gauge, tc};
}

QStringList rowTexts(LinesWindow& window, int row)
{
    // The table is found by its object name, and each cell is read without a check, so the window
    // has to put an item in every cell, also in the empty ones.
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("LinesTable"));
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->item(row, column)->text();
    return texts;
}

QString cell(LinesWindow& window, int row, int column)
{
    // value() gives an empty text for a column beyond the last, so a wrong column shows as a
    // failed comparison and not as a crash.
    return rowTexts(window, row).value(column);
}

// On a whole second, so that lengths counted from it come out as round as the steps of the clock:
// 0.0 s, 1.0 s, 8.6 s.
const QDateTime kStart = QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3));

// Sets the line, its state and the reason, and leaves the counts, timing and bytes at their
// defaults for the caller to fill in.
LineReport stateReport(const QString& port, LineState state, const QString& reason)
{
    LineReport report;
    report.port = port;
    report.state = state;
    report.reason = reason;
    return report;
}

} // namespace

// The Lines window fed reports by hand, and opened from the console's menu.
class TestLinesWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after every test and every data row, also after a failed one, so a box
    // left open cannot disturb the next.
    void cleanup() { zel::test::closeAllBoxes(); }
    void everyLineStartsWithItsSettings();
    void rowTellsTheLatestReport_data();
    void rowTellsTheLatestReport();
    void timingCells_data();
    void timingCells();
    void stateKeepsWhenItBegan();
    void outageLengthRunsWithTheClock_data();
    void outageLengthRunsWithTheClock();
    void shownAtOnceThenAFewTimesASecond();
    void menuOpensTheWindow();
};

void TestLinesWindow::everyLineStartsWithItsSettings()
{
    ManualClock clock;
    LinesWindow window(twoLines(), clock, nullptr);
    QCOMPARE(window.objectName(), QStringLiteral("LinesWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("ZEL - Furnace Controller - Lines"));
    // The window is built here without a parent; the menu test asks the same question again once
    // it has one.
    QVERIFY(window.isWindow());
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("LinesTable"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    // The order is compared as well as the words, because the tests below list the texts of a row
    // in this order.
    QCOMPARE(headers, QStringList({"Line",
                                   "Device",
                                   "Protocol",
                                   "State",
                                   "Polls",
                                   "Requests",
                                   "Answers",
                                   "Exceptions",
                                   "Missed",
                                   "Echoes",
                                   "Late",
                                   "Out of step",
                                   "Bytes thrown away",
                                   "Response",
                                   "Round",
                                   "Last error",
                                   "Last request (hex)",
                                   "Last request (text)",
                                   "Last reply (hex)",
                                   "Last reply (text)"}));
    // Twenty columns less the four known from the settings: before the first report these stay
    // empty and do not show zeros.
    const QStringList empty(16, QString());
    QCOMPARE(rowTexts(window, 0),
             QStringList({"Cp1_307", "/dev/ttyUSB0", "ascii", "starting"}) + empty);
    QCOMPARE(rowTexts(window, 1),
             QStringList({"Cp1_tc", "/dev/ttyUSB2", "modbus-rtu", "starting"}) + empty);
    // A report of a line the window does not list changes nothing.
    window.reported(stateReport(QStringLiteral("Cp9_x"), LineState::Answering, QString()));
    window.show();
    // No wait is needed, since opening the window brings the table up to date; a state wrongly
    // taken from the unknown line would show by now.
    QCOMPARE(cell(window, 0, LinesWindow::StateColumn), QStringLiteral("starting"));
    QCOMPARE(cell(window, 1, LinesWindow::StateColumn), QStringLiteral("starting"));
}

void TestLinesWindow::rowTellsTheLatestReport_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("shown"); // request hex, text; reply hex, text

    // Bytes that are not printable, here the carriage return and line feed, become dots in the
    // text column, which keeps one character for each byte.
    QTest::newRow("ascii") << QByteArray("RD LV\r") << QByteArray("7.60E+02\r\n")
                           << QStringList{"52 44 20 4C 56 0D", "RD LV.",
                                          "37 2E 36 30 45 2B 30 32 0D 0A", "7.60E+02.."};
    // In the reply only 2A and 39 are printable, as * and 9; the five other bytes become dots, and
    // so do all eight of the request.
    QTest::newRow("modbus") << QByteArray::fromHex("010300000001840A")
                            << QByteArray::fromHex("010302002A399B")
                            << QStringList{"01 03 00 00 00 01 84 0A", "........",
                                           "01 03 02 00 2A 39 9B", "....*9."};
    // A missing reply leaves both cells empty, without the dots that mark a shortened one.
    QTest::newRow("no reply") << QByteArray("RD HV\r") << QByteArray()
                              << QStringList{"52 44 20 48 56 0D", "RD HV.", "", ""};
    // Of the 200 bytes the first 128 are shown: 127 with a space behind them, then the last with
    // the mark that more followed. The text column is cut at the same byte.
    QTest::newRow("a reply longer than shown")
        << QByteArray("?\n") << QByteArray(200, 'A')
        << QStringList{"3F 0A", "?.", QString("41 ").repeated(127) + "41 ...",
                       QString(128, u'A') + " ..."};
}

void TestLinesWindow::rowTellsTheLatestReport()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, shown);
    ManualClock clock(kStart);
    LinesWindow window(twoLines(), clock, nullptr);
    // Reports on the second line, so a window that wrote every report to the first row would fail.
    LineReport report =
        stateReport(QStringLiteral("Cp1_tc"), LineState::NotAnswering, QStringLiteral("wrong CRC"));
    // Each count its own number, so a count under another's header shows.
    report.counts = LineCounts{.rounds = 14,
                               .requests = 31,
                               .answers = 20,
                               .exceptions = 1,
                               .missed = 6,
                               .outOfStep = 4,
                               .echoes = 3,
                               .late = 2,
                               .discardedBytes = 37};
    // The latest and the greatest lateness differ, 700 and 900, so the Late cell shows which one
    // it takes: the latest.
    report.timing = LineTiming{.responseMedianMs = 41,
                               .responseWorstMs = 96,
                               .roundMs = 1300,
                               .workMs = 1250,
                               .latenessMs = 700,
                               .mostLatenessMs = 900};
    report.pollMs = 250;
    report.timeoutMs = 300;
    report.lastError = QStringLiteral("wrong CRC");
    // One second before the window's clock. The error keeps the report's own time, 12:00:02, while
    // the state counts from the clock when the report came in, 12:00:03.
    report.lastErrorAt = QDateTime(QDate(2026, 12, 16), QTime(12, 0, 2));
    report.lastRequest = request;
    report.lastReply = reply;
    window.reported(report);
    window.show();
    // The table does not follow the order of the struct: after 6 missed come 3 echoes and 2 late,
    // and only then 4 out of step. The round has its poll_ms beside it because 1250 ms of work
    // exceed 250.
    QCOMPARE(rowTexts(window, 1),
             QStringList({"Cp1_tc", "/dev/ttyUSB2", "modbus-rtu",
                          "not answering since 12:00:03, 0.0 s: wrong CRC", "14", "31", "20", "1",
                          "6", "3", "2 (latest 700 ms)", "4", "37", "41 / 96 ms",
                          "1.3 s (poll_ms 250)", "wrong CRC at 12:00:02"}) +
                 shown);
    // The other line has not reported.
    QCOMPARE(cell(window, 0, LinesWindow::StateColumn), QStringLiteral("starting"));
}

void TestLinesWindow::timingCells_data()
{
    QTest::addColumn<int>("late");
    QTest::addColumn<int>("latenessMs");
    QTest::addColumn<int>("medianMs");
    QTest::addColumn<int>("worstMs");
    QTest::addColumn<int>("roundMs");
    QTest::addColumn<int>("workMs");
    QTest::addColumn<int>("pollMs");
    QTest::addColumn<QStringList>("shown"); // late, response, round

    // A time of -1 is not known yet and leaves its cell empty, whereas a count of 0 is a fact and
    // is shown.
    QTest::newRow("nothing known yet")
        << 0 << -1 << -1 << -1 << -1 << -1 << 250 << QStringList{"0", "", ""};
    QTest::newRow("keeps its poll_ms")
        << 0 << -1 << 41 << 96 << 270 << 240 << 1000 << QStringList{"0", "41 / 96 ms", "270 ms"};
    QTest::newRow("late replies") << 3 << 700 << 41 << 96 << 270 << 240 << 1000
                                  << QStringList{"3 (latest 700 ms)", "41 / 96 ms", "270 ms"};
    // From one second on the time is given in seconds with one decimal; 1450 ms is rounded up to
    // 1.5 s.
    QTest::newRow("a reply more than a second late")
        << 1 << 1450 << 41 << 96 << 270 << 240 << 1000
        << QStringList{"1 (latest 1.5 s)", "41 / 96 ms", "270 ms"};
    // The poll_ms in brackets tells that the line cannot keep the interval it was set to: 1300 ms
    // of work against 250.
    QTest::newRow("its own work takes longer than poll_ms")
        << 0 << -1 << 410 << 960 << 1300 << 1300 << 250
        << QStringList{"0", "410 / 960 ms", "1.3 s (poll_ms 250)"};
    QTest::newRow("just over poll_ms, under a second")
        << 0 << -1 << 41 << 96 << 270 << 270 << 250
        << QStringList{"0", "41 / 96 ms", "270 ms (poll_ms 250)"};
    // Work that just fills the interval still keeps it, so the note needs more than 250 ms, not
    // 250.
    QTest::newRow("work just at poll_ms")
        << 0 << -1 << 41 << 96 << 250 << 250 << 250 << QStringList{"0", "41 / 96 ms", "250 ms"};
    // The work decides about the note and not the round: the round took 2400 ms, but 200 ms of
    // work would fit into the interval of 250.
    QTest::newRow("a long round only from waits after failures")
        << 0 << -1 << 41 << 96 << 2400 << 200 << 250 << QStringList{"0", "41 / 96 ms", "2.4 s"};
}

void TestLinesWindow::timingCells()
{
    QFETCH(int, late);
    QFETCH(int, latenessMs);
    QFETCH(int, medianMs);
    QFETCH(int, worstMs);
    QFETCH(int, roundMs);
    QFETCH(int, workMs);
    QFETCH(int, pollMs);
    QFETCH(QStringList, shown);
    ManualClock clock(kStart);
    LinesWindow window(twoLines(), clock, nullptr);
    // The times are the subject here, so the state is a plain one and only the count of late
    // replies is filled in.
    LineReport report = stateReport(QStringLiteral("Cp1_307"), LineState::Answering, QString());
    report.counts.late = late;
    report.timing = LineTiming{.responseMedianMs = medianMs,
                               .responseWorstMs = worstMs,
                               .roundMs = roundMs,
                               .workMs = workMs,
                               .latenessMs = latenessMs,
                               .mostLatenessMs = latenessMs};
    report.pollMs = pollMs;
    report.timeoutMs = 300;
    window.reported(report);
    window.show();
    QCOMPARE(QStringList({cell(window, 0, LinesWindow::LateColumn),
                          cell(window, 0, LinesWindow::ResponseColumn),
                          cell(window, 0, LinesWindow::RoundColumn)}),
             shown);
}

// Each step comes one second after the one before. A new reason in the same state keeps the start,
// so the second report still says 12:00:03 and counts 1.0 s; a new state takes the time of its
// report, 12:00:05 and then 12:00:07.
void TestLinesWindow::stateKeepsWhenItBegan()
{
    ManualClock clock(kStart);
    LinesWindow window(twoLines(), clock, nullptr);
    // Open from the start, so each report goes through the window's refresh and not through its
    // opening.
    window.show();
    const QString port = QStringLiteral("Cp1_307");
    const struct
    {
        LineState state;
        const char* reason;
        const char* shown;
    } rounds[] = {
        {LineState::NotAnswering, "timeout", "not answering since 12:00:03, 0.0 s: timeout"},
        {LineState::NotAnswering, "wrong CRC", "not answering since 12:00:03, 1.0 s: wrong CRC"},
        {LineState::Answering, "", "answering since 12:00:05"},
        {LineState::Answering, "", "answering since 12:00:05"},
        {LineState::Closed, "device gone", "closed since 12:00:07, 0.0 s: device gone"},
        {LineState::Closed, "cannot open: No such file or directory",
         "closed since 12:00:07, 1.0 s: cannot open: No such file or directory"},
    };
    for (const auto& round : rounds) {
        window.reported(stateReport(port, round.state, QLatin1String(round.reason)));
        // The manual clock stands still during the wait, so a length such as 0.0 s stays the same
        // however long the repaint takes.
        QTRY_COMPARE_WITH_TIMEOUT(cell(window, 0, LinesWindow::StateColumn),
                                  QLatin1String(round.shown), kWaitMs);
        // Moved only after the text was seen; moving it earlier would make the length grow before
        // it could be compared.
        clock.advance(1000);
    }
}

void TestLinesWindow::outageLengthRunsWithTheClock_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<int>("state"); // LineState
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<QString>("shown");

    QTest::newRow("not answering") << kStart << int(LineState::NotAnswering) << "timeout" << 8600
                                   << "not answering since 12:00:03, 8.6 s: timeout";
    QTest::newRow("closed") << kStart << int(LineState::Closed) << "device gone" << 8600
                            << "closed since 12:00:03, 8.6 s: device gone";
    // 125000 ms are 125 s, or 2 min 5 s; from a minute on the tenths are dropped.
    QTest::newRow("minutes") << kStart << int(LineState::NotAnswering) << "timeout" << 125000
                             << "not answering since 12:00:03, 2 min 5 s: timeout";
    // 11580000 ms are 193 minutes, or 3 h 13 min, and the text has no seconds any more.
    QTest::newRow("hours") << kStart << int(LineState::Closed) << "device gone" << 11580000
                           << "closed since 12:00:03, 3 h 13 min: device gone";
    // Ends at 00:00:03 of the next day, so the length has to come from date and time together; the
    // times of day alone would give a negative one.
    QTest::newRow("across midnight")
        << QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58)) << int(LineState::NotAnswering)
        << "timeout" << 5000 << "not answering since 23:59:58, 5.0 s: timeout";
    // The length tells how long a line has been out of use, so an answering line shows only since
    // when.
    QTest::newRow("answering has no length")
        << kStart << int(LineState::Answering) << "" << 8600 << "answering since 12:00:03";
}

void TestLinesWindow::outageLengthRunsWithTheClock()
{
    QFETCH(QDateTime, start);
    QFETCH(int, state);
    QFETCH(QString, reason);
    QFETCH(int, laterMs);
    QFETCH(QString, shown);
    ManualClock clock(start);
    LinesWindow window(twoLines(), clock, nullptr);
    window.show();
    // The clock moves before the event loop runs again, so the start has to be noted as the report
    // arrives. Noted at a later repaint, it could read 12:00:11 in the first row and not 12:00:03.
    window.reported(stateReport(QStringLiteral("Cp1_307"), LineState(state), reason));
    // No further report: rounds of timeouts can take longer than the wait.
    clock.advance(laterMs);
    // The text can only become right if the window refreshes on its own, as no second report
    // reaches it.
    QTRY_COMPARE_WITH_TIMEOUT(cell(window, 0, LinesWindow::StateColumn), shown, kWaitMs);
}

void TestLinesWindow::shownAtOnceThenAFewTimesASecond()
{
    ManualClock clock(kStart);
    LinesWindow window(twoLines(), clock, nullptr);
    LineReport report = stateReport(QStringLiteral("Cp1_307"), LineState::Answering, QString());
    report.counts.rounds = 1;
    window.reported(report);
    // Hidden, it keeps the latest report and shows it as it opens.
    report.counts.rounds = 2;
    window.reported(report);
    window.show();
    // Compared without a wait: the table has to be right as soon as show() returns, not at a later
    // refresh. The Polls column shows the rounds of the report.
    QCOMPARE(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("2"));
    // Open, reports come faster than it repaints: it shows the latest at its next refresh.
    for (qint64 rounds = 3; rounds <= 10; ++rounds) {
        report.counts.rounds = rounds;
        window.reported(report);
    }
    // No event is handled between the reports and this line, so a refresh timer cannot have fired
    // yet. A window that repainted on every report would already show 10.
    QCOMPARE(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("2"));
    // Only the last of the eight reports has to appear; the ones between may be skipped.
    QTRY_COMPARE_WITH_TIMEOUT(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("10"),
                              kWaitMs);
    // Hidden again and shown again: the latest at once.
    window.hide();
    report.counts.rounds = 11;
    window.reported(report);
    // The report with 11 came while the window was hidden, so opening it must not bring back the
    // 10 it showed before.
    window.show();
    QCOMPARE(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("11"));
}

void TestLinesWindow::menuOpensTheWindow()
{
    // The fixture hands over its folder so that the settings file can be written before the
    // console starts and reads it.
    ConsoleFixture f([](const QString& dir) {
        QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The device does not exist, so opening it is sure to fail. The doubled backslash puts a
        // backslash and an r into the file, not a carriage return, which leaves the escape to
        // whoever reads the settings.
        file.write("[Cp1_307]\ndevice=/nonexistent/gauge\nprotocol=ascii\n"
                   "[F1_Edit_LV]\nport=Cp1_307\nrequest=RD LV\\r\n");
    });
    QMenuBar* bar = f.module()->MainMenu1;
    QStringList names;
    for (QAction* top : bar->actions())
        names << top->objectName();
    // Compares the whole list, so the place of the Instruments menu, third of four, is checked
    // along with its presence.
    QCOMPARE(names, QStringList({"N1", "N4", "MenuInstruments", "N2"}));
    auto* menu = bar->findChild<QMenu*>(QStringLiteral("MenuInstruments"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&Instruments"));
    auto* item = menu->findChild<QAction*>(QStringLiteral("MenuLines"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Lines…"));
    // The window exists before the menu is used, hidden, and the click further down has to show
    // this same object.
    LinesWindow* lines = f.module()->liveInstruments()->linesWindow();
    QVERIFY(lines);
    QVERIFY(!lines->isVisible());

    f.form()->show();
    // Places in the menu bar are settled only once the window is on the screen, and the clicks
    // need them.
    QVERIFY(QTest::qWaitForWindowExposed(f.form()));
    // Real clicks on the bar and then on the item take the user's way; triggering the action in
    // code would pass even with a menu that does not open.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY_WITH_TIMEOUT(lines->isVisible(), kWaitMs);
    // Owned by the main window, so it stays above it.
    QCOMPARE(lines->parentWidget(), f.form());
    // A widget with a parent is normally drawn inside it, so this makes sure that the owned window
    // is still one of its own.
    QVERIFY(lines->isWindow());
    // Compares only the beginning, because the reason after it is the text for the failed open.
    // The time and the 0.0 s come from the fixture's clock, which stands still.
    QTRY_VERIFY_WITH_TIMEOUT(
        cell(*lines, 0, LinesWindow::StateColumn)
            .startsWith(QStringLiteral("closed since 08:30:00, 0.0 s: cannot open: ")),
        kWaitMs);
    QCOMPARE(cell(*lines, 0, LinesWindow::DeviceColumn), QStringLiteral("/nonexistent/gauge"));
}

ZEL_WIDGET_TEST_MAIN(TestLinesWindow)
#include "tst_lineswindow.moc"
