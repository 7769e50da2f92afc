/*
 * Checks how moments become date-time text: the conversion to and from a day count, the fast
 * formatter against the platform's text, and the encoded form against the formatter plus encoder.
 * Pattern helpers that drop the year or add seconds are tested alone and then through the narrower
 * texts. Formatters are often kept over many moments in a row, because text or bytes carried over
 * from an earlier moment are what could go wrong. A moment with no time past midnight shows only
 * its date, and this exception runs through several of the tables.
 */
#include "core/time/DateTimeText.h"
#include "core/time/DateTimeValue.h"
#include "core/xls/Cp949Codec.h"

#include "core/log/LogTable.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace zel;

// The clock panel and every logged row show the platform's date-time text;
// the fast formatter must produce exactly that text in every locale.
class TestDateTimeText : public QObject
{
    Q_OBJECT
private slots:
    void dateValueRoundTrips_data();
    void dateValueRoundTrips();
    void midnightShowsTheDateAlone_data();
    void midnightShowsTheDateAlone();
    void formatterMatchesThePlatformText_data();
    void formatterMatchesThePlatformText();
    void minutesField_data();
    void minutesField();
    void encodedTextMatchesTheFormatter_data();
    void encodedTextMatchesTheFormatter();
    void encodedTextLeavesControlBytesToTheCaller_data();
    void encodedTextLeavesControlBytesToTheCaller();
    void repeatedAutumnHourTakesTheInstantsZone_data();
    void repeatedAutumnHourTakesTheInstantsZone();
    void yearLeftOutOfThePattern_data();
    void yearLeftOutOfThePattern();
    void secondsPutIntoTheShortTime_data();
    void secondsPutIntoTheShortTime();
    void narrowerTexts_data();
    void narrowerTexts();
};

namespace {

// Encoders for the cases the code page cannot show: a blank, as in the C
// locale's "5 Mar 2024", or a colon, as between the time digits, turned into
// a control byte.
void encodeBlankAsTab(QStringView text, QByteArray& out)
{
    // Like the other encoders here it appends to out and leaves the bytes already there. Latin-1
    // is enough because these encoders are used with the C locale only.
    out += text.toLatin1().replace(' ', '\t');
}

void encodeColonAsLineFeed(QStringView text, QByteArray& out)
{
    out += text.toLatin1().replace(':', '\n');
}

// The counterpart without control bytes, which shows that the refusals come from the bytes and not
// from the locale or the time.
void encodeLatin1(QStringView text, QByteArray& out)
{
    out += text.toLatin1();
}

// The process's local zone for one test, restored afterwards.
class LocalZone
{
public:
    explicit LocalZone(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it last read, so it has to be told to look at TZ again,
        // here and after the restore.
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace

void TestDateTimeText::dateValueRoundTrips_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<double>("days");
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    // 30 December to 1 January is two days, and noon adds half a day: 2.5. The fractions in this
    // table are exact in binary, so no rounding hides in the comparison.
    QTest::newRow("noon on 1 Jan 1900") << QDateTime(QDate(1900, 1, 1), QTime(12, 0)) << 2.5;
    QTest::newRow("2024-03-05 06:00") << QDateTime(QDate(2024, 3, 5), QTime(6, 0)) << 45356.25;
}

void TestDateTimeText::dateValueRoundTrips()
{
    QFETCH(QDateTime, local);
    QFETCH(double, days);
    QCOMPARE(toDateTimeValue(local), days);
    QCOMPARE(fromDateTimeValue(days), local);
}

void TestDateTimeText::midnightShowsTheDateAlone_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("dateAlone");
    QTest::newRow("00:00:00.000") << QTime(0, 0, 0, 0) << true;
    // Milliseconds do not count as a time: the last one before 00:00:01 still shows the date
    // alone, and nothing is rounded up.
    QTest::newRow("00:00:00.999") << QTime(0, 0, 0, 999) << true;
    QTest::newRow("00:00:01") << QTime(0, 0, 1) << false;
    QTest::newRow("12:00:00") << QTime(12, 0, 0) << false;
    QTest::newRow("23:59:59") << QTime(23, 59, 59) << false;
}

void TestDateTimeText::midnightShowsTheDateAlone()
{
    QFETCH(QTime, time);
    QFETCH(bool, dateAlone);
    const QLocale locale = QLocale::c();
    const QDateTime at(QDate(2026, 12, 16), time);
    const QString date = locale.toString(at.date(), QLocale::ShortFormat);
    const DateTimeTextFormatter formatter(locale);
    // The platform text and the fast formatter have to follow the same midnight rule, so both go
    // through the same checks.
    for (const QString& text : {dateTimeText(locale, at), formatter.format(at)}) {
        if (dateAlone)
            QCOMPARE(text, date);
        else
            QVERIFY2(text.startsWith(date + u' ') && text.size() > date.size() + 1,
                     qPrintable(text));
    }
}

void TestDateTimeText::formatterMatchesThePlatformText_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QDateTime>("at");
    // The moments cover both sides of midnight, one-digit fields, noon, an afternoon hour, a leap
    // day and a half second. Seven moments in six locales make 42 rows.
    const QList<QDateTime> moments = {
        QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0)),
        QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)),
        QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)),
        QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)),
        QDateTime(QDate(2026, 12, 16), QTime(13, 45, 30)),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)),
        QDateTime(QDate(2024, 7, 1), QTime(0, 30, 0, 500)),
    };
    for (const char* name : {"C", "ko_KR", "de_DE", "en_US", "ja_JP", "ar_EG"}) {
        for (const QDateTime& at : moments)
            QTest::addRow("%s %s", name, qPrintable(at.toString(Qt::ISODateWithMs)))
                << QString::fromLatin1(name) << at;
    }
}

