/*
 * Turns a site's INI file into checked settings for lines, readouts, history and alarms, and
 * gathers the faults it meets as problems instead of stopping at one. The text is split into
 * sections first; then serial lines are read before readouts, because the line's protocol decides
 * which keys a readout may have. A Section holds one section's values and marks its faulty keys,
 * while rows of the key table say how a value is checked and stored. Settings are built in a local
 * object and reach the result only if their section stayed without a problem.
 */
#include "InstrumentConfig.h"

#include "core/instruments/IniFile.h"
#include "core/instruments/InstrumentKeys.h"
#include "core/instruments/InstrumentValues.h"
#include "core/sampling/NumberParsing.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <optional>

namespace zel {

namespace {

// Compared letter for letter, so a section headed [History] is not this one.
constexpr char kHistorySection[] = "history";
constexpr char kAlarmsSection[] = "alarms";

// One section being read: its values and the problems found in it.
class Section
{
public:
    // The problem list is held by reference: faults land in the caller's list as they are found,
    // and that list must outlive the Section.
    Section(const IniFile& file, const IniSection& section, QVector<ConfigProblem>& problems)
        : m_name(section.name), m_problems(problems)
    {
        for (const IniEntry& entry : section.entries) {
            const QString key = file.key(entry);
            // A "#key" can still come twice, since sectionProblems lets it through. Listing it
            // once here makes refuseOtherKeys tell it once.
            if (!m_values.contains(key))
                m_keys << key;
            // A key given twice never gets here: the section is not read.
            m_values.insert(key, file.value(entry));
        }
    }

    const QStringList& keys() const { return m_keys; }
    bool has(const QString& key) const { return m_values.contains(key); }
    bool faulty() const { return !m_faultyKeys.isEmpty(); }
    bool faulty(const QString& key) const { return m_faultyKeys.contains(key); }

    // Both steps belong together: a fault appended to the list without marking the key would leave
    // the section looking faultless, and its settings would be kept.
    void problem(const QString& key, const QString& message)
    {
        m_problems.append({m_name, key, message});
        m_faultyKeys << key;
    }

