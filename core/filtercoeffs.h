// Coefficients of the real-time recursive filters and their exact text form.
#pragma once
#include <QString>
#include <QStringView>
#include <array>

namespace sirmon {

// One order-8 recursive filter in 80-bit reals: input x/gain, output
// y8 = b0*x0 + ... + b8*x8 + a0*y0 + ... + a7*y7.
struct FilterCoeffs
{
    long double gain;
    std::array<long double, 9> b;
    std::array<long double, 8> a;

    bool operator==(const FilterCoeffs &) const = default;
};

// Built-in coefficients (500 Hz sampling, unit gain in the pass band). Each
// decimal becomes the nearest 80-bit value.
// The "30Hz" low-pass: a gentle, near-linear-phase filter (-3 dB at 30 Hz,
// -9.4 dB at 50 Hz), not a Butterworth design.
inline constexpr FilterCoeffs DefaultFilter35Coeffs{
    23095.0363L,
    {1.0L, 8.0L, 28.0L, 56.0L, 70.0L, 56.0L, 28.0L, 8.0L, 1.0L},
    {-0.0144290733L, 0.17735725L, -0.974784989L, 3.13683988L, -6.48389874L, 8.84848274L,
     -7.8227176L, 4.12206591L}};
// Butterworth band-stop, order 8, 48 to 52 Hz (about -41 dB at 50 Hz).
inline constexpr FilterCoeffs DefaultFilter50Coeffs{
    1.06788827L,
    {1.0L, -6.47418057L, 19.7181303L, -36.3828773L, 44.2990277L, -36.3828773L, 19.7181303L,
     -6.47418057L, 1.0L},
    {-0.876896561L, 5.77039425L, -17.8635102L, 33.5040738L, -41.4682063L, 34.6227035L,
     -19.0762731L, 6.36788801L}};
// Butterworth high-pass, order 4, -3 dB at 1 Hz, in the order-8 layout.
inline constexpr FilterCoeffs DefaultFilterHPCoeffs{
    1.01335797L,
    {0.0L, 0.0L, 0.0L, 0.0L, 1.0L, -4.0L, 6.0L, -4.0L, 1.0L},
    {0.0L, 0.0L, 0.0L, 0.0L, -0.973785454L, 3.9210588L, -5.92075948L, 3.97348613L}};

// Which value of a group a problem lies in.
struct FilterCoeffsPlace
{
    enum Part { Gain, Input, Output, Outputs } part = Gain;
    int index = 0;   // Input: b index, Output: a index
};

// Why a group cannot be a working filter ("" when it can): a zero gain makes
// every output 0, a value beyond the range of a double saturates it, output
// coefficients with a pole on or outside the unit circle pin the output at
// its limit, and a gain leaving the strongest response of all frequencies
// below 1/51.2 (a 0.5 mV QRS then comes out below one unit) or above 1e4
// rounds every output to 0 or to the limit. `where` gets the value to blame.
QString filterCoeffsProblem(const FilterCoeffs &c, FilterCoeffsPlace *where = nullptr);

// Reads a decimal number with '.' whatever the locale; surrounding blanks and
// a leading '+' are allowed. Infinity, NaN, hexadecimal and anything left over
// are no number.
bool parseExtended(QStringView text, long double *value);

// The shortest text with '.' that parseExtended reads back to the identical
// 80-bit value ("-41.4682063" stays "-41.4682063"; rounding to "%15g" would
// detune the band-stop a little on every save).
QString formatExtended(long double value);

} // namespace sirmon
