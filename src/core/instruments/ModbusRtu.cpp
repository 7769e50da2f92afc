/*
 * Builds Modbus read requests and judges the bytes that come back. readModbusReply keeps no state:
 * it is given everything received so far and stays Incomplete until the frame's own length has
 * arrived, then checks the frame from the CRC inwards. What was asked is read back out of the
 * request's bytes, so the caller must pass the very frame it sent. Requests and replies share
 * modbusCrc, which works from a table computed at compile time.
 */
#include "ModbusRtu.h"

#include "core/instruments/InstrumentValues.h"

#include <array>

namespace zel {

namespace {

// Each entry is the CRC of one byte value worked out bit by bit, lowest bit first, so modbusCrc
// needs one lookup per byte instead of eight steps. Entry 1 goes 0xA001, 0xF001 and so on to
// 0xC0C1.
constexpr std::array<quint16, 256> crcTable()
{
    std::array<quint16, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[n] = quint16(crc);
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = crcTable();

// An exception reply: unit, function with its top bit set, code, CRC.
constexpr qsizetype kExceptionLength = 5;
// A read reply beside its data: unit, function, byte count, CRC.
constexpr qsizetype kReadReplyOverhead = 5;

ReplyFrame<QVector<quint16>> stray(qsizetype length, const QString& message, const QString& reason)
{
    return {ReplyKind::Stray, length, Error{message, reason}};
}

// "0x02", "0x8A": as the protocol's documents write codes.
QString hexByte(unsigned value)
{
    // Only the digits are put in upper case, the prefix keeps its small x: 138 gives "0x8A".
    return QLatin1String("0x") + QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

quint16 modbusCrc(QByteArrayView bytes)
{
    // The start value is part of the CRC's definition; with no bytes it is also the result.
    quint16 crc = 0xFFFF;
    for (const char byte : bytes)
        crc = quint16((crc >> 8) ^ kCrcTable[(crc ^ quint8(byte)) & 0xFF]);
    return crc;
}

QByteArray modbusReadRequest(const ReadoutConfig& readout)
{
    return modbusReadRequest(readout.unit, readout.function, readout.address,
                             registerCount(readout.type));
}

// Unit is cut to its low 8 bits, address and count to their low 16, without an error: the caller
// must keep them in range.
QByteArray modbusReadRequest(int unit, RegisterFunction function, int address, int count)
{
    QByteArray frame(8, Qt::Uninitialized);
    frame[0] = char(unit);
    frame[1] = char(function == RegisterFunction::Holding ? 0x03 : 0x04);
    frame[2] = char((address >> 8) & 0xFF);
    frame[3] = char(address & 0xFF);
    frame[4] = char((count >> 8) & 0xFF);
    frame[5] = char(count & 0xFF);
    // Covers the six bytes before it, so it must come after they are set. It goes out low byte
    // first, while address and count go high byte first.
    const quint16 crc = modbusCrc(QByteArrayView(frame).first(6));
    frame[6] = char(crc & 0xFF);
    frame[7] = char(crc >> 8);
    return frame;
}

ReplyFrame<QVector<quint16>> readModbusReply(QByteArrayView received, QByteArrayView request)
{
    const auto byteAt = [](QByteArrayView bytes, qsizetype i) {
        // char may be signed: without quint8 a byte such as 0x83 would widen to a huge unsigned
        // value.
        return unsigned(quint8(bytes[i]));
    };
    if (received.size() < 2 || request.size() < 6)
        return {};
    const unsigned unit = byteAt(received, 0);
    const unsigned function = byteAt(received, 1);
    const unsigned askedUnit = byteAt(request, 0);
    const unsigned askedFunction = byteAt(request, 1);
    const unsigned askedCount = (byteAt(request, 4) << 8) | byteAt(request, 5);

    // How long the frame is follows from its function; a function that no
    // read reply has leaves the frame without an end to check a CRC at.
    qsizetype length = 0;
    if (function & 0x80) {
        length = kExceptionLength;
    } else if (function == 0x03 || function == 0x04) {
        if (received.size() < 3)
            return {};
        // The byte count is not yet covered by a CRC check here; it only says how long to wait.
        // Two registers make 4 data bytes and a frame of 9.
        length = kReadReplyOverhead + qsizetype(byteAt(received, 2));
    } else {
        // With no known end, everything received is counted as part of the stray frame.
        return stray(
            received.size(),
            QStringLiteral("bytes that start no reply (function %1)").arg(hexByte(function)),
            QStringLiteral("garbled reply"));
    }
    if (received.size() < length)
        return {};

    const unsigned carried = byteAt(received, length - 2) | (byteAt(received, length - 1) << 8);
    // Checked before the other fields: in a damaged frame the unit or function byte may itself be
    // wrong, and the error would name the wrong cause.
    if (modbusCrc(received.first(length - 2)) != carried)
        return stray(length, QStringLiteral("a reply with a wrong CRC"),
                     QStringLiteral("wrong CRC"));
    if (unit != askedUnit) {
        const QString reason = QStringLiteral("reply from unit %1").arg(unit);
        return stray(length,
                     QStringLiteral("a %1 to a request to unit %2").arg(reason).arg(askedUnit),
                     reason);
    }
    // The mask lets an exception through as a reply to its function: 0x83 becomes 0x03.
    if ((function & 0x7F) != askedFunction)
        return stray(length,
                     QStringLiteral("a reply of function %1 to a request of function %2")
                         .arg(hexByte(function), hexByte(askedFunction)),
                     QStringLiteral("wrong function"));
    // Reached only with a good CRC and the unit and function asked for, so the refusal does belong
    // to this request.
    if (function & 0x80) {
        const QString exception =
            QStringLiteral("Modbus exception %1").arg(hexByte(byteAt(received, 2)));
        return {ReplyKind::Refused, length, Error{exception, exception}};
    }
    const unsigned byteCount = byteAt(received, 2);
    // Also keeps the loop below inside the frame: for n registers it reads up to byte 2n + 2, just
    // before the CRC.
    if (byteCount != 2 * askedCount)
        return stray(length,
                     QStringLiteral("%1 data bytes in the reply, %2 asked for")
                         .arg(byteCount)
                         .arg(2 * askedCount),
                     QStringLiteral("wrong byte count"));
    QVector<quint16> registers(static_cast<qsizetype>(askedCount));
    // High byte first: 0x02 and 0xF8 give 760.
    for (qsizetype i = 0; i < registers.size(); ++i)
        registers[i] = quint16((byteAt(received, 3 + 2 * i) << 8) | byteAt(received, 4 + 2 * i));
    return {ReplyKind::Answer, length, std::move(registers)};
}

} // namespace zel
