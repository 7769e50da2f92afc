/*
 * Turns a date-time into the locale's short date and long time, in two ways that share one rule:
 * at 00:00:00 the date stands alone. dateTimeText asks QLocale afresh on each call. The formatter
 * parses the locale's time pattern into tokens in its constructor; format() then splits a value
 * into day and time of day and walks the tokens, taking dates and zone names from its caches. A
 * pattern or digit set the tokens do not cover sets m_usesFallback, which sends each value through
 * dateTimeText.
 */
#include "DateTimeText.h"

#include <cmath>

namespace zel {

QString dateTimeText(const QLocale& locale, const QDateTime& local)
{
    const QString date = locale.toString(local.date(), QLocale::ShortFormat);
    const QTime t = local.time();
    // Milliseconds are left out of the test, so 00:00:00.500 also gives the date alone.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    return date + u' ' + locale.toString(local, locale.timeFormat(QLocale::LongFormat));
}

DateTimeTextFormatter::DateTimeTextFormatter(const QLocale& locale) : m_locale(locale)
{
    compileTimeFormat(m_locale.timeFormat(QLocale::LongFormat));
    // Locales with digits of their own take the plain conversion.
    if (m_locale.zeroDigit() != QLatin1String("0"))
        m_usesFallback = true;
}

// Walks the pattern by runs of equal characters and appends tokens. "h:mm:ss AP" gives Hour12 of
// width 1, a colon, Minute of width 2, a colon, Second of width 2, a blank and an upper-case AmPm.
void DateTimeTextFormatter::compileTimeFormat(const QString& pattern)
{
    auto appendLiteral = [this](QStringView text) {
        if (m_tokens.isEmpty() || m_tokens.last().field != Field::Literal)
            m_tokens.append(Token{});
        m_tokens.last().literal += text;
    };
    // Settled before the main loop because an h often comes before the marker that makes it a
    // twelve-hour field. Quoted letters do not count.
    const bool twelveHour = [&] {
        bool quoted = false;
        for (QChar c : pattern) {
            if (c == u'\'')
                quoted = !quoted;
            else if (!quoted && (c == u'a' || c == u'A'))
                return true;
        }
        return false;
    }();

    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        if (c == u'\'') {
            if (run >= 2) { // '' is a literal quote
                appendLiteral(u"'");
                i += 2;
                continue;
            }
            const qsizetype close = pattern.indexOf(u'\'', i + 1);
            // A quote that is never closed runs to the end of the pattern; stop + 1 then lies past
            // the end and finishes the loop.
            const qsizetype stop = close < 0 ? pattern.size() : close;
            appendLiteral(QStringView(pattern).mid(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        switch (c.unicode()) {
        case u'h':
            run = qMin<qsizetype>(run, 2);
            m_tokens.append({twelveHour ? Field::Hour12 : Field::Hour24, int(run), {}});
            break;
        case u'H':
            run = qMin<qsizetype>(run, 2);
            m_tokens.append({Field::Hour24, int(run), {}});
            break;
        case u'm':
            run = qMin<qsizetype>(run, 2);
            m_tokens.append({Field::Minute, int(run), {}});
            break;
        case u's':
            run = qMin<qsizetype>(run, 2);
            m_tokens.append({Field::Second, int(run), {}});
            break;
        case u'a':
        case u'A': {
            const bool pair = i + 1 < pattern.size() && (pattern[i + 1] == u'p' || pattern[i + 1] == u'P');
            run = pair ? 2 : 1;
            m_tokens.append({Field::AmPm, c == u'A' ? 1 : 0, {}});
            break;
        }
        case u't':
            run = 1;
            m_tokens.append({Field::Zone, 1, {}});
            break;
        case u'd':
        case u'M':
        case u'y':
        case u'z':
            // Not seen in long time formats; the plain conversion stays exact.
            m_usesFallback = true;
            break;
        default:
            appendLiteral(QStringView(pattern).mid(i, run));
            break;
        }
        i += run;
    }
}

const QString& DateTimeTextFormatter::datePart(qint64 dayNumber, const QDate& date) const
{
    // The returned reference points into this hash and holds until the next insert. format() keeps
    // it across zonePart(), which inserts into the other hash only.
    auto it = m_dateCache.constFind(dayNumber);
    if (it == m_dateCache.constEnd())
        it = m_dateCache.insert(dayNumber, m_locale.toString(date, QLocale::ShortFormat));
    return *it;
}

const QString& DateTimeTextFormatter::zonePart(qint64 dayNumber, int hour, const QDate& date) const
{
    // Hours run from 0 to 23, so no two hours share a key: day 2 at 5 o'clock is 53.
    const qint64 key = dayNumber * 24 + hour;
    auto it = m_zoneCache.constFind(key);
    if (it == m_zoneCache.constEnd()) {
        const QDateTime at(date, QTime(hour, 30));
        it = m_zoneCache.insert(key, at.timeZoneAbbreviation());
    }
    return *it;
}

QString DateTimeTextFormatter::format(DateTimeValue value) const
{
    constexpr qint64 msPerDay = 86'400'000;
    // Rounded, not cut: many times of day have no exact double, and a value a hair below a full
    // second would show the second before.
    const qint64 totalMs = std::llround(value * double(msPerDay));
    qint64 dayNumber = totalMs / msPerDay;
    qint64 ms = totalMs % msPerDay;
    // Division truncates toward zero, so a value before day 0 can leave a negative rest. -0.25
    // gives day 0 and -21,600,000 ms, which becomes day -1 and 64,800,000 ms: 18:00 on 29 December
    // 1899.
    if (ms < 0) {
        ms += msPerDay;
        --dayNumber;
    }
    const QDate date = QDate(1899, 12, 30).addDays(dayNumber);
    const int hour = int(ms / 3'600'000);
    const int minute = int(ms / 60'000 % 60);
    const int second = int(ms / 1000 % 60);
    const int milli = int(ms % 1000);

    if (m_usesFallback)
        return dateTimeText(m_locale, QDateTime(date, QTime(hour, minute, second, milli)));

    const QString& dateText = datePart(dayNumber, date);
    if (hour == 0 && minute == 0 && second == 0)
        return dateText;

    QString text;
    text.reserve(dateText.size() + 24);
    text += dateText;
    text += u' ';
    auto appendNumber = [&text](int number, int width) {
        if (width >= 3 || number >= 100) {
            text += QString::number(number).rightJustified(width, u'0');
            return;
        }
        // Width is a minimum: 7 gives 7 at width 1 and 07 at width 2, while 12 keeps both digits
        // at either.
        if (width == 2 || number >= 10)
            text += QChar(u'0' + number / 10);
        text += QChar(u'0' + number % 10);
    };
    for (const Token& token : m_tokens) {
        switch (token.field) {
        case Field::Literal:
            text += token.literal;
            break;
        case Field::Hour24:
            appendNumber(hour, token.width);
            break;
        case Field::Hour12:
            // Hours 0 and 12 both show as 12, and 13 as 1.
            appendNumber(hour % 12 == 0 ? 12 : hour % 12, token.width);
            break;
        case Field::Minute:
            appendNumber(minute, token.width);
            break;
        case Field::Second:
            appendNumber(second, token.width);
            break;
        case Field::AmPm: {
            const QString marker = hour < 12 ? m_locale.amText() : m_locale.pmText();
            text += token.width == 1 ? marker.toUpper() : marker.toLower();
            break;
        }
        case Field::Zone:
            text += zonePart(dayNumber, hour, date);
            break;
        }
    }
    return text;
}

} // namespace zel
