// Rhythms made of the real recording's beats: each beat cut out of the record
// (all eight measured leads), laid at planned times and summed, its ST-T part
// shortened with the interval as the heart shortens it (Bazett); the resting
// analysis the recorder would make of the first seconds; and the detector run
// over the stream in the stress window's drain pattern.
#pragma once
#include "stress/beatdetector.h"
#include "tools/recgen/realbeat.h"
#include "tools/recgen/recordingwriter.h"
#include "tools/recgen/restinganalysis.h"
#include "tools/recsim/stream.h"
#include "tests/support/realrecording.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace realrhythm {

using Frame = recgen::StreamFrame;

// One beat of eight leads around its R peak (the anchor), in stream units.
struct Shape
{
    static constexpr int before = 110;                // frames kept before the anchor
    int after = 250;                                  // and after it
    std::array<std::vector<double>, 8> lead;          // before + 1 + after samples
    double value(int l, double offset) const          // offset from the anchor, linear between samples
    {
        const double x = offset + before;
        if (x < 0 || x > before + after)
            return 0;
        const int i = std::min(int(x), before + after - 1);
        const double frac = x - i;
        return lead[size_t(l)][size_t(i)] * (1 - frac) + lead[size_t(l)][size_t(i) + 1] * frac;
    }
};

struct Record
{
    std::vector<Frame> frames;   // 500 frames a second
    std::vector<long> anchors;   // R peaks (frames), found independently of the detector
    double rr = 0;               // the record's mean interval, frames
};

// The real recording; empty frames when it is missing.
inline Record loadRecord(const std::string &path)
{
    Record r;
    if (!sirmon::recsim::loadEcg(path, r.frames))
        return r;
    std::vector<int> leads[4];
    const int used[4] = {0, 1, 3, 6};   // I, II, V2, V5
    for (int i = 0; i < 4; ++i)
        for (const Frame &f : r.frames)
            leads[i].push_back(f[size_t(used[i])]);
    const auto peaks = recgen::detectRPeaks({&leads[0], &leads[1], &leads[2], &leads[3]}, 500);
    // The R peak: the largest value of V5 within 40 ms of the energy summit.
    for (long long p : peaks) {
        long best = long(p);
        for (long k = long(p) - 20; k <= long(p) + 20; ++k)
            if (k >= 0 && k < long(r.frames.size()) && r.frames[size_t(k)][6] > r.frames[size_t(best)][6])
                best = k;
        r.anchors.push_back(best);
    }
    if (r.anchors.size() > 1)
        r.rr = double(r.anchors.back() - r.anchors.front()) / double(r.anchors.size() - 1);
    return r;
}

// The shared real recording, read once.
inline const Record &record()
{
    static const Record r = loadRecord(RECSIM_ECG_FILE);
    return r;
}

#define REQUIRE_RECORD() REQUIRE_REAL_RECORDING(realrhythm::record().anchors.size() >= 20, RECSIM_ECG_FILE)

// The beat of anchor `index`: each lead less the straight line through its
// levels 220 ms before and 500 ms after the R peak (the T-P segments), its
// ends faded over 20 ms so that summed beats meet without steps.
inline Shape cutBeat(const Record &r, size_t index)
{
    Shape s;
    const long a = r.anchors.at(index);
    const int n = Shape::before + s.after + 1;
    for (int l = 0; l < 8; ++l) {
        auto at = [&](int i) { return double(r.frames.at(size_t(a - Shape::before + i))[size_t(l)]); };
        double head = 0, tail = 0;
        for (int i = 0; i < 10; ++i) {
            head += at(i) / 10;
            tail += at(n - 1 - i) / 10;
        }
        std::vector<double> &v = s.lead[size_t(l)];
        v.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const double line = head + (tail - head) * (i - 4.5) / (n - 10);
            double fade = 1;
            if (i < 10)
                fade = 0.5 - 0.5 * std::cos(M_PI * i / 10);
            else if (i > n - 11)
                fade = 0.5 - 0.5 * std::cos(M_PI * (n - 1 - i) / 10);
            v[size_t(i)] = (at(i) - line) * fade;
        }
    }
    return s;
}

