/*
 * Checks the history window against a SQLite store filled beforehand with steps at known times.
 * Fixture writes and closes the store, opens the window with a manual clock at 08:30 and waits for
 * the first load. The tests then change the span, mouse position or series and look at the span,
 * the pixels, the cursor text or the exported files. Loading and exporting finish later than the
 * call that starts them, so settle() or a wait has to come before results are read. A logged value
 * holds until the next one of the same readout, which the expected tables rely on.
 */
#include "support/ConsoleFixture.h"
#include "support/XlsRecords.h"

#include "core/history/HistoryRecords.h"
#include "history/HistoryStore.h"
#include "ui/history/HistoryChart.h"
#include "ui/history/HistoryWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

using namespace zel;
using zel::test::ManualClock;

namespace {

// An upper limit, not a delay: the waits end as soon as their condition holds, so a long limit
// costs time in failing runs alone.
constexpr int kWaitMs = 30000;
// The expected event texts, CSV lines and file names spell this date out, so it cannot be changed
// here alone.
const QDate kDay(2026, 12, 16);
// These two are compared with drawn pixels for exact equality, so they have to follow the pen
// colours of the chart.
const QColor kLowVacuumColour(255, 0, 0);
const QColor kTc1Colour(64, 128, 255);

// The tests run with TZ=UTC: local times are the texts below.
qint64 at(const char* time, QDate day = kDay)
{
    // The text needs all its parts down to the milliseconds. One that does not parse gives an
    // invalid time, which QDateTime takes as midnight, so a short "08:05" would quietly mean
    // 00:00.
    return QDateTime(day,
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss.zzz")))
        .toMSecsSinceEpoch();
}

// An empty value is a reading in its own right: from that time on the readout has none.
Reading reading(const char* time, const char* readout, std::optional<double> value, int furnace = 1)
{
    return Reading{at(time), furnace, QString::fromLatin1(readout), value};
}

// Known steps: what is in force at any time can be read off this table.
// Low vacuum has no reading from 08:15 to 08:18.
QVector<Reading> runReadings()
{
    // Furnace 1 changes at seven different times, which makes seven lines in an export of the
    // whole run. The quarter second at 08:12:30.250 shows whether milliseconds survive. Furnace
    // 2's value of 999 must not turn up among furnace 1's.
    return {
        reading("08:00:00.000", "Edit_TC1", 100),
        reading("08:00:00.000", "Edit_LV", 760),
        reading("08:00:00.000", "Edit_GF", 0),
        reading("08:05:00.000", "Edit_LV", 1.2e-3),
        reading("08:10:00.000", "Edit_TC1", 200),
        reading("08:12:30.250", "Edit_GF", 25),
        reading("08:15:00.000", "Edit_LV", std::nullopt),
        reading("08:18:00.000", "Edit_LV", 4.5e-5),
        reading("08:20:00.000", "Edit_TC1", 300),
        reading("08:00:00.000", "Edit_TC1", 999, 2),
    };
}

// One event for each case the window tells apart: its own furnace, another furnace, and none,
// which belongs to the whole console.
QVector<HistoryEvent> runEvents()
{
    return {
        {at("08:07:00.000"), 1, QStringLiteral("alarm"), QStringLiteral("F1 TC1 high")},
        {at("08:09:00.000"), 2, QStringLiteral("alarm"), QStringLiteral("F2 TC1 high")},
        {at("08:16:00.000"), std::nullopt, QStringLiteral("line"),
         QStringLiteral("Cp1_307 stops answering")},
    };
}

// Written and closed before any window reads it, as a console that ran and
// was restarted leaves it.
void writeStore(const QString& path, const QVector<Reading>& readings,
                const QVector<HistoryEvent>& events)
{
    // The store is owned by this local pointer, so it is closed when the function returns and
    // before a caller opens a window on the path.
    Expected<std::unique_ptr<HistoryStore>> store = HistoryStore::open(path, false);
    // The message may be built even when the check passes, so error() is asked for only after a
    // failure.
    QVERIFY2(store, qPrintable(store ? QString() : store.error().message));
    HistoryBatch batch;
    batch.readings = readings;
    batch.events = events;
    const Expected<void> appended = (*store)->append(batch);
    QVERIFY2(appended, qPrintable(appended ? QString() : appended.error().message));
}

// Times are compared as text rounded to the millisecond. Pixel and axis arithmetic in doubles
// leaves differences far below that, which would fail a strict comparison, and a failure prints
// two readable times.
QString seconds(double t)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(t * 1000)).toString(Qt::ISODateWithMs);
}

// The chart's axis counts in seconds, the store in milliseconds. The result depends on the span
// shown at the moment, so it has to be taken after settle() and again after each change of span.
QPoint pointAt(HistoryChart* chart, qint64 ms)
{
    const int x = int(std::lround(chart->xAxis->coordToPixel(double(ms) / 1000.0)));
    return {x, chart->axisRect()->rect().center().y()};
}

