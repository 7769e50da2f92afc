/*
 * Feeds alarm limits, readings, acknowledgements and passing time to a single readout's alarm
 * machine and to a board of several readouts, and compares the resulting changes as text. Helpers
 * turn short strings into limits and events on the way in, and print changes and list entries on
 * the way out, so one comparison covers order, time, limit, value and state. A machine carries its
 * state from one event to the next, so the events of a test depend on the ones before them. The
 * board tests skip the event text and pass times in milliseconds directly, addressing a readout by
 * the index that add returned.
 */
#include "core/alarms/AlarmBoard.h"
#include "core/alarms/AlarmMachine.h"

#include <QTest>

using namespace zel;

namespace {

// Rows are written as an operator would tell them: limits "high=100
// deadband=2", events "101@1 99@2 ack@3 tick@5 none@6" (a value, no reading,
// the operator's acknowledgement or time passing, at a second), and each
// transition as "5s Raised High (limit 100) at 103 -> Unacknowledged".

AlarmLimits limitsOf(const QString& text)
{
    // Words missing from the text leave their field at its default, so an empty text gives a
    // readout without limits. A word that is not known ends the program through qFatal instead of
    // being skipped.
    AlarmLimits limits;
    // Skipping empty parts matters for an empty text: it would otherwise yield one empty word,
    // which matches no key and ends in qFatal.
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = word.section(u'=', 0, 0);
        const double number = word.section(u'=', 1).toDouble();
        if (key == u"high")
            limits.high = number;
        else if (key == u"low")
            limits.low = number;
        else if (key == u"delay")
            limits.delaySeconds = number;
        else if (key == u"deadband")
            limits.deadband = number;
        else if (key == u"no_reading")
            limits.onNoReading = true;
        else
            qFatal("unknown limit %s", qPrintable(word));
    }
    return limits;
}

qint64 ms(const QString& seconds)
{
    // Many decimals have no exact double, so a plain cast could cut a time one millisecond short.
    // Rounding makes "4.999" come out as 4999.
    return qRound64(seconds.toDouble() * 1000);
}

QString number(std::optional<double> value)
{
    // QString::number keeps up to six significant digits and drops trailing zeros, so 101.0 prints
    // as "101" and 100.5 as "100.5". Expected texts have to be written in that form.
    return value ? QString::number(*value) : QStringLiteral("none");
}

QString seconds(qint64 t)
{
    // The cast comes before the division, because dividing integers would turn 4500 into 4 instead
    // of "4.5s".
    return QString::number(double(t) / 1000) + u's';
}

QString text(AlarmCondition condition)
{
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a condition is added. A value outside the cases gives an empty text.
    switch (condition) {
    case AlarmCondition::High:
        return QStringLiteral("High");
    case AlarmCondition::Low:
        return QStringLiteral("Low");
    case AlarmCondition::NoReading:
        return QStringLiteral("NoReading");
    }
    return {};
}

QString text(AlarmState state)
{
    switch (state) {
    case AlarmState::Normal:
        return QStringLiteral("Normal");
    case AlarmState::Unacknowledged:
        return QStringLiteral("Unacknowledged");
    case AlarmState::Acknowledged:
        return QStringLiteral("Acknowledged");
    case AlarmState::ReturnedUnacknowledged:
        return QStringLiteral("ReturnedUnacknowledged");
    }
    return {};
}

QString text(const AlarmChange& change)
{
    // The name is picked by the numeric value of the transition, so the order here has to follow
    // the enum's, and a new transition needs its name added in the same place.
    static const char* const kTransitions[] = {"Raised", "Acknowledged", "Returned", "Cleared"};
    // The space belongs to the optional part. Without a limit the text reads "Raised NoReading at
    // none", with no empty brackets or double space.
    QString limit = change.limit ? QStringLiteral(" (limit %1)").arg(*change.limit) : QString();
    // One arg call fills the six places in a single pass, so text put in for one place is not
    // searched again for the next.
    return QStringLiteral("%1 %2 %3%4 at %5 -> %6")
        .arg(seconds(change.t), QLatin1String(kTransitions[int(change.transition)]),
             text(change.condition), limit, number(change.value), text(change.state));
}