// The leads as the recorder would carry them: which record lead goes to each
// of I, II, V1..V6, and the sign of all of them.
struct LeadMap
{
    const char *name;
    std::array<int, 8> from;
    int sign;
};

inline const LeadMap leadMaps[] = {
    {"as recorded", {0, 1, 2, 3, 4, 5, 6, 7}, 1},
    {"V2 and V5 swapped", {0, 1, 2, 6, 4, 5, 3, 7}, 1},
    {"V1 and V6 in V2 and V5", {0, 1, 3, 2, 4, 5, 7, 6}, 1},
    {"inverted", {0, 1, 2, 3, 4, 5, 6, 7}, -1},
};

inline Shape mapped(const Shape &s, const LeadMap &m)
{
    Shape out;
    for (int l = 0; l < 8; ++l) {
        out.lead[size_t(l)] = s.lead[size_t(m.from[size_t(l)])];
        for (double &v : out.lead[size_t(l)])
            v *= m.sign;
    }
    return out;
}

// The same beat `gain` times as tall (negative: the other polarity) and
// `width` times as long: an ectopic ventricular beat.
inline Shape reshaped(const Shape &s, double gain, double width)
{
    Shape out;
    out.after = s.after;
    const int n = Shape::before + out.after + 1;
    for (int l = 0; l < 8; ++l) {
        out.lead[size_t(l)].resize(size_t(n));
        for (int i = 0; i < n; ++i)
            out.lead[size_t(l)][size_t(i)] = gain * s.value(l, (i - Shape::before) / width);
    }
    return out;
}

// The QRS peak-to-peak of each lead of a beat, `half` frames each side of
// its R peak.
inline std::array<double, 8> qrsPeakToPeak(const Shape &s, int half)
{
    std::array<double, 8> out{};
    for (int l = 0; l < 8; ++l) {
        double lo = 0, hi = 0;
        for (int d = -half; d <= half; ++d) {
            lo = std::min(lo, s.value(l, d));
            hi = std::max(hi, s.value(l, d));
        }
        out[size_t(l)] = hi - lo;
    }
    return out;
}

// The size and direction of each lead's QRS: its largest deflection from
// the level before it, within 100 ms of the R peak.
inline std::array<double, 8> qrsDeflection(const Shape &s)
{
    std::array<double, 8> out{};
    for (int l = 0; l < 8; ++l)
        for (int d = -50; d <= 50; ++d)
            if (std::abs(s.value(l, d)) > std::abs(out[size_t(l)]))
                out[size_t(l)] = s.value(l, d);
    return out;
}

// A premature ventricular beat for the leads of `normal`: in each lead a wide
// QRS (`qrsMs` long) in the other direction and `gain` times the size of the
// normal deflection (two lobes, the second a third of the first), then a flat
// ST segment sliding into a T wave of the QRS's opposite sign, `tGain` times
// the QRS's size, peaking `tPeakMs` (at most 400) after the QRS's middle. The
// anchor is the first lobe's peak.
inline Shape ventricularBeat(const Shape &normal, double gain, double qrsMs, double tGain, double tPeakMs,
                             const std::array<double, 8> &leadGain = {1, 1, 1, 1, 1, 1, 1, 1})
{
    Shape out;
    out.after = 340;   // its T wave ends later than a normal beat's
    const int n = Shape::before + out.after + 1;
    const auto deflection = qrsDeflection(normal);
    const double sigma = qrsMs / 2 / 5, tRise = tPeakMs / 2 / 4, tFall = tRise * 0.7;
    for (int l = 0; l < 8; ++l) {
        const double a = -gain * leadGain[size_t(l)] * deflection[size_t(l)];
        std::vector<double> &v = out.lead[size_t(l)];
        v.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const double t = i - Shape::before;
            auto lobe = [](double x, double w) { return std::exp(-x * x / (2 * w * w)); };
            const double tx = t - tPeakMs / 2;
            v[size_t(i)] = a * lobe(t, sigma) - a / 3 * lobe(t - 2.2 * sigma, sigma * 0.8) -
                           tGain * a * lobe(tx, tx < 0 ? tRise : tFall);
        }
        // Both ends fade as a cut beat's do.
        for (int i = 0; i < 10; ++i) {
            const double fade = 0.5 - 0.5 * std::cos(M_PI * i / 10);
            v[size_t(i)] *= fade;
            v[size_t(n - 1 - i)] *= fade;
        }
    }
    return out;
}

