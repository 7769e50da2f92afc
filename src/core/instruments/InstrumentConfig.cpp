#include "InstrumentConfig.h"

#include "core/instruments/InstrumentValues.h"
#include "core/sampling/NumberParsing.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <cmath>
#include <optional>

namespace zel {

namespace {

const QStringList kPortKeys = {QStringLiteral("device"),  QStringLiteral("protocol"),
                               QStringLiteral("poll_ms"), QStringLiteral("timeout_ms"),
                               QStringLiteral("baud"),    QStringLiteral("data_bits"),
                               QStringLiteral("parity"),  QStringLiteral("stop_bits")};
const QStringList kAsciiKeys = {QStringLiteral("request")};
const QStringList kModbusKeys = {QStringLiteral("unit"),       QStringLiteral("function"),
                                 QStringLiteral("address"),    QStringLiteral("type"),
                                 QStringLiteral("word_order"), QStringLiteral("scale"),
                                 QStringLiteral("offset")};

// One section being read: its values and the problems found in it.
class Section
{
public:
    Section(QSettings& settings, QString name, QVector<ConfigProblem>& problems)
        : m_settings(settings), m_name(std::move(name)), m_problems(problems)
    {
        m_settings.beginGroup(m_name);
        m_keys = m_settings.childKeys();
    }
    ~Section() { m_settings.endGroup(); }

    const QStringList& keys() const { return m_keys; }
    bool has(const QString& key) const { return m_keys.contains(key); }
    bool faulty() const { return m_faulty; }

    void problem(const QString& key, const QString& message)
    {
        m_problems.append({m_name, key, message});
        m_faulty = true;
    }

    // Commas make QSettings split a value into a list; a value is one text here.
    QString text(const QString& key) const
    {
        const QVariant value = m_settings.value(key);
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(u',');
        return value.toString();
    }

    std::optional<QString> required(const QString& key)
    {
        const QString value = text(key).trimmed();
        if (!has(key) || value.isEmpty()) {
            problem(key, QStringLiteral("is required"));
            return std::nullopt;
        }
        return value;
    }

    // A whole number within [least, most], or the default when the key is absent.
    int integer(const QString& key, int fallback, int least, int most)
    {
        if (!has(key))
            return fallback;
        const QString value = text(key).trimmed();
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = digits.match(value).hasMatch();
        const qlonglong number = ok ? value.toLongLong(&ok) : 0;
        if (!ok) {
            problem(key, QStringLiteral("'%1' is not a whole number").arg(value));
            return fallback;
        }
        if (number < least || number > most) {
            problem(key,
                    QStringLiteral("'%1' is outside %2 to %3").arg(value).arg(least).arg(most));
            return fallback;
        }
        return int(number);
    }

    double real(const QString& key, double fallback)
    {
        if (!has(key))
            return fallback;
        const QString value = text(key).trimmed();
        const Expected<double> number = parseFloatText(value);
        if (!number || !std::isfinite(*number)) {
            problem(key, QStringLiteral("'%1' is not a number").arg(value));
            return fallback;
        }
        return *number;
    }

