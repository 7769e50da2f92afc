/*
 * Drives the console window through a fresh ConsoleFixture per test and checks what one sampling
 * tick, one pick in the interval box, CLEAR or a stopwatch button changes. A tick adds a log row
 * and chart points for one furnace, and the tests compare these with the furnace's own row count,
 * its cycle count and the tag on its sampling timer, which have to move together. Sampling and
 * stopwatch ticks are mostly called by hand, so the counts do not hang on real time. The interval
 * tests ask the fixture to keep its timers, since there the timer's state is the result. Tests
 * that need focus, clicks or scrolling show the window first and wait for it.
 */
#include "support/ConsoleFixture.h"

#include "ui/chart/TrendChart.h"
#include "ui/look/Palette.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/IntervalComboBox.h"
#include "ui/widgets/LogListView.h"
#include "ui/widgets/LogTableModel.h"
#include "ui/widgets/OwnerDrawTabWidget.h"
#include "ui/widgets/Tag.h"
#include "ui/widgets/UpDownArrows.h"
#include "ui/window/StatusBar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QWheelEvent>

using namespace zel;
using zel::test::ConsoleFixture;

namespace {
// Stands in for a pick from the list. Setting the index from code does not make Qt emit
// activated(), so the signal is sent by hand, after the index, so that a slot reading the box
// finds the new row.
void pickInterval(IntervalComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// X values are differences of two date-times: equal to a millisecond.
bool samePoint(const QPointF& actual, const QPointF& expected)
{
    // Only X gets a tolerance; Y has to match exactly.
    return qAbs(actual.x() - expected.x()) < 1e-3 * kOneSecond && actual.y() == expected.y();
}

// Where the box draws its drop-down arrow, in the box's coordinates.
QPoint arrowCentre(QComboBox* box)
{
    // The option is filled by hand because the box's own initStyleOption() is protected. The
    // editable flag matters: a style may place the arrow differently for a box with a text field.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.subControls = QStyle::SC_All;
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box)
        .center();
}

// Tests the centre of the last row, so a row cut off by less than half still counts as in view.
// Call it only with rows in the log: an empty model gives index -1 and no meaningful rectangle.
bool lastRowInView(LogListView* view)
{
    const int last = view->model()->rowCount() - 1;
    return view->viewport()->rect().contains(
        view->visualRect(view->model()->index(last, 0)).center());
}
} // namespace

// The sampler in the window, the interval box, CLEAR, follow and stopwatches.
class TestSampling : public QObject
{
    Q_OBJECT
private slots:
    void tickLogsARowAndNinePoints();
    void furnacesKeepTheirOwnCounters();
    void cycleEndEmptiesTheLinesOnly();
    void unreadableReadoutKeepsViewAndCountInStep();
    void intervalBox_data();
    void intervalBox();
    void intervalBoxTakesTypingAfterAClick_data();
    void intervalBoxTakesTypingAfterAClick();
    void intervalChangesOnlyOnAPick_data();
    void intervalChangesOnlyOnAPick();
    void clearEmptiesLogAndChart();
    void followNewestRow();
    void stopwatchSharesOneTimer();
    void stopwatchTicksAndReset();
};

void TestSampling::tickLogsARowAndNinePoints()
{
    // Two ticks are the least that show both the numbering and the spacing in time. Row numbers
    // start at 0, so the second row reads "1", and its time is the fixture clock's present time.
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    console.tick(1);
    console.tick(1);
    QCOMPARE(page.log->rowCount(), 2);
    const QStringList expected = {"1",        dateTimeText(QLocale::system(), console.clock.now()),
                                  "7.60E+02", "10",
                                  "754",      "900",
                                  "850",      "600",
                                  "300"};
    for (int column = 0; column < 9; ++column)
        QCOMPARE(page.log->index(1, column).data().toString(), expected[column]);
    const double values[] = {760, 76, 550, 400, 300, 200, 100, 70};
    for (int series = 0; series < 8; ++series) {
        QCOMPARE(page.chart->pointCount(series), 2);
        // The second sample lies one second after the first, so its X is kOneSecond; the first
        // stands at 0.
        QVERIFY(samePoint(page.chart->point(series, 1), QPointF(kOneSecond, values[series])));
    }
    QCOMPARE(page.chart->pointCount(8), 1); // the cursor bar stands at the newest X only
    QVERIFY(samePoint(page.chart->point(8, 0), QPointF(kOneSecond, 1000)));
    QCOMPARE(console.form()->furnace(1).RowCount(), 2);
    // The timer's tag runs one behind the row count here: two rows, tag 1.
    QCOMPARE(tagOf(console.module()->samplingTimer(1)), 1);
}

