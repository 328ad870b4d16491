/*
 * Turns the averaged beat's eight leads into an X/Y/Z vector loop with the inverse Dower matrix,
 * keeping for each sample the doubles, integers rounded half to even, and the extremes on each
 * axis, and reads Q onset and QT from the recording's block. Two view angles, kept in one static
 * for the whole run, rotate the 3D points onto the screen. The remaining helpers pick the samples
 * of the loop drawn in Qon mode, find the longest vector in a plane, and lay out the cube from the
 * panel's height.
 */
#include "viewer/vcg.h"
#include "viewer/recordingmodel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace sirmon {

namespace {

// The published inverse Dower matrix, columns V1..V6, I, II, as published
// (three decimals): the result stays in the leads' units.
constexpr std::array<BeatLead, 8> MatrixLeads{BeatV1, BeatV2, BeatV3, BeatV4, BeatV5, BeatV6, BeatI, BeatII};
constexpr std::array<double, 8> RowX{-0.172, -0.074, 0.122, 0.231, 0.239, 0.194, 0.156, -0.010};
constexpr std::array<double, 8> RowY{0.057, -0.019, -0.106, -0.022, 0.041, 0.048, -0.227, 0.887};
constexpr std::array<double, 8> RowZ{-0.229, -0.310, -0.246, -0.063, 0.055, 0.108, 0.022, 0.102};

// The high byte comes first, so bytes 0x01, 0x2C give 300; a block too short for the word gives 0,
// which loopRange treats as a missing onset.
int bigEndianWord(std::span<const std::uint8_t> block, std::size_t at)
{
    if (block.size() < at + 2)
        return 0;
    return (int(block[at]) << 8) | int(block[at + 1]);
}

// Examples: 2.5 gives 2 and 3.5 gives 4.
std::int32_t roundEven(double v)
{
    return std::int32_t(std::nearbyint(v));   // the default rounding mode: halves to even
}

} // namespace

VcgBeat computeVcg(const SlotRecording &slot, std::span<const std::uint8_t> block)
{
    VcgBeat b;
    for (int i = 0; i < BeatSamples; ++i) {
        double x = 0, y = 0, z = 0;
        for (std::size_t c = 0; c < MatrixLeads.size(); ++c) {
            // Each axis is the sum of the row's coefficient times the matching lead, taken over
            // all eight leads at the same sample.
            const double lead = slot.beats[size_t(MatrixLeads[c])][size_t(i)];
            x += RowX[c] * lead;
            y += RowY[c] * lead;
            z += RowZ[c] * lead;
        }
        b.x[size_t(i)] = x;
        b.y[size_t(i)] = y;
        b.z[size_t(i)] = z;
        b.xi[size_t(i)] = roundEven(x);
        b.yi[size_t(i)] = roundEven(y);
        b.zi[size_t(i)] = roundEven(z);
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
        b.minZ = std::min(b.minZ, z);
        b.maxZ = std::max(b.maxZ, z);
    }
    b.qOnset = bigEndianWord(block, VcgQOnsetOffset);
    b.qt = bigEndianWord(block, VcgQtOffset);
    return b;
}

VcgView VcgView::fromDegrees(int aboutY, int tilt)
{
    const double ty = aboutY * std::numbers::pi / 180.0;
    const double tx = tilt * std::numbers::pi / 180.0;
    // Aggregate initialisation follows member order, so VcgView must declare cosY, sinY, cosX,
    // sinX in that order.
    return {std::cos(ty), std::sin(ty), std::cos(tx), std::sin(tx)};
}

double vcgScreenX(const VcgView &v, double x, double, double z)
{
    // Rotation about the vertical axis; y plays no part, and at aboutY 0 the screen x is just z.
    return z * v.cosY - x * v.sinY;
}

