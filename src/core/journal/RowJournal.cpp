/*
 * Stores logged rows, settlements and exports as checksummed records in one file, and finds them
 * again when parts of it are damaged. To write, JournalFile builds a record in m_record:
 * beginRecord lays down the common start, an append method adds its fields, writeFramed fills in
 * length and checksum, and writeRecord puts the bytes at m_size. To read, JournalReader::next
 * checks candidates in a window over the file, and decodeRow or decodeExport unpacks the payload.
 * Both sides must agree on the order and width of the fields.
 */
#include "RowJournal.h"

#include "core/SystemError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

constexpr char kMagic[] = "ZELJRN1\n";
// The array above has nine bytes with its terminating NUL, which is not part of the header.
constexpr qsizetype kMagicBytes = 8;
constexpr qsizetype kLengthBytes = 2;
constexpr qsizetype kChecksumBytes = 2;
constexpr qsizetype kFraming = kLengthBytes + kChecksumBytes;
// Smallest payloads of each kind: a candidate record shorter than its kind
// needs is damage, whatever its checksum says.
constexpr qsizetype kSettledPayload = 1 + 1 + 4;
// Each text takes at least its two-byte count, so a row with eight empty texts has a payload of 34
// bytes.
constexpr qsizetype kRowPayloadMin = 1 + 1 + 4 + 4 + 8 + 2 * kJournalTexts;
constexpr qsizetype kExportPayloadMin = 1 + 1 + 4 + 2;
// Far above the largest record, 65535 payload bytes plus 4 of framing, so one window can hold any
// record whole.
constexpr qint64 kWindowBytes = 1 << 20;

void put8(QByteArray& out, quint8 v)
{
    out.append(char(v));
}

// The width written is that of T, which is why callers cast each value to the exact type the
// layout names.
template <typename T> void putLittle(QByteArray& out, T v)
{
    char bytes[sizeof(T)];
    qToLittleEndian(v, bytes);
    out.append(bytes, sizeof(T));
}

void putDouble(QByteArray& out, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    putLittle(out, bits);
}

void putText(QByteArray& out, const QString& text)
{
    // The count in front is 16 bits wide, so at most 65535 bytes are kept and the count matches
    // what follows it.
    const QByteArray bytes = text.toUtf8().left(0xFFFF);
    putLittle(out, quint16(bytes.size()));
    out.append(bytes);
}

// Reads one payload field after another; any read past the end fails the rest.
class PayloadReader
{
public:
    explicit PayloadReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_bytes.size(); }

    template <typename T> T little()
    {
        if (!take(sizeof(T)))
            return T{};
        // take() has already moved m_pos past the value, so it lies just before the new position.
        return qFromLittleEndian<T>(m_bytes.data() + m_pos - qsizetype(sizeof(T)));
    }
    double real()
    {
        const quint64 bits = little<quint64>();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    QByteArrayView bytes()
    {
        const quint16 n = little<quint16>();
        if (!take(n))
            return {};
        return m_bytes.sliced(m_pos - n, n);
    }

private:
    bool take(qsizetype n)
    {
        // A failure is kept: once one field does not fit, later reads give zero or empty values
        // even if they would fit, and one ok() at the end covers them all.
        if (!m_ok || m_bytes.size() - m_pos < n) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// Whether a payload of this length could be a record of its first byte's kind.
bool plausiblePayload(QByteArrayView head, qsizetype length)
{
    // Needs only the first two payload bytes, so next() can turn down a position before it loads
    // and checksums up to 64 KiB.
    if (length < 2 || !isJournalFurnace(quint8(head[1])))
        return false;
    switch (head[0]) {
    case kJournalRow:
        return length >= kRowPayloadMin;
    case kJournalSettled:
        return length == kSettledPayload;
    case kJournalExport:
        return length >= kExportPayloadMin;
    default:
        return false;
    }
}

} // namespace

// m_ownsFd stays false here, so the destructor leaves the caller's descriptor open.
JournalReader::JournalReader(int fd) : m_fd(fd)
{
    start(QStringLiteral("the journal"));
}

JournalReader::JournalReader(const QString& path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)), m_ownsFd(true)
{
    if (m_fd < 0) {
        m_status = systemError(QStringLiteral("cannot read"), path, errno);
        return;
    }
    start(path);
}

