/*
 * Feeds made-up line reports to InstrumentNotices and compares what then stands in the shared
 * notice box with the wording, times and number of openings expected. Data rows hold short
 * scripts; roundOf or the test itself turns a step into a LineReport, a PolledLine carrying the
 * running totals from one round to the next. Notice times come from a ManualClock that the tests
 * move by hand, while the box brings its text up to date through the real event loop, so final
 * texts are awaited rather than read once. The box outlives a single test: it has to be closed
 * between rows, and openings are counted as differences.
 */
#include "support/ManualClock.h"

#include "instruments/LineReport.h"
#include "ui/instruments/InstrumentNotices.h"
#include "ui/safety/ErrorBox.h"

#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace zel;
using zel::test::ManualClock;

namespace {

// Real milliseconds, not ManualClock time: the limit for the box to close or to show an awaited
// text. Waits end as soon as their condition holds, so a passing test seldom comes near it.
constexpr int kWaitMs = 5000;
const QString kNoNumber = QStringLiteral("no number in the reply");

// The lines the scripts speak of, each with its two readouts.
struct ScriptLine
{
    // The port is also the first word of a script line, and the key by which roundOf finds the
    // entry here.
    const char* port;
    const char* who;
    const char* device;
    // Number of the line's first readout; the second has the next number. The ranges must not
    // overlap, or two lines would report on the same readout: Cp1_307 has 0 and 1, Cp2_307 has 2
    // and 3.
    int firstReadout;
    const char* readouts[2];
};
const ScriptLine kLines[] = {
    {"Cp1_307", "Furnace 1", "/dev/ttyUSB0", 0, {"F1_Edit_LV", "F1_Edit_HV"}},
    {"Cp2_307", "Furnace 2", "/dev/ttyUSB1", 2, {"F2_Edit_LV", "F2_Edit_HV"}},
};

// A line as its poller reports it: totals that grow round by round, two
// requests a round (one per readout), and the line's settings.
struct PolledLine
{
    // Sets a poll time of 1000 ms and a timeout of 300 ms; a test that needs other settings
    // changes the report directly, as oneTimeNotices does with pollMs.
    explicit PolledLine(const QString& port = QString(), int firstReadout = 0)
        : firstReadout(firstReadout)
    {
        report.port = port;
        report.pollMs = 1000;
        report.timeoutMs = 300;
    }

    // Adds one round to the kept report and returns a copy, so the counts run on while state,
    // reason and updates are those of this round alone. An empty string in problems stands for a
    // readout that got its value. For example, a first answering round with problems "" and "no
    // number in the reply" leaves rounds 1, requests 2, answers 2 and missed 0.
    LineReport next(LineState state, const QString& reason, const QStringList& problems)
    {
        report.state = state;
        report.reason = reason;
        LineCounts& counts = report.counts;
        ++counts.rounds;
        // Updates belong to one round; without the clear, earlier rounds' readings would be
        // reported again.
        report.updates.clear();
        for (qsizetype r = 0; r < problems.size(); ++r) {
            const QString& problem = problems[r];
            // A closed line sends nothing.
            if (state != LineState::Closed) {
                ++counts.requests;
                // Just the exact text "timeout" counts as missed. A reply without a usable number
                // still counts as an answer, because the device did reply.
                ++(problem == QLatin1String("timeout") ? counts.missed : counts.answers);
            }
            // Updates are added for a closed line too, carrying its problem text although no
            // request was counted. The value is 1.0 whether or not the reading succeeded, so no
            // expected text may depend on it.
            report.updates.append(
                ReadoutUpdate{firstReadout + int(r), problem.isEmpty(), 1.0, problem});
        }
        return report;
    }

