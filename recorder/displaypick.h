// The sweep's pick of one sample per lead and block, shared by the real-time
// and the stress windows.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace sirmon {

// The sample of the block farthest from the previous block's mean (ties keep
// the earlier); `mean` becomes this block's mean (truncated).
inline std::int32_t pickDisplaySample(const std::int32_t *samples, int n, int stride, std::int32_t &mean)
{
    const std::int64_t m = mean;
    std::int32_t pick = samples[0];
    std::int64_t sum = pick;
    for (int i = 1; i < n; ++i) {
        const std::int32_t v = samples[i * stride];
        sum += v;
        if (std::llabs(std::int64_t(v) - m) > std::llabs(std::int64_t(pick) - m))
            pick = v;
    }
    mean = std::int32_t(sum / n);
    return pick;
}

// III, aVR, aVL, aVF of a twelve-lead sample from its I and II.
inline void deriveDisplayLimbLeads(std::int32_t *c)
{
    const std::int32_t I = c[0], II = c[1];
    c[2] = II - I;
    c[3] = -(I + II) / 2;
    c[4] = (2 * I - II) / 2;
    c[5] = (2 * II - I) / 2;
}

} // namespace sirmon