void TestDateTimeText::formatterMatchesThePlatformText()
{
    QFETCH(QString, localeName);
    QFETCH(QDateTime, at);
    const QLocale locale(localeName);
    const DateTimeTextFormatter formatter(locale);
    // The formatter gets the day count and the platform function the QDateTime itself, so a second
    // lost in the conversion to days would show here too.
    QCOMPARE(formatter.format(toDateTimeValue(at)), dateTimeText(locale, at));
    // A second call is served from the caches and must not differ.
    QCOMPARE(formatter.format(toDateTimeValue(at)), dateTimeText(locale, at));
}

void TestDateTimeText::minutesField_data()
{
    QTest::addColumn<double>("elapsedSeconds");
    QTest::addColumn<int>("minutes");
    QTest::newRow("0 s") << 0.0 << 0;
    QTest::newRow("1 min 59.999 s") << 119.999 << 1;
    // Together with the row before, this brackets the rounding: 119.999 s stays in minute 1, while
    // 119.9996 s already counts as 120 s and gives 2.
    QTest::newRow("1 min 59.9996 s rounds to 2 min") << 119.9996 << 2;
    QTest::newRow("2 min") << 120.0 << 2;
    QTest::newRow("59 min 59 s") << 3599.0 << 59;
    QTest::newRow("1 h 01 min") << 3660.0 << 1;
    QTest::newRow("1 h 02 min") << 3720.0 << 2;
    // Only the minute within the hour is kept: 86580 s are 1443 minutes, and 1443 - 24 * 60 = 3.
    QTest::newRow("1 day 3 min") << 86400.0 + 180.0 << 3;
    // A negative span counts by its size, so -120 s gives 2 and not -2, and -30 s is less than a
    // whole minute.
    QTest::newRow("clock set back 2 min") << -120.0 << 2;
    QTest::newRow("clock set back 30 s") << -30.0 << 0;
}

void TestDateTimeText::minutesField()
{
    QFETCH(double, elapsedSeconds);
    QFETCH(int, minutes);
    QCOMPARE(minutesFieldOf(elapsedSeconds * kOneSecond), minutes);
}

