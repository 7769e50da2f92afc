#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zel {

// Exported sheets carry their texts in code page 949, the code page the
// operators' spreadsheet programs read Korean labels with.

// A character that code page 949 cannot hold is written on its own, the rest
// of the text staying as it is: a decimal digit of another script (Arabic-
// Indic, Persian, …) as its ASCII digit, a mark without a glyph (such as a
// right-to-left mark) as nothing, anything else as '?'. ASCII runs are copied
// directly; only the other runs go through iconv.
QByteArray toCp949(QStringView text);

// The same, appended to `out`, so that a caller converting many texts can
// keep one buffer.
void appendCp949(QStringView text, QByteArray& out);

// Back to text, for messages that quote what was written; bytes that do not
// decode become U+FFFD.
QString fromCp949(QByteArrayView bytes);

} // namespace zel
