#pragma once

#include "core/alarms/AlarmLimits.h"
#include "core/history/HistorySettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace zel {

enum class InstrumentProtocol
{
    Ascii,
    ModbusRtu,
};

enum class LineParity
{
    None,
    Even,
    Odd,
};

enum class RegisterFunction
{
    Holding, // function 03
    Input,   // function 04
};

enum class RegisterType
{
    Int16,
    UInt16,
    Int32,
    UInt32,
    Float32,
};

enum class WordOrder
{
    Big,    // high word first
    Little, // low word first
};

// Whether the line hands back each request before the reply, as 2-wire
// RS-485 adapters do.
enum class EchoMode
{
    Auto, // an exact copy of the request arriving first is taken off
    Yes,  // every reply must come after that copy
    No,   // what arrives is the reply
};

// A configured serial line as the console knows it before any site file:
// its name and the line settings a site file may leave out.
struct SerialLineDefaults
{
    QString name;
    int baud = 9600;
    int dataBits = 8;
    LineParity parity = LineParity::None;
    int stopBits = 1;
};

// What a site file can name: the console's serial lines and its readouts.
struct InstrumentCatalog
{
    QVector<SerialLineDefaults> ports;
    QStringList readouts;
    // The readouts drawn on the logarithmic pressure axis: only a value
    // above zero is a reading there.
    QStringList pressureReadouts;
};

inline constexpr int kDefaultPollMs = 1000;
inline constexpr int kMinimumPollMs = 100;
inline constexpr int kDefaultTimeoutMs = 500;
inline constexpr int kDefaultGroupGap = 8;
inline constexpr int kDefaultTraceKb = 1024;
// Registers one read request may ask for.
inline constexpr int kMostRegistersPerRequest = 125;

struct PortConfig
{
    QString name;
    QString device;
    InstrumentProtocol protocol = InstrumentProtocol::Ascii;
    int pollMs = kDefaultPollMs;
    int timeoutMs = kDefaultTimeoutMs;
    int baud = 9600;
    int dataBits = 8;
    LineParity parity = LineParity::None;
    int stopBits = 1;
    // After a missed or stray reply nothing is sent until the line has been
    // quiet this long; the site file's settle_ms, else the timeout.
    int settleMs = kDefaultTimeoutMs;
    // Every request and reply written to temp/<line>.trace.
    bool trace = false;
    // The trace's size before it starts anew (keeping the one before).
    int traceKb = kDefaultTraceKb;
    EchoMode echo = EchoMode::Auto;
    // The silence that ends a frame and comes before every request; the
    // site file's guard_ms, else 3.5 characters at the line's speed.
    int guardMs = 0;
    // A missed or damaged reply asked again in the same round, at most this often.
    int retries = 0;
    // Modbus: readouts of one unit and function whose registers lie close
    // together are read in one request.
    bool group = true;
    int groupGap = kDefaultGroupGap;
};

// Three and a half characters at the line's speed, at least 2 ms: the
// silence that ends a frame on a serial line.
int frameGapMs(const PortConfig& port);

struct ReadoutConfig
{
    QString name;
    QString port;
    // ascii: the bytes sent, escapes already resolved
    QByteArray request;
    // ascii: a pattern the reply line must match, its first group the
    // number; empty: any line, its first number
    QString reply;
    // modbus-rtu
    int unit = 1;
    RegisterFunction function = RegisterFunction::Holding;
    int address = 0;
    RegisterType type = RegisterType::UInt16;
    WordOrder wordOrder = WordOrder::Big;
    double scale = 1;
    double offset = 0;
    // A pressure: zero, a negative value or one that is not finite is no reading.
    bool pressure = false;
    AlarmLimits alarm;
};

// The one problem of a file that is read without fault but opens no line.
inline constexpr char kNamesNoLine[] = "names no line";

struct ConfigProblem
{
    QString section; // empty: outside any section
    QString key;     // empty: the section as a whole
    QString message;

    bool operator==(const ConfigProblem&) const = default;
};

// A site file as read: only the ports and readouts without a problem are
// kept, so whatever is faulty stays as it is without the file.
struct InstrumentConfig
{
    QVector<PortConfig> ports;
    QVector<ReadoutConfig> readouts;
    QVector<ConfigProblem> problems;
    HistorySettings history; // [history]
    bool alarmBell = true;   // [alarms] bell

    const PortConfig* port(const QString& name) const;
};

// Reads an instruments file (INI). Never fails as a whole: every fault is a
// problem of its section and key, and the rest of the file still counts.
InstrumentConfig readInstrumentConfig(const QString& path, const InstrumentCatalog& catalog);

QString protocolName(InstrumentProtocol protocol);

} // namespace zel
