// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_frame.h"

#include <algorithm>
#include <cmath>

namespace loggersim {

namespace {

void putPair(std::uint8_t *at, std::uint16_t raw)
{
    at[0] = static_cast<std::uint8_t>(raw >> 8);
    at[1] = static_cast<std::uint8_t>(raw & 0xFF);
}

std::uint16_t signedPair(double raw)
{
    return static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::clamp(std::lround(raw), -32768L, 32767L)));
}

} // namespace

std::array<std::uint8_t, kLiveFrameSize> buildLiveFrame(const LiveRaw &raw)
{
    std::array<std::uint8_t, kLiveFrameSize> frame{};
    putPair(&frame[3], raw.rh);
    putPair(&frame[5], raw.temp);
    frame[7] = raw.dir;
    putPair(&frame[8], raw.speed);
    putPair(&frame[10], raw.rad);
    frame[12] = raw.presHigh;
    frame[13] = raw.presLow;
    putPair(&frame[14], raw.rain);
    putPair(&frame[16], raw.evap);
    return frame;
}

LiveRaw liveRawFromSample(const Sample &s)
{
    // Live conversions, inverted: RH=(raw*0.004-0.82)*32.25, T=raw*0.1-37.5, speed=raw*0.2-25,
    // rad=raw*0.00264, pres=(raw+98)*0.899 with raw 0..1023, rain=raw*0.2, evap=raw/100.
    LiveRaw raw;
    raw.rh = signedPair((s.humidity / 32.25 + 0.82) / 0.004);
    raw.temp = signedPair((s.temperature + 37.5) / 0.1);
    raw.dir = s.directionByte;
    raw.speed = signedPair((s.windSpeed + 25) / 0.2);
    raw.rad = signedPair(s.radiation / 0.00264);
    const long pressure = std::clamp(std::lround(s.pressure / 0.899 - 98), 0L, 1023L);
    raw.presHigh = static_cast<std::uint8_t>(pressure >> 8);
    raw.presLow = static_cast<std::uint8_t>(pressure & 0xFF);
    raw.rain = signedPair(s.rainCounts);
    raw.evap = signedPair(s.evaporationHundredths);
    return raw;
}

} // namespace loggersim
