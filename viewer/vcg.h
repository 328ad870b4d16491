// The vectorcardiogram of a recording's averaged beat without a window: the
// orthogonal leads X, Y and Z derived from the eight measured leads, their
// projection for the rotatable view, the loop ranges and the panel layout.
// The viewer's "3D" page and its printout draw from these.
#pragma once
#include "viewer/recordinglayout.h"

#include <array>
#include <cstdint>
#include <span>

namespace sirmon {

struct SlotRecording;

// Bytes of a stored recording that carry the vector loop's Q onset (sample
// number) and QT (ms), most significant byte first.
constexpr std::size_t VcgQOnsetOffset = 7147;
constexpr std::size_t VcgQtOffset = 7165;

struct VcgBeat {
    // Sample n (1..440) at index n - 1, in the beat's units of 10 µV.
    std::array<double, BeatSamples> x{}, y{}, z{};
    std::array<std::int32_t, BeatSamples> xi{}, yi{}, zi{};   // rounded, halves to even
    double minX = 1000000, maxX = -1000000;
    double minY = 1000000, maxY = -1000000;
    double minZ = 1000000, maxZ = -1000000;
    int qOnset = 0;
    int qt = 0;
};

// X, Y and Z of every sample of the slot's averaged beat; Q onset and QT from
// `block`, the slot's stored bytes (0 where the block is too short for them).
VcgBeat computeVcg(const SlotRecording &slot, std::span<const std::uint8_t> block);

// The view's rotation: about the vertical axis (y) and the tilt (x), in
// degrees, with the cosines and sines the projection uses.
struct VcgView {
    double cosY = 1, sinY = 0, cosX = 1, sinX = 0;
    static VcgView fromDegrees(int aboutY, int tilt);
};
double vcgScreenX(const VcgView &v, double x, double y, double z);
// Screen y grows downward: +Y (inferior) points down.
double vcgScreenY(const VcgView &v, double x, double y, double z);

// The angles of every viewer of the run; a new viewer's sliders show them.
struct VcgAngles {
    static constexpr int defaultAboutY = 300, defaultTilt = 15;
    int aboutY = defaultAboutY;
    int tilt = defaultTilt;
};
VcgAngles &vcgRunAngles();

// Samples first..last (1-based, inclusive) of a loop.
struct VcgRange {
    int first = 1;
    int last = BeatSamples;
    bool operator==(const VcgRange &) const = default;
};
// With the Q onset shown (`qonOnly`) and 0 < Q onset < 440 the loops start at
// the Q onset; a QT of 0 or an end past the beat ends them at its last sample.
VcgRange vcgPlaneLoopRange(bool qonOnly, int qOnset, int qt);
VcgRange vcg3dLoopRange(bool qonOnly, int qOnset, int qt);

// One plane's extent over the whole beat and its longest vector.
struct VcgPlaneStats {
    std::int32_t hMin = 0, hMax = 0, vMin = 0, vMax = 0;
    double longestH = 0, longestV = 0;
    double length = 0;      // beat units (10 µV)
    double angleDeg = 0;    // atan2(v, h); 0 for a vector of length 0
};
VcgPlaneStats vcgPlaneRange(const std::array<std::int32_t, BeatSamples> &h,
                            const std::array<std::int32_t, BeatSamples> &v);

// Layout of the page's two panels for a panel `height` pixels high.
int vcgUnit(int height);                   // u = ((h - 3) div 100) x 5
int vcgTopMargin(int height);              // (h - 20u) div 2
// The 3D view's square inside a panel of `width` x `height` drawn from x0.
struct VcgCubeBox {
    int left = 0, top = 0, side = 0;
    double centreX() const { return left + side / 2.0; }
    double centreY() const { return top + side / 2.0; }
};
VcgCubeBox vcgCubeLayout(int width, int height, int x0);
// Half the cube's edge: 1.05 x the largest axis extent (1.05 for a flat beat).
double vcgCubeHalf(const VcgBeat &beat);

} // namespace sirmon