// The beat with its part from 60 ms after the R peak on (ST and T) `gain`
// times as tall: the peaked T waves of a high potassium or early ischaemia.
inline Shape withTallT(const Shape &s, double gain)
{
    Shape out = s;
    for (int l = 0; l < 8; ++l)
        for (int i = Shape::before + 20; i < int(out.lead[size_t(l)].size()); ++i) {
            const double ramp = std::min(1.0, (i - Shape::before - 20) / 10.0);
            out.lead[size_t(l)][size_t(i)] *= 1 + (gain - 1) * ramp;
        }
    return out;
}

struct Planned
{
    double frame;         // where the beat's R peak lies
    const Shape *shape;
    bool ownLength = false;   // its ST-T keeps its length whatever the interval before it
};

// Beats at the planned times; the part from 60 ms after the R peak on is
// shortened by the square root of the interval before the beat over the
// record's own (never lengthened by more than a tenth), unless the beat keeps
// its own length.
inline std::vector<Frame> render(const std::vector<Planned> &beats, long total, double restRr)
{
    std::vector<std::array<double, 8>> sum(size_t(total), std::array<double, 8>{});
    for (size_t i = 0; i < beats.size(); ++i) {
        const double rr = i > 0 ? beats[i].frame - beats[i - 1].frame : restRr;
        const double c = beats[i].ownLength ? 1.0 : std::min(1.1, std::sqrt(rr / restRr));
        const long a = std::lround(beats[i].frame);
        for (long d = -Shape::before; d <= long(30 + (beats[i].shape->after - 30) * c); ++d) {
            const long at = a + d;
            if (at < 0 || at >= total)
                continue;
            const double src = d <= 30 ? double(d) : 30 + (d - 30) / c;
            for (int l = 0; l < 8; ++l)
                sum[size_t(at)][size_t(l)] += beats[i].shape->value(l, src);
        }
    }
    std::vector<Frame> out(static_cast<size_t>(total));
    for (size_t k = 0; k < out.size(); ++k)
        for (int l = 0; l < 8; ++l)
            out[k][size_t(l)] = std::int32_t(std::lround(sum[k][size_t(l)]));
    return out;
}

// The recorder's resting analysis of the first ten seconds, as the stress
// window receives it (padded to the analysis block's size).
inline std::vector<std::uint8_t> restingAnalysis(const std::vector<Frame> &frames)
{
    const std::vector<Frame> rest(frames.begin(), frames.begin() + std::min<size_t>(frames.size(), 5000));
    const recgen::RestingAnalysis a = recgen::analyseRestingFrames(rest, recgen::packStamp(2024, 5, 6, 7, 8, 9));
    std::vector<std::uint8_t> block(sirmon::BeatDetector::AnalysisSize, 0);
    std::copy(a.block.begin(), a.block.end(), block.begin());
    return block;
}

struct StreamRun
{
    std::vector<std::int64_t> found;            // fiducial points, frames
    std::vector<std::int64_t> reportedAt;       // the read position when each was reported
    std::vector<std::pair<long, int>> shown;    // (second, shown rate) at each whole second of the read position
    std::int64_t processed = 0;                 // frames the detector has passed
    std::uint64_t averagesDigest = 0;           // the averaged beats at the end, summed with row weights
    std::array<std::int32_t, 12> st{};          // the ST levels at the end
};

