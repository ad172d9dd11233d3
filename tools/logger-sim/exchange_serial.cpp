// SPDX-License-Identifier: GPL-3.0-or-later
// Serial number: the logger sends five filler bytes and keeps the BCD pairs of the system's answers.
#include "logger.h"

#include <cstdio>

namespace loggersim {

namespace {

constexpr int kLastLoggerByte = 6;

} // namespace

void Logger::startSerial(Bytes &out)
{
    m_payload.fill(0x00);
    m_state = State::Serial;
    m_step = 2;
    out.push_back(0x00);
}

void Logger::onSerialByte(std::uint8_t byte, Bytes &out)
{
    m_payload[m_step - 2] = byte;
    if (m_step < kLastLoggerByte) {
        out.push_back(0x00);
        ++m_step;
        return;
    }
    // The last pair of digits comes twice; the second copy confirms the first.
    if (m_payload[4] != m_payload[3]) {
        m_events.deviation("serie: byte 6: esperaba " + hexByte(m_payload[3]) + ", recibido " +
                           hexByte(m_payload[4]));
    }
    std::string digits;
    for (int i = 0; i < 4; ++i) {
        if (!fromBcd(m_payload[i]))
            m_events.deviation("serie: byte " + std::to_string(i + 2) + ": no es BCD " +
                               hexByte(m_payload[i]));
        m_serial[i] = m_payload[i];
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", m_payload[i]);
        digits += pair;
    }
    m_events.event("serial ok " + digits);
    startIdle();
}

} // namespace loggersim
