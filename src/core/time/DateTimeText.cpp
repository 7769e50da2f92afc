/*
 * Writes a moment as the locale's short date and long time, either as a string or as encoded
 * bytes. DateTimeTextFormatter compiles the long time pattern into tokens once; format() then
 * rounds the value to milliseconds, splits it into day and clock fields and has walkTime() pass
 * them to a sink. EncodedDateTimeFormatter reuses that walk and the formatter's cached texts, so
 * the formatter must outlive it, but holds one minute's bytes with gaps for the seconds. Where the
 * tokens cannot serve a locale, format() goes through dateTimeText() and bytes() returns nothing.
 */
#include "DateTimeText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel {

QString dateTimeText(const QLocale& locale, const QDateTime& local)
{
    const QString date = locale.toString(local.date(), QLocale::ShortFormat);
    const QTime t = local.time();
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return date;
    // The whole date-time is passed, not just its time, so that a zone field in the pattern can be
    // filled.
    return date + u' ' + locale.toString(local, locale.timeFormat(QLocale::LongFormat));
}

QString withoutYear(const QString& datePattern)
{
    if (datePattern.contains(u'\''))
        return datePattern;
    const qsizetype yearStart = datePattern.indexOf(u'y');
    if (yearStart < 0)
        return datePattern;
    qsizetype yearEnd = yearStart;
    while (yearEnd < datePattern.size() && datePattern[yearEnd] == u'y')
        ++yearEnd;
    auto isField = [](QChar c) { return c.isLetter(); };
    // The range to cut starts as the year's letters and grows over one neighbouring separator. In
    // "yyyy-MM-dd" it goes from 0..4 to 0..5 and leaves "MM-dd"; in "d/yy/M" it goes from 2..4 to
    // 1..4 and leaves "d/M".
    qsizetype cutStart = yearStart, cutEnd = yearEnd;
    if (yearStart == 0) {
        // A leading year takes the separator after it.
        while (cutEnd < datePattern.size() && !isField(datePattern[cutEnd]))
            ++cutEnd;
    } else {
        // Otherwise the separator before it.
        while (cutStart > 0 && !isField(datePattern[cutStart - 1]))
            --cutStart;
    }
    QString pattern = datePattern;
    pattern.remove(cutStart, cutEnd - cutStart);
    return pattern.trimmed();
}

QString withSeconds(const QString& shortTimePattern)
{
    const QString& pattern = shortTimePattern;
    if (pattern.contains(u'\''))
        return {};
    if (pattern.contains(u's'))
        return pattern;
    const qsizetype minuteStart = pattern.indexOf(u'm');
    if (minuteStart < 0)
        return {};
    qsizetype minuteEnd = minuteStart;
    while (minuteEnd < pattern.size() && pattern[minuteEnd] == u'm')
        ++minuteEnd;
    // The hours and minutes are joined by what lies between them, or a colon.
    qsizetype hourEnd = minuteStart;
    while (hourEnd > 0 && pattern[hourEnd - 1] != u'h' && pattern[hourEnd - 1] != u'H')
        --hourEnd;
    // For "HH.mm" the separator is "." and the result "HH.mm.ss". Without an hour before the
    // minutes hourEnd runs down to 0, and the colon is used.
    QString separator = pattern.mid(hourEnd, minuteStart - hourEnd);
    if (hourEnd == 0 || separator.isEmpty() ||
        std::any_of(separator.begin(), separator.end(), [](QChar c) { return c.isLetter(); }))
        separator = QStringLiteral(":");
    QString withSecondsIn = pattern;
    withSecondsIn.insert(minuteEnd, separator + QStringLiteral("ss"));
    return withSecondsIn;
}

DateTimeTextFormatter::DateTimeTextFormatter(const QLocale& locale)
    : m_locale(locale), m_yearlessDatePattern(withoutYear(locale.dateFormat(QLocale::ShortFormat)))
{
    // The short time with seconds, and the zone name where the long time has one.
    m_narrowTimePattern = withSeconds(locale.timeFormat(QLocale::ShortFormat));
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    if (!m_narrowTimePattern.isEmpty() && longTime.contains(u't') && !longTime.contains(u'\''))
        m_narrowTimePattern += QStringLiteral(" t");
    // Needs m_locale in place; it may itself set m_usesFallback, which the digit test below only
    // ever raises. That test is needed because appendField() writes ASCII digits.
    compileTimeFormat(m_locale.timeFormat(QLocale::LongFormat));
    // Locales with digits of their own take the plain conversion.
    if (m_locale.zeroDigit() != QLatin1String("0"))
        m_usesFallback = true;
}

