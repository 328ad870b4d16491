// The translucent image's arithmetic on plain pixel rows: hand-computed
// figures, the fades' edges and the area clipping.
#include "core/transblend.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

using namespace sirmon;

namespace {

std::uint32_t rgb(int r, int g, int b)
{
    return 0xFF000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}
int red(std::uint32_t c) { return int((c >> 16) & 0xFF); }
int green(std::uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }

// A w x h image with a gap after each row, so that bytesPerLine matters.
struct Image
{
    int w, h, stride;
    std::vector<std::uint32_t> px;
    Image(int w_, int h_, std::uint32_t fill) : w(w_), h(h_), stride(w_ + 3), px(size_t(stride * std::max(h_, 1)), fill) {}
    std::uint32_t &at(int x, int y) { return px[size_t(y * stride + x)]; }
    PixelRows rows() const
    {
        return {reinterpret_cast<const std::uint8_t *>(px.data()), w, h, std::ptrdiff_t(stride * 4)};
    }
    MutablePixelRows out() { return {reinterpret_cast<std::uint8_t *>(px.data()), w, h, std::ptrdiff_t(stride * 4)}; }
};

std::uint32_t blendOne(std::uint32_t fg, std::uint32_t bg, const TransParams &p)
{
    Image f(1, 1, fg), b(1, 1, bg), o(1, 1, 0);
    blendTrans(f.rows(), b.rows(), o.out(), 1, 1, {0, 0, 1, 1}, p);
    return o.at(0, 0);
}

TransParams blueAt(int percent)
{
    TransParams p;
    p.type = TransType::Blue;
    p.transPercent = percent;
    return p;
}

TEST(TransBlend, BlueKeyOverGrey)
{
    const std::uint32_t grey = rgb(200, 200, 200);
    struct Case
    {
        int percent;
        std::uint32_t fg, want;
    } cases[] = {
        {0, rgb(0, 0, 255), grey},                   // pure blue: only the screen
        {0, rgb(255, 0, 0), rgb(255, 0, 0)},         // no blue: only the picture
        {0, rgb(100, 50, 50), rgb(125, 87, 87)},     // t 25; 87.5 truncates
        {90, rgb(100, 50, 50), rgb(190, 185, 185)},  // never below the percent
    };
    for (const Case &c : cases) {
        const std::uint32_t got = blendOne(c.fg, grey, blueAt(c.percent));
        EXPECT_EQ(got & 0xFFFFFFu, c.want & 0xFFFFFFu) << c.percent << " " << std::hex << c.fg;
    }
    // At 90 every pixel of any picture is at least 90 % screen.
    std::mt19937 rng(7);
    Image f(64, 64, 0), b(64, 64, 0), o(64, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            f.at(x, y) = rng() | 0xFF000000u;
            b.at(x, y) = rng() | 0xFF000000u;
        }
    blendTrans(f.rows(), b.rows(), o.out(), 64, 64, {0, 0, 64, 64}, blueAt(90));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (auto ch : {red, green, blue}) {
                const int fg = ch(f.at(x, y)), bg = ch(b.at(x, y)), res = ch(o.at(x, y));
                EXPECT_LE(std::abs(res - bg), std::abs(fg - bg) / 10 + 1) << x << "," << y;
            }
}

TEST(TransBlend, OtherTypesFadesBiasAndFilter)
{
    // Key colour: the key shows the screen, the rest follows the percent.
    TransParams key;
    key.type = TransType::Key;
    key.keyColor = 0x0000FF;
    key.transPercent = 40;
    EXPECT_EQ(pixelTranslucency(rgb(0, 0, 255), 0, 0, 10, 10, key), 100);
    EXPECT_EQ(pixelTranslucency(rgb(0, 0, 254), 0, 0, 10, 10, key), 40);
    TransParams alpha;
    alpha.type = TransType::Alpha;
    alpha.transPercent = 30;
    alpha.inverse = true;
    EXPECT_EQ(pixelTranslucency(rgb(9, 9, 9), 3, 3, 10, 10, alpha), 70);
    TransParams left;
    left.type = TransType::Alpha;
    left.transPercent = 0;
    left.fade = TransFade::Left;
    EXPECT_EQ(pixelTranslucency(rgb(9, 9, 9), 50, 0, 100, 100, left), 50);
    EXPECT_DOUBLE_EQ(transBias(0.25, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(transBias(0.25, -0.5), 1 - std::pow(0.75, 0.5));
    EXPECT_DOUBLE_EQ(transBias(0.25, 1.5), 0.25);   // bias out of range: unchanged
    // The colour share's cutoffs: below the minimum nothing of the screen.
    TransParams cut = blueAt(0);
    cut.minCutoff = 30;
    EXPECT_EQ(pixelTranslucency(rgb(100, 50, 50), 0, 0, 1, 1, cut), 0);
    cut.minCutoff = 0;
    cut.maxCutoff = 20;
    cut.transPercent = 10;
    EXPECT_EQ(pixelTranslucency(rgb(100, 50, 50), 0, 0, 1, 1, cut), 10);

    // Luminance filter: over black the screen brightens above 50, darkens below.
    TransParams lum;
    lum.canvas = CanvasType::LumFilter;
    const std::uint32_t screen = rgb(100, 150, 200);
    for (auto [percent, want] : {std::pair{100, rgb(255, 255, 255)}, std::pair{50, screen},
                                 std::pair{0, rgb(0, 0, 0)}, std::pair{75, rgb(177, 202, 227)}}) {
        lum.transPercent = percent;
        EXPECT_EQ(blendOne(rgb(0, 0, 0), screen, lum) & 0xFFFFFFu, want & 0xFFFFFFu) << percent;
    }
    lum.transPercent = 100;
    EXPECT_EQ(blendOne(rgb(1, 0, 0), screen, lum), screen);   // not black: the screen unchanged

    // The calculation event replaces the arithmetic.
    TransParams calc;
    calc.usePixelFunction = true;
    calc.calc = [](int x, int y, std::uint32_t, std::uint32_t bg) { return bg ^ std::uint32_t(x + y); };
    EXPECT_EQ(blendOne(rgb(1, 2, 3), screen, calc), screen);
}

// Degenerate sizes with every fade: nothing divides by zero, nothing is read
// or written outside the rows (the sanitizer build checks the rest).
TEST(TransBlend, TinyControlsWithEveryFade)
{
    for (auto [w, h] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{7, 1}, std::pair{1, 7}}) {
        for (int fade = int(TransFade::None); fade <= int(TransFade::RoundButton); ++fade) {
            TransParams p;
            p.type = TransType::Alpha;
            p.transPercent = 20;
            p.fade = TransFade(fade);
            p.transBiasPercent = 50;
            Image f(w, h, rgb(255, 0, 0)), b(w, h, rgb(0, 255, 0)), o(w, h, 0x12345678u);
            blendTrans(f.rows(), b.rows(), o.out(), w, h, {0, 0, w, h}, p);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int t = pixelTranslucency(f.at(x, y), x, y, w, h, p);
                    EXPECT_GE(t, 0);
                    EXPECT_LE(t, 100);
                    EXPECT_EQ(green(o.at(x, y)), 255 * t / 100) << w << "x" << h << " fade " << fade;
                }
            if (w == 0)
                EXPECT_EQ(o.px[0], 0x12345678u);   // a zero-size control blends nothing
        }
    }
}

// Only the area is blended; pixels outside it keep what they had, and an area
// beyond the images is cut to them.
TEST(TransBlend, OnlyTheGivenAreaIsWritten)
{
    Image f(10, 6, rgb(255, 0, 0)), b(10, 6, rgb(0, 0, 255)), o(10, 6, 0x01020304u);
    blendTrans(f.rows(), b.rows(), o.out(), 10, 6, {4, 2, 20, 20}, blueAt(100));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(o.at(x, y), x >= 4 && y >= 2 ? rgb(0, 0, 255) : 0x01020304u) << x << "," << y;
    for (int y = 0; y < 6; ++y)   // the gaps after the rows stay untouched
        for (int x = 10; x < o.stride; ++x)
            EXPECT_EQ(o.px[size_t(y * o.stride + x)], 0x01020304u);
    blendTrans(f.rows(), b.rows(), o.out(), 10, 6, {-5, -5, 3, 3}, blueAt(0));
    EXPECT_EQ(o.at(0, 0), 0x01020304u);
}

} // namespace