    // Open to the tests, which set late counts, timing and poll time here before calling next;
    // what they set stays in force for later rounds until changed.
    LineReport report;
    int firstReadout;
};

// One round of a line, as a script says it:
//   "Cp1_307 answers | - | no number in the reply"
//   "Cp1_307 not answering: timeout | timeout | timeout"
//   "Cp1_307 closed: cannot open: No such file or directory | ... | ..."
// a readout's "-" being a value; "3x " ahead of it repeats the round.
LineReport roundOf(const QString& text, QHash<QString, PolledLine>& lines)
{
    // The separator includes its spaces, so a text must give exactly three parts: the line's state
    // and one part for each of the two readouts.
    const QStringList parts = text.split(QStringLiteral(" | "));
    Q_ASSERT(parts.size() == 3);
    const QString head = parts[0];
    const qsizetype space = head.indexOf(u' ');
    const QString port = head.left(space);
    const QString state = head.mid(space + 1);
    // The first ": " ends the state word, so a reason may hold further colons. "closed: cannot
    // open: No such file or directory" gives the word "closed" and the reason "cannot open: No
    // such file or directory".
    const qsizetype colon = state.indexOf(QStringLiteral(": "));
    const QString word = colon < 0 ? state : state.left(colon);
    const QString reason = colon < 0 ? QString() : state.mid(colon + 2);
    // Any word other than "answers" and "not answering" is taken as Closed, so a misspelt state in
    // a script gives a closed line rather than an error.
    const LineState lineState = word == QLatin1String("answers")         ? LineState::Answering
                                : word == QLatin1String("not answering") ? LineState::NotAnswering
                                                                         : LineState::Closed;
    // The first mention of a port creates its PolledLine and later rounds reuse it, which keeps
    // the totals growing. The hash belongs to the calling test, so the counts start from zero in
    // the next row.
    auto line = lines.find(port);
    if (line == lines.end()) {
        int first = -1;
        for (const ScriptLine& known : kLines) {
            if (port == QLatin1String(known.port))
                first = known.firstReadout;
        }
        // A port that is not in kLines has no readout numbers. Tests with other ports, such as
        // Cp3_tc, build their reports without roundOf.
        Q_ASSERT(first >= 0);
        line = lines.insert(port, PolledLine(port, first));
    }
    // Turns the script's "-" into the empty string that next takes as a good reading.
    QStringList problems;
    for (int r = 0; r < 2; ++r)
        problems << (parts[r + 1] == QLatin1String("-") ? QString() : parts[r + 1]);
    return line->next(lineState, reason, problems);
}

QStringList boxLines()
{
    // Splitting an empty text would give a list with one empty string, so an empty box is returned
    // as an empty list, to match rows that expect nothing told.
    const QString text = ErrorBox::notices().text();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void describeScriptLines(InstrumentNotices& notices)
{
    // Makes the names and devices known before any report, since the expected entries are worded
    // with them: "Furnace 1", "/dev/ttyUSB0", "F1_Edit_HV".
    for (const ScriptLine& line : kLines) {
        notices.describe(QLatin1String(line.port), QLatin1String(line.who),
                         QLatin1String(line.device));
        for (int r = 0; r < 2; ++r)
            notices.describeReadout(line.firstReadout + r, QLatin1String(line.who),
                                    QLatin1String(line.readouts[r]));
    }
}

// Closed as the operator does, and gone before the test goes on.
bool closeTheBox()
{
    // The wait runs the event loop while the box is still open, so other pending work, such as a
    // text update, may happen in it too. If the box is already closed, the wait returns true at
    // once.
    ErrorBox::notices().closeBox();
    return QTest::qWaitFor([] { return !ErrorBox::notices().isOpen(); }, kWaitMs);
}

// What the operator saw come up, "12:00:03 <the box's text>", one per time
// the box opened; one who puts the box away closes it as soon as it shows.
class Operator
{
public:
    // Starts from the present number of openings, so boxes opened by earlier rows are not taken
    // for new ones. Create it before the first report, or the first opening is missed.
    explicit Operator(bool putsAway)
        : m_putsAway(putsAway), m_seenBoxes(ErrorBox::notices().boxesOpened())
    {}

    // After a round; false if the box would not go.
    bool look(const ManualClock& clock)
    {
        // Compares the box's count of openings with the last one seen, which also notices a box
        // that was closed and opened again. Several openings between two calls would be noted
        // once, so the tests call this after each report and before moving the clock.
        ErrorBox& box = ErrorBox::notices();
        if (box.boxesOpened() != m_seenBoxes) {
            m_seenBoxes = box.boxesOpened();
            // The text is noted before the box is closed below, as closing empties it of the
            // entries already told.
            opened << noticeTime(clock.now().time()) + u' ' + box.text();
        }
        // An operator who leaves the box open gets true here without the event loop having run, so
        // the box's text may lag behind the reports until the test waits for it.
        return !m_putsAway || !box.isOpen() || closeTheBox();
    }

    QStringList opened;

private:
    bool m_putsAway;
    int m_seenBoxes;
};

// Script steps for a line's rounds a given time apart: "3 answers 1000",
// "2 fails 4300" (reported, then the clock moves on by the round's time).
struct PaceStep
{
    // Number of reports in a row with the same outcome; roundMs is the time added after each of
    // them, not before the first.
    int rounds;
    bool fails;
    int roundMs;
};

PaceStep paceStep(const QString& text)
{
    const QStringList words = text.split(u' ');
    Q_ASSERT(words.size() == 3);
    // "2 fails 4300" becomes {2, true, 4300}. Any second word other than "fails" means that the
    // line answers.
    return {words[0].toInt(), words[1] == QLatin1String("fails"), words[2].toInt()};
}

// The opening words of entries about the line as a whole; it must agree with the first row of
// kLines, which describeScriptLines hands to the notices.
const QString kCp1 = QStringLiteral("Furnace 1: Cp1_307 (/dev/ttyUSB0)");

} // namespace

// What the notice box tells of instrument lines fed round by round.
class TestInstrumentNotices : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each data row, not once per test function, and pairs a
    // test with its rows by the _data ending of the name.
    void init();
    void cleanup();
    void eachChangeToldOnce_data();
    void eachChangeToldOnce();
    void countsFollowAtMostOnceASecond();
    void flakyLineKeepsOneEntry_data();
    void flakyLineKeepsOneEntry();
    void outageAndItsEndAreTold_data();
    void outageAndItsEndAreTold();
    void oneTimeNotices_data();
    void oneTimeNotices();
    void everyEntryInSight_data();
    void everyEntryInSight();
    void oneOffMessagesStayBounded();
};

