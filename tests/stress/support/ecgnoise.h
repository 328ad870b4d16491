// Noise as it reaches a recorder on a moving patient, added to rhythms made of
// the real recording's beats (realrhythm.h):
// - electrode motion: slow baseline swings, and bursts of baseline jumps (a
//   fast rise that creeps back), QRS-like biphasic swings and broader bumps;
// - muscle: Gaussian noise band-limited to 20-150 Hz whose strength swells
//   and fades with the pedal strokes;
// - baseline wander: breathing and slow drifts, no fast part.
// Every lead gets a noise of its own. Strength is set as a noise stress test
// sets it: the signal is a lead's QRS peak-to-peak squared over 8, the noise
// its mean square after each second's mean is taken off; or as an RMS in
// microvolts. Random numbers are drawn with the standard engine and a
// Box-Muller step of our own, so a seed gives the same noise everywhere.
#pragma once
#include "realrhythm.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ecgnoise {

enum class Kind { ElectrodeMotion, Muscle };

inline const char *name(Kind k)
{
    switch (k) {
    case Kind::ElectrodeMotion:
        return "electrode motion";
    case Kind::Muscle:
        return "muscle";
    }
    return "?";
}

constexpr double rate = 500;          // frames a second
constexpr double unitsPerUv = 0.1024; // recorder units: 1 mV = 102.4

