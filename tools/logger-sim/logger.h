// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "event_log.h"
#include "options.h"
#include "sample_model.h"
#include "sim_clock.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace loggersim {

using Bytes = std::vector<std::uint8_t>;

// The logger's side of every exchange. It is fed one received byte at a time and answers with the
// bytes to send; it never touches the line itself, so the transport can be a pty or a test buffer.
class Logger
{
public:
    Logger(const Options &options, EventLog &events, std::vector<std::uint8_t> memory);

    // Handles one byte from the system and appends the logger's answer to `out`.
    void onByte(std::uint8_t byte, Bytes &out);
    // The system closed the port: whatever was half-way is dropped.
    void onPortClosed();
    // No byte for the idle time while an exchange was half-way.
    void onIdleTimeout();
    // An exchange is under way (so the idle reset applies).
    bool busy() const { return m_state != State::Idle; }

private:
    enum class State
    {
        Idle,
        AwaitSelect, // first byte sent, waiting for the system's choice of exchange
        Read,        // configuration read: m_step = logger byte last sent (1..113)
        ReadSilent,  // --stop-read-after reached
        Write,       // configuration write: m_step = logger byte last sent (1..108)
        WriteSilent, // --stop-write-after reached
        Download,    // m_step = next block to send (4096: waiting for the closing 0x55)
        DownloadSilent,
        Serial, // serial number: m_step = logger byte last sent (1..6)
    };

    void startIdle();
    // Whether a stop option hits this exchange; with --fault-once only the first time.
    bool faultDue(bool &spent) const;
    void abort(const char *why);
    void onIdleByte(std::uint8_t byte, Bytes &out);
    void onSelect(std::uint8_t byte, Bytes &out);
    void sendLiveFrame(Bytes &out);

    void startRead(Bytes &out);
    void onReadByte(std::uint8_t byte, Bytes &out);
    std::uint8_t readByteAt(int position);

    void startWrite(Bytes &out);
    void onWriteByte(std::uint8_t byte, Bytes &out);
    void applyWrite();

    void startDownload(Bytes &out);
    void onDownloadByte(std::uint8_t byte, Bytes &out);

    void startSerial(Bytes &out);
    void onSerialByte(std::uint8_t byte, Bytes &out);

    const Options &m_options;
    EventLog &m_events;
    SimClock m_clock;
    SampleModel m_liveModel;

    // Configuration the logger keeps.
    std::array<std::uint8_t, 4> m_serial;
    std::string m_user, m_location, m_latitude, m_longitude, m_altitude;
    std::uint8_t m_intervalCode;
    bool m_rawClockBytes; // --clock-bytes replaces the running clock until a write sets it
    std::vector<std::uint8_t> m_memory;

    State m_state = State::Idle;
    int m_step = 0;
    bool m_freshPort = true; // no 0xBE answered since the port was opened
    int m_liveFrames = 0;
    int m_liveThisOpen = 0; // requests 0xBE answered since the port was opened
    bool m_readFaultSpent = false, m_writeFaultSpent = false, m_liveFaultSpent = false;
    std::array<std::uint8_t, 113 + 1> m_readRecord{}; // 1-based positions of the read reply
    std::array<std::uint8_t, 107> m_payload{};
};

std::string hexByte(std::uint8_t byte);

} // namespace loggersim