// The event goes straight to the widget and is handled before the call returns; the real pointer
// is not moved. A drag has to pass the held button itself, as the widget sees nothing else of it.
void moveMouse(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// One notch of a usual wheel is an angle of 120. Several steps go as one event with a larger
// angle, so 30 steps arrive as 3600 at once. Positive steps zoom in.
void turnWheel(QWidget* widget, const QPoint& pos, int steps)
{
    QWheelEvent wheel(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

// The chart as its next frame shows it: a reload replots on the next turn of
// the event loop, which a grab of the widget may come before.
QImage drawn(HistoryChart* chart)
{
    // Called without a size, toPixmap() draws at the widget's own size and scale 1, so a column of
    // the image is the same x that pointAt() gives.
    return chart->toPixmap().toImage();
}

// Counts exact matches in one column. Pixels blended at the edge of a line do not count, so the
// callers pick times where the series runs level.
int pixelsOf(const QImage& image, int x, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += image.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A window over a store holding the run above, at 08:30 on its day.
struct Fixture
{
    // The defaults are the run and its events; a test that needs older readings passes its own
    // list.
    explicit Fixture(const QVector<Reading>& readings = runReadings(),
                     const QVector<HistoryEvent>& events = runEvents())
        : clock(QDateTime(kDay, QTime(8, 30)))
    {
        path = dir.filePath(QStringLiteral("history.sqlite"));
        // The store has to be complete and closed before the window below opens the same path.
        writeStore(path, readings, events);
        window = std::make_unique<HistoryWindow>(path, clock, nullptr);
        window->show();
        // The keyboard tests need the window active, or the chart cannot get the focus.
        window->activateWindow();
        // A test can therefore read the window as soon as the fixture is built.
        settle();
    }
    HistoryChart* chart() const { return window->chart(); }
    // Waits until what the last change asked for is drawn.
    void settle() const
    {
        // A failed wait in here marks the test failed but returns from settle() alone, so the
        // caller's next lines still run.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!window->readouts().isEmpty() || !reloadPending(), kWaitMs);
        // The wait keeps the event loop turning, which the pending reload needs in order to
        // finish.
        QTRY_VERIFY_WITH_TIMEOUT(!reloadPending(), kWaitMs);
    }
    bool reloadPending() const { return window->isReloadPending(); }
    // Finds the button by its object name, not its label. The slot runs inside click(); the load
    // it asks for is what settle() waits for.
    void click(const char* name) const
    {
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY2(button, name);
        button->click();
        settle();
    }
    // Graphs carry the readout's stored name, such as Edit_TC1, not the label beside the check
    // box. Null when no graph has that name.
    QCPGraph* graph(const char* readout) const
    {
        for (int i = 0; i < chart()->graphCount(); ++i) {
            if (chart()->graph(i)->name() == QLatin1String(readout))
                return chart()->graph(i);
        }
        return nullptr;
    }
    // Leaves one series drawn, so no other can cover its pixels. The box is matched by the end of
    // its name: Edit_LV picks HistorySeries_Edit_LV. It does not wait, so callers that go on to
    // look at the chart call settle() after it.
    void showOnly(const char* readout) const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->objectName().startsWith(QLatin1String("HistorySeries_")))
                box->setChecked(box->objectName().endsWith(QLatin1String(readout)));
        }
    }

    // Members go in reverse order: the window first, while its clock still exists, and the folder
    // with the store last.
    QTemporaryDir dir;
    QString path;
    ManualClock clock;
    std::unique_ptr<HistoryWindow> window;
};

} // namespace

// The History window over a store filled with known steps.
class TestHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { zel::test::closeAllBoxes(); }
    void presetsSetTheSpan_data();
    void presetsSetTheSpan();
    void wheelZoomKeepsTheTimeUnderTheMouse_data();
    void wheelZoomKeepsTheTimeUnderTheMouse();
    void dragPansWithTheMouse();
    void keysPanAndZoom_data();
    void keysPanAndZoom();
    void spanStaysBetweenAMinuteAndTheWholeStore();
    void cursorTellsTheValuesInForce_data();
    void cursorTellsTheValuesInForce();
    void seriesSwitchedOffIsHidden();
    void eventsAreMarked();
    void gapShowsAsABreak();
    void runBeforeARestartIsShown();
    void unreadableBlockIsToldAndTheRestIsShown();
    void csvExportBytes_data();
    void csvExportBytes();
    void xlsExportReadsBack_data();
    void xlsExportReadsBack();
    void exportFailureIsToldOnTheWindow();
    void defaultExportName_data();
    void defaultExportName();
    void menuOpensTheWindow_data();
    void menuOpensTheWindow();
};

// A preset ends at the clock's time and counts back from there, whether or not the store reaches
// so far: 8 h from 08:30 starts at 00:30, well before the first reading at 08:00.
void TestHistoryWindow::presetsSetTheSpan_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    const qint64 now = at("08:30:00.000");
    QTest::newRow("10 min") << "HistoryPreset10Min" << at("08:20:00.000") << now;
    QTest::newRow("1 h") << "HistoryPreset1H" << at("07:30:00.000") << now;
    QTest::newRow("8 h") << "HistoryPreset8H" << at("00:30:00.000") << now;
    // With UTC no day is an hour short or long, so a day back is the same time on the day before.
    QTest::newRow("24 h") << "HistoryPreset24H" << at("08:30:00.000", kDay.addDays(-1)) << now;
    QTest::newRow("7 days") << "HistoryPreset7D" << at("08:30:00.000", kDay.addDays(-7)) << now;
    // From the store's first reading to now.
    QTest::newRow("all") << "HistoryPresetAll" << at("08:00:00.000") << now;
}

