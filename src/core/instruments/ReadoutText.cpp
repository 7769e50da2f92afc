#include "ReadoutText.h"

#include <cmath>

namespace zel {

ReadoutFormat readoutFormatFor(QStringView initialText)
{
    ReadoutFormat format;
    format.width = int(initialText.size());
    if (initialText.contains(u'E', Qt::CaseInsensitive)) {
        format.form = ReadoutForm::Scientific;
    } else if (!initialText.isEmpty() && std::all_of(initialText.begin(), initialText.end(),
                                                     [](QChar c) { return c == u'0'; })) {
        format.form = ReadoutForm::ZeroPadded;
        format.digits = int(initialText.size());
    }
    return format;
}

QString readoutText(const ReadoutFormat& format, double value)
{
    if (!std::isfinite(value))
        return noReadingText(format);
    if (format.form == ReadoutForm::Scientific)
        return QString::asprintf("%.2E", value);
    double whole = std::round(value);
    // -0.4 rounds to a negative zero, which is no negative reading.
    if (whole == 0)
        whole = 0;
    QString digits = QString::number(std::fabs(whole), 'f', 0);
    if (format.form == ReadoutForm::ZeroPadded)
        digits = digits.rightJustified(format.digits, u'0');
    return whole < 0 ? u'-' + digits : digits;
}

QString noReadingText(const ReadoutFormat& format)
{
    return QString(format.width, u'-');
}

} // namespace zel