namespace {

// Whether the pattern shows AM/PM outside its quoted texts: its 'h' then
// counts the hours of a 12-hour clock.
bool showsAmPm(const QString& pattern)
{
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && (c == u'a' || c == u'A'))
            return true;
    }
    return false;
}

// How many times the letter at `at` stands there in a row.
qsizetype runAt(const QString& pattern, qsizetype at)
{
    qsizetype run = 1;
    while (at + run < pattern.size() && pattern[at + run] == pattern[at])
        ++run;
    return run;
}

// The text of the quote that opens at `at` ('' is a quote itself), and
// where the pattern goes on after it.
struct Quoted
{
    QStringView text;
    qsizetype next;
};

// The returned text is a view into the pattern, to be copied before the pattern goes away. An
// unclosed quote runs to the end, and its next position, one past the size, still ends the
// caller's loop.
Quoted quotedAt(const QString& pattern, qsizetype at, qsizetype run)
{
    if (run >= 2)
        return {u"'", at + 2};
    const qsizetype close = pattern.indexOf(u'\'', at + 1);
    const qsizetype stop = close < 0 ? pattern.size() : close;
    return {QStringView(pattern).mid(at + 1, stop - at - 1), stop + 1};
}

} // namespace

// Each pass must move on by at least one character; appendToken() does so by returning the letters
// it took, which can be fewer than the run.
void DateTimeTextFormatter::compileTimeFormat(const QString& pattern)
{
    const bool twelveHour = showsAmPm(pattern);
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype run = runAt(pattern, i);
        if (pattern[i] == u'\'') {
            const Quoted quoted = quotedAt(pattern, i, run);
            appendLiteral(quoted.text);
            i = quoted.next;
        } else {
            i += appendToken(pattern, i, run, twelveHour);
        }
    }
}

// Neighbouring literals are joined into one token, so quoted and plain text side by side cost one
// step of the walk.
void DateTimeTextFormatter::appendLiteral(QStringView text)
{
    if (m_tokens.isEmpty() || m_tokens.last().field != Field::Literal)
        m_tokens.append(Token{});
    m_tokens.last().literal += text;
}

qsizetype DateTimeTextFormatter::appendToken(const QString& pattern, qsizetype at, qsizetype run,
                                             bool twelveHour)
{
    const QChar c = pattern[at];
    // A number takes at most two letters; more begin the next field.
    auto number = [this, run](Field field) {
        const qsizetype width = std::min<qsizetype>(run, 2);
        m_tokens.append({field, int(width), {}});
        return width;
    };
    switch (c.unicode()) {
    case u'h':
        return number(twelveHour ? Field::Hour12 : Field::Hour24);
    case u'H':
        return number(Field::Hour24);
    case u'm':
        return number(Field::Minute);
    case u's':
        return number(Field::Second);
    case u'a':
    case u'A': {
        // Both "AP" and a lone "A" are one marker; the case of the first letter alone decides the
        // case of the text.
        const bool pair =
            at + 1 < pattern.size() && (pattern[at + 1] == u'p' || pattern[at + 1] == u'P');
        m_tokens.append({Field::AmPm, c == u'A' ? 1 : 0, {}});
        return pair ? 2 : 1;
    }
    case u't':
        m_tokens.append({Field::Zone, 1, {}});
        return 1;
    // The run is skipped without a token, so the token list is incomplete from here on and
    // m_usesFallback has to be tested before its text is used.
    case u'd':
    case u'M':
    case u'y':
    case u'z':
        // Not seen in long time formats; the plain conversion stays exact.
        m_usesFallback = true;
        return run;
    default:
        appendLiteral(QStringView(pattern).mid(at, run));
        return run;
    }
}

