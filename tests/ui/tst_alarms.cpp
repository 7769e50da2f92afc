/*
 * Feeds readings by hand into the console's AlarmCentre, moves time with the fixture's clock, and
 * checks what the board, the fields, the window, the menu, the bell and the event sink make of
 * them. console() writes an instruments.ini before the fixture is built, and alarmsOf() then gives
 * the centre that the test feeds. The board's states and the menu's counts are compared straight
 * after a call. The open table, the blinking, the bell and the notices follow from the event loop,
 * so those checks wait with the QTRY macros. Widgets are looked up by object name, so renaming one
 * in the program breaks the lookups here.
 */
#include "support/Answers.h"
#include "support/ConsoleFixture.h"

#include "instruments/InstrumentThread.h"
#include "ui/alarms/AlarmCentre.h"
#include "ui/alarms/AlarmFieldLook.h"
#include "ui/alarms/AlarmsWindow.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/safety/ErrorBox.h"

#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <memory>

using namespace zel;
using zel::test::ConsoleFixture;

namespace {

// An upper bound for a slow machine, not a delay: the QTRY macros and the thread's wait() return
// as soon as their condition holds.
constexpr int kWaitMs = 30000;

// A line that never opens, so nothing but the test feeds the readouts'
// alarms (a readout that asks for no-reading alarms gets one from it).
constexpr char kLine[] = "[Cp1_tc]\ndevice=/nonexistent/tc\nprotocol=ascii\n";

// Board indexes follow the file: TC1, TC2, TC3.
constexpr int kTc1 = 0; // high 1000, deadband 5 (aqua on highlight)
constexpr int kTc2 = 1; // low 100
constexpr int kTc3 = 2; // high 500 held 2 s
// Appended to kLine, which declares the port these sections name. TC4 has a request but no limit,
// for the test of a field that must stay untouched. A section put before TC3 would shift the
// indexes above, so add new ones at the end.
constexpr char kLimits[] = "[F1_Edit_TC1]\nport=Cp1_tc\nrequest=RD TC1\\r\n"
                           "alarm_high=1000\nalarm_deadband=5\n"
                           "[F1_Edit_TC2]\nport=Cp1_tc\nrequest=RD TC2\\r\nalarm_low=100\n"
                           "[F1_Edit_TC3]\nport=Cp1_tc\nrequest=RD TC3\\r\n"
                           "alarm_high=500\nalarm_delay_s=2\n"
                           "[F1_Edit_TC4]\nport=Cp1_tc\nrequest=RD TC4\\r\n";

// Gives the fixture a callback that puts the ini text in the folder it is handed.
std::function<void(const QString&)> writing(const QByteArray& ini)
{
    // The text is captured by value because the callback outlives this call's parameter. A QVERIFY
    // that fails in here returns from the lambda only: the failure is recorded, but the fixture's
    // construction carries on.
    return [ini](const QString& dir) {
        QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    };
}

// The ini has to be handed to the constructor, since the console reads its instruments while it is
// being built.
std::unique_ptr<ConsoleFixture> console(const QByteArray& ini)
{
    return std::make_unique<ConsoleFixture>(writing(ini));
}

// Null when the console has no live instruments; withoutLimitsNothingChanges relies on that null
// as its proof that no alarm centre exists.
AlarmCentre* alarmsOf(const ConsoleFixture& f)
{
    LiveInstruments* live = f.module()->liveInstruments();
    return live ? live->alarms() : nullptr;
}

// The fixtures' line never opens, and its rounds tell "no reading", which
// ends a pending delay: stopped, and what it told delivered, so that only
// the test's own values count while the test waits.
bool silenceLine(const ConsoleFixture& f)
{
    // Needs a console with live instruments: unlike alarmsOf(), this does not check for null.
    InstrumentThread* thread = f.module()->liveInstruments()->thread();
    // quit() only asks the thread's event loop to end; wait() is what makes sure no further round
    // can post anything. A timeout gives false, for the caller's QVERIFY.
    thread->quit();
    if (!thread->wait(QDeadlineTimer(kWaitMs)))
        return false;
    // Comes after wait(), when the queue can no longer grow from that thread. Left in the queue, a
    // "no reading" would be delivered in the test's next QTRY loop and end the delay under test.
    QCoreApplication::sendPostedEvents();
    return true;
}

// Null when the form has no line edit of that object name.
QLineEdit* field(const ConsoleFixture& f, const char* name)
{
    return f.form()->findChild<QLineEdit*>(QString::fromLatin1(name));
}

// The colour most of the field shows: its background, whatever its text.
QColor backgroundOf(QLineEdit* edit)
{
    // grab() renders the widget itself, so the real painted result is judged, style sheet and
    // palette together, without the form having to be on screen.
    const QImage image = edit->grab().toImage();
    // Pixels are counted by colour with the alpha byte masked off, so the same red counts as one
    // colour whatever its alpha.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    }
    QRgb most = 0;
    // Starts below any real count so that the first colour is taken. On a tie the hash's order
    // decides, so the background must clearly outnumber the text's pixels.
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    }
    // fromRgb() sets the alpha to opaque, which lets the result compare equal to constants such as
    // kAlarmRed.
    return QColor::fromRgb(most);
}

