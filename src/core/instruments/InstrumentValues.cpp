/*
 * Turns what an instrument sent into a double, from a text line or from register words. Both
 * decoders return either a finite number or an Error with a detailed message and a short reason,
 * so a caller need not test for NaN or infinity. registerCount ties the two ends of a register
 * read together: it sizes the request, and decodeRegisters refuses a reply of another size.
 */
#include "InstrumentValues.h"

#include <QRegularExpression>

#include <bit>
#include <cmath>
#include <cstdint>

namespace zel {

Expected<double> parseAsciiReply(QByteArrayView line)
{
    // Not anchored, so digits inside a word count too: "CH1 5.0" gives 1. An exponent is taken
    // only with digits behind it: "5E" gives 5.
    static const QRegularExpression number(
        QStringLiteral("[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?"));
    const QString text = QString::fromLatin1(line);
    const QRegularExpressionMatch match = number.match(text);
    const QString quoted = text.trimmed().left(40);
    if (!match.hasMatch())
        return Error{QStringLiteral("no number in the reply '%1'").arg(quoted),
                     QStringLiteral("no number in the reply")};
    bool ok = false;
    const double value = match.captured().toDouble(&ok);
    // Text can match and still not fit a double: "1E999" is refused here.
    if (!ok || !std::isfinite(value))
        return Error{QStringLiteral("no readable number in the reply '%1'").arg(quoted),
                     QStringLiteral("no number in the reply")};
    return value;
}

int registerCount(RegisterType type)
{
    return type == RegisterType::Int16 || type == RegisterType::UInt16 ? 1 : 2;
}

Expected<double> decodeRegisters(const QVector<quint16>& registers, const ReadoutConfig& readout)
{
    if (registers.size() != registerCount(readout.type))
        return Error{QStringLiteral("%1 registers in the reply, %2 asked for")
                         .arg(registers.size())
                         .arg(registerCount(readout.type)),
                     QStringLiteral("short reply")};
    double raw = 0;
    if (readout.type == RegisterType::Int16) {
        raw = std::int16_t(registers[0]);
    } else if (readout.type == RegisterType::UInt16) {
        raw = registers[0];
    } else {
        const bool highFirst = readout.wordOrder == WordOrder::Big;
        // With registers 1 and 2, Big gives 1 * 65536 + 2 = 65538, the other order 2 * 65536 + 1 =
        // 131073.
        const std::uint32_t high = highFirst ? registers[0] : registers[1];
        const std::uint32_t low = highFirst ? registers[1] : registers[0];
        const std::uint32_t bits = (high << 16) | low;
        if (readout.type == RegisterType::Int32)
            raw = std::int32_t(bits);
        else if (readout.type == RegisterType::UInt32)
            raw = bits;
        else
            raw = std::bit_cast<float>(bits);
    }
    const double value = raw * readout.scale + readout.offset;
    // Tested after scaling, which catches a NaN or infinite float as well as a product that
    // overflows.
    if (!std::isfinite(value))
        return Error{QStringLiteral("the registers hold no number"),
                     QStringLiteral("no number in the reply")};
    return value;
}

bool readingIsCurrent(qint64 ageMs, int roundMs)
{
    // A negative age, as from a clock set back, is not current. With a round of 1000 ms, 3000
    // still passes and 3001 does not.
    return ageMs >= 0 && ageMs <= 3 * qint64(roundMs);
}

} // namespace zel