// Every event fed to the machine, and every transition it made, as text.
QStringList run(AlarmMachine& machine, const QString& events)
{
    // The machine belongs to the caller and keeps its state, so a second run carries on where the
    // first stopped, while the list returned holds the changes of this run alone.
    QStringList changes;
    const auto tell = [&](const QVector<AlarmChange>& made) {
        for (const AlarmChange& change : made)
            changes << text(change);
    };
    for (const QString& event : events.split(u' ', Qt::SkipEmptyParts)) {
        const QString what = event.section(u'@', 0, 0);
        const qint64 t = ms(event.section(u'@', 1));
        if (what == u"ack") {
            // An acknowledgement makes one change at most. With nothing to acknowledge the
            // optional is empty and no line is added.
            if (const std::optional<AlarmChange> change = machine.acknowledge(t))
                changes << text(*change);
        } else if (what == u"tick") {
            // A tick brings a time but no value, which lets a delay run out between two readings.
            tell(machine.tick(t));
        } else if (what == u"none") {
            // A missing reading goes in as nullopt and not as 0, since 0 is a real value that
            // could lie below a low limit.
            tell(machine.feed(t, std::nullopt));
        } else {
            // Whatever is not one of the three words is taken for a number, so the words have to
            // be spelled exactly as above.
            tell(machine.feed(t, what.toDouble()));
        }
    }
    return changes;
}

} // namespace

// Qt Test runs the private slots as test functions and calls a slot ending in _data first to get
// the rows for its namesake. The tests build their own machine or board, so no state passes
// between them.
class TestAlarmMachine : public QObject
{
    Q_OBJECT
private slots:
    void transitions_data();
    void transitions();
    void alarmAsRaised();
    void boardListsNewestFirst();
    void boardAcknowledgesAll();
    void boardAcknowledgesOne();
    void boardRunsDelays();
};

