// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory_image.h"

#include "sample_model.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace loggersim {

namespace {

void putPair(std::uint8_t *at, int raw)
{
    raw = std::clamp(raw, 0, 0xFFFF);
    at[0] = static_cast<std::uint8_t>(raw >> 8);
    at[1] = static_cast<std::uint8_t>(raw & 0xFF);
}

} // namespace

std::vector<std::uint8_t> erasedMemoryImage()
{
    return std::vector<std::uint8_t>(kMemorySize, 0xFF);
}

std::vector<std::uint8_t> generateMemoryImage(const ImageParams &params)
{
    auto image = erasedMemoryImage();
    std::fill_n(image.begin(), kFirstRecordRow * kBlockSize, 0x00);

    const int count = std::clamp(params.records, 0, static_cast<int>(kRecordCapacity));
    SampleModel model(params.seed);
    const std::int64_t startSeconds = toSeconds(params.start);
    for (int i = 0; i < count; ++i) {
        const CivilTime t = fromSeconds(startSeconds + std::int64_t(i) * params.intervalMinutes * 60);
        const Sample s = model.sample(t);
        std::uint8_t *r = image.data() + kFirstRecordRow * kBlockSize + std::size_t(i) * kRecordSize;
        std::fill_n(r, kRecordSize, 0x00);
        r[0] = toBcd(t.hour);
        r[1] = toBcd(t.minute);
        r[2] = toBcd(t.second);
        r[3] = toBcd(t.day);
        r[4] = toBcd(t.month);
        r[5] = toBcd(t.year - 2000);
        // Stored conversions, inverted: RH=(raw*0.004-0.82)*32.25, T=(raw*0.004-1.5)*25,
        // speed=(raw*0.004-0.5)*50, rad=raw*2.66/1000, pres=(raw+98)*0.899.
        putPair(r + 8, int(std::lround((s.humidity / 32.25 + 0.82) / 0.004)));
        putPair(r + 10, int(std::lround((s.temperature / 25 + 1.5) / 0.004)));
        r[12] = s.directionByte;
        putPair(r + 13, int(std::lround((s.windSpeed / 50 + 0.5) / 0.004)));
        putPair(r + 15, int(std::lround(s.radiation * 1000 / 2.66)));
        putPair(r + 17, int(std::lround(s.pressure / 0.899 - 98)));
        r[19] = static_cast<std::uint8_t>(std::clamp(s.rainCounts, 0, 0xFF));
        if (params.evaporation)
            putPair(r + 23, s.evaporationHundredths);
    }
    return image;
}

std::vector<std::uint8_t> loadMemoryImage(const std::string &path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "no se puede abrir " + path;
        return {};
    }
    std::vector<std::uint8_t> image;
    image.reserve(kMemorySize);
    char byte = 0;
    while (image.size() < kMemorySize && in.get(byte))
        image.push_back(static_cast<std::uint8_t>(byte));
    if (in.bad()) {
        error = "error al leer " + path;
        return {};
    }
    image.resize(kMemorySize, 0xFF);
    return image;
}

} // namespace loggersim
