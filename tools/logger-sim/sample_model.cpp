// SPDX-License-Identifier: GPL-3.0-or-later
#include "sample_model.h"

#include <algorithm>
#include <cmath>

namespace loggersim {

SampleModel::SampleModel(std::uint64_t seed) : m_state(seed ^ 0x9E3779B97F4A7C15ull) {}

double SampleModel::noise()
{
    // splitmix64: small, fast and the same on every platform, so images are reproducible.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(1ull << 52) - 1.0;
}

Sample SampleModel::sample(const CivilTime &t)
{
    constexpr double kPi = 3.14159265358979323846;
    const double hour = t.hour + t.minute / 60.0 + t.second / 3600.0;
    // Coolest near 03:00, warmest near 15:00.
    const double cycle = std::sin(2 * kPi * (hour - 9) / 24);
    Sample s;
    s.temperature = 16 + 8 * cycle + 0.3 * noise();
    s.humidity = std::clamp(65 - 25 * cycle + 1.5 * noise(), 0.0, 100.0);
    const double sun = std::sin(kPi * (hour - 6) / 12);
    s.radiation = sun > 0 ? std::max(0.0, 0.9 * sun + 0.03 * noise()) : 0.0;
    m_direction = std::fmod(m_direction + 3 * noise() + 160, 160);
    s.directionByte = static_cast<std::uint8_t>(std::lround(m_direction));
    s.windSpeed = std::max(0.0, 6 + 3 * cycle + 2 * noise());
    // Around 101 kPa: (raw + 98) * 0.899 puts it near raw 14.
    s.pressure = 100.7 + 0.9 * noise();
    s.rainCounts = noise() > 0.9 ? 1 + int(std::lround((noise() + 1) * 1.5)) : 0;
    s.evaporationHundredths = sun > 0 ? int(std::lround(3 * sun + 1 + noise())) : 0;
    return s;
}

} // namespace loggersim