void TestAlarmMachine::transitions_data()
{
    // Names and types of the columns must agree with the QFETCH lines in transitions, because they
    // are matched at run time and not by the compiler.
    QTest::addColumn<QString>("limits");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("changes");

    // Conditions and the four states.
    QTest::newRow("above the high limit raises at once")
        << "high=100"
        << "99@0 101@1" << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged"};
    QTest::newRow("below the low limit raises at once")
        << "low=50"
        << "51@0 49.5@1" << QStringList{"1s Raised Low (limit 50) at 49.5 -> Unacknowledged"};
    // The comparison with a limit is strict on both sides: 100 is not above 100, and 50 is not
    // below 50.
    QTest::newRow("a value right at a limit is no alarm") << "high=100 low=50"
                                                          << "100@0 50@1" << QStringList{};
    // An acknowledgement has no reading of its own, so its line shows the last value fed, 95, and
    // not the 101 that raised the alarm. Having already returned, the alarm goes straight to
    // Normal.
    QTest::newRow("returns unacknowledged, then acknowledged is normal")
        << "high=100"
        << "101@1 95@2 ack@3"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Returned High (limit 100) at 95 -> ReturnedUnacknowledged",
                       "3s Acknowledged High (limit 100) at 95 -> Normal"};
    // With the acknowledgement before the return, the alarm is Cleared in one step and does not
    // pass through ReturnedUnacknowledged.
    QTest::newRow("acknowledged while active, cleared on return")
        << "high=100"
        << "101@1 ack@2 95@3"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Acknowledged High (limit 100) at 101 -> Acknowledged",
                       "3s Cleared High (limit 100) at 95 -> Normal"};
    // The ack at 0 finds no alarm and the one at 3 finds it acknowledged already, so four events
    // give two lines.
    QTest::newRow("nothing to acknowledge, twice acknowledged changes once")
        << "high=100"
        << "ack@0 101@1 ack@2 ack@3"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Acknowledged High (limit 100) at 101 -> Acknowledged"};
    // The second raise takes the alarm out of ReturnedUnacknowledged, so the ack at 4 ends in
    // Acknowledged. Normal would be wrong there, as the value is still 102.
    QTest::newRow("over the limit again before acknowledging raises again")
        << "high=100"
        << "101@1 95@2 102@3 ack@4"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Returned High (limit 100) at 95 -> ReturnedUnacknowledged",
                       "3s Raised High (limit 100) at 102 -> Unacknowledged",
                       "4s Acknowledged High (limit 100) at 102 -> Acknowledged"};
    QTest::newRow("a readout without limits never alarms")
        << ""
        << "1e9@1 none@2 -1e9@3 ack@4 tick@5" << QStringList{};

    // The on-delay.
    QTest::newRow("short spike under the delay raises nothing")
        << "high=100 delay=5"
        << "101@0 104@4 99@4.5 tick@10" << QStringList{};
    // The delay counts from the first value over the limit, and 102 at 3 does not start it again.
    // It is due at 0 + 5 = 5, the moment 103 arrives, so 103 is the value reported.
    QTest::newRow("held for the delay raises when it runs out, with the value then")
        << "high=100 delay=5"
        << "101@0 102@3 103@5"
        << QStringList{"5s Raised High (limit 100) at 103 -> Unacknowledged"};
    // The end of the delay is inclusive: 4999 ms is too early and 5000 ms raises. No newer value
    // came, so the line shows the 101 from the start, and the tick at 6 does not raise it twice.
    QTest::newRow("the delay runs out between values")
        << "high=100 delay=5"
        << "101@0 tick@4.999 tick@5 tick@6"
        << QStringList{"5s Raised High (limit 100) at 101 -> Unacknowledged"};
    // The dip at 2 drops the first count. The second starts at 3 and is due at 8, so the tick at 7
    // finds only four seconds gone.
    QTest::newRow("a dip back to normal starts the delay again")
        << "high=100 delay=5"
        << "101@0 99@2 101@3 tick@7 tick@8"
        << QStringList{"8s Raised High (limit 100) at 101 -> Unacknowledged"};
    // The delay holds back raising only. The value 99 at 6 ends the alarm at that same moment.
    QTest::newRow("a return needs no delay")
        << "high=100 delay=5"
        << "101@0 tick@5 99@6"
        << QStringList{"5s Raised High (limit 100) at 101 -> Unacknowledged",
                       "6s Returned High (limit 100) at 99 -> ReturnedUnacknowledged"};

    // The deadband.
    QTest::newRow("hover at the high limit within the deadband raises once")
        << "high=100 deadband=2"
        << "100.5@1 99@2 100.4@3 98.5@4 101@5 98@6"
        << QStringList{"1s Raised High (limit 100) at 100.5 -> Unacknowledged",
                       "6s Returned High (limit 100) at 98 -> ReturnedUnacknowledged"};
    // The counterpart of the row before. Without a deadband a value just under the limit is
    // already a return, so the same kind of hovering gives four changes instead of two.
    QTest::newRow("hover at the high limit without a deadband raises each time")
        << "high=100"
        << "100.5@1 99.5@2 100.5@3 99.5@4"
        << QStringList{"1s Raised High (limit 100) at 100.5 -> Unacknowledged",
                       "2s Returned High (limit 100) at 99.5 -> ReturnedUnacknowledged",
                       "3s Raised High (limit 100) at 100.5 -> Unacknowledged",
                       "4s Returned High (limit 100) at 99.5 -> ReturnedUnacknowledged"};
    // For a low limit the deadband lies above it: the return point is 50 + 1 = 51. The value 50.9
    // is still short of it, and 51 itself counts as returned.
    QTest::newRow("hover at the low limit within the deadband raises once")
        << "low=50 deadband=1"
        << "49@1 50.5@2 49.5@3 50.9@4 51@5"
        << QStringList{"1s Raised Low (limit 50) at 49 -> Unacknowledged",
                       "5s Returned Low (limit 50) at 51 -> ReturnedUnacknowledged"};
    // The return point is 100 - 2 = 98. At 99 the alarm still stands, so 100.5 is no new raise and
    // the acknowledgement is kept until 97 clears it.
    QTest::newRow("acknowledged and hovering in the deadband stays acknowledged")
        << "high=100 deadband=2"
        << "101@1 ack@2 99@3 100.5@4 97@5"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Acknowledged High (limit 100) at 101 -> Acknowledged",
                       "5s Cleared High (limit 100) at 97 -> Normal"};
    // The deadband applies to a raised alarm, not to one waiting for its delay. So 99 ends the
    // wait although it lies above 98, and the new wait from 3 is due at 8. Had the first wait gone
    // on, the tick at 7 would have raised.
    QTest::newRow("the deadband holds no pending delay back")
        << "high=100 deadband=2 delay=5"
        << "101@0 99@2 101@3 tick@7" << QStringList{};

    // No reading.
    QTest::newRow("no reading raises with alarm_on_no_reading")
        << "no_reading"
        << "20@0 none@1 20@2"
        << QStringList{"1s Raised NoReading at none -> Unacknowledged",
                       "2s Returned NoReading at 20 -> ReturnedUnacknowledged"};
    // The missing reading at 2 counts neither as a return nor as a new condition, so the next
    // change comes with the 95 at 3.
    QTest::newRow("no reading without alarm_on_no_reading leaves the alarm as it is")
        << "high=100"
        << "none@0 101@1 none@2 95@3"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "3s Returned High (limit 100) at 95 -> ReturnedUnacknowledged"};
    // The gap at 2 cancels the wait that was due at 5, so the tick at 6 is silent. Waiting starts
    // afresh with the 101 at 7 and is due at 12.
    QTest::newRow("no reading without alarm_on_no_reading drops a pending delay")
        << "high=100 delay=5"
        << "101@0 none@2 tick@6 101@7 tick@12"
        << QStringList{"12s Raised High (limit 100) at 101 -> Unacknowledged"};

    // A condition that changes while active replaces the alarm.
    QTest::newRow("high, then no reading: raised again as no reading")
        << "high=100 no_reading"
        << "101@1 ack@2 none@3 95@4"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Acknowledged High (limit 100) at 101 -> Acknowledged",
                       "3s Raised NoReading at none -> Unacknowledged",
                       "4s Returned NoReading at 95 -> ReturnedUnacknowledged"};
    // The missing reading waits from 6 to 11 like any other condition. High stays raised until
    // then and is replaced without a Returned line of its own.
    QTest::newRow("a new condition waits for the delay, the alarm stays meanwhile")
        << "high=100 delay=5 no_reading"
        << "101@0 tick@5 none@6 tick@10.9 tick@11"
        << QStringList{"5s Raised High (limit 100) at 101 -> Unacknowledged",
                       "11s Raised NoReading at none -> Unacknowledged"};
    // The wait for NoReading, due at 11, is dropped by the 95 at 7. That value then counts against
    // the alarm still standing, so the return names High.
    QTest::newRow("a new condition shorter than the delay, then a return")
        << "high=100 delay=5 no_reading"
        << "101@0 tick@5 none@6 95@7"
        << QStringList{"5s Raised High (limit 100) at 101 -> Unacknowledged",
                       "7s Returned High (limit 100) at 95 -> ReturnedUnacknowledged"};
    // One reading makes one change here: Low takes the place of High without a Returned line
    // between them.
    QTest::newRow("high straight to low raises low")
        << "high=100 low=50"
        << "101@1 40@2 60@3"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Raised Low (limit 50) at 40 -> Unacknowledged",
                       "3s Returned Low (limit 50) at 60 -> ReturnedUnacknowledged"};
    // The return point for High would be 100 - 60 = 40, so 45 is still inside its deadband. The
    // low limit has to win over that, or the low value would go unreported.
    QTest::newRow("a deadband wider than the band never hides a low value")
        << "high=100 low=50 deadband=60"
        << "101@1 45@2"
        << QStringList{"1s Raised High (limit 100) at 101 -> Unacknowledged",
                       "2s Raised Low (limit 50) at 45 -> Unacknowledged"};
}

