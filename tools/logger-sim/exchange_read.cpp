// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration read: the logger sends its 113-byte reply one byte per answer of the system.
#include "logger.h"

#include <algorithm>

namespace loggersim {

namespace {

constexpr int kReadLength = 113;
constexpr int kFirstClockByte = 108;

} // namespace

void Logger::startRead(Bytes &out)
{
    m_readRecord.fill(0x00);
    std::copy(m_serial.begin(), m_serial.end(), &m_readRecord[3]);
    std::copy(m_user.begin(), m_user.end(), &m_readRecord[7]);
    std::copy(m_location.begin(), m_location.end(), &m_readRecord[37]);
    std::copy(m_latitude.begin(), m_latitude.end(), &m_readRecord[72]);
    std::copy(m_longitude.begin(), m_longitude.end(), &m_readRecord[87]);
    std::copy(m_altitude.begin(), m_altitude.end(), &m_readRecord[102]);
    m_readRecord[107] = m_intervalCode;
    m_state = State::Read;
    m_step = 1;
    if (m_options.stopReadAfter == 1 && faultDue(m_readFaultSpent)) {
        m_state = State::ReadSilent;
        m_events.event("read stopped 1");
        return;
    }
    // Byte 2 carries nothing; the system ignores its value.
    m_readRecord[2] = 0x00;
    out.push_back(readByteAt(2));
    m_step = 2;
}

std::uint8_t Logger::readByteAt(int position)
{
    if (position == kFirstClockByte) {
        // The clock is taken when it goes out, so the system sees the logger's time of that moment.
        std::array<std::uint8_t, 6> clock{};
        if (m_rawClockBytes) {
            clock = *m_options.clockBytes;
        } else {
            const CivilTime now = m_clock.now();
            clock = {toBcd(now.hour), toBcd(now.minute), toBcd(now.second),
                     toBcd(now.day),  toBcd(now.month),  toBcd(now.year - 2000)};
        }
        std::copy(clock.begin(), clock.end(), &m_readRecord[kFirstClockByte]);
    }
    return m_readRecord[position];
}

void Logger::onReadByte(std::uint8_t byte, Bytes &out)
{
    const std::uint8_t expected = m_step == 2 ? 0x55 : m_readRecord[m_step];
    if (byte != expected) {
        m_events.deviation("lectura: byte " + std::to_string(m_step) + ": esperaba " + hexByte(expected) +
                           ", recibido " + hexByte(byte));
    }
    if (m_step == kReadLength) {
        m_events.event("read ok");
        if (m_options.readExtraByte)
            out.push_back(0x00);
        startIdle();
        return;
    }
    const int next = m_step + 1;
    if (m_options.stopReadAfter != 0 && m_step == m_options.stopReadAfter && faultDue(m_readFaultSpent)) {
        m_state = State::ReadSilent;
        m_events.event("read stopped " + std::to_string(m_options.stopReadAfter));
        return;
    }
    out.push_back(readByteAt(next));
    m_step = next;
}

} // namespace loggersim
