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
    static constexpr int before = 110, after = 250;   // frames kept around the anchor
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

// The beat of anchor `index`: each lead less the straight line through its
// levels 220 ms before and 500 ms after the R peak (the T-P segments), its
// ends faded over 20 ms so that summed beats meet without steps.
inline Shape cutBeat(const Record &r, size_t index)
{
    Shape s;
    const long a = r.anchors.at(index);
    const int n = Shape::before + Shape::after + 1;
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

// The same beat `gain` times as tall (negative: the other polarity) and
// `width` times as long: an ectopic ventricular beat.
inline Shape reshaped(const Shape &s, double gain, double width)
{
    Shape out;
    const int n = Shape::before + Shape::after + 1;
    for (int l = 0; l < 8; ++l) {
        out.lead[size_t(l)].resize(size_t(n));
        for (int i = 0; i < n; ++i)
            out.lead[size_t(l)][size_t(i)] = gain * s.value(l, (i - Shape::before) / width);
    }
    return out;
}

struct Planned
{
    double frame;         // where the beat's R peak lies
    const Shape *shape;
};

// Beats at the planned times; the part from 60 ms after the R peak on is
// shortened by the square root of the interval before the beat over the
// record's own (never lengthened by more than a tenth).
inline std::vector<Frame> render(const std::vector<Planned> &beats, long total, double restRr)
{
    std::vector<std::array<double, 8>> sum(size_t(total), std::array<double, 8>{});
    for (size_t i = 0; i < beats.size(); ++i) {
        const double rr = i > 0 ? beats[i].frame - beats[i - 1].frame : restRr;
        const double c = std::min(1.1, std::sqrt(rr / restRr));
        const long a = std::lround(beats[i].frame);
        for (long d = -Shape::before; d <= long(30 + (Shape::after - 30) * c); ++d) {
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
    det->onBeat = [&](std::int64_t f, bool) { run.found.push_back(f); };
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
        if (!used[i] && double(found[i]) <= to)
            ++m.added;
    return m;
}

} // namespace realrhythm