void TestSampling::furnacesKeepTheirOwnCounters()
{
    // Ticks of different furnaces are interleaved: furnace 4 logs its first row after two ticks of
    // furnace 3 and must still number it 0. Furnaces 1 and 2 get no tick and stay empty.
    ConsoleFixture console;
    console.tick(3);
    console.tick(3);
    console.tick(4);
    QCOMPARE(console.page(1).log->rowCount(), 0);
    QCOMPARE(console.page(3).log->rowCount(), 2);
    QCOMPARE(console.page(4).log->index(0, 0).data().toString(), QStringLiteral("0"));
    QCOMPARE(console.page(2).chart->pointCount(0), 0);
}

void TestSampling::cycleEndEmptiesTheLinesOnly()
{
    // The first tick and the 120 after it make 121, and the last of them ends the cycle: it is
    // logged, but the eight lines are empty straight after it. The cursor bar, series 8, keeps its
    // single point.
    ConsoleFixture console;
    FurnacePage& page = console.page(2);
    console.tick(2, 0);
    for (int n = 1; n <= 120; ++n)
        console.tick(2);
    QCOMPARE(console.form()->furnace(2).counters.CycleCount, 1);
    for (int series = 0; series < 8; ++series)
        QCOMPARE(page.chart->pointCount(series), 0);
    QCOMPARE(page.chart->pointCount(8), 1);
    QCOMPARE(page.log->rowCount(), 121); // the log is not the chart
    console.tick(2);
    // Series 2 begins at 550 in a first cycle, so one finished cycle makes it 550 - 50 = 500. X
    // starts again at 0.
    QVERIFY(samePoint(page.chart->point(2, 0), QPointF(0, 500))); // a new cycle, 50 lower
}

void TestSampling::unreadableReadoutKeepsViewAndCountInStep()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    console.tick(1);
    // The comma makes the text unreadable as a number. Each of the three ticks then fails before
    // it logs anything, and the same message is shown once with a count instead of three times.
    page.lowVacuum->setText(QStringLiteral("7,60E+02"));
    for (int n = 0; n < 3; ++n)
        console.tick(1);
    QVERIFY(ErrorBox::standard().isOpen());
    QCOMPARE(ErrorBox::standard().text(),
             QStringLiteral("'7,60E+02' is not a valid floating point value (3 times)"));
    // The box comes from a static accessor and not from this fixture, so it is closed here, after
    // its text has been read.
    ErrorBox::standard().closeBox();
    QCOMPARE(page.log->rowCount(), 1);
    // The view and the furnace's own count must both stand still on a failed tick. If only one
    // moved, the next good row would get a wrong number; below it is 1, directly after row 0.
    QCOMPARE(console.form()->furnace(1).RowCount(), 1);
    page.lowVacuum->setText(QStringLiteral("7.60E+02"));
    console.tick(1);
    QCOMPARE(page.log->rowCount(), 2);
    QCOMPARE(page.log->index(1, 0).data().toString(), QStringLiteral("1"));
    QCOMPARE(page.log->index(1, 2).data().toString(), QStringLiteral("7.60E+02"));
}

