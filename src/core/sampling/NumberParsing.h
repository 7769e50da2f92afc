#pragma once

#include "core/Expected.h"

#include <QStringView>

namespace zel {

// The readouts and logged cells hold the system's own texts ("7.60E+02"),
// so they are read with a point as decimal separator whatever the locale.
// Leading and trailing blanks are allowed, as an operator would expect.
Expected<double> parseFloatText(QStringView text);

// A whole number as typed by the operator: blanks before it, a sign, decimal
// digits or a hexadecimal form ("$1F", "0x1F"); nothing after it; 32-bit range.
Expected<int> parseIntegerText(QStringView text);

QString notAFloatMessage(QStringView text);
QString notAnIntegerMessage(QStringView text);

} // namespace zel