// The reference points into a QHash, whose entries can move when another day is inserted: use or
// copy it before the next call. The same holds for zonePart().
const QString& DateTimeTextFormatter::datePart(qint64 dayNumber, const QDate& date) const
{
    auto it = m_dateCache.constFind(dayNumber);
    if (it == m_dateCache.constEnd())
        it = m_dateCache.insert(dayNumber, m_locale.toString(date, QLocale::ShortFormat));
    return *it;
}

namespace {
constexpr qint64 kMsPerDay = 86'400'000;
// Days from the date-time epoch, 30 December 1899, to 1 January 1970.
constexpr qint64 kUnixEpochDay = 25'569;
} // namespace

// Packs hour and offset into one number: the hours counted from the epoch sit above 18 bits of
// slot. An offset of 3600 s gives slot 134672; the extremes of ±64800 s give 66272 and 195872, so
// the slot stays positive, below 2^18 and apart from 0.
qint64 DateTimeTextFormatter::zoneKey(qint64 dayNumber, int hour, int offsetSecs)
{
    // Offsets lie within ±18 h, well inside 2^17 s; slot 0 is "not known".
    const qint64 slot = offsetSecs == WallTime::kOffsetUnknown ? 0 : offsetSecs + (1 << 17);
    return (dayNumber * 24 + hour) * (qint64(1) << 18) + slot;
}

// totalMs counts wall time from the 1899 epoch, so the instant is found by moving to the 1970
// epoch and taking the offset off: 01:00 on 1 January 1970 at +3600 s becomes 0. If the local zone
// shows another wall time for that instant, the wall time wins and the offset is dropped.
QDateTime DateTimeTextFormatter::dateTimeAt(qint64 totalMs, int offsetSecs)
{
    const auto [dayNumber, hour, minute, second, milli] = split(totalMs);
    const QDateTime wall(dateOf(dayNumber), QTime(hour, minute, second, milli));
    if (offsetSecs == WallTime::kOffsetUnknown)
        return wall;
    // The instant, as long as the local zone still shows it at this wall time.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        totalMs - kUnixEpochDay * kMsPerDay - qint64(offsetSecs) * 1000, Qt::LocalTime);
    return at.date() == wall.date() && at.time() == wall.time() ? at : wall;
}

const QString& DateTimeTextFormatter::zonePart(qint64 dayNumber, int hour, qint64 totalMs,
                                               int offsetSecs) const
{
    // Within one wall hour and one offset the zone name cannot change.
    const qint64 key = zoneKey(dayNumber, hour, offsetSecs);
    auto it = m_zoneCache.constFind(key);
    if (it == m_zoneCache.constEnd()) {
        // Without an offset the middle of the hour is asked, so the cached name does not depend on
        // which minute came first.
        const QDateTime at = offsetSecs == WallTime::kOffsetUnknown
                                 ? QDateTime(dateOf(dayNumber), QTime(hour, 30))
                                 : dateTimeAt(totalMs, offsetSecs);
        it = m_zoneCache.insert(key, at.timeZoneAbbreviation());
    }
    return *it;
}

// Rounds, because a time of day stored as a fraction of a day is seldom exact and truncation could
// show the second before. It comes ahead of the split so that a round-up carries through:
// 23:59:59.9996 becomes midnight of the next day.
qint64 DateTimeTextFormatter::totalMsOf(DateTimeValue value)
{
    return std::llround(value * double(kMsPerDay));
}

