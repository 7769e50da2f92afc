#pragma once

#include "core/Expected.h"
#include "core/Furnaces.h"
#include "core/time/DateTimeValue.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <vector>

namespace zel {

inline constexpr int kJournalTexts = 8;

// The first byte of a record's payload: what kind of record it is.
inline constexpr char kJournalRow = 'R';
inline constexpr char kJournalSettled = 'S';
inline constexpr char kJournalExport = 'E';

inline bool isJournalFurnace(int furnace)
{
    return furnace >= 1 && furnace <= kFurnaceCount;
}

// The journal keeps every logged row on disk until a file holds it, so that
// a crash, a kill or a power cut loses nothing.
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
//   'E' export   u8 furnace, u32 sequence, u16 part count, then per part
//                u16 byte count + UTF-8 file name, u64 device, u64 inode,
//                i64 size: the rows up to this sequence are about to appear
//                in these files. Written and synced before any of them gets
//                its name, so that after a crash the files tell whether the
//                export got through.
//
// A reader skips what it cannot read (a record cut short or failing its
// checksum) up to the next whole record, and counts the bytes skipped.
struct JournalRow
{
    int furnace = 0;
    std::uint32_t sequence = 0;
    int number = 0;
    DateTimeValue loggedAt = 0;
    std::array<QString, kJournalTexts> texts;
};

// A file as it was when an export handed it to the journal: the same file
// still under that name has the same device, inode and size.
struct ExportedFile
{
    QString name;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;

    bool operator==(const ExportedFile&) const = default;
};

struct JournalExport
{
    int furnace = 0;
    std::uint32_t sequence = 0;
    QVector<ExportedFile> files;
};

// One record of a journal, as read.
struct JournalRecord
{
    char kind = 0;
    int furnace = 0;
    std::uint32_t sequence = 0;
    qint64 offset = 0; // where the record starts in the file
    qint64 size = 0;   // the whole record, framing included
    QByteArrayView payload;
};

// Reads a journal front to back through a small window, whatever its size.
class JournalReader
{
public:
    // Reads from an open descriptor (not moved, read with pread) or a path.
    explicit JournalReader(int fd);
    explicit JournalReader(const QString& path);
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // Reads only up to `end` (the part of a file known to be written whole).
    void setEnd(qint64 end) { m_end = end; }
    // False when the file cannot be read at all.
    Expected<void> status() const { return m_status; }
    // The next whole record, or false at the end. The payload stays valid
    // until the next call.
    bool next(JournalRecord& record);
    // Back to the first record.
    void rewind();

    // Bytes passed over as unreadable, and whether the file began as a journal.
    qint64 skippedBytes() const { return m_skipped; }
    // The end of the last whole record.
    qint64 wholeEnd() const { return m_wholeEnd; }
    bool hasHeader() const { return m_hasHeader; }

private:
    // Sizes the file up and reads its header.
    void start(const QString& nameForErrors);
    bool fill(qint64 at, qint64 bytes);

    int m_fd = -1;
    bool m_ownsFd = false;
    Expected<void> m_status;
    qint64 m_end = -1;
    qint64 m_fileSize = 0;
    qint64 m_pos = 0;
    qint64 m_skipped = 0;
    qint64 m_wholeEnd = 0;
    bool m_hasHeader = false;
    std::vector<char> m_window;
    qint64 m_windowStart = 0;
};

bool decodeRow(const JournalRecord& record, JournalRow& row);
bool decodeExport(const JournalRecord& record, JournalExport& exported);

// Writes records to a journal. Each record reaches the operating system in
// one write before a call returns, so it outlives the process; syncing it to
// the disk is a call of its own.
class JournalFile
{
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Creates the file (replacing any) and writes its header.
    Expected<void> create(const QString& path);
    // Opens a journal to add records after its first `wholeBytes`; what lies
    // beyond could not be read and is cut off.
    Expected<void> reopen(const QString& path, qint64 wholeBytes);
    // Takes over a descriptor already written up to `size` under `path`.
    void adopt(int fd, const QString& path, qint64 size);
    // Gives up the descriptor without closing it.
    int release();

    Expected<void> appendRow(const JournalRow& row);
    Expected<void> appendSettled(int furnace, std::uint32_t sequence);
    Expected<void> appendExport(const JournalExport& exported);
    // Copies one record as read from another journal.
    Expected<void> appendRecord(const JournalRecord& record);
    Expected<void> sync();

    int handle() const { return m_fd; }
    QString path() const { return m_path; }
    // The end of the last record written whole.
    qint64 size() const { return m_size; }
    // Bytes of the last record appended, framing included.
    qint64 lastRecordBytes() const { return m_lastRecord; }
    void close();

private:
    // Every payload starts with its kind, furnace and sequence.
    void beginRecord(char kind, int furnace, std::uint32_t sequence);
    Expected<void> writeFramed();
    Expected<void> writeRecord();
    Error failure(const QString& what, int error) const;

    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
    qint64 m_lastRecord = 0;
    QByteArray m_record;
};

// The whole of a small journal, for tools and tests: per furnace (index
// 0..3) the rows not settled, in the order logged.
struct JournalContents
{
    std::array<QVector<JournalRow>, kFurnaceCount> unsettled;
    bool damaged = false;     // some bytes could not be read
    qint64 skippedBytes = 0;  // how many
    qint64 readableBytes = 0; // up to the end of the last whole record
};

Expected<JournalContents> readJournal(const QString& path);

} // namespace zel
