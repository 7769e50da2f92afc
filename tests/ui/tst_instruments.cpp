/*
 * Runs the whole console against instrument readings and compares what the operator sees with what
 * is logged, drawn and exported. Readings arrive in one of two ways: from a simulator process on
 * pseudo-terminals, or from reports the test emits itself while the instruments file names a
 * device that cannot be opened. In both cases a callback given to the fixture prepares the working
 * directory before the console starts there. A tick of a furnace then adds a table row and a chart
 * point, so the usual order is reading, readout check, tick, row and chart check. The error boxes
 * are shared by the tests and are closed after each one.
 */
#include "support/ConsoleFixture.h"
#include "support/ExportedRows.h"

#include "core/export/LogFileExport.h"
#include "core/sampling/NumberParsing.h"
#include "instruments/InstrumentThread.h"
#include "ui/chart/TrendChart.h"
#include "ui/instruments/LiveInstruments.h"
#include "ui/safety/ErrorBox.h"
#include "ui/widgets/LogTableModel.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace zel;
using zel::test::ConsoleFixture;

namespace {

// An upper bound, not a delay: the waits below end as soon as their condition holds, so a long
// limit costs time only when a test fails.
constexpr int kWaitMs = 30000;

// The readouts of a furnace page with their initial texts, written out.
const QList<std::pair<const char*, const char*>> kReadouts = {
    {"LV", "7.60E+02"}, {"HV", "7.60E+01"}, {"GF", "0000"},  {"TPS", "38000"}, {"TC1", "0000"},
    {"TC2", "0000"},    {"TC3", "0000"},    {"TC4", "0000"}, {"TCC", "0000"},  {"Z1l", "000"},
    {"Z1r", "000"},     {"Z2l", "000"},     {"Z2r", "000"},  {"Z3l", "000"},   {"Z3r", "000"}};

// Looks the field up by object name, "F1_Edit_LV" for furnace 1 and "LV". An unknown name gives
// null, and callers use the result unchecked, so the suffix has to be one the form has.
QLineEdit* readout(ConsoleFixture& f, int furnace, const char* suffix)
{
    return f.form()->findChild<QLineEdit*>(
        QStringLiteral("F%1_Edit_%2").arg(furnace).arg(QLatin1String(suffix)));
}

// A reading in its readout's form: "1.23E-05", "0853", "27000", "042".
bool isReading(const QString& text, const QString& initial)
{
    // One digit, two decimals and an exponent of two digits or more, so "1.00E+100" matches as
    // well as "1.23E-05".
    static const QRegularExpression scientific(QStringLiteral("^-?\\d\\.\\d\\dE[+-]\\d\\d+$"));
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    // The initial text picks the form: of the readouts listed above, only LV and HV have an 'E' in
    // theirs.
    if (initial.contains(u'E'))
        return scientific.match(text).hasMatch();
    // Dashes and hashes fail here too, so a lost or too wide value does not count as a reading.
    if (!whole.match(text).hasMatch())
        return false;
    // "0000" and "000" fill their width, a minus sign taking one of its places.
    return !initial.startsWith(u'0') || text.size() == initial.size();
}

// Descriptors of serial devices this process holds open.
QStringList openTerminals()
{
    // Holds the terminals' names, not descriptor numbers, since a number may differ from one
    // opening to the next. A terminal held through two descriptors is listed twice.
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links to whatever is open. QDir::System takes in those that lead to device
    // files.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(QLatin1String("/dev/pts/")) ||
            target.startsWith(QLatin1String("/dev/tty")))
            held << target;
    }
    // Sorted so that two lists can be compared whatever order the directory gives.
    held.sort();
    return held;
}

// The instrument simulator, run in the console's working directory.
class Simulator
{
public:
    explicit Simulator(QString dir) : m_dir(std::move(dir)) {}
    // Also covers a test that a failed check has ended early: the child does not outlive it.
    ~Simulator() { stop(); }

    // Returns true once the child has printed "ready". It may be called again after stop(), which
    // is how a test brings the instruments back.
    bool start()
    {
        m_process.setProgram(QStringLiteral(ZEL_SIM_PATH));
        // Fast polls, so lost and regained readings show within seconds.
        m_process.setArguments({m_dir, QStringLiteral("--poll-ms"), QStringLiteral("200")});
        // Passes the child's error output on to the test's own, while standard output stays
        // readable here for the "ready" below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QByteArray out;
        // One limit for the whole start: each wait gets only what remains of it, so output that
        // trickles in cannot stretch it.
        const QDeadlineTimer deadline(kWaitMs);
        while (!out.contains("ready") && !deadline.hasExpired()) {
            // False on timeout, but also when the process has ended or could not be started, so a
            // missing program fails at once and not after the full wait.
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                break;
            // Gathered rather than tested piece by piece, since "ready" may arrive split, as "rea"
            // and then "dy".
            out += m_process.readAllStandardOutput();
        }
        return out.contains("ready");
    }
    void stop()
    {
        // Makes a second call harmless, as when a test stops the simulator and the destructor
        // follows.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks first and kills only after the time limit, so the simulator normally gets to end by
        // itself.
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
        // Collects the process after a kill. If it has already finished, this returns at once.
        m_process.waitForFinished(kWaitMs);
    }

private:
    QString m_dir;
    QProcess m_process;
};