    // One of the words given, or the default when the key is absent.
    template <typename T>
    T choice(const QString& key, T fallback, const QVector<std::pair<const char*, T>>& words)
    {
        if (!has(key))
            return fallback;
        const QString value = text(key).trimmed();
        QStringList names;
        for (const auto& [word, meaning] : words) {
            if (value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
                return meaning;
            names << QString::fromLatin1(word);
        }
        problem(
            key,
            QStringLiteral("'%1' is not one of %2").arg(value, names.join(QStringLiteral(" | "))));
        return fallback;
    }

private:
    QSettings& m_settings;
    QString m_name;
    QVector<ConfigProblem>& m_problems;
    QStringList m_keys;
    bool m_faulty = false;
};

const QVector<std::pair<const char*, InstrumentProtocol>> kProtocols = {
    {"ascii", InstrumentProtocol::Ascii}, {"modbus-rtu", InstrumentProtocol::ModbusRtu}};

// What QSettings does not tell: the section headers in the order the file
// gives them, with how often each comes, and the keys a section gives more
// than once. QSettings merges a repeated section, and keeps one value of a
// repeated key, without a word.
struct FileOutline
{
    QVector<std::pair<QString, int>> headers;
    QHash<QString, QStringList> repeatedKeys;
};

FileOutline outlineOf(const QString& path)
{
    FileOutline outline;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return outline;
    static const QRegularExpression header(QStringLiteral("^\\s*\\[([^\\]]*)\\]"));
    static const QRegularExpression keyLine(QStringLiteral("^\\s*([^;#\\[\\s=][^=]*?)\\s*="));
    QString section;
    QSet<QString> keysOfSection;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (const QRegularExpressionMatch match = header.match(line); match.hasMatch()) {
            section = match.captured(1).trimmed();
            keysOfSection.clear();
            auto known = std::find_if(outline.headers.begin(), outline.headers.end(),
                                      [&](const auto& seen) { return seen.first == section; });
            if (known != outline.headers.end())
                ++known->second;
            else
                outline.headers.append({section, 1});
            continue;
        }
        const QRegularExpressionMatch key = keyLine.match(line);
        if (section.isEmpty() || !key.hasMatch())
            continue;
        if (keysOfSection.contains(key.captured(1))) {
            QStringList& repeated = outline.repeatedKeys[section];
            if (!repeated.contains(key.captured(1)))
                repeated << key.captured(1);
        }
        keysOfSection.insert(key.captured(1));
    }
    return outline;
}

void readPort(QSettings& settings, const SerialLineDefaults& line, InstrumentConfig& config,
              std::optional<InstrumentProtocol>& protocol)
{
    Section section(settings, line.name, config.problems);
    for (const QString& key : section.keys()) {
        if (!kPortKeys.contains(key))
            section.problem(key, QStringLiteral("is not a setting of a port"));
    }
    PortConfig port;
    port.name = line.name;
    if (const auto device = section.required(QStringLiteral("device")))
        port.device = *device;
    if (section.required(QStringLiteral("protocol"))) {
        const qsizetype before = config.problems.size();
        port.protocol =
            section.choice(QStringLiteral("protocol"), InstrumentProtocol::Ascii, kProtocols);
        // Known even when another setting of the port is faulty, so that its
        // readouts are still checked against it.
        if (config.problems.size() == before)
            protocol = port.protocol;
    }
    port.pollMs = section.integer(QStringLiteral("poll_ms"), kDefaultPollMs, kMinimumPollMs,
                                  24 * 3600 * 1000);
    port.timeoutMs =
        section.integer(QStringLiteral("timeout_ms"), kDefaultTimeoutMs, 1, 24 * 3600 * 1000);
    port.baud = section.integer(QStringLiteral("baud"), line.baud, 1, 4'000'000);
    port.dataBits =
        section.choice(QStringLiteral("data_bits"), line.dataBits, {{"7", 7}, {"8", 8}});
    port.parity = section.choice(
        QStringLiteral("parity"), line.parity,
        {{"none", LineParity::None}, {"even", LineParity::Even}, {"odd", LineParity::Odd}});
    port.stopBits =
        section.choice(QStringLiteral("stop_bits"), line.stopBits, {{"1", 1}, {"2", 2}});
    if (!section.faulty())
        config.ports.append(port);
}

void readReadout(QSettings& settings, const QString& name, InstrumentConfig& config,
                 const QHash<QString, std::optional<InstrumentProtocol>>& portSections)
{
    Section section(settings, name, config.problems);
    ReadoutConfig readout;
    readout.name = name;

    std::optional<InstrumentProtocol> protocol;
    bool portUsable = false;
    if (const auto port = section.required(QStringLiteral("port"))) {
        readout.port = *port;
        if (!portSections.contains(*port)) {
            section.problem(
                QStringLiteral("port"),
                QStringLiteral("names %1, which is not configured in this file").arg(*port));
        } else {
            protocol = portSections.value(*port);
            portUsable = config.port(*port) != nullptr;
        }
    }

    for (const QString& key : section.keys()) {
        if (key == QLatin1String("port"))
            continue;
        const bool ascii = kAsciiKeys.contains(key);
        const bool modbus = kModbusKeys.contains(key);
        if (!ascii && !modbus)
            section.problem(key, QStringLiteral("is not a setting of a readout"));
        else if (protocol == InstrumentProtocol::Ascii && modbus)
            section.problem(key, QStringLiteral("applies to modbus-rtu ports only"));
        else if (protocol == InstrumentProtocol::ModbusRtu && ascii)
            section.problem(key, QStringLiteral("applies to ascii ports only"));
    }

    if (protocol == InstrumentProtocol::Ascii) {
        // QSettings has already turned the escapes \r \n \t \\ into their characters.
        if (section.required(QStringLiteral("request")))
            readout.request = section.text(QStringLiteral("request")).toLatin1();
    } else if (protocol == InstrumentProtocol::ModbusRtu) {
        if (section.required(QStringLiteral("unit")))
            readout.unit = section.integer(QStringLiteral("unit"), 1, 1, 247);
        if (section.required(QStringLiteral("function")))
            readout.function = section.choice(
                QStringLiteral("function"), RegisterFunction::Holding,
                {{"holding", RegisterFunction::Holding}, {"input", RegisterFunction::Input}});
        if (section.required(QStringLiteral("type")))
            readout.type = section.choice(QStringLiteral("type"), RegisterType::UInt16,
                                          {{"int16", RegisterType::Int16},
                                           {"uint16", RegisterType::UInt16},
                                           {"int32", RegisterType::Int32},
                                           {"uint32", RegisterType::UInt32},
                                           {"float32", RegisterType::Float32}});
        if (section.required(QStringLiteral("address")))
            readout.address = section.integer(QStringLiteral("address"), 0, 0,
                                              65536 - registerCount(readout.type));
        readout.wordOrder =
            section.choice(QStringLiteral("word_order"), WordOrder::Big,
                           {{"big", WordOrder::Big}, {"little", WordOrder::Little}});
        readout.scale = section.real(QStringLiteral("scale"), 1.0);
        readout.offset = section.real(QStringLiteral("offset"), 0.0);
    }
    if (!section.faulty() && portUsable)
        config.readouts.append(readout);
}

} // namespace

const PortConfig* InstrumentConfig::port(const QString& name) const
{
    for (const PortConfig& p : ports) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

QString protocolName(InstrumentProtocol protocol)
{
    return protocol == InstrumentProtocol::Ascii ? QStringLiteral("ascii")
                                                 : QStringLiteral("modbus-rtu");
}

InstrumentConfig readInstrumentConfig(const QString& path, const InstrumentCatalog& catalog)
{
    InstrumentConfig config;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            config.problems.append(
                {{}, {}, QStringLiteral("cannot read: %1").arg(file.errorString())});
            return config;
        }
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        config.problems.append({{}, {}, QStringLiteral("is not a readable INI file")});
        return config;
    }
    for (const QString& key : settings.childKeys())
        config.problems.append({{}, key, QStringLiteral("stands outside any section")});