void TestDateTimeText::encodedTextMatchesTheFormatter_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QDateTime>("start");
    // The step may be negative; moment i lies i * stepMs after the start, for i from 0 to count -
    // 1.
    QTest::addColumn<int>("stepMs");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("encodesItself"); // false: left to the caller

    const QDateTime beforeMidnight(QDate(2024, 2, 28), QTime(23, 59, 50, 500));
    const QDateTime lateEvening(QDate(2026, 12, 15), QTime(22, 0, 0));
    for (const char* name : {"C", "ko_KR", "de_DE", "en_US", "ja_JP"}) {
        // At 250 ms a step, i = 38 lands on 00:00:00.000 of the leap day 29 February. The four
        // moments 38 to 41 show the date alone, and the time comes back at 42.
        QTest::addRow("%s seconds over midnight", name)
            << QString::fromLatin1(name) << beforeMidnight << 250 << 80 << true;
        // Runs from 9:05:07 to 9:07:16, over the step from second 9 to 10 and two changes of
        // minute.
        QTest::addRow("%s seconds 9 to 10 and minutes", name)
            << QString::fromLatin1(name) << QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)) << 1000
            << 130 << true;
        // The 60 moments reach from 22:00 to 03:30 two days later, crossing midnight twice and
        // noon once, so the hour's width, the day marker and the date change in locales that have
        // them.
        QTest::addRow("%s half hours through noon and midnight", name)
            << QString::fromLatin1(name) << lateEvening << 1'800'000 << 60 << true;
        // Nine steps of 7 s take 00:01:03 to exactly 00:00:00, and the tenth falls on 23:59:53 of
        // the day before. A cache that expects time to move forward only would fail here.
        QTest::addRow("%s back in time", name)
            << QString::fromLatin1(name) << QDateTime(QDate(2026, 12, 16), QTime(0, 1, 3)) << -7000
            << 40 << true;
    }
    QTest::newRow("ar_EG digits of its own") << "ar_EG" << lateEvening << 1'800'000 << 10 << false;
}

void TestDateTimeText::encodedTextMatchesTheFormatter()
{
    QFETCH(QString, localeName);
    QFETCH(QDateTime, start);
    QFETCH(int, stepMs);
    QFETCH(int, count);
    QFETCH(bool, encodesItself);

    const DateTimeTextFormatter formatter{QLocale(localeName)};
    // One object serves the whole run, so that bytes left from the previous moment would be
    // noticed. It is built on the formatter, which is declared first and outlives it.
    EncodedDateTimeFormatter encoded(formatter, &appendCp949);
    for (int i = 0; i < count; ++i) {
        // Each moment is reckoned from the start and not from the one before, so no error adds up
        // over the run.
        const DateTimeValue value = toDateTimeValue(start.addMSecs(qint64(i) * stepMs));
        const std::optional<QByteArrayView> bytes = encoded.bytes(value);
        QCOMPARE(bytes.has_value(), encodesItself);
        // The bytes are only a view, so they are compared before the next call to bytes().
        if (bytes)
            QCOMPARE(bytes->toByteArray(), toCp949(formatter.format(value)));
    }
}

void TestDateTimeText::encodedTextLeavesControlBytesToTheCaller_data()
{
    QTest::addColumn<EncodedDateTimeFormatter::Encoder>("encode");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("encodesItself");

    // At midnight the text is just "5 Mar 2024", so the tabs come from the date part with no time
    // after it.
    QTest::newRow("control byte in the date, at midnight")
        << &encodeBlankAsTab << QTime(0, 0) << false;
    QTest::newRow("control byte in the date") << &encodeBlankAsTab << QTime(9, 5, 7) << false;
    // Here the date encodes cleanly and only the time, 09:05:07, turns its two colons into line
    // feeds.
    QTest::newRow("control byte between the digits")
        << &encodeColonAsLineFeed << QTime(9, 5, 7) << false;
    QTest::newRow("no control byte") << &encodeLatin1 << QTime(9, 5, 7) << true;
}

