#include "support/ManualClock.h"

#include "core/time/DateTimeText.h"
#include "ui/window/ProcessThread.h"

#include <QLocale>
#include <QTest>

#include <atomic>

using namespace zel;
using zel::test::ManualClock;

// The clock thread by itself: which readings of the clock reach the main
// thread, and when.
class TestClockThread : public QObject
{
    Q_OBJECT
private slots:
    void handsOverEachShownChange_data();
    void handsOverEachShownChange();
};

namespace {

// The texts as the main thread receives them.
class TextLog : public QObject
{
public:
    void take(const QString& text) { texts.append(text); }
    QStringList texts;
};

// Runs the clock thread until the fixture goes.
struct RunningClockThread
{
    RunningClockThread(ManualClock& clock, TextLog& log)
        : thread(closing, clock, QLocale::system(), true), m_clock(clock)
    {
        QObject::connect(&thread, &ProcessThread::clockText, &log, &TextLog::take);
        thread.start();
    }
    ~RunningClockThread()
    {
        closing = true;
        m_clock.release();
        thread.waitForEnd();
    }

    // Returns once the thread has read the clock in a pass begun after this
    // call, and holds it inside that reading until release().
    void catchReading()
    {
        // A reader let go of before is out of its wait first: held again
        // at once, it would stay in the same reading.
        QTRY_COMPARE(m_clock.readersHeld(), 0);
        m_clock.hold();
        QTRY_COMPARE(m_clock.readersHeld(), 1);
    }

    std::atomic<bool> closing{false};
    ProcessThread thread;

private:
    ManualClock& m_clock;
};

} // namespace

void TestClockThread::handsOverEachShownChange_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<qint64>("moveMs");
    QTest::addColumn<bool>("newText");

    QTest::newRow("later in the same second") << QTime(8, 30, 5, 100) << qint64(850) << false;
    QTest::newRow("the next second, just") << QTime(8, 30, 5, 990) << qint64(20) << true;
    QTest::newRow("to midnight: the date alone") << QTime(23, 59, 59, 995) << qint64(10) << true;
    QTest::newRow("set back an hour") << QTime(8, 30, 5, 500) << qint64(-3'600'000) << true;
    QTest::newRow("set back within the second") << QTime(8, 30, 5, 900) << qint64(-800) << false;
}

void TestClockThread::handsOverEachShownChange()
{
    QFETCH(QTime, start);
    QFETCH(qint64, moveMs);
    QFETCH(bool, newText);

    const QDateTime first(QDate(2026, 12, 16), start);
    const DateTimeTextFormatter formatter(QLocale::system());
    ManualClock clock(first);
    TextLog log;
    RunningClockThread running(clock, log);
    QTRY_COMPARE(log.texts, QStringList{formatter.format(first)});

    // Passes that read the same moment hand nothing over.
    for (int pass = 0; pass < 3; ++pass) {
        running.catchReading();
        clock.release();
    }

    // The clock moves while the thread is inside a reading: that very pass
    // sees the new moment, and its text is on its way before the next pass
    // reads the clock again.
    running.catchReading();
    clock.advance(moveMs);
    clock.release();
    running.catchReading();
    QCoreApplication::sendPostedEvents();
    QStringList expected{formatter.format(first)};
    if (newText)
        expected.append(formatter.format(first.addMSecs(moveMs)));
    QCOMPARE(log.texts, expected);
    QVERIFY(!newText || log.texts[0] != log.texts[1]);
    clock.release();
}

QTEST_MAIN(TestClockThread)
#include "tst_clockthread.moc"