void JournalReader::start(const QString& nameForErrors)
{
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0)
        m_status = systemError(QStringLiteral("cannot read"), nameForErrors, errno);
    m_fileSize = info.st_size;
    rewind();
}

JournalReader::~JournalReader()
{
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

// Keeps m_status and any limit from setEnd(), but starts the skipped count afresh, so a second
// pass does not add to the first.
void JournalReader::rewind()
{
    m_pos = kMagicBytes;
    m_skipped = 0;
    m_window.clear();
    m_windowStart = 0;
    m_hasHeader = m_status.ok() && fill(0, kMagicBytes) &&
                  std::memcmp(m_window.data(), kMagic, kMagicBytes) == 0;
    m_wholeEnd = m_hasHeader ? kMagicBytes : 0;
    if (!m_hasHeader) {
        // Not a journal, or its header was lost: every record is still looked for.
        m_pos = 0;
    }
}

// Makes the bytes from `at` on available in m_window, or returns false if they pass the end. A
// reload replaces the window's contents, so pointers and payload views taken earlier no longer
// hold.
bool JournalReader::fill(qint64 at, qint64 bytes)
{
    const qint64 end = m_end >= 0 ? qMin(m_end, m_fileSize) : m_fileSize;
    if (at + bytes > end)
        return false;
    if (at >= m_windowStart && at + bytes <= m_windowStart + qint64(m_window.size()))
        return true;
    // Reads ahead up to a full window, so that most calls for the small records that follow need
    // no system call, but never past the end set by setEnd().
    const qint64 length = qMin(qMax(bytes, kWindowBytes), end - at);
    m_window.resize(size_t(length));
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(m_fd, m_window.data() + got, size_t(length - got), at + got);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that has become shorter since fstat ends the loop here; what was read still
        // counts if it covers the request.
        if (n <= 0)
            break;
        got += n;
    }
    m_window.resize(size_t(got));
    m_windowStart = at;
    return got >= bytes;
}

// Tries a record at m_pos and, if the length, kind, furnace or checksum does not fit, moves on by
// one byte. A settled record takes 10 bytes, so if one at offset 8 is damaged and a whole record
// follows at 18, m_skipped grows by 10.
bool JournalReader::next(JournalRecord& record)
{
    if (!m_status.ok())
        return false;
    const qint64 end = m_end >= 0 ? qMin(m_end, m_fileSize) : m_fileSize;
    while (m_pos < end) {
        bool whole = false;
        // The length plus the kind and furnace bytes, which is all plausiblePayload looks at.
        if (fill(m_pos, kLengthBytes + 2)) {
            const char* at = m_window.data() + (m_pos - m_windowStart);
            const auto n = qFromLittleEndian<quint16>(at);
            if (plausiblePayload(QByteArrayView(at + kLengthBytes, 2), n) &&
                fill(m_pos, kFraming + n)) {
                // The second fill() may have reloaded the window, so the pointer is worked out
                // again.
                at = m_window.data() + (m_pos - m_windowStart);
                const QByteArrayView payload(at + kLengthBytes, n);
                whole = qFromLittleEndian<quint16>(at + kLengthBytes + n) == qChecksum(payload);
                if (whole) {
                    record.kind = payload[0];
                    record.furnace = quint8(payload[1]);
                    // The sequence can be read without a length check, because every plausible
                    // kind has at least six payload bytes.
                    record.sequence = qFromLittleEndian<quint32>(payload.constData() + 2);
                    record.offset = m_pos;
                    record.size = kFraming + n;
                    record.payload = payload;
                    m_pos += record.size;
                    m_wholeEnd = m_pos;
                    return true;
                }
            }
        }
        // Damage: the next whole record may start at any byte after this one.
        ++m_pos;
        ++m_skipped;
    }
    return false;
}

bool decodeRow(const JournalRecord& record, JournalRow& row)
{
    if (record.kind != kJournalRow)
        return false;
    // Kind and furnace are already in the record; the sequence is read again because the fields
    // after it are found by position.
    PayloadReader in(record.payload.sliced(2));
    row.furnace = record.furnace;
    row.sequence = in.little<quint32>();
    row.number = in.little<qint32>();
    row.loggedAt = in.real();
    for (QString& text : row.texts)
        text = QString::fromUtf8(in.bytes());
    // Bytes left over are refused as well as missing ones. On false the row may be partly filled
    // and must not be used.
    return in.ok() && in.atEnd();
}

