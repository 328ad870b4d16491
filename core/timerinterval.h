// Intervals computed from settings: in 64 bits and kept within what a timer
// takes, so a large setting never wraps negative.
#pragma once
#include <QtGlobal>
#include <algorithm>
#include <limits>

namespace sirmon {

// Milliseconds cut to 0 .. the largest int.
inline int timerMs(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

// Seconds from the settings as a timer's interval.
inline int timerIntervalMs(qint64 seconds)
{
    constexpr qint64 most = std::numeric_limits<int>::max();
    return seconds > most / 1000 ? int(most) : timerMs(seconds * 1000);
}

} // namespace sirmon
