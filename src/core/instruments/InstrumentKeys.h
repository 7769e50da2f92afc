#pragma once

#include "core/instruments/InstrumentConfig.h"

#include <QString>

#include <limits>
#include <span>

namespace zel {

// The sections of an instruments file a key can stand in.
enum class KeySection
{
    Port,          // a serial line's section
    Readout,       // a readout's section, any protocol
    ReadoutAscii,  // a readout's section on an ascii line
    ReadoutModbus, // a readout's section on a modbus-rtu line
    History,       // [history]
    Alarms,        // [alarms]
};

enum class KeyType
{
    Text,    // blanks around it dropped
    Bytes,   // as written, in Latin-1
    Whole,   // a whole number within least..most
    Number,  // a finite number, at least atLeast
    Choice,  // one of the words, in any case
    Refused, // never taken from the file; the message says why
};

struct KeyChoice
{
    const char* word;
    int value;
};

// The objects of the section being read; only the one of the key's section is set.
struct KeyTarget
{
    PortConfig* port = nullptr;
    ReadoutConfig* readout = nullptr;
    HistorySettings* history = nullptr;
    bool* alarmBell = nullptr;
};

// A value as its type reads it.
struct KeyValue
{
    QString text;
    qint64 whole = 0;
    double number = 0;
    int choice = 0; // the chosen word's value
};

// One key of the instruments file: where it stands, what it takes, what it
// is without the file, and where its value goes. The reader checks every
// key against this row; keys that depend on each other (a limit below
// another, a default taken from another key) are checked by the reader.
struct InstrumentKey
{
    const char* name;
    KeySection section;
    KeyType type;
    bool required = false;
    // The default as the file would write it; none: the section's object
    // holds it before the keys are read (a line's own speed, the host name).
    const char* fallback = nullptr;
    qint64 least = 0; // Whole
    qint64 most = 0;  // Whole
    // Whole: the upper end when it depends on keys read before this one.
    qint64 (*mostFor)(const KeyTarget&) = nullptr;
    double atLeast = -std::numeric_limits<double>::infinity(); // Number
    std::span<const KeyChoice> words = {};                     // Choice
    const char* refusal = nullptr;                             // Refused: the problem's text
    void (*store)(const KeyTarget&, const KeyValue&) = nullptr;
};

// Every key, in the order the reader checks them within a section.
std::span<const InstrumentKey> instrumentKeys();
const InstrumentKey* findInstrumentKey(KeySection section, QStringView name);

} // namespace zel
