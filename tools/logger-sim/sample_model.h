// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim_clock.h"

#include <cstdint>

namespace loggersim {

// Sensor values in engineering units, as a station would measure them at one moment.
struct Sample
{
    double humidity = 0;            // %
    double temperature = 0;         // degrees C
    std::uint8_t directionByte = 0; // 2.25 degrees per count
    double windSpeed = 0;           // km/h
    double radiation = 0;           // kW/m2
    double pressure = 0;            // kPa
    int rainCounts = 0;             // 0.2 mm each
    int evaporationHundredths = 0;  // 0.01 mm each
};

// A slow daily cycle (cool humid nights, warm dry sunny afternoons) with reproducible noise.
class SampleModel
{
public:
    explicit SampleModel(std::uint64_t seed);
    Sample sample(const CivilTime &t);

private:
    double noise(); // uniform in [-1, 1)
    std::uint64_t m_state;
    double m_direction = 80; // wanders slowly around the compass
};

} // namespace loggersim
