// What the console's live readouts leave in the run history: a row when
// the text a row logs changes, none while it stays; its start, close and
// lines; and nothing at all without an instruments file.

#include "support/ConsoleFixture.h"

#include "core/history/HistorySettings.h"
#include "history/HistoryRecorder.h"
#include "instruments/InstrumentThread.h"
#include "ui/instruments/LiveInstruments.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

using namespace zel;
using zel::test::ConsoleFixture;

namespace {

// Upper limit in milliseconds for flush(); running out of it makes the QVERIFY around the call
// fail.
constexpr int kFlushMs = 30000;

// One readout of furnace 1 on a line whose device never opens: only the
// reports a test gives reach it.
bool writeDeadLine(const QString& dir, const QString& suffix, const QString& extra = {})
{
    // Both texts go in through one arg() call, so a percent sign in extra would not be taken for a
    // place marker. The doubled backslash puts the two characters \r into the file, not a carriage
    // return. extra comes last, after the end of the request line, so it may open a section of its
    // own.
    QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
    return file.open(QIODevice::WriteOnly) &&
           file.write(QStringLiteral("[Cp1_307]\ndevice=/nonexistent/dead\nprotocol=ascii\n"
                                     "[F1_Edit_%1]\nport=Cp1_307\nrequest=RD\\r\n%2")
                          .arg(suffix, extra)
                          .toLatin1()) > 0;
}

// A round of the line; NaN: the readout has no current reading.
LineReport reportOf(double value, LineState state = LineState::Answering)
{
    LineReport report;
    report.port = QStringLiteral("Cp1_307");
    report.state = state;
    if (state != LineState::Answering)
        report.reason = QStringLiteral("timeout");
    ReadoutUpdate update;
    // The file written above has one readout on the line, so index 0 is the one that exists.
    update.index = 0;
    update.current = !std::isnan(value);
    // NaN never travels in the report: a missing reading goes as value 0 with current false, so
    // the flag has to be looked at first.
    update.value = std::isnan(value) ? 0 : value;
    report.updates = {update};
    return report;
}

using Rows = QList<QVariantList>;

// Gives an empty list when the file does not open or the query fails, so a comparison with
// expected rows then fails rather than passes.
Rows rowsOf(const QString& path, const QString& sql)
{
    Rows rows;
    // The inner block destroys the query and the database handle before removeDatabase(), which
    // needs the connection to be out of use. The name is then free for the next call.
    const QString name = QStringLiteral("peek");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(sql)) {
            while (query.next()) {
                QVariantList row;
                // A NULL column comes from the driver as a null of some type, which need not equal
                // a plain QVariant(). Turning it into one lets the expected tables write
                // QVariant() for NULL.
                for (int i = 0; i < query.record().count(); ++i)
                    row << (query.value(i).isNull() ? QVariant() : query.value(i));
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

class TestHistoryRecording : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, failed ones included.
    void cleanup() { zel::test::closeAllBoxes(); }
    void changedTextsBecomeRows_data();
    void changedTextsBecomeRows();
    void startCloseAndLinesAreEvents();
    void withoutTheFileNoHistory();
    void databaseNoneKeepsNoHistory();
};

// The first case shows the rule: 850.2, 850.4 and 849.6 all read 850 once rounded, so one row at
// second 1 stands for three reports, and 851.0 adds the next at second 4.
void TestHistoryRecording::changedTextsBecomeRows_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QList<double>>("values"); // one report each, a second apart; NaN: none
    QTest::addColumn<Rows>("rows");            // seconds after the start, value

    const double none = qQNaN();
    // The first row of each is the readout's state at start: no reading.
    QTest::newRow("TC1: only what the text tells")
        << "TC1" << QList<double>{850.2, 850.4, 849.6, 851.0}
        << Rows{{0, QVariant()}, {1, 850}, {4, 851}};
    // The second missing report adds nothing. The return to 20 gets a row although 20 was logged
    // before, as the comparison is with the latest state, not the latest number.
    QTest::newRow("TC1: no reading and back")
        << "TC1" << QList<double>{20.0, none, none, 20.0}
        << Rows{{0, QVariant()}, {1, 20}, {2, QVariant()}, {4, 20}};
    // 1.234e-3 and 1.2349e-3 share the text of 1.23e-3, and 1.236e-3 rounds up to 1.24e-3. The
    // stored number is the rounded one. A reading of -1 is logged as no reading.
    QTest::newRow("LV: two decimals of the mantissa")
        << "LV" << QList<double>{1.234e-3, 1.2349e-3, 1.236e-3, -1.0}
        << Rows{{0, QVariant()}, {1, 1.23e-3}, {3, 1.24e-3}, {4, QVariant()}};
    // The two large values must stay apart in the history even where the display shows hashes for
    // both. 234567.2 rounds to the value already logged and adds no row.
    QTest::newRow("GF: hashes shown, the value kept")
        << "GF" << QList<double>{123456.0, 234567.0, 234567.2}
        << Rows{{0, QVariant()}, {1, 123456}, {2, 234567}};
}

void TestHistoryRecording::changedTextsBecomeRows()
{
    QFETCH(QString, suffix);
    QFETCH(QList<double>, values);
    QFETCH(Rows, rows);

    // A QVERIFY that fails inside the lambda marks the test failed but returns from the lambda
    // alone; the check on live below is what stops the test then.
    ConsoleFixture f([&](const QString& dir) { QVERIFY(writeDeadLine(dir, suffix)); });
    LiveInstruments* live = f.module()->liveInstruments();
    QVERIFY(live && live->history());
    const qint64 start = f.clock.now().toMSecsSinceEpoch();
    for (double value : values) {
        // The clock moves before the report, so report number n falls n seconds after start and
        // second 0 is left to the row written at startup.
        f.clock.advance(1000);
        emit live->thread()->lineReported(reportOf(value));
    }
    // Rows may still be waiting in the recorder; the file is read after flush() has reported them
    // written.
    QVERIFY(live->history()->flush(kFlushMs));
    const QString path = f.workDir.filePath(QStringLiteral("history.sqlite"));
    Rows found;
    for (const QVariantList& row : rowsOf(
             path, QStringLiteral("SELECT t, furnace, readout, value FROM readings ORDER BY t"))) {
        QCOMPARE(row[1].toInt(), 1);
        QCOMPARE(row[2].toString(), QStringLiteral("Edit_") + suffix);
        found << QVariantList{(row[0].toLongLong() - start) / 1000, row[3]};
    }
    // The sizes have to match before the loop, which indexes both lists by the same i.
    QCOMPARE(found.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(found[i][0].toLongLong(), rows[i][0].toLongLong());
        QCOMPARE(found[i][1].isNull(), rows[i][1].isNull());
        if (!rows[i][1].isNull())
            QCOMPARE(found[i][1].toDouble(), rows[i][1].toDouble());
    }
}

void TestHistoryRecording::startCloseAndLinesAreEvents()
{
    ConsoleFixture f(
        [](const QString& dir) { QVERIFY(writeDeadLine(dir, QStringLiteral("TC1"))); });
    LiveInstruments* live = f.module()->liveInstruments();
    QVERIFY(live && live->history());
    InstrumentThread* thread = live->thread();
    emit thread->lineReported(reportOf(25.0));
    // Two failed rounds in a row must give one event: what is logged is the change of the line's
    // state, not each report.
    emit thread->lineReported(reportOf(qQNaN(), LineState::NotAnswering));
    emit thread->lineReported(reportOf(qQNaN(), LineState::NotAnswering));
    emit thread->lineReported(reportOf(26.0));
    // Closing the console writes what waits.
    ConsoleFixture::app()->releaseForms();
    const QString path = f.workDir.filePath(QStringLiteral("history.sqlite"));
    // The test never advances the clock, so time cannot order these events; rowid gives the order
    // in which they were inserted.
    QCOMPARE(rowsOf(path, QStringLiteral("SELECT furnace, kind, text FROM events ORDER BY rowid")),
             (Rows{{QVariant(), "start", "console started"},
                   {1, "line", "Cp1_307 (/nonexistent/dead) not answering: timeout"},
                   {1, "line", "Cp1_307 (/nonexistent/dead) answers again"},
                   {QVariant(), "close", "console closed"}}));
    // After the close the readout's value is not known.
    QCOMPARE(rowsOf(path, QStringLiteral("SELECT value FROM readings ORDER BY t DESC LIMIT 1")),
             (Rows{{QVariant()}}));
}

void TestHistoryRecording::withoutTheFileNoHistory()
{
    // No setup function is given, so no instruments.ini is written and the console has no live
    // instruments.
    ConsoleFixture f;
    QVERIFY(!f.module()->liveInstruments());
    f.tick(1);
    QCoreApplication::processEvents();
    ConsoleFixture::app()->releaseForms();
    // The pattern also catches side files SQLite may put beside a database, such as
    // history.sqlite-journal.
    QCOMPARE(QDir(f.workDir.path()).entryList({QStringLiteral("history*")}, QDir::Files),
             QStringList{});
}

// Differs from a missing instruments file: the live readouts exist and take reports, and the
// recorder alone is absent.
void TestHistoryRecording::databaseNoneKeepsNoHistory()
{
    ConsoleFixture f([](const QString& dir) {
        QVERIFY(writeDeadLine(dir, QStringLiteral("TC1"),
                              QStringLiteral("[history]\ndatabase=none\n")));
    });
    LiveInstruments* live = f.module()->liveInstruments();
    QVERIFY(live);
    QVERIFY(!live->history());
    // A report that arrives with no recorder must be taken without creating a file.
    emit live->thread()->lineReported(reportOf(25.0));
    ConsoleFixture::app()->releaseForms();
    QCOMPARE(QDir(f.workDir.path()).entryList({QStringLiteral("history*")}, QDir::Files),
             QStringList{});
}

ZEL_WIDGET_TEST_MAIN(TestHistoryRecording)
#include "tst_historyrecording.moc"
