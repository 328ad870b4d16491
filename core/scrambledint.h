// The scrambled text form of the recorder serial numbers in ekg_2.ini.
#pragma once
#include <QString>
#include <QStringView>
#include <cstdint>

namespace sirmon {

// XORed into the value before it is spelled. Its top bit is set: a value equal
// to the mask would spell "00000000" and read back as 0, and with the top bit
// set no positive serial number can equal it.
inline constexpr std::uint32_t ScrambleMask = 0xB7E15163u;

// Sixteen hexadecimal digits: the 1st, 3rd ... 15th spell value XOR mask
// ("%08X"), each followed by a random digit, so every write differs. 0 is "".
QString writeScrambledInt(std::int32_t value);
// Exactly sixteen hexadecimal digits (either case), else 0.
std::int32_t readScrambledInt(QStringView text);

} // namespace sirmon