// True when all 60 readouts, fifteen on each of four furnaces, have the form of a reading. The
// initial texts have that form too, so this tells live from waiting only because a readout named
// in the file shows dashes until its first reading.
bool allReadoutsLive(ConsoleFixture& f)
{
    for (int n = 1; n <= 4; ++n) {
        for (const auto& [suffix, initial] : kReadouts) {
            if (!isReading(readout(f, n, suffix)->text(), QString::fromLatin1(initial)))
                return false;
        }
    }
    return true;
}

// Every readout of the furnace shows no reading: dashes as long as its initial text.
bool noReadingsShown(ConsoleFixture& f, int furnace)
{
    // The dashes follow the width of the initial text: eight for "7.60E+02", five for "38000",
    // three for "000".
    for (const auto& [suffix, initial] : kReadouts) {
        if (readout(f, furnace, suffix)->text() != QString(int(strlen(initial)), u'-'))
            return false;
    }
    return true;
}

// Columns count from 0. The table needs a row already, so call it after a tick: with none the row
// asked for would be -1.
QString lastRowText(ConsoleFixture& f, int furnace, int column)
{
    const LogTable& table = f.page(furnace).log->table();
    return table.text(table.rowCount() - 1, column);
}

// The value drawn last in a series, NaN where the chart has a gap. As with the row, a tick must
// come first.
double lastPoint(ConsoleFixture& f, int furnace, int series)
{
    TrendChart* chart = f.page(furnace).chart;
    return chart->point(series, chart->pointCount(series) - 1).y();
}

// An instruments file of one readout of furnace 1 on a line whose device
// never opens: only the reports a test gives reach the readout, while the
// thread's own wait in the event queue.
bool writeDeadLine(const QString& dir, const QString& suffix)
{
    // Closed on leaving the function, so the text is on disk before the console reads it.
    QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
    // Nothing is written unless the file opened, and either failure gives false. The doubled
    // backslashes put the escapes \r and \n into the request as characters, while the single ones
    // end the file's lines.
    return file.open(QIODevice::WriteOnly) &&
           file.write(QStringLiteral("[Cp1_307]\ndevice=/nonexistent/dead\nprotocol=ascii\n"
                                     "[F1_Edit_%1]\nport=Cp1_307\nrequest=RD\\r\n")
                          .arg(suffix)
                          .toLatin1()) > 0;
}

// A round of the dead line as if its one readout had answered with `value`.
LineReport reportOf(double value)
{
    // The port and index 0 stand for the one section and the one readout that writeDeadLine() puts
    // in the file.
    LineReport report;
    report.port = QStringLiteral("Cp1_307");
    ReadoutUpdate update;
    update.index = 0;
    update.current = true;
    update.value = value;
    report.updates = {update};
    return report;
}

// The same round with no current reading: NaN stands for it in the tables.
LineReport roundOf(double value)
{
    // The NaN stays in the value, but it is `current` being false that marks the round as having
    // no reading.
    LineReport report = reportOf(value);
    report.updates[0].current = !qIsNaN(value);
    return report;
}

// The expected value comes from a readout's rounded text: three significant digits can be off by
// 0.5 %, a whole number by 0.5. For 853 the tolerance is 853 * 0.006 + 0.5, about 5.6. A NaN
// fails, since comparisons with it are false.
bool close(double actual, double expected)
{
    return qAbs(actual - expected) <= qAbs(expected) * 0.006 + 0.5;
}

} // namespace

// The console against the instrument simulator on pseudo-terminals.
class TestInstruments : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, failed ones included. A box
    // left open would upset the next test that expects none.
    void cleanup() { zel::test::closeAllBoxes(); }
    void withoutTheFileNothingIsOpened();
    void faultyFileListsEveryProblemAtStart();
    void problemsBoxTellsWhereEachProblemIs();
    void problemsBoxShowsTheFirstFifty_data();
    void problemsBoxShowsTheFirstFifty();
    void fileNamingNoLineSaysSoInOneLine();
    void pressuresAreTheScientificReadouts();
    void valuesReachReadoutsRowsSeriesAndFile();
    void sharedLineNamesItsFurnaces();
    void peerGoneAndBack();
    void pollingGoesOnWhileTheWindowIsBusy();
    void tooWideValueShowsHashesAndLogsTheValue_data();
    void tooWideValueShowsHashesAndLogsTheValue();
    void hashesStayWhileTheValueChanges();
    void eachRoundShowsItsReading_data();
    void eachRoundShowsItsReading();
};

