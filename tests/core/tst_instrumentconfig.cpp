/*
 * Checks how a site file becomes an InstrumentConfig and which problems a faulty one gives. A test
 * joins byte strings into a text, SiteFile writes it to its own folder and reads it back against a
 * small catalogue, and the test compares the settings and problems. The order of the pieces
 * matters, since a key belongs to the section last opened. The rows fix how far a fault reaches: a
 * faulty port section is dropped and its readouts wait unreported, a faulty readout falls alone,
 * and a faulty history or alarms section falls back to defaults.
 */
#include "core/instruments/InstrumentConfig.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zel;

// addColumn and QFETCH carry values in QVariant, so each of these types has to be declared before
// the tests use it as a column.
Q_DECLARE_METATYPE(QVector<ConfigProblem>)
Q_DECLARE_METATYPE(AlarmLimits)
Q_DECLARE_METATYPE(HistorySettings)
Q_DECLARE_METATYPE(EchoMode)

namespace {

// The console's lines and readouts as a site file can name them; a subset
// is enough to show each rule.
InstrumentCatalog catalog()
{
    InstrumentCatalog c;
    // Name, speed, data bits, parity and stop bits of the lines. A port section that leaves these
    // keys out takes them from here, which is how Cp_plc comes to 38400.
    c.ports = {{"Cp1_307", 9600, 8, LineParity::None, 1},
               {"Cp1_tc", 9600, 8, LineParity::None, 1},
               {"Cp_plc", 38400, 8, LineParity::None, 1}};
    c.readouts = {"F1_Edit_LV", "F1_Edit_HV", "F1_Edit_TC1", "F1_Edit_TC2", "F2_Edit_Z1l"};
    // The site file in wellFormedFileWithComments says nothing of pressure, so the flag checked
    // there comes from this list.
    c.pressureReadouts = {"F1_Edit_LV", "F1_Edit_HV"};
    return c;
}

// A site file written out in a folder of its own.
struct SiteFile
{
    // dir has to stand before path, since members are set up in order of declaration and path is
    // made from it. The folder goes with the object, so a SiteFile must live until its file has
    // been read.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("instruments.ini"));

    // Writes the text over what the file held and reads it back. The file is opened without text
    // mode, so the bytes, a byte order mark included, reach the reader as the row gives them.
    InstrumentConfig read(const QByteArray& text)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the site file");
        file.write(text);
        // Closing flushes the buffer; the reader opens the file by its path and would miss bytes
        // still held back.
        file.close();
        return readInstrumentConfig(path, catalog());
    }
};

// The pieces end in a newline so that they can be joined with +. A key added after a piece falls
// into the section that piece opened. The request in kLowVacuum ends in a backslash and an r in
// the file, which the reader turns into a carriage return.
const QByteArray kAsciiPort = "[Cp1_307]\ndevice=/dev/ttyUSB0\nprotocol=ascii\n";
const QByteArray kModbusPort = "[Cp1_tc]\ndevice=/dev/ttyUSB1\nprotocol=modbus-rtu\n";
const QByteArray kLowVacuum = "[F1_Edit_LV]\nport=Cp1_307\nrequest=RD LV\\r\n";
const QByteArray kTc1 =
    "[F1_Edit_TC1]\nport=Cp1_tc\nunit=1\nfunction=holding\naddress=100\ntype=int16\n";

// The parameter declared with auto makes this a template, so one helper lists ports and readouts
// alike, in the order the config holds them.
QStringList names(const auto& items)
{
    QStringList all;
    for (const auto& item : items)
        all << item.name;
    return all;
}

} // namespace

// The private slots are the tests, run in the order declared. Where a slot with _data exists, it
// fills the table first and its partner runs once per row. Each run makes a new SiteFile, so no
// row sees another's file.
class TestInstrumentConfig : public QObject
{
    Q_OBJECT
private slots:
    void wellFormedFileWithComments();
    void defaultsOfALine();
    void settleAndTrace_data();
    void settleAndTrace();
    void exchangeSettings_data();
    void exchangeSettings();
    void requestAsWritten_data();
    void requestAsWritten();
    void readoutAlarms_data();
    void readoutAlarms();
    void historyAndAlarms_data();
    void historyAndAlarms();
    void faultyHistoryAndAlarms_data();
    void faultyHistoryAndAlarms();
    void faultyFiles_data();
    void faultyFiles();
    void unreadableFile();
    void bigFileEveryProblemInFileOrder();
};