// Every fade at a point off the middle, whose mirror gives another figure,
// with and without the fade's bias; the reference computes the figures anew.
TEST(TransBlend, FadesFollowTheirCurvesOffTheMiddle)
{
    const int W = 100, H = 50, x = 20, y = 15;
    const double u = double(x) / W, v = double(y) / H;
    const auto peakOf = [](double a, double length) { return a / (length / 2) <= 1 ? a / (length / 2) : 2 - a / (length / 2); };
    const double dx = (x - W / 2.0) * H / W, dy = y - H / 2.0;
    const struct { TransFade fade; double m; } fades[] = {
        {TransFade::Left, u},                 {TransFade::Right, 1 - u},
        {TransFade::Up, v},                   {TransFade::Down, 1 - v},
        {TransFade::LeftDown, u * (1 - v)},   {TransFade::RightDown, (1 - u) * (1 - v)},
        {TransFade::LeftUp, u * v},           {TransFade::RightUp, (1 - u) * v},
        {TransFade::Center, 1 - std::min(std::sqrt(dx * dx + dy * dy), H / 2.0) / (H / 2.0)},
        {TransFade::Peak, peakOf(x, W) * peakOf(y, H)},
        {TransFade::Horizon, peakOf(y, H)},   {TransFade::Vertical, peakOf(x, W)},
    };
    for (const int bias : {0, 50, -50}) {
        for (const auto &f : fades) {
            const double b = bias / 100.0;
            const double m = b > 0 ? std::pow(f.m, 1 - b) : b < 0 ? 1 - std::pow(1 - f.m, 1 + b) : f.m;
            TransParams p;
            p.type = TransType::Alpha;
            p.transPercent = 10;
            p.fade = f.fade;
            p.transBiasPercent = bias;
            EXPECT_EQ(pixelTranslucency(rgb(9, 9, 9), x, y, W, H, p), 100 - int(std::lround(90 * m)))
                << "fade " << int(f.fade) << " bias " << bias;
        }
    }
}

// The colour share goes through the screen bias before the cutoffs.
TEST(TransBlend, ChannelShareFollowsTheScreenBias)
{
    // Blue share 100 * 40 / 100 = 40 %.
    const std::uint32_t fg = rgb(30, 30, 40);
    const struct { int bias; int t; } cases[] = {
        {0, 40}, {50, int(std::lround(std::pow(0.4, 0.5) * 100))}, {-50, int(std::lround((1 - std::pow(0.6, 0.5)) * 100))},
    };
    for (const auto &c : cases) {
        TransParams p = blueAt(0);
        p.screenBiasPercent = c.bias;
        EXPECT_EQ(pixelTranslucency(fg, 0, 0, 1, 1, p), c.t) << c.bias;
        // The blend uses the same figure.
        const std::uint32_t out = blendOne(fg, rgb(0, 0, 0), p);
        EXPECT_EQ(blue(out), 40 * (100 - c.t) / 100) << c.bias;
    }
}
