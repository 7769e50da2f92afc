/*
 * Writes rows and settlements as checksummed records and reads back the rows still unsettled. A
 * JournalFile starts with create() or reopen(), after which appendRow() and appendSettled() build
 * a record in the shared buffer m_record and appendRecord() completes and writes it. readJournal()
 * replays the records in file order, adding rows and dropping settled ones, and reports how far
 * the file was readable. reopen() takes such a count to cut off a damaged tail before new records
 * follow.
 */
#include "RowJournal.h"

#include <QDir>
#include <QHash>
#include <QtEndian>

#include <cstring>

namespace zel {

namespace {

constexpr char kMagic[] = "ZELJRN1\n";
constexpr qsizetype kMagicBytes = 8;
constexpr char kRowKind = 'R';
constexpr char kSettledKind = 'S';
constexpr qsizetype kLengthBytes = 2;
constexpr qsizetype kChecksumBytes = 2;

void put8(QByteArray& out, quint8 v)
{
    out.append(char(v));
}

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
        // take() has already moved m_pos past the field, so it starts sizeof(T) bytes back.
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
        // A failed length read gives 0, and take(0) then still fails because m_ok stays false.
        const quint16 n = little<quint16>();
        if (!take(n))
            return {};
        return m_bytes.sliced(m_pos - n, n);
    }

private:
    bool take(qsizetype n)
    {
        // A failure is kept in m_ok, so a caller can read every field and check ok() once at the
        // end.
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

// Keeps furnace - 1 a valid index into the per-furnace array, since the byte in the file can be 0
// to 255.
bool validFurnace(int furnace)
{
    return furnace >= 1 && furnace <= kJournalFurnaces;
}

QString failure(const QFile& file, const QString& what)
{
    return QStringLiteral("%1 %2: %3")
        .arg(what, QDir::toNativeSeparators(file.fileName()), file.errorString());
}

} // namespace

Expected<void> JournalFile::create(const QString& path)
{
    m_file.close();
    m_file.setFileName(path);
    // Unbuffered: a record is in the operating system's hands once written.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Error{failure(m_file, QStringLiteral("cannot create")), m_file.errorString()};
    if (m_file.write(kMagic, kMagicBytes) != kMagicBytes)
        return Error{failure(m_file, QStringLiteral("cannot write")), m_file.errorString()};
    return {};
}

Expected<void> JournalFile::reopen(const QString& path, qint64 readableBytes)
{
    m_file.close();
    m_file.setFileName(path);
    // ReadWrite keeps the existing records; WriteOnly alone would truncate the file on opening.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Error{failure(m_file, QStringLiteral("cannot open")), m_file.errorString()};
    // Fewer than 8 readable bytes means no usable header, so the file is emptied and started anew.
    if (readableBytes < kMagicBytes) {
        if (!m_file.resize(0) || m_file.write(kMagic, kMagicBytes) != kMagicBytes)
            return Error{failure(m_file, QStringLiteral("cannot write")), m_file.errorString()};
        return {};
    }
    // Opening leaves the position at 0, so without the seek the next record would overwrite the
    // header.
    if (!m_file.resize(readableBytes) || !m_file.seek(readableBytes))
        return Error{failure(m_file, QStringLiteral("cannot write")), m_file.errorString()};
    return {};
}

Expected<void> JournalFile::appendRow(const JournalRow& row)
{
    m_record.truncate(0);
    // Room for the length, which appendRecord() fills in once the payload is complete.
    m_record.append(QByteArray(kLengthBytes, '\0'));
    put8(m_record, quint8(kRowKind));
    put8(m_record, quint8(row.furnace));
    putLittle(m_record, quint32(row.sequence));
    putLittle(m_record, qint32(row.number));
    putDouble(m_record, row.loggedAt);
    for (const QString& text : row.texts) {
        // The count before each text is a u16, so 65535 bytes is the most it can state.
        const QByteArray bytes = text.toUtf8().left(0xFFFF);
        putLittle(m_record, quint16(bytes.size()));
        m_record.append(bytes);
    }
    return appendRecord();
}

// The payload is 1 + 1 + 4 = 6 bytes, which makes a record of 2 + 6 + 2 = 10 bytes.
Expected<void> JournalFile::appendSettled(int furnace, std::uint32_t sequence)
{
    m_record.truncate(0);
    m_record.append(QByteArray(kLengthBytes, '\0'));
    put8(m_record, quint8(kSettledKind));
    put8(m_record, quint8(furnace));
    putLittle(m_record, quint32(sequence));
    return appendRecord();
}

Expected<void> JournalFile::appendRecord()
{
    // Measured before the checksum is appended; the length field and the checksum cover the
    // payload alone.
    const qsizetype payload = m_record.size() - kLengthBytes;
    qToLittleEndian(quint16(payload), m_record.data());
    putLittle(m_record, quint16(qChecksum(QByteArrayView(m_record).sliced(kLengthBytes, payload))));
    // One write per record: the file holds the record whole or cut short,
    // never interleaved with another.
    const char* data = m_record.constData();
    qint64 left = m_record.size();
    while (left > 0) {
        const qint64 written = m_file.write(data, left);
        if (written <= 0)
            return Error{failure(m_file, QStringLiteral("cannot write")), m_file.errorString()};
        data += written;
        left -= written;
    }
    return {};
}

Expected<JournalContents> readJournal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{failure(file, QStringLiteral("cannot read")), file.errorString()};
    // Mapped, not read: a journal of days runs to many megabytes.
    const qint64 size = file.size();
    // The mapping lasts only as long as `file`, so whatever is returned must be copied out of it.
    // When mapping fails, readAll() supplies the bytes instead.
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray copy = mapped ? QByteArray() : file.readAll();
    const QByteArrayView bytes =
        mapped ? QByteArrayView(mapped, qsizetype(size)) : QByteArrayView(copy);
    JournalContents contents;
    if (!bytes.startsWith(QByteArrayView(kMagic, kMagicBytes))) {
        // An empty file is not damaged, only without a header; readableBytes stays 0 in both
        // cases, so reopen() writes a fresh one.
        contents.damaged = !bytes.isEmpty();
        return contents;
    }
    contents.readableBytes = kMagicBytes;
    std::array<QVector<JournalRow>, kJournalFurnaces>& rows = contents.unsettled;
    // Readouts repeat from row to row: one shared text each, not one per row.
    QHash<QByteArray, QString> pooled;
    auto pooledText = [&pooled](QByteArrayView utf8) {
        const QByteArray key = utf8.toByteArray();
        auto it = pooled.constFind(key);
        if (it == pooled.constEnd())
            it = pooled.insert(key, QString::fromUtf8(utf8));
        return *it;
    };
    qsizetype pos = kMagicBytes;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < kLengthBytes + kChecksumBytes) {
            contents.damaged = true;
            break;
        }
        const auto n = qFromLittleEndian<quint16>(bytes.constData() + pos);
        if (bytes.size() - pos < kLengthBytes + n + kChecksumBytes) {
            contents.damaged = true;
            break;
        }
        const QByteArrayView payload(bytes.constData() + pos + kLengthBytes, n);
        const auto checksum =
            qFromLittleEndian<quint16>(bytes.constData() + pos + kLengthBytes + n);
        // An empty payload has no kind byte for payload[0] to read, so it ends the reading like a
        // bad checksum.
        if (n == 0 || checksum != qChecksum(payload)) {
            contents.damaged = true;
            break;
        }
        // The record counts as readable before it is decoded: one with a valid checksum but an
        // unknown kind or bad fields is skipped and reading goes on. A settled record right after
        // the header moves pos from 8 to 18.
        pos += kLengthBytes + n + kChecksumBytes;
        contents.readableBytes = pos;

        PayloadReader in(payload.sliced(1));
        const char kind = payload[0];
        const int furnace = in.little<quint8>();
        if (kind == kRowKind) {
            JournalRow row;
            row.furnace = furnace;
            row.sequence = in.little<quint32>();
            row.number = in.little<qint32>();
            row.loggedAt = in.real();
            row.texts[0] = QString::fromUtf8(in.bytes());
            for (size_t t = 1; t < row.texts.size(); ++t)
                row.texts[t] = pooledText(in.bytes());
            if (in.ok() && validFurnace(furnace))
                rows[size_t(furnace - 1)].append(std::move(row));
        } else if (kind == kSettledKind) {
            const quint32 sequence = in.little<quint32>();
            if (in.ok() && validFurnace(furnace)) {
                // Rows settle in the order logged, so only the unsettled are kept.
                QVector<JournalRow>& kept = rows[size_t(furnace - 1)];
                // With sequences 5, 6 and 7 kept, settling 6 removes the first two; settling 4
                // removes none.
                qsizetype settled = 0;
                while (settled < kept.size() && kept[settled].sequence <= sequence)
                    ++settled;
                kept.remove(0, settled);
            }
        }
    }
    return contents;
}

} // namespace zel