void TestHistoryWindow::presetsSetTheSpan()
{
    QFETCH(QString, button);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    Fixture f;
    // Opened on the last hour.
    QCOMPARE(f.window->spanFromMs(), at("07:30:00.000"));
    // The span at opening is checked first, as a preset that did nothing would otherwise pass in
    // the 1 h case without notice.
    QCOMPARE(f.window->spanToMs(), at("08:30:00.000"));
    f.click(button.toLatin1().constData());
    QCOMPARE(seconds(f.window->spanFromMs() / 1000.0), seconds(from / 1000.0));
    QCOMPARE(seconds(f.window->spanToMs() / 1000.0), seconds(to / 1000.0));
}

// A step in keeps four fifths of the width: 3600 s becomes 2880, and a second step makes it 2304.
// A step out divides by the same factor, 3600 / 0.8 = 4500.
void TestHistoryWindow::wheelZoomKeepsTheTimeUnderTheMouse_data()
{
    QTest::addColumn<double>("share"); // where the mouse stands across the plot
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("width"); // seconds, from an hour
    QTest::newRow("in at the left quarter") << 0.25 << 1 << 2880.0;
    QTest::newRow("in two steps at the right") << 0.9 << 2 << 2304.0;
    QTest::newRow("out at the middle") << 0.5 << -1 << 4500.0;
}

void TestHistoryWindow::wheelZoomKeepsTheTimeUnderTheMouse()
{
    QFETCH(double, share);
    QFETCH(int, steps);
    QFETCH(double, width);
    Fixture f;
    const QRect plot = f.chart()->axisRect()->rect();
    // The share is cut to a whole pixel, so the time under the mouse is read back from that pixel
    // rather than worked out from the share.
    const QPoint mouse(plot.left() + int(plot.width() * share), plot.center().y());
    const double under = f.chart()->xAxis->pixelToCoord(mouse.x());
    turnWheel(f.chart(), mouse, steps);
    f.settle();
    // At the left quarter the mouse is near 07:45. With 2880 s shown, a quarter of that, 720 s,
    // must lie left of it, so the span starts near 07:33; zooming about the middle would fail
    // here.
    QCOMPARE(seconds(f.chart()->xAxis->pixelToCoord(mouse.x())), seconds(under));
    QCOMPARE(qRound(f.chart()->span().size()), qRound(width));
}

void TestHistoryWindow::dragPansWithTheMouse()
{
    Fixture f;
    const QRect plot = f.chart()->axisRect()->rect();
    const QPoint from(plot.left() + plot.width() / 2, plot.center().y());
    // A quarter of the plot to the right is about 15 minutes of the hour shown, so the span moves
    // back to roughly 07:15 to 08:15.
    const QPoint to = from + QPoint(plot.width() / 4, 0);
    const double grabbed = f.chart()->xAxis->pixelToCoord(from.x());
    const double width = f.chart()->span().size();
    QTest::mousePress(f.chart(), Qt::LeftButton, {}, from);
    // The drag comes in two moves. Together they must shift the span by the distance from the
    // press; counting the first 10 pixels twice would put the grabbed time beside the mouse.
    moveMouse(f.chart(), from + QPoint(10, 0), Qt::LeftButton);
    moveMouse(f.chart(), to, Qt::LeftButton);
    QTest::mouseRelease(f.chart(), Qt::LeftButton, {}, to);
    f.settle();
    // The time grabbed follows the mouse; the width stays.
    QCOMPARE(seconds(f.chart()->xAxis->pixelToCoord(to.x())), seconds(grabbed));
    QCOMPARE(f.chart()->span().size(), width);
    // Shows that the span really moved to earlier times and does not stay tied to the present.
    QVERIFY(f.window->spanToMs() < at("08:30:00.000"));
}

void TestHistoryWindow::keysPanAndZoom_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    // From the last hour, 07:30 to 08:30: an arrow moves an eighth of it.
    QTest::newRow("right") << int(Qt::Key_Right) << at("07:37:30.000") << at("08:37:30.000");
    QTest::newRow("left") << int(Qt::Key_Left) << at("07:22:30.000") << at("08:22:30.000");
    // The keys zoom about the middle of the span, 08:00, by a factor of two, which is coarser than
    // a wheel step: 60 minutes become 30 or 120.
    QTest::newRow("plus") << int(Qt::Key_Plus) << at("07:45:00.000") << at("08:15:00.000");
    QTest::newRow("minus") << int(Qt::Key_Minus) << at("07:00:00.000") << at("09:00:00.000");
}