void TestSampling::intervalBox_data()
{
    // Picks are list rows: 0 to 4 set a time, 5 is "stop". Intervals are in milliseconds. "stop"
    // ends the timer but leaves its interval alone, which is 1000 on a fresh console and 30,000
    // after a pick of row 1.
    QTest::addColumn<int>("furnace");
    QTest::addColumn<QList<int>>("picks"); // -1: the operator types
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("panel");
    QTest::newRow("first pick 10 sec") << 1 << QList<int>{0} << 10'000 << true << "10 sec";
    QTest::newRow("30 sec on furnace 2") << 2 << QList<int>{1} << 30'000 << true << "30 sec";
    QTest::newRow("01 min on furnace 3") << 3 << QList<int>{2} << 60'000 << true << "01 min";
    QTest::newRow("05 min on furnace 4") << 4 << QList<int>{3} << 300'000 << true << "05 min";
    QTest::newRow("10 min") << 1 << QList<int>{4} << 600'000 << true << "10 min";
    QTest::newRow("stop keeps 1 s") << 1 << QList<int>{5} << 1000 << false << "stop";
    QTest::newRow("stop then 30 sec") << 1 << QList<int>{5, 1} << 30'000 << true << "30 sec";
    // Typing restarts the stopped timer with the interval it last had, 30,000 from the first pick,
    // and empties the status panel because the text is no longer a list entry.
    QTest::newRow("stop then typing") << 2 << QList<int>{1, 5, -1} << 30'000 << true << "";
}

void TestSampling::intervalBox()
{
    QFETCH(int, furnace);
    QFETCH(QList<int>, picks);
    QFETCH(int, interval);
    QFETCH(bool, active);
    QFETCH(QString, panel);
    // The timers are kept because this test reads isActive() as its result.
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(8, 0)), /*keepTimers=*/true);
    IntervalComboBox* box = console.page(furnace).interval;
    QCOMPARE(tagOf(box), furnace);
    for (int pick : picks) {
        // End puts the cursor behind the text, so the X is added to "stop" and does not replace
        // it.
        if (pick < 0) {
            QTest::keyClick(box->lineEdit(), Qt::Key_End);
            QTest::keyClicks(box->lineEdit(), QStringLiteral("X"));
        } else
            pickInterval(box, pick);
    }
    QTimer* timer = console.module()->samplingTimer(furnace);
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(timer->isActive(), active);
    // The panel of a furnace lies two further on than its number: furnace 1 uses panel 3, furnace
    // 4 panel 6.
    QCOMPARE(console.form()->statusPanels()->panelText(furnace + 2), panel);
    if (picks.contains(-1))
        QCOMPARE(box->currentText(), QStringLiteral("stopx")); // typed text is lower-cased
}

void TestSampling::intervalBoxTakesTypingAfterAClick_data()
{
    QTest::addColumn<int>("furnace");
    // The text the threshold field holds on a fresh console, which differs by furnace. It has to
    // be unchanged at the end; a key that went astray would show in it.
    QTest::addColumn<QString>("threshold");
    QTest::newRow("furnace 1") << 1 << "3000";
    QTest::newRow("furnace 4") << 4 << "2000";
}

// The operator's way in: a click on the box's field, then keys to whatever
// holds the focus. The threshold field had it before and must lose it.
void TestSampling::intervalBoxTakesTypingAfterAClick()
{
    QFETCH(int, furnace);
    QFETCH(QString, threshold);
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(8, 0)), /*keepTimers=*/true);
    TForm1* form = console.form();
    FurnacePage& page = console.page(furnace);
    // Both tab indexes count from 0. The page and its second inner tab must be in front, since a
    // hidden field takes neither clicks nor focus.
    form->mainPages()->setCurrentIndex(furnace - 1);
    page.innerTabs->setCurrentIndex(1);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Row 5 stops the timer first, so that the active timer at the end can only come from the
    // typing.
    pickInterval(page.interval, 5);
    QTimer* timer = console.module()->samplingTimer(furnace);
    QVERIFY(!timer->isActive());

    QTest::mouseClick(page.autoSaveThreshold, Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), page.autoSaveThreshold);
    QTest::mouseClick(page.interval->lineEdit(), Qt::LeftButton);
    // The keys go to the widget that has the focus, not straight to the line edit. Sent to the
    // line edit they would arrive even if the click had failed to move the focus.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key_End);
    QTest::keyClicks(focus, QStringLiteral("X"));

    QCOMPARE(page.autoSaveThreshold->text(), threshold);
    QCOMPARE(page.interval->currentText(), QStringLiteral("stopx"));
    // Typed text belongs to no list row, so the index is -1.
    QCOMPARE(page.interval->itemIndex(), -1);
    QVERIFY(timer->isActive()); // typing restarts a stopped timer
    QCOMPARE(form->statusPanels()->panelText(furnace + 2), QString());
}

