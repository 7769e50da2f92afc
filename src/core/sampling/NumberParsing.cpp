/*
 * Turns text into a double or a 32-bit int, or into an Error whose message quotes the text as it
 * was given. Both parsers move one index over the text and succeed only if it reaches the end, so
 * trailing characters fail instead of being ignored. The float parser collects what it accepted
 * for from_chars, while the integer parser adds up its digits itself.
 */
#include "NumberParsing.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace zel {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// ASCII digits only, unlike QChar::isDigit(): the callers subtract u'0' or narrow to char, which
// other scripts' digits would break.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int hexDigit(QChar c)
{
    if (isDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

QString notAFloatMessage(QStringView text)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

QString notAnIntegerMessage(QStringView text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

Expected<double> parseFloatText(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;

    // Validate the shape ourselves: from_chars alone would accept "inf",
    // "nan" and hexadecimal floats, which no readout ever shows.
    std::string ascii;
    ascii.reserve(size_t(end - begin));
    qsizetype i = begin;
    // Runs only on characters already matched as ASCII, so narrowing to char loses nothing.
    auto take = [&] { ascii.push_back(char(text[i++].unicode())); };
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        // A plus is skipped, not copied, because from_chars refuses a leading one.
        if (text[i] == u'-')
            take();
        else
            ++i;
    }
    int mantissaDigits = 0;
    while (i < end && isDigit(text[i])) {
        take();
        ++mantissaDigits;
    }
    if (i < end && text[i] == u'.') {
        take();
        while (i < end && isDigit(text[i])) {
            take();
            ++mantissaDigits;
        }
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." does not.
    bool shapeOk = mantissaDigits > 0;
    if (shapeOk && i < end && (text[i] == u'e' || text[i] == u'E')) {
        take();
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            take();
        int exponentDigits = 0;
        while (i < end && isDigit(text[i])) {
            take();
            ++exponentDigits;
        }
        shapeOk = exponentDigits > 0;
    }
    if (!shapeOk || i != end)
        return Error{notAFloatMessage(text)};

    double value = 0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A well-formed number can still fail here when it is beyond a double's range, as "1e999" is.
    if (ec != std::errc() || ptr != ascii.data() + ascii.size())
        return Error{notAFloatMessage(text)};
    return value;
}

Expected<int> parseIntegerText(QStringView text)
{
    qsizetype i = 0;
    const qsizetype end = text.size();
    while (i < end && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < end && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < end && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix without digits, such as "-", "$" or "0x".
    if (i == end)
        return Error{notAnIntegerMessage(text)};

    std::int64_t magnitude = 0;
    for (; i < end; ++i) {
        const int digit =
            base == 16 ? hexDigit(text[i]) : (isDigit(text[i]) ? text[i].unicode() - u'0' : -1);
        if (digit < 0)
            return Error{notAnIntegerMessage(text)};
        magnitude = magnitude * base + digit;
        // Tested at every digit, so a long text cannot overflow the 64 bits. The one extra lets
        // 2147483648 through for "-2147483648"; without the minus it fails the range check below.
        if (magnitude > std::int64_t(INT32_MAX) + 1)
            return Error{notAnIntegerMessage(text)};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN)
        return Error{notAnIntegerMessage(text)};
    return int(value);
}

} // namespace zel