// The detector seeded with `analysis` over `frames`, a frame at a time,
// analysing while it asks once more than 4,724 values wait.
inline StreamRun detect(const std::vector<Frame> &frames, const std::vector<std::uint8_t> &analysis,
                  const std::function<void(sirmon::BeatDetector &)> &setUp = {})
{
    StreamRun run;
    auto ring = std::make_unique<sirmon::InputRingBuffer>();
    auto det = std::make_unique<sirmon::BeatDetector>();
    det->seed(analysis.data());
    det->armInitialSearch(*ring);
    if (setUp)
        setUp(*det);
    det->onBeat = [&](std::int64_t f, bool) {
        run.found.push_back(f);
        run.reportedAt.push_back(det->framesConsumed);
    };
    long nextSecond = 1;
    for (const Frame &f : frames) {
        std::int32_t fr[9] = {};
        std::copy(f.begin(), f.end(), fr + 1);
        ring->appendFrame(fr);
        if (ring->count > 4724)
            for (bool more = true; more;) {
                more = det->analyseBlock(*ring);
                if (det->framesConsumed >= nextSecond * 500)
                    run.shown.push_back({nextSecond++, det->liveHr});
            }
    }
    run.processed = det->framesConsumed;
    for (int row = 0; row < sirmon::BeatDetector::BeatRows; ++row)
        for (int l = 0; l < 12; ++l)
            run.averagesDigest = run.averagesDigest * 31 + std::uint64_t(std::int64_t(det->averagedBeats[row][l]));
    std::copy(std::begin(det->currentSt), std::end(det->currentSt), run.st.begin());
    return run;
}

struct Match
{
    int missed = 0, added = 0, counted = 0;
    std::vector<double> missedAt;   // planned frames of the beats not found
    std::vector<double> addedAt;    // detections of no planned beat
    // Where the first added detection lay: after which planned beat, how long.
    std::string firstAdded(const std::vector<double> &planned) const
    {
        if (addedAt.empty())
            return {};
        const auto after = std::upper_bound(planned.begin(), planned.end(), addedAt[0]);
        const double beat = after == planned.begin() ? 0 : *(after - 1);
        return "first added at " + std::to_string(addedAt[0] / 500) + " s, " +
               std::to_string(int(std::lround((addedAt[0] - beat) * 2))) + " ms after a beat";
    }
};

// Planned beats against detections within `window` frames, one to one,
// from the first detection's beat on and up to what the detector has passed.
inline Match match(const std::vector<double> &planned, const std::vector<std::int64_t> &found, std::int64_t processed,
                   double window = 75)
{
    Match m;
    if (found.empty()) {
        m.missed = int(planned.size());
        return m;
    }
    std::vector<bool> used(found.size(), false);
    const double from = double(found.front()) - window, to = double(processed) - 2 * window;
    for (double p : planned) {
        if (p < from || p > to)
            continue;
        ++m.counted;
        long best = -1;
        for (size_t i = 0; i < found.size(); ++i)
            if (!used[i] && std::abs(double(found[i]) - p) <= window
                && (best < 0 || std::abs(double(found[i]) - p) < std::abs(double(found[size_t(best)]) - p)))
                best = long(i);
        if (best < 0) {
            ++m.missed;
            m.missedAt.push_back(p);
        } else {
            used[size_t(best)] = true;
        }
    }
    for (size_t i = 0; i < found.size(); ++i)
        if (!used[i] && double(found[i]) <= to) {
            ++m.added;
            m.addedAt.push_back(double(found[i]));
        }
    return m;
}

// Detections of planned beats (within `window` frames) that were reported
// more than `late` frames after the beat: found by looking back, not when
// the beat came.
inline int lateReports(const StreamRun &run, const std::vector<double> &planned, double late, double window = 75)
{
    int count = 0;
    for (size_t i = 0; i < run.found.size(); ++i) {
        const double f = double(run.found[i]);
        const auto near = std::lower_bound(planned.begin(), planned.end(), f - window);
        if (near != planned.end() && *near <= f + window && double(run.reportedAt[i]) > *near + late)
            ++count;
    }
    return count;
}

} // namespace realrhythm