void TestSampling::intervalChangesOnlyOnAPick_data()
{
    // What the operator does, one step a word: "arrow" clicks the drop-down
    // arrow, "field" clicks into the text, "elsewhere" clicks the threshold
    // field, "item:n" clicks row n of the open list, "type:..." types, "wheel"
    // turns the wheel over the box; anything else is a key for whatever
    // holds the focus.
    QTest::addColumn<QStringList>("steps");
    // Where no pick is made, the expected values are those of a fresh console: 1000 ms, running,
    // empty panel, index -1.
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("itemIndex");
    QTest::newRow("arrow, Escape") << QStringList{"arrow", "Escape"} << 1000 << true << "" << -1;
    QTest::newRow("Alt+Down, Escape")
        << QStringList{"field", "Alt+Down", "Escape"} << 1000 << true << "" << -1;
    QTest::newRow("field, elsewhere")
        << QStringList{"field", "elsewhere"} << 1000 << true << "" << -1;
    // Typing the exact text of a list row is still no pick: the timer runs on and the index stays
    // -1, also when the focus leaves the box.
    QTest::newRow("typed stop, elsewhere")
        << QStringList{"field", "type:stop", "elsewhere"} << 1000 << true << "" << -1;
    QTest::newRow("typed stop, arrow, Escape")
        << QStringList{"field", "type:stop", "arrow", "Escape"} << 1000 << true << "" << -1;
    // A plain QComboBox steps to the next entry on Down and on the wheel even while its list is
    // closed. Here that would change the sampling by accident, so both must do nothing.
    QTest::newRow("Down in the closed field")
        << QStringList{"field", "Down", "elsewhere"} << 1000 << true << "" << -1;
    QTest::newRow("wheel over the box") << QStringList{"wheel"} << 1000 << true << "" << -1;
    // The picks themselves still change it.
    QTest::newRow("arrow, click 30 sec")
        << QStringList{"arrow", "item:1"} << 30'000 << true << "30 sec" << 1;
    // The open list starts on its first row, unselected: Down highlights the second.
    QTest::newRow("arrow, Down, Return")
        << QStringList{"arrow", "Down", "Return"} << 30'000 << true << "30 sec" << 1;
    // The box already reads "stop" when row 5 is clicked. The pick has to count all the same,
    // although the text does not change.
    QTest::newRow("typed stop, arrow, click stop")
        << QStringList{"field", "type:stop", "arrow", "item:5"} << 1000 << false << "stop" << 5;
}

