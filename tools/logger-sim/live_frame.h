// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "options.h"
#include "sample_model.h"

#include <array>
#include <cstdint>

namespace loggersim {

constexpr std::size_t kLiveFrameSize = 31;

// Builds the frame the logger answers to 0xBE, from fixed raw values.
std::array<std::uint8_t, kLiveFrameSize> buildLiveFrame(const LiveRaw &raw);

// Raw live values for a measured sample (live conversions: signed pairs, radiation 0.00264 per count).
LiveRaw liveRawFromSample(const Sample &s);

} // namespace loggersim