double vcgScreenY(const VcgView &v, double x, double y, double z)
{
    // The depth after the Y rotation is tilted in by the X angle; at tilt 0 the screen y is just
    // y.
    return (x * v.cosY + z * v.sinY) * v.sinX + y * v.cosX;
}

VcgAngles &vcgRunAngles()
{
    // One instance for the whole program run, shared by every window.
    static VcgAngles angles;
    return angles;
}

namespace {

VcgRange loopRange(bool qonOnly, int qOnset, int qt, int end)
{
    // Outside Qon mode, or with an onset not strictly inside the beat, the empty range means the
    // whole loop.
    if (!qonOnly || qOnset <= 0 || qOnset >= BeatSamples)
        return {};
    if (qt == 0 || end > BeatSamples)
        return {qOnset, BeatSamples};
    return {qOnset, end};
}

} // namespace

VcgRange vcgPlaneLoopRange(bool qonOnly, int qOnset, int qt)
{
    // Onset 100 and QT 400 give samples 100 to 100 + 200 + 40 = 340; the 3D picture gets 100 + 440
    // / 2 = 320.
    return loopRange(qonOnly, qOnset, qt, qOnset + qt / 2 + 40);
}

VcgRange vcg3dLoopRange(bool qonOnly, int qOnset, int qt)
{
    return loopRange(qonOnly, qOnset, qt, qOnset + (qt + 40) / 2);
}

VcgPlaneStats vcgPlaneRange(const std::array<std::int32_t, BeatSamples> &h,
                            const std::array<std::int32_t, BeatSamples> &v)
{
    VcgPlaneStats s;
    // The limits start inverted so the first sample sets all four.
    s.hMin = s.vMin = INT_MAX;
    s.hMax = s.vMax = -INT_MAX;
    for (int i = 0; i < BeatSamples; ++i) {
        const std::int32_t a = h[size_t(i)], b = v[size_t(i)];
        s.hMin = std::min(s.hMin, a);
        s.hMax = std::max(s.hMax, a);
        s.vMin = std::min(s.vMin, b);
        s.vMax = std::max(s.vMax, b);
        const double len = std::hypot(double(a), double(b));
        // A strictly greater length is needed, so among equally long vectors the first sample
        // wins.
        if (len > s.length) {
            s.length = len;
            s.longestH = a;
            s.longestV = b;
        }
    }
    // A vector straight along the vertical axis is at ±90°, not 0°.
    s.angleDeg = s.length > 0 ? std::atan2(s.longestV, s.longestH) * 180.0 / std::numbers::pi : 0.0;
    return s;
}

int vcgUnit(int height)
{
    // Integer division steps the unit by whole hundreds of pixels: height 203 gives 2 × 5 = 10,
    // and heights below 103 give 0.
    return ((height - 3) / 100) * 5;
}

int vcgTopMargin(int height)
{
    // Centres twenty units vertically: height 203 gives (203 − 200) / 2 = 1.
    return (height - 20 * vcgUnit(height)) / 2;
}

VcgCubeBox vcgCubeLayout(int width, int height, int x0)
{
    const int u = vcgUnit(height);
    const int leftMargin = x0 + 5;
    const int top = vcgTopMargin(height);
    VcgCubeBox box;
    box.left = leftMargin + 7 * u + 2;
    box.top = top + 3 * u + 3;
    // The side is the smaller of the width left after the margins and the height below the top
    // margin.
    box.side = std::min(width - int(std::nearbyint(20.0 * u / 3.0)) - leftMargin - int(std::nearbyint(0.4 * u)) - 2,
                        height - top);
    return box;
}

double vcgCubeHalf(const VcgBeat &b)
{
    double m = 0;
    for (double e : {b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ})
        m = std::max(m, std::fabs(e));
    // The half side lies 5% beyond the largest absolute coordinate; an all-zero beat gets 1.05, so
    // the scale never becomes zero.
    return m > 0 ? 1.05 * m : 1.05;
}

} // namespace sirmon