void TestHistoryWindow::keysPanAndZoom()
{
    QFETCH(int, key);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    Fixture f;
    // The test does not set the focus: the window has to give it to the chart when it opens, so
    // that the keys work without a click.
    QTRY_VERIFY_WITH_TIMEOUT(f.chart()->hasFocus(), kWaitMs);
    QTest::keyClick(f.chart(), Qt::Key(key));
    f.settle();
    QCOMPARE(seconds(f.window->spanFromMs() / 1000.0), seconds(from / 1000.0));
    QCOMPARE(seconds(f.window->spanToMs() / 1000.0), seconds(to / 1000.0));
}

void TestHistoryWindow::spanStaysBetweenAMinuteAndTheWholeStore()
{
    Fixture f;
    f.click("HistoryPreset10Min");
    const QPoint mouse = f.chart()->axisRect()->rect().center();
    // Thirty steps would shrink 600 s to under one second (600 x 0.8^30 is about 0.74), so the
    // limit of a minute has to stop it.
    turnWheel(f.chart(), mouse, 30);
    f.settle();
    QCOMPARE(f.chart()->span().size(), 60.0);
    // Out as far as it goes: the longest preset, as the store holds less.
    turnWheel(f.chart(), mouse, -100);
    f.settle();
    // A hundred steps out would pass seven days many times over. The limit holds at 604800 s
    // because the run covers just 20 minutes; a test store longer than a week would need another
    // number here.
    QCOMPARE(f.chart()->span().size(), 7 * 86400.0);
}

// Lines come in the order low vacuum, gas, temperature, with the number formats of the readouts:
// two decimals of the mantissa for the vacuum, four digits padded with zeros for the other two.
void TestHistoryWindow::cursorTellsTheValuesInForce_data()
{
    QTest::addColumn<int>("furnace");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QStringList>("lines");
    // Each time stands well clear of a step, farther than a pixel's width.
    QTest::newRow("the start") << 1 << at("08:02:00.000")
                               << QStringList{"Low vacuum (Torr): 7.60E+02", "Gas (sccm): 0000",
                                              "TC1 (\u2103): 0100"};
    // The vacuum stepped at 08:05, while the temperature holds its 100 until 08:10, so one line
    // changes from the case before.
    QTest::newRow("pumped down") << 1 << at("08:08:00.000")
                                 << QStringList{"Low vacuum (Torr): 1.20E-03", "Gas (sccm): 0000",
                                                "TC1 (\u2103): 0100"};
    // The empty reading of 08:15 has to end the value of 08:05; going back to the last number
    // would show 1.20E-03 here.
    QTest::newRow("no reading") << 1 << at("08:16:30.000")
                                << QStringList{"Low vacuum (Torr): no reading", "Gas (sccm): 0025",
                                               "TC1 (\u2103): 0200"};
    // The last step was at 08:20; its value stays in force after it, up to the end of the data.
    QTest::newRow("the end") << 1 << at("08:25:00.000")
                             << QStringList{"Low vacuum (Torr): 4.50E-05", "Gas (sccm): 0025",
                                            "TC1 (\u2103): 0300"};
    // Before the first reading the readouts are still listed, with no value, rather than the first
    // value being stretched back.
    QTest::newRow("before the run")
        << 1 << at("07:45:00.000")
        << QStringList{"Low vacuum (Torr): no reading", "Gas (sccm): no reading",
                       "TC1 (\u2103): no reading"};
    // Furnace 2 logged one readout, so there is one line, and its value from 08:00 still holds
    // twenty minutes later.
    QTest::newRow("another furnace")
        << 2 << at("08:20:00.000") << QStringList{"TC1 (\u2103): 0999"};
}