void TestInstrumentNotices::init()
{
    // A box left open from before would take new entries without opening again, which would upset
    // both the expected text and the count of openings.
    QVERIFY(!ErrorBox::notices().isOpen());
}

void TestInstrumentNotices::cleanup()
{
    // Also runs after a row that failed halfway, so the next row still starts with a closed box.
    QVERIFY(closeTheBox());
}

void TestInstrumentNotices::eachChangeToldOnce_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("told");
    // How often the box must have opened during the row: a change in an open box adds nothing,
    // while one told after "close" makes it 2.
    QTest::addColumn<int>("boxes");

    // Rounds one second apart from 12:00:03.
    QTest::newRow("readout without a number on an answering line")
        << QStringList{"5x Cp1_307 answers | - | no number in the reply"}
        << QStringList{"Furnace 1: F1_Edit_HV gets no number from Cp1_307 since 12:00:03 "
                       "(4.0 s)"}
        << 1;
    // Failures fall at 12:00:03, :05 and :07 among six polls, hence 3 of 6 with the latest at :07.
    // The alternating readout keeps a single entry instead of gaining one for each change.
    QTest::newRow("readout failing every other round")
        << QStringList{"Cp1_307 answers | - | no number in the reply", "Cp1_307 answers | - | -",
                       "Cp1_307 answers | - | no number in the reply", "Cp1_307 answers | - | -",
                       "Cp1_307 answers | - | no number in the reply", "Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: F1_Edit_HV gets no number from Cp1_307 now and then: "
                       "failed 3 of the last 6 polls, the latest at 12:00:07"}
        << 1;
    QTest::newRow("readout out of range")
        << QStringList{"Cp1_307 answers | value out of range | -"}
        << QStringList{"Furnace 1: F1_Edit_LV gets no reading from Cp1_307 since 12:00:03: "
                       "value out of range"}
        << 1;
    QTest::newRow("readout reads again")
        << QStringList{"2x Cp1_307 answers | - | no number in the reply",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: F1_Edit_HV reads again from Cp1_307 since 12:00:05 "
                       "(no reading for 2.0 s)"}
        << 1;
    // The readouts have their own start times: the first fails at 12:00:03 and again at :04,
    // giving 1.0 s, while the second has just failed at :04 and shows no duration yet.
    QTest::newRow("two readouts, two entries")
        << QStringList{"Cp1_307 answers | value out of range | -",
                       "Cp1_307 answers | value out of range | no number in the reply"}
        << QStringList{"Furnace 1: F1_Edit_LV gets no reading from Cp1_307 since 12:00:03 "
                       "(1.0 s): value out of range",
                       "Furnace 1: F1_Edit_HV gets no number from Cp1_307 since 12:00:04"}
        << 1;
    QTest::newRow("line dead")
        << QStringList{"14x Cp1_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:03 "
                       "(13.0 s): timeout"}
        << 1;
    // Fourteen failing rounds cover 12:00:03 to 12:00:16 and the first answer comes at :17, so the
    // outage is 14.0 s. In the row before, without an answer, the same rounds give 13.0 s, up to
    // the last failure.
    QTest::newRow("line dead, then answers")
        << QStringList{"14x Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) answers again since 12:00:17 "
                       "(not answering for 14.0 s)"}
        << 1;
    // A new reason for the same outage replaces the old one in the entry but leaves its start at
    // 12:00:03.
    QTest::newRow("device gone, then cannot be opened")
        << QStringList{"Cp1_307 closed: device gone | device gone | device gone",
                       "2x Cp1_307 closed: cannot open: No such file or directory | "
                       "cannot open: No such file or directory | "
                       "cannot open: No such file or directory"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:03 "
                       "(2.0 s): cannot open: No such file or directory"}
        << 1;
    // The readout's entry must give way when the line itself stops answering, since the line's
    // entry already accounts for the missing readings.
    QTest::newRow("readouts have no entries while their line is dead")
        << QStringList{"2x Cp1_307 answers | - | no number in the reply",
                       "3x Cp1_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:05 "
                       "(2.0 s): timeout"}
        << 1;
    // Nine polls from 12:00:03 to :11 fail at :06 and :08. With two failures close together the
    // entry speaks of the line failing now and then, not of its latest recovery.
    QTest::newRow("a line that hiccups is one entry")
        << QStringList{"3x Cp1_307 answers | - | -",
                       "Cp1_307 not answering: timeout | timeout | timeout",
                       "Cp1_307 answers | - | -",
                       "Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) fails now and then: failed 2 of the "
                       "last 9 polls, the latest at 12:00:08: timeout"}
        << 1;
    // A box put away comes back only for a change; in these the change is
    // another line's, and its count shows that a flush has run since.
    QTest::newRow("closed box stays closed while the line stays dead")
        << QStringList{"2x Cp1_307 not answering: timeout | timeout | timeout", "close",
                       "5x Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 closed: device gone | device gone | device gone",
                       "2x Cp2_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 2: Cp2_307 (/dev/ttyUSB1) not answering since 12:00:13 "
                       "(1.0 s): timeout"}
        << 2;
    // Changing the readout's problem from no number to out of range is not enough to bring the box
    // back; the second opening comes from the other line's failure at 12:00:11.
    QTest::newRow("closed box stays closed while the readout keeps failing")
        << QStringList{"2x Cp2_307 answers | - | no number in the reply", "close",
                       "5x Cp2_307 answers | - | no number in the reply",
                       "Cp2_307 answers | - | value out of range",
                       "2x Cp1_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:11 "
                       "(1.0 s): timeout"}
        << 2;
    QTest::newRow("closed box opens again when the line answers")
        << QStringList{"2x Cp1_307 not answering: timeout | timeout | timeout", "close",
                       "5x Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) answers again since 12:00:10 "
                       "(not answering for 7.0 s)"}
        << 2;
}

