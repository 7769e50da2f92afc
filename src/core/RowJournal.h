#pragma once

#include "core/DateTimeValue.h"
#include "core/Expected.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

namespace zel {

inline constexpr int kJournalFurnaces = 4;
inline constexpr int kJournalTexts = 8;

// The journal keeps every logged row on disk until a file holds it, so that
// a crash, a kill or a power cut loses nothing. It is only ever appended to.
//
// Layout, integers little-endian:
//
//   header   8 bytes  "ZELJRN1\n"
//   record   u16 n    length of the payload
//            n bytes  payload
//            u16      CRC-16 (qChecksum, ISO 3309) of the payload
//
// Payloads, by their first byte:
//
//   'R' row      u8 furnace (1..4), u32 sequence (per furnace, from 1),
//                i32 row number as shown, f64 time logged (days since
//                1899-12-30), then the row's 8 sub-texts as shown (the
//                date/time text first), each u16 byte count + UTF-8 bytes
//   'S' settled  u8 furnace, u32 sequence: the furnace's rows up to and
//                including this sequence are in a file or were cleared
//
// A reader takes records up to the first one that is cut short or fails its
// checksum: the rest of the file is what a power cut left, and every row
// before it is whole.
struct JournalRow
{
    int furnace = 0;
    std::uint32_t sequence = 0;
    int number = 0;
    DateTimeValue loggedAt = 0;
    std::array<QString, kJournalTexts> texts;
};

struct JournalContents
{
    // Per furnace (index 0..3), the rows not settled, in the order logged.
    std::array<QVector<JournalRow>, kJournalFurnaces> unsettled;
    bool damaged = false;     // the file ended in a record that could not be read
    qint64 readableBytes = 0; // up to the end of the last whole record
};

class JournalFile
{
public:
    JournalFile() = default;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Creates the file (replacing any) and writes its header.
    Expected<void> create(const QString& path);
    // Opens a journal to add records after its first `readableBytes`; what
    // lies beyond them could not be read and is cut off.
    Expected<void> reopen(const QString& path, qint64 readableBytes);
    // Each record reaches the operating system before this returns, so it
    // outlives the process; syncing it to the disk is left to the caller.
    Expected<void> appendRow(const JournalRow& row);
    Expected<void> appendSettled(int furnace, std::uint32_t sequence);

    int handle() const { return m_file.handle(); }
    QString path() const { return m_file.fileName(); }
    void close() { m_file.close(); }

private:
    Expected<void> appendRecord();

    QFile m_file;
    QByteArray m_record;
};

Expected<JournalContents> readJournal(const QString& path);

} // namespace zel