void TestHistoryWindow::cursorTellsTheValuesInForce()
{
    QFETCH(int, furnace);
    QFETCH(qint64, time);
    QFETCH(QStringList, lines);
    Fixture f;
    // The window opens on furnace 1, so that case asks for what it already shows; the other needs
    // a new load before the cursor can tell its values.
    f.window->setFurnace(furnace);
    f.settle();
    moveMouse(f.chart(), pointAt(f.chart(), time));
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->cursorText().isEmpty(), kWaitMs);
    // Split into lines so that the time, which depends on the pixel, can be checked apart from the
    // values, which must match exactly.
    QStringList shown = f.window->cursorText().split(u'\n');
    // The first line is the cursor's time, as near as a pixel puts it.
    const qint64 cursorAt = std::llround(*f.chart()->cursorTime() * 1000);
    QCOMPARE(shown.takeFirst(), QDateTime::fromMSecsSinceEpoch(cursorAt).toString(
                                    QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The cursor stands on a whole pixel. On a plot 600 pixels wide an hour gives 6 s a pixel, so
    // it may be some seconds off the time asked for; the limit allows for that and would still
    // catch a wrong place.
    QVERIFY(std::abs(cursorAt - time) < 10000);
    QCOMPARE(shown, lines);
    // The label on the window must show the same text as the accessor, or the checks above would
    // say nothing about what a user sees.
    QCOMPARE(f.window->findChild<QLabel*>(QStringLiteral("HistoryCursor"))->text(),
             f.window->cursorText());
}

void TestHistoryWindow::seriesSwitchedOffIsHidden()
{
    Fixture f;
    f.showOnly("Edit_TC1");
    f.settle();
    // At 08:25 TC1 has been level at 300 since 08:20, so its line crosses this column in its own
    // colour.
    const int x = pointAt(f.chart(), at("08:25:00.000")).x();
    // The colour has to be found first; without that, finding none after the click would prove
    // nothing.
    QVERIFY(pixelsOf(drawn(f.chart()), x, kTc1Colour) > 0);
    auto* box = f.window->findChild<QCheckBox*>(QStringLiteral("HistorySeries_Edit_TC1"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("TC1 (\u2103)"));
    // A check box answers clicks on its indicator and text only. Its centre may lie beyond the
    // text when the layout stretches it, so the click goes near the left edge, on the indicator.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    QVERIFY(!box->isChecked());
    QVERIFY(!f.graph("Edit_TC1")->visible());
    QCOMPARE(pixelsOf(drawn(f.chart()), x, kTc1Colour), 0);
    // Nor is it told at the cursor.
    moveMouse(f.chart(), pointAt(f.chart(), at("08:25:00.000")));
    // All series are off by now, yet the text is not empty, as its first line is the cursor's
    // time. Waiting for it keeps the next check from passing on a text that was never set.
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->cursorText().isEmpty(), kWaitMs);
    QVERIFY(!f.window->cursorText().contains(QStringLiteral("TC1")));
}

void TestHistoryWindow::eventsAreMarked()
{
    Fixture f;
    HistoryChart* chart = f.chart();
    // The furnace's own events and the console's; not another furnace's.
    QCOMPARE(chart->eventMarkCount(), 2);
    // The furnace is named in front of the kind for an event that has one; the console's own event
    // goes without it.
    const QString alarm = QStringLiteral("2026-12-16 08:07:00 F1 alarm: F1 TC1 high");
    const QString line = QStringLiteral("2026-12-16 08:16:00 line: Cp1_307 stops answering");
    // Marks are numbered in order of time, and their place is in seconds like the axis, so the
    // stored milliseconds are divided by 1000.
    QCOMPARE(chart->eventMark(0)->point1->coords().x(), at("08:07:00.000") / 1000.0);
    QCOMPARE(chart->eventTextAt(pointAt(chart, at("08:07:00.000"))), alarm);
    QCOMPARE(chart->eventTextAt(pointAt(chart, at("08:16:00.000"))), line);
    // 08:11 is minutes away from both marks, well outside any near hit, so the text there must be
    // empty.
    QCOMPARE(chart->eventTextAt(pointAt(chart, at("08:11:00.000"))), QString());
    // Shown as the tool tip where the mark stands.
    const QPoint pos = pointAt(chart, at("08:16:00.000"));
    // Sending the help event asks for the tip at once, without the hover delay and without the
    // real pointer.
    QHelpEvent help(QEvent::ToolTip, pos, chart->mapToGlobal(pos));
    QApplication::sendEvent(chart, &help);
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), line, kWaitMs);
    // The tip belongs to the application, not to this fixture, so it is taken down before the next
    // test.
    QToolTip::hideText();
}

void TestHistoryWindow::gapShowsAsABreak()
{
    Fixture f;
    f.showOnly("Edit_LV");
    f.settle();
    const QImage image = drawn(f.chart());
    // Drawn on both sides of the gap, and not across it.
    QVERIFY(pixelsOf(image, pointAt(f.chart(), at("08:12:00.000")).x(), kLowVacuumColour) > 0);
    QVERIFY(pixelsOf(image, pointAt(f.chart(), at("08:24:00.000")).x(), kLowVacuumColour) > 0);
    // This column is in the middle of the gap from 08:15 to 08:18. A line joining the two sides,
    // or the old value carried on, would leave red pixels in it.
    QCOMPARE(pixelsOf(image, pointAt(f.chart(), at("08:16:30.000")).x(), kLowVacuumColour), 0);
}

void TestHistoryWindow::runBeforeARestartIsShown()
{
    // Yesterday's run, from a console since restarted, and today's.
    const QDate yesterday = kDay.addDays(-1);
    QVector<Reading> readings = runReadings();
    readings.prepend({at("14:00:00.000", yesterday), 1, QStringLiteral("Edit_TC1"), 640});
    // The empty reading ends yesterday's run, so its 640 does not hold through the night until
    // 08:00.
    readings.prepend({at("15:00:00.000", yesterday), 1, QStringLiteral("Edit_TC1"), std::nullopt});
    // Prepending 14:00 and then 15:00 leaves them the wrong way round, and furnace 2's 08:00
    // reading stands last in the table, so the list is put in order of time before it is stored.
    // Readings of the same time may change places; they belong to different readouts or furnaces.
    std::sort(readings.begin(), readings.end(),
              [](const Reading& a, const Reading& b) { return a.t < b.t; });
    Fixture f(readings);
    f.click("HistoryPresetAll");
    // The store's first reading now lies on the day before, and the All preset has to go back to
    // it.
    QCOMPARE(f.window->spanFromMs(), at("14:00:00.000", yesterday));
    moveMouse(f.chart(), pointAt(f.chart(), at("14:30:00.000", yesterday)));
    QTRY_VERIFY_WITH_TIMEOUT(f.window->cursorText().contains(QStringLiteral("TC1 (\u2103): 0640")),
                             kWaitMs);
    f.showOnly("Edit_TC1");
    f.settle();
    const QImage image = drawn(f.chart());
    // Away from the cursor's line, which is drawn over the series.
    QVERIFY(pixelsOf(image, pointAt(f.chart(), at("14:45:00.000", yesterday)).x(), kTc1Colour) > 0);
}

