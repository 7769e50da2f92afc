/*
 * Turns a series of timed values into a compact block of bytes and back, bit for bit. packReadings
 * writes a count and then, for each point, a time step, a kind byte and the value's own bytes,
 * deflates that stream and puts a format byte in front. unpackReadings walks the same stream
 * through a Cursor and adds the steps up again. Both sides must update the last time, scale and
 * whole number at the same places, or the points after a mismatch decode wrongly.
 */
#include "PackedReadings.h"

#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace zel {

namespace {

constexpr char kFormat = 1;

// What follows a point's time step.
enum Kind : quint8
{
    // These numbers are stored in the blocks, so changing one makes existing blocks misread. The
    // decimal kinds run from 2 to 24, one for each scale from 0 to 22.
    kNoReading = 0,
    kRawDouble = 1,
    kDecimal = 2, // kDecimal + k: a whole number over 10^k
};

// 10^k is exact in a double up to 10^22, and a whole number up to 2^53, so
// their quotient is the double nearest the decimal, as parsing it gives.
constexpr int kMaxScale = 22;
constexpr double kMaxExactWhole = 9007199254740992.0; // 2^53

// The products up to 10^22 are exact, so the table holds no rounding; the last one, 10^23, is
// never stored.
constexpr std::array<double, kMaxScale + 1> powersOfTen()
{
    std::array<double, kMaxScale + 1> powers{};
    double p = 1;
    for (double& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}
constexpr std::array<double, kMaxScale + 1> kPowersOfTen = powersOfTen();

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to its own copy.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Decimal
{
    int scale = 0;
    qint64 whole = 0;
};

// Takes the smallest scale that gives the value back exactly: 0.0012 fails at scales 0 to 3 and
// passes at 4 as 12 over 10^4. With none, the caller stores the raw double.
std::optional<Decimal> asDecimal(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    for (int k = 0; k <= kMaxScale; ++k) {
        const double scaled = std::nearbyint(value * kPowersOfTen[size_t(k)]);
        // Larger scales only make the number bigger, so the search can stop here; the limit also
        // keeps the cast to qint64 in range.
        if (std::fabs(scaled) > kMaxExactWhole)
            return std::nullopt;
        // Checked through the whole number itself, so -0.0 goes through whole.
        const qint64 whole = qint64(scaled);
        if (sameBits(double(whole) / kPowersOfTen[size_t(k)], value))
            return Decimal{k, whole};
    }
    return std::nullopt;
}

// Gives small steps of either sign small unsigned numbers, which keeps their varints short: 0, -1,
// 1, -2 become 0, 1, 2, 3.
quint64 zigzag(qint64 n)
{
    return (quint64(n) << 1) ^ quint64(n >> 63);
}

qint64 unzigzag(quint64 n)
{
    return qint64(n >> 1) ^ -qint64(n & 1);
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
void putVarint(QByteArray& out, quint64 n)
{
    while (n >= 0x80) {
        out.append(char(quint8(n) | 0x80));
        n >>= 7;
    }
    out.append(char(n));
}

// Reads the stream front to back, and gives none rather than read past its end. It keeps a
// reference, so the bytes must outlive it.
class Cursor
{
public:
    explicit Cursor(const QByteArray& bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at == m_bytes.size(); }

    std::optional<quint64> varint()
    {
        quint64 n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (atEnd())
                return std::nullopt;
            const quint8 byte = quint8(m_bytes[m_at++]);
            n |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return n;
        }
        return std::nullopt;
    }

    std::optional<quint8> byte()
    {
        if (atEnd())
            return std::nullopt;
        return quint8(m_bytes[m_at++]);
    }

    std::optional<double> rawDouble()
    {
        if (m_bytes.size() - m_at < qsizetype(sizeof(quint64)))
            return std::nullopt;
        const quint64 bits = qFromLittleEndian<quint64>(m_bytes.constData() + m_at);
        m_at += sizeof bits;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

Error damaged(const char* what)
{
    return Error{
        QStringLiteral("a packed block of readings is damaged (%1)").arg(QLatin1String(what)),
        QLatin1String(kDamagedBlockReason)};
}

} // namespace

bool TimedValue::operator==(const TimedValue& other) const
{
    if (t != other.t || value.has_value() != other.value.has_value())
        return false;
    return !value || sameBits(*value, *other.value);
}

QByteArray packReadings(const QVector<TimedValue>& points)
{
    QByteArray stream;
    stream.reserve(points.size() * 4 + 10);
    putVarint(stream, quint64(points.size()));
    // The first time is stored as its step from 0, and scale -1 matches no real one, so the first
    // decimal is stored in full too.
    qint64 lastT = 0;
    int lastScale = -1;
    qint64 lastWhole = 0;
    for (const TimedValue& point : points) {
        Q_ASSERT(&point == points.data() || point.t > lastT);
        putVarint(stream, zigzag(point.t - lastT));
        lastT = point.t;
        const std::optional<Decimal> decimal = point.value ? asDecimal(*point.value) : std::nullopt;
        if (!point.value) {
            stream.append(char(kNoReading));
        } else if (!decimal) {
            stream.append(char(kRawDouble));
            quint64 bits;
            std::memcpy(&bits, &*point.value, sizeof bits);
            char raw[sizeof bits];
            qToLittleEndian(bits, raw);
            stream.append(raw, sizeof raw);
        } else {
            // The step from the last whole number of the same scale is small
            // and repeats, which is what deflating thrives on.
            stream.append(char(kDecimal + decimal->scale));
            // After 851, 853 is stored as the step 2; 85.5 then has scale 1, so its 855 is stored
            // in full. Raw doubles and missing readings leave the base as it was.
            const qint64 base = decimal->scale == lastScale ? lastWhole : 0;
            putVarint(stream, zigzag(decimal->whole - base));
            lastScale = decimal->scale;
            lastWhole = decimal->whole;
        }
    }
    return QByteArray(1, kFormat) + qCompress(stream, 9);
}

Expected<QVector<TimedValue>> unpackReadings(const QByteArray& block)
{
    if (block.isEmpty() || block.front() != kFormat)
        return damaged("unknown format");
    // Even a block of no points inflates to its count byte, so an empty result can only mean
    // failure.
    const QByteArray stream = qUncompress(block.mid(1));
    if (stream.isEmpty())
        return damaged("does not inflate");
    Cursor in(stream);
    const std::optional<quint64> count = in.varint();
    // Every point takes at least two bytes of the stream, so a count above its
    // size is damage, and reserving for it stays within what was inflated.
    if (!count || *count > quint64(stream.size()))
        return damaged("count");
    QVector<TimedValue> points;
    points.reserve(qsizetype(*count));
    qint64 lastT = 0;
    int lastScale = -1;
    qint64 lastWhole = 0;
    for (quint64 i = 0; i < *count; ++i) {
        const std::optional<quint64> step = in.varint();
        const std::optional<quint8> kind = in.byte();
        if (!step || !kind)
            return damaged("cut short");
        qint64 t = 0;
        if (__builtin_add_overflow(lastT, unzigzag(*step), &t))
            return damaged("time out of range");
        // The first time may lie before 1970 and so be negative; only later points have one to
        // rise above.
        if (i > 0 && t <= lastT)
            return damaged("times out of order");
        TimedValue point{t, std::nullopt};
        if (*kind == kRawDouble) {
            point.value = in.rawDouble();
            if (!point.value)
                return damaged("cut short");
        } else if (*kind >= kDecimal && *kind <= kDecimal + kMaxScale) {
            const int scale = *kind - kDecimal;
            const std::optional<quint64> delta = in.varint();
            if (!delta)
                return damaged("cut short");
            qint64 whole = 0;
            if (__builtin_add_overflow(scale == lastScale ? lastWhole : 0, unzigzag(*delta),
                                       &whole) ||
                std::fabs(double(whole)) > kMaxExactWhole)
                return damaged("value out of range");
            point.value = double(whole) / kPowersOfTen[size_t(scale)];
            lastScale = scale;
            lastWhole = whole;
        } else if (*kind != kNoReading) {
            return damaged("unknown value kind");
        }
        points.append(point);
        lastT = t;
    }
    // Bytes left over mean that the count and the points disagree.
    if (!in.atEnd())
        return damaged("trailing bytes");
    return points;
}

} // namespace zel