void TestInstruments::withoutTheFileNothingIsOpened()
{
    // The test run may hold a terminal itself, so the later list is compared with this one and not
    // with an empty list.
    const QStringList before = openTerminals();
    {
        ConsoleFixture f;
        QVERIFY(!f.module()->liveInstruments());
        // Whatever start-up queued has run before nothing is found open.
        QCoreApplication::processEvents();
        QCOMPARE(openTerminals(), before);
        for (int n = 1; n <= 4; ++n) {
            for (const auto& [suffix, initial] : kReadouts)
                QCOMPARE(readout(f, n, suffix)->text(), QString::fromLatin1(initial));
        }
        // Without instruments a row does not follow the readouts: the turbo column has 10 while
        // TPS shows 38000, and series 4 draws 300 while TC1 shows "0000".
        f.tick(1);
        QCOMPARE(lastRowText(f, 1, 2), QStringLiteral("7.60E+02"));
        QCOMPARE(lastRowText(f, 1, 3), QStringLiteral("10"));
        QCOMPARE(lastPoint(f, 1, 4), 300.0);
        QVERIFY(!ErrorBox::standard().isOpen());
        QVERIFY(!ErrorBox::notices().isOpen());
    }
}

void TestInstruments::faultyFileListsEveryProblemAtStart()
{
    // A failed QVERIFY in here leaves only the lambda. The failure is still recorded, but the
    // fixture goes on starting.
    ConsoleFixture f([](const QString& dir) {
        QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One case to a section: LV is complete, HV lacks its request, Cp2_tc lacks its device,
        // TC1 is complete but sits on that faulty port, and XX is no readout.
        file.write("[Cp1_307]\ndevice=instrument-ttys/none\nprotocol=ascii\n"
                   "[F1_Edit_LV]\nport=Cp1_307\nrequest=RD LV\\r\n"
                   "[F1_Edit_HV]\nport=Cp1_307\n"
                   "[Cp2_tc]\nprotocol=modbus-rtu\n"
                   "[F2_Edit_TC1]\nport=Cp2_tc\nunit=1\nfunction=holding\naddress=0\ntype=int16\n"
                   "[F3_Edit_XX]\n");
    });
    QVERIFY(ErrorBox::standard().isOpen());
    const QString text = ErrorBox::standard().text();
    QVERIFY2(text.contains(QStringLiteral("[F1_Edit_HV] request: is required")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("[Cp2_tc] device: is required")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(
                 "[F3_Edit_XX]: is neither a serial port nor a readout of the console")),
             qPrintable(text));
    // What the problems concern stays as without the file.
    QCOMPARE(readout(f, 1, "HV")->text(), QStringLiteral("7.60E+01"));
    // TC1's own section has no fault. It stays as without the file because its port cannot be
    // used.
    QCOMPARE(readout(f, 2, "TC1")->text(), QStringLiteral("0000"));
    // The one good readout is live, and its missing device never gives a reading.
    QCOMPARE(readout(f, 1, "LV")->text(), QStringLiteral("--------"));
    // The attempt to open runs in the instrument thread, so its outcome is waited for. The time
    // can be compared exactly because the fixture's clock moves only when the test moves it.
    QTRY_VERIFY_WITH_TIMEOUT(ErrorBox::notices().text().contains(QStringLiteral(
                                 "Furnace 1: Cp1_307 (instrument-ttys/none) not answering since "
                                 "08:30:00: cannot open: No such file or directory")),
                             kWaitMs);
    // One row and one point mix both kinds: LV is live without a reading, so its cell is blank and
    // its series has a gap, while HV is untouched and draws the 76 of its "7.60E+01".
    f.tick(1);
    QCOMPARE(lastRowText(f, 1, 2), QString());
    QVERIFY(qIsNaN(lastPoint(f, 1, 0)));
    QCOMPARE(lastPoint(f, 1, 1), 76.0);
}

void TestInstruments::problemsBoxTellsWhereEachProblemIs()
{
    // Needs no console, as the function only builds text. Each problem gives section, key and
    // message, and the four cover every mix of section and key being present or empty.
    const QString text = LiveInstruments::problemsText(
        QStringLiteral("/home/op/ZEL/instruments.ini"),
        {{{}, {}, QStringLiteral("is not a readable INI file")},
         {{}, QStringLiteral("poll_ms"), QStringLiteral("stands outside any section")},
         {QStringLiteral("F9_Edit_LV"),
          {},
          QStringLiteral("is neither a serial port nor a readout "
                         "of the console")},
         {QStringLiteral("Cp1_307"), QStringLiteral("settle_ms"),
          QStringLiteral("'-1' is outside 0 to 86400000")}});
    // Compared whole, so this also fixes the order and that no newline follows the last problem.
    QCOMPARE(text, QStringLiteral("The instruments file /home/op/ZEL/instruments.ini has problems; "
                                  "what they concern stays as without the file:\n"
                                  "file: is not a readable INI file\n"
                                  "poll_ms: stands outside any section\n"
                                  "[F9_Edit_LV]: is neither a serial port nor a readout of the "
                                  "console\n"
                                  "[Cp1_307] settle_ms: '-1' is outside 0 to 86400000"));
}

