#include "core/filtercoeffs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sirmon {

bool parseExtended(QStringView text, long double *value)
{
    QStringView t = text.trimmed();
    if (t.startsWith(QLatin1Char('+')))
        t = t.mid(1);
    if (t.isEmpty() || t.size() > 400)
        return false;
    char buf[401];
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t ch = t[i].unicode();
        if (ch > 0x7F)
            return false;
        buf[i] = char(ch);
    }
    long double v = 0;
    // from_chars ignores the locale, so a decimal comma never creeps in.
    const auto r = std::from_chars(buf, buf + t.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != buf + t.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

namespace {

// Step-down (Schur-Cohn) test of the denominator 1 - a7 z^-1 - ... - a0 z^-8:
// every pole lies strictly inside the unit circle exactly when every
// reflection coefficient has a magnitude below 1.
bool polesInside(const FilterCoeffs &c)
{
    std::array<long double, 9> p{};
    p[0] = 1;
    for (int k = 1; k <= 8; ++k)
        p[size_t(k)] = -c.a[size_t(8 - k)];
    for (int m = 8; m >= 1; --m) {
        const long double k = p[size_t(m)];
        if (!(std::fabs(k) < 1))
            return false;
        const long double d = 1 - k * k;
        std::array<long double, 9> q{};
        q[0] = 1;
        for (int i = 1; i < m; ++i)
            q[size_t(i)] = (p[size_t(i)] - k * p[size_t(m - i)]) / d;
        p = q;
    }
    return true;
}

// The strongest response over 0 .. half the sampling rate.
long double peakResponse(const FilterCoeffs &c)
{
    constexpr int Steps = 2048;
    long double peak = 0;
    for (int s = 0; s <= Steps; ++s) {
        const long double w = 3.14159265358979323846L * s / Steps;
        long double br = 0, bi = 0, ar = 1, ai = 0;
        // x_k and y_k are the values (8 - k) samples back.
        for (int k = 0; k <= 8; ++k) {
            br += c.b[size_t(k)] * std::cos(w * (8 - k));
            bi -= c.b[size_t(k)] * std::sin(w * (8 - k));
        }
        for (int k = 0; k < 8; ++k) {
            ar -= c.a[size_t(k)] * std::cos(w * (8 - k));
            ai += c.a[size_t(k)] * std::sin(w * (8 - k));
        }
        peak = std::max(peak, std::hypot(br, bi) / (std::fabs(c.gain) * std::hypot(ar, ai)));
    }
    return peak;
}

} // namespace

QString filterCoeffsProblem(const FilterCoeffs &c, FilterCoeffsPlace *where)
{
    FilterCoeffsPlace ignored;
    FilterCoeffsPlace &at = where ? *where : ignored;
    at = {FilterCoeffsPlace::Gain, 0};
    if (c.gain == 0)
        return QStringLiteral("gain is zero");
    const auto usable = [](long double v) { return std::isfinite(static_cast<double>(v)); };
    if (!usable(c.gain))
        return QStringLiteral("gain out of range");
    for (size_t i = 0; i < c.b.size(); ++i) {
        if (!usable(c.b[i])) {
            at = {FilterCoeffsPlace::Input, int(i)};
            return QStringLiteral("input coefficient %1 out of range").arg(i);
        }
    }
    for (size_t i = 0; i < c.a.size(); ++i) {
        if (!usable(c.a[i])) {
            at = {FilterCoeffsPlace::Output, int(i)};
            return QStringLiteral("output coefficient %1 out of range").arg(i);
        }
    }
    if (!polesInside(c)) {
        at = {FilterCoeffsPlace::Outputs, 0};
        return QStringLiteral("output coefficients make an unstable filter");
    }
    // Every output is rounded to a whole recorder unit (1 mV is 102.4 units):
    // a filter that leaves a small QRS of 0.5 mV below one unit flattens the
    // ECG, as every output then rounds to 0 or near it.
    constexpr long double SmallQrs = 51.2L;
    const long double peak = peakResponse(c);
    if (!(peak * SmallQrs >= 1)) {
        at = {FilterCoeffsPlace::Gain, 0};
        return QStringLiteral("gain leaves a 0.5 mV QRS below one unit (strongest response %1)")
            .arg(double(peak), 0, 'g', 3);
    }
    if (!(peak <= 1e4L)) {
        at = {FilterCoeffsPlace::Gain, 0};
        return QStringLiteral("gain leaves a strongest response of %1").arg(double(peak), 0, 'g', 3);
    }
    return {};
}

QString formatExtended(long double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

} // namespace sirmon
