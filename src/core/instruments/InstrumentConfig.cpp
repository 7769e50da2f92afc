#include "InstrumentConfig.h"

#include "core/instruments/IniFile.h"
#include "core/instruments/InstrumentValues.h"
#include "core/sampling/NumberParsing.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <optional>

namespace zel {

namespace {

const QStringList kPortKeys = {QStringLiteral("device"),    QStringLiteral("protocol"),
                               QStringLiteral("poll_ms"),   QStringLiteral("timeout_ms"),
                               QStringLiteral("baud"),      QStringLiteral("data_bits"),
                               QStringLiteral("parity"),    QStringLiteral("stop_bits"),
                               QStringLiteral("settle_ms"), QStringLiteral("trace")};
const QStringList kAsciiKeys = {QStringLiteral("request")};
const QStringList kModbusKeys = {QStringLiteral("unit"),       QStringLiteral("function"),
                                 QStringLiteral("address"),    QStringLiteral("type"),
                                 QStringLiteral("word_order"), QStringLiteral("scale"),
                                 QStringLiteral("offset")};

// One section being read: its values and the problems found in it.
class Section
{
public:
    Section(const IniFile& file, const IniSection& section, QVector<ConfigProblem>& problems)
        : m_name(section.name), m_problems(problems)
    {
        for (const IniEntry& entry : section.entries) {
            const QString key = file.key(entry);
            if (!m_values.contains(key))
                m_keys << key;
            // A key given twice never gets here: the section is not read.
            m_values.insert(key, file.value(entry));
        }
    }

    const QStringList& keys() const { return m_keys; }
    bool has(const QString& key) const { return m_values.contains(key); }
    bool faulty() const { return m_problemCount > 0; }
    int problemCount() const { return m_problemCount; }

    void problem(const QString& key, const QString& message)
    {
        m_problems.append({m_name, key, message});
        ++m_problemCount;
    }

    QString text(const QString& key) const { return m_values.value(key); }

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
    QString m_name;
    QVector<ConfigProblem>& m_problems;
    QStringList m_keys; // in file order
    QHash<QString, QString> m_values;
    int m_problemCount = 0;
};

const QVector<std::pair<const char*, InstrumentProtocol>> kProtocols = {
    {"ascii", InstrumentProtocol::Ascii}, {"modbus-rtu", InstrumentProtocol::ModbusRtu}};

// What keeps a section from being read at all.
QVector<ConfigProblem> sectionProblems(const IniFile& file, const IniSection& section, bool known)
{
    if (!known)
        return {{section.name,
                 {},
                 QStringLiteral("is neither a serial port nor a readout of the console")}};
    // Which of two sections or two values was meant is not for the console
    // to guess.
    if (section.headers > 1)
        return {{section.name, {}, QStringLiteral("appears more than once")}};
    QVector<ConfigProblem> problems;
    QSet<QString> seen;
    QSet<QString> told;
    for (const IniEntry& entry : section.entries) {
        const QString key = file.key(entry);
        // "#key" is no comment in this format but a key of that name, told
        // as no setting; given twice it is still that.
        if (key.isEmpty() || key.startsWith(u'#'))
            continue;
        if (!seen.contains(key)) {
            seen.insert(key);
        } else if (!told.contains(key)) {
            told.insert(key);
            problems.append({section.name, key, QStringLiteral("is given more than once")});
        }
    }
    return problems;
}

void readPort(Section& section, const SerialLineDefaults& line, InstrumentConfig& config,
              std::optional<InstrumentProtocol>& protocol)
{
    for (const QString& key : section.keys()) {
        if (!kPortKeys.contains(key))
            section.problem(key, QStringLiteral("is not a setting of a port"));
    }
    PortConfig port;
    port.name = line.name;
    if (const auto device = section.required(QStringLiteral("device")))
        port.device = *device;
    if (section.required(QStringLiteral("protocol"))) {
        const int before = section.problemCount();
        port.protocol =
            section.choice(QStringLiteral("protocol"), InstrumentProtocol::Ascii, kProtocols);
        // Known even when another setting of the port is faulty, so that its
        // readouts are still checked against it.
        if (section.problemCount() == before)
            protocol = port.protocol;
    }
    port.pollMs = section.integer(QStringLiteral("poll_ms"), kDefaultPollMs, kMinimumPollMs,
                                  24 * 3600 * 1000);
    port.timeoutMs =
        section.integer(QStringLiteral("timeout_ms"), kDefaultTimeoutMs, 1, 24 * 3600 * 1000);
    port.settleMs =
        section.integer(QStringLiteral("settle_ms"), port.timeoutMs, 0, 24 * 3600 * 1000);
    port.trace = section.choice(QStringLiteral("trace"), false, {{"0", false}, {"1", true}});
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

void readReadout(Section& section, const QString& name, bool pressure, InstrumentConfig& config,
                 const QHash<QString, std::optional<InstrumentProtocol>>& portSections)
{
    ReadoutConfig readout;
    readout.name = name;
    readout.pressure = pressure;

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
        // The escapes \r \n \t \\ are already their characters.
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        config.problems.append({{}, {}, QStringLiteral("cannot read: %1").arg(file.errorString())});
        return config;
    }
    const Expected<IniFile> parsed = IniFile::parse(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        config.problems.append({{}, {}, QStringLiteral("cannot read: %1").arg(file.errorString())});
        return config;
    }
    if (!parsed) {
        config.problems.append({{}, {}, QStringLiteral("is not a readable INI file")});
        return config;
    }
    const IniFile& ini = *parsed;

    QSet<QString> outside;
    for (const IniEntry& entry : ini.outside().entries) {
        const QString key = ini.key(entry);
        if (!outside.contains(key))
            config.problems.append({{}, key, QStringLiteral("stands outside any section")});
        outside.insert(key);
    }

    QHash<QString, const SerialLineDefaults*> lines;
    for (const SerialLineDefaults& line : catalog.ports)
        lines.insert(line.name, &line);
    const QSet<QString> readouts(catalog.readouts.begin(), catalog.readouts.end());
    const QSet<QString> pressures(catalog.pressureReadouts.begin(), catalog.pressureReadouts.end());

    // A line's section is read first: a readout may name a line whose
    // section comes after it.
    const QVector<IniSection>& sections = ini.sections();
    QHash<qsizetype, QVector<ConfigProblem>> problemsOfLine;
    QHash<QString, std::optional<InstrumentProtocol>> portSections;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const SerialLineDefaults* line = lines.value(sections[i].name);
        if (!line)
            continue;
        std::optional<InstrumentProtocol> protocol;
        if (sectionProblems(ini, sections[i], true).isEmpty()) {
            Section section(ini, sections[i], problemsOfLine[i]);
            readPort(section, *line, config, protocol);
        }
        portSections.insert(line->name, protocol);
    }
    // Then every problem in file order, so the operator finds them as the file has them.
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const IniSection& iniSection = sections[i];
        const bool known = lines.contains(iniSection.name) || readouts.contains(iniSection.name);
        if (QVector<ConfigProblem> problems = sectionProblems(ini, iniSection, known);
            !problems.isEmpty()) {
            config.problems.append(std::move(problems));
        } else if (lines.contains(iniSection.name)) {
            config.problems.append(problemsOfLine.value(i));
        } else {
            Section section(ini, iniSection, config.problems);
            readReadout(section, iniSection.name, pressures.contains(iniSection.name), config,
                        portSections);
        }
    }

    if (config.problems.isEmpty() && config.ports.isEmpty())
        config.problems.append({{}, {}, QString::fromLatin1(kNamesNoLine)});
    return config;
}

} // namespace zel