DateTimeTextFormatter::Moment DateTimeTextFormatter::split(qint64 totalMs)
{
    constexpr qint64 msPerDay = kMsPerDay;
    qint64 dayNumber = totalMs / msPerDay;
    qint64 ms = totalMs % msPerDay;
    // Division truncates towards zero, so times before the epoch are moved to a floor: -1 ms
    // becomes day -1 at 23:59:59.999, not day 0 with a negative time.
    if (ms < 0) {
        ms += msPerDay;
        --dayNumber;
    }
    return {dayNumber, int(ms / 3'600'000), int(ms / 60'000 % 60), int(ms / 1000 % 60),
            int(ms % 1000)};
}

QDate DateTimeTextFormatter::dateOf(qint64 dayNumber)
{
    return QDate(1899, 12, 30).addDays(dayNumber);
}

namespace {
// Every field of the walk is below 100 and at most two digits wide.
template <typename Text, typename Char> void appendField(Text& out, int number, int width)
{
    // Width 1 is a minimum, not a limit: 7 gives "7" at width 1 and "07" at width 2, while 12
    // gives "12" at both.
    if (width == 2 || number >= 10)
        out += Char('0' + number / 10);
    out += Char('0' + number % 10);
}
} // namespace

template <typename Sink>
void DateTimeTextFormatter::walkTime(int hour, int minute, int second, Sink& sink) const
{
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const Token& token = m_tokens[i];
        switch (token.field) {
        case Field::Literal:
            sink.literal(i);
            break;
        case Field::Hour24:
            sink.number(hour, token.width);
            break;
        case Field::Hour12:
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            sink.number(hour % 12 == 0 ? 12 : hour % 12, token.width);
            break;
        case Field::Minute:
            sink.number(minute, token.width);
            break;
        case Field::Second:
            sink.second(second, token.width);
            break;
        case Field::AmPm:
            sink.amPm(i, hour >= 12);
            break;
        case Field::Zone:
            sink.zone();
            break;
        }
    }
}

struct DateTimeTextFormatter::TextSink
{
    const DateTimeTextFormatter& formatter;
    QString& text;
    qint64 dayNumber;
    int hour;
    qint64 totalMs;
    int offsetSecs;

    void literal(qsizetype index) { text += formatter.m_tokens[index].literal; }
    void number(int value, int width) { appendField<QString, QLatin1Char>(text, value, width); }
    // A string has no use for holes, so the seconds go in like any other number.
    void second(int value, int width) { number(value, width); }
    void amPm(qsizetype index, bool pm)
    {
        const QString marker = pm ? formatter.m_locale.pmText() : formatter.m_locale.amText();
        text += formatter.m_tokens[index].width == 1 ? marker.toUpper() : marker.toLower();
    }
    void zone() { text += formatter.zonePart(dayNumber, hour, totalMs, offsetSecs); }
};

// Milliseconds count for the rounding but not for the midnight test: 00:00:00.400 still gives the
// date alone.
QString DateTimeTextFormatter::format(WallTime at) const
{
    const qint64 totalMs = totalMsOf(at.value);
    const auto [dayNumber, hour, minute, second, milli] = split(totalMs);
    const QDate date = dateOf(dayNumber);

    if (m_usesFallback)
        return dateTimeText(m_locale, dateTimeAt(totalMs, at.utcOffsetSecs));

    // Held by reference across the walk, which can add to the zone cache but not to the date
    // cache.
    const QString& dateText = datePart(dayNumber, date);
    if (hour == 0 && minute == 0 && second == 0)
        return dateText;

    QString text;
    text.reserve(dateText.size() + 24);
    text += dateText;
    text += u' ';
    TextSink sink{*this, text, dayNumber, hour, totalMs, at.utcOffsetSecs};
    walkTime(hour, minute, second, sink);
    return text;
}

// The order is widest first, so a caller can take the first text that fits; at midnight there is a
// single entry. These texts come from QLocale and not from the tokens, so they need no fallback
// test.
QStringList DateTimeTextFormatter::narrowerTexts(WallTime at) const
{
    const qint64 totalMs = totalMsOf(at.value);
    const auto [dayNumber, hour, minute, second, milli] = split(totalMs);
    const QDate date = dateOf(dayNumber);
    const QString yearless = m_locale.toString(date, m_yearlessDatePattern);
    if (hour == 0 && minute == 0 && second == 0)
        return {yearless};
    // The repeated autumn hour keeps the instant's zone name, as in format().
    const QDateTime moment = dateTimeAt(totalMs, at.utcOffsetSecs);
    const QString time = m_narrowTimePattern.isEmpty()
                             ? m_locale.toString(moment, m_locale.timeFormat(QLocale::LongFormat))
                             : m_locale.toString(moment, m_narrowTimePattern);
    return {m_locale.toString(date, QLocale::ShortFormat) + u' ' + time, yearless + u' ' + time};
}