void TestInstruments::problemsBoxShowsTheFirstFifty_data()
{
    QTest::addColumn<int>("problems");
    QTest::addColumn<int>("lines"); // the header included
    QTest::addColumn<QString>("last");

    // Header plus fifty problems make 51 lines. From 51 problems on, one closing line counts the
    // rest, which gives 52 however many there are: 105000 - 50 = 104950.
    QTest::newRow("fifty, all shown") << 50 << 51 << QStringLiteral("[S49]: unknown");
    QTest::newRow("one more than fifty") << 51 << 52 << QStringLiteral("\u2026 and 1 more");
    QTest::newRow("a runaway file") << 105000 << 52 << QStringLiteral("\u2026 and 104950 more");
}

void TestInstruments::problemsBoxShowsTheFirstFifty()
{
    QFETCH(int, problems);
    QFETCH(int, lines);
    QFETCH(QString, last);

    QVector<ConfigProblem> all;
    for (int i = 0; i < problems; ++i)
        all.append({QStringLiteral("S%1").arg(i), {}, QStringLiteral("unknown")});
    // After the split, index 0 is the header, so problem S0 is at 1 and S49 at 50.
    const QStringList shown =
        LiveInstruments::problemsText(QStringLiteral("instruments.ini"), all).split(u'\n');
    // Checked before the indexing below: a shorter list ends the test here and is not read past
    // its end.
    QCOMPARE(shown.size(), lines);
    // The first fifty in the order given.
    QCOMPARE(shown[1], QStringLiteral("[S0]: unknown"));
    QCOMPARE(shown[50], QStringLiteral("[S49]: unknown"));
    QCOMPARE(shown.last(), last);
}

