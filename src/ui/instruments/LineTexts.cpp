#include "LineTexts.h"

namespace zel {

namespace {

// Rounded to tenths in whole numbers, so 1250 ms is "1.3 s" on every
// machine, whatever the floating point rounding.
QString tenthsText(qint64 ms)
{
    const qint64 tenths = (ms + 50) / 100;
    return QStringLiteral("%1.%2 s").arg(tenths / 10).arg(tenths % 10);
}

} // namespace

QString durationText(qint64 ms)
{
    ms = qMax<qint64>(ms, 0);
    if ((ms + 50) / 100 < 600)
        return tenthsText(ms);
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString timingText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return tenthsText(ms);
}

} // namespace zel
