#include "Cp949Codec.h"

#include <QSysInfo>

#include <cerrno>
#include <iconv.h>

namespace zel {

namespace {

constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// iconv descriptors are not thread safe and cost an open each: one per
// thread and direction, kept for the thread's life.
class IconvHandle
{
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (valid())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return m_cd != iconv_t(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

IconvHandle& encoder()
{
    thread_local IconvHandle handle("CP949", kUtf16);
    return handle;
}

IconvHandle& decoder()
{
    thread_local IconvHandle handle(kUtf16, "CP949");
    return handle;
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// What stands for a character the code page lacks: a digit of another
// script as its ASCII digit, so that a locale with digits of its own still
// gives readable numbers; a mark without a glyph (a direction mark between
// the date's fields) as nothing; anything else as the code page's '?'.
char* appendUnmappable(char32_t c, char* dst)
{
    if (const int digit = QChar::digitValue(c);
        digit >= 0 && digit <= 9 && QChar::category(c) == QChar::Number_DecimalDigit) {
        *dst++ = char('0' + digit);
    } else if (QChar::category(c) != QChar::Other_Format) {
        *dst++ = '?';
    }
    return dst;
}

// The character at `p` (`left` units remain) and how many units it takes.
char32_t characterAt(const char16_t* p, size_t left, size_t& units)
{
    units = 1;
    if (isHighSurrogate(p[0]) && left >= 2 && isLowSurrogate(p[1])) {
        units = 2;
        return QChar::surrogateToUcs4(p[0], p[1]);
    }
    return p[0];
}

// One run of non-ASCII characters through iconv. A character the code page
// lacks stops iconv; its stand-in is written and the run goes on after it.
void encodeRun(QStringView run, QByteArray& out)
{
    // A UTF-16 unit never needs more than two bytes in this code page, nor
    // more than one as a stand-in.
    const qsizetype start = out.size();
    out.resize(start + 2 * run.size());
    char* dst = out.data() + start;

    IconvHandle& handle = encoder();
    if (!handle.valid()) {
        const char16_t* p = run.utf16();
        size_t left = size_t(run.size());
        while (left > 0) {
            size_t units = 1;
            dst = appendUnmappable(characterAt(p, left, units), dst);
            p += units;
            left -= units;
        }
        out.resize(dst - out.data());
        return;
    }
    iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(reinterpret_cast<const char*>(run.utf16()));
    size_t inLeft = size_t(run.size()) * 2;
    size_t outLeft = size_t(2 * run.size());
    while (inLeft > 0) {
        if (iconv(handle.get(), &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG)
            break; // cannot happen given the bound above; keep what fits
        // EILSEQ or EINVAL: one character (a surrogate pair counts as one).
        size_t units = 1;
        const char32_t c = characterAt(reinterpret_cast<const char16_t*>(in), inLeft / 2, units);
        in += 2 * units;
        inLeft -= 2 * units;
        char* const before = dst;
        dst = appendUnmappable(c, dst);
        outLeft -= size_t(dst - before);
        iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(dst - out.data());
}

} // namespace

void appendCp949(QStringView text, QByteArray& out)
{
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && p[j] < 0x80)
            ++j;
        if (j > i) {
            const qsizetype start = out.size();
            out.resize(start + (j - i));
            char* dst = out.data() + start;
            for (qsizetype k = i; k < j; ++k)
                *dst++ = char(p[k]);
            i = j;
        }
        while (j < n && p[j] >= 0x80)
            ++j;
        if (j > i) {
            encodeRun(text.mid(i, j - i), out);
            i = j;
        }
    }
}

QByteArray toCp949(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    appendCp949(text, out);
    return out;
}

QString fromCp949(QByteArrayView bytes)
{
    IconvHandle& handle = decoder();
    if (!handle.valid())
        return QString::fromLatin1(bytes);
    iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    QString out(bytes.size(), Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char* dst = reinterpret_cast<char*>(out.data());
    size_t outLeft = size_t(out.size()) * 2;
    while (inLeft > 0) {
        if (iconv(handle.get(), &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG)
            break;
        *reinterpret_cast<char16_t*>(dst) = u'\uFFFD';
        dst += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize((dst - reinterpret_cast<char*>(out.data())) / 2);
    return out;
}

} // namespace zel