void TestInstruments::fileNamingNoLineSaysSoInOneLine()
{
    QString path;
    // The path is taken out by reference because the working directory is known only once the
    // fixture has made it.
    ConsoleFixture f([&path](const QString& dir) {
        path = QDir(dir).filePath(QStringLiteral("instruments.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("; the lines are named when the gauges arrive\n");
    });
    QVERIFY(ErrorBox::standard().isOpen());
    // The full text is compared, so the box has neither the header nor the entries of a problem
    // list. A file with only a comment is told apart from no file at all, which opens no box.
    QCOMPARE(ErrorBox::standard().text(),
             QDir::toNativeSeparators(path) + QStringLiteral(" names no line"));
    for (int n = 1; n <= 4; ++n) {
        for (const auto& [suffix, initial] : kReadouts)
            QCOMPARE(readout(f, n, suffix)->text(), QString::fromLatin1(initial));
    }
}

void TestInstruments::pressuresAreTheScientificReadouts()
{
    const InstrumentCatalog catalog = LiveInstruments::catalog();
    // Ordered by furnace, then LV before HV. These are the readouts whose initial text has an
    // exponent.
    QCOMPARE(catalog.pressureReadouts,
             QStringList({"F1_Edit_LV", "F1_Edit_HV", "F2_Edit_LV", "F2_Edit_HV", "F3_Edit_LV",
                          "F3_Edit_HV", "F4_Edit_LV", "F4_Edit_HV"}));
    // 4 * 15 = 60. It ties the table at the top to the console: a readout added to the form has to
    // be added there too, or the loops over it would miss it.
    QCOMPARE(catalog.readouts.size(), 4 * kReadouts.size());
}

void TestInstruments::valuesReachReadoutsRowsSeriesAndFile()
{
    const QStringList before = openTerminals();
    {
        // Declared before the fixture and so destroyed after it: the console closes its terminals
        // while the simulator still holds the other ends.
        std::unique_ptr<Simulator> simulator;
        ConsoleFixture f([&](const QString& dir) {
            // Started from the callback because the console looks at the directory right after.
            // Waiting for "ready" keeps it from starting too early.
            simulator = std::make_unique<Simulator>(dir);
            QVERIFY(simulator->start());
        });
        QVERIFY(f.module()->liveInstruments());
        // Fifteen readouts on each of four furnaces.
        QCOMPARE(f.module()->liveInstruments()->liveReadoutCount(), 60);
        QVERIFY(!ErrorBox::standard().isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(allReadoutsLive(f), kWaitMs);

        for (int n = 1; n <= 4; ++n) {
            // The texts are read just before the tick, with no event handled in between, so a
            // newer reading cannot change a readout after its text was taken.
            const QString lv = readout(f, n, "LV")->text();
            const QString hv = readout(f, n, "HV")->text();
            const QString gf = readout(f, n, "GF")->text();
            const QString tps = readout(f, n, "TPS")->text();
            QStringList tcs;
            for (const char* tc : {"TC1", "TC2", "TC3", "TC4"})
                tcs << readout(f, n, tc)->text();
            f.tick(n);
            // Row columns 2..8: vacuum, turbo, gas, TC1..TC4 as shown.
            QCOMPARE(lastRowText(f, n, 2), lv);
            QCOMPARE(lastRowText(f, n, 3), tps);
            QCOMPARE(lastRowText(f, n, 4), gf);
            for (int c = 0; c < 4; ++c)
                QCOMPARE(lastRowText(f, n, 5 + c), tcs[c]);
            // Series: 0 LV, 1 HV, 2 gas, 3 turbo, 4..7 TC1..TC4, drawn within the axes.
            auto within = [](double v, double low, double high) { return qBound(low, v, high); };
            // The chart holds values to its axis range, so the expected value is bounded alike. A
            // turbo text of "27000" is expected at 1000, a vacuum of "7.60E+02" stays 760.
            QVERIFY(close(lastPoint(f, n, 0), within(*parseFloatText(lv), 1e-6, 1000)));
            QVERIFY(close(lastPoint(f, n, 1), within(*parseFloatText(hv), 1e-6, 1000)));
            QVERIFY(close(lastPoint(f, n, 2), within(*parseFloatText(gf), 0, 1000)));
            QVERIFY(close(lastPoint(f, n, 3), within(*parseFloatText(tps), 0, 1000)));
            for (int c = 0; c < 4; ++c)
                QVERIFY(close(lastPoint(f, n, 4 + c), within(*parseFloatText(tcs[c]), 0, 1000)));
        }

        // An automatic export writes the rows as shown.
        const QStringList row = {lastRowText(f, 1, 2), lastRowText(f, 1, 3), lastRowText(f, 1, 4),
                                 lastRowText(f, 1, 5)};
        // With the threshold at 0, the next tick is enough to set off the export. It is set before
        // the box is ticked, so no other threshold is in force in between.
        f.page(1).autoSaveThreshold->setText(QStringLiteral("0"));
        f.page(1).autoSave->setChecked(true);
        f.tick(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.filesIn(QStringLiteral("AutoSave")).size() == 1, kWaitMs);
        // The wait above ran the event loop, in which this timer can fire. Once stopped it adds no
        // further samples.
        f.module()->samplingTimer(1)->stop();
        const auto cells =
            zel::test::exportedCells(QDir(f.workDir.filePath(QStringLiteral("AutoSave")))
                                         .filePath(f.filesIn(QStringLiteral("AutoSave")).first()));
        QCOMPARE(cells.size(), 3); // titles and two rows
        // cells[1] is the row of the loop's tick, the one `row` was taken from. The sheet leaves
        // out the table's first column, so sheet column 1 is table column 2, which is row[0].
        for (int c = 1; c <= 4; ++c)
            QCOMPARE(cells[1][c].toDouble(), *parseFloatText(row[c - 1]));
        // Shows that the thread is still at work here, so the check after the block really tests
        // that closing the console ends it.
        QVERIFY(f.module()->liveInstruments()->thread()->isRunning());
    }
    // Closed in order: the thread has ended and let go of every terminal.
    QCOMPARE(openTerminals(), before);
}

void TestInstruments::sharedLineNamesItsFurnaces()
{
    ConsoleFixture f([](const QString& dir) {
        QFile file(QDir(dir).filePath(QStringLiteral("instruments.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Furnace 3 comes first in the file, yet the notice below names "1, 3", so the furnaces
        // are put in order.
        file.write("[Cp_plc]\ndevice=/nonexistent/plc\nprotocol=modbus-rtu\n"
                   "[F3_Edit_Z1l]\nport=Cp_plc\nunit=1\nfunction=input\naddress=300\n"
                   "type=int16\n"
                   "[F1_Edit_Z1l]\nport=Cp_plc\nunit=1\nfunction=input\naddress=100\n"
                   "type=int16\n");
    });
    QVERIFY(!ErrorBox::standard().isOpen());
    // Stops before the reason, since the system's own error text follows there.
    const QString line = QStringLiteral("Furnaces 1, 3: Cp_plc (/nonexistent/plc) not answering "
                                        "since 08:30:00: cannot open: ");
    QTRY_VERIFY_WITH_TIMEOUT(ErrorBox::notices().text().startsWith(line), kWaitMs);
    // The outage's length follows; the line keeps when it began, in its one entry.
    f.clock.advance(5000);
    // 5000 ms show as "(5.0 s)", placed between the start time and the colon, so the earlier text
    // no longer matches and the wait sees the change.
    const QString longer = QStringLiteral("Furnaces 1, 3: Cp_plc (/nonexistent/plc) not answering "
                                          "since 08:30:00 (5.0 s): cannot open: ");
    QTRY_VERIFY_WITH_TIMEOUT(ErrorBox::notices().text().startsWith(longer), kWaitMs);
    // No newline means one entry, although two furnaces are concerned and the line has been
    // reported more than once.
    QCOMPARE(ErrorBox::notices().text().count(u'\n'), 0);
    QCOMPARE(readout(f, 1, "Z1l")->text(), QStringLiteral("---"));
    QCOMPARE(readout(f, 3, "Z1l")->text(), QStringLiteral("---"));
    // Furnace 2 is not in the file and keeps its initial text instead of dashes.
    QCOMPARE(readout(f, 2, "Z1l")->text(), QStringLiteral("000"));
}

void TestInstruments::peerGoneAndBack()
{
    std::unique_ptr<Simulator> simulator;
    QString dir;
    ConsoleFixture f([&](const QString& workDir) {
        dir = workDir;
        simulator = std::make_unique<Simulator>(workDir);
        QVERIFY(simulator->start());
    });
    QTRY_VERIFY_WITH_TIMEOUT(allReadoutsLive(f), kWaitMs);

    // The simulator ends: its terminals go, and so do the devices' names.
    simulator->stop();
    QTRY_VERIFY_WITH_TIMEOUT(noReadingsShown(f, 1), kWaitMs);
    // The widths once more as literals, so that they do not rest on the helper's own count.
    QCOMPARE(readout(f, 1, "LV")->text(), QStringLiteral("--------"));
    QCOMPARE(readout(f, 1, "TC1")->text(), QStringLiteral("----"));
    QCOMPARE(readout(f, 1, "TPS")->text(), QStringLiteral("-----"));
    QCOMPARE(readout(f, 1, "Z1l")->text(), QStringLiteral("---"));
    // One entry per line, every one of them in the box.
    const QRegularExpression missing(
        QStringLiteral("Furnaces? [1-4, ]+: Cp[1-4_a-z0-9]+ \\(%1/Cp[^)]+\\) not answering "
                       "since 08:30:00( \\([0-9.]+ s\\))?: ")
            .arg(
                QRegularExpression::escape(QDir(dir).filePath(QStringLiteral("instrument-ttys")))));
    // Reads the box anew on each call, so it can be polled. It counts the lines that match, one
    // for each instrument line.
    auto entries = [](const QRegularExpression& pattern) {
        qsizetype count = 0;
        for (const QString& entry : ErrorBox::notices().text().split(u'\n'))
            count += pattern.match(entry).hasMatch() ? 1 : 0;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(entries(missing), 13, kWaitMs);

    // This tick also moves the clock on by one second, which is why the recovery below is dated
    // 08:30:01.
    f.tick(1);
    // The cells are blank and do not repeat the last readings.
    for (int column : {2, 3, 4, 5, 6, 7, 8})
        QCOMPARE(lastRowText(f, 1, column), QString());
    for (int series = 0; series < 8; ++series)
        QVERIFY2(qIsNaN(lastPoint(f, 1, series)), qPrintable(QString::number(series)));
    // The row exports with blank cells.
    const QString file = f.workDir.filePath(QStringLiteral("gap.xls"));
    const auto written = exportLogFile(file, LogTableSheetSource(f.page(1).log->table()), nullptr);
    QVERIFY(written.ok());
    const auto cells = zel::test::exportedCells(file);
    // Sheet columns 1 to 7 are the table's columns 2 to 8. Each cell must be an empty text, not a
    // 0 that could pass for a measurement.
    for (int c = 1; c <= 7; ++c)
        QCOMPARE(cells[1][c], QVariant(QString()));

    // Back again: the console opens the new terminals by itself.
    QVERIFY(simulator->start());
    QTRY_VERIFY_WITH_TIMEOUT(allReadoutsLive(f), kWaitMs);
    // Every line answers again: no line of one that does not is left.
    const QRegularExpression again(
        QStringLiteral("Furnaces? [1-4, ]+: Cp[1-4_a-z0-9]+ \\([^)]+\\) answers again since "
                       "08:30:01 \\(not answering for [0-9.]+ s\\)$"));
    QTRY_COMPARE_WITH_TIMEOUT(entries(again), 13, kWaitMs);
    // The recovery entries say "not answering for", so only an entry of a line still out would
    // contain this phrase.
    QVERIFY(!ErrorBox::notices().text().contains(QStringLiteral("not answering since")));
    f.tick(1);
    // The first tick after the outage logs and draws again, without the console being restarted.
    QVERIFY(!lastRowText(f, 1, 2).isEmpty());
    QVERIFY(!qIsNaN(lastPoint(f, 1, 0)));
}

void TestInstruments::pollingGoesOnWhileTheWindowIsBusy()
{
    std::unique_ptr<Simulator> simulator;
    ConsoleFixture f([&](const QString& dir) {
        simulator = std::make_unique<Simulator>(dir);
        QVERIFY(simulator->start());
    });
    QTRY_VERIFY_WITH_TIMEOUT(allReadoutsLive(f), kWaitMs);
    InstrumentThread* thread = f.module()->liveInstruments()->thread();

    // The main thread handles no event here, as in a long export or a
    // modal box's own loop: requests go on being answered all the same.
    const int before = thread->requestsDone();
    const QDeadlineTimer deadline(kWaitMs);
    // Yields without running the event loop, so only the instrument thread can move the count. 120
    // requests over 13 lines are about nine a line, more than could be left over from a round
    // already under way.
    while (thread->requestsDone() < before + 120 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    // The loop also ends on the deadline, so the count is tested again.
    QVERIFY(thread->requestsDone() >= before + 120);

    // An export runs while replies arrive; readings go on afterwards.
    for (int i = 0; i < 200; ++i)
        f.tick(2);
    const QString file = f.workDir.filePath(QStringLiteral("busy.xls"));
    QVERIFY(exportLogFile(file, LogTableSheetSource(f.page(2).log->table()), nullptr).ok());
    // The title row and the 200 rows just ticked.
    QCOMPARE(zel::test::exportedCells(file).size(), 201);
    const int afterExport = thread->requestsDone();
    // Unlike the loop above, this wait handles events, so reports queued meanwhile reach the
    // readouts before the last check.
    QTRY_VERIFY_WITH_TIMEOUT(thread->requestsDone() > afterExport + 60, kWaitMs);
    QVERIFY(isReading(readout(f, 2, "TC1")->text(), QStringLiteral("0000")));
}

void TestInstruments::tooWideValueShowsHashesAndLogsTheValue_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("column"); // in the row; 0: the readout has none
    QTest::addColumn<QString>("logged");
    QTest::addColumn<double>("cell"); // the row's number in the .xls
    QTest::addColumn<int>("series");  // -1: the readout draws none
    QTest::addColumn<double>("plotted");

    const double gap = qQNaN();
    // "1.00E+100" has nine characters and the field eight, so it shows hashes. The row keeps the
    // full text and the chart draws it at its upper edge, 1000.
    QTest::newRow("LV: three-digit exponent")
        << "LV" << 1e100 << "########" << 2 << "1.00E+100" << 1e100 << 0 << 1000.0;
    // Shown as dashes and drawn as a gap, not held to the lower edge of the axis. HV has no column
    // in the row, hence 0.
    QTest::newRow("HV: negative pressure is no reading")
        << "HV" << -1e-5 << "--------" << 0 << "" << 0.0 << 1 << gap;
    QTest::newRow("GF: six digits")
        << "GF" << 123456.0 << "####" << 4 << "123456" << 123456.0 << 2 << 1000.0;
    // 9999.5 has four digits before the point but rounds to 10000, so the width is judged on the
    // rounded text.
    QTest::newRow("GF: half rounds past the width")
        << "GF" << 9999.5 << "####" << 4 << "10000" << 10000.0 << 2 << 1000.0;
    QTest::newRow("TPS: int16 lowest")
        << "TPS" << -32768.0 << "#####" << 3 << "-32768" << -32768.0 << 3 << 0.0;
    // -12.5 rounds away from zero to -13, and the sign takes one of the four places. The sheet
    // gets the rounded -13, not -12.5.
    QTest::newRow("TC1: negative fits")
        << "TC1" << -12.5 << "-013" << 5 << "-013" << -13.0 << 4 << 0.0;
    QTest::newRow("TC1: negative too long")
        << "TC1" << -1234.0 << "####" << 5 << "-1234" << -1234.0 << 4 << 0.0;
    QTest::newRow("Z1l: negative fits") << "Z1l" << -12.5 << "-13" << 0 << "" << 0.0 << -1 << 0.0;
    QTest::newRow("Z1l: four digits") << "Z1l" << 1234.0 << "###" << 0 << "" << 0.0 << -1 << 0.0;
}

void TestInstruments::tooWideValueShowsHashesAndLogsTheValue()
{
    QFETCH(QString, suffix);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(int, column);
    QFETCH(QString, logged);
    QFETCH(double, cell);
    QFETCH(int, series);
    QFETCH(double, plotted);

    ConsoleFixture f([&](const QString& dir) { QVERIFY(writeDeadLine(dir, suffix)); });
    QVERIFY2(!ErrorBox::standard().isOpen(), qPrintable(ErrorBox::standard().text()));
    // Emitted from the main thread, where the readouts live, so it has been handled when emit
    // returns and the text can be checked without a wait.
    emit f.module()->liveInstruments()->thread()->lineReported(reportOf(value));

    QLineEdit* edit = readout(f, 1, qPrintable(suffix));
    QCOMPARE(edit->text(), shown);
    // The whole text is in view: a longer one would scroll its first
    // characters out of the fixed-size field and leave other digits.
    edit->grab();
    // Asked for after grab() because QLineEdit settles its horizontal scroll when it paints.
    // Position 0 at the left edge and the text's length at the right mean nothing is cut off.
    const int middle = edit->height() / 2;
    QCOMPARE(edit->cursorPositionAt(QPoint(edit->contentsRect().left(), middle)), 0);
    QCOMPARE(edit->cursorPositionAt(QPoint(edit->contentsRect().right(), middle)),
             int(shown.size()));

    f.tick(1);
    if (column > 0)
        QCOMPARE(lastRowText(f, 1, column), logged);
    if (series >= 0) {
        if (qIsNaN(plotted))
            QVERIFY(qIsNaN(lastPoint(f, 1, series)));
        else
            QCOMPARE(lastPoint(f, 1, series), plotted); // at the axis' edge
    }
    if (column > 0) {
        const QString file = f.workDir.filePath(QStringLiteral("wide.xls"));
        QVERIFY(exportLogFile(file, LogTableSheetSource(f.page(1).log->table()), nullptr).ok());
        // Row 0 has the titles, and the sheet starts at the table's second column, hence column -
        // 1.
        QCOMPARE(zel::test::exportedCells(file)[1][column - 1].toDouble(), cell);
    }
}

void TestInstruments::hashesStayWhileTheValueChanges()
{
    ConsoleFixture f([](const QString& dir) { QVERIFY(writeDeadLine(dir, QStringLiteral("GF"))); });
    QLineEdit* edit = readout(f, 1, "GF");
    QSignalSpy repainted(edit, &QLineEdit::textChanged);
    InstrumentThread* thread = f.module()->liveInstruments()->thread();
    for (double value : {123456.0, 234567.0}) {
        emit thread->lineReported(reportOf(value));
        f.tick(1);
    }
    // The readout is left alone; the rows follow the value.
    QCOMPARE(edit->text(), QStringLiteral("####"));
    // The one change is from dashes to hashes. The second value is too wide as well and gives the
    // same text, so nothing flickers in between.
    QCOMPARE(repainted.count(), 1);
    const LogTable& table = f.page(1).log->table();
    QCOMPARE(table.text(0, 4), QStringLiteral("123456"));
    QCOMPARE(table.text(1, 4), QStringLiteral("234567"));
    // The second point of the gas series: 234567 drawn at the upper edge.
    QCOMPARE(f.page(1).chart->point(2, 1).y(), 1000.0);
}

void TestInstruments::eachRoundShowsItsReading_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QList<double>>("values"); // one a round; NaN: no current reading
    QTest::addColumn<QStringList>("shown");    // after each round
    QTest::addColumn<int>("column");           // in the row
    QTest::addColumn<QString>("logged");       // after the last round

    const double none = qQNaN();
    QTest::newRow("GF: the same reading twice")
        << "GF" << QList<double>{12, 12} << QStringList{"0012", "0012"} << 4 << "0012";
    QTest::newRow("GF: back to an earlier reading")
        << "GF" << QList<double>{12, 13, 12} << QStringList{"0012", "0013", "0012"} << 4 << "0012";
    // The third value equals the last one shown as a number. The readout must still leave its
    // dashes, so comparing with the last value alone would not do.
    QTest::newRow("GF: no reading between two equal ones")
        << "GF" << QList<double>{12, none, 12} << QStringList{"0012", "----", "0012"} << 4
        << "0012";
    // The row follows the last round, so it is blank although a reading came earlier.
    QTest::newRow("GF: no reading twice")
        << "GF" << QList<double>{12, none, none} << QStringList{"0012", "----", "----"} << 4 << "";
    // The two zeros compare equal but differ in sign. The sign must not show, as "-000" would.
    QTest::newRow("TC1: zero, then minus zero")
        << "TC1" << QList<double>{0.0, -0.0} << QStringList{"0000", "0000"} << 5 << "0000";
    // 12.4 and 11.6 both round to 12, so the text stays while the value moves.
    QTest::newRow("TC1: equal texts from different values")
        << "TC1" << QList<double>{12.4, 11.6, 12.4} << QStringList{"0012", "0012", "0012"} << 5
        << "0012";
    QTest::newRow("LV: back from a pressure too wide to show")
        << "LV" << QList<double>{1e-5, 1e100, 1e-5}
        << QStringList{"1.00E-05", "########", "1.00E-05"} << 2 << "1.00E-05";
}

void TestInstruments::eachRoundShowsItsReading()
{
    QFETCH(QString, suffix);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, shown);
    QFETCH(int, column);
    QFETCH(QString, logged);

    ConsoleFixture f([&](const QString& dir) { QVERIFY(writeDeadLine(dir, suffix)); });
    QLineEdit* edit = readout(f, 1, qPrintable(suffix));
    InstrumentThread* thread = f.module()->liveInstruments()->thread();
    for (qsizetype i = 0; i < values.size(); ++i) {
        emit thread->lineReported(roundOf(values[i]));
        // Checked after each round, so a wrong text in the middle is not hidden by a right one at
        // the end.
        QCOMPARE(edit->text(), shown[i]);
    }
    // Only one tick, after all rounds: the row takes the reading current at that moment.
    f.tick(1);
    QCOMPARE(lastRowText(f, 1, column), logged);
}

ZEL_WIDGET_TEST_MAIN(TestInstruments)
#include "tst_instruments.moc"
