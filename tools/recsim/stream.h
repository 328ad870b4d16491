// The recorder's own side of the real-time stream and of stored recordings:
// packet codes, waveforms and the sizes of recordings by header flags. Kept
// apart from the program's decoder on purpose: only the constants are shared.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sirmon::recsim {

// Change of a lead for each packet code: linear within 64 of code 128, then
// 64 * 2^((|x| - 64) * 6 / 64), odd around 128.
inline const std::array<int32_t, 256> &codeTable()
{
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const int x = c - 128;
            const int ax = std::abs(x);
            int32_t v = ax;
            if (ax > 64)
                v = int32_t(std::nearbyint(64.0 * std::pow(2.0, (ax - 64) * 6.0 / 64.0)));
            t[size_t(c)] = x < 0 ? -v : v;
        }
        return t;
    }();
    return table;
}

// The code whose change comes nearest to `delta`.
inline uint8_t encodeDelta(int64_t delta)
{
    const auto &t = codeTable();
    int best = 128;
    int64_t bestErr = std::llabs(delta);
    for (int c = 0; c < 256; ++c) {
        const int64_t err = std::llabs(delta - t[size_t(c)]);
        if (err < bestErr) {
            bestErr = err;
            best = c;
        }
    }
    return uint8_t(best);
}

// Size in bytes of a stored recording from its header flag byte.
inline size_t recordingSizeForFlags(uint8_t f)
{
    static const int kinds[16] = {6, 10, 8, 9, 7, 11, 8, 9, 12, 14, 16, 17, 13, 15, 16, 17};
    int kind = kinds[((f & 0xC0) >> 4) + (f & 3)];
    if (f & 0x20)
        kind = (f & 0x40) ? 19 : 18;
    static const std::map<int, size_t> sizes = {
        {6, 8192},   {7, 12288},  {8, 8192},  {9, 65536},  {10, 10240}, {11, 16384}, {12, 8192},
        {13, 12288}, {14, 10240}, {15, 16384}, {16, 8192}, {17, 65536}, {18, 8192},  {19, 12288}};
    return sizes.at(kind);
}

// Eight leads (I, II, V1..V6) at 500 samples a second in recorder units
// (102.4 per mV) from the 12-lead recording at 1000/s, 2000 units per mV,
// 16-bit little-endian, leads I, II, III, aVR, aVL, aVF, V1..V6.
inline bool loadEcg(const std::string &path, std::vector<std::array<int32_t, 8>> &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<int16_t> all;
    int16_t buf[12 * 512];
    size_t n;
    while ((n = fread(buf, sizeof(int16_t), 12 * 512, f)) > 0)
        all.insert(all.end(), buf, buf + n);
    fclose(f);
    const size_t samples = all.size() / 12;
    if (samples < 2)
        return false;
    static const int leads[8] = {0, 1, 6, 7, 8, 9, 10, 11};
    out.clear();
    for (size_t s = 0; s + 1 < samples; s += 2) {
        std::array<int32_t, 8> frame{};
        for (int l = 0; l < 8; ++l) {
            // The mean of two samples, so the halving does not alias.
            const double v = (all[s * 12 + size_t(leads[l])] + all[(s + 1) * 12 + size_t(leads[l])]) / 2.0;
            frame[size_t(l)] = int32_t(std::nearbyint(v * 102.4 / 2000.0));
        }
        out.push_back(frame);
    }
    return true;
}

} // namespace sirmon::recsim