// Yesterday's TC1 was packed, and the block of its 14:00 hour has since
// been damaged: the window still shows every readout, and says which hour
// of which readout it cannot read until the span no longer holds it.
void TestHistoryWindow::unreadableBlockIsToldAndTheRestIsShown()
{
    const QDate yesterday = kDay.addDays(-1);
    QVector<Reading> readings = runReadings();
    readings.prepend({at("15:00:00.000", yesterday), 1, QStringLiteral("Edit_TC1"), std::nullopt});
    readings.prepend({at("14:00:00.000", yesterday), 1, QStringLiteral("Edit_TC1"), 640});
    Fixture f(readings);
    auto* status = f.window->findChild<QLabel*>(QStringLiteral("HistoryStatus"));
    QVERIFY(status);
    // The status is empty while every block can be read, so the text found later comes from the
    // damage.
    QCOMPARE(status->text(), QString());
    {
        // The block closes this second store before the file is opened again to be altered; the
        // window stays open throughout.
        Expected<std::unique_ptr<HistoryStore>> store = HistoryStore::open(f.path, false);
        QVERIFY(store);
        const Expected<int> packed = (*store)->packStep(at("00:00:00.000"), 100);
        QVERIFY(packed);
        // The readings before midnight of the day are yesterday's two, at 14:00 and 15:00, each in
        // an hour of its own.
        QCOMPARE(*packed, 2);
    }
    {
        // The connection has its own name so as not to meet another, and the inner block ends the
        // query and the handle before removeDatabase() needs it unused.
        const QString name = QStringLiteral("damage");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(f.path);
            QVERIFY(db.open());
            QSqlQuery damage(db);
            // The block of one hour is found by the time that hour starts. Its data is replaced by
            // a single byte, which leaves the row in place with contents that cannot be unpacked.
            QVERIFY(damage.prepare(QStringLiteral(
                "UPDATE readings_packed SET data=x'02' WHERE readout='Edit_TC1' AND t=?")));
            damage.addBindValue(at("14:00:00.000", yesterday));
            QVERIFY(damage.exec());
            // If no row matched, nothing would be damaged and the rest of the test would check an
            // intact store.
            QCOMPARE(damage.numRowsAffected(), 1);
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The span shown so far began at 07:30 today; this preset is what makes the window read
    // yesterday's blocks.
    f.click("HistoryPresetAll");
    // The damaged hour still counts for where the store begins.
    QCOMPARE(f.window->spanFromMs(), at("14:00:00.000", yesterday));
    QVERIFY2(status->text().startsWith(
                 QStringLiteral("Part of the history cannot be read and shows as a gap: ")),
             qPrintable(status->text()));
    // The message names the furnace, the readout and the hour, the hour in UTC, so that the loss
    // can be found in the store.
    QVERIFY2(status->text().contains(QStringLiteral("furnace 1's Edit_TC1 in the hour from "
                                                    "2026-12-15 14:00 UTC cannot be read")),
             qPrintable(status->text()));
    // One unreadable block must not take other readouts with it, nor drop TC1 itself, whose other
    // hours can be read.
    QCOMPARE(f.window->readouts().size(), 3);
    QVERIFY(!f.graph("Edit_LV")->data()->isEmpty());
    // A span without the damaged hour has nothing to tell.
    f.click("HistoryPreset1H");
    QCOMPARE(status->text(), QString());
}

void TestHistoryWindow::csvExportBytes_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QByteArray>("expected");
    // The columns keep the order of the cursor's lines and carry the stored names; lines end in CR
    // LF.
    const QByteArray header = "Time,Edit_LV,Edit_GF,Edit_TC1\r\n";
    // One line for each time at which something changed, with what the other readouts held then.
    // At 08:15 the vacuum has no reading, so its field is empty rather than 0 or the old value.
    const QByteArray rest = "2026-12-16T08:10:00.000,0.0012,0,200\r\n"
                            "2026-12-16T08:12:30.250,0.0012,25,200\r\n"
                            "2026-12-16T08:15:00.000,,25,200\r\n"
                            "2026-12-16T08:18:00.000,4.5e-05,25,200\r\n"
                            "2026-12-16T08:20:00.000,4.5e-05,25,300\r\n";
    const QByteArray whole = header +
                             "2026-12-16T08:00:00.000,760,0,100\r\n"
                             "2026-12-16T08:05:00.000,0.0012,0,100\r\n" +
                             rest;
    // The span ends at 08:30 but the file at 08:20: the end of the span adds no line of its own.
    QTest::newRow("the run") << at("08:00:00.000") << at("08:30:00.000") << whole;
    // Read an hour at a time: the run starts where the second hour does.
    QTest::newRow("from an hour before") << at("07:00:00.000") << at("08:30:00.000") << whole;
    // The first line holds what was in force at the span's start.
    QTest::newRow("from the middle") << at("08:06:00.000") << at("08:30:00.000")
                                     << header + "2026-12-16T08:06:00.000,0.0012,0,100\r\n" + rest;
    // Here the span starts exactly on a step. The line for the start and the line for the step are
    // the same one, not written twice.
    QTest::newRow("the end only") << at("08:20:00.000") << at("08:21:00.000")
                                  << header + "2026-12-16T08:20:00.000,4.5e-05,25,300\r\n";
}

