// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim_clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace loggersim {

constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kBlockCount = 4096;
constexpr std::size_t kMemorySize = kBlockSize * kBlockCount; // 262,144 bytes
constexpr std::size_t kRecordSize = 32;
// Rows 0..5 are the logger's own area; records start at row 6.
constexpr std::size_t kFirstRecordRow = 6;
constexpr std::size_t kRecordCapacity = (kBlockCount - kFirstRecordRow) * 2;

struct ImageParams
{
    int records = 2000;
    CivilTime start = {2016, 9, 1, 0, 0, 0};
    int intervalMinutes = 5;
    std::uint64_t seed = 20160901;
    bool evaporation = false;
};

// The image a logger would hold after `records` samples; erased (0xFF) past the last record.
// More records than fit are cut to kRecordCapacity.
std::vector<std::uint8_t> generateMemoryImage(const ImageParams &params);

// A raw image from a file, padded with erased bytes or cut to kMemorySize. Empty on a read error.
std::vector<std::uint8_t> loadMemoryImage(const std::string &path, std::string &error);

// An erased memory: what the logger holds after a configuration write.
std::vector<std::uint8_t> erasedMemoryImage();

} // namespace loggersim
