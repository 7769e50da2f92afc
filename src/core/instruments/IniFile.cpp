#include "IniFile.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace zel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsLine(char c)
{
    return c == '\n' || c == '\r';
}

// One logical line: it may go on past a line end inside quotes or after a
// backslash, as QSettings reads it.
struct Line
{
    qsizetype start = 0;
    qsizetype size = 0;
    qsizetype equals = -1; // the first '=' outside quotes
};

// The next line from pos on, leading blanks and comments passed over: a ';'
// outside quotes starts a comment to the end of the line.
std::optional<Line> nextLine(QByteArrayView data, qsizetype& pos)
{
    const qsizetype n = data.size();
    Line line;
    line.start = pos;
    while (line.start < n && isBlank(data[line.start]))
        ++line.start;
    bool inQuotes = false;
    qsizetype i = line.start;
    while (i < n) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (endsLine(c)) {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // The escaped character stays in the line, a line end too
            // (CR LF and LF CR as one).
            if (i < n) {
                const char escaped = data[i++];
                if (i < n && endsLine(escaped) && endsLine(data[i]) && data[i] != escaped)
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == line.start + 1) {
                while (i < n && !endsLine(data[i]))
                    ++i;
                while (i < n && isBlank(data[i]))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.size = i - line.start;
    if (line.size <= 0)
        return std::nullopt;
    return line;
}

int digitValue(char c, int base)
{
    int digit = -1;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

char simpleEscape(char c)
{
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}

void chopBlanks(QString& text, qsizetype limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// A value's texts as QSettings reads them: blanks around the value and
// around each comma dropped unless quoted, C escapes (\n, \x41, \101, a
// backslash before a line end joins the lines), quotes taken off; commas
// outside quotes make a list.
QStringList valueTexts(QByteArrayView value)
{
    QStringList list;
    QString text;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false; // the current item had quotes: its blanks stay
    bool chopAtEnd = true;
    qsizetype chopLimit = 0; // escaped characters are never chopped
    const qsizetype n = value.size();
    qsizetype i = 0;
    // One decoder for the whole value: a character cut by an escape is
    // joined again, and one left incomplete at the end is dropped.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const auto skipBlanks = [&] {
        while (i < n && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        chopLimit = text.size();
    };
    // Digits after \x or a leading octal digit, for as long as they come.
    const auto numericEscape = [&](char16_t start, int base) {
        char16_t code = start;
        int digit = 0;
        while (i < n && (digit = digitValue(value[i], base)) >= 0) {
            code = char16_t(code * base + digit);
            ++i;
        }
        text += QChar(code);
        chopLimit = text.size();
    };
    skipBlanks();
    while (i < n) {
        const char c = value[i];
        if (c == '\\') {
            ++i;
            if (i >= n) {
                chopAtEnd = false;
                break;
            }
            const char escaped = value[i++];
            if (const char simple = simpleEscape(escaped)) {
                text += QLatin1Char(simple);
            } else if (escaped == 'x') {
                if (i >= n) {
                    chopAtEnd = false;
                    break;
                }
                if (digitValue(value[i], 16) >= 0)
                    numericEscape(0, 16);
            } else if (const int octal = digitValue(escaped, 8); octal >= 0) {
                numericEscape(char16_t(octal), 8);
            } else if (endsLine(escaped)) {
                if (i < n && endsLine(value[i]) && value[i] != escaped)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopBlanks(text, chopLimit);
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype end = i + 1;
            while (end < n && value[end] != '\\' && value[end] != '"' && value[end] != ',')
                ++end;
            text += utf8(value.sliced(i, end - i));
            i = end;
        }
    }
    if (chopAtEnd && !quoted)
        chopBlanks(text, chopLimit);
    if (!isList)
        return {text};
    list.append(text);
    return list;
}

// The number of arguments of a marked value "@Rect(1 2 3 4)", counted as
// QSettings counts them.
qsizetype markArguments(QStringView text)
{
    const QStringView arguments = text.sliced(text.indexOf(u'(') + 1);
    return arguments.count(u' ') + arguments.count(u')');
}

// What QSettings makes of a text it marks as a value of its own with a
// leading "@", as far as such a value is text at all: "@@" a plain "@",
// "@String(…)" and "@ByteArray(…)" their text, and none from the others.
std::optional<QString> unmarked(const QString& text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@String(")))
            return text.sliced(8).chopped(1);
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(text.sliced(11).chopped(1).toLatin1());
        if (text == QLatin1String("@Invalid()") || text.startsWith(QLatin1String("@Variant(")) ||
            text.startsWith(QLatin1String("@DateTime(")) ||
            (text.startsWith(QLatin1String("@Rect(")) && markArguments(text) == 4) ||
            ((text.startsWith(QLatin1String("@Size(")) ||
              text.startsWith(QLatin1String("@Point("))) &&
             markArguments(text) == 2))
            return std::nullopt;
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    return text;
}

} // namespace

Expected<IniFile> IniFile::parse(QByteArray data)
{
    IniFile file;
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);
    file.m_data = std::move(data);
    const QByteArrayView bytes(file.m_data);

    QHash<QString, qsizetype> indexOf;
    // Room for every header at the start of a line, so that a big file does
    // not grow the tables over and over.
    const qsizetype headers = file.m_data.count("\n[") + 1;
    indexOf.reserve(headers);
    file.m_sections.reserve(headers);
    IniSection* section = &file.m_outside;
    qsizetype pos = 0;
    while (const std::optional<Line> line = nextLine(bytes, pos)) {
        const QByteArrayView text = bytes.sliced(line->start, line->size);
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            if (close < 0)
                return Error{QStringLiteral("a section header has no ']'")};
            const QString name = QString::fromUtf8(text.sliced(1, close - 1).trimmed());
            auto known = indexOf.constFind(name);
            if (known == indexOf.constEnd()) {
                known = indexOf.insert(name, file.m_sections.size());
                file.m_sections.append({name, 0, {}});
            }
            section = &file.m_sections[*known];
            ++section->headers;
            continue;
        }
        // A line without '=' is no setting; QSettings passes over it too.
        if (line->equals < 0)
            continue;
        const QByteArrayView key = text.first(line->equals - line->start).trimmed();
        const qsizetype keyAt = key.isEmpty() ? line->start : key.data() - bytes.data();
        section->entries.append(
            {keyAt, key.size(), line->equals + 1, line->start + line->size - line->equals - 1});
    }
    return file;
}

QString IniFile::key(const IniEntry& entry) const
{
    return QString::fromUtf8(QByteArrayView(m_data).sliced(entry.keyAt, entry.keySize));
}

QString IniFile::value(const IniEntry& entry) const
{
    QStringList texts = valueTexts(QByteArrayView(m_data).sliced(entry.valueAt, entry.valueSize));
    if (texts.size() == 1)
        return unmarked(texts[0]).value_or(QString());
    // A list with a marked item is a list of values, which is no text.
    for (QString& text : texts) {
        if (text.startsWith(u'@') && !text.startsWith(QLatin1String("@@")))
            return {};
        text = text.sliced(text.startsWith(u'@') ? 1 : 0);
    }
    return texts.join(u',');
}

} // namespace zel