// Every cell of the row must hold an item, since item() gives null for a cell that was never set.
QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->item(row, column)->text();
    return texts;
}

// Found through the window, whether or not it has been shown yet.
QTableWidget* tableOf(AlarmCentre* alarms)
{
    return alarms->window()->findChild<QTableWidget*>(QStringLiteral("AlarmsTable"));
}

QPushButton* button(AlarmCentre* alarms, const char* name)
{
    return alarms->window()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Clicks the middle of the row's second cell. The table must be on screen with the row in view,
// and the click goes to the viewport because visualRect() is in its coordinates and item views
// take their mouse events there.
void clickRow(QTableWidget* table, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect rect = table->visualRect(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, rect.center());
}

const QColor kHighlight(0, 120, 215); // TC1's own background in the layout
// The background of a limit alarm, both in the lit phase of the blink and steady once
// acknowledged. A no-reading alarm has other colours, which its test takes from AlarmFieldLook.
const QColor kAlarmRed(192, 0, 0);
const QColor kReturnedPink(255, 196, 196);

} // namespace

// Readouts' alarms in their fields, the Alarms window, the menu, the bell
// and the record, in the console as the program builds it.
class TestAlarms : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each data row, failed ones included, so a box raised
    // by one does not stay open into the next.
    void cleanup() { zel::test::closeAllBoxes(); }
    void withoutLimitsNothingChanges_data();
    void withoutLimitsNothingChanges();
    void fieldShowsItsState_data();
    void fieldShowsItsState();
    void fieldWithoutLimitsKeepsItsLook();
    void oneBlinkTimerStopsWhenNoneBlinks();
    void windowListsNewestFirst();
    void acknowledgeByClicks();
    void menuCountsUnacknowledged();
    void bellRingsOncePerNewAlarm_data();
    void bellRingsOncePerNewAlarm();
    void transitionsRecorded();
    void hoveringAtALimitRaisesOnce();
    void delayRunsOutWithoutNewValues();
    void silentLineRaisesNoReadingOnlyWhereAsked();
    void closingAsksWithTheCount();
};

void TestAlarms::withoutLimitsNothingChanges_data()
{
    // The second row has a working request but no alarm key, which shows that it takes a limit,
    // not just an instruments file, to bring the alarms in.
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("no instruments file") << QByteArray();
    QTest::newRow("a file without limits")
        << QByteArray(kLine) + "[F1_Edit_TC1]\nport=Cp1_tc\nrequest=RD TC1\\r\n";
}

void TestAlarms::withoutLimitsNothingChanges()
{
    QFETCH(QByteArray, ini);
    QString sheet;
    QPalette palette;
    {
        // The reference console lives in its own block so that it is gone before the one under
        // test is built; only copies of its sheet and palette are kept.
        ConsoleFixture plain;
        sheet = field(plain, "F1_Edit_TC1")->styleSheet();
        palette = field(plain, "F1_Edit_TC1")->palette();
    }
    auto f = ini.isEmpty() ? std::make_unique<ConsoleFixture>() : console(ini);
    QCOMPARE(field(*f, "F1_Edit_TC1")->styleSheet(), sheet);
    QCOMPARE(field(*f, "F1_Edit_TC1")->palette(), palette);
    QCOMPARE(backgroundOf(field(*f, "F1_Edit_TC1")), kHighlight);
    QVERIFY(!alarmsOf(*f));
    // The same object name that menuCountsUnacknowledged finds when limits are set, so the entry
    // is left out here and not merely disabled.
    QVERIFY(!f->form()->findChild<QAction*>(QStringLiteral("MenuAlarms")));
    QVERIFY(!f->form()->findChild<QWidget*>(QStringLiteral("AlarmsWindow")));
}