void TestDateTimeText::encodedTextLeavesControlBytesToTheCaller()
{
    QFETCH(EncodedDateTimeFormatter::Encoder, encode);
    QFETCH(QTime, time);
    QFETCH(bool, encodesItself);

    const DateTimeTextFormatter formatter(QLocale::c());
    EncodedDateTimeFormatter encoded(formatter, encode);
    const DateTimeValue value = toDateTimeValue(QDateTime(QDate(2024, 3, 5), time));
    const std::optional<QByteArrayView> bytes = encoded.bytes(value);
    QCOMPARE(bytes.has_value(), encodesItself);
    if (bytes)
        QCOMPARE(bytes->toByteArray(), formatter.format(value).toLatin1());
}

// The rows name the ways into the formatter, and the test picks its call by this name; a new name
// without a branch of its own would silently take the encoded bytes.
void TestDateTimeText::repeatedAutumnHourTakesTheInstantsZone_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("date-time") << "date-time";
    QTest::newRow("wall time and offset") << "wall time";
    QTest::newRow("log table") << "log table";
    QTest::newRow("encoded bytes") << "bytes";
}

// Berlin's clocks go back from 03:00 CEST to 02:00 CET on 25 October 2026:
// the wall clock shows 02:00 to 02:59 twice. Instants in time order, each
// formatter kept for the whole run, so that no cache serves the first pass's
// zone to the second.
void TestDateTimeText::repeatedAutumnHourTakesTheInstantsZone()
{
    QFETCH(QString, path);
    // Set before the formatters are made and before toLocalTime() is called, so that everything
    // below works in Berlin's zone.
    const LocalZone berlin("Europe/Berlin");
    struct Moment
    {
        QTime utc;
        const char* text;
    };
    // Summer time is two hours ahead and winter time one: 00:15 UTC gives 02:15 CEST, and 01:15
    // UTC gives 02:15 CET.
    const Moment moments[] = {
        {QTime(0, 0, 0), "25 Oct 2026 02:00:00 CEST"},
        {QTime(0, 15, 0), "25 Oct 2026 02:15:00 CEST"},
        {QTime(0, 59, 59), "25 Oct 2026 02:59:59 CEST"},
        {QTime(1, 0, 0), "25 Oct 2026 02:00:00 CET"},
        {QTime(1, 15, 0), "25 Oct 2026 02:15:00 CET"},
        {QTime(2, 0, 0), "25 Oct 2026 03:00:00 CET"},
    };
    const DateTimeTextFormatter formatter(QLocale::c());
    EncodedDateTimeFormatter encoded(formatter, &appendCp949);
    LogTable table(&formatter);
    for (const Moment& moment : moments) {
        // Built in UTC and then converted, because the local time 02:15 by itself does not say
        // which of the two passes is meant.
        const QDateTime at =
            QDateTime(QDate(2026, 10, 25), moment.utc, QTimeZone::utc()).toLocalTime();
        QString text;
        if (path == u"date-time") {
            text = formatter.format(at);
        } else if (path == u"wall time") {
            // The day count is the same in both passes; only the offset, 7200 s and then 3600 s,
            // tells them apart.
            text = formatter.format(WallTime(toDateTimeValue(at), at.offsetFromUtc()));
        } else if (path == u"log table") {
            table.append(table.rowCount(), wallTimeOf(at), {});
            // The table grows by one row per moment, so the newest text is in the last row.
            text = table.subText(table.rowCount() - 1, 0);
        } else {
            const std::optional<QByteArrayView> bytes = encoded.bytes(wallTimeOf(at));
            QVERIFY(bytes);
            text = QString::fromLatin1(*bytes);
        }
        QCOMPARE(text, QString::fromLatin1(moment.text));
    }
}