void TestInstrumentConfig::wellFormedFileWithComments()
{
    SiteFile site;
    // The keys with defaults are given values that differ from them, such as 250 for poll_ms where
    // 1000 is the default, so a key that was ignored would show. The comments after a blank and a
    // semicolon must not end up in the device or the request.
    const InstrumentConfig config =
        site.read("; the site's instruments\n"
                  "[Cp1_307]\n"
                  "device=/dev/serial/by-id/usb-FTDI_A1-if00-port0   ; the gauge controller\n"
                  "protocol=ascii\n"
                  "poll_ms=250\n"
                  "timeout_ms=120\n"
                  "baud=19200\n"
                  "data_bits=7\n"
                  "parity=even\n"
                  "stop_bits=2\n"
                  "settle_ms=2000\n"
                  "trace=1\n"
                  "[F1_Edit_LV]\n"
                  "port=Cp1_307\n"
                  "request=RD LV\\r\\n\\t\\\\ ; CR LF TAB and a backslash\n"
                  "[Cp1_tc]\n"
                  "device=/dev/pts/7\n"
                  "protocol=modbus-rtu\n"
                  "[F1_Edit_TC1]\n"
                  "port=Cp1_tc\n"
                  "unit=247\n"
                  "function=input\n"
                  "address=65534\n"
                  "type=float32\n"
                  "word_order=little\n"
                  "scale=0.1\n"
                  "offset=-273.15\n");

    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(names(config.ports), QStringList({"Cp1_307", "Cp1_tc"}));
    const PortConfig& gauge = config.ports[0];
    QCOMPARE(gauge.device, QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0"));
    QCOMPARE(gauge.protocol, InstrumentProtocol::Ascii);
    QCOMPARE(gauge.pollMs, 250);
    QCOMPARE(gauge.timeoutMs, 120);
    QCOMPARE(gauge.baud, 19200);
    QCOMPARE(gauge.dataBits, 7);
    QCOMPARE(gauge.parity, LineParity::Even);
    QCOMPARE(gauge.stopBits, 2);
    QCOMPARE(gauge.settleMs, 2000);
    QCOMPARE(gauge.trace, true);
    QCOMPARE(config.ports[1].protocol, InstrumentProtocol::ModbusRtu);

    QCOMPARE(names(config.readouts), QStringList({"F1_Edit_LV", "F1_Edit_TC1"}));
    QCOMPARE(config.readouts[0].port, QStringLiteral("Cp1_307"));
    // The written escapes become four bytes, CR, LF, TAB and one backslash, and the blank before
    // the semicolon goes with the comment.
    QCOMPARE(config.readouts[0].request, QByteArray("RD LV\r\n\t\\"));
    // A gauge reads a pressure; a temperature instrument does not.
    QCOMPARE(config.readouts[0].pressure, true);
    const ReadoutConfig& tc = config.readouts[1];
    QCOMPARE(tc.pressure, false);
    QCOMPARE(tc.unit, 247);
    QCOMPARE(tc.function, RegisterFunction::Input);
    // A float32 fills two registers, so 65534 is the highest address that still has one after it,
    // 65535.
    QCOMPARE(tc.address, 65534);
    QCOMPARE(tc.type, RegisterType::Float32);
    QCOMPARE(tc.wordOrder, WordOrder::Little);
    QCOMPARE(tc.scale, 0.1);
    QCOMPARE(tc.offset, -273.15);
}

void TestInstrumentConfig::defaultsOfALine()
{
    SiteFile site;
    const InstrumentConfig config =
        site.read("[Cp_plc]\ndevice=/dev/ttyS0\nprotocol=modbus-rtu\n"
                  "[F2_Edit_Z1l]\nport=Cp_plc\nunit=3\nfunction=holding\naddress=0\ntype=int32\n");
    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(config.ports.size(), 1);
    const PortConfig& plc = config.ports[0];
    QCOMPARE(plc.pollMs, 1000);
    QCOMPARE(plc.timeoutMs, 500);
    // The shared controller's line keeps its own speed.
    QCOMPARE(plc.baud, 38400);
    QCOMPARE(plc.dataBits, 8);
    QCOMPARE(plc.parity, LineParity::None);
    QCOMPARE(plc.stopBits, 1);
    // This is not a fixed default: the settle time is the timeout when settle_ms is not given, and
    // the timeout here is 500.
    QCOMPARE(plc.settleMs, 500);
    QCOMPARE(plc.trace, false);
    const ReadoutConfig& zone = config.readouts.value(0);
    QCOMPARE(zone.wordOrder, WordOrder::Big);
    QCOMPARE(zone.scale, 1.0);
    QCOMPARE(zone.offset, 0.0);
}

void TestInstrumentConfig::settleAndTrace_data()
{
    QTest::addColumn<QByteArray>("settings"); // of the line, after device and protocol
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<bool>("trace");

    QTest::newRow("neither given") << QByteArray() << 500 << false;
    QTest::newRow("settle follows the line's timeout")
        << QByteArray("timeout_ms=120\n") << 120 << false;
    // The settle time is worked out once the section is complete, so a timeout_ms given later
    // still counts: 4000, not the default 500.
    QTest::newRow("settle follows a timeout given after it")
        << QByteArray("trace=0\ntimeout_ms=4000\n") << 4000 << false;
    QTest::newRow("settle of its own")
        << QByteArray("timeout_ms=120\nsettle_ms=2000\n") << 2000 << false;
    // 0 is a value in its own right and does not fall back to the timeout.
    QTest::newRow("no settle at all") << QByteArray("settle_ms=0\n") << 0 << false;
    QTest::newRow("a day's settle") << QByteArray("settle_ms=86400000\n") << 86'400'000 << false;
    QTest::newRow("trace on") << QByteArray(" trace = 1 \n") << 500 << true;
}

void TestInstrumentConfig::settleAndTrace()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, settleMs);
    QFETCH(bool, trace);

    SiteFile site;
    // The settings have to come between the two pieces, so that they land in the section of
    // Cp1_307 and not in the readout's.
    const InstrumentConfig config = site.read(kAsciiPort + settings + kLowVacuum);
    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(config.ports.size(), 1);
    QCOMPARE(config.ports[0].settleMs, settleMs);
    QCOMPARE(config.ports[0].trace, trace);
}

void TestInstrumentConfig::exchangeSettings_data()
{
    QTest::addColumn<QByteArray>("port"); // the line's section
    QTest::addColumn<int>("guardMs");
    QTest::addColumn<EchoMode>("echo");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("groupGap");
    QTest::addColumn<int>("traceKb");

    // A character at 8N1 is 10 bits, with its start and stop bit. 3.5 x 10 / 9600 is 3.65 ms,
    // rounded up to 4.
    QTest::newRow("defaults at 9600 8N1: 3.5 characters take 4 ms")
        << kModbusPort << 4 << EchoMode::Auto << 0 << true << 8 << 1024;
    // 3.5 x 10 / 115200 is 0.3 ms, so the lower bound of 2 ms applies.
    QTest::newRow("at 115200 the guard is never under 2 ms")
        << kModbusPort + "baud=115200\n"
        << 2 << EchoMode::Auto << 0 << true << 8 << 1024;
    // Start, 8 data, parity and 2 stop bits make 12 bits, and 3.5 x 12 / 1200 is exactly 35 ms.
    QTest::newRow("at 1200 with parity and two stop bits: 12 bits a character")
        << kModbusPort + "baud=1200\nparity=even\nstop_bits=2\n"
        << 35 << EchoMode::Auto << 0 << true << 8 << 1024;
    QTest::newRow("a text line's guard follows its speed too")
        << kAsciiPort + "baud=2400\n"
        << 15 << EchoMode::Auto << 0 << true << 8 << 1024;
    QTest::newRow("every setting given")
        << kModbusPort + "guard_ms=25\necho=YES\nretries=5\ngroup=no\ngroup_gap=0\ntrace_kb=64\n"
        << 25 << EchoMode::Yes << 5 << false << 0 << 64;
    // The bound of 2 ms holds for the derived guard; a guard_ms that is given is taken as it is,
    // down to 1. The group values on a text line stay at their defaults, since giving them there
    // is a problem.
    QTest::newRow("an echo turned off on a text line")
        << kAsciiPort + "echo=no\nguard_ms=1\n"
        << 1 << EchoMode::No << 0 << true << 8 << 1024;
}

