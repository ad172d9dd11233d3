// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace loggersim {

// A calendar date and time of day, as the logger's clock and records hold it.
struct CivilTime
{
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Seconds since 2000-01-01 00:00:00 (no time zones: the logger knows none).
std::int64_t toSeconds(const CivilTime &t);
CivilTime fromSeconds(std::int64_t seconds);

// Parses "YYYY-MM-DDTHH:MM:SS".
std::optional<CivilTime> parseCivilTime(std::string_view text);

bool isValidCivilTime(const CivilTime &t);

std::uint8_t toBcd(int value);
// Value of a BCD byte, or nothing when a nibble is above 9.
std::optional<int> fromBcd(std::uint8_t byte);

// The logger's clock: set to a date and time, then it runs on in real time.
class SimClock
{
public:
    explicit SimClock(const CivilTime &start);
    void set(const CivilTime &t);
    CivilTime now() const;

private:
    std::int64_t m_baseSeconds;
    std::chrono::steady_clock::time_point m_baseInstant;
};

} // namespace loggersim
