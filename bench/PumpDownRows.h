#pragma once

#include "core/log/LogTable.h"

#include <QString>

#include <array>

// Rows as a pumping furnace logs them: the vacuum readout falls from
// atmosphere over a pump-down and starts again, a few thousand distinct texts
// in all; the other columns hold still.
inline QString pumpDownReadout(int row)
{
    const int step = row % 9000;
    const int exponent = 2 - step / 1000;
    const double mantissa = 9.99 - (step % 1000) * 0.00899;
    return QStringLiteral("%1E%2%3")
        .arg(mantissa, 0, 'f', 2)
        .arg(QChar(exponent < 0 ? u'-' : u'+'))
        .arg(qAbs(exponent), 2, 10, QChar(u'0'));
}

inline std::array<QString, zel::kSubTextCount - 1> pumpDownRowTexts(int row)
{
    return {pumpDownReadout(row),  QStringLiteral("10"),  QStringLiteral("754"),
            QStringLiteral("900"), QStringLiteral("850"), QStringLiteral("600"),
            QStringLiteral("300")};
}
