// zel-instrument-sim: stands in for the furnaces' instruments on
// pseudo-terminals and writes an instruments.ini that points the console at
// them. Gauges and turbo pumps answer text requests; the temperature
// instruments and the shared controller are Modbus RTU servers.
#include "core/Furnaces.h"
#include "core/Paths.h"
#include "sim/Pty.h"
#include "sim/SimulatedPlant.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QModbusRtuSerialServer>
#include <QSaveFile>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVariant>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace zel::sim {

namespace {

// Started once in run(), ahead of the simulation. Text answers and register refreshes both read
// it, so the instruments share one time line.
QElapsedTimer s_clock;

// elapsed() counts whole milliseconds, so 1500 becomes 1.5 seconds, the unit SimulatedPlant takes.
double now()
{
    return double(s_clock.elapsed()) / 1000.0;
}

void writeAll(int fd, const QByteArray& bytes)
{
    // write() may accept just part of the bytes, so each pass goes on from the count already sent.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return; // nobody reads the other side: the reply is lost, as on a line
        done += n;
    }
}

// The loop ends when read() returns 0 or an error. The descriptor therefore has to be
// non-blocking: a blocking one would hold the event loop here once it is drained.
QByteArray readAvailable(int fd)
{
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// A text instrument: answers each request line ("RD LV") with one line.
class TextInstrument : public QObject
{
public:
    using Answer = std::function<QByteArray(const QByteArray& command)>;

    // Takes over the terminal and closes it in the destructor. The caller may go on using its copy
    // for the path but must not close it. The answer function runs on the thread of the event
    // loop.
    TextInstrument(Pty pty, Answer answer) : m_pty(pty), m_answer(std::move(answer))
    {
        m_notifier = new QSocketNotifier(m_pty.master, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }
    ~TextInstrument() override { m_pty.close(); }

private:
    void take()
    {
        // A request may arrive in pieces, so new bytes join what is left over. "RD " followed
        // later by "LV\r" gives one command, answered at the second call.
        m_buffer += readAvailable(m_pty.master);
        for (;;) {
            qsizetype end = 0;
            while (end < m_buffer.size() && m_buffer[end] != '\r' && m_buffer[end] != '\n')
                ++end;
            // No line end yet: the partial request stays in the buffer until more bytes come.
            if (end == m_buffer.size())
                return;
            // Either CR or LF ends a line. "RD LV\r\n" is thus cut into the command and an empty
            // line, and the empty one gets no reply.
            const QByteArray command = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (!command.isEmpty())
                writeAll(m_pty.master, m_answer(command) + "\r\n");
        }
    }

    Pty m_pty;
    Answer m_answer;
    QSocketNotifier* m_notifier;
    // Bytes received after the last complete line.
    QByteArray m_buffer;
};

// A Modbus RTU server on a line of its own: Qt's server opens one
// terminal of a pair, the console the other, and the bytes are passed
// between the two as a cable would.
class RegisterInstrument : public QObject
{
public:
    // Prepares the server without opening it; start() does that. Both terminals belong to this
    // object from here on, and the destructor closes them.
    RegisterInstrument(Pty consoleSide, Pty serverSide, int baud, QModbusDataUnitMap map)
        : m_console(consoleSide), m_server(serverSide)
    {
        // A request written by the console comes out at the console side's master, goes into the
        // server side's master and reaches the terminal that Qt opens by its path. The second
        // relay carries the reply back.
        relay(m_console.master, m_server.master);
        relay(m_server.master, m_console.master);
        // The map has to be in place before the first set(), because the server takes values only
        // for registers the map contains.
        m_modbus.setMap(map);
        // Matches unit=1 in the sections written to the ini file.
        m_modbus.setServerAddress(1);
        // Connection parameters take effect when the device connects, so they are set ahead of
        // start().
        m_modbus.setConnectionParameter(QModbusDevice::SerialPortNameParameter, m_server.path);
        m_modbus.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        m_modbus.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        m_modbus.setConnectionParameter(QModbusDevice::SerialParityParameter,
                                        QSerialPort::NoParity);
        m_modbus.setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                        QSerialPort::OneStop);
    }
    ~RegisterInstrument() override
    {
        // The server lets go of its serial port while the terminal behind it is still open; the
        // terminals are closed after that.
        m_modbus.disconnectDevice();
        m_console.close();
        m_server.close();
    }

    // On failure error holds Qt's reason; on success it is left as it was.
    bool start(QString& error)
    {
        if (m_modbus.connectDevice())
            return true;
        error = m_modbus.errorString();
        return false;
    }
    // The result of setData() is not passed on, so a caller must keep to addresses inside the map
    // given to the constructor.
    void set(QModbusDataUnit::RegisterType table, int address, quint16 value)
    {
        m_modbus.setData(table, quint16(address), value);
    }

private:
    void relay(int from, int to)
    {
        // Owned by this object through the QObject parent, so no pointer to it is kept.
        auto* notifier = new QSocketNotifier(from, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [from, to] { writeAll(to, readAvailable(from)); });
    }

    Pty m_console;
    Pty m_server;
    QModbusRtuSerialServer m_modbus;
};

// Three decimals and an exponent: "LV" with 760 gives "LV 7.600E+02".
QByteArray scientific(const char* name, double value)
{
    return QByteArray(name) + ' ' + QByteArray::number(value, 'E', 3);
}

// Rounds, then limits to the 16-bit signed range, so a value too large sticks at the end instead
// of wrapping round. Negative values go out in two's complement: 213.4 is stored as 213, and -5 as
// 0xFFFB.
void setInt16(RegisterInstrument& instrument, QModbusDataUnit::RegisterType table, int address,
              double value)
{
    instrument.set(table, address, quint16(qint16(qBound(-32768.0, std::round(value), 32767.0))));
}

// Spreads the IEEE 754 bits over two registers: 1.0 is 0x3F800000, so address gets 0x3F80 and
// address + 1 gets 0. The order has to agree with word_order=big in the ini file.
void setFloat(RegisterInstrument& instrument, QModbusDataUnit::RegisterType table, int address,
              float value)
{
    const auto bits = std::bit_cast<quint32>(value);
    instrument.set(table, address, quint16(bits >> 16)); // high word first
    instrument.set(table, address + 1, quint16(bits & 0xFFFF));
}

// The opposite word order to setFloat(): 70000 is 0x00011170, so address gets 0x1170 and address +
// 1 gets 1. It has to agree with word_order=little in the ini file.
void setUInt32Little(RegisterInstrument& instrument, QModbusDataUnit::RegisterType table,
                     int address, quint32 value)
{
    instrument.set(table, address, quint16(value & 0xFFFF)); // low word first
    instrument.set(table, address + 1, quint16(value >> 16));
}

// The signal handler writes to end 1 and the event loop watches end 0.
int s_signalPipe[2] = {-1, -1};

// A signal may interrupt the program anywhere, so the handler makes just one write(), which is
// allowed there. Qt calls are not; quitting is left to the notifier on the other end.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

// Ctrl+C and SIGTERM end the simulation cleanly: the links are removed,
// so the console sees its devices gone.
void quitOnTerminationSignals(QCoreApplication& app)
{
    // Without the socket pair no handler is installed, and the signals keep their default action
    // of ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &app);
    // quit() makes exec() return, which lets run() go on to stop() and remove the links.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // Installed last, when the sockets and the notifier that the handler depends on exist.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
}

// Written at once, so that a message before an exit is not lost in a buffer.
void tell(const QString& message)
{
    QTextStream(stderr) << "zel-instrument-sim: " << message << "\n";
}

// Name "A" with lines "x=1" and "y=2" gives "[A]", "x=1" and "y=2" on lines of their own. Both
// values go into one arg() call, so a "%2" inside the name is not replaced.
QString section(const QString& name, const QStringList& lines)
{
    return QStringLiteral("[%1]\n%2\n").arg(name, lines.join(u'\n'));
}

// The instruments of all furnaces on their pseudo-terminals, linked by
// their line names in one folder, and the instruments.ini that reads them.
class Simulation
{
public:
    Simulation(QString ttyDir, const QString& pollMs)
        : m_ttyDir(std::move(ttyDir)), m_pollLine(QStringLiteral("poll_ms=%1").arg(pollMs))
    {}

    // False, once told why, when an instrument cannot start.
    bool start()
    {
        m_ini = QStringLiteral(
            "; Written by zel-instrument-sim: the console reads its simulated instruments\n"
            "; through the pseudo-terminals linked in instrument-ttys/.\n\n");
        for (int f = 1; f <= kFurnaceCount; ++f)
            addTextInstruments(f);
        // Added in furnace order with no gaps, because refreshRegisters() finds furnace f at index
        // f - 1 of m_temperatures.
        for (int f = 1; f <= kFurnaceCount; ++f) {
            if (!addTemperatureInstrument(f))
                return false;
        }
        if (!addController())
            return false;
        // Comes last: it dereferences m_plc and the temperature instruments. It also gives the
        // registers real values before the event loop serves a first request.
        refreshRegisters();
        return true;
    }

    const QString& ini() const { return m_ini; }

    // The register instruments take the plant's values as they are now.
    void refreshRegisters()
    {
        // Read once, so the registers of all furnaces show the same moment.
        const double t = now();
        for (int f = 1; f <= kFurnaceCount; ++f) {
            RegisterInstrument& tc = *m_temperatures[size_t(f - 1)];
            // Thermocouples count from 1 and registers from 0. The factor 10 keeps one decimal in
            // an integer: 850.3 is stored as 8503, and scale=0.1 in the ini file undoes it.
            for (int i = 1; i <= 4; ++i)
                setInt16(tc, QModbusDataUnit::HoldingRegisters, i - 1,
                         m_plant.temperature(f, i, t) * 10);
            setFloat(tc, QModbusDataUnit::HoldingRegisters, 10,
                     float(m_plant.temperature(f, 0, t)));
            // Each furnace has a block of 100 addresses: zone 3 of furnace 2 is at 203. Zones go
            // out in whole degrees, without a scale.
            for (int z = 0; z < 6; ++z)
                setInt16(*m_plc, QModbusDataUnit::InputRegisters, 100 * f + z,
                         m_plant.zone(f, z, t));
            // Hundredths, undone by scale=0.01: 12.34 sccm is stored as 1234. The value is
            // unsigned, so the flow must not be negative.
            setUInt32Little(*m_plc, QModbusDataUnit::InputRegisters, 100 * f + 10,
                            quint32(std::round(m_plant.gasFlow(f, t) * 100)));
        }
    }

    // Closes every terminal and removes the links to them.
    void stop()
    {
        // The plain pointers are dropped before m_instruments destroys what they point to.
        // refreshRegisters() must not be called after this.
        m_temperatures.clear();
        m_plc = nullptr;
        m_instruments.clear();
        // QDir::System is needed to list links to devices and links whose target is gone. Ordinary
        // files in this folder are removed too, so nothing else should be kept there.
        for (const QString& name : QDir(m_ttyDir).entryList(QDir::System | QDir::Files))
            QFile::remove(joinPath(m_ttyDir, name));
    }

private:
    // Ends the process on failure, so callers can use the result without a check.
    Pty openPty()
    {
        QString error;
        Pty pty = Pty::open(error);
        if (pty.master < 0) {
            tell(QStringLiteral("cannot open a pseudo-terminal: ") + error);
            std::exit(1);
        }
        return pty;
    }

    // The ini file names this link and not the terminal itself, whose path can differ from one
    // start to the next. Like openPty(), it returns on success or not at all.
    QString link(const QString& port, const Pty& pty)
    {
        const QString path = joinPath(m_ttyDir, port);
        if (QString error; !pointLink(path, pty.path, error)) {
            tell(QStringLiteral("cannot link %1: %2").arg(path, error));
            std::exit(1);
        }
        return path;
    }

    // Also creates the link, as a side effect of building the device line, so it is called once
    // per port.
    QString lineSection(const QString& port, const Pty& pty, const char* protocol)
    {
        return section(port, {QStringLiteral("device=") + link(port, pty),
                              QStringLiteral("protocol=") + QLatin1String(protocol), m_pollLine});
    }

    // Gauge controllers and turbo pumps: text requests, one line per reply.
    void addTextInstruments(int f)
    {
        // The answers below hold this reference for as long as they live. m_plant is declared
        // ahead of m_instruments and is therefore destroyed after them.
        const SimulatedPlant& plant = m_plant;
        const QString gauge = QStringLiteral("Cp%1_307").arg(f);
        Pty gaugePty = openPty();
        m_instruments.push_back(std::make_unique<TextInstrument>(
            gaugePty, [&plant, f](const QByteArray& command) -> QByteArray {
                // Values are worked out when the request arrives, unlike the registers, which a
                // timer refreshes. The match is exact and case-sensitive; other commands get
                // "ERR".
                if (command == "RD LV")
                    return scientific("LV", plant.lowVacuum(f, now()));
                if (command == "RD HV")
                    return scientific("HV", plant.highVacuum(f, now()));
                return "ERR";
            }));
        m_ini += lineSection(gauge, gaugePty, "ascii");
        // The doubled backslash puts a backslash and an r into the file, not a real carriage
        // return, which would break the ini line.
        m_ini += section(QStringLiteral("F%1_Edit_LV").arg(f),
                         {QStringLiteral("port=") + gauge, QStringLiteral("request=RD LV\\r")});
        m_ini += section(QStringLiteral("F%1_Edit_HV").arg(f),
                         {QStringLiteral("port=") + gauge, QStringLiteral("request=RD HV\\r")});

        const QString pump = QStringLiteral("Cp%1_tp").arg(f);
        Pty pumpPty = openPty();
        m_instruments.push_back(std::make_unique<TextInstrument>(
            pumpPty, [&plant, f](const QByteArray& command) -> QByteArray {
                // Rounded to whole turns: 26999.6 is sent as "SPD 27000 RPM".
                if (command == "RD SPD")
                    return "SPD " + QByteArray::number(qRound(plant.turboSpeed(f, now()))) + " RPM";
                return "ERR";
            }));
        m_ini += lineSection(pump, pumpPty, "ascii");
        m_ini += section(QStringLiteral("F%1_Edit_TPS").arg(f),
                         {QStringLiteral("port=") + pump, QStringLiteral("request=RD SPD\\r")});
    }

    // A Modbus server on a line of its own; null, once told why, when it
    // cannot start.
    RegisterInstrument* addRegisterInstrument(const QString& port, const Pty& consoleSide, int baud,
                                              const QModbusDataUnitMap& map)
    {
        // The caller opens the console side and this call opens the server side. The new object
        // owns both, so a failed start closes them on return.
        auto instrument = std::make_unique<RegisterInstrument>(consoleSide, openPty(), baud, map);
        if (QString error; !instrument->start(error)) {
            tell(QStringLiteral("cannot start the Modbus server of %1: %2").arg(port, error));
            return nullptr;
        }
        // Taken before the move, which hands over ownership but leaves the object at the same
        // address.
        RegisterInstrument* started = instrument.get();
        m_instruments.push_back(std::move(instrument));
        m_ini += lineSection(port, consoleSide, "modbus-rtu");
        return started;
    }

    // A temperature instrument: TC1..TC4 in tenths of a degree (holding
    // 0..3), its own reading as a float (holding 10-11).
    bool addTemperatureInstrument(int f)
    {
        const QString port = QStringLiteral("Cp%1_tc").arg(f);
        QModbusDataUnitMap map;
        // 12 is a count: registers 0 to 11, which just takes in the float at 10 and 11.
        map.insert(QModbusDataUnit::HoldingRegisters,
                   QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 12));
        RegisterInstrument* instrument = addRegisterInstrument(port, openPty(), 9600, map);
        if (!instrument)
            return false;
        m_temperatures.push_back(instrument);
        // TC3, for example, is read from address 2. Addresses, type and scale here have to change
        // together with refreshRegisters().
        for (int tc = 1; tc <= 4; ++tc)
            m_ini += section(QStringLiteral("F%1_Edit_TC%2").arg(f).arg(tc),
                             {QStringLiteral("port=") + port, QStringLiteral("unit=1"),
                              QStringLiteral("function=holding"),
                              QStringLiteral("address=%1").arg(tc - 1),
                              QStringLiteral("type=int16"), QStringLiteral("scale=0.1")});
        m_ini += section(QStringLiteral("F%1_Edit_TCC").arg(f),
                         {QStringLiteral("port=") + port, QStringLiteral("unit=1"),
                          QStringLiteral("function=holding"), QStringLiteral("address=10"),
                          QStringLiteral("type=float32"), QStringLiteral("word_order=big")});
        return true;
    }

    // The shared controller: per furnace n, zones at input registers
    // 100n..100n+5 and gas flow in hundredths at 100n+10 (low word first).
    bool addController()
    {
        QModbusDataUnitMap map;
        // Reaches past the last furnace's block: with 4 furnaces there are 420 registers, 0 to
        // 419, and the highest one used is 411.
        map.insert(QModbusDataUnit::InputRegisters,
                   QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 100 * kFurnaceCount + 20));
        m_plc = addRegisterInstrument(QStringLiteral("Cp_plc"), openPty(), 38400, map);
        if (!m_plc)
            return false;
        // The position is the zone number passed to SimulatedPlant::zone(), so the order matters.
        static const char* const zones[] = {"Z1l", "Z1r", "Z2l", "Z2r", "Z3l", "Z3r"};
        for (int f = 1; f <= kFurnaceCount; ++f) {
            for (int z = 0; z < 6; ++z)
                m_ini += section(QStringLiteral("F%1_Edit_%2").arg(f).arg(QLatin1String(zones[z])),
                                 {QStringLiteral("port=Cp_plc"), QStringLiteral("unit=1"),
                                  QStringLiteral("function=input"),
                                  QStringLiteral("address=%1").arg(100 * f + z),
                                  QStringLiteral("type=int16")});
            m_ini += section(QStringLiteral("F%1_Edit_GF").arg(f),
                             {QStringLiteral("port=Cp_plc"), QStringLiteral("unit=1"),
                              QStringLiteral("function=input"),
                              QStringLiteral("address=%1").arg(100 * f + 10),
                              QStringLiteral("type=uint32"), QStringLiteral("word_order=little"),
                              QStringLiteral("scale=0.01")});
        }
        return true;
    }

    QString m_ttyDir;
    QString m_pollLine;
    const SimulatedPlant m_plant{};
    // Owns the text and register instruments alike; m_temperatures and m_plc merely point into it.
    std::vector<std::unique_ptr<QObject>> m_instruments;
    std::vector<RegisterInstrument*> m_temperatures;
    RegisterInstrument* m_plc = nullptr;
    QString m_ini;
};

} // namespace