void TestAlarms::fieldShowsItsState_data()
{
    QTest::addColumn<int>("readout");
    QTest::addColumn<QString>("name");
    // Values fed in turn; "ack" acknowledges.
    QTest::addColumn<QStringList>("steps");
    // The state travels as an int, so AlarmState needs no registration as a data column type.
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("steady"); // invalid: it blinks
    QTest::addColumn<QColor>("lit");

    // A default-built QColor is invalid, and that is what sends a row into the blinking branch of
    // the test.
    const QColor blinks;
    const auto unack = int(AlarmState::Unacknowledged);
    const auto ack = int(AlarmState::Acknowledged);
    const auto returned = int(AlarmState::ReturnedUnacknowledged);
    const auto normal = int(AlarmState::Normal);
    QTest::newRow("high, unacknowledged: blinks")
        << kTc1 << "F1_Edit_TC1" << QStringList{"1012"} << unack << blinks << kAlarmRed;
    QTest::newRow("low, unacknowledged: blinks")
        << kTc2 << "F1_Edit_TC2" << QStringList{"50"} << unack << blinks << kAlarmRed;
    QTest::newRow("high, acknowledged: steady")
        << kTc1 << "F1_Edit_TC1" << QStringList{"1012", "ack"} << ack << kAlarmRed << kAlarmRed;
    // With limit 1000 and deadband 5 a high alarm ends below 995: 1012 raises it and 990 ends it.
    // Not acknowledged yet, it stays in the returned state.
    QTest::newRow("returned, unacknowledged: steady pale")
        << kTc1 << "F1_Edit_TC1" << QStringList{"1012", "990"} << returned << kReturnedPink
        << kReturnedPink;
    QTest::newRow("returned, then acknowledged: its own look")
        << kTc1 << "F1_Edit_TC1" << QStringList{"1012", "990", "ack"} << normal << kHighlight
        << kHighlight;
    // Acknowledged first, the alarm has nothing left to tell once the value is back, so 990 takes
    // it straight to normal.
    QTest::newRow("acknowledged, then back: its own look")
        << kTc1 << "F1_Edit_TC1" << QStringList{"1012", "ack", "990"} << normal << kHighlight
        << kHighlight;
}

void TestAlarms::fieldShowsItsState()
{
    QFETCH(int, readout);
    QFETCH(QString, name);
    QFETCH(QStringList, steps);
    QFETCH(int, state);
    QFETCH(QColor, steady);
    QFETCH(QColor, lit);

    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QVERIFY(alarms);
    QLineEdit* edit = field(*f, qPrintable(name));
    // The sheet and the background are taken before the first step, while the field still has its
    // own look.
    const QString sheet = edit->styleSheet();
    const QColor own = backgroundOf(edit);
    for (const QString& step : steps) {
        // Gives each step a time of its own, one second after the last.
        f->clock.advance(1000);
        if (step == QLatin1String("ack"))
            alarms->acknowledge({readout});
        else
            alarms->feed(readout, step.toDouble());
    }
    QCOMPARE(int(alarms->board().state(readout)), state);
    if (steady.isValid()) {
        QVERIFY(!alarms->look().isBlinking());
        QCOMPARE(backgroundOf(edit), steady);
    } else {
        // On and off, between the alarm colour and the field's own.
        QVERIFY(alarms->look().isBlinking());
        QCOMPARE(alarms->look().blinkTimer().interval(), AlarmFieldLook::kBlinkMs);
        // Waiting for the field's own colour and then for the alarm's proves both phases,
        // whichever one the blink is in when the wait begins.
        QTRY_COMPARE_WITH_TIMEOUT(backgroundOf(edit), own, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(backgroundOf(edit), lit, kWaitMs);
    }
    // Back to normal must restore the exact style sheet, not just one that paints the same colour.
    if (state == int(AlarmState::Normal))
        QCOMPARE(edit->styleSheet(), sheet);
}

void TestAlarms::fieldWithoutLimitsKeepsItsLook()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QLineEdit* tc4 = field(*f, "F1_Edit_TC4");
    const QString sheet = tc4->styleSheet();
    // A whole picture, so a change to text, border or background would show. It is compared while
    // TC1 is steady red and TC2 still blinks, when the look is busy with both kinds.
    const QImage before = tc4->grab().toImage();
    alarms->feed(kTc1, 1012);
    alarms->feed(kTc2, 50);
    alarms->acknowledge({kTc1});
    QCOMPARE(tc4->styleSheet(), sheet);
    QCOMPARE(tc4->grab().toImage(), before);
}

