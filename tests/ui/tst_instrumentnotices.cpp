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

constexpr int kWaitMs = 5000;
const QString kNoNumber = QStringLiteral("no number in the reply");

// The lines the scripts speak of, each with its two readouts.
struct ScriptLine
{
    const char* port;
    const char* who;
    const char* device;
    int firstReadout;
    const char* readouts[2];
};
const ScriptLine kLines[] = {
    {"Cp1_307", "Furnace 1", "/dev/ttyUSB0", 0, {"F1_Edit_LV", "F1_Edit_HV"}},
    {"Cp2_307", "Furnace 2", "/dev/ttyUSB1", 2, {"F2_Edit_LV", "F2_Edit_HV"}},
};

// One round of a line, as a script says it:
//   "Cp1_307 answers | - | no number in the reply"
//   "Cp1_307 not answering: timeout | timeout | timeout"
//   "Cp1_307 closed: cannot open: No such file or directory | ... | ..."
// a readout's "-" being a value; "3x " ahead of it repeats the round.
LineReport roundOf(const QString& text)
{
    const QStringList parts = text.split(QStringLiteral(" | "));
    Q_ASSERT(parts.size() == 3);
    const QString head = parts[0];
    const qsizetype space = head.indexOf(u' ');
    LineReport report;
    report.port = head.left(space);
    const QString state = head.mid(space + 1);
    const qsizetype colon = state.indexOf(QStringLiteral(": "));
    const QString word = colon < 0 ? state : state.left(colon);
    report.reason = colon < 0 ? QString() : state.mid(colon + 2);
    report.state = word == QLatin1String("answers")         ? LineState::Answering
                   : word == QLatin1String("not answering") ? LineState::NotAnswering
                                                            : LineState::Closed;
    int first = -1;
    for (const ScriptLine& line : kLines) {
        if (report.port == QLatin1String(line.port))
            first = line.firstReadout;
    }
    Q_ASSERT(first >= 0);
    for (int r = 0; r < 2; ++r) {
        const QString problem = parts[r + 1] == QLatin1String("-") ? QString() : parts[r + 1];
        report.updates.append(ReadoutUpdate{first + r, problem.isEmpty(), 1.0, problem});
    }
    return report;
}

QStringList boxLines()
{
    const QString text = ErrorBox::notices().text();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void describeScriptLines(InstrumentNotices& notices)
{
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
    ErrorBox::notices().closeBox();
    return QTest::qWaitFor([] { return !ErrorBox::notices().isOpen(); }, kWaitMs);
}

} // namespace

// What the notice box tells of instrument lines fed round by round.
class TestInstrumentNotices : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachChangeToldOnce_data();
    void eachChangeToldOnce();
    void countsFollowAtMostOnceASecond();
    void everyEntryInSight_data();
    void everyEntryInSight();
    void oneOffMessagesStayBounded();
};

void TestInstrumentNotices::init()
{
    QVERIFY(!ErrorBox::notices().isOpen());
}

void TestInstrumentNotices::cleanup()
{
    QVERIFY(closeTheBox());
}

void TestInstrumentNotices::eachChangeToldOnce_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("boxes");

    // Rounds one second apart from 12:00:03.
    QTest::newRow("readout without a number on an answering line")
        << QStringList{"5x Cp1_307 answers | - | no number in the reply"}
        << QStringList{"Furnace 1: F1_Edit_HV gets no number from Cp1_307 since 12:00:03 "
                       "(5 polls)"}
        << 1;
    QTest::newRow("readout failing every other round")
        << QStringList{"Cp1_307 answers | - | no number in the reply", "Cp1_307 answers | - | -",
                       "Cp1_307 answers | - | no number in the reply", "Cp1_307 answers | - | -",
                       "Cp1_307 answers | - | no number in the reply", "Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: F1_Edit_HV gets no number from Cp1_307 since 12:00:03 "
                       "(3 polls)"}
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
                       "(2 polls missed)"}
        << 1;
    QTest::newRow("two readouts, two entries")
        << QStringList{"Cp1_307 answers | value out of range | -",
                       "Cp1_307 answers | value out of range | no number in the reply"}
        << QStringList{"Furnace 1: F1_Edit_LV gets no reading from Cp1_307 since 12:00:03: "
                       "value out of range (2 polls)",
                       "Furnace 1: F1_Edit_HV gets no number from Cp1_307 since 12:00:04"}
        << 1;
    QTest::newRow("line dead")
        << QStringList{"14x Cp1_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:03: "
                       "timeout (14 polls missed)"}
        << 1;
    QTest::newRow("line dead, then answers")
        << QStringList{"14x Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) answers again since 12:00:17 "
                       "(14 polls missed)"}
        << 1;
    QTest::newRow("device gone, then cannot be opened")
        << QStringList{"Cp1_307 closed: device gone | device gone | device gone",
                       "2x Cp1_307 closed: cannot open: No such file or directory | "
                       "cannot open: No such file or directory | "
                       "cannot open: No such file or directory"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:03: "
                       "cannot open: No such file or directory (3 polls missed)"}
        << 1;
    QTest::newRow("readouts have no entries while their line is dead")
        << QStringList{"2x Cp1_307 answers | - | no number in the reply",
                       "3x Cp1_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:05: "
                       "timeout (3 polls missed)"}
        << 1;
    QTest::newRow("a line that hiccups is one failure")
        << QStringList{"3x Cp1_307 answers | - | -",
                       "Cp1_307 not answering: timeout | timeout | timeout",
                       "Cp1_307 answers | - | -",
                       "Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) answers again since 12:00:09 "
                       "(2 polls missed)"}
        << 1;
    // A box put away comes back only for a change; in these the change is
    // another line's, and its count shows that a flush has run since.
    QTest::newRow("closed box stays closed while the line stays dead")
        << QStringList{"2x Cp1_307 not answering: timeout | timeout | timeout", "close",
                       "5x Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 closed: device gone | device gone | device gone",
                       "2x Cp2_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 2: Cp2_307 (/dev/ttyUSB1) not answering since 12:00:13: "
                       "timeout (2 polls missed)"}
        << 2;
    QTest::newRow("closed box stays closed while the readout keeps failing")
        << QStringList{"2x Cp2_307 answers | - | no number in the reply", "close",
                       "5x Cp2_307 answers | - | no number in the reply",
                       "Cp2_307 answers | - | value out of range",
                       "2x Cp1_307 not answering: timeout | timeout | timeout"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:11: "
                       "timeout (2 polls missed)"}
        << 2;
    QTest::newRow("closed box opens again when the line answers")
        << QStringList{"2x Cp1_307 not answering: timeout | timeout | timeout", "close",
                       "5x Cp1_307 not answering: timeout | timeout | timeout",
                       "3x Cp1_307 answers | - | -"}
        << QStringList{"Furnace 1: Cp1_307 (/dev/ttyUSB0) answers again since 12:00:10 "
                       "(7 polls missed)"}
        << 2;
}