    QString text(const QString& key) const { return m_values.value(key); }

private:
    QString m_name;
    QVector<ConfigProblem>& m_problems;
    QStringList m_keys; // in file order
    QHash<QString, QString> m_values;
    QStringList m_faultyKeys;
};

// A value as the key's row takes it, or what is wrong with it.
Expected<KeyValue> keyValue(const InstrumentKey& key, const QString& written,
                            const KeyTarget& target)
{
    KeyValue result;
    const QString value = written.trimmed();
    switch (key.type) {
    // Bytes take the text untrimmed, because white space can be part of a request: trimming
    // "MEAS?\r" would lose the \r that ends it.
    case KeyType::Bytes:
        result.text = written;
        return result;
    case KeyType::Text:
        result.text = value;
        return result;
    case KeyType::Whole: {
        // The pattern settles the form, so the conversion is left to refuse what 64 bits cannot
        // hold: 99999999999999999999 passes here and fails there.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = digits.match(value).hasMatch();
        const qlonglong number = ok ? value.toLongLong(&ok) : 0;
        if (!ok)
            return Error{QStringLiteral("'%1' is not a whole number").arg(value)};
        // A computed limit depends on what the target already holds, so the row it looks at must
        // come earlier in the table.
        const qint64 most = key.mostFor ? key.mostFor(target) : key.most;
        // Both ends are allowed: poll_ms=100 passes, poll_ms=50 is told as outside 100 to
        // 86400000.
        if (number < key.least || number > most)
            return Error{
                QStringLiteral("'%1' is outside %2 to %3").arg(value).arg(key.least).arg(most)};
        result.whole = number;
        return result;
    }
    case KeyType::Number: {
        const Expected<double> number = parseFloatText(value);
        // A NaN has to be stopped here, since it compares false with everything and would pass the
        // lower limit below.
        if (!number || !std::isfinite(*number))
            return Error{QStringLiteral("'%1' is not a number").arg(value)};
        if (*number < key.atLeast)
            return Error{QStringLiteral("'%1' is less than %2").arg(value).arg(key.atLeast)};
        result.number = *number;
        return result;
    }
    case KeyType::Choice: {
        QStringList names;
        for (const KeyChoice& choice : key.words) {
            // Case does not matter in the words, so protocol=Modbus-RTU is taken. What is stored
            // is the row's number, not the spelling.
            if (value.compare(QLatin1String(choice.word), Qt::CaseInsensitive) == 0) {
                result.choice = choice.value;
                return result;
            }
            names << QString::fromLatin1(choice.word);
        }
        return Error{
            QStringLiteral("'%1' is not one of %2").arg(value, names.join(QStringLiteral(" | ")))};
    }
    // A refused key fails whatever its value, and the message leaves the value out, so a password
    // written there is not repeated in the problems.
    case KeyType::Refused:
        break;
    }
    return Error{QString::fromLatin1(key.refusal)};
}

// One key of the table into the section's object: its value, or its default
// when the file leaves it out. False when it has a problem.
bool readKey(Section& section, const InstrumentKey& key, const KeyTarget& target)
{
    const QString name = QString::fromLatin1(key.name);
    // A required key with nothing but white space counts as left out. An optional one does not:
    // "baud=" goes on to keyValue and fails as no whole number.
    if (!section.has(name) || (key.required && section.text(name).trimmed().isEmpty())) {
        if (key.required) {
            section.problem(name, QStringLiteral("is required"));
            return false;
        }
        // Without a fallback the target keeps what it held before, such as the console's own baud,
        // or an alarm limit that stays unset.
        if (key.fallback) {
            const Expected<KeyValue> fallback =
                keyValue(key, QString::fromLatin1(key.fallback), target);
            // Defaults pass the same checks as written values, so one that fails is a mistake in
            // the table, not in the operator's file.
            Q_ASSERT(fallback);
            key.store(target, *fallback);
        }
        return true;
    }
    const Expected<KeyValue> value = keyValue(key, section.text(name), target);
    if (!value) {
        section.problem(name, value.error().message);
        return false;
    }
    key.store(target, *value);
    return true;
}

// The results of readKey can be dropped because the section remembers its faults. Going on after a
// faulty key lets one reading tell them all, and table order is kept for rows that depend on
// earlier ones.
void readKeys(Section& section, KeySection kind, const KeyTarget& target)
{
    for (const InstrumentKey& key : instrumentKeys()) {
        if (key.section == kind)
            readKey(section, key, target);
    }
}

// Every key of the file that is not one of the section's, in file order.
void refuseOtherKeys(Section& section, KeySection kind, const QString& message)
{
    for (const QString& key : section.keys()) {
        if (!findInstrumentKey(kind, key))
            section.problem(key, message);
    }
}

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
    // Keeps a key given three times from being told twice.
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
    refuseOtherKeys(section, KeySection::Port, QStringLiteral("is not a setting of a port"));
    // The console's settings go in before the keys are read: baud, data_bits, parity and stop_bits
    // have no fallback, so a key left out keeps the value set here.
    PortConfig port;
    port.name = line.name;
    port.baud = line.baud;
    port.dataBits = line.dataBits;
    port.parity = line.parity;
    port.stopBits = line.stopBits;
    readKeys(section, KeySection::Port, {.port = &port});
    // Has to follow readKeys, when timeoutMs is final: timeout_ms=800 without settle_ms gives a
    // settle time of 800.
    if (!section.has(QStringLiteral("settle_ms")))
        port.settleMs = port.timeoutMs;
    // Also after readKeys, as it is worked out from the speed and the character format. At 1200
    // baud with 8 data bits, no parity and 1 stop bit it comes to 30 ms.
    if (!section.has(QStringLiteral("guard_ms")))
        port.guardMs = frameGapMs(port);
    // Grouping is a matter of registers: on a text line it is a slip.
    if (port.protocol == InstrumentProtocol::Ascii && !section.faulty(QStringLiteral("protocol"))) {
        // Asks whether the key was written, not what it holds: both have fallbacks, so the stored
        // values look the same either way, and group=no is told too.
        for (const char* key : {"group", "group_gap"}) {
            if (section.has(QString::fromLatin1(key)))
                section.problem(QString::fromLatin1(key),
                                QStringLiteral("applies to modbus-rtu ports only"));
        }
    }
    // Known even when another setting of the port is faulty, so that its
    // readouts are still checked against it.
    if (!section.faulty(QStringLiteral("protocol")))
        protocol = port.protocol;
    if (!section.faulty())
        config.ports.append(port);
}

// The checks between a readout's alarm keys, made on keys read without a problem.
void checkAlarm(Section& section, const AlarmLimits& alarm)
{
    static const QStringList kAlarmKeys = {
        QStringLiteral("alarm_high"), QStringLiteral("alarm_low"), QStringLiteral("alarm_delay_s"),
        QStringLiteral("alarm_deadband"), QStringLiteral("alarm_on_no_reading")};
    for (const QString& key : kAlarmKeys) {
        // A faulty limit is left unset, so going on would blame alarm_deadband for lacking a limit
        // that the file does give, only wrongly.
        if (section.faulty(key))
            return;
    }
    // Equal limits are refused as well: high 5 and low 5 leave no value between them.
    if (alarm.high && alarm.low && *alarm.low >= *alarm.high) {
        section.problem(QStringLiteral("alarm_low"),
                        QStringLiteral("'%1' is not below alarm_high %2")
                            .arg(section.text(QStringLiteral("alarm_low")).trimmed(),
                                 section.text(QStringLiteral("alarm_high")).trimmed()));
    }
    // A deadband or a delay with nothing to act on is a setting that went
    // astray, not one to drop without a word.
    if (section.has(QStringLiteral("alarm_deadband")) && !alarm.high && !alarm.low) {
        section.problem(QStringLiteral("alarm_deadband"),
                        QStringLiteral("needs alarm_high or alarm_low"));
    }
    if (section.has(QStringLiteral("alarm_delay_s")) && !alarm.any()) {
        section.problem(QStringLiteral("alarm_delay_s"),
                        QStringLiteral("needs alarm_high, alarm_low or alarm_on_no_reading=yes"));
    }
}

// A reply pattern that cannot be used is told now, not at every reply.
void checkReplyPattern(Section& section, const QString& pattern)
{
    if (pattern.isEmpty() || section.faulty(QStringLiteral("reply")))
        return;
    // Only capturing groups count: "T=[0-9.]+" and "T=(?:[0-9.]+)" are refused, "T=([0-9.]+)"
    // passes.
    const QRegularExpression expression(pattern);
    if (!expression.isValid())
        section.problem(QStringLiteral("reply"), QStringLiteral("'%1' is no regular expression: %2")
                                                     .arg(pattern, expression.errorString()));
    else if (expression.captureCount() < 1)
        section.problem(QStringLiteral("reply"),
                        QStringLiteral("'%1' has no group ( ) around the number").arg(pattern));
}

void readReadout(Section& section, const QString& name, bool pressure, InstrumentConfig& config,
                 const QHash<QString, std::optional<InstrumentProtocol>>& portSections)
{
    ReadoutConfig readout;
    readout.name = name;
    readout.pressure = pressure;
    const KeyTarget target{.readout = &readout};

    std::optional<InstrumentProtocol> protocol;
    // Kept apart from the protocol: a line with a good protocol but a faulty baud still has its
    // readouts' keys checked, yet they are not kept, and the line's own problem is the one told.
    bool portUsable = false;
    const InstrumentKey* portKey = findInstrumentKey(KeySection::Readout, u"port");
    if (readKey(section, *portKey, target)) {
        if (!portSections.contains(readout.port)) {
            section.problem(
                QStringLiteral("port"),
                QStringLiteral("names %1, which is not configured in this file").arg(readout.port));
        } else {
            protocol = portSections.value(readout.port);
            portUsable = config.port(readout.port) != nullptr;
        }
    }

    for (const QString& key : section.keys()) {
        if (findInstrumentKey(KeySection::Readout, key))
            continue;
        // While the protocol is unknown, both comparisons below are false, so a key of either kind
        // passes without a complaint that might be wrong.
        const bool ascii = findInstrumentKey(KeySection::ReadoutAscii, key) != nullptr;
        const bool modbus = findInstrumentKey(KeySection::ReadoutModbus, key) != nullptr;
        if (!ascii && !modbus)
            section.problem(key, QStringLiteral("is not a setting of a readout"));
        else if (protocol == InstrumentProtocol::Ascii && modbus)
            section.problem(key, QStringLiteral("applies to modbus-rtu ports only"));
        else if (protocol == InstrumentProtocol::ModbusRtu && ascii)
            section.problem(key, QStringLiteral("applies to ascii ports only"));
    }

    // The line's own keys only once its protocol is known; the alarm keys always.
    for (const InstrumentKey& key : instrumentKeys()) {
        // The port row was read above, and a second reading would tell its problem twice.
        // Comparing addresses works because both lookups point into the same table.
        const bool read =
            (key.section == KeySection::Readout && &key != portKey) ||
            (key.section == KeySection::ReadoutAscii && protocol == InstrumentProtocol::Ascii) ||
            (key.section == KeySection::ReadoutModbus && protocol == InstrumentProtocol::ModbusRtu);
        if (read)
            readKey(section, key, target);
    }
    checkAlarm(section, readout.alarm);
    checkReplyPattern(section, readout.reply);
    if (!section.faulty() && portUsable)
        config.readouts.append(readout);
}

// A faulty [history] counts as none: the history stays in the local file
// with the defaults, and never goes where a half-read section would send it.
void readHistory(Section& section, InstrumentConfig& config)
{
    refuseOtherKeys(section, KeySection::History, QStringLiteral("is not a setting of [history]"));
    HistorySettings history;
    history.console = config.history.console;
    readKeys(section, KeySection::History, {.history = &history});
    // The table cannot mark dbname as required, since only one of the databases needs it.
    if (history.database == HistoryDatabase::Postgresql && history.dbname.isEmpty() &&
        !section.faulty(QStringLiteral("dbname"))) {
        section.problem(QStringLiteral("dbname"),
                        QStringLiteral("is required with database=postgresql"));
    }
    // "console=" stores an empty text over the host name, so it is put back here.
    if (history.console.isEmpty())
        history.console = config.history.console;
    if (!section.faulty())
        config.history = history;
}

void readAlarms(Section& section, InstrumentConfig& config)
{
    refuseOtherKeys(section, KeySection::Alarms, QStringLiteral("is not a setting of [alarms]"));
    bool bell = config.alarmBell;
    readKeys(section, KeySection::Alarms, {.alarmBell = &bell});
    if (!section.faulty())
        config.alarmBell = bell;
}

} // namespace