void TestAlarms::oneBlinkTimerStopsWhenNoneBlinks()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QLineEdit* tc1 = field(*f, "F1_Edit_TC1");
    QLineEdit* tc2 = field(*f, "F1_Edit_TC2");
    QVERIFY(!alarms->look().isBlinking());
    alarms->feed(kTc1, 1012);
    alarms->feed(kTc2, 50);
    QVERIFY(alarms->look().isBlinking());
    // Both in step: lit together, off together.
    for (int phase = 0; phase < 2; ++phase) {
        // Each field is red exactly when the shared phase says lit. After the check the loop waits
        // for the phase to flip, so its two passes cover one lit and one dark phase.
        const bool lit = alarms->look().isLit();
        QCOMPARE(backgroundOf(tc1) == kAlarmRed, lit);
        QCOMPARE(backgroundOf(tc2) == kAlarmRed, lit);
        QTRY_VERIFY_WITH_TIMEOUT(alarms->look().isLit() != lit, kWaitMs);
    }
    // TC2 is still unacknowledged, so the blinking has to go on; only the second acknowledgement
    // may end it.
    alarms->acknowledge({kTc1});
    QVERIFY(alarms->look().isBlinking());
    alarms->acknowledge({kTc2});
    QVERIFY(!alarms->look().isBlinking());
    // Steady red even if the acknowledgement came in a dark phase.
    QCOMPARE(backgroundOf(tc1), kAlarmRed);
    QCOMPARE(backgroundOf(tc2), kAlarmRed);
}

void TestAlarms::windowListsNewestFirst()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QTableWidget* table = tableOf(alarms);
    QVERIFY(table);
    QCOMPARE(alarms->window()->windowTitle(), QStringLiteral("ZEL - Furnace Controller - Alarms"));
    QCOMPARE(alarms->window()->parentWidget(), f->form());
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers << table->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, QStringList({"Furnace", "Readout", "Condition", "Limit", "Value", "Came at",
                                   "State"}));

    // The fixture's clock starts at 08:30:00: one second on, TC1 comes at 08:30:01, and two more
    // put TC2 at 08:30:03, which makes it row 0.
    f->clock.advance(1000);
    alarms->feed(kTc1, 1012.5);
    f->clock.advance(2000);
    alarms->feed(kTc2, 50);
    alarms->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(alarms->window()));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(rowTexts(table, 0), QStringList({"Furnace 1", "Edit_TC2", "low", "100", "50",
                                              "2026-12-16 08:30:03", "unacknowledged"}));
    QCOMPARE(rowTexts(table, 1), QStringList({"Furnace 1", "Edit_TC1", "high", "1000", "1012.5",
                                              "2026-12-16 08:30:01", "unacknowledged"}));

    // Shown while open: a return, an acknowledgement, a clear.
    alarms->feed(kTc2, 150);
    // Both rows change but stay listed: TC1 is acknowledged yet still high, TC2 is back to normal
    // yet not acknowledged.
    alarms->acknowledge({kTc1});
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, AlarmsWindow::StateColumn)->text(),
                              QStringLiteral("returned, unacknowledged"), kWaitMs);
    QCOMPARE(table->item(1, AlarmsWindow::StateColumn)->text(), QStringLiteral("acknowledged"));
    // Each alarm now gets the half it lacked, an acknowledgement for TC2 and a normal value for
    // TC1 (900 is under 995), so both leave the list.
    alarms->acknowledge({kTc2});
    alarms->feed(kTc1, 900);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, kWaitMs);
}

