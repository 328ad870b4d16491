// The system tick: milliseconds of a monotonic clock as an unsigned 32-bit
// number that wraps after about 49.7 days, like the recorder-era tick counter.
// Differences of two ticks taken as quint32 stay right across the wrap.
#pragma once
#include <QtGlobal>

namespace sirmon {

quint32 tickCount();

} // namespace sirmon