void TestInstrumentNotices::eachChangeToldOnce()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, told);
    QFETCH(int, boxes);
    // Declared before the notices that are built on it, so it is destroyed after them.
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    describeScriptLines(notices);
    QHash<QString, PolledLine> lines;
    const int boxesBefore = ErrorBox::notices().boxesOpened();

    for (const QString& step : script) {
        if (step == QLatin1String("close")) {
            QVERIFY(closeTheBox());
            continue;
        }
        int times = 1;
        QString round = step;
        static const QRegularExpression repeat(QStringLiteral("^(\\d+)x "));
        // A step such as "5x Cp1_307 answers | - | -" matches three characters, "5x ", giving
        // times 5 and the rest as the round. A step without a number is played once.
        if (const auto match = repeat.match(step); match.hasMatch()) {
            times = match.captured(1).toInt();
            round = step.mid(match.capturedLength());
        }
        for (int n = 0; n < times; ++n) {
            // The report comes first and the clock moves after it, so the clock ends one second
            // past the last report. Five failures from 12:00:03 are reported up to :07 and read
            // "(4.0 s)", although the clock then shows :08.
            notices.reported(roundOf(round, lines));
            clock.advance(1000);
        }
    }
    // Durations and counts reach the box through the event loop, so the text is polled until it
    // agrees. Openings are compared after that, when the awaited update has been shown.
    QTRY_COMPARE_WITH_TIMEOUT(boxLines(), told, kWaitMs);
    QCOMPARE(ErrorBox::notices().boxesOpened() - boxesBefore, boxes);
}

