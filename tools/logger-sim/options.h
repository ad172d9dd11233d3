// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim_clock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loggersim {

// Raw sensor values of a live frame; pairs are sent high byte first.
struct LiveRaw
{
    std::uint16_t rh = 0;
    std::uint16_t temp = 0;
    std::uint8_t dir = 0;
    std::uint16_t speed = 0;
    std::uint16_t rad = 0;
    std::uint8_t presHigh = 0;
    std::uint8_t presLow = 0;
    std::uint16_t rain = 0;
    std::uint16_t evap = 0;
};

struct Options
{
    // Transport
    std::string linkPath;
    // HOST:PORT: a TCP port instead of a pseudo-terminal.
    std::string listenAddress;
    bool exitOnStdinEof = false;
    int idleResetMs = 1500;
    bool pace = false;
    bool verbose = false;
    std::string eventsPath;

    // Live frames
    bool shortAnswer = false;
    bool silent = false;
    bool extraLiveByte = false;
    int extraLiveByteOnce = 0; // 1-based frame number, 0 = never
    std::optional<LiveRaw> liveRaw;

    // Faults of the exchanges
    int stopReadAfter = 0;  // 0 = never
    int stopWriteAfter = 0; // 0 = never
    int stopLiveAfter = 0;  // 0 = never
    // The three stops above hit the first exchange of their kind only; later ones run to their end.
    bool faultOnce = false;
    bool readExtraByte = false;
    bool writeExtraByte = false;
    bool clockIgnoresWrite = false;
    std::optional<std::uint8_t> wrongEcho;
    std::optional<std::uint8_t> wrongConfirm;
    std::optional<int> surplusAfterBlock;
    std::optional<int> silenceAfterBlock;

    // Configuration and clock
    std::array<std::uint8_t, 4> serial = {0x02, 0x08, 0x00, 0x57};
    std::string user = "Servicio Meteorologico";
    std::string location = "Estacion Norte";
    std::string latitude = "34 35 S";
    std::string longitude = "58 22 O";
    std::string altitude = "25";
    int intervalMinutes = 5;
    std::uint8_t intervalCode = 0x05;
    CivilTime clock = {2016, 9, 7, 10, 15, 0};
    std::optional<std::array<std::uint8_t, 6>> clockBytes;

    // Memory image
    std::string memoryPath;
    int records = 2000;
    CivilTime recordsStart = {2016, 9, 1, 0, 0, 0};
    std::uint64_t seed = 20160901;
    bool evaporation = false;
    std::string dumpMemoryPath;
};

struct ParseResult
{
    std::optional<Options> options;
    std::string error; // set when options is empty; "help" for --help
};

ParseResult parseOptions(const std::vector<std::string> &args);

std::string usageText();

} // namespace loggersim
