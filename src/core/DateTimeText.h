#pragma once

#include "DateTimeValue.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QVector>

namespace zel {

// The platform's standard date-time text: the locale's short date, a blank
// and its long time; the date alone while the time is 00:00:00.
QString dateTimeText(const QLocale& locale, const QDateTime& local);

// The same text, made fast enough to render days of logged rows: the date
// part is cached per day, the zone name per hour, and the long time format is
// compiled once. One instance per thread.
class DateTimeTextFormatter
{
public:
    explicit DateTimeTextFormatter(const QLocale& locale = QLocale::system());

    QString format(DateTimeValue value) const;
    QString format(const QDateTime& local) const { return format(toDateTimeValue(local)); }

private:
    enum class Field { Literal, Hour24, Hour12, Minute, Second, AmPm, Zone };
    struct Token
    {
        Field field = Field::Literal;
        int width = 1;     // digits for numbers, upper (1) or lower (0) case for AmPm
        QString literal;
    };

    void compileTimeFormat(const QString& pattern);
    const QString& datePart(qint64 dayNumber, const QDate& date) const;
    const QString& zonePart(qint64 dayNumber, int hour, const QDate& date) const;

    QLocale m_locale;
    QVector<Token> m_tokens;
    bool m_usesFallback = false;
    mutable QHash<qint64, QString> m_dateCache;
    mutable QHash<qint64, QString> m_zoneCache;
};

} // namespace zel