void TestInstrumentConfig::exchangeSettings()
{
    QFETCH(QByteArray, port);
    QFETCH(int, guardMs);
    QFETCH(EchoMode, echo);
    QFETCH(int, retries);
    QFETCH(bool, group);
    QFETCH(int, groupGap);
    QFETCH(int, traceKb);

    SiteFile site;
    const InstrumentConfig config = site.read(port);
    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(config.ports.size(), 1);
    const PortConfig& line = config.ports[0];
    QCOMPARE(line.guardMs, guardMs);
    QCOMPARE(line.echo, echo);
    QCOMPARE(line.retries, retries);
    QCOMPARE(line.group, group);
    QCOMPARE(line.groupGap, groupGap);
    QCOMPARE(line.traceKb, traceKb);
}

// A request keeps the meaning the INI format of QSettings gives it.
void TestInstrumentConfig::requestAsWritten_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("request");

    QTest::newRow("escapes") << QByteArray("RD LV\\r\\n\\t\\\\") << QByteArray("RD LV\r\n\t\\");
    // Hex 41 is A and octal 102 is B; the C is no octal digit, so it ends the number and stays
    // text.
    QTest::newRow("hex and octal escapes") << QByteArray("\\x41\\102C") << QByteArray("ABC");
    QTest::newRow("an unknown escape is dropped") << QByteArray("RD\\qLV") << QByteArray("RDLV");
    QTest::newRow("blanks around the value dropped")
        << QByteArray("   RD LV \t ") << QByteArray("RD LV");
    QTest::newRow("a comment after the value")
        << QByteArray("RD LV ; the gauge") << QByteArray("RD LV");
    QTest::newRow("'#' is text") << QByteArray("RD #1") << QByteArray("RD #1");
    // Without the quotes the semicolon would begin a comment and the outer blanks would be cut
    // off.
    QTest::newRow("quotes keep blanks and ';'")
        << QByteArray("\" RD;LV \"") << QByteArray(" RD;LV ");
    // Blanks straight after a closing quote are skipped, so the one before the 2 is lost, while
    // the one before the opening quote stays.
    QTest::newRow("quotes taken off inside") << QByteArray("RD \"LV\" 2") << QByteArray("RD LV2");
    // QSettings reads bare commas as a list. Its parts lose their outer blanks and are put
    // together again with a plain comma, so 1, 2 ,3 becomes 1,2,3; a request that needs the blanks
    // has to be quoted, as in the next row.
    QTest::newRow("commas joined bare") << QByteArray("RD 1, 2 ,3") << QByteArray("RD 1,2,3");
    QTest::newRow("a quoted comma kept") << QByteArray("\"RD 1, 2\"") << QByteArray("RD 1, 2");
    // Backslash and newline both vanish but the next line's indent stays: one blank before and
    // three after make four.
    QTest::newRow("a backslash joins the next line")
        << QByteArray("RD \\\n   LV") << QByteArray("RD    LV");
    QTest::newRow("a leading '@'") << QByteArray("\"@253PR1?;FF\"") << QByteArray("@253PR1?;FF");
    // QSettings doubles a leading @ when it writes, as a single one marks its own encoded values,
    // so two are read as one.
    QTest::newRow("a doubled '@'") << QByteArray("@@253") << QByteArray("@253");
    // The file is UTF-8, but a request is held as one byte a character, so the two bytes c3 a9
    // become e9.
    QTest::newRow("UTF-8 to Latin-1") << QByteArray("RD \xc3\xa9") << QByteArray("RD \xe9");
}

void TestInstrumentConfig::requestAsWritten()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, request);

    SiteFile site;
    const InstrumentConfig config =
        site.read(kAsciiPort + "[F1_Edit_LV]\nport=Cp1_307\nrequest=" + written + "\n");
    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(config.readouts.size(), 1);
    QCOMPARE(config.readouts[0].request, request);
}

// A readout's alarm keys, on either protocol, after its other keys.
void TestInstrumentConfig::readoutAlarms_data()
{
    QTest::addColumn<QByteArray>("readout");
    QTest::addColumn<AlarmLimits>("alarm");

    // Gives the limits by position: high, low, delay, deadband, no reading. An empty optional
    // means no limit, which differs from a limit of 0.
    const auto limits = [](std::optional<double> high, std::optional<double> low, double delay,
                           double deadband, bool onNoReading) {
        return AlarmLimits{high, low, delay, deadband, onNoReading};
    };
    QTest::newRow("no alarm keys: no alarm")
        << kLowVacuum << limits(std::nullopt, std::nullopt, 0, 0, false);
    QTest::newRow("a pressure's high limit in its own unit")
        << kLowVacuum + "alarm_high=5E-2\n"
        << limits(0.05, std::nullopt, 0, 0, false);
    QTest::newRow("every alarm key of a temperature")
        << kTc1 + "scale=0.1\nalarm_high = 1250.5 ; the zone's top\nalarm_low=-10\n"
                  "alarm_delay_s=2.5\nalarm_deadband=5\nalarm_on_no_reading=yes\n"
        << limits(1250.5, -10, 2.5, 5, true);
    QTest::newRow("only a low limit, with a deadband") << kTc1 + "alarm_low=300\nalarm_deadband=0\n"
                                                       << limits(std::nullopt, 300, 0, 0, false);
    QTest::newRow("no reading alone, delayed")
        << kTc1 + "alarm_on_no_reading=Yes\nalarm_delay_s=10\n"
        << limits(std::nullopt, std::nullopt, 10, 0, true);
    QTest::newRow("no reading said no") << kTc1 + "alarm_high=1\nalarm_on_no_reading=no\n"
                                        << limits(1, std::nullopt, 0, 0, false);
}

void TestInstrumentConfig::readoutAlarms()
{
    QFETCH(QByteArray, readout);
    QFETCH(AlarmLimits, alarm);

    SiteFile site;
    const InstrumentConfig config = site.read(kAsciiPort + kModbusPort + readout);
    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(config.readouts.size(), 1);
    const AlarmLimits& read = config.readouts[0].alarm;
    QCOMPARE(read.high, alarm.high);
    QCOMPARE(read.low, alarm.low);
    QCOMPARE(read.delaySeconds, alarm.delaySeconds);
    QCOMPARE(read.deadband, alarm.deadband);
    QCOMPARE(read.onNoReading, alarm.onNoReading);
}