void TestAlarmMachine::transitions()
{
    QFETCH(QString, limits);
    QFETCH(QString, events);
    QFETCH(QStringList, changes);

    // A new machine for each row, since state left from one row would change the next.
    AlarmMachine machine(limitsOf(limits));
    // The whole list is compared, so a change too many fails a row just as a missing one does.
    QCOMPARE(run(machine, events), changes);
}

// What the Alarms window shows of an alarm is what it was raised with.
void TestAlarmMachine::alarmAsRaised()
{
    AlarmMachine machine(limitsOf(QStringLiteral("high=100 deadband=5")));
    // After the raise at 101 come a higher value, an acknowledgement and 97, which is above the
    // return point of 100 - 5 = 95. None of them may alter what the alarm was raised with.
    run(machine, QStringLiteral("101@1 103@2 ack@3 97@4"));
    QCOMPARE(machine.state(), AlarmState::Acknowledged);
    QCOMPARE(machine.condition(), AlarmCondition::High);
    QCOMPARE(machine.limit(), std::optional<double>(100));
    QCOMPARE(machine.raisedValue(), std::optional<double>(101));
    QCOMPARE(machine.raisedAt(), 1000);
    // Exactly at the return point and already acknowledged, so the alarm clears instead of waiting
    // for the operator.
    run(machine, QStringLiteral("95@5"));
    QCOMPARE(machine.state(), AlarmState::Normal);
}

