#pragma once

#include <QFile>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QtEndian>

#include <cstring>

namespace zel::test {

// The date/time texts of a written sheet's data rows, in row order: the
// first column of every row below the title row, read from its LABEL
// records (ASCII in the C locale the tests run in).
inline QStringList exportedDateTimes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QMap<int, QString> byRow;
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const auto id = qFromLittleEndian<quint16>(bytes.constData() + at);
        const auto length = qFromLittleEndian<quint16>(bytes.constData() + at + 2);
        const QByteArray body = bytes.mid(at + 4, length);
        at += 4 + length;
        if (id != 0x0204 || body.size() < 8)
            continue;
        const auto row = qFromLittleEndian<quint16>(body.constData());
        const auto column = qFromLittleEndian<quint16>(body.constData() + 2);
        const auto count = qFromLittleEndian<quint16>(body.constData() + 6);
        if (row > 0 && column == 0)
            byRow.insert(row, QString::fromLatin1(body.mid(8, count)));
    }
    return byRow.values();
}

// Every cell of a written sheet by row and column: a LABEL as its text (a
// QString, empty for a blank cell), a NUMBER as a double.
inline QMap<int, QMap<int, QVariant>> exportedCells(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QMap<int, QMap<int, QVariant>> cells;
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        const auto id = qFromLittleEndian<quint16>(bytes.constData() + at);
        const auto length = qFromLittleEndian<quint16>(bytes.constData() + at + 2);
        const QByteArray body = bytes.mid(at + 4, length);
        at += 4 + length;
        if ((id != 0x0204 && id != 0x0203) || body.size() < 8)
            continue;
        const auto row = qFromLittleEndian<quint16>(body.constData());
        const auto column = qFromLittleEndian<quint16>(body.constData() + 2);
        if (id == 0x0204) {
            const auto count = qFromLittleEndian<quint16>(body.constData() + 6);
            cells[row][column] = QString::fromLatin1(body.mid(8, count));
        } else if (body.size() >= 14) {
            double value;
            std::memcpy(&value, body.constData() + 6, sizeof value);
            cells[row][column] = value;
        }
    }
    return cells;
}

} // namespace zel::test
