#pragma once

#include <QString>
#include <QStringView>

namespace zel {

// How a readout shows a value, taken from its initial text: "7.60E+02" a
// mantissa with two decimals and a signed exponent, "0000" and "000" a whole
// number of at least that many digits, "38000" a whole number.
enum class ReadoutForm
{
    Scientific,
    ZeroPadded,
    Whole,
};

struct ReadoutFormat
{
    ReadoutForm form = ReadoutForm::Whole;
    int digits = 0; // ZeroPadded: the least number of digits
    int width = 0;  // the initial text's length, for the dashes of no reading
};

ReadoutFormat readoutFormatFor(QStringView initialText);

// A value that is not finite is no reading.
QString readoutText(const ReadoutFormat& format, double value);
// Dashes as long as the initial text: never mistaken for a reading.
QString noReadingText(const ReadoutFormat& format);

} // namespace zel
