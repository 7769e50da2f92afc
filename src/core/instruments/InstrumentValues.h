#pragma once

#include "core/Expected.h"
#include "core/instruments/InstrumentConfig.h"

#include <QByteArrayView>
#include <QVector>

namespace zel {

// The first number in an instrument's reply line: "LV 7.6E+02 Torr" gives
// 760, "-12.5" -12.5, "0042" 42. A line without one is no valid reply.
Expected<double> parseAsciiReply(QByteArrayView line);

int registerCount(RegisterType type);

// value = raw * scale + offset, raw read from the registers as the type and
// word order say. A float that is not finite is no valid reply.
Expected<double> decodeRegisters(const QVector<quint16>& registers, const ReadoutConfig& readout);

// A reading is shown while its last valid reply is at most three rounds
// old, a round being the line's poll interval or, on a line that cannot
// keep it, the time its requests take.
bool readingIsCurrent(qint64 ageMs, int roundMs);

} // namespace zel
