#pragma once

#include <QString>
#include <QStringView>

namespace zel {

// How a readout shows a value, taken from its initial text: "7.60E+02" a
// mantissa with two decimals and a signed exponent, "0000" and "000" a whole
// number of at least that many characters, "38000" a whole number.
enum class ReadoutForm
{
    Scientific,
    ZeroPadded,
    Whole,
};

struct ReadoutFormat
{
    ReadoutForm form = ReadoutForm::Whole;
    int width = 0; // the initial text's length: the most a readout shows
};

ReadoutFormat readoutFormatFor(QStringView initialText);

// A value as its readout shows it and as its row and file keep it. Both come
// from one text, so they never tell different numbers: the field cannot widen,
// and a text that does not fit it is shown as hashes rather than cut to
// digits that are another number.
struct ReadoutText
{
    QString shown;  // no longer than the initial text: dashes, hashes or the value
    QString logged; // the value whatever its length; empty: no reading
    bool isReading() const { return !logged.isEmpty(); }
};

// A value that is not finite is no reading, and so is a value of zero or
// below in the scientific form, which only pressures take.
ReadoutText readoutText(const ReadoutFormat& format, double value);
// Dashes as long as the initial text: never mistaken for a reading.
QString noReadingText(const ReadoutFormat& format);

} // namespace zel
