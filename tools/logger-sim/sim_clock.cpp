// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_clock.h"

#include <cstdio>
#include <string>

namespace loggersim {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const std::int64_t kEpoch2000 = daysFromCivil(2000, 1, 1);

} // namespace

std::int64_t toSeconds(const CivilTime &t)
{
    const std::int64_t days = daysFromCivil(t.year, t.month, t.day) - kEpoch2000;
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime fromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilTime t;
    civilFromDays(days + kEpoch2000, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

bool isValidCivilTime(const CivilTime &t)
{
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
        t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    const int nextMonthYear = t.month == 12 ? t.year + 1 : t.year;
    const int nextMonth = t.month == 12 ? 1 : t.month + 1;
    const auto monthDays = daysFromCivil(nextMonthYear, nextMonth, 1) - daysFromCivil(t.year, t.month, 1);
    return t.day <= monthDays;
}

std::optional<CivilTime> parseCivilTime(std::string_view text)
{
    CivilTime t;
    char tail = 0;
    const std::string s(text);
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &tail) != 6)
        return std::nullopt;
    if (!isValidCivilTime(t))
        return std::nullopt;
    return t;
}

std::uint8_t toBcd(int value)
{
    return static_cast<std::uint8_t>((value / 10 % 10) * 16 + value % 10);
}

std::optional<int> fromBcd(std::uint8_t byte)
{
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    if (high > 9 || low > 9)
        return std::nullopt;
    return high * 10 + low;
}

SimClock::SimClock(const CivilTime &start)
    : m_baseSeconds(toSeconds(start)), m_baseInstant(std::chrono::steady_clock::now())
{}

void SimClock::set(const CivilTime &t)
{
    m_baseSeconds = toSeconds(t);
    m_baseInstant = std::chrono::steady_clock::now();
}

CivilTime SimClock::now() const
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_baseInstant);
    return fromSeconds(m_baseSeconds + elapsed.count());
}

} // namespace loggersim