class Random
{
public:
    explicit Random(std::uint32_t seed) : m_engine(seed) {}
    double uniform() { return (double(m_engine()) + 0.5) / 4294967296.0; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double gauss()
    {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    }
    // Waiting time of a Poisson process of `perSecond` events, in frames.
    double wait(double perSecond) { return -std::log(uniform()) / perSecond * rate; }
    bool coin() { return m_engine() & 1; }

private:
    std::mt19937 m_engine;
};

// A second-order section (bilinear transform, Butterworth Q), run forward.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad make(double cutoff, bool highPass)
    {
        const double w = 2 * M_PI * cutoff / rate, alpha = std::sin(w) / (2 * M_SQRT1_2), c = std::cos(w);
        const double a0 = 1 + alpha;
        Biquad q;
        if (highPass) {
            q.b0 = (1 + c) / 2 / a0;
            q.b1 = -(1 + c) / a0;
        } else {
            q.b0 = (1 - c) / 2 / a0;
            q.b1 = (1 - c) / a0;
        }
        q.b2 = q.b0;
        q.a1 = -2 * c / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    }
    double step(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Slow swings: a few sines of 0.05-0.6 Hz (breathing among them) of unit size.
inline void addSwings(std::vector<double> &v, Random &rnd, double size)
{
    for (int i = 0; i < 4; ++i) {
        const double f = i == 0 ? rnd.uniform(0.2, 0.35) : rnd.uniform(0.05, 0.6), phase = rnd.uniform(0, 2 * M_PI);
        const double a = size * rnd.uniform(0.4, 1.0);
        for (size_t k = 0; k < v.size(); ++k)
            v[k] += a * std::sin(2 * M_PI * f * double(k) / rate + phase);
    }
}

// Electrode motion of unit-ish size: small swings, and bursts (one every
// 5 s on average, 0.5-4 s long) of events, six a second on average: baseline
// jumps that rise within 4-20 ms and creep back over 40-600 ms (35 %),
// QRS-like swings 20-80 ms wide (35 %), spikes of 4-12 ms (15 %) and bumps
// of 30-100 ms (15 %).
inline std::vector<double> electrodeMotion(size_t n, Random &rnd)
{
    std::vector<double> v(n, 0.0);
    addSwings(v, rnd, 0.3);
    auto add = [&](double at, double reach, auto shape) {
        for (long k = std::max(0L, long(at - reach)); k < std::min(long(n), long(at + 8 * reach)); ++k)
            v[size_t(k)] += shape(double(k) - at);
    };
    for (double burst = rnd.wait(1.0 / 5); burst < double(n); burst += rnd.wait(1.0 / 5)) {
        const double end = burst + rnd.uniform(0.5, 4) * rate;
        const double strength = std::exp(0.3 * rnd.gauss());
        for (double t = burst + rnd.wait(6); t < end && t < double(n); t += rnd.wait(6)) {
            const double a = strength * std::exp(0.3 * rnd.gauss()) * (rnd.coin() ? 1 : -1);
            const double pick = rnd.uniform();
            if (pick < 0.35) {   // a jump
                const double rise = rnd.uniform(2, 10), back = rnd.uniform(20, 300);
                add(t, back, [&](double x) {
                    if (x < -rise)
                        return 0.0;
                    if (x < rise)
                        return a * (0.5 + 0.5 * std::sin(M_PI / 2 * x / rise));
                    return a * std::exp(-(x - rise) / back);
                });
            } else if (pick < 0.7) {   // a QRS-like swing: a Gaussian's derivative
                const double w = rnd.uniform(5, 20);
                add(t, 5 * w, [&](double x) { return a * 1.65 * x / w * std::exp(-x * x / (2 * w * w)); });
            } else if (pick < 0.85) {   // a spike
                const double w = rnd.uniform(2, 6);
                add(t, 5 * w, [&](double x) { return a * std::exp(-x * x / (2 * w * w)); });
            } else {   // a bump
                const double w = rnd.uniform(15, 50);
                add(t, 5 * w, [&](double x) { return a * std::exp(-x * x / (2 * w * w)); });
            }
        }
    }
    return v;
}

// Muscle noise: Gaussian, 20-150 Hz, swelling with strokes of 0.8-1.2 a second.
inline std::vector<double> muscle(size_t n, Random &rnd)
{
    Biquad hp1 = Biquad::make(20, true), hp2 = Biquad::make(20, true), lp1 = Biquad::make(150, false),
           lp2 = Biquad::make(150, false);
    const double stroke = rnd.uniform(0.8, 1.2), phase = rnd.uniform(0, 2 * M_PI);
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k) {
        const double swell = 0.65 + 0.35 * std::sin(2 * M_PI * stroke * double(k) / rate + phase);
        v[k] = swell * lp2.step(lp1.step(hp2.step(hp1.step(rnd.gauss()))));
    }
    return v;
}

// Mean square after each second's mean is taken off.
inline double power(const std::vector<double> &v)
{
    double sum = 0;
    size_t count = 0;
    for (size_t s = 0; s + 500 <= v.size(); s += 500) {
        double mean = 0;
        for (size_t k = s; k < s + 500; ++k)
            mean += v[k] / 500;
        for (size_t k = s; k < s + 500; ++k)
            sum += (v[k] - mean) * (v[k] - mean);
        count += 500;
    }
    return count ? sum / double(count) : 0;
}

inline std::vector<double> make(Kind kind, size_t n, Random &rnd)
{
    switch (kind) {
    case Kind::ElectrodeMotion:
        return electrodeMotion(n, rnd);
    case Kind::Muscle:
        return muscle(n, rnd);
    }
    return {};
}

// `frames` with noise from frame `from` to frame `to` (the end when negative)
// on every lead at `snrDb` against that lead's QRS of `shape`.
inline std::vector<realrhythm::Frame> atSnr(std::vector<realrhythm::Frame> frames, Kind kind, double snrDb,
                                            const realrhythm::Shape &shape, std::uint32_t seed, long from = 0,
                                            long to = -1)
{
    Random rnd(seed);
    const auto qrs = realrhythm::qrsPeakToPeak(shape, 50);   // 100 ms around the R peak
    const size_t end = to < 0 ? frames.size() : std::min(frames.size(), size_t(to));
    const size_t n = end > size_t(from) ? end - size_t(from) : 0;
    for (int l = 0; l < 8; ++l) {
        const std::vector<double> v = make(kind, n, rnd);
        const double want = qrs[size_t(l)] * qrs[size_t(l)] / 8 / std::pow(10.0, snrDb / 10);
        const double gain = std::sqrt(want / power(v));
        for (size_t k = 0; k < n; ++k)
            frames[size_t(from) + k][size_t(l)] += std::int32_t(std::lround(gain * v[k]));
    }
    return frames;
}

// The same with the noise's RMS (as above) given in microvolts on every lead.
inline std::vector<realrhythm::Frame> atMicrovolts(std::vector<realrhythm::Frame> frames, Kind kind, double rmsUv,
                                                   std::uint32_t seed)
{
    Random rnd(seed);
    for (int l = 0; l < 8; ++l) {
        const std::vector<double> v = make(kind, frames.size(), rnd);
        const double gain = rmsUv * unitsPerUv / std::sqrt(power(v));
        for (size_t k = 0; k < v.size(); ++k)
            frames[k][size_t(l)] += std::int32_t(std::lround(gain * v[k]));
    }
    return frames;
}

// Breathing and drift of `sizeUv` (four slow sines, each 0.4-1.0 of it).
inline std::vector<realrhythm::Frame> wander(std::vector<realrhythm::Frame> frames, double sizeUv, std::uint32_t seed)
{
    Random rnd(seed);
    for (int l = 0; l < 8; ++l) {
        std::vector<double> v(frames.size(), 0.0);
        addSwings(v, rnd, sizeUv * unitsPerUv);
        for (size_t k = 0; k < v.size(); ++k)
            frames[k][size_t(l)] += std::int32_t(std::lround(v[k]));
    }
    return frames;
}

} // namespace ecgnoise