EncodedDateTimeFormatter::EncodedDateTimeFormatter(const DateTimeTextFormatter& formatter,
                                                   Encoder encode)
    : m_formatter(formatter), m_encode(encode), m_usable(!formatter.m_usesFallback)
{
    const QLocale& locale = formatter.m_locale;
    // Every token gets a step, empty for numbers and zones, to keep the indices that walkTime()
    // passes valid in m_steps. The markers must take the same case as in TextSink::amPm(), or the
    // bytes would differ from format()'s text.
    for (const DateTimeTextFormatter::Token& token : formatter.m_tokens) {
        Piece text{{}, true};
        Piece pm{{}, true};
        if (token.field == Field::Literal) {
            text = encodePiece(token.literal);
        } else if (token.field == Field::AmPm) {
            const bool upper = token.width == 1;
            text = encodePiece(upper ? locale.amText().toUpper() : locale.amText().toLower());
            pm = encodePiece(upper ? locale.pmText().toUpper() : locale.pmText().toLower());
        }
        // One unusable literal or marker rules out the encoded path for good, since it would
        // appear in any text that shows a time.
        m_usable = m_usable && text.usable && pm.usable;
        m_steps.push_back({std::move(text.bytes), std::move(pm.bytes)});
    }
}

EncodedDateTimeFormatter::Piece EncodedDateTimeFormatter::encodePiece(const QString& text) const
{
    Piece piece;
    m_encode(text, piece.bytes);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control bytes.
    piece.usable =
        std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); }) &&
        std::none_of(piece.bytes.begin(), piece.bytes.end(),
                     [](char b) { return static_cast<unsigned char>(b) < 0x20; });
    return piece;
}

// An unusable piece is cached too, so a day that cannot be encoded is tried once. The pointer is
// tested besides the number because day 0 is a real day, 30 December 1899.
const EncodedDateTimeFormatter::Piece& EncodedDateTimeFormatter::datePiece(qint64 dayNumber)
{
    if (m_lastDate && m_lastDay == dayNumber)
        return *m_lastDate;
    auto it = m_dates.find(dayNumber);
    if (it == m_dates.end()) {
        const QString& text =
            m_formatter.datePart(dayNumber, DateTimeTextFormatter::dateOf(dayNumber));
        it = m_dates.emplace(dayNumber, encodePiece(text)).first;
    }
    m_lastDay = dayNumber;
    m_lastDate = &it->second;
    return it->second;
}

const EncodedDateTimeFormatter::Piece&
EncodedDateTimeFormatter::zonePiece(qint64 dayNumber, int hour, qint64 totalMs, int offsetSecs)
{
    // The key is the formatter's own, so a piece here covers just the span for which zonePart()
    // gives one name.
    const qint64 key = DateTimeTextFormatter::zoneKey(dayNumber, hour, offsetSecs);
    if (m_lastZone && m_lastZoneKey == key)
        return *m_lastZone;
    auto it = m_zones.find(key);
    if (it == m_zones.end()) {
        const QString& text = m_formatter.zonePart(dayNumber, hour, totalMs, offsetSecs);
        it = m_zones.emplace(key, encodePiece(text)).first;
    }
    m_lastZoneKey = key;
    m_lastZone = &it->second;
    return it->second;
}

// Bytes of the minute's text, with holes where the seconds go.
struct EncodedDateTimeFormatter::MinuteSink
{
    EncodedDateTimeFormatter& encoded;
    qint64 dayNumber;
    int hour;
    qint64 totalMs;
    int offsetSecs;

    void literal(qsizetype index) { encoded.m_minuteText += encoded.m_steps[index].text; }
    void number(int value, int width)
    {
        appendField<QByteArray, char>(encoded.m_minuteText, value, width);
    }
    // Records the current length as the place for the digits and writes nothing. The text only
    // grows, so the holes are in rising order, as render() needs.
    void second(int, int width) { encoded.m_holes.push_back({encoded.m_minuteText.size(), width}); }
    void amPm(qsizetype index, bool pm)
    {
        const Step& step = encoded.m_steps[index];
        encoded.m_minuteText += pm ? step.pmText : step.text;
    }
    void zone()
    {
        const Piece& piece = encoded.zonePiece(dayNumber, hour, totalMs, offsetSecs);
        // The zone is first known to be unusable in the middle of the walk; the walk then
        // finishes, but bytes() discards the minute.
        encoded.m_minuteUsable = encoded.m_minuteUsable && piece.usable;
        encoded.m_minuteText += piece.bytes;
    }
};