void TestInstrumentNotices::countsFollowAtMostOnceASecond()
{
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    describeScriptLines(notices);
    QHash<QString, PolledLine> lines;
    // The readouts are given values here so that the line's state alone produces the entry.
    const QString dead = QStringLiteral("Cp1_307 not answering: timeout | - | -");
    const QString entry = kCp1 + QStringLiteral(" not answering since 12:00:03%1: timeout");
    notices.reported(roundOf(dead, lines));
    // A new outage is in the box as soon as reported returns, with no event loop in between; it
    // has no duration yet, so %1 is filled with nothing.
    QCOMPARE(ErrorBox::notices().text(), entry.arg(QString()));
    // Without the event loop, as when rounds come faster than a second.
    for (int n = 0; n < 4; ++n) {
        clock.advance(1000);
        notices.reported(roundOf(dead, lines));
    }
    // Four more reports have moved the outage on to 4.0 s, but with no event loop run the text
    // must still be the first one. The wait that follows lets the single delayed update through.
    QCOMPARE(ErrorBox::notices().text(), entry.arg(QString()));
    QTRY_COMPARE_WITH_TIMEOUT(ErrorBox::notices().text(), entry.arg(" (4.0 s)"), kWaitMs);
    // Repeats the check after an update has been shown: the next one is delayed again and does not
    // come straight from reported.
    clock.advance(1000);
    notices.reported(roundOf(dead, lines));
    QCOMPARE(ErrorBox::notices().text(), entry.arg(" (4.0 s)"));
    QTRY_COMPARE_WITH_TIMEOUT(ErrorBox::notices().text(), entry.arg(" (5.0 s)"), kWaitMs);
}

void TestInstrumentNotices::flakyLineKeepsOneEntry_data()
{
    QTest::addColumn<int>("every"); // the line fails every so many polls
    QTest::addColumn<bool>("putsAway");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("last"); // the entry at the end, when the box stayed

    // Thirty minutes of one-second polls from 12:00:03, the first one failing.
    const QString down = QStringLiteral("12:00:03 ") + kCp1 +
                         QStringLiteral(" not answering since 12:00:03: timeout");
    // The first answer is at 12:00:04, but the box comes back at :06, with the third answer in a
    // row; the entry still dates the recovery from the first.
    const QString back = QStringLiteral("12:00:06 ") + kCp1 +
                         QStringLiteral(" answers again since 12:00:04 (not answering for 1.0 s)");
    // After the opening at 12:00:06 the continuing failures wait ten minutes, to 12:10:06. The
    // last 60 polls then hold 15 failures at one in four, or 10 at one in six, and poll 600, at
    // 12:10:03, is a failure in both cases.
    QTest::newRow("every 4th poll, box put away")
        << 4 << true
        << QStringList{down, back,
                       "12:10:06 " + kCp1 +
                           " fails now and then: failed 15 of the last 60 polls, the latest at "
                           "12:10:03: timeout"}
        << QString();
    QTest::newRow("every 6th poll, box put away")
        << 6 << true
        << QStringList{down, back,
                       "12:10:06 " + kCp1 +
                           " fails now and then: failed 10 of the last 60 polls, the latest at "
                           "12:10:03: timeout"}
        << QString();
    // The last failing poll is number 1796, which is 29 min 56 s after 12:00:03, so 12:29:59. At
    // one in six it is number 1794, so 12:29:57.
    QTest::newRow("every 4th poll, box left open")
        << 4 << false << QStringList{down}
        << kCp1 + " fails now and then: failed 15 of the last 60 polls, the latest at 12:29:59: "
                  "timeout";
    QTest::newRow("every 6th poll, box left open")
        << 6 << false << QStringList{down}
        << kCp1 + " fails now and then: failed 10 of the last 60 polls, the latest at 12:29:57: "
                  "timeout";
}

