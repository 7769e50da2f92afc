#pragma once

#include "core/time/DateTimeValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <optional>
#include <unordered_map>
#include <vector>

namespace zel {

// The platform's standard date-time text: the locale's short date, a blank
// and its long time; the date alone while the time is 00:00:00.
QString dateTimeText(const QLocale& locale, const QDateTime& local);

// A date pattern without its year and the separator that joins the year to
// the rest ("yy. M. d." gives "M. d.", "M/d/yy" gives "M/d"); the pattern
// itself when it has no year or quotes a literal.
QString withoutYear(const QString& datePattern);

// A short time pattern with the seconds put in after the minutes, joined as
// the hours and minutes are ("AP h:mm" gives "AP h:mm:ss"); empty when the
// pattern has no minutes or quotes a literal.
QString withSeconds(const QString& shortTimePattern);

// The same text, made fast enough to render days of logged rows: the date
// part is cached per day, the zone name per hour and offset from UTC, and the
// long time format is compiled once. The zone name is the instant's, so the
// two passes of a repeated autumn hour read apart. One instance per thread.
class DateTimeTextFormatter
{
public:
    explicit DateTimeTextFormatter(const QLocale& locale = QLocale::system());

    QString format(WallTime at) const;
    QString format(const QDateTime& at) const { return format(wallTimeOf(at)); }
    // Ever shorter texts of the same moment, for a place too narrow for
    // format()'s: the time in the locale's short pattern with the seconds
    // put in, then also the date without its year. The seconds and the zone
    // name are in every one (a midnight text is the date alone, as there).
    QStringList narrowerTexts(WallTime at) const;

private:
    friend class EncodedDateTimeFormatter;

    // A value split as format() reads it: milliseconds rounded, days since the epoch.
    struct Moment
    {
        qint64 dayNumber;
        int hour;
        int minute;
        int second;
        int milli;
    };
    static qint64 totalMsOf(DateTimeValue value);
    static Moment split(qint64 totalMs);
    static QDate dateOf(qint64 dayNumber);
    static qint64 zoneKey(qint64 dayNumber, int hour, int offsetSecs);
    static QDateTime dateTimeAt(qint64 totalMs, int offsetSecs);

    enum class Field
    {
        Literal,
        Hour24,
        Hour12,
        Minute,
        Second,
        AmPm,
        Zone
    };
    struct Token
    {
        Field field = Field::Literal;
        int width = 1; // digits for numbers, upper (1) or lower (0) case for AmPm
        QString literal;
    };

    void compileTimeFormat(const QString& pattern);
    void appendLiteral(QStringView text);
    // Appends the field of the letter at `at`, a run of `run`; gives back
    // how many letters it took.
    qsizetype appendToken(const QString& pattern, qsizetype at, qsizetype run, bool twelveHour);
    // The one walk over the long time format; the sink puts each field
    // where its text goes (a string, or bytes with holes for the seconds).
    template <typename Sink> void walkTime(int hour, int minute, int second, Sink& sink) const;
    struct TextSink;
    const QString& datePart(qint64 dayNumber, const QDate& date) const;
    const QString& zonePart(qint64 dayNumber, int hour, qint64 totalMs, int offsetSecs) const;

    QLocale m_locale;
    QString m_yearlessDatePattern;
    QString m_narrowTimePattern; // empty: the long time pattern
    QVector<Token> m_tokens;
    bool m_usesFallback = false;
    mutable QHash<qint64, QString> m_dateCache;
    mutable QHash<qint64, QString> m_zoneCache;
};

// The formatter's text already encoded, for writers of many rows: the date
// part is kept encoded per day, the zone name per hour and the rest of the
// text per minute, so a row costs little more than its seconds digits. The
// pieces are encoded apart, which gives the bytes of the whole text only for
// an encoding without state between characters; a piece holding a surrogate
// could pair up with its neighbour, so a value that needs one is left to the
// caller, as is one whose bytes would hold a control byte (below 0x20).
// Caches of its own; one instance per export, on the formatter's thread.
class EncodedDateTimeFormatter
{
public:
    using Encoder = void (*)(QStringView text, QByteArray& out);

    EncodedDateTimeFormatter(const DateTimeTextFormatter& formatter, Encoder encode);

    // The bytes `encode` makes of formatter.format(value), valid until the
    // next call; nothing when the caller has to encode that text itself.
    std::optional<QByteArrayView> bytes(WallTime at);

private:
    using Field = DateTimeTextFormatter::Field;
    struct Piece
    {
        QByteArray bytes;
        bool usable = false;
    };
    // The encoded text of each token of the walk, by its index.
    struct Step
    {
        QByteArray text;   // literal, or the morning marker
        QByteArray pmText; // the afternoon marker
    };
    struct MinuteSink;
    // Where the seconds go in the minute's text.
    struct Hole
    {
        qsizetype at;
        int width;
    };

    Piece encodePiece(const QString& text) const;
    const Piece& datePiece(qint64 dayNumber);
    const Piece& zonePiece(qint64 dayNumber, int hour, qint64 totalMs, int offsetSecs);
    void loadMinute(qint64 totalMs, int offsetSecs);
    void render(int second);

    const DateTimeTextFormatter& m_formatter;
    Encoder m_encode;
    bool m_usable = true;
    std::vector<Step> m_steps;
    // Node maps: the remembered pieces below stay put while others are added.
    std::unordered_map<qint64, Piece> m_dates;
    std::unordered_map<qint64, Piece> m_zones;
    // Rows come in time order: the last day and hour answer nearly every minute.
    qint64 m_lastDay = 0;
    const Piece* m_lastDate = nullptr;
    qint64 m_lastZoneKey = 0;
    const Piece* m_lastZone = nullptr;

    // The current minute: its text without the seconds, and whether its
    // second 0 is midnight, which shows the date alone.
    bool m_minuteLoaded = false;
    bool m_minuteUsable = false;
    bool m_minuteIsMidnight = false;
    qint64 m_minuteStartMs = 0;
    int m_minuteOffset = WallTime::kOffsetUnknown;
    const Piece* m_minuteDate = nullptr;
    QByteArray m_minuteText;
    std::vector<Hole> m_holes;
    // The minute's text with the seconds in, rendered again only when they
    // change their number of digits; otherwise the digits are set in place.
    QByteArray m_out;
    std::vector<qsizetype> m_digitsAt;
    int m_renderedDigits = 0; // digits of the seconds rendered; 0: none yet
};

} // namespace zel
