// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger.h"

#include "live_frame.h"
#include "memory_image.h"

#include <cstdio>

namespace loggersim {

namespace {

constexpr std::uint8_t kLiveRequest = 0xBE;
constexpr std::uint8_t kExchangeStart = 0x55;
constexpr std::uint8_t kSelectRead = 0x60;
constexpr std::uint8_t kSelectWrite = 0x96;
constexpr std::uint8_t kSelectDownload = 0xAA;
constexpr std::uint8_t kSelectSerial = 0x64;

} // namespace

std::string hexByte(std::uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

Logger::Logger(const Options &options, EventLog &events, std::vector<std::uint8_t> memory)
    : m_options(options), m_events(events), m_clock(options.clock), m_liveModel(options.seed + 1),
      m_serial(options.serial), m_user(options.user), m_location(options.location),
      m_latitude(options.latitude), m_longitude(options.longitude), m_altitude(options.altitude),
      m_intervalCode(options.intervalCode), m_rawClockBytes(options.clockBytes.has_value()),
      m_memory(std::move(memory))
{}

void Logger::startIdle()
{
    m_state = State::Idle;
    m_step = 0;
}

bool Logger::faultDue(bool &spent) const
{
    if (m_options.faultOnce && spent)
        return false;
    spent = true;
    return true;
}

void Logger::abort(const char *why)
{
    switch (m_state) {
    case State::Idle:
        return;
    case State::AwaitSelect:
        m_events.event(std::string("select aborted ") + why);
        break;
    case State::Read:
        m_events.event("read aborted byte " + std::to_string(m_step));
        break;
    case State::ReadSilent:
    case State::WriteSilent:
        break; // already reported as "read stopped" or "write stopped"
    case State::Write:
        m_events.event("write aborted byte " + std::to_string(m_step));
        break;
    case State::Download:
    case State::DownloadSilent:
        // After the last block only the closing 0x55 was missing: every block went out.
        if (m_step >= int(kBlockCount))
            m_events.event("download ok");
        else
            m_events.event("download aborted block " + std::to_string(m_step));
        break;
    case State::Serial:
        m_events.event("serial aborted byte " + std::to_string(m_step));
        break;
    }
    startIdle();
}

void Logger::onPortClosed()
{
    abort("port closed");
    m_freshPort = true;
    m_liveThisOpen = 0;
}

void Logger::onIdleTimeout()
{
    abort("idle");
}

void Logger::onByte(std::uint8_t byte, Bytes &out)
{
    if (m_options.silent) {
        m_events.note("silencioso: recibido " + hexByte(byte));
        return;
    }
    switch (m_state) {
    case State::Idle:
        onIdleByte(byte, out);
        break;
    case State::AwaitSelect:
        onSelect(byte, out);
        break;
    case State::Read:
        onReadByte(byte, out);
        break;
    case State::Write:
        onWriteByte(byte, out);
        break;
    case State::Download:
        onDownloadByte(byte, out);
        break;
    case State::Serial:
        onSerialByte(byte, out);
        break;
    case State::ReadSilent:
    case State::WriteSilent:
    case State::DownloadSilent:
        m_events.note("en silencio: recibido " + hexByte(byte));
        break;
    }
}

void Logger::onIdleByte(std::uint8_t byte, Bytes &out)
{
    if (byte == kLiveRequest) {
        sendLiveFrame(out);
    } else if (byte == kExchangeStart) {
        out.push_back(m_options.wrongEcho.value_or(kExchangeStart));
        m_state = State::AwaitSelect;
        m_step = 1;
    } else {
        m_events.note("byte ignorado en reposo: " + hexByte(byte));
    }
}

void Logger::onSelect(std::uint8_t byte, Bytes &out)
{
    switch (byte) {
    case kSelectRead:
        startRead(out);
        break;
    case kSelectWrite:
        startWrite(out);
        break;
    case kSelectDownload:
        startDownload(out);
        break;
    case kSelectSerial:
        startSerial(out);
        break;
    default:
        m_events.deviation("orden: byte 1: respuesta desconocida " + hexByte(byte));
        startIdle();
        break;
    }
}

void Logger::sendLiveFrame(Bytes &out)
{
    if (m_options.stopLiveAfter != 0 && m_liveThisOpen >= m_options.stopLiveAfter &&
        faultDue(m_liveFaultSpent)) {
        m_events.event("live stopped " + std::to_string(m_options.stopLiveAfter));
        return;
    }
    ++m_liveThisOpen;
    ++m_liveFrames;
    const LiveRaw raw =
        m_options.liveRaw ? *m_options.liveRaw : liveRawFromSample(m_liveModel.sample(m_clock.now()));
    const auto frame = buildLiveFrame(raw);
    std::size_t length = m_options.shortAnswer ? 20 : frame.size();
    out.insert(out.end(), frame.begin(), frame.begin() + length);
    if (m_options.extraLiveByte || m_options.extraLiveByteOnce == m_liveFrames)
        out.push_back(0x00);
    m_events.event(m_freshPort ? "probe" : "live");
    m_freshPort = false;
}

} // namespace loggersim
