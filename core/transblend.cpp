/*
 * Each picture pixel is turned into a translucency percent, and the screen pixel is mixed in by
 * that percent. baseTranslucency picks a start value from the type, using a precomputed channel
 * table for the colour types. finishTranslucency scales that value by the fade's factor and
 * applies inversion. blendTrans runs this over the clipped area unless a pixel function or the
 * luminance filter replaces it.
 */
#include "core/transblend.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sirmon {

namespace {

int red(std::uint32_t c) { return int((c >> 16) & 0xFF); }
int green(std::uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }
std::uint32_t rgb(int r, int g, int b)
{
    return 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// p(a, L): rises to 1 at the middle, falls back beyond it.
double peak(double a, double length)
{
    // Example: length 10 and a 7.5 give r 1.5 and so 0.5; a 0 and a 10 both give 0.
    const double r = a / (length / 2);
    return r <= 1 ? r : 2 - r;
}

// The raised-button bands: the light upper-left edge lets more of the screen
// through than the face, the shaded lower-right edge more still.
constexpr double ButtonFace = 1.0, ButtonLight = 0.5, ButtonShade = 0.25;

double buttonFade(double x, double y, double w, double h)
{
    // The edge band is an eighth of the shorter side, at least one pixel. Top-band pixels near the
    // right edge and left-band pixels near the bottom count as shade.
    const double band = std::max(1.0, std::min(w, h) / 8);
    if (x < band || y < band)
        return (x < band && h - 1 - y < band) || (y < band && w - 1 - x < band) ? ButtonShade : ButtonLight;
    if (w - 1 - x < band || h - 1 - y < band)
        return ButtonShade;
    return ButtonFace;
}

double roundButtonFade(double x, double y, double w, double h)
{
    const double cx = (w - 1) / 2, cy = (h - 1) / 2;
    const double rx = std::max(w / 2, 0.5), ry = std::max(h / 2, 0.5);
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    // r below 1 - band is the face. Everything else is lit on the upper-left half (dx + dy < 0)
    // and shaded on the other, the ring and the corners outside the ellipse alike.
    const double r = std::sqrt(dx * dx + dy * dy);
    const double band = std::max(1.0, std::min(w, h) / 8) / std::min(rx, ry);
    if (r < 1 - band)
        return ButtonFace;
    return dx + dy < 0 ? ButtonLight : ButtonShade;
}

// The fade's factor m for one pixel; W and H taken as at least 1.
double fadeFactor(TransFade fade, int xi, int yi, int wi, int hi)
{
    // m 1 keeps the picture's translucency and m 0 shows only the screen; Left gives 0 at the left
    // edge and nearly 1 at the right.
    const double x = xi, y = yi, w = std::max(wi, 1), h = std::max(hi, 1);
    switch (fade) {
    case TransFade::None: return 1;
    case TransFade::Left: return x / w;
    case TransFade::Right: return 1 - x / w;
    case TransFade::Up: return y / h;
    case TransFade::Down: return 1 - y / h;
    case TransFade::LeftDown: return (x / w) * (1 - y / h);
    case TransFade::RightDown: return (1 - x / w) * (1 - y / h);
    case TransFade::LeftUp: return (x / w) * (y / h);
    case TransFade::RightUp: return (1 - x / w) * (y / h);
    case TransFade::Center: {
        // dx is scaled by h / w, so the value is 1 at the centre and 0 from distance h / 2
        // outward.
        const double dx = (x - w / 2) * h / w, dy = y - h / 2;
        const double half = h / 2;
        return 1 - std::min(std::sqrt(dx * dx + dy * dy), half) / half;
    }
    case TransFade::Peak: return peak(x, w) * peak(y, h);
    case TransFade::Horizon: return peak(y, h);
    case TransFade::Vertical: return peak(x, w);
    case TransFade::Button: return buttonFade(x, y, w, h);
    case TransFade::RoundButton: return roundButtonFade(x, y, w, h);
    }
    return 1;
}

// The channel types' translucency for every share 0..100, so that the bias
// curve runs 101 times per blend, not once per pixel.
std::array<int, 101> channelTable(const TransParams &p)
{
    std::array<int, 101> t{};
    for (int share = 0; share <= 100; ++share) {
        // Example: screen bias 0 and share 30 give v 30, and with transPercent 50 the entry is 50,
        // since max keeps every entry at least transPercent.
        int v = int(std::lround(transBias(share / 100.0, p.screenBiasPercent / 100.0) * 100));
        if (v < p.minCutoff)
            v = 0;
        if (v > p.maxCutoff)
            v = p.transPercent;
        t[size_t(share)] = std::max(v, p.transPercent);
    }
    return t;
}

int channelOf(TransType type, std::uint32_t c)
{
    switch (type) {
    case TransType::Red: return red(c);
    case TransType::Green: return green(c);
    default: return blue(c);
    }
}

bool isChannelType(TransType t)
{
    return t == TransType::Red || t == TransType::Green || t == TransType::Blue;
}

int baseTranslucency(std::uint32_t fg, const TransParams &p, const std::array<int, 101> *table)
{
    if (p.type == TransType::Key)
        return (fg & 0xFFFFFFu) == (p.keyColor & 0xFFFFFFu) ? 100 : p.transPercent;
    if (!isChannelType(p.type))
        return p.transPercent;
    const int sum = red(fg) + green(fg) + blue(fg);
    // The share is the channel's part of the pixel's sum, 0..100 by integer division, and black
    // gives 0. Example: (200, 50, 0) with Red gives 80.
    const int share = sum == 0 ? 0 : 100 * channelOf(p.type, fg) / sum;
    return table ? (*table)[size_t(share)] : channelTable(p)[size_t(share)];
}

int finishTranslucency(int t, int x, int y, int w, int h, const TransParams &p)
{
    if (p.fade != TransFade::None) {
        const double m = transBias(fadeFactor(p.fade, x, y, w, h), p.transBiasPercent / 100.0);
        // Only the picture's part is scaled. Example with bias 0: t 50 on the button's light edge
        // (m 0.5) gives 75, and on its shade (m 0.25) gives 87, as lround of 12.5 is 13.
        t = 100 - int(std::lround((100 - t) * m));
    }
    return p.inverse ? 100 - t : t;
}

std::uint32_t lumFilter(std::uint32_t fg, std::uint32_t bg, int percent)
{
    // Only black picture pixels filter the screen; any other colour leaves the screen pixel as it
    // is.
    if ((fg & 0xFFFFFFu) != 0)
        return bg;
    // 2 % of the way to white (above 50) or to black (below) per point from 50.
    const int k = std::clamp(std::abs(percent - 50) * 2, 0, 100);
    const bool brighten = percent > 50;
    const auto ch = [&](int c) {
        // Example: percent 75 gives k 50, so a channel of 100 becomes 100 + 155 * 50 / 100 = 177.
        const int v = brighten ? c + (255 - c) * k / 100 : c - c * k / 100;
        return std::clamp(v, 0, 255);
    };
    return rgb(ch(red(bg)), ch(green(bg)), ch(blue(bg)));
}

std::uint32_t mix(std::uint32_t fg, std::uint32_t bg, int t)
{
    const int keep = 100 - t;
    // This is a truncating weighted mean. Example: t 25, fg red 200 and bg red 0 give 150.
    return rgb((red(fg) * keep + red(bg) * t) / 100, (green(fg) * keep + green(bg) * t) / 100,
               (blue(fg) * keep + blue(bg) * t) / 100);
}

} // namespace

double transBias(double v, double b)
{
    // Example: v 0.25 gives 0.5 with b 0.5 and about 0.134 with b -0.5.
    if (b == 0 || b < -1 || b > 1 || v < 0 || v > 1)
        return v;
    if (b > 0)
        return std::pow(v, 1 - b);
    return 1 - std::pow(1 - v, 1 + b);
}

int pixelTranslucency(std::uint32_t fg, int x, int y, int w, int h, const TransParams &p)
{
    return finishTranslucency(baseTranslucency(fg, p, nullptr), x, y, w, h, p);
}

void blendTrans(const PixelRows &fg, const PixelRows &bg, const MutablePixelRows &out, int w, int h,
                const TransArea &area, const TransParams &p)
{
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    // w and h serve only the fades; the clip uses the three images' own sizes.
    const int x1 = std::min({area.x + area.width, fg.width, bg.width, out.width});
    const int y1 = std::min({area.y + area.height, fg.height, bg.height, out.height});
    if (x0 >= x1 || y0 >= y1 || w <= 0 || h <= 0)
        return;
    // A pixel function needs both the flag and the function, and it comes before the luminance
    // filter.
    const bool calc = p.usePixelFunction && p.calc;
    const std::array<int, 101> table = channelTable(p);
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t *f = fg.row(y);
        const std::uint32_t *b = bg.row(y);
        std::uint32_t *o = out.row(y);
        for (int x = x0; x < x1; ++x) {
            if (calc) {
                o[x] = p.calc(x, y, f[x], b[x]);
            } else if (p.canvas == CanvasType::LumFilter) {
                o[x] = lumFilter(f[x], b[x], p.transPercent);
            } else {
                const int t = finishTranslucency(baseTranslucency(f[x], p, &table), x, y, w, h, p);
                o[x] = mix(f[x], b[x], std::clamp(t, 0, 100));
            }
        }
    }
}

} // namespace sirmon
