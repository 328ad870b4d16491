/*
 * Converts a nonzero 32-bit value to sixteen hex digits and back: value XOR ScrambleMask is
 * spelled in eight uppercase digits, each followed by a random filler digit that reading skips.
 */
#include "core/scrambledint.h"

#include <QRandomGenerator>

namespace sirmon {

QString writeScrambledInt(std::int32_t value)
{
    if (value == 0)
        return QString();
    static const char digits[] = "0123456789ABCDEF";
    const QString plain = QStringLiteral("%1").arg(std::uint32_t(value) ^ ScrambleMask, 8, 16, QLatin1Char('0')).toUpper();
    QString out;
    out.reserve(16);
    for (const QChar c : plain) {
        out += c;
        out += QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]);
    }
    return out;
}

std::int32_t readScrambledInt(QStringView text)
{
    if (text.size() != 16)
        return 0;
    std::uint32_t v = 0;
    for (qsizetype i = 0; i < 16; ++i) {
        const char16_t c = text[i].unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        // Odd positions must still be hex digits, but only even ones build v; for value 1 the kept
        // digits spell B7E15162.
        if (i % 2 == 0)
            v = (v << 4) | std::uint32_t(d);
    }
    return v == 0 ? 0 : std::int32_t(v ^ ScrambleMask);
}

} // namespace sirmon