void TestInstrumentConfig::historyAndAlarms_data()
{
    QTest::addColumn<QByteArray>("sections");
    QTest::addColumn<HistorySettings>("history");
    QTest::addColumn<bool>("bell");

    // The console name falls back to the host name, so the expected value depends on the machine
    // and is asked for here.
    const QString host = QSysInfo::machineHostName();
    const auto history = [&](HistoryDatabase database, int days, const QString& server, int port,
                             const QString& dbname, const QString& user, const QString& console) {
        return HistorySettings{database, days, server, port, dbname, user, console};
    };
    QTest::newRow("neither section: history.sqlite for 400 days, the bell on")
        << QByteArray() << history(HistoryDatabase::Sqlite, 400, "", 5432, "", "", host) << true;
    QTest::newRow("empty sections are the same")
        << QByteArray("[history]\n[alarms]\n")
        << history(HistoryDatabase::Sqlite, 400, "", 5432, "", "", host) << true;
    QTest::newRow("no history kept, the bell off")
        << QByteArray("[alarms]\nbell=no\n[history]\ndatabase=none\n")
        << history(HistoryDatabase::None, 400, "", 5432, "", "", host) << false;
    // Database names and yes or no are read without regard to case, and 36500 days is the upper
    // limit.
    QTest::newRow("a plant's server, every key")
        << QByteArray("[history]\ndatabase=PostgreSQL\nretention_days=36500\n"
                      "host=db.plant.example\nport=6432\ndbname=furnaces\nuser=zel\n"
                      "console=Hall 2 left\n[alarms]\nbell=YES\n")
        << history(HistoryDatabase::Postgresql, 36500, "db.plant.example", 6432, "furnaces", "zel",
                   "Hall 2 left")
        << true;
    // An empty console= counts as not given and takes the host name, while user stays empty
    // instead of being filled in.
    QTest::newRow("libpq's defaults for host and user, a socket folder as host")
        << QByteArray("[history]\ndatabase=postgresql\ndbname=furnaces\nhost=/run/pg\n"
                      "retention_days=1\nconsole=\n")
        << history(HistoryDatabase::Postgresql, 1, "/run/pg", 5432, "furnaces", "", host) << true;
    // The lambda has no parameter for plainDays and leaves it at its default of 1, so this row
    // sets it on a value of its own.
    HistorySettings plainWeek = history(HistoryDatabase::Sqlite, 400, "", 5432, "", "", host);
    plainWeek.plainDays = 7;
    QTest::newRow("a week of plain readings")
        << QByteArray("[history]\nplain_days=7\n") << plainWeek << true;
}

void TestInstrumentConfig::historyAndAlarms()
{
    QFETCH(QByteArray, sections);
    QFETCH(HistorySettings, history);
    QFETCH(bool, bell);

    SiteFile site;
    const InstrumentConfig config = site.read(kAsciiPort + sections + kLowVacuum);
    QCOMPARE(config.problems, QVector<ConfigProblem>{});
    QCOMPARE(config.history.database, history.database);
    QCOMPARE(config.history.retentionDays, history.retentionDays);
    QCOMPARE(config.history.plainDays, history.plainDays);
    QCOMPARE(config.history.host, history.host);
    QCOMPARE(config.history.port, history.port);
    QCOMPARE(config.history.dbname, history.dbname);
    QCOMPARE(config.history.user, history.user);
    QCOMPARE(config.history.console, history.console);
    // Where the host name is expected, the comparison above would pass with two empty names, so
    // emptiness is tested apart.
    QVERIFY(!config.history.console.isEmpty());
    QCOMPARE(config.alarmBell, bell);
    // Neither section takes anything from the lines and readouts.
    QCOMPARE(names(config.ports), QStringList{"Cp1_307"});
    QCOMPARE(names(config.readouts), QStringList{"F1_Edit_LV"});
}

// A faulty [history] or [alarms] counts as none: the history stays in the
// local file with the defaults, the bell on.
void TestInstrumentConfig::faultyHistoryAndAlarms_data()
{
    QTest::addColumn<QByteArray>("sections");
    QTest::addColumn<QVector<ConfigProblem>>("problems");

    using P = QVector<ConfigProblem>;
    // The message names the key and the place to use instead but does not repeat the value, so the
    // password does not spread to wherever the problems are shown.
    QTest::newRow("a password is never taken")
        << QByteArray("[history]\ndatabase=postgresql\ndbname=furnaces\npassword=secret\n")
        << P{{"history", "password",
              "is never read from this file: keep the password in ~/.pgpass or a libpq service "
              "file"}};
    // The key itself is refused, even with nothing behind it and with a database that needs no
    // password.
    QTest::newRow("an empty password all the same")
        << QByteArray("[history]\ndatabase=none\npassword=\n")
        << P{{"history", "password",
              "is never read from this file: keep the password in ~/.pgpass or a libpq service "
              "file"}};
    QTest::newRow("postgresql without a database name")
        << QByteArray("[history]\ndatabase=postgresql\nhost=db\n")
        << P{{"history", "dbname", "is required with database=postgresql"}};
    QTest::newRow("postgresql with an empty database name")
        << QByteArray("[history]\ndatabase=postgresql\ndbname= \n")
        << P{{"history", "dbname", "is required with database=postgresql"}};
    // Problems of one section come in a fixed order of settings, not in the order written: port is
    // first in the file and last in the list.
    QTest::newRow("bad values of the history, in the table's order")
        << QByteArray("[history]\nport=0\nretention_days=36501\ndatabase=mysql\n")
        << P{{"history", "database", "'mysql' is not one of sqlite | postgresql | none"},
             {"history", "retention_days", "'36501' is outside 1 to 36500"},
             {"history", "port", "'0' is outside 1 to 65535"}};
    QTest::newRow("days as a fraction, a port past the last")
        << QByteArray("[history]\nretention_days=0.5\nport=65536\ndatabase=none\n")
        << P{{"history", "retention_days", "'0.5' is not a whole number"},
             {"history", "port", "'65536' is outside 1 to 65535"}};
    QTest::newRow("plain days out of range")
        << QByteArray("[history]\nplain_days=0\n")
        << P{{"history", "plain_days", "'0' is outside 1 to 36500"}};
    QTest::newRow("plain days as a fraction")
        << QByteArray("[history]\nplain_days=1.5\n")
        << P{{"history", "plain_days", "'1.5' is not a whole number"}};
    QTest::newRow("unknown keys of both sections")
        << QByteArray("[history]\nserver=db\ndatabase=none\n[alarms]\nsound=loud\n")
        << P{{"history", "server", "is not a setting of [history]"},
             {"alarms", "sound", "is not a setting of [alarms]"}};
    QTest::newRow("keys of a readout are none of the history's")
        << QByteArray("[history]\ndatabase=none\nalarm_high=5\n[alarms]\nalarm_high=5\n")
        << P{{"history", "alarm_high", "is not a setting of [history]"},
             {"alarms", "alarm_high", "is not a setting of [alarms]"}};
    QTest::newRow("a bad bell") << QByteArray("[alarms]\nbell=1\n")
                                << P{{"alarms", "bell", "'1' is not one of yes | no"}};
    // Neither copy wins: the database stays Sqlite although the first says none, and the days stay
    // 400 although the second says 5.
    QTest::newRow("the history twice")
        << QByteArray("[history]\ndatabase=none\n[history]\nretention_days=5\n")
        << P{{"history", "", "appears more than once"}};
    QTest::newRow("a key of the alarms twice") << QByteArray("[alarms]\nbell=no\nbell=no\n")
                                               << P{{"alarms", "bell", "is given more than once"}};
}

