#include "SimulatedPlant.h"

#include <algorithm>
#include <cmath>

namespace zel::sim {

double SimulatedPlant::cycleTime(int furnace, double seconds)
{
    // The furnaces start their cycles apart, so the four pages differ.
    return std::fmod(seconds + (furnace - 1) * 150.0, kCycleSeconds);
}

double SimulatedPlant::wobble(double seconds, double period, double phase)
{
    return std::sin(2 * M_PI * seconds / period + phase);
}

double SimulatedPlant::lowVacuum(int furnace, double seconds) const
{
    const double t = cycleTime(furnace, seconds);
    // Roughing pump: down from 760 Torr to its floor of about 1E-3.
    const double floor = 1e-3 * (1 + 0.1 * wobble(seconds, 7, furnace));
    return std::max(760.0 * std::exp(-t / 12.0), floor);
}

double SimulatedPlant::highVacuum(int furnace, double seconds) const
{
    const double t = cycleTime(furnace, seconds);
    // The turbo pump takes it on to about 1E-6.
    const double floor = 1e-6 * (1.2 + 0.2 * wobble(seconds, 11, furnace));
    return std::max(760.0 * std::exp(-t / 9.0), floor);
}

double SimulatedPlant::turboSpeed(int furnace, double seconds) const
{
    const double t = cycleTime(furnace, seconds) - 30;
    if (t <= 0)
        return 0;
    return 38000.0 * (1 - std::exp(-t / 45.0)) + 20 * wobble(seconds, 5, furnace);
}

double SimulatedPlant::gasFlow(int furnace, double seconds) const
{
    const double t = cycleTime(furnace, seconds);
    if (t < 200 || t > 800)
        return 0;
    return 42.0 + 1.5 * wobble(seconds, 13, furnace);
}

double SimulatedPlant::temperature(int furnace, int thermocouple, double seconds) const
{
    const double t = cycleTime(furnace, seconds);
    // Heating ramp of 3 deg C/s from room temperature to a soak at 850,
    // cooling once the cycle nears its end.
    double target = 25.0 + std::clamp((t - 120) * 3.0, 0.0, 825.0);
    if (t > 750)
        target = 25.0 + 825.0 * std::exp(-(t - 750) / 40.0);
    const double spread = target > 30 ? (thermocouple - 2) * 6.0 : 0;
    return target + spread + 0.8 * wobble(seconds, 9, furnace + thermocouple);
}

double SimulatedPlant::zone(int furnace, int zone, double seconds) const
{
    return temperature(furnace, 1 + zone / 2, seconds) + (zone % 2 ? 4.0 : -4.0);
}

} // namespace zel::sim