void TestHistoryWindow::csvExportBytes()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QByteArray, expected);
    Fixture f;
    // The export takes the span the window shows, so the span is set before it and not passed to
    // it.
    f.window->showSpan(from, to);
    f.settle();
    // The spy is attached before the export starts, so the signal cannot be missed however soon it
    // comes.
    QSignalSpy finished(f.window.get(), &HistoryWindow::exportFinished);
    const QString name = f.dir.filePath(QStringLiteral("F1.csv"));
    f.window->exportSpan(name, HistoryFileFormat::Csv);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    // The second argument is the error text. It is compared first, so a failed export prints its
    // reason instead of a difference in files.
    QCOMPARE(finished[0][1].toString(), QString());
    QCOMPARE(finished[0][0].toStringList(), QStringList{name});
    QCOMPARE(fileBytes(name), expected);
}

void TestHistoryWindow::xlsExportReadsBack_data()
{
    QTest::addColumn<int>("rowsPerFile");
    QTest::addColumn<QList<int>>("rowsInFile");
    // A sheet of the old Excel format has 65536 rows; the header takes one and leaves 65535 for
    // data, so the seven lines fit in one file.
    QTest::newRow("one sheet") << 65535 << QList<int>{7};
    // Seven lines in parts of three: two full files and a last one with a single line.
    QTest::newRow("parts of three rows") << 3 << QList<int>{3, 3, 1};
}

void TestHistoryWindow::xlsExportReadsBack()
{
    QFETCH(int, rowsPerFile);
    QFETCH(QList<int>, rowsInFile);
    Fixture f;
    f.window->showSpan(at("08:00:00.000"), at("08:30:00.000"));
    f.settle();
    QSignalSpy finished(f.window.get(), &HistoryWindow::exportFinished);
    const QString name = f.dir.filePath(QStringLiteral("F1.xls"));
    ExportOptions options;
    options.rowsPerFile = rowsPerFile;
    f.window->exportSpan(name, HistoryFileFormat::Xls, options);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QCOMPARE(finished[0][1].toString(), QString());
    const QStringList files = finished[0][0].toStringList();
    QCOMPARE(files.size(), rowsInFile.size());
    // The first file keeps the name asked for, even when there are more.
    QCOMPARE(files[0], name);
    // Numbering starts at the second file, with _part2 put in before the extension.
    if (files.size() > 1)
        QCOMPARE(files[1], f.dir.filePath(QStringLiteral("F1_part2.xls")));

    // The same seven lines as in the CSV, with numbers as numbers. The missing vacuum reading at
    // 08:15 comes back as an empty text, not as 0.
    const QList<QVariantList> expected = {
        {"2026-12-16T08:00:00.000", 760.0, 0.0, 100.0},
        {"2026-12-16T08:05:00.000", 1.2e-3, 0.0, 100.0},
        {"2026-12-16T08:10:00.000", 1.2e-3, 0.0, 200.0},
        {"2026-12-16T08:12:30.250", 1.2e-3, 25.0, 200.0},
        {"2026-12-16T08:15:00.000", QString(), 25.0, 200.0},
        {"2026-12-16T08:18:00.000", 4.5e-5, 25.0, 200.0},
        {"2026-12-16T08:20:00.000", 4.5e-5, 25.0, 300.0},
    };
    // Runs on across the files, so the parts put together must give the whole table in order, with
    // nothing repeated or lost where one ends.
    int next = 0;
    for (int file = 0; file < files.size(); ++file) {
        const test::CellMap cells = test::cellMap(test::fileRecords(files[file]));
        // One row more than the data, as each part begins with its own header in row 0.
        QCOMPARE(cells.size(), rowsInFile[file] + 1);
        QCOMPARE(cells[0].values(), QVariantList({"Time", "Edit_LV", "Edit_GF", "Edit_TC1"}));
        for (int row = 1; row <= rowsInFile[file]; ++row, ++next)
            QCOMPARE(cells[row].values(), expected[next]);
    }
    // Catches a table that was not read to its end.
    QCOMPARE(next, int(expected.size()));
}

void TestHistoryWindow::exportFailureIsToldOnTheWindow()
{
    Fixture f;
    QSignalSpy finished(f.window.get(), &HistoryWindow::exportFinished);
    // The folder does not exist, so the file cannot be created.
    const QString name = f.dir.filePath(QStringLiteral("no such folder/F1.csv"));
    f.window->exportSpan(name, HistoryFileFormat::Csv);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    // The signal comes once for a failure too, with the reason in its second argument, so whoever
    // waits for the end is not left waiting.
    QVERIFY(!finished[0][1].toString().isEmpty());
    // The box is looked for without a further wait, so it has to be up when the signal has
    // arrived.
    auto* box = f.window->findChild<QMessageBox*>(QStringLiteral("HistoryExportFailure"));
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), f.window.get());
    // The user gets the same reason as the signal carries.
    QVERIFY(box->text().contains(finished[0][1].toString()));
    QVERIFY(!QFile::exists(name));
    box->close();
}