void TestInstrumentConfig::faultyHistoryAndAlarms()
{
    QFETCH(QByteArray, sections);
    QFETCH(QVector<ConfigProblem>, problems);

    SiteFile site;
    const InstrumentConfig config = site.read(kAsciiPort + sections + kLowVacuum);
    QCOMPARE(config.problems, problems);
    // One bad key costs the whole section. Rows with a correct database=none beside an unknown key
    // must still end up with Sqlite, and bell=no given twice leaves the bell on.
    QCOMPARE(config.history.database, HistoryDatabase::Sqlite);
    QCOMPARE(config.history.retentionDays, 400);
    QCOMPARE(config.history.plainDays, 1);
    QCOMPARE(config.history.port, 5432);
    QCOMPARE(config.history.dbname, QString());
    QCOMPARE(config.history.console, QSysInfo::machineHostName());
    QCOMPARE(config.alarmBell, true);
    // The lines and readouts go live all the same.
    QCOMPARE(names(config.ports), QStringList{"Cp1_307"});
    QCOMPARE(names(config.readouts), QStringList{"F1_Edit_LV"});
}

// Rows name the ports and readouts that are kept, beside the problems. A readout is lost when its
// own section is faulty, and also, with no problem of its own, when the section of its port is.
void TestInstrumentConfig::faultyFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<ConfigProblem>>("problems");
    QTest::addColumn<QStringList>("ports");    // kept
    QTest::addColumn<QStringList>("readouts"); // kept

    using P = QVector<ConfigProblem>;
    const P namesNoLine{{"", "", "names no line"}};
    QTest::newRow("empty file") << QByteArray() << namesNoLine << QStringList{} << QStringList{};
    // The text has a byte order mark, blank lines, an indented comment and one with #; none of
    // them is taken for a section or a key.
    QTest::newRow("comments only")
        << QByteArray("\xef\xbb\xbf; the site's instruments\n\n  ; none yet\n# nor here\n")
        << namesNoLine << QStringList{} << QStringList{};
    // The unknown section is reported in place of the general message that no line is named, not
    // along with it.
    QTest::newRow("only a section unknown, no line named")
        << QByteArray("[Gauges]\n")
        << P{{"Gauges", "", "is neither a serial port nor a readout of the console"}}
        << QStringList{} << QStringList{};
    QTest::newRow("unknown section")
        << kAsciiPort + "[F9_Edit_LV]\nport=Cp1_307\n"
        << P{{"F9_Edit_LV", "", "is neither a serial port nor a readout of the console"}}
        << QStringList{"Cp1_307"} << QStringList{};
    QTest::newRow("unknown key of a port")
        << "[Cp1_307]\ndevice=/dev/ttyUSB0\nprotocol=ascii\nspeed=9600\n" + kLowVacuum
        << P{{"Cp1_307", "speed", "is not a setting of a port"}} << QStringList{} << QStringList{};
    QTest::newRow("unknown keys in file order")
        << kAsciiPort + "speed=9600\nbits=8\n"
        << P{{"Cp1_307", "speed", "is not a setting of a port"},
             {"Cp1_307", "bits", "is not a setting of a port"}}
        << QStringList{} << QStringList{};
    // A line with # and an equals sign is a setting named #baud, unlike the comment without one
    // further up. It is given twice but reported once, as unknown and not as a repeat.
    QTest::newRow("'#' makes no comment of a setting")
        << kAsciiPort + "#baud=19200\n#baud=38400\n"
        << P{{"Cp1_307", "#baud", "is not a setting of a port"}} << QStringList{} << QStringList{};
    QTest::newRow("grouping on a text line")
        << kAsciiPort + "group=no\ngroup_gap=2\n" + kLowVacuum
        << P{{"Cp1_307", "group", "applies to modbus-rtu ports only"},
             {"Cp1_307", "group_gap", "applies to modbus-rtu ports only"}}
        << QStringList{} << QStringList{};
    // The list follows the settings, so guard_ms comes before retries although the file has them
    // the other way round.
    QTest::newRow("exchange settings out of range")
        << kModbusPort + "echo=maybe\nretries=6\nguard_ms=0\ngroup_gap=124\n" + kTc1
        << P{{"Cp1_tc", "echo", "'maybe' is not one of auto | yes | no"},
             {"Cp1_tc", "guard_ms", "'0' is outside 1 to 60000"},
             {"Cp1_tc", "retries", "'6' is outside 0 to 5"},
             {"Cp1_tc", "group_gap", "'124' is outside 0 to 123"}}
        << QStringList{} << QStringList{};
    // The pattern is written through two layers: four backslashes here are two in the file and one
    // after reading. The message quotes the pattern as read.
    QTest::newRow("a reply pattern that is no regular expression")
        << kAsciiPort + kLowVacuum + "reply=^LV\\\\s+(\\\\S+\n"
        << P{{"F1_Edit_LV", "reply",
              "'^LV\\s+(\\S+' is no regular expression: missing closing parenthesis"}}
        << QStringList{"Cp1_307"} << QStringList{};
    // The pattern itself is valid, but a group has to mark the number in the reply, so one without
    // a group is refused.
    QTest::newRow("a reply pattern without a group for the number")
        << kAsciiPort + kLowVacuum + "reply=^LV\\\\s+\\\\S+\n"
        << P{{"F1_Edit_LV", "reply", "'^LV\\s+\\S+' has no group ( ) around the number"}}
        << QStringList{"Cp1_307"} << QStringList{};
    QTest::newRow("a reply pattern on a register readout")
        << kModbusPort + kTc1 + "reply=(\\d+)\n"
        << P{{"F1_Edit_TC1", "reply", "applies to ascii ports only"}} << QStringList{"Cp1_tc"}
        << QStringList{};
    QTest::newRow("unknown key of a readout")
        << kAsciiPort + kLowVacuum + "answer=LV\n"
        << P{{"F1_Edit_LV", "answer", "is not a setting of a readout"}} << QStringList{"Cp1_307"}
        << QStringList{};
    QTest::newRow("key outside any section") << "poll_ms=100\n" + kAsciiPort + kLowVacuum
                                             << P{{"", "poll_ms", "stands outside any section"}}
                                             << QStringList{"Cp1_307"} << QStringList{"F1_Edit_LV"};
    // Cp1_307 is a line of the console and Cp9_307 is not; both get the same message, since what
    // counts is a section in this file. With these problems found, the note that no line is named
    // is left out.
    QTest::newRow("readout names a port without a section")
        << kLowVacuum + "[F1_Edit_HV]\nport=Cp9_307\nrequest=RD HV\n"
        << P{{"F1_Edit_LV", "port", "names Cp1_307, which is not configured in this file"},
             {"F1_Edit_HV", "port", "names Cp9_307, which is not configured in this file"}}
        << QStringList{} << QStringList{};
    QTest::newRow("missing device, its readout waits")
        << "[Cp1_307]\nprotocol=ascii\n" + kLowVacuum << P{{"Cp1_307", "device", "is required"}}
        << QStringList{} << QStringList{};
    QTest::newRow("missing and unknown protocol")
        << QByteArray("[Cp1_307]\ndevice=/dev/a\n[Cp1_tc]\ndevice=/dev/b\nprotocol=modbus\n")
        << P{{"Cp1_307", "protocol", "is required"},
             {"Cp1_tc", "protocol", "'modbus' is not one of ascii | modbus-rtu"}}
        << QStringList{} << QStringList{};
    QTest::newRow("bad numbers of a port")
        << QByteArray("[Cp1_307]\ndevice=/dev/a\nprotocol=ascii\npoll_ms=50\ntimeout_ms=1e3\n"
                      "baud=fast\ndata_bits=6\nparity=mark\nstop_bits=1.5\n")
        << P{{"Cp1_307", "poll_ms", "'50' is outside 100 to 86400000"},
             {"Cp1_307", "timeout_ms", "'1e3' is not a whole number"},
             {"Cp1_307", "baud", "'fast' is not a whole number"},
             {"Cp1_307", "data_bits", "'6' is not one of 7 | 8"},
             {"Cp1_307", "parity", "'mark' is not one of none | even | odd"},
             {"Cp1_307", "stop_bits", "'1.5' is not one of 1 | 2"}}
        << QStringList{} << QStringList{};
    // An empty trace= is a wrong value, unlike an empty device=, which counts as not given further
    // down.
    QTest::newRow("bad settle time and trace")
        << QByteArray("[Cp1_307]\ndevice=/dev/a\nprotocol=ascii\nsettle_ms=-1\ntrace=yes\n"
                      "[Cp1_tc]\ndevice=/dev/b\nprotocol=ascii\nsettle_ms=86400001\ntrace=2\n"
                      "[Cp_plc]\ndevice=/dev/c\nprotocol=ascii\nsettle_ms=0.5\ntrace=\n")
        << P{{"Cp1_307", "settle_ms", "'-1' is outside 0 to 86400000"},
             {"Cp1_307", "trace", "'yes' is not one of 0 | 1"},
             {"Cp1_tc", "settle_ms", "'86400001' is outside 0 to 86400000"},
             {"Cp1_tc", "trace", "'2' is not one of 0 | 1"},
             {"Cp_plc", "settle_ms", "'0.5' is not a whole number"},
             {"Cp_plc", "trace", "'' is not one of 0 | 1"}}
        << QStringList{} << QStringList{};
    // With type=float32 the upper limit for address is 65534, as the value's second register can
    // be 65535 at most. A scale with a decimal comma is refused and not cut off at the comma.
    QTest::newRow("bad numbers of a register")
        << kModbusPort + "[F1_Edit_TC1]\nport=Cp1_tc\nunit=0\nfunction=coil\naddress=65535\n"
                         "type=float32\nword_order=middle\nscale=0,1\noffset=x\n"
        << P{{"F1_Edit_TC1", "unit", "'0' is outside 1 to 247"},
             {"F1_Edit_TC1", "function", "'coil' is not one of holding | input"},
             {"F1_Edit_TC1", "address", "'65535' is outside 0 to 65534"},
             {"F1_Edit_TC1", "word_order", "'middle' is not one of big | little"},
             {"F1_Edit_TC1", "scale", "'0,1' is not a number"},
             {"F1_Edit_TC1", "offset", "'x' is not a number"}}
        << QStringList{"Cp1_tc"} << QStringList{};
    QTest::newRow("register settings missing") << kModbusPort + "[F1_Edit_TC1]\nport=Cp1_tc\n"
                                               << P{{"F1_Edit_TC1", "unit", "is required"},
                                                    {"F1_Edit_TC1", "function", "is required"},
                                                    {"F1_Edit_TC1", "type", "is required"},
                                                    {"F1_Edit_TC1", "address", "is required"}}
                                               << QStringList{"Cp1_tc"} << QStringList{};
    QTest::newRow("settings of the other protocol")
        << kAsciiPort + kModbusPort + "[F1_Edit_LV]\nport=Cp1_307\nrequest=RD\nunit=1\n" + kTc1 +
               "request=RD TC\n"
        << P{{"F1_Edit_LV", "unit", "applies to modbus-rtu ports only"},
             {"F1_Edit_TC1", "request", "applies to ascii ports only"}}
        << QStringList{"Cp1_307", "Cp1_tc"} << QStringList{};
    QTest::newRow("ascii readout without a request")
        << kAsciiPort + "[F1_Edit_LV]\nport=Cp1_307\n"
        << P{{"F1_Edit_LV", "request", "is required"}} << QStringList{"Cp1_307"} << QStringList{};
    // No copy wins: both are dropped with one problem between them, and the other readout is kept.
    QTest::newRow("the same readout twice")
        << kAsciiPort + kLowVacuum + "[F1_Edit_HV]\nport=Cp1_307\nrequest=RD HV\n" + kLowVacuum
        << P{{"F1_Edit_LV", "", "appears more than once"}} << QStringList{"Cp1_307"}
        << QStringList{"F1_Edit_HV"};
    QTest::newRow("the same port twice")
        << kAsciiPort + kLowVacuum + kAsciiPort << P{{"Cp1_307", "", "appears more than once"}}
        << QStringList{} << QStringList{};
    QTest::newRow("a key of a readout twice")
        << kAsciiPort + kLowVacuum + "request=RD LV2\\r\n" +
               "[F1_Edit_HV]\nport=Cp1_307\nrequest=RD HV\n"
        << P{{"F1_Edit_LV", "request", "is given more than once"}} << QStringList{"Cp1_307"}
        << QStringList{"F1_Edit_HV"};
    // The indented comment holds an equals sign and must still not be read as a key. The repeated
    // device drops the port, and its readout waits.
    QTest::newRow("a key of a port twice, its readout waits")
        << "[Cp1_307]\ndevice=/dev/ttyUSB0\nprotocol=ascii\n ; a comment=is no key\n"
           "device=/dev/ttyUSB1\n" +
               kLowVacuum
        << P{{"Cp1_307", "device", "is given more than once"}} << QStringList{} << QStringList{};
    QTest::newRow("the same key in two sections is no repeat")
        << kAsciiPort + kLowVacuum + "[F1_Edit_HV]\nport=Cp1_307\nrequest=RD HV\n"
        << P{} << QStringList{"Cp1_307"} << QStringList{"F1_Edit_LV", "F1_Edit_HV"};
    // The readout comes before its port, so ports are looked up once the whole file is read. It
    // gives no problem, because its port does have a section, if a faulty one; the list then
    // follows the order of the sections.
    QTest::newRow("problems listed in file order")
        << kTc1 + "[Cp1_tc]\ndevice=\nprotocol=modbus-rtu\n[Nothing]\n" + kAsciiPort + kLowVacuum
        << P{{"Cp1_tc", "device", "is required"},
             {"Nothing", "", "is neither a serial port nor a readout of the console"}}
        << QStringList{"Cp1_307"} << QStringList{"F1_Edit_LV"};
    QTest::newRow("history and alarms are sections of the file")
        << kAsciiPort + "[history]\ndatabase=none\n[alarms]\nbell=no\n" + kLowVacuum << P{}
        << QStringList{"Cp1_307"} << QStringList{"F1_Edit_LV"};
    QTest::newRow("alarm keys that are no numbers")
        << kAsciiPort + kLowVacuum + "alarm_high=hot\nalarm_low=1,5\nalarm_delay_s=5s\n" +
               "alarm_deadband=\nalarm_on_no_reading=maybe\n"
        << P{{"F1_Edit_LV", "alarm_high", "'hot' is not a number"},
             {"F1_Edit_LV", "alarm_low", "'1,5' is not a number"},
             {"F1_Edit_LV", "alarm_delay_s", "'5s' is not a number"},
             {"F1_Edit_LV", "alarm_deadband", "'' is not a number"},
             {"F1_Edit_LV", "alarm_on_no_reading", "'maybe' is not one of yes | no"}}
        << QStringList{"Cp1_307"} << QStringList{};
    QTest::newRow("negative delay and deadband")
        << kModbusPort + kTc1 + "alarm_high=1200\nalarm_delay_s=-1\nalarm_deadband=-0.5\n"
        << P{{"F1_Edit_TC1", "alarm_delay_s", "'-1' is less than 0"},
             {"F1_Edit_TC1", "alarm_deadband", "'-0.5' is less than 0"}}
        << QStringList{"Cp1_tc"} << QStringList{};
    // inf can be read as a double, but a limit has to be finite, so it gets the same message as
    // plain text.
    QTest::newRow("an alarm limit that is not finite")
        << kModbusPort + kTc1 + "alarm_high=inf\n"
        << P{{"F1_Edit_TC1", "alarm_high", "'inf' is not a number"}} << QStringList{"Cp1_tc"}
        << QStringList{};
    // Equal limits are refused as well: 1200 and 1200.0 are the same number, though the message
    // quotes each as written. The second readout gives the keys in the other order with the same
    // result.
    QTest::newRow("low limit not below the high one")
        << kModbusPort + kTc1 + "alarm_low=1200\nalarm_high=1200.0\n" +
               "[F1_Edit_TC2]\nport=Cp1_tc\nunit=1\nfunction=holding\naddress=101\ntype=int16\n"
               "alarm_high=100\nalarm_low=900\n"
        << P{{"F1_Edit_TC1", "alarm_low", "'1200' is not below alarm_high 1200.0"},
             {"F1_Edit_TC2", "alarm_low", "'900' is not below alarm_high 100"}}
        << QStringList{"Cp1_tc"} << QStringList{};
    // Being given is what counts, not the value: a deadband or delay of 0 is refused as well when
    // nothing uses it. alarm_on_no_reading=yes is enough for a delay but not for a deadband, and
    // alarm_on_no_reading=no does not support a delay.
    QTest::newRow("a deadband or a delay with nothing to act on")
        << kAsciiPort + kLowVacuum + "alarm_deadband=1\nalarm_delay_s=5\n" +
               "[F1_Edit_HV]\nport=Cp1_307\nrequest=RD HV\nalarm_on_no_reading=yes\n"
               "alarm_deadband=0\n"
               "[F1_Edit_TC1]\nport=Cp1_307\nrequest=RD TC\nalarm_on_no_reading=no\n"
               "alarm_delay_s=0\n"
        << P{{"F1_Edit_LV", "alarm_deadband", "needs alarm_high or alarm_low"},
             {"F1_Edit_LV", "alarm_delay_s",
              "needs alarm_high, alarm_low or alarm_on_no_reading=yes"},
             {"F1_Edit_HV", "alarm_deadband", "needs alarm_high or alarm_low"},
             {"F1_Edit_TC1", "alarm_delay_s",
              "needs alarm_high, alarm_low or alarm_on_no_reading=yes"}}
        << QStringList{"Cp1_307"} << QStringList{};
    // The unreadable alarm_high is not compared with alarm_low, so one cause gives one problem.
    QTest::newRow("keys compared only once each reads without a problem")
        << kAsciiPort + kLowVacuum + "alarm_high=x\nalarm_low=5\nalarm_deadband=1\n"
        << P{{"F1_Edit_LV", "alarm_high", "'x' is not a number"}} << QStringList{"Cp1_307"}
        << QStringList{};
    QTest::newRow("a faulty alarm drops only its readout")
        << kAsciiPort + kLowVacuum + "alarm_high=1e-1\n" +
               "[F1_Edit_HV]\nport=Cp1_307\nrequest=RD HV\nalarm_high=-\n"
        << P{{"F1_Edit_HV", "alarm_high", "'-' is not a number"}} << QStringList{"Cp1_307"}
        << QStringList{"F1_Edit_LV"};
    QTest::newRow("alarm keys belong to a readout, not to its line")
        << "[Cp1_307]\ndevice=/dev/a\nprotocol=ascii\nalarm_high=5\n" + kLowVacuum
        << P{{"Cp1_307", "alarm_high", "is not a setting of a port"}} << QStringList{}
        << QStringList{};
    QTest::newRow("a history key in a readout")
        << kAsciiPort + kLowVacuum + "retention_days=5\n"
        << P{{"F1_Edit_LV", "retention_days", "is not a setting of a readout"}}
        << QStringList{"Cp1_307"} << QStringList{};
}