namespace {

QStringList listed(const AlarmBoard& board)
{
    QStringList all;
    for (const AlarmEntry& entry : board.entries()) {
        // The furnace is an integer and goes in by itself first. The second arg call then fills
        // the lowest places left, %2 to %6, in order.
        all << QStringLiteral("F%1 %2 %3 %4 raised %5 at %6")
                   .arg(entry.furnace)
                   .arg(entry.name, text(entry.condition), text(entry.state),
                        seconds(entry.raisedAt), number(entry.raisedValue));
    }
    return all;
}

QStringList told(const QVector<BoardChange>& changes)
{
    QStringList all;
    for (const BoardChange& change : changes)
        all << QStringLiteral("F%1 %2: %3")
                   .arg(change.furnace)
                   .arg(change.name, text(change.change));
    return all;
}

// Four readouts of two furnaces.
struct Board
{
    // Members are initialised in the order they are declared, so the board has to stand before the
    // indices that its add calls return.
    AlarmBoard board;
    int tc1 = board.add(1, QStringLiteral("Edit_TC1"), limitsOf(QStringLiteral("high=1200")));
    int lv = board.add(1, QStringLiteral("Edit_LV"), limitsOf(QStringLiteral("high=0.1")));
    // The same name as a readout of furnace 1, so the tests show that the index tells readouts
    // apart and not the name.
    int tc2 = board.add(2, QStringLiteral("Edit_TC1"), limitsOf(QStringLiteral("high=1200")));
    int z1 = board.add(2, QStringLiteral("Edit_Z1l"), limitsOf(QStringLiteral("low=300")));
};

} // namespace

void TestAlarmMachine::boardListsNewestFirst()
{
    Board b;
    // count is the number of readouts added, while entries holds only those with an alarm to show.
    QCOMPARE(b.board.count(), 4);
    QCOMPARE(b.board.entries().size(), 0);
    QCOMPARE(b.board.unacknowledgedCount(), 0);

    b.board.feed(b.z1, 1000, 250);
    b.board.feed(b.tc1, 2000, 1250);
    b.board.feed(b.lv, 3000, 0.5);
    b.board.feed(b.tc2, 3000, 1100); // normal
    b.board.acknowledge(b.tc1, 4000);
    b.board.feed(b.z1, 5000, 350); // returned, still unacknowledged
    // The order follows the time of raising: 3s, 2s, 1s. Neither the acknowledgement at 4000 nor
    // the return at 5000 moves an entry, and Z1l still shows the 250 it was raised with.
    QCOMPARE(listed(b.board),
             QStringList({"F1 Edit_LV High Unacknowledged raised 3s at 0.5",
                          "F1 Edit_TC1 High Acknowledged raised 2s at 1250",
                          "F2 Edit_Z1l Low ReturnedUnacknowledged raised 1s at 250"}));
    // LV and Z1l. An alarm that has returned still counts until it is acknowledged.
    QCOMPARE(b.board.unacknowledgedCount(), 2);
    QCOMPARE(b.board.state(b.tc2), AlarmState::Normal);

    // Cleared once acknowledged and back: off the list.
    b.board.feed(b.tc1, 6000, 1100);
    QCOMPARE(b.board.state(b.tc1), AlarmState::Normal);
    QCOMPARE(b.board.entries().size(), 2);

    // Raised at the same moment: in the order the board was given them.
    b.board.feed(b.tc2, 7000, 1300);
    // Fed after tc2 but added to the board before it, so the expected list shows that the order of
    // adding settles a tie and not the order of feeding.
    b.board.feed(b.tc1, 7000, 1300);
    QCOMPARE(listed(b.board).mid(0, 2),
             QStringList({"F1 Edit_TC1 High Unacknowledged raised 7s at 1300",
                          "F2 Edit_TC1 High Unacknowledged raised 7s at 1300"}));
}