void TestSampling::intervalChangesOnlyOnAPick()
{
    QFETCH(QStringList, steps);
    QFETCH(int, interval);
    QFETCH(bool, active);
    QFETCH(QString, panel);
    QFETCH(int, itemIndex);
    ConsoleFixture console(QDateTime(QDate(2026, 12, 16), QTime(8, 0)), /*keepTimers=*/true);
    TForm1* form = console.form();
    FurnacePage& page = console.page(1);
    IntervalComboBox* box = page.interval;
    page.innerTabs->setCurrentIndex(1); // the threshold field is the "elsewhere"
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QAbstractItemView* list = box->view();

    // Each step waits for its visible effect, the list opening or closing or the focus arriving,
    // before the next one begins; without that a key could reach the wrong widget.
    for (const QString& step : steps) {
        if (step == u"arrow") {
            QTest::mouseClick(box, Qt::LeftButton, {}, arrowCentre(box));
            QTRY_VERIFY(list->isVisible());
        } else if (step == u"field") {
            QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), box); // the field's focus proxy
        } else if (step == u"elsewhere") {
            QTest::mouseClick(page.autoSaveThreshold, Qt::LeftButton);
            QTRY_COMPARE(QApplication::focusWidget(), page.autoSaveThreshold);
        } else if (step.startsWith(u"item:")) {
            const int row = step.mid(5).toInt();
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            // The popup follows the row under the pointer, so the pointer is moved there before
            // the click.
            QTest::mouseMove(list->viewport(), rect.center());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QTRY_VERIFY(!list->isVisible());
        } else if (step.startsWith(u"type:")) {
            // The old text is selected first, so the typed word replaces it instead of joining it.
            box->lineEdit()->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), step.mid(5));
        } else if (step == u"wheel") {
            const QPointF at = QRectF(box->rect()).center();
            // One notch downwards, 120 units, sent straight to the box.
            QWheelEvent wheel(at, box->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
        } else {
            // The word is read as a shortcut, so "Alt+Down" yields the key Down with the modifier
            // Alt, and "Escape" a key without one.
            const QKeySequence key(step);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus, qPrintable(step));
            QTest::keyClick(focus, key[0].key(), key[0].keyboardModifiers());
            if (step == u"Escape" || step == u"Return")
                QTRY_VERIFY(!list->isVisible());
        }
    }

    QTimer* timer = console.module()->samplingTimer(1);
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(timer->isActive(), active);
    QCOMPARE(form->statusPanels()->panelText(3), panel);
    QCOMPARE(box->itemIndex(), itemIndex);
}

void TestSampling::clearEmptiesLogAndChart()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(3);
    // Picking 30 sec and then stop leaves a timer that is stopped but set to 30,000 ms. CLEAR must
    // start it again and keep that interval, and the two checks below can tell these apart.
    pickInterval(page.interval, 1);
    pickInterval(page.interval, 5); // stopped at 30 s
    // 130 ticks go past the end of one cycle, which comes at the 121st, so both the log and the
    // new cycle's lines hold something to clear.
    for (int n = 0; n < 130; ++n)
        console.tick(3);
    QCOMPARE(console.form()->furnace(3).counters.CycleCount, 1);
    page.clear->click();
    QCOMPARE(page.log->rowCount(), 0);
    // CLEAR empties nine series, the cursor bar included, while a cycle end leaves the bar its
    // point.
    for (int series = 0; series < 9; ++series)
        QCOMPARE(page.chart->pointCount(series), 0);
    QTimer* timer = console.module()->samplingTimer(3);
    QCOMPARE(console.form()->furnace(3).RowCount(), 0);
    QCOMPARE(tagOf(timer), 0);
    QVERIFY(timer->isActive()); // whatever the box shows
    QCOMPARE(timer->interval(), 30'000);
    QCOMPARE(page.interval->currentText(), QStringLiteral("stop"));
    QCOMPARE(console.form()->furnace(3).counters.CycleCount, 1); // the base stays lowered
    console.tick(3);
    QCOMPARE(page.log->index(0, 0).data().toString(), QStringLiteral("0"));
    // The finished cycle still counts after CLEAR: series 2 starts at 500, not at the 550 of a
    // fresh console.
    QVERIFY(samePoint(page.chart->point(2, 0), QPointF(0, 500)));
}

void TestSampling::followNewestRow()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(1);
    console.form()->show();
    // The list must be laid out on screen, or its row rectangles and scroll range mean nothing.
    page.innerTabs->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(console.form()));
    for (int n = 0; n < 60; ++n)
        console.tick(1);
    QVERIFY(lastRowInView(page.listView));

    // Position 1 turns following off. The view is scrolled to the top, and 20 more rows must leave
    // it there.
    page.upDown->setPosition(1);
    page.listView->verticalScrollBar()->setValue(0);
    for (int n = 0; n < 20; ++n)
        console.tick(1);
    QVERIFY(!lastRowInView(page.listView));
    QCOMPARE(page.listView->verticalScrollBar()->value(), 0);

    // Position 0 turns following on again; the check comes after the next tick, which brings the
    // newest row into view.
    page.upDown->setPosition(0);
    console.tick(1);
    QVERIFY(lastRowInView(page.listView));
}

