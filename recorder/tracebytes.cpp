/*
 * Renders link bytes for trace lines as hex digits followed by their printable forms.
 */
#include "recorder/tracebytes.h"

namespace sirmon {

QString printableByte(std::uint8_t b)
{
    switch (b) {
    case 0:
        return QStringLiteral("\\0");
    case 10:
        return QStringLiteral("\\n");
    case 13:
        return QStringLiteral("\\r");
    default:
        // Bytes 32 to 255 become the character of the same code, so high bytes show as Latin-1.
        return b < 32 ? QStringLiteral(".") : QString(QChar(b));
    }
}

QString traceBytes(const std::uint8_t *bytes, std::uint32_t n)
{
    static const char hex[] = "0123456789ABCDEF";
    QString s;
    // Four characters per byte is the most: two hex digits plus up to two for an escape.
    s.reserve(int(n) * 4 + 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        s += QLatin1Char(hex[bytes[i] >> 4]);
        s += QLatin1Char(hex[bytes[i] & 15]);
    }
    s += QLatin1Char(' ');
    for (std::uint32_t i = 0; i < n; ++i)
        s += printableByte(bytes[i]);
    return s;
}

} // namespace sirmon