bool decodeExport(const JournalRecord& record, JournalExport& exported)
{
    if (record.kind != kJournalExport)
        return false;
    PayloadReader in(record.payload.sliced(2));
    exported.furnace = record.furnace;
    exported.sequence = in.little<quint32>();
    const quint16 count = in.little<quint16>();
    exported.files.clear();
    // The count comes from the file, so the loop also stops at the first field that does not fit
    // instead of adding empty entries up to the count.
    for (quint16 i = 0; i < count && in.ok(); ++i) {
        ExportedFile file;
        file.name = QString::fromUtf8(in.bytes());
        file.device = in.little<quint64>();
        file.inode = in.little<quint64>();
        file.size = in.little<qint64>();
        exported.files.append(file);
    }
    return in.ok() && in.atEnd();
}

JournalFile::~JournalFile()
{
    close();
}

Error JournalFile::failure(const QString& what, int error) const
{
    return systemError(what, m_path, error);
}

Expected<void> JournalFile::create(const QString& path)
{
    close();
    m_path = path;
    m_fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return failure(QStringLiteral("cannot create"), errno);
    // The header goes through writeRecord() and not writeFramed(), as it carries no length or
    // checksum. Afterwards m_size is 8, where the first record goes.
    m_record = QByteArray(kMagic, kMagicBytes);
    m_size = 0;
    const Expected<void> written = writeRecord();
    if (!written) {
        close();
        return written;
    }
    return {};
}

Expected<void> JournalFile::reopen(const QString& path, qint64 wholeBytes)
{
    close();
    m_path = path;
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        return failure(QStringLiteral("cannot open"), errno);
    // A file that cannot be cut to its whole records is not kept open: an
    // append would land at a size it does not have, over its header.
    const auto giveUp = [this](int error) {
        close();
        m_size = 0;
        return failure(QStringLiteral("cannot write"), error);
    };
    // Less than a header means nothing was readable, so the file starts over. With 0 it is emptied
    // and gets a new header; with 108 it is cut to 108 bytes and the next record starts there.
    if (wholeBytes < kMagicBytes) {
        if (::ftruncate(m_fd, 0) != 0)
            return giveUp(errno);
        m_size = 0;
        m_record = QByteArray(kMagic, kMagicBytes);
        if (const Expected<void> written = writeRecord(); !written) {
            close();
            return written;
        }
        return {};
    }
    if (::ftruncate(m_fd, wholeBytes) != 0)
        return giveUp(errno);
    m_size = wholeBytes;
    return {};
}

// Ownership passes to this object, which closes the descriptor later. `size` must be the end of
// the last whole record, since the next one is written exactly there.
void JournalFile::adopt(int fd, const QString& path, qint64 size)
{
    close();
    m_fd = fd;
    m_path = path;
    m_size = size;
}