void TestInstrumentNotices::flakyLineKeepsOneEntry()
{
    QFETCH(int, every);
    QFETCH(bool, putsAway);
    QFETCH(QStringList, opened);
    QFETCH(QString, last);
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    describeScriptLines(notices);
    QHash<QString, PolledLine> lines;
    Operator person(putsAway);
    const QString fails = QStringLiteral("Cp1_307 not answering: timeout | timeout | timeout");
    const QString answers = QStringLiteral("Cp1_307 answers | - | -");
    for (int poll = 0; poll < 30 * 60; ++poll) {
        // Poll 0 satisfies the remainder test for any interval, so the run begins with a failure.
        notices.reported(roundOf(poll % every == 0 ? fails : answers, lines));
        QVERIFY(boxLines().size() <= 1);
        QVERIFY(person.look(clock));
        clock.advance(1000);
    }
    // Checked before the final wait, so the list holds what look saw during the run. The last
    // entry is compared just for the box left open, since a box put away shows nothing at the end.
    QCOMPARE(person.opened, opened);
    if (!putsAway)
        QTRY_COMPARE_WITH_TIMEOUT(boxLines(), QStringList{last}, kWaitMs);
}

void TestInstrumentNotices::outageAndItsEndAreTold_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("putsAway");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("last"); // the entry at the end, when the box stayed

    // From 12:00:00. Rounds of timeouts are long: two of them make 8.6 s.
    const QString down = QStringLiteral("12:00:03 ") + kCp1 +
                         QStringLiteral(" not answering since 12:00:03: timeout");
    // The failures are reported at 12:00:03.0 and 12:00:07.3, and the first answer at 12:00:11.6,
    // so 8.6 s pass. Clock times are shown without the fraction, hence 12:00:11.
    const QString back = kCp1 + QStringLiteral(" answers again since 12:00:11 (not answering for "
                                               "8.6 s)");
    const QStringList outage = {"3 answers 1000", "2 fails 4300", "3 answers 1000"};
    QTest::newRow("box left open") << outage << false << QStringList{down} << back;
    QTest::newRow("box put away during the outage")
        << outage << true << QStringList{down, "12:00:13 " + back} << QString();
    // The clock stands at 12:00:14.6 after the first three steps; 700 s more make 12:11:54.6, over
    // ten minutes since the opening at 12:00:13, so the failure is told on the spot. Its recovery
    // soon after does not open the box again.
    QTest::newRow("another outage ten minutes on is told at once")
        << outage + QStringList{"700 answers 1000", "1 fails 4300", "3 answers 1000"} << true
        << QStringList{down, "12:00:13 " + back,
                       "12:11:54 " + kCp1 + " not answering since 12:11:54: timeout"}
        << QString();
    // The second outage starts at 12:01:54.6 and ends 4.3 s later, at 12:01:58.9, all within ten
    // minutes of the opening at 12:00:13. When the box may open again, the entry tells the
    // recovery, with its own start time and not that of the opening.
    QTest::newRow("another outage soon after waits for the ten minutes")
        << outage +
               QStringList{"100 answers 1000", "1 fails 4300", "3 answers 1000", "600 answers 1000"}
        << true
        << QStringList{down, "12:00:13 " + back,
                       "12:10:13 " + kCp1 +
                           " answers again since 12:01:58 (not answering for 4.3 s)"}
        << QString();
}

void TestInstrumentNotices::outageAndItsEndAreTold()
{
    QFETCH(QStringList, script);
    QFETCH(bool, putsAway);
    QFETCH(QStringList, opened);
    QFETCH(QString, last);
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)));
    InstrumentNotices notices(clock);
    describeScriptLines(notices);
    QHash<QString, PolledLine> lines;
    Operator person(putsAway);
    for (const QString& text : script) {
        const PaceStep step = paceStep(text);
        for (int n = 0; n < step.rounds; ++n) {
            notices.reported(roundOf(step.fails ? QStringLiteral("Cp1_307 not answering: timeout | "
                                                                 "timeout | timeout")
                                                : QStringLiteral("Cp1_307 answers | - | -"),
                                     lines));
            QVERIFY(person.look(clock));
            // The clock moves by the length of the round just reported, so the time of the next
            // report shows how long a round of timeouts took.
            clock.advance(step.roundMs);
        }
    }
    QCOMPARE(person.opened, opened);
    if (!putsAway)
        QTRY_COMPARE_WITH_TIMEOUT(boxLines(), QStringList{last}, kWaitMs);
}