void TestDateTimeText::yearLeftOutOfThePattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    // A year in front takes the separator after it along, so no dot or blank is left at the start.
    QTest::newRow("year first, dots") << "yy. M. d."
                                      << "M. d.";
    QTest::newRow("year first, slashes") << "yyyy/MM/dd"
                                         << "MM/dd";
    // A year at the end takes the separator before it, so "M/d/yy" does not become "M/d/".
    QTest::newRow("year last, slashes") << "M/d/yy"
                                        << "M/d";
    QTest::newRow("year last, blank") << "d MMM yyyy"
                                      << "d MMM";
    QTest::newRow("year last, dots") << "dd.MM.yy"
                                     << "dd.MM";
    QTest::newRow("no year") << "MMM d"
                             << "MMM d";
    // A pattern with quoted text comes back unchanged, year included.
    QTest::newRow("quoted literal kept whole") << "d 'de' MMM 'de' yyyy"
                                               << "d 'de' MMM 'de' yyyy";
}

void TestDateTimeText::yearLeftOutOfThePattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(withoutYear(pattern), expected);
}

void TestDateTimeText::secondsPutIntoTheShortTime_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("marker first") << "AP h:mm"
                                  << "AP h:mm:ss";
    // The seconds go directly behind the minutes, before the marker, and not at the end of the
    // pattern.
    QTest::newRow("marker last") << "h:mm AP"
                                 << "h:mm:ss AP";
    QTest::newRow("24 hours") << "HH:mm"
                              << "HH:mm:ss";
    // The separator between hours and minutes is used again, here a dot and not a fixed colon.
    QTest::newRow("dot between") << "HH.mm"
                                 << "HH.mm.ss";
    QTest::newRow("seconds already") << "HH:mm:ss"
                                     << "HH:mm:ss";
    QTest::newRow("quoted literal") << "H 'h' mm"
                                    << "";
    QTest::newRow("no minutes") << "HH"
                                << "";
}

void TestDateTimeText::secondsPutIntoTheShortTime()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(withSeconds(pattern), expected);
}

void TestDateTimeText::narrowerTexts_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QStringList>("expected"); // each followed by the zone name where it has a time
    // The texts run from wider to narrower: the first keeps the year in the short date, the second
    // drops it.
    QTest::newRow("ko_KR afternoon")
        << "ko_KR" << QTime(13, 21, 31)
        << QStringList{"26. 12. 16. 오후 1:21:31", "12. 16. 오후 1:21:31"};
    // Without a time there is just one narrower text, the date without its year.
    QTest::newRow("ko_KR midnight") << "ko_KR" << QTime(0, 0, 0) << QStringList{"12. 16."};
    QTest::newRow("C") << "C" << QTime(13, 21, 31)
                       << QStringList{"16 Dec 2026 13:21:31", "16 Dec 13:21:31"};
    QTest::newRow("en_US") << "en_US" << QTime(13, 21, 31)
                           << QStringList{"12/16/26 1:21:31 PM", "12/16 1:21:31 PM"};
    QTest::newRow("de_DE") << "de_DE" << QTime(9, 5, 7)
                           << QStringList{"16.12.26 09:05:07", "16.12 09:05:07"};
}

// The date loses its year and the time its long form; the time, to the
// second, and the zone name stay.
void TestDateTimeText::narrowerTexts()
{
    QFETCH(QString, localeName);
    QFETCH(QTime, time);
    QFETCH(QStringList, expected);
    const QDateTime at(QDate(2026, 12, 16), time);
    const DateTimeTextFormatter formatter{QLocale(localeName)};
    if (time != QTime(0, 0)) {
        // The moment is in the machine's own zone, so the zone name is asked for here and not
        // written into the table. At midnight there is no time for it to follow.
        for (QString& text : expected)
            text += u' ' + at.timeZoneAbbreviation();
    }
    QCOMPARE(formatter.narrowerTexts(toDateTimeValue(at)), expected);
}

QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