void TestHistoryWindow::defaultExportName_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    // The name holds the furnace and both ends of the span to the minute: eight hours back from
    // 08:30 gives 0030.
    QTest::newRow("csv, 8 h") << "HistoryPreset8H" << int(HistoryFileFormat::Csv)
                              << "F1_history_20261216-0030_20261216-0830.csv";
    // The span starts on the day before, which is why each end has its own date.
    QTest::newRow("xls, 24 h") << "HistoryPreset24H" << int(HistoryFileFormat::Xls)
                               << "F1_history_20261215-0830_20261216-0830.xls";
}

void TestHistoryWindow::defaultExportName()
{
    QFETCH(QString, button);
    QFETCH(int, format);
    QFETCH(QString, name);
    Fixture f;
    // The name follows the span shown, so the preset is clicked first; no file is written.
    f.click(button.toLatin1().constData());
    QCOMPARE(f.window->defaultExportName(HistoryFileFormat(format)), name);
}

void TestHistoryWindow::menuOpensTheWindow_data()
{
    QTest::addColumn<QByteArray>("siteFile"); // none: no instruments file
    QTest::addColumn<QStringList>("menuItems");
    // The device path does not exist, so no reading arrives and what the window shows can come
    // from the stored run alone. The file gets the two characters \r, not a carriage return.
    const QByteArray lines = "[Cp1_307]\ndevice=/nonexistent/gauge\nprotocol=ascii\n"
                             "[F1_Edit_LV]\nport=Cp1_307\nrequest=RD LV\\r\n";
    QTest::newRow("with instruments") << lines << QStringList{"MenuLines", "MenuHistory"};
    // With no database the line menu stays and the history item goes.
    QTest::newRow("history switched off") << lines + "[history]\ndatabase=none\n"
                                          << QStringList{"MenuLines"};
    // Without the file there is no instruments menu at all, not an empty one.
    QTest::newRow("without instruments") << QByteArray() << QStringList();
}

void TestHistoryWindow::menuOpensTheWindow()
{
    QFETCH(QByteArray, siteFile);
    QFETCH(QStringList, menuItems);
    // The store is written in all three cases, so a missing history item follows from the
    // instruments file and not from a missing database.
    test::ConsoleFixture f([&](const QString& dir) {
        // The store a run before the restart left.
        writeStore(QDir(dir).filePath(QStringLiteral("history.sqlite")), runReadings(), {});
        if (siteFile.isEmpty())
            return;
        // The file object ends with the lambda, which writes out what it buffered, so the settings
        // are complete once this setup is done.
        QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(siteFile);
    });
    QMenuBar* bar = f.module()->MainMenu1;
    auto* menu = bar->findChild<QMenu*>(QStringLiteral("MenuInstruments"));
    QCOMPARE(menu != nullptr, !menuItems.isEmpty());
    // The window is made with the console and not at the first click, so it can be counted before
    // the menu is used; with history off there is none.
    QCOMPARE(f.form()->findChildren<HistoryWindow*>().size(),
             menuItems.contains(QStringLiteral("MenuHistory")) ? 1 : 0);
    if (!menu)
        return;
    QStringList names;
    for (QAction* item : menu->actions())
        names << item->objectName();
    // Compared as a list, so the order of the items counts as well.
    QCOMPARE(names, menuItems);
    auto* item = menu->findChild<QAction*>(QStringLiteral("MenuHistory"));
    // With history off the check ends here: the names above have already shown that the item is
    // missing.
    if (!item)
        return;
    QCOMPARE(item->text(), QStringLiteral("&History\u2026"));

    // The form has to be on screen before the bar and its menu have places that can be clicked.
    f.form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form()));
    // The way a user goes, by mouse through the bar and the item, so that it also shows the action
    // is connected to the window.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    auto* window = f.form()->findChild<HistoryWindow*>(QStringLiteral("HistoryWindow"));
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWaitMs);
    // Owned by the main window, so it stays above it.
    QVERIFY(window->isWindow());
    // Having a parent, it goes when the main window does.
    QCOMPARE(window->parentWidget(), f.form());
    // The run from before the start, which the last hour (07:30 to 08:30) holds.
    QTRY_VERIFY_WITH_TIMEOUT(window->readouts().contains(QStringLiteral("Edit_TC1")), kWaitMs);
    // Moved once the readouts are loaded, as the cursor can tell loaded values only. 08:25 is past
    // the last step at 08:20, so TC1 must read 300.
    moveMouse(window->chart(), pointAt(window->chart(), at("08:25:00.000")));
    QTRY_VERIFY_WITH_TIMEOUT(window->cursorText().contains(QStringLiteral("TC1 (\u2103): 0300")),
                             kWaitMs);
}

ZEL_WIDGET_TEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
