// The one rounding of reals to integers that drawings and the stress-test arithmetic share.
#pragma once
#include <cmath>

namespace sirmon {

// Nearest integer, halves to even (the default rounding mode).
inline int roundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

} // namespace sirmon