void TestAlarms::acknowledgeByClicks()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QTableWidget* table = tableOf(alarms);
    f->clock.advance(1000);
    alarms->feed(kTc1, 1012);
    f->clock.advance(1000);
    alarms->feed(kTc2, 50);
    f->clock.advance(1000);
    // Above 500, but only pending: TC3 must stay high for 2 s before it is raised.
    alarms->feed(kTc3, 600);
    f->clock.advance(3000);
    // Three seconds have passed, so this beat raises TC3 as the newest. No event loop runs between
    // the feed and here, so nothing from the line's thread can end the delay first.
    alarms->tick();
    QCOMPARE(alarms->unacknowledgedCount(), 3);
    alarms->showWindow();
    QVERIFY(QTest::qWaitForWindowExposed(alarms->window()));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, AlarmsWindow::ReadoutColumn)->text(), QStringLiteral("Edit_TC1"));

    // The oldest and the newest, by the mouse.
    clickRow(table, 2);
    // Control adds the row to the selection; a plain click would drop row 2 and leave only one
    // alarm to acknowledge.
    clickRow(table, 0, Qt::ControlModifier);
    QTest::mouseClick(button(alarms, "AlarmsAcknowledge"), Qt::LeftButton);
    // TC2, the middle row, was not selected and must stay as it was, which tells this button from
    // the one that acknowledges all.
    QCOMPARE(alarms->board().state(kTc1), AlarmState::Acknowledged);
    QCOMPARE(alarms->board().state(kTc2), AlarmState::Unacknowledged);
    QCOMPARE(alarms->board().state(kTc3), AlarmState::Acknowledged);
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, AlarmsWindow::StateColumn)->text(),
                              QStringLiteral("acknowledged"), kWaitMs);
    QCOMPARE(table->item(1, AlarmsWindow::StateColumn)->text(), QStringLiteral("unacknowledged"));
    QCOMPARE(table->item(2, AlarmsWindow::StateColumn)->text(), QStringLiteral("acknowledged"));

    QTest::mouseClick(button(alarms, "AlarmsAcknowledgeAll"), Qt::LeftButton);
    QCOMPARE(alarms->unacknowledgedCount(), 0);
    QCOMPARE(alarms->board().state(kTc2), AlarmState::Acknowledged);
    // Still active: listed, acknowledged.
    QTRY_COMPARE_WITH_TIMEOUT(table->item(1, AlarmsWindow::StateColumn)->text(),
                              QStringLiteral("acknowledged"), kWaitMs);
    QCOMPARE(table->rowCount(), 3);
}

void TestAlarms::menuCountsUnacknowledged()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QMenuBar* bar = f->module()->MainMenu1;
    auto* menu = bar->findChild<QMenu*>(QStringLiteral("MenuInstruments"));
    QVERIFY(menu);
    auto* entry = menu->findChild<QAction*>(QStringLiteral("MenuAlarms"));
    QVERIFY(entry);
    // Being a child of the menu does not put an action in it; only its list of actions shows that
    // the operator sees the entry.
    QVERIFY(menu->actions().contains(entry));
    QCOMPARE(entry->text(), QStringLiteral("&Alarms…"));
    QCOMPARE(menu->title(), QStringLiteral("&Instruments"));

    alarms->feed(kTc1, 1012);
    alarms->feed(kTc2, 50);
    // The entry and the menu's title are compared without waiting, so the count has to be updated
    // within the feed or acknowledge call itself.
    QCOMPARE(entry->text(), QStringLiteral("&Alarms (2)…"));
    QCOMPARE(menu->title(), QStringLiteral("&Instruments (2)"));
    alarms->acknowledge({kTc2});
    QCOMPARE(entry->text(), QStringLiteral("&Alarms (1)…"));
    QCOMPARE(menu->title(), QStringLiteral("&Instruments (1)"));
    // Returned but not yet seen still counts.
    alarms->feed(kTc1, 900);
    QCOMPARE(entry->text(), QStringLiteral("&Alarms (1)…"));
    alarms->acknowledgeAll();
    QCOMPARE(entry->text(), QStringLiteral("&Alarms…"));
    QCOMPARE(menu->title(), QStringLiteral("&Instruments"));

    // The entry opens the window, by the mouse as an operator does.
    f->form()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->form()));
    // The menu is opened and the entry picked by their drawn positions, so the form must be
    // exposed first and the menu visible before the second click.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY_WITH_TIMEOUT(alarms->window()->isVisible(), kWaitMs);
    QCOMPARE(tableOf(alarms)->rowCount(), 1); // TC2: acknowledged, still low
}

