// The change of a lead that each real-time packet code stands for: linear
// within +-64 around code 128, exponential beyond, odd-symmetric.
#pragma once
#include <array>
#include <cstdint>

namespace sirmon {

namespace detail {

// 2^y for 0 <= y <= 6: exp(y ln 2) by its series, exact to the last bits of a
// double, so that rounding below matches the run-time formula.
constexpr double constexprExp2(double y)
{
    const double x = y * 0.69314718055994530942;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

// Nearest integer, halves to even.
constexpr std::int32_t roundHalfEven(double v)
{
    const auto f = static_cast<std::int64_t>(v);   // v >= 0 here
    const double frac = v - double(f);
    if (frac > 0.5 || (frac == 0.5 && (f & 1)))
        return std::int32_t(f + 1);
    return std::int32_t(f);
}

constexpr std::array<std::int32_t, 256> makeSampleExpansionTable()
{
    std::array<std::int32_t, 256> t{};
    for (int code = 0; code < 256; ++code) {
        const int x = code - 128;
        const int ax = x < 0 ? -x : x;
        std::int32_t v = ax;
        if (ax > 64)
            v = roundHalfEven(64.0 * constexprExp2((ax - 64) * 6.0 / 64.0));
        t[code] = x < 0 ? -v : v;
    }
    return t;
}

} // namespace detail

inline constexpr std::array<std::int32_t, 256> SampleExpansionTable =
    detail::makeSampleExpansionTable();

static_assert(SampleExpansionTable[128] == 0 && SampleExpansionTable[192] == 64);
static_assert(SampleExpansionTable[224] == 512 && SampleExpansionTable[0] == -4096);
static_assert(SampleExpansionTable[255] == 3838);

} // namespace sirmon