void TestAlarmMachine::boardAcknowledgesAll()
{
    Board b;
    b.board.feed(b.tc1, 1000, 1250);
    b.board.feed(b.lv, 2000, 0.5);
    // Acknowledged beforehand, so acknowledgeAll has to leave this one out of its changes.
    b.board.acknowledge(b.lv, 2500);
    b.board.feed(b.z1, 3000, 250);
    b.board.feed(b.z1, 4000, 350);
    QCOMPARE(b.board.unacknowledgedCount(), 2);

    // The same call ends in two states: TC1 is still over 1200 and becomes Acknowledged, while Z1l
    // is back above 300 and goes to Normal, which takes it off the list below.
    QCOMPARE(told(b.board.acknowledgeAll(5000)),
             QStringList({"F1 Edit_TC1: 5s Acknowledged High (limit 1200) at 1250 -> Acknowledged",
                          "F2 Edit_Z1l: 5s Acknowledged Low (limit 300) at 350 -> Normal"}));
    QCOMPARE(b.board.unacknowledgedCount(), 0);
    QCOMPARE(listed(b.board), QStringList({"F1 Edit_LV High Acknowledged raised 2s at 0.5",
                                           "F1 Edit_TC1 High Acknowledged raised 1s at 1250"}));
    QCOMPARE(b.board.acknowledgeAll(6000).size(), 0);
}

void TestAlarmMachine::boardAcknowledgesOne()
{
    Board b;
    b.board.feed(b.tc1, 1000, 1250);
    b.board.feed(b.tc2, 1000, 1250);
    QCOMPARE(
        told(b.board.acknowledge(b.tc2, 2000)),
        QStringList({"F2 Edit_TC1: 2s Acknowledged High (limit 1200) at 1250 -> Acknowledged"}));
    QCOMPARE(b.board.state(b.tc1), AlarmState::Unacknowledged);
    QCOMPARE(b.board.unacknowledgedCount(), 1);
    QCOMPARE(b.board.acknowledge(b.lv, 2000).size(), 0);
    // An index the board never gave changes nothing.
    QCOMPARE(b.board.acknowledge(4, 2000).size(), 0);
    // The value 5000 is over every high limit set on this board, so the empty result comes from
    // the index and not from a normal reading.
    QCOMPARE(b.board.feed(-1, 2000, 5000).size(), 0);
    QCOMPARE(b.board.state(4), AlarmState::Normal);
}

void TestAlarmMachine::boardRunsDelays()
{
    AlarmBoard board;
    const int slow =
        board.add(3, QStringLiteral("Edit_TC2"), limitsOf(QStringLiteral("high=100 delay=10")));
    const int quick =
        board.add(4, QStringLiteral("Edit_TC2"), limitsOf(QStringLiteral("high=100 delay=2")));
    // Both waits start at 0 and are due at 10000 and 2000, so the readout fed second raises first.
    board.feed(slow, 0, 150);
    board.feed(quick, 0, 150);
    QCOMPARE(told(board.tick(2000)),
             QStringList({"F4 Edit_TC2: 2s Raised High (limit 100) at 150 -> Unacknowledged"}));
    // One millisecond before the slow delay is due, and the quick alarm, already raised, is not
    // reported again.
    QCOMPARE(board.tick(9999).size(), 0);
    QCOMPARE(told(board.tick(10000)),
             QStringList({"F3 Edit_TC2: 10s Raised High (limit 100) at 150 -> Unacknowledged"}));
    QCOMPARE(board.tick(20000).size(), 0);
}

// The guiless main sets up a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestAlarmMachine)
#include "tst_alarmmachine.moc"
