// Translucent blending of a picture over what lies beneath it, on plain
// 32-bit pixel rows (0xAARRGGBB words, the alpha byte ignored): the arithmetic
// of the translucent image, apart from any window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace sirmon {

enum class TransType { None, Key, Alpha, Red, Green, Blue };
enum class TransFade {
    None, Left, Right, Up, Down, LeftDown, RightDown, LeftUp, RightUp,
    Center, Peak, Horizon, Vertical, Button, RoundButton
};
enum class CanvasType { Transparent, LumFilter };

// Result pixel from the picture and screen pixels at (x, y) of the control.
using TransPixelFunction = std::function<std::uint32_t(int x, int y, std::uint32_t fg, std::uint32_t bg)>;

struct TransParams
{
    TransType type = TransType::None;
    int transPercent = 50;                 // 0 only the picture, 100 only the screen
    int minCutoff = 0, maxCutoff = 100;    // the colour-channel types
    std::uint32_t keyColor = 0;            // 0xRRGGBB, fully see-through with TransType::Key
    bool inverse = false;
    TransFade fade = TransFade::None;
    int transBiasPercent = 0, screenBiasPercent = 0;   // -100 .. 100
    CanvasType canvas = CanvasType::Transparent;
    bool usePixelFunction = false;
    TransPixelFunction calc;                   // used when usePixelFunction is set
};

// Rows of 32-bit pixels; bytesPerLine may exceed width * 4.
struct PixelRows
{
    const std::uint8_t *bits = nullptr;
    int width = 0, height = 0;
    std::ptrdiff_t bytesPerLine = 0;
    const std::uint32_t *row(int y) const
    {
        return reinterpret_cast<const std::uint32_t *>(bits + y * bytesPerLine);
    }
};
struct MutablePixelRows
{
    std::uint8_t *bits = nullptr;
    int width = 0, height = 0;
    std::ptrdiff_t bytesPerLine = 0;
    std::uint32_t *row(int y) const { return reinterpret_cast<std::uint32_t *>(bits + y * bytesPerLine); }
};

// A rectangle of the control, in its own pixels.
struct TransArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The bias curve: v for b = 0 or either out of range, v^(1 - b) for b > 0,
// 1 - (1 - v)^(1 + b) for b < 0.
double transBias(double v, double b);

// Translucency in percent of the picture pixel `fg` at (x, y) of a control of
// w x h, fade and inversion included.
int pixelTranslucency(std::uint32_t fg, int x, int y, int w, int h, const TransParams &p);

// Blends `fg` over `bg` into `out` within `area`, clipped to all three images;
// nothing outside it is read or written. All three are the control's size
// (w x h for the fades).
void blendTrans(const PixelRows &fg, const PixelRows &bg, const MutablePixelRows &out, int w, int h,
                const TransArea &area, const TransParams &p);

} // namespace sirmon