    // File order, so the operator finds the problems in the order of the file.
    QStringList groups = settings.childGroups();
    const FileOutline outline = outlineOf(path);
    QStringList ordered;
    QSet<QString> repeated;
    for (const auto& [name, count] : outline.headers) {
        // A section without keys is no group to QSettings, but still a section.
        groups.removeOne(name);
        ordered << name;
        if (count > 1)
            repeated.insert(name);
    }
    ordered << groups;

    QHash<QString, std::optional<InstrumentProtocol>> portSections;
    QStringList readoutSections;
    for (const QString& name : ordered) {
        auto line = std::find_if(catalog.ports.begin(), catalog.ports.end(),
                                 [&](const SerialLineDefaults& l) { return l.name == name; });
        const bool isPort = line != catalog.ports.end();
        const bool isReadout = catalog.readouts.contains(name);
        if (!isPort && !isReadout) {
            config.problems.append(
                {name,
                 {},
                 QStringLiteral("is neither a serial port nor a readout of the console")});
            continue;
        }
        if (repeated.contains(name)) {
            config.problems.append({name, {}, QStringLiteral("appears more than once")});
            if (isPort)
                portSections.insert(name, std::nullopt);
            continue;
        }
        // Which of two values was meant is not for the console to guess.
        if (const QStringList keys = outline.repeatedKeys.value(name); !keys.isEmpty()) {
            for (const QString& key : keys)
                config.problems.append({name, key, QStringLiteral("is given more than once")});
            if (isPort)
                portSections.insert(name, std::nullopt);
            continue;
        }
        if (isPort) {
            std::optional<InstrumentProtocol> protocol;
            readPort(settings, *line, config, protocol);
            portSections.insert(name, protocol);
        } else {
            readoutSections << name;
        }
    }
    for (const QString& name : readoutSections)
        readReadout(settings, name, config, portSections);

    // Problems of readouts come after those of ports; put them back in file order.
    QHash<QString, int> order;
    for (int i = 0; i < ordered.size(); ++i)
        order.insert(ordered[i], i);
    std::stable_sort(config.problems.begin(), config.problems.end(),
                     [&](const ConfigProblem& a, const ConfigProblem& b) {
                         return order.value(a.section, -1) < order.value(b.section, -1);
                     });
    return config;
}

} // namespace zel