// Builds the instruments, writes the ini file and serves requests until told to quit. A failure on
// the way is told on stderr and gives exit code 1.
int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel-instrument-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates the four furnaces' instruments on pseudo-terminals and writes an "
                       "instruments.ini that points the console at them."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("folder"),
        QStringLiteral("The console's working folder (default: the current folder)."));
    QCommandLineOption poll(QStringLiteral("poll-ms"),
                            QStringLiteral("Poll interval written into the file (default 1000)."),
                            QStringLiteral("ms"), QStringLiteral("1000"));
    parser.addOption(poll);
    parser.process(app);

    // Made absolute, so the device paths in the ini file do not depend on the folder the console
    // is started from.
    const QString folder =
        QDir(parser.positionalArguments().value(0, QStringLiteral("."))).absolutePath();
    const QString ttyDir = joinPath(folder, QStringLiteral("instrument-ttys"));
    if (!QDir().mkpath(ttyDir)) {
        tell(QStringLiteral("cannot create ") + ttyDir);
        return 1;
    }
    // Has to run before start(), which already reads the time to fill the registers.
    s_clock.start();
    Simulation simulation(ttyDir, parser.value(poll));
    if (!simulation.start())
        return 1;
    // Declared after the simulation its callback refers to, so it is destroyed first.
    QTimer registers;
    QObject::connect(&registers, &QTimer::timeout,
                     [&simulation] { simulation.refreshRegisters(); });
    registers.start(200);

    // The file goes last, whole, once every terminal answers.
    const QString iniPath = joinPath(folder, QStringLiteral("instruments.ini"));
    QSaveFile file(iniPath);
    // QSaveFile writes to a temporary file and commit() renames it into place. A failed write
    // leaves an earlier instruments.ini untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(simulation.ini().toUtf8()) < 0 ||
        !file.commit()) {
        tell(QStringLiteral("cannot write %1: %2").arg(iniPath, file.errorString()));
        return 1;
    }
    quitOnTerminationSignals(app);

    QTextStream out(stdout);
    out << "zel-instrument-sim: ready; wrote " << iniPath << "\n"
        << "Start the console in " << folder << " to read these instruments; Ctrl+C stops them."
        << Qt::endl;
    // Requests, relays, register refreshes and the quit signal are handled inside this call.
    const int code = QCoreApplication::exec();
    simulation.stop();
    return code;
}

} // namespace zel::sim

int main(int argc, char** argv)
{
    return zel::sim::run(argc, argv);
}
