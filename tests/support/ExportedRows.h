#pragma once

#include "support/XlsRecords.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zel::test {

// The date/time texts of a written sheet's data rows, in row order: the
// first column of every row below the title row, read from its LABEL
// records (ASCII in the C locale the tests run in).
inline QStringList exportedDateTimes(const QString& path)
{
    QMap<int, QString> byRow;
    for (const Record& record : fileRecords(path)) {
        if (record.isLabel() && record.row() > 0 && record.column() == 0)
            byRow.insert(record.row(), latin1Label(record.labelBytes()));
    }
    return byRow.values();
}

// Every cell of a written sheet by row and column: a LABEL as its text (a
// QString, empty for a blank cell), a NUMBER as a double.
inline QMap<int, QMap<int, QVariant>> exportedCells(const QString& path)
{
    return cellMap(fileRecords(path));
}

} // namespace zel::test
