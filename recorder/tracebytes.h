// How link bytes appear in trace lines.
#pragma once
#include <QString>
#include <cstdint>

namespace sirmon {

// Backslash-0, backslash-n, backslash-r, "." for other control bytes, else the byte.
QString printableByte(std::uint8_t b);
// Two upper-case hex digits per byte, a blank, then the printable forms.
QString traceBytes(const std::uint8_t *bytes, std::uint32_t n);

} // namespace sirmon
