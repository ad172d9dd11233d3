// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration write: the logger sends 107 filler bytes and takes the system's answers as the payload.
#include "logger.h"

#include "memory_image.h"

#include <cstdio>

namespace loggersim {

namespace {

constexpr int kLastLoggerByte = 108;

struct ClockField
{
    int position; // 1-based payload position
    const char *name;
    int min;
    int max;
};

constexpr ClockField kClockFields[] = {
    {102, "hora", 0, 23}, {103, "minutos", 0, 59}, {104, "segundos", 0, 59},
    {105, "dia", 1, 31},  {106, "mes", 1, 12},     {107, "anio", 0, 99},
};

} // namespace

void Logger::startWrite(Bytes &out)
{
    m_payload.fill(0x00);
    m_state = State::Write;
    m_step = 1;
    if (m_options.stopWriteAfter == 1 && faultDue(m_writeFaultSpent)) {
        m_state = State::WriteSilent;
        m_events.event("write stopped 1");
        return;
    }
    m_step = 2;
    out.push_back(0x00);
}

void Logger::onWriteByte(std::uint8_t byte, Bytes &out)
{
    // The answer to logger byte k is payload byte k - 1.
    m_payload[m_step - 2] = byte;
    if (m_step == kLastLoggerByte) {
        applyWrite();
        if (m_options.writeExtraByte)
            out.push_back(0x00);
        startIdle();
        return;
    }
    if (m_options.stopWriteAfter != 0 && m_step == m_options.stopWriteAfter && faultDue(m_writeFaultSpent)) {
        m_state = State::WriteSilent;
        m_events.event("write stopped " + std::to_string(m_options.stopWriteAfter));
        return;
    }
    out.push_back(0x00);
    ++m_step;
}

void Logger::applyWrite()
{
    const auto at = [this](int position) { return m_payload[position - 1]; };
    const auto text = [this](int first, int width) {
        return std::string(m_payload.begin() + first - 1, m_payload.begin() + first - 1 + width);
    };

    int values[6] = {};
    bool clockValid = true;
    for (std::size_t i = 0; i < 6; ++i) {
        const ClockField &f = kClockFields[i];
        const auto value = fromBcd(at(f.position));
        if (!value || *value < f.min || *value > f.max) {
            m_events.deviation("escritura: byte " + std::to_string(f.position) + ": " + f.name +
                               " no valido " + hexByte(at(f.position)));
            clockValid = false;
            continue;
        }
        values[i] = *value;
    }
    const CivilTime newClock = {2000 + values[5], values[4], values[3], values[0], values[1], values[2]};
    if (clockValid && !isValidCivilTime(newClock)) {
        m_events.deviation("escritura: byte 105: fecha inexistente " + hexByte(at(105)) + " " +
                           hexByte(at(106)) + " " + hexByte(at(107)));
        clockValid = false;
    }
    const std::uint8_t interval = at(101);
    if (interval != 0x01 && interval != 0x05 && interval != 0x10 && interval != 0x15 && interval != 0x30 &&
        interval != 0x60)
        m_events.deviation("escritura: byte 101: intervalo no valido " + hexByte(interval));

    m_user = text(1, 30);
    m_location = text(31, 35);
    m_latitude = text(66, 15);
    m_longitude = text(81, 15);
    m_altitude = text(96, 5);
    m_intervalCode = interval;
    // A clock that cannot be set keeps running from where it was.
    if (clockValid && !m_options.clockIgnoresWrite) {
        m_clock.set(newClock);
        m_rawClockBytes = false;
    }
    // Writing the configuration starts a new recording: the data memory is erased.
    m_memory = erasedMemoryImage();

    std::string hex;
    for (std::uint8_t b : m_payload) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    m_events.event("write ok " + hex);
}

} // namespace loggersim
