#include "core/filtercoeffs.h"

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

QString filterCoeffsProblem(const FilterCoeffs &c)
{
    if (c.gain == 0)
        return QStringLiteral("gain is zero");
    const auto usable = [](long double v) { return std::isfinite(static_cast<double>(v)); };
    if (!usable(c.gain))
        return QStringLiteral("gain out of range");
    for (size_t i = 0; i < c.b.size(); ++i)
        if (!usable(c.b[i]))
            return QStringLiteral("input coefficient %1 out of range").arg(i);
    for (size_t i = 0; i < c.a.size(); ++i)
        if (!usable(c.a[i]))
            return QStringLiteral("output coefficient %1 out of range").arg(i);
    return {};
}

QString formatExtended(long double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, r.ptr - buf);
}

} // namespace sirmon