void TestInstrumentConfig::faultyFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<ConfigProblem>, problems);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, readouts);

    SiteFile site;
    const InstrumentConfig config = site.read(text);
    // The counts are compared first, and a mismatch ends the test, so the loop can index both
    // lists with one i. Comparing the fields one by one makes a failure show the text that
    // differs.
    QCOMPARE(config.problems.size(), problems.size());
    for (qsizetype i = 0; i < problems.size(); ++i) {
        QCOMPARE(config.problems[i].section, problems[i].section);
        QCOMPARE(config.problems[i].key, problems[i].key);
        QCOMPARE(config.problems[i].message, problems[i].message);
    }
    QCOMPARE(names(config.ports), ports);
    QCOMPARE(names(config.readouts), readouts);
}

void TestInstrumentConfig::unreadableFile()
{
    SiteFile site;
    // SiteFile::read is not called, so the folder is there but the file is not.
    const InstrumentConfig config = readInstrumentConfig(site.path, catalog());
    QCOMPARE(config.problems.size(), 1);
    // Just the start is compared, as the reason after it can differ between systems.
    QVERIFY(config.problems[0].message.startsWith(QStringLiteral("cannot read: ")));
    QVERIFY(config.ports.isEmpty());
    QVERIFY(config.readouts.isEmpty());
}

