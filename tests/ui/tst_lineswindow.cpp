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

constexpr int kWaitMs = 30000;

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
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("LinesTable"));
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->item(row, column)->text();
    return texts;
}

QString cell(LinesWindow& window, int row, int column)
{
    return rowTexts(window, row).value(column);
}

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
    void cleanup() { zel::test::closeAllBoxes(); }
    void everyLineStartsWithItsSettings();
    void rowTellsTheLatestReport_data();
    void rowTellsTheLatestReport();
    void stateKeepsWhenItBegan();
    void shownAtOnceThenAFewTimesASecond();
    void menuOpensTheWindow();
};

void TestLinesWindow::everyLineStartsWithItsSettings()
{
    ManualClock clock;
    LinesWindow window(twoLines(), clock, nullptr);
    QCOMPARE(window.objectName(), QStringLiteral("LinesWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("ZEL - Furnace Controller - Lines"));
    QVERIFY(window.isWindow());
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("LinesTable"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    const QStringList empty(10, QString());
    QCOMPARE(rowTexts(window, 0),
             QStringList({"Cp1_307", "/dev/ttyUSB0", "ascii", "starting"}) + empty);
    QCOMPARE(rowTexts(window, 1),
             QStringList({"Cp1_tc", "/dev/ttyUSB2", "modbus-rtu", "starting"}) + empty);
    // A report of a line the window does not list changes nothing.
    window.reported(stateReport(QStringLiteral("Cp9_x"), LineState::Answering, QString()));
    window.show();
    QCOMPARE(cell(window, 0, LinesWindow::StateColumn), QStringLiteral("starting"));
    QCOMPARE(cell(window, 1, LinesWindow::StateColumn), QStringLiteral("starting"));
}

void TestLinesWindow::rowTellsTheLatestReport_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("shown"); // request hex, text; reply hex, text

    QTest::newRow("ascii") << QByteArray("RD LV\r") << QByteArray("7.60E+02\r\n")
                           << QStringList{"52 44 20 4C 56 0D", "RD LV.",
                                          "37 2E 36 30 45 2B 30 32 0D 0A", "7.60E+02.."};
    QTest::newRow("modbus") << QByteArray::fromHex("010300000001840A")
                            << QByteArray::fromHex("010302002A399B")
                            << QStringList{"01 03 00 00 00 01 84 0A", "........",
                                           "01 03 02 00 2A 39 9B", "....*9."};
    QTest::newRow("no reply") << QByteArray("RD HV\r") << QByteArray()
                              << QStringList{"52 44 20 48 56 0D", "RD HV.", "", ""};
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
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    LinesWindow window(twoLines(), clock, nullptr);
    LineReport report =
        stateReport(QStringLiteral("Cp1_tc"), LineState::NotAnswering, QStringLiteral("wrong CRC"));
    report.counts = LineCounts{14, 28, 20, 8, 37};
    report.lastError = QStringLiteral("wrong CRC");
    report.lastErrorAt = QDateTime(QDate(2026, 12, 16), QTime(12, 0, 2));
    report.lastRequest = request;
    report.lastReply = reply;
    window.reported(report);
    window.show();
    QCOMPARE(rowTexts(window, 1), QStringList({"Cp1_tc", "/dev/ttyUSB2", "modbus-rtu",
                                               "not answering since 12:00:03: wrong CRC", "14",
                                               "28", "20", "8", "37", "wrong CRC at 12:00:02"}) +
                                      shown);
    // The other line has not reported.
    QCOMPARE(cell(window, 0, LinesWindow::StateColumn), QStringLiteral("starting"));
}

void TestLinesWindow::stateKeepsWhenItBegan()
{
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    LinesWindow window(twoLines(), clock, nullptr);
    window.show();
    const QString port = QStringLiteral("Cp1_307");
    const struct
    {
        LineState state;
        const char* reason;
        const char* shown;
    } rounds[] = {
        {LineState::NotAnswering, "timeout", "not answering since 12:00:03: timeout"},
        {LineState::NotAnswering, "wrong CRC", "not answering since 12:00:03: wrong CRC"},
        {LineState::Answering, "", "answering since 12:00:05"},
        {LineState::Answering, "", "answering since 12:00:05"},
        {LineState::Closed, "device gone", "closed since 12:00:07: device gone"},
        {LineState::Closed, "cannot open: No such file or directory",
         "closed since 12:00:07: cannot open: No such file or directory"},
    };
    for (const auto& round : rounds) {
        window.reported(stateReport(port, round.state, QLatin1String(round.reason)));
        QTRY_COMPARE_WITH_TIMEOUT(cell(window, 0, LinesWindow::StateColumn),
                                  QLatin1String(round.shown), kWaitMs);
        clock.advance(1000);
    }
}

void TestLinesWindow::shownAtOnceThenAFewTimesASecond()
{
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    LinesWindow window(twoLines(), clock, nullptr);
    LineReport report = stateReport(QStringLiteral("Cp1_307"), LineState::Answering, QString());
    report.counts.rounds = 1;
    window.reported(report);
    // Hidden, it keeps the latest report and shows it as it opens.
    report.counts.rounds = 2;
    window.reported(report);
    window.show();
    QCOMPARE(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("2"));
    // Open, reports come faster than it repaints: it shows the latest at its next refresh.
    for (qint64 rounds = 3; rounds <= 10; ++rounds) {
        report.counts.rounds = rounds;
        window.reported(report);
    }
    QCOMPARE(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("10"),
                              kWaitMs);
    // Hidden again and shown again: the latest at once.
    window.hide();
    report.counts.rounds = 11;
    window.reported(report);
    window.show();
    QCOMPARE(cell(window, 0, LinesWindow::PollsColumn), QStringLiteral("11"));
}

void TestLinesWindow::menuOpensTheWindow()
{
    ConsoleFixture f([](const QString& dir) {
        QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Cp1_307]\ndevice=/nonexistent/gauge\nprotocol=ascii\n"
                   "[F1_Edit_LV]\nport=Cp1_307\nrequest=RD LV\\r\n");
    });
    QMenuBar* bar = f.module()->MainMenu1;
    QStringList names;
    for (QAction* top : bar->actions())
        names << top->objectName();
    QCOMPARE(names, QStringList({"N1", "N4", "MenuInstruments", "N2"}));
    auto* menu = bar->findChild<QMenu*>(QStringLiteral("MenuInstruments"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&Instruments"));
    auto* item = menu->findChild<QAction*>(QStringLiteral("MenuLines"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Lines…"));
    LinesWindow* lines = f.module()->liveInstruments()->linesWindow();
    QVERIFY(lines);
    QVERIFY(!lines->isVisible());

    f.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form()));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTRY_VERIFY_WITH_TIMEOUT(lines->isVisible(), kWaitMs);
    // Owned by the main window, so it stays above it.
    QCOMPARE(lines->parentWidget(), f.form());
    QVERIFY(lines->isWindow());
    QTRY_VERIFY_WITH_TIMEOUT(
        cell(*lines, 0, LinesWindow::StateColumn)
            .startsWith(QStringLiteral("closed since 08:30:00: cannot open: ")),
        kWaitMs);
    QCOMPARE(cell(*lines, 0, LinesWindow::DeviceColumn), QStringLiteral("/nonexistent/gauge"));
}

ZEL_WIDGET_TEST_MAIN(TestLinesWindow)
#include "tst_lineswindow.moc"
