#pragma once

#include <QString>

namespace zel::sim {

// The values a furnace's instruments show at `seconds` after the simulator
// started: a pump-down from atmosphere, a turbo spin-up, gas let in, a
// heating ramp; each furnace runs its own cycle, a few minutes apart.
class SimulatedPlant
{
public:
    double lowVacuum(int furnace, double seconds) const;  // Torr
    double highVacuum(int furnace, double seconds) const; // Torr
    double turboSpeed(int furnace, double seconds) const; // RPM
    double gasFlow(int furnace, double seconds) const;    // sccm
    // Thermocouples 1..4 and the controller's own reading (0).
    double temperature(int furnace, int thermocouple, double seconds) const; // deg C
    // Zones 0..5 (Z1l, Z1r, Z2l, Z2r, Z3l, Z3r).
    double zone(int furnace, int zone, double seconds) const; // deg C

    static constexpr double kCycleSeconds = 900;

private:
    static double cycleTime(int furnace, double seconds);
    static double wobble(double seconds, double period, double phase);
};

} // namespace zel::sim