int JournalFile::release()
{
    // The caller must close the descriptor from here on; appends fail until another file is opened
    // or adopted.
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void JournalFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void JournalFile::beginRecord(char kind, int furnace, std::uint32_t sequence)
{
    // Room for the length, filled in once the payload is whole.
    m_record.truncate(0);
    m_record.append(QByteArray(kLengthBytes, '\0'));
    put8(m_record, quint8(kind));
    put8(m_record, quint8(furnace));
    putLittle(m_record, quint32(sequence));
}

Expected<void> JournalFile::appendRow(const JournalRow& row)
{
    // The fields must follow in the order decodeRow reads them.
    beginRecord(kJournalRow, row.furnace, row.sequence);
    putLittle(m_record, qint32(row.number));
    putDouble(m_record, row.loggedAt);
    for (const QString& text : row.texts)
        putText(m_record, text);
    return writeFramed();
}

Expected<void> JournalFile::appendSettled(int furnace, std::uint32_t sequence)
{
    beginRecord(kJournalSettled, furnace, sequence);
    return writeFramed();
}

Expected<void> JournalFile::appendExport(const JournalExport& exported)
{
    beginRecord(kJournalExport, exported.furnace, exported.sequence);
    putLittle(m_record, quint16(exported.files.size()));
    for (const ExportedFile& file : exported.files) {
        putText(m_record, file.name);
        putLittle(m_record, quint64(file.device));
        putLittle(m_record, quint64(file.inode));
        putLittle(m_record, qint64(file.size));
    }
    // The length field would wrap beyond 65535. A part takes at least 26 bytes, so this also
    // catches any list too long for the 16-bit part count.
    if (m_record.size() - kLengthBytes > 0xFFFF)
        return Error{QStringLiteral("cannot write %1: an export of too many files")
                         .arg(QDir::toNativeSeparators(m_path))};
    return writeFramed();
}

Expected<void> JournalFile::appendRecord(const JournalRecord& record)
{
    m_record.truncate(0);
    m_record.append(QByteArray(kLengthBytes, '\0'));
    // The payload already begins with kind, furnace and sequence, so beginRecord is not used. It
    // is a view into the reader's window and must be copied before that reader's next call.
    m_record.append(record.payload);
    return writeFramed();
}

Expected<void> JournalFile::writeFramed()
{
    if (m_fd < 0)
        return Error{QStringLiteral("the journal is not open")};
    const qsizetype payload = m_record.size() - kLengthBytes;
    // For a settled record the buffer holds 8 bytes here: the payload length 6 goes into the first
    // two, and the checksum over the other six makes it 10.
    qToLittleEndian(quint16(payload), m_record.data());
    putLittle(m_record, quint16(qChecksum(QByteArrayView(m_record).sliced(kLengthBytes, payload))));
    return writeRecord();
}

Expected<void> JournalFile::writeRecord()
{
    if (m_fd < 0)
        return Error{QStringLiteral("the journal is not open")};
    // One write per record where the system allows: the file holds the
    // record whole or cut short, never interleaved with another. Written at
    // the known end, so a record cut short by a full disk is overwritten by
    // the next one rather than left in the middle.
    const char* data = m_record.constData();
    qint64 left = m_record.size();
    qint64 at = m_size;
    while (left > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(left), at);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as a full disk, since trying again could loop forever.
        if (written <= 0) {
            // Saved first because ftruncate may change errno.
            const int error = written < 0 ? errno : ENOSPC;
            // What part of the record reached the file is no record: gone,
            // where the system still lets it go.
            [[maybe_unused]] const int cut = ::ftruncate(m_fd, m_size);
            return failure(QStringLiteral("cannot write"), error);
        }
        data += written;
        left -= written;
        at += written;
    }
    m_lastRecord = m_record.size();
    // Moves only once the whole record is written, so after a failure the next record starts at
    // the same place.
    m_size = at;
    return {};
}

Expected<void> JournalFile::sync()
{
    if (m_fd >= 0 && ::fdatasync(m_fd) != 0)
        return failure(QStringLiteral("cannot sync"), errno);
    return {};
}

Expected<JournalContents> readJournal(const QString& path)
{
    JournalReader reader(path);
    if (!reader.status())
        return reader.status().error();
    JournalContents contents;
    std::array<QVector<JournalRow>, kFurnaceCount>& rows = contents.unsettled;
    JournalRecord record;
    JournalRow row;
    while (reader.next(record)) {
        // The index is in range because next() passes on only furnaces from 1 to kFurnaceCount.
        QVector<JournalRow>& kept = rows[size_t(record.furnace - 1)];
        if (record.kind == kJournalRow && decodeRow(record, row)) {
            kept.append(row);
        } else if (record.kind == kJournalSettled) {
            // Rows settle in the order logged, so only the unsettled are kept.
            qsizetype settled = 0;
            // With rows 1, 2 and 3 kept, a settled record for 2 removes the first two and leaves
            // row 3.
            while (settled < kept.size() && kept[settled].sequence <= record.sequence)
                ++settled;
            kept.remove(0, settled);
        }
    }
    contents.skippedBytes = reader.skippedBytes();
    contents.readableBytes = reader.wholeEnd();
    contents.damaged = contents.skippedBytes > 0;
    return contents;
}

} // namespace zel
