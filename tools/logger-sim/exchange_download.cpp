// SPDX-License-Identifier: GPL-3.0-or-later
// Download: after the 0xAA handshake every 0x55 of the system fetches the next 64-byte block.
#include "logger.h"

#include "memory_image.h"

namespace loggersim {

void Logger::startDownload(Bytes &out)
{
    out.push_back(m_options.wrongConfirm.value_or(0xAA));
    m_state = State::Download;
    m_step = 0;
}

void Logger::onDownloadByte(std::uint8_t byte, Bytes &out)
{
    if (byte != 0x55) {
        m_events.deviation("descarga: bloque " + std::to_string(m_step) + ": esperaba 0x55, recibido " +
                           hexByte(byte));
        abort("wrong request");
        return;
    }
    if (m_step >= int(kBlockCount)) {
        // The system sends one request more after the last block and closes: it ends the download.
        m_events.event("download ok");
        startIdle();
        return;
    }
    const auto first = m_memory.begin() + std::ptrdiff_t(m_step) * kBlockSize;
    out.insert(out.end(), first, first + kBlockSize);
    if (m_options.surplusAfterBlock == m_step)
        out.push_back(0x00);
    if (m_options.silenceAfterBlock == m_step)
        m_state = State::DownloadSilent;
    ++m_step;
}

} // namespace loggersim
