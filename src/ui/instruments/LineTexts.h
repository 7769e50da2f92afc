#pragma once

#include <QString>

namespace zel {

// How long something has lasted, as an operator reads it: "0.4 s", "8.6 s",
// "2 min 5 s", "3 h 12 min". An outage can run for hours; tenths of a
// second would only be noise by then.
QString durationText(qint64 ms);

// A line's own timing figure: "270 ms" below a second, "1.3 s" from one up,
// so that round times and timeouts read alike in the window and the box.
QString timingText(qint64 ms);

} // namespace zel