void TestSampling::stopwatchSharesOneTimer()
{
    ConsoleFixture console;
    // One timer serves the stopwatches of both furnaces. It runs from the first start until the
    // last one is stopped, so stopping furnace 1 alone must not end it.
    QTimer* shared = console.module()->Timer1;
    FurnacePage& one = console.page(1);
    FurnacePage& two = console.page(2);
    QVERIFY(!shared->isActive());

    one.timerButton->click();
    QVERIFY(shared->isActive());
    QCOMPARE(tagOf(one.timerButton), 1);
    QCOMPARE(one.seconds->palette().color(QPalette::WindowText), palette::clLime);
    QCOMPARE(one.timerButton->palette().color(QPalette::ButtonText), palette::clYellow);
    QCOMPARE(one.timerButton->font().pixelSize(), 13);

    // Some of the shared second has passed when furnace 2 starts.
    const int remaining = shared->remainingTime();
    // Waits until part of the second is used up. Only then would a restart show, as a remaining
    // time that jumps back above the value read next.
    QTRY_VERIFY(shared->remainingTime() < remaining);
    const int before = shared->remainingTime();
    two.timerButton->click(); // a second start does not restart the shared timer
    QVERIFY(shared->remainingTime() <= before);

    one.timerButton->click();
    QVERIFY(shared->isActive()); // furnace 2 still runs
    // Stopping puts back the look of a stopwatch at rest: green digits, caption-coloured button
    // text and 12 pixels instead of 13.
    QCOMPARE(one.seconds->palette().color(QPalette::WindowText), palette::clGreen);
    QCOMPARE(one.timerButton->palette().color(QPalette::ButtonText), palette::clActiveCaption);
    QCOMPARE(one.timerButton->font().pixelSize(), 12);
    two.timerButton->click();
    QVERIFY(!shared->isActive());
}

void TestSampling::stopwatchTicksAndReset()
{
    ConsoleFixture console;
    FurnacePage& page = console.page(4);
    // One tick short of a carry through all three fields: seconds and minutes fall to 00 and the
    // hours go from 99 to 100, so they neither wrap nor stay at two digits.
    console.form()->furnace(4).elapsed = ElapsedCounter{59, 59, 99};
    page.timerButton->click();
    // The click started the real timer; it is stopped so that no tick of its own can slip in
    // between the calls below.
    console.module()->Timer1->stop(); // ticks are driven below
    console.module()->Timer1Timer();
    QCOMPARE(page.hours->text(), QStringLiteral("100"));
    QCOMPARE(page.minutes->text(), QStringLiteral("00"));
    QCOMPARE(page.seconds->text(), QStringLiteral("00"));
    QCOMPARE(console.page(3).seconds->text(), QStringLiteral("00")); // stopped counters stay
    QCOMPARE(console.form()->furnace(3).elapsed.ElapsedSec, 0);

    // The reset button's tag counts furnaces from 0, so furnace 4 has 3, whereas the interval
    // box's tag is the furnace number itself.
    QCOMPARE(tagOf(page.resetButton), 3);
    page.resetButton->click();
    QCOMPARE(page.hours->text(), QStringLiteral("00"));
    // Tag 1 marks a running stopwatch. Reset only zeroes the count, so the next tick shows 01.
    QCOMPARE(tagOf(page.timerButton), 1); // reset keeps it running
    console.module()->Timer1Timer();
    QCOMPARE(page.seconds->text(), QStringLiteral("01"));
}

ZEL_WIDGET_TEST_MAIN(TestSampling)
#include "tst_sampling.moc"
