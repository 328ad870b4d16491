// One recursive filter of the real-time signal path, in 80-bit extended precision.
#pragma once
#include "core/filtercoeffs.h"

#include <cstdint>

namespace sirmon {

// The last nine inputs and outputs, newest last.
struct IirState
{
    long double x[9] = {};
    long double y[9] = {};
};

// One step: feeds sample `s`, returns the output rounded half to even. The
// state keeps the unrounded output. A non-finite output gives 0 and resets the
// state (an unstable filter recovers instead of poisoning the column); a finite
// one beyond 32 bits is clamped.
int32_t iirStep(const FilterCoeffs &c, IirState &st, int32_t s);

} // namespace sirmon