void TestInstrumentNotices::oneTimeNotices_data()
{
    QTest::addColumn<QString>("port");
    // "late 2/700": 2 late replies, the latest 700 ms after its request;
    // "round 1300/1250": the round's time and the line's own work in it;
    // "close": the operator puts the box away.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("boxes");

    // poll_ms 250, timeout_ms 300; rounds one second apart.
    QTest::newRow("answered late")
        << "Cp1_307" << QStringList{"late 0/-1", "late 1/700", "late 1/700"}
        << QStringList{"Cp1_307 answered up to 700 ms late; timeout_ms is 300"} << 1;
    // The box stays open, so its entry takes on the larger lateness without another opening; from
    // one second up it is worded in seconds, 1200 ms as "1.2 s".
    QTest::newRow("later lateness follows in sight")
        << "Cp1_307" << QStringList{"late 1/700", "late 2/700", "late 3/1200"}
        << QStringList{"Cp1_307 answered up to 1.2 s late; timeout_ms is 300"} << 1;
    QTest::newRow("late told once a run")
        << "Cp1_307" << QStringList{"late 1/700", "close", "late 2/900", "late 3/1200"}
        << QStringList{} << 1;
    QTest::newRow("cannot keep poll_ms")
        << "Cp3_tc" << QStringList{"round 1300/1300", "round 1300/1300", "round 1300/1300"}
        << QStringList{"Cp3_tc takes 1.3 s a round; poll_ms is 250"} << 1;
    // Work of 270 ms exceeds the 250 ms poll time, and below one second the entry gives
    // milliseconds.
    QTest::newRow("cannot keep poll_ms, under a second")
        << "Cp3_tc" << QStringList{"round 270/270", "round 280/270", "round 270/270"}
        << QStringList{"Cp3_tc takes 270 ms a round; poll_ms is 250"} << 1;
    // The notice needs three slow rounds in a row; the 200 ms round starts the count again,
    // leaving two before it and two after.
    QTest::newRow("two slow rounds are a moment")
        << "Cp3_tc"
        << QStringList{"round 1300/1300", "round 1300/1300", "round 200/200", "round 1300/1300",
                       "round 1300/1300"}
        << QStringList{} << 0;
    // The round lasts 2400 ms but holds 200 ms of work, which fits into 250 ms, so the work and
    // not the whole round is held against poll_ms.
    QTest::newRow("waits after failures are not the line's pace")
        << "Cp3_tc"
        << QStringList{"round 2400/200", "round 2400/200", "round 2400/200", "round 2400/200"}
        << QStringList{} << 0;
    QTest::newRow("slow told once a run")
        << "Cp3_tc" << QStringList{"round 1300/1300", "round 1300/1300", "round 1300/1300", "close",
                                   "round 1500/1500", "round 1500/1500", "round 1500/1500"}
        << QStringList{} << 1;
}