void TestInstrumentNotices::eachChangeToldOnce()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, told);
    QFETCH(int, boxes);
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    describeScriptLines(notices);
    const int boxesBefore = ErrorBox::notices().boxesOpened();

    for (const QString& step : script) {
        if (step == QLatin1String("close")) {
            QVERIFY(closeTheBox());
            continue;
        }
        int times = 1;
        QString round = step;
        static const QRegularExpression repeat(QStringLiteral("^(\\d+)x "));
        if (const auto match = repeat.match(step); match.hasMatch()) {
            times = match.captured(1).toInt();
            round = step.mid(match.capturedLength());
        }
        for (int n = 0; n < times; ++n) {
            notices.reported(roundOf(round));
            clock.advance(1000);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxLines(), told, kWaitMs);
    QCOMPARE(ErrorBox::notices().boxesOpened() - boxesBefore, boxes);
}

void TestInstrumentNotices::countsFollowAtMostOnceASecond()
{
    ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0, 3)));
    InstrumentNotices notices(clock);
    describeScriptLines(notices);
    const LineReport dead = roundOf(QStringLiteral("Cp1_307 not answering: timeout | - | -"));
    const QString first =
        QStringLiteral("Furnace 1: Cp1_307 (/dev/ttyUSB0) not answering since 12:00:03: timeout");
    notices.reported(dead);
    QCOMPARE(ErrorBox::notices().text(), first);
    // Without the event loop, as when rounds come faster than a second.
    for (int n = 0; n < 4; ++n)
        notices.reported(dead);
    QCOMPARE(ErrorBox::notices().text(), first);
    QTRY_COMPARE_WITH_TIMEOUT(ErrorBox::notices().text(), first + " (5 polls missed)", kWaitMs);
    notices.reported(dead);
    QCOMPARE(ErrorBox::notices().text(), first + " (5 polls missed)");
    QTRY_COMPARE_WITH_TIMEOUT(ErrorBox::notices().text(), first + " (6 polls missed)", kWaitMs);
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
        told << QStringLiteral("Furnace %1: Line%2 (/dev/ttyUSB%2) not answering since 12:00:03: "
                               "cannot open: No such file or directory (2 polls missed)")
                    .arg((n - 1) % 4 + 1)
                    .arg(n);
    }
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
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(
        box->frameGeometry().height() <= screen.height(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(box->frameGeometry().height()).arg(screen.height())));
    QVERIFY(box->frameGeometry().width() <= screen.width());
    auto* text = box->findChild<QScrollArea*>(QStringLiteral("BoxText"));
    QVERIFY(text);
    if (lineCount == 60)
        QVERIFY(text->verticalScrollBar()->maximum() > 0);
}

void TestInstrumentNotices::oneOffMessagesStayBounded()
{
    ErrorBox& box = ErrorBox::notices();
    box.reportLine(QStringLiteral("test/first"), QStringLiteral("a kept line"));
    for (int n = 1; n <= 20; ++n)
        box.report(QStringLiteral("message %1").arg(n));
    box.reportLine(QStringLiteral("test/second"), QStringLiteral("another kept line"));
    QStringList expected = {"a kept line"};
    for (int n = 13; n <= 20; ++n)
        expected << QStringLiteral("message %1").arg(n);
    expected << "another kept line";
    QCOMPARE(boxLines(), expected);
}

QTEST_MAIN(TestInstrumentNotices)
#include "tst_instrumentnotices.moc"
