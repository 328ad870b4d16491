// Seconds from the settings as a timer's interval: computed in 64 bits and
// kept within what a timer takes, so a large setting never wraps negative.
#pragma once
#include <QtGlobal>
#include <limits>

namespace sirmon {

inline int TimerIntervalMs(qint64 seconds)
{
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (seconds <= 0)
        return 0;
    return seconds > most / 1000 ? int(most) : int(seconds * 1000);
}

} // namespace sirmon
