/*
 * Describes the settings a site file may hold, one table row each: the section it belongs to, the
 * form and limits of its value, its default, and a function that stores the checked value. The
 * reader walks the rows through instrumentKeys and looks up single names through
 * findInstrumentKey, so both must work on the same table. A store function uses just the pointer
 * of KeyTarget that belongs to its row's section, and that one must be set. Row order matters
 * where a limit depends on another key: type has to be stored before address is checked.
 */
#include "InstrumentKeys.h"

#include "core/instruments/InstrumentValues.h"

namespace zel {

namespace {

// 86,400,000 fits a 32-bit int, which the store functions narrow to. Twenty-five days,
// 2,160,000,000, would not.
constexpr qint64 kDayMs = 24 * 3600 * 1000;

// Choices of every kind travel as a plain int, so an enum goes in as its number and the row's
// store function casts it back. The order of the words is the order in which an error message
// lists them.
constexpr KeyChoice kProtocols[] = {{"ascii", int(InstrumentProtocol::Ascii)},
                                    {"modbus-rtu", int(InstrumentProtocol::ModbusRtu)}};
// Only these two words are taken: trace=yes is told as not one of 0 | 1, unlike group or bell,
// which want yes or no.
constexpr KeyChoice kTraceWords[] = {{"0", 0}, {"1", 1}};
// The number is the count of bits itself, stored without a cast and added up in frameGapMs.
constexpr KeyChoice kDataBits[] = {{"7", 7}, {"8", 8}};
// Any choice but none makes each character one bit longer in frameGapMs.
constexpr KeyChoice kParities[] = {{"none", int(LineParity::None)},
                                   {"even", int(LineParity::Even)},
                                   {"odd", int(LineParity::Odd)}};
// Matched as text like other choices, so 1.5 is refused rather than rounded.
constexpr KeyChoice kStopBits[] = {{"1", 1}, {"2", 2}};
// The numbers are those of the enum, 0 and 1, not the Modbus function codes 03 and 04.
constexpr KeyChoice kFunctions[] = {{"holding", int(RegisterFunction::Holding)},
                                    {"input", int(RegisterFunction::Input)}};
// The type chosen here also sets how far up the address may go, by way of registerCount.
constexpr KeyChoice kRegisterTypes[] = {{"int16", int(RegisterType::Int16)},
                                        {"uint16", int(RegisterType::UInt16)},
                                        {"int32", int(RegisterType::Int32)},
                                        {"uint32", int(RegisterType::UInt32)},
                                        {"float32", int(RegisterType::Float32)}};
// Taken with any register type, so giving it for a 16-bit one is no problem of the file.
constexpr KeyChoice kWordOrders[] = {{"big", int(WordOrder::Big)},
                                     {"little", int(WordOrder::Little)}};
// The store functions that use these words test for 1, so yes must keep that number.
constexpr KeyChoice kYesNo[] = {{"yes", 1}, {"no", 0}};
// Not to be swapped for kYesNo: there no is 0, which as an EchoMode is Auto. Here no is 2.
constexpr KeyChoice kEchoModes[] = {
    {"auto", int(EchoMode::Auto)}, {"yes", int(EchoMode::Yes)}, {"no", int(EchoMode::No)}};
// Only postgresql makes the reader ask for dbname. The connection keys may stand beside the other
// two words without a complaint.
constexpr KeyChoice kDatabases[] = {{"sqlite", int(HistoryDatabase::Sqlite)},
                                    {"postgresql", int(HistoryDatabase::Postgresql)},
                                    {"none", int(HistoryDatabase::None)}};

using S = KeySection;
using T = KeyType;

// clang-format off
const InstrumentKey kKeys[] = {
    // A serial line.
    {.name = "device", .section = S::Port, .type = T::Text, .required = true,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->device = v.text; }},
    {.name = "protocol", .section = S::Port, .type = T::Choice, .required = true,
     .words = kProtocols,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // The number comes from kProtocols, so the cast gives one of the enum's values. The
         // reader looks at it afterwards to refuse group and group_gap on ascii lines.
         t.port->protocol = InstrumentProtocol(v.choice); }},
    {.name = "poll_ms", .section = S::Port, .type = T::Whole, .fallback = "1000",
     .least = kMinimumPollMs, .most = kDayMs,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->pollMs = int(v.whole); }},
    {.name = "timeout_ms", .section = S::Port, .type = T::Whole, .fallback = "500",
     .least = 1, .most = kDayMs,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->timeoutMs = int(v.whole); }},
    // Without it, the line's timeout_ms: the reader fills it in.
    {.name = "settle_ms", .section = S::Port, .type = T::Whole, .least = 0, .most = kDayMs,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->settleMs = int(v.whole); }},
    {.name = "trace", .section = S::Port, .type = T::Choice, .fallback = "0",
     .words = kTraceWords,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->trace = v.choice == 1; }},
    {.name = "trace_kb", .section = S::Port, .type = T::Whole, .fallback = "1024",
     .least = 1, .most = 1024 * 1024,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->traceKb = int(v.whole); }},
    {.name = "echo", .section = S::Port, .type = T::Choice, .fallback = "auto",
     .words = kEchoModes,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->echo = EchoMode(v.choice); }},
    // Without it, 3.5 characters at the line's speed: the reader fills it in.
    {.name = "guard_ms", .section = S::Port, .type = T::Whole, .least = 1, .most = 60'000,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->guardMs = int(v.whole); }},
    {.name = "retries", .section = S::Port, .type = T::Whole, .fallback = "0",
     .least = 0, .most = 5,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->retries = int(v.whole); }},
    {.name = "group", .section = S::Port, .type = T::Choice, .fallback = "yes",
     .words = kYesNo,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->group = v.choice == 1; }},
    {.name = "group_gap", .section = S::Port, .type = T::Whole, .fallback = "8",
     .least = 0, .most = kMostRegistersPerRequest - 2,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->groupGap = int(v.whole); }},
    // Without them, the console's own settings of the line.
    {.name = "baud", .section = S::Port, .type = T::Whole, .least = 1, .most = 4'000'000,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->baud = int(v.whole); }},
    {.name = "data_bits", .section = S::Port, .type = T::Choice, .words = kDataBits,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->dataBits = v.choice; }},
    {.name = "parity", .section = S::Port, .type = T::Choice, .words = kParities,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // Runs only if the file gives the key, as the row has no fallback. Otherwise the parity
         // that readPort took from the console's settings stays.
         t.port->parity = LineParity(v.choice); }},
    {.name = "stop_bits", .section = S::Port, .type = T::Choice, .words = kStopBits,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.port->stopBits = v.choice; }},

    // A readout: its line first, then its request or register, then its alarm.
    {.name = "port", .section = S::Readout, .type = T::Text, .required = true,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->port = v.text; }},
    // The escapes \r \n \t \\ are already their characters.
    {.name = "request", .section = S::ReadoutAscii, .type = T::Bytes, .required = true,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // One byte for each character up to U+00FF, so "\r\n" is sent as 13 and 10. A character
         // beyond that has no Latin-1 byte of its own.
         t.readout->request = v.text.toLatin1(); }},
    {.name = "reply", .section = S::ReadoutAscii, .type = T::Text,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->reply = v.text; }},
    {.name = "unit", .section = S::ReadoutModbus, .type = T::Whole, .required = true,
     .least = 1, .most = 247,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->unit = int(v.whole); }},
    {.name = "function", .section = S::ReadoutModbus, .type = T::Choice, .required = true,
     .words = kFunctions,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // Being required, it comes from the file in every readout that is kept, and the struct's
         // Holding is never a silent default.
         t.readout->function = RegisterFunction(v.choice); }},
    {.name = "type", .section = S::ReadoutModbus, .type = T::Choice, .required = true,
     .words = kRegisterTypes,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // If the type is refused, this does not run and the address is checked against the
         // struct's UInt16.
         t.readout->type = RegisterType(v.choice); }},
    // After type: a wider register ends further up.
    {.name = "address", .section = S::ReadoutModbus, .type = T::Whole, .required = true,
     .least = 0, .most = 65535,
     .mostFor = [](const KeyTarget& t) { return qint64(65536 - registerCount(t.readout->type)); },
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->address = int(v.whole); }},
    {.name = "word_order", .section = S::ReadoutModbus, .type = T::Choice, .fallback = "big",
     .words = kWordOrders,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // The fallback "big" is looked up in kWordOrders like a written word, so a fallback must
         // always be one of its row's words.
         t.readout->wordOrder = WordOrder(v.choice); }},
    {.name = "scale", .section = S::ReadoutModbus, .type = T::Number, .fallback = "1",
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->scale = v.number; }},
    {.name = "offset", .section = S::ReadoutModbus, .type = T::Number, .fallback = "0",
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->offset = v.number; }},
    {.name = "alarm_high", .section = S::Readout, .type = T::Number,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->alarm.high = v.number; }},
    {.name = "alarm_low", .section = S::Readout, .type = T::Number,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.readout->alarm.low = v.number; }},
    {.name = "alarm_delay_s", .section = S::Readout, .type = T::Number, .fallback = "0",
     .atLeast = 0.0,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // A Number and not a Whole, so half a second can be given as 0.5. The lower limit refuses
         // -1 but takes 0.
         t.readout->alarm.delaySeconds = v.number; }},
    {.name = "alarm_deadband", .section = S::Readout, .type = T::Number, .fallback = "0",
     .atLeast = 0.0,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // The fallback stores 0 as well, so the value does not show whether the key was written.
         // checkAlarm asks the section instead.
         t.readout->alarm.deadband = v.number; }},
    {.name = "alarm_on_no_reading", .section = S::Readout, .type = T::Choice, .fallback = "no",
     .words = kYesNo,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         t.readout->alarm.onNoReading = v.choice == 1; }},

    // [history]
    {.name = "database", .section = S::History, .type = T::Choice, .fallback = "sqlite",
     .words = kDatabases,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // Goes into readHistory's local object, so a fault in another key of the section keeps
         // this choice from taking effect.
         t.history->database = HistoryDatabase(v.choice); }},
    {.name = "retention_days", .section = S::History, .type = T::Whole, .fallback = "400",
     .least = 1, .most = 36500,
     .store = [](const KeyTarget& t, const KeyValue& v) {
         // The limit of 36500 keeps the cast to int within range.
         t.history->retentionDays = int(v.whole); }},
    // At or above retention_days everything simply stays plain.
    {.name = "plain_days", .section = S::History, .type = T::Whole, .fallback = "1",
     .least = 1, .most = 36500,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.history->plainDays = int(v.whole); }},
    {.name = "host", .section = S::History, .type = T::Text,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.history->host = v.text; }},
    {.name = "port", .section = S::History, .type = T::Whole, .fallback = "5432",
     .least = 1, .most = 65535,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.history->port = int(v.whole); }},
    // Required with database=postgresql: the reader checks it.
    {.name = "dbname", .section = S::History, .type = T::Text,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.history->dbname = v.text; }},
    {.name = "user", .section = S::History, .type = T::Text,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.history->user = v.text; }},
    // Without it (or empty), the host name: the reader fills it in.
    {.name = "console", .section = S::History, .type = T::Text,
     .store = [](const KeyTarget& t, const KeyValue& v) { t.history->console = v.text; }},
    // A file that operators open and copy around is no place for a secret.
    {.name = "password", .section = S::History, .type = T::Refused,
     .refusal = "is never read from this file: keep the password in ~/.pgpass or a libpq "
                "service file"},

    // [alarms]
    {.name = "bell", .section = S::Alarms, .type = T::Choice, .fallback = "yes",
     .words = kYesNo,
     .store = [](const KeyTarget& t, const KeyValue& v) { *t.alarmBell = v.choice == 1; }},
};
// clang-format on

} // namespace

// The rows last as long as the program, so pointers to them may be kept and compared by address,
// as readReadout does to skip its port row.
std::span<const InstrumentKey> instrumentKeys()
{
    return kKeys;
}

// A name is unique only within its section: "port" is a line's name in a readout but a number from
// 1 to 65535 in [history]. Null tells the reader that the key does not belong there.
const InstrumentKey* findInstrumentKey(KeySection section, QStringView name)
{
    for (const InstrumentKey& key : kKeys) {
        // Case matters in key names, though not in choice words: "Baud" finds no row and is told
        // as no setting of a port.
        if (key.section == section && name == QLatin1String(key.name))
            return &key;
    }
    return nullptr;
}

} // namespace zel