void TestAlarms::bellRingsOncePerNewAlarm_data()
{
    QTest::addColumn<QByteArray>("bellSetting");
    QTest::addColumn<QVector<int>>("rings"); // after each step of the test
    // One running total per told() in the test. The last step raises two alarms and adds only one
    // ring, from 3 to 4.
    QTest::newRow("bell by default") << QByteArray() << QVector<int>{1, 1, 1, 2, 2, 3, 4};
    QTest::newRow("bell=yes") << QByteArray("[alarms]\nbell=yes\n")
                              << QVector<int>{1, 1, 1, 2, 2, 3, 4};
    QTest::newRow("bell=no") << QByteArray("[alarms]\nbell=no\n")
                             << QVector<int>{0, 0, 0, 0, 0, 0, 0};
}

void TestAlarms::bellRingsOncePerNewAlarm()
{
    QFETCH(QByteArray, bellSetting);
    QFETCH(QVector<int>, rings);
    // The bell's setting is a section of its own after the limits, so the readouts' indexes stay
    // the same in every row.
    auto f = console(QByteArray(kLine) + kLimits + bellSetting);
    AlarmCentre* alarms = alarmsOf(*f);
    QVERIFY(alarms);
    int rung = 0;
    // Replaces the bell with a counter, so rings are counted and not heard.
    alarms->setBell([&rung] { ++rung; });
    QVector<int> seen;
    // Waits until the centre has finished telling, then notes the total so far. What is fed
    // between two calls is told together. On a timeout it returns without adding a number, and the
    // final comparison then fails on the length.
    const auto told = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!alarms->isTelling(), kWaitMs);
        seen << rung;
    };
    alarms->feed(kTc1, 1012); // new
    told();
    alarms->feed(kTc1, 1020); // the same alarm
    told();
    alarms->acknowledge({kTc1});
    told();
    alarms->feed(kTc2, 50); // another
    told();
    alarms->feed(kTc1, 900); // cleared...
    told();
    alarms->feed(kTc1, 1012); // ... and new again
    told();
    alarms->feed(kTc2, 150); // two new ones together: one ring
    alarms->feed(kTc2, 40);
    alarms->feed(kTc3, 600);
    // Past TC3's 2 s delay, so the tick raises it in the same batch as TC2, which went back to
    // normal at 150 and was raised anew at 40.
    f->clock.advance(2500);
    alarms->tick();
    told();
    QCOMPARE(seen, rings);
}

