/*
 * Turns values into the text of a fixed-width readout. readoutFormatFor derives form and width
 * from the initial text, and readoutText applies them to each value, falling back to
 * noReadingText's dashes where there is no reading.
 */
#include "ReadoutText.h"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {
QString wholeNumberText(const ReadoutFormat& format, double value)
{
    double whole = std::round(value);
    // -0.4 rounds to a negative zero, which is no negative reading.
    if (whole == 0)
        whole = 0;
    // Form 'f' keeps large values out of exponent notation. The sign is left off here and put
    // before the padding below.
    const QString digits = QString::number(std::fabs(whole), 'f', 0);
    if (whole >= 0)
        return format.form == ReadoutForm::ZeroPadded ? digits.rightJustified(format.width, u'0')
                                                      : digits;
    // The sign takes one of the padded places: "-013" in a "0000" readout.
    const int padded = format.form == ReadoutForm::ZeroPadded ? format.width - 1 : 0;
    return u'-' + digits.rightJustified(padded, u'0');
}
} // namespace

ReadoutFormat readoutFormatFor(QStringView initialText)
{
    ReadoutFormat format;
    format.width = int(initialText.size());
    if (initialText.contains(u'E', Qt::CaseInsensitive)) {
        // Without the isEmpty test an empty text would count as all zeros, since all_of holds for
        // an empty range.
        format.form = ReadoutForm::Scientific;
    } else if (!initialText.isEmpty() && std::all_of(initialText.begin(), initialText.end(),
                                                     [](QChar c) { return c == u'0'; })) {
        format.form = ReadoutForm::ZeroPadded;
    }
    return format;
}

ReadoutText readoutText(const ReadoutFormat& format, double value)
{
    const bool scientific = format.form == ReadoutForm::Scientific;
    if (!std::isfinite(value) || (scientific && value <= 0))
        return {noReadingText(format), QString()};
    ReadoutText text;
    text.logged = scientific ? QString::asprintf("%.2E", value) : wholeNumberText(format, value);
    // In a readout of 8 characters 760 fits as "7.60E+02"; 1E100 makes "1.00E+100", one too long,
    // so hashes are shown while the logged text keeps the value.
    text.shown = text.logged.size() <= format.width ? text.logged : QString(format.width, u'#');
    return text;
}

QString noReadingText(const ReadoutFormat& format)
{
    return QString(format.width, u'-');
}

} // namespace zel
