#include "recorder/iirfilter.h"

#include <cmath>
#include <limits>

namespace sirmon {

int32_t iirStep(const FilterCoeffs &c, IirState &st, int32_t s)
{
    for (int i = 0; i < 8; ++i) {
        st.x[i] = st.x[i + 1];
        st.y[i] = st.y[i + 1];
    }
    st.x[8] = static_cast<long double>(s) / c.gain;
    // One sum, left to right, exactly in the order the coefficients are listed:
    // the stored recordings and every other copy of this filter depend on it.
    long double sum = c.b[0] * st.x[0];
    for (int i = 1; i < 9; ++i)
        sum += c.b[i] * st.x[i];
    for (int i = 0; i < 8; ++i)
        sum += c.a[i] * st.y[i];
    st.y[8] = sum;
    if (!std::isfinite(sum)) {
        st = IirState{};
        return 0;
    }
    constexpr long double lo = std::numeric_limits<int32_t>::min();
    constexpr long double hi = std::numeric_limits<int32_t>::max();
    if (sum <= lo)
        return std::numeric_limits<int32_t>::min();
    if (sum >= hi)
        return std::numeric_limits<int32_t>::max();
    // The current rounding mode, which is the default one: halves to even.
    return static_cast<int32_t>(std::lrint(sum));
}

} // namespace sirmon