namespace {

// A runaway site file: 105,000 sections, nearly all unknown, with the
// console's own among them, and the problems it must give, in file order.
struct BigSiteFile
{
    QByteArray text;
    QVector<ConfigProblem> problems;
};

// Builds the text and the expected problems in the same pass, so both are in file order. Of the
// 105,000 sections 6 are the console's own and 203 repeat an earlier unknown name, which leaves
// 104,791 unknown ones reported; with the stray key and the three faulty console sections the list
// has 104,795 entries.
BigSiteFile bigSiteFile()
{
    constexpr int kSections = 105'000;
    BigSiteFile file;
    file.text = "poll_ms=100\n";
    file.problems.append({"", "poll_ms", "stands outside any section"});
    const auto neither = [&](const QString& name) {
        file.problems.append({name, "", "is neither a serial port nor a readout of the console"});
    };
    for (int i = 0; i < kSections; ++i) {
        // In the cases, continue goes on to the next section of the for loop, while break in the
        // default leaves just the switch, so the code below it runs for unknown sections alone.
        switch (i) {
        case 10'000: // the only good readout; its line's section comes far later
            file.text += kLowVacuum;
            continue;
        case 20'000:
        case 90'000: // told once, where it first comes
            file.text += kTc1;
            if (i == 20'000)
                file.problems.append({"F1_Edit_TC1", "", "appears more than once"});
            continue;
        case 50'000:
            file.text += "[F1_Edit_HV]\nport=Cp1_307\nrequest=RD HV\nanswer=HV\n";
            file.problems.append({"F1_Edit_HV", "answer", "is not a setting of a readout"});
            continue;
        case 60'000:
            file.text += kModbusPort + "baud=9600\nbaud=19200\n";
            file.problems.append({"Cp1_tc", "baud", "is given more than once"});
            continue;
        case 100'000:
            file.text += kAsciiPort;
            continue;
        default:
            break;
        }
        // Every 500th unknown section gives again the name of an earlier one.
        const QString name = QStringLiteral("S%1").arg(i % 500 == 0 && i > 0 ? i - 250 : i);
        // At i = 500 the name is S250, at 1000 it is S750. i - 250 is then never a multiple of
        // 500, as the special cases above all are, so the name was written before under its own
        // number.
        file.text += "[" + name.toLatin1() +
                     "]\ndevice=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART-if00-port0\n"
                     "protocol=ascii\npoll_ms=1000\n";
        // A repeated unknown name is expected to add nothing: neither a second entry as unknown
        // nor one as repeated.
        if (i % 500 != 0 || i == 0)
            neither(name);
    }
    return file;
}

} // namespace

void TestInstrumentConfig::bigFileEveryProblemInFileOrder()
{
    const BigSiteFile big = bigSiteFile();
    // An unknown section is about 98 bytes, so 105,000 of them come to some 10.3 million; the
    // check keeps the text from shrinking unnoticed.
    QVERIFY(big.text.size() > 10'000'000);
    SiteFile site;
    const InstrumentConfig config = site.read(big.text);
    // The first difference, rather than two lists of 100,000 problems.
    for (qsizetype i = 0; i < std::min(config.problems.size(), big.problems.size()); ++i) {
        // The loop stops at the end of the shorter list to stay inside both, so a list that is too
        // short or too long is caught by the count compared after it.
        if (!(config.problems[i] == big.problems[i])) {
            QFAIL(qPrintable(QStringLiteral("problem %1: [%2] %3: %4, expected [%5] %6: %7")
                                 .arg(i)
                                 .arg(config.problems[i].section, config.problems[i].key,
                                      config.problems[i].message, big.problems[i].section,
                                      big.problems[i].key, big.problems[i].message)));
        }
    }
    QCOMPARE(config.problems.size(), big.problems.size());
    // F1_Edit_LV stood 90,000 sections before its port and is still kept, while the other console
    // sections are dropped for their faults.
    QCOMPARE(names(config.ports), QStringList{"Cp1_307"});
    QCOMPARE(names(config.readouts), QStringList{"F1_Edit_LV"});
}

QTEST_GUILESS_MAIN(TestInstrumentConfig)
#include "tst_instrumentconfig.moc"