void TestAlarms::transitionsRecorded()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QStringList events;
    // The furnace comes apart from the text and may be absent; it is written in front, as "1|", so
    // one comparison checks both.
    alarms->setEventSink([&events](std::optional<int> furnace, const QString& text) {
        events << QStringLiteral("%1|%2").arg(furnace ? QString::number(*furnace) : "-", text);
    });
    f->clock.advance(1000);
    alarms->feed(kTc1, 1012);
    QTRY_VERIFY_WITH_TIMEOUT(ErrorBox::notices().isOpen(), kWaitMs);
    // Taken only after the first alarm has opened the box. The same number at the end proves that
    // the later lines joined that box.
    const int opened = ErrorBox::notices().boxesOpened();
    f->clock.advance(1000);
    alarms->feed(kTc1, 990);
    f->clock.advance(1000);
    // Acknowledged after its return, so the line carries 990, the latest value, and not the 1012
    // that raised it.
    alarms->acknowledge({kTc1});
    f->clock.advance(1000);
    alarms->feed(kTc2, 40);
    alarms->acknowledgeAll();
    f->clock.advance(1000);
    // TC2 was acknowledged while low, so going back over 100 is told as "cleared"; TC1, not yet
    // acknowledged, was told as "returned to normal".
    alarms->feed(kTc2, 120);
    QTRY_VERIFY_WITH_TIMEOUT(!alarms->isTelling(), kWaitMs);

    QCOMPARE(events, QStringList({
                         "1|Edit_TC1 high alarm raised: 1012 (limit 1000)",
                         "1|Edit_TC1 high alarm returned to normal: 990 (limit 1000)",
                         "1|Edit_TC1 high alarm acknowledged: 990 (limit 1000)",
                         "1|Edit_TC2 low alarm raised: 40 (limit 100)",
                         "1|Edit_TC2 low alarm acknowledged: 40 (limit 100)",
                         "1|Edit_TC2 low alarm cleared: 120 (limit 100)",
                     }));
    // One line each in the one notice box, never a box of its own.
    const QString notices = ErrorBox::notices().text();
    // Unlike the sink's texts, these lines name the furnace and the time. The clock moves one
    // second before each of the five stages, hence 08:30:01 to 08:30:05.
    for (const char* line :
         {"Furnace 1: Edit_TC1 high alarm raised at 08:30:01: 1012 (limit 1000)",
          "Furnace 1: Edit_TC1 high alarm returned to normal at 08:30:02: 990 (limit 1000)",
          "Furnace 1: Edit_TC1 high alarm acknowledged at 08:30:03: 990 (limit 1000)",
          "Furnace 1: Edit_TC2 low alarm cleared at 08:30:05: 120 (limit 100)"})
        QVERIFY2(notices.contains(QString::fromUtf8(line)), qPrintable(notices));
    QCOMPARE(ErrorBox::notices().boxesOpened(), opened);
}

void TestAlarms::hoveringAtALimitRaisesOnce()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    int raised = 0;
    alarms->setEventSink([&raised](std::optional<int>, const QString& text) {
        // Adds 1 for a text that tells of a raising and 0 for any other.
        raised += text.contains(QStringLiteral(" raised"));
    });
    // Across the limit and back inside its deadband, again and again.
    for (double value : {1001.0, 999.0, 1002.0, 996.0, 1000.5, 998.0, 1003.0}) {
        // The lowest value fed is 996, still above 995 where the alarm would end, so each later
        // crossing of 1000 belongs to the first alarm.
        f->clock.advance(1000);
        alarms->feed(kTc1, value);
    }
    QCOMPARE(raised, 1);
    QCOMPARE(alarms->board().state(kTc1), AlarmState::Unacknowledged);
    alarms->feed(kTc1, 994.0); // out of the deadband
    QCOMPARE(alarms->board().state(kTc1), AlarmState::ReturnedUnacknowledged);
}

void TestAlarms::delayRunsOutWithoutNewValues()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    // Must come before the feed: a round of the dead line would otherwise end TC3's delay, and the
    // alarm would not come.
    QVERIFY(silenceLine(*f));
    alarms->feed(kTc3, 600);
    QCOMPARE(alarms->board().state(kTc3), AlarmState::Normal);
    // 1.5 s of the 2 s have passed, so a beat now must not raise the alarm yet.
    f->clock.advance(1500);
    alarms->tick();
    QCOMPARE(alarms->board().state(kTc3), AlarmState::Normal);
    // The centre's own beat sees it run out: no value comes.
    f->clock.advance(600);
    // 1.5 s and 0.6 s make 2.1 s, past the delay. The test does not call tick() here, so only the
    // centre's own timer can raise it.
    QTRY_COMPARE_WITH_TIMEOUT(alarms->board().state(kTc3), AlarmState::Unacknowledged, kWaitMs);
    // The alarm may be caught in either phase of its blink, so the colour is checked against the
    // phase and not waited for.
    QCOMPARE(backgroundOf(field(*f, "F1_Edit_TC3")) == kAlarmRed, alarms->look().isLit());
}

