#pragma once

#include <optional>

namespace zel {

// A readout's alarm settings from its section of the instruments file, in
// the readout's own unit (after scale and offset).
struct AlarmLimits
{
    std::optional<double> high; // alarm_high
    std::optional<double> low;  // alarm_low
    double delaySeconds = 0;    // alarm_delay_s: how long a condition lasts before it is an alarm
    double deadband = 0;        // alarm_deadband: how far back inside a limit before it clears
    bool onNoReading = false;   // alarm_on_no_reading

    bool any() const { return high || low || onNoReading; }
    bool operator==(const AlarmLimits&) const = default;
};

} // namespace zel