// The text of the minute as format() builds it, the seconds left out.
void EncodedDateTimeFormatter::loadMinute(qint64 totalMs, int offsetSecs)
{
    const auto [dayNumber, hour, minute, second, milli] = DateTimeTextFormatter::split(totalMs);
    m_minuteLoaded = true;
    // At 12:34:56.789 this takes off 56,789 ms, which leaves 12:34:00.000, the point bytes()
    // measures from.
    m_minuteStartMs = totalMs - (second * 1000 + milli);
    m_minuteOffset = offsetSecs;
    m_minuteIsMidnight = hour == 0 && minute == 0;
    m_minuteDate = &datePiece(dayNumber);
    m_minuteUsable = m_usable && m_minuteDate->usable;
    m_minuteText.truncate(0);
    m_holes.clear();
    // The minute still counts as loaded, so its other rows are turned down without another
    // attempt.
    if (!m_minuteUsable)
        return;

    m_minuteText += m_minuteDate->bytes;
    m_minuteText += ' ';
    MinuteSink sink{*this, dayNumber, hour, totalMs, offsetSecs};
    m_formatter.walkTime(hour, minute, second, sink);
    // m_out still holds the previous minute; 0 matches no digit count and so forces a render.
    m_renderedDigits = 0;
}

// Copies the stretches between holes and writes the seconds into each gap. With "1/2/24 9:05: AM",
// a hole at 12 of width 2 and second 7, the result is "1/2/24 9:05:07 AM".
void EncodedDateTimeFormatter::render(int second)
{
    m_out.truncate(0);
    m_digitsAt.clear();
    qsizetype copied = 0;
    for (const Hole& hole : m_holes) {
        m_out.append(m_minuteText.constData() + copied, hole.at - copied);
        copied = hole.at;
        // Kept apart from hole.at, since the digits of an earlier hole push later ones to the
        // right.
        m_digitsAt.push_back(m_out.size());
        appendField<QByteArray, char>(m_out, second, hole.width);
    }
    m_out.append(m_minuteText.constData() + copied, m_minuteText.size() - copied);
    m_renderedDigits = second >= 10 ? 2 : 1;
}

std::optional<QByteArrayView> EncodedDateTimeFormatter::bytes(WallTime at)
{
    if (!m_usable)
        return std::nullopt;
    const qint64 totalMs = DateTimeTextFormatter::totalMsOf(at.value);
    // Unsigned, so that a time before the minute counts as far after it.
    quint64 intoMinute = quint64(totalMs) - quint64(m_minuteStartMs);
    // The same wall minute in the other pass of a repeated hour has its own zone.
    if (!m_minuteLoaded || intoMinute >= 60'000 || at.utcOffsetSecs != m_minuteOffset) {
        loadMinute(totalMs, at.utcOffsetSecs);
        intoMinute = quint64(totalMs) - quint64(m_minuteStartMs);
    }
    if (!m_minuteUsable)
        return std::nullopt;
    const int second = int(intoMinute) / 1000;
    // The view here is onto the cached date bytes and m_out stays untouched.
    if (second == 0 && m_minuteIsMidnight)
        return QByteArrayView(m_minuteDate->bytes);

    const int digits = second >= 10 ? 2 : 1;
    // From 9 to 10 a field of width 1 grows by a byte and shifts what follows, so the text is
    // built again. Rows in time order need this at most twice a minute.
    if (digits != m_renderedDigits) {
        render(second);
    } else {
        char* const out = m_out.data();
        for (size_t h = 0; h < m_holes.size(); ++h) {
            // The length is unchanged here, so the digits are overwritten at the places render()
            // noted, under the same width rule as appendField().
            char* p = out + m_digitsAt[h];
            if (m_holes[h].width == 2 || second >= 10)
                *p++ = char('0' + second / 10);
            *p = char('0' + second % 10);
        }
    }
    return QByteArrayView(m_out);
}

} // namespace zel
