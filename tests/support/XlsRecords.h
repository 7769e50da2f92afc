#pragma once

// The one reader the C++ tests have of a written sheet's record stream, so
// that what a cell is, and how a damaged stream shows, is decided here only.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <cstring>

namespace zel::test {

inline constexpr quint16 kBof = 0x0809;
inline constexpr quint16 kCodePage = 0x0042;
inline constexpr quint16 kLabel = 0x0204;
inline constexpr quint16 kNumber = 0x0203;
inline constexpr quint16 kEof = 0x000A;

struct Record
{
    quint16 id = 0;
    QByteArray body;

    quint16 field(int offset) const
    {
        return qFromLittleEndian<quint16>(body.constData() + offset);
    }
    quint16 row() const { return field(0); }
    quint16 column() const { return field(2); }
    // All the body holds after the cell header: a count that disagrees with
    // the record's length then shows in a byte comparison.
    QByteArray labelText() const { return body.mid(8); }
    // As many characters as the label's own count says.
    QByteArray labelBytes() const { return body.mid(8, field(6)); }
    double number() const
    {
        const quint64 bits = qFromLittleEndian<quint64>(body.constData() + 6);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Short bodies are skipped rather than read past their end.
    bool isLabel() const { return id == kLabel && body.size() >= 8; }
    bool isNumber() const { return id == kNumber && body.size() >= 14; }
};

// Reads the records back by their length fields; a length running past the
// end is reported as a record of id 0xFFFF so the comparison fails visibly.
inline QList<Record> readRecords(const QByteArray& bytes)
{
    QList<Record> records;
    qsizetype at = 0;
    while (at + 4 <= bytes.size()) {
        const auto id = qFromLittleEndian<quint16>(bytes.constData() + at);
        const auto length = qFromLittleEndian<quint16>(bytes.constData() + at + 2);
        if (at + 4 + length > bytes.size()) {
            records.append({0xFFFF, bytes.mid(at)});
            return records;
        }
        records.append({id, bytes.mid(at + 4, length)});
        at += 4 + length;
    }
    if (at != bytes.size())
        records.append({0xFFFF, bytes.mid(at)});
    return records;
}

// The records of a file on disk; none when it cannot be read.
inline QList<Record> fileRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readRecords(file.readAll());
}

using LabelDecoder = QString (*)(const QByteArray&);

// The tests run in the C locale, where the sheet's texts are ASCII.
inline QString latin1Label(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

using CellMap = QMap<int, QMap<int, QVariant>>;

// Every cell by row and column: a LABEL as its text (a QString, empty for a
// blank cell), a NUMBER as a double. A later record of the same cell wins.
inline CellMap cellMap(const QList<Record>& records, LabelDecoder decode = latin1Label)
{
    CellMap cells;
    for (const Record& record : records) {
        if (record.isLabel())
            cells[record.row()][record.column()] = decode(record.labelBytes());
        else if (record.isNumber())
            cells[record.row()][record.column()] = record.number();
    }
    return cells;
}

} // namespace zel::test
