// Colours are kept as Win32 colour integers 0x00BBGGRR in the settings.
#pragma once

namespace sirmon {

struct Rgb
{
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

// The red, green and blue of a 0x00BBGGRR integer; the top byte is ignored.
constexpr Rgb rgbFromWinColor(int color)
{
    const unsigned c = unsigned(color);
    return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)};
}

constexpr int winColorFromRgb(int r, int g, int b)
{
    return int((unsigned(b & 0xFF) << 16) | (unsigned(g & 0xFF) << 8) | unsigned(r & 0xFF));
}

} // namespace sirmon