void TestInstrumentNotices::oneTimeNotices()
{
    QFETCH(QString, port);
    QFETCH(QStringList, script);
    QFETCH(QStringList, told);
    QFETCH(int, boxes);
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    notices.describe(port, QStringLiteral("Furnace 1"), QStringLiteral("/dev/ttyUSB0"));
    const int boxesBefore = ErrorBox::notices().boxesOpened();
    PolledLine line(port);
    line.report.pollMs = 250;
    for (const QString& step : script) {
        if (step == QLatin1String("close")) {
            QVERIFY(closeTheBox());
            continue;
        }
        // Takes what follows the first blank and splits it at the slash: "late 2/700" gives 2 and
        // 700, "round 1300/1250" gives 1300 and 1250.
        const QStringList figures = step.section(u' ', 1).split(u'/');
        if (step.startsWith(QLatin1String("late "))) {
            line.report.counts.late = figures[0].toInt();
            line.report.timing.latenessMs = line.report.timing.mostLatenessMs = figures[1].toInt();
        } else {
            line.report.timing.roundMs = figures[0].toInt();
            line.report.timing.workMs = figures[1].toInt();
        }
        // The line answers with good readings throughout, so anything in the box comes from
        // lateness or pace and not from a failure.
        notices.reported(line.next(LineState::Answering, QString(), {QString(), QString()}));
        clock.advance(1000);
    }
    // A box put away would have come back at once.
    QCOMPARE(ErrorBox::notices().isOpen(), !told.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(boxLines(), told, kWaitMs);
    QCOMPARE(ErrorBox::notices().boxesOpened() - boxesBefore, boxes);
}

void TestInstrumentNotices::everyEntryInSight_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::newRow("thirteen dead lines") << 13;
    QTest::newRow("more than half a screen of them") << 60;
}

void TestInstrumentNotices::everyEntryInSight()
{
    QFETCH(int, lineCount);
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    const int boxesBefore = ErrorBox::notices().boxesOpened();
    QStringList told;
    for (int n = 1; n <= lineCount; ++n) {
        const QString port = QStringLiteral("Line%1").arg(n);
        notices.describe(port, QStringLiteral("Furnace %1").arg((n - 1) % 4 + 1),
                         QStringLiteral("/dev/ttyUSB%1").arg(n));
        told << QStringLiteral("Furnace %1: Line%2 (/dev/ttyUSB%2) not answering since 12:00:03 "
                               "(1.0 s): cannot open: No such file or directory")
                    .arg((n - 1) % 4 + 1)
                    .arg(n);
    }
    // The first pass opens the outages at 12:00:03 and the second, one second later, changes the
    // reasons. The lines must keep one entry apiece, dated from the first pass and 1.0 s long, in
    // one box opened once.
    for (const char* reason : {"device gone", "cannot open: No such file or directory"}) {
        for (int n = 1; n <= lineCount; ++n) {
            LineReport report;
            report.port = QStringLiteral("Line%1").arg(n);
            report.state = LineState::Closed;
            report.reason = QLatin1String(reason);
            notices.reported(report);
        }
        clock.advance(1000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxLines(), told, kWaitMs);
    QCOMPARE(ErrorBox::notices().boxesOpened() - boxesBefore, 1);

    // However many, the box fits the screen; its text scrolls instead.
    QMessageBox* box = ErrorBox::notices().box();
    // The frame's size and position are not settled until the window system has shown the window,
    // so the geometry is read after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // The available area leaves out what the desktop keeps for itself, such as a task bar, and the
    // box is measured with its window frame.
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(
        box->frameGeometry().height() <= screen.height(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(box->frameGeometry().height()).arg(screen.height())));
    QVERIFY(box->frameGeometry().width() <= screen.width());
    auto* text = box->findChild<QScrollArea*>(QStringLiteral("BoxText"));
    QVERIFY(text);
    // A scroll bar whose maximum is 0 has nothing to scroll. Sixty entries must overflow the text
    // area, while thirteen may or may not fit, depending on the screen.
    if (lineCount == 60)
        QVERIFY(text->verticalScrollBar()->maximum() > 0);
}

void TestInstrumentNotices::oneOffMessagesStayBounded()
{
    ErrorBox& box = ErrorBox::notices();
    box.reportLine(QStringLiteral("test/first"), QStringLiteral("a kept line"));
    // Of twenty one-off messages the last eight, 13 to 20, stay. Lines given with a key are
    // outside that limit: the first is older than the messages that were dropped and is still
    // there.
    for (int n = 1; n <= 20; ++n)
        box.report(QStringLiteral("message %1").arg(n));
    box.reportLine(QStringLiteral("test/second"), QStringLiteral("another kept line"));
    QStringList expected = {"a kept line"};
    for (int n = 13; n <= 20; ++n)
        expected << QStringLiteral("message %1").arg(n);
    expected << "another kept line";
    // The order must be that of arrival, with kept lines and messages mixed, not grouped by kind.
    QCOMPARE(boxLines(), expected);
}

// Creates the application object that the box's widgets need and runs the tests. The .moc file is
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestInstrumentNotices)
#include "tst_instrumentnotices.moc"