// The pointer leads into ports and is good only until that list changes. Null means that no such
// line was kept, even if the file has a section for it.
const PortConfig* InstrumentConfig::port(const QString& name) const
{
    for (const PortConfig& p : ports) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

int frameGapMs(const PortConfig& port)
{
    // One start bit, the data bits, a parity bit if there is one, and the stop bits. 9600 baud
    // with 8 data bits, no parity and 1 stop bit has 10 bits a character: 35000 / 9600 = 3.65,
    // rounded up to 4 ms. At 115200 it is 0.3, raised to 2.
    const int bits = 1 + port.dataBits + (port.parity == LineParity::None ? 0 : 1) + port.stopBits;
    // Guards the division below against a speed of zero or less.
    const int baud = port.baud > 0 ? port.baud : 9600;
    return std::max(2, int(std::ceil(3.5 * bits * 1000.0 / baud)));
}

QString protocolName(InstrumentProtocol protocol)
{
    return protocol == InstrumentProtocol::Ascii ? QStringLiteral("ascii")
                                                 : QStringLiteral("modbus-rtu");
}

InstrumentConfig readInstrumentConfig(const QString& path, const InstrumentCatalog& catalog)
{
    InstrumentConfig config;
    // Set before the first return, so that an unreadable file still leaves a console name.
    config.history.console = QSysInfo::machineHostName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        config.problems.append({{}, {}, QStringLiteral("cannot read: %1").arg(file.errorString())});
        return config;
    }
    const Expected<IniFile> parsed = IniFile::parse(file.readAll());
    // readAll has no failure result of its own: a read that breaks off gives shorter data, which
    // may even parse. The file's error is therefore asked first.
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
            // The Section refers to a list inside the hash, which a later insertion could move. It
            // is gone before the next line's entry is made.
            Section section(ini, sections[i], problemsOfLine[i]);
            readPort(section, *line, config, protocol);
        }
        // Entered even when the section could not be read, with an empty protocol, so that a
        // readout naming this line is not told it is missing from the file.
        portSections.insert(line->name, protocol);
    }
    // Then every problem in file order, so the operator finds them as the file has them.
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const IniSection& iniSection = sections[i];
        const bool history = iniSection.name == QLatin1String(kHistorySection);
        const bool alarms = iniSection.name == QLatin1String(kAlarmsSection);
        const bool known = lines.contains(iniSection.name) || readouts.contains(iniSection.name) ||
                           history || alarms;
        // Lines are checked a second time here, because the first pass only skipped those with
        // such problems and did not record them.
        if (QVector<ConfigProblem> problems = sectionProblems(ini, iniSection, known);
            !problems.isEmpty()) {
            config.problems.append(std::move(problems));
        } else if (lines.contains(iniSection.name)) {
            config.problems.append(problemsOfLine.value(i));
        } else if (history) {
            Section section(ini, iniSection, config.problems);
            readHistory(section, config);
        } else if (alarms) {
            Section section(ini, iniSection, config.problems);
            readAlarms(section, config);
        } else {
            Section section(ini, iniSection, config.problems);
            readReadout(section, iniSection.name, pressures.contains(iniSection.name), config,
                        portSections);
        }
    }

    // Said only when nothing else is wrong: a file with just a sound [history] ends up here, and
    // its history settings still count.
    if (config.problems.isEmpty() && config.ports.isEmpty())
        config.problems.append({{}, {}, QString::fromLatin1(kNamesNoLine)});
    return config;
}

} // namespace zel