void TestAlarms::silentLineRaisesNoReadingOnlyWhereAsked()
{
    // The indexes here are LV 0, GF 1 and TC1 2. TC1 has a limit but does not ask for no-reading
    // alarms.
    auto f = console(QByteArray(kLine) +
                     "[F1_Edit_LV]\nport=Cp1_tc\nrequest=RD LV\\r\nalarm_on_no_reading=yes\n"
                     "[F1_Edit_GF]\nport=Cp1_tc\nrequest=RD GF\\r\nalarm_on_no_reading=yes\n"
                     "[F1_Edit_TC1]\nport=Cp1_tc\nrequest=RD TC1\\r\nalarm_high=1000\n");
    AlarmCentre* alarms = alarmsOf(*f);
    QStringList raised;
    alarms->setEventSink([&raised](std::optional<int>, const QString& text) {
        if (text.contains(QStringLiteral(" raised")))
            raised << text;
    });
    // Counts the line's reports, so the test can wait for further rounds instead of a fixed time.
    QSignalSpy rounds(f->module()->liveInstruments()->thread(), &InstrumentThread::lineReported);
    QTRY_COMPARE_WITH_TIMEOUT(alarms->unacknowledgedCount(), 2, kWaitMs);
    // More rounds without an answer raise nothing more.
    const int seen = int(rounds.count());
    QTRY_VERIFY_WITH_TIMEOUT(rounds.count() >= seen + 3, kWaitMs);
    // Sorted because the order in which the two readouts are raised is not part of what is
    // checked.
    raised.sort();
    QCOMPARE(raised, QStringList({"Edit_GF no reading alarm raised: no reading",
                                  "Edit_LV no reading alarm raised: no reading"}));
    QCOMPARE(alarms->board().state(2), AlarmState::Normal);
    // Black on amber: LV is yellow on black in the layout.
    QLineEdit* lv = field(*f, "F1_Edit_LV");
    // The alarm blinks, so the test waits for the lit phase.
    QTRY_COMPARE_WITH_TIMEOUT(backgroundOf(lv),
                              AlarmFieldLook::activeColours(AlarmCondition::NoReading).background,
                              kWaitMs);
}

void TestAlarms::closingAsksWithTheCount()
{
    auto f = console(QByteArray(kLine) + kLimits);
    AlarmCentre* alarms = alarmsOf(*f);
    QStringList events;
    // The readouts' alarms come with a furnace and are dropped here; what stays is the console's
    // own event about closing.
    alarms->setEventSink([&events](std::optional<int> furnace, const QString& text) {
        if (!furnace)
            events << text;
    });
    alarms->feed(kTc1, 1012);
    alarms->feed(kTc2, 50);
    // Shared with the callback below, which keeps the text alive for as long as it may still run.
    auto asked = std::make_shared<QString>();
    // Gives the close question once it is visible and null until then. The cast gives both returns
    // the one type that the lambda needs.
    const auto question = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("AlarmsCloseQuestion") && widget->isVisible())
                return widget;
        }
        return static_cast<QWidget*>(nullptr);
    };
    // Arranged before close(), because the question is asked and answered while that call is still
    // running.
    zel::test::whenShown(f->module(), question, [asked](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        *asked = box->text();
        // With Cancel as the default, pressing Enter by reflex keeps the console open.
        QCOMPARE(zel::test::shownText(box->defaultButton()), QStringLiteral("Cancel"));
        box->escapeButton()->click();
    });
    // Cancelled, the close is refused: the form stays, and nothing about it goes into the record.
    QVERIFY(!f->form()->close());
    QVERIFY2(asked->startsWith(QStringLiteral("2 alarms are not acknowledged")),
             qPrintable(*asked));
    QVERIFY(!f->form()->Closing);
    QVERIFY(events.isEmpty());

    // A close without asking goes, and the record keeps how many were left.
    f->form()->closeWithoutAsking();
    QTRY_VERIFY_WITH_TIMEOUT(f->form()->Closing, kWaitMs);
    // Neither alarm was acknowledged in between, so the count is still 2. There is only this one
    // line, as the cancelled attempt left none.
    QCOMPARE(events, QStringList({"closed while 2 alarms are not acknowledged"}));
}

ZEL_WIDGET_TEST_MAIN(TestAlarms)
#include "tst_alarms.moc"
