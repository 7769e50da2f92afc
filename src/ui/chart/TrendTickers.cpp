/*
 * Places the ticks of the chart's axes and writes their labels. QCustomPlot calls the overrides
 * while laying out an axis: the step, the tick positions for the visible range, then a label for
 * each tick. The two linear tickers return a fixed step whatever the range and share
 * multiplesWithin; the decade ticker ignores the step and works in exponents. Labels are built
 * from rounded integers.
 */
#include "TrendTickers.h"

#include <cmath>

namespace zel {

namespace {

// Ticks at whole multiples of `step` inside the range. A tick computed a hair
// beyond a range end is put on it, since the axis drops ticks outside its range
// and the last label ("00:02:00", "1,000") would otherwise go missing.
QVector<double> multiplesWithin(double step, const QCPRange& range)
{
    QVector<double> ticks;
    // Written as a negation so that NaN is refused along with zero and negative steps.
    if (!(step > 0))
        return ticks;
    const double slack = 1e-9;
    // The slack, in steps, keeps a multiple that division puts just outside. For 0..0.3 by 0.1,
    // 0.3 / 0.1 gives 2.9999999999999996, which floor alone would cut to 2. With it, last is 3; 3
    // * 0.1 then lands slightly above 0.3 and is put back on the end below.
    const auto first = qint64(std::ceil(range.lower / step - slack));
    const auto last = qint64(std::floor(range.upper / step + slack));
    // A step tiny against the range gives no ticks rather than a huge list; 10001 is the most
    // returned.
    if (last - first > 10000)
        return ticks;
    for (qint64 i = first; i <= last; ++i) {
        double tick = double(i) * step;
        if (std::abs(tick - range.lower) < step * slack)
            tick = range.lower;
        else if (std::abs(tick - range.upper) < step * slack)
            tick = range.upper;
        ticks.append(tick);
    }
    return ticks;
}

} // namespace

TimeOfDayTicker::TimeOfDayTicker(int stepSeconds, bool withSeconds)
    : m_stepSeconds(stepSeconds), m_withSeconds(withSeconds)
{}

QString TimeOfDayTicker::label(double days, bool withSeconds)
{
    // Read straight from the day fraction: a QDateTime would bring in the
    // machine's time zone and daylight saving.
    constexpr qint64 msPerDay = 86400000;
    // Rounding to whole milliseconds first keeps a tick a hair below noon from reading 11:59:59.
    // The remainder drops whole days and keeps the sign: 1.25 days gives 06:00:00, and -0.25 gives
    // -21600000 ms, which becomes 18:00:00 once a day is added.
    qint64 ms = std::llround(days * double(msPerDay)) % msPerDay;
    if (ms < 0)
        ms += msPerDay;
    const qint64 seconds = ms / 1000;
    const int h = int(seconds / 3600);
    const int m = int(seconds / 60 % 60);
    const int s = int(seconds % 60);
    if (withSeconds)
        return QString::asprintf("%02d:%02d:%02d", h, m, s);
    return QString::asprintf("%02d:%02d", h, m);
}

double TimeOfDayTicker::getTickStep(const QCPRange&)
{
    return m_stepSeconds / 86400.0;
}

int TimeOfDayTicker::getSubTickCount(double)
{
    return 0;
}

QString TimeOfDayTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    return label(tick, m_withSeconds);
}

QVector<double> TimeOfDayTicker::createTickVector(double tickStep, const QCPRange& range)
{
    return multiplesWithin(tickStep, range);
}

GroupedNumberTicker::GroupedNumberTicker(double step) : m_step(step) {}

QString GroupedNumberTicker::label(double value)
{
    // Below 1e15 the thousandths stay under 1e18 and fit a qint64; larger values, infinities and
    // NaN can't go through llround here.
    if (!std::isfinite(value) || std::abs(value) >= 1e15)
        return QString::number(value, 'g', 15);
    const qint64 thousandths = std::llround(std::abs(value) * 1000.0);
    const QString digits = QString::number(thousandths / 1000);
    QString text;
    // The sign is decided after rounding, so -0.0004 reads "0" and not "-0".
    if (thousandths != 0 && value < 0)
        text += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes wherever the digits left are a multiple of three: "1234567" gets one before
        // the 2 and one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += QLatin1Char(',');
        text += digits[i];
    }
    // Padding keeps leading zeros: 1.05 leaves 50, written "050" and trimmed to "05". The trimming
    // stops because the fraction is not zero.
    if (const qint64 fraction = thousandths % 1000; fraction != 0) {
        QString decimals = QString::asprintf("%03lld", fraction);
        while (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        text += QLatin1Char('.') + decimals;
    }
    return text;
}

double GroupedNumberTicker::getTickStep(const QCPRange&)
{
    return m_step;
}

int GroupedNumberTicker::getSubTickCount(double)
{
    return 0;
}

QString GroupedNumberTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    return label(tick);
}

QVector<double> GroupedNumberTicker::createTickVector(double tickStep, const QCPRange& range)
{
    return multiplesWithin(tickStep, range);
}

QString DecadeTicker::label(double value)
{
    if (!(value > 0) || !std::isfinite(value))
        return QStringLiteral("0E0");
    int exponent = int(std::floor(std::log10(value)));
    auto mantissa = std::llround(value / std::pow(10.0, exponent));
    // Rounding to one digit can carry into the next decade: 950 has exponent 2 and 9.5 rounds to
    // 10, so the label is "1E3".
    if (mantissa >= 10) {
        mantissa /= 10;
        ++exponent;
    } else if (mantissa < 1) {
        mantissa = std::llround(value / std::pow(10.0, --exponent));
    }
    return QStringLiteral("%1E%2").arg(mantissa).arg(exponent);
}

int DecadeTicker::getSubTickCount(double)
{
    // Eight evenly spaced marks cut a decade into nine parts, so between 10 and 100 they fall on
    // 20, 30 and so on up to 90.
    return 8;
}

QString DecadeTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    return label(tick);
}

QVector<double> DecadeTicker::createTickVector(double, const QCPRange& range)
{
    QVector<double> ticks;
    if (!(range.lower > 0) || !(range.upper > 0))
        return ticks;
    const double slack = 1e-9;
    // Only whole decades inside the range count: 0.002 to 500 gives exponents -2 to 2, ticks 0.01
    // to 100. The slack keeps an end that is itself a power of ten.
    const int first = int(std::ceil(std::log10(range.lower) - slack));
    const int last = int(std::floor(std::log10(range.upper) + slack));
    for (int e = first; e <= last && e - first <= 600; ++e) {
        double tick = std::pow(10.0, e);
        if (std::abs(tick - range.lower) < range.lower * slack)
            tick = range.lower;
        else if (std::abs(tick - range.upper) < range.upper * slack)
            tick = range.upper;
        ticks.append(tick);
    }
    return ticks;
}

} // namespace zel
