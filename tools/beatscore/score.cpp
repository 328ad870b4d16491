/*
 * Turns a WFDB signal into the stress test's recorder input, runs the beat detector over it and
 * scores what it finds against annotated beats. toRecorderUnits resamples the signal to 500 Hz and
 * scales it. seedingBlock derives the detector's start-up block from the first ten seconds of that
 * output. runDetector seeds the detector with the block, feeds the samples frame by frame through
 * an input ring and collects beat frames. score then matches these detections, once the caller has
 * converted them to record samples, against the annotations.
 */
#include "score.h"

#include "stress/beatdetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace beatscore {

using sirmon::BeatDetector;
using sirmon::InputRingBuffer;

std::vector<std::int32_t> toRecorderUnits(const std::vector<int> &adu, double frequency, double gain, int baseline)
{
    std::vector<std::int32_t> out;
    if (adu.empty())
        return out;
    const long double last = (long double)(adu.size() - 1);
    // Linear interpolation to 500 Hz: output n sits at t = n·frequency/500 record samples. For
    // example, at 360 Hz, n = 1 gives t = 0.72 and x = a0 + 0.72·(a1 − a0). The loop stops once t
    // passes the last sample, so i + 1 is read only when it exists.
    for (long long n = 0;; ++n) {
        const long double t = (long double)n * frequency / 500.0L;   // in record samples
        if (t > last)
            break;
        const auto i = (long long)std::floor(t);
        const long double frac = t - (long double)i;
        long double x = adu[size_t(i)];
        if (frac > 0)
            x += frac * ((long double)adu[size_t(i) + 1] - x);
        // Subtracting the baseline and dividing by the gain gives physical units, which 102.4
        // scales to recorder units. The result is clamped to half the int32 range.
        const long double v = (x - baseline) / gain * 102.4L;
        out.push_back(std::int32_t(std::clamp<long double>(std::nearbyint(v), INT32_MIN / 2, INT32_MAX / 2)));
    }
    return out;
}

// Needs 10 s at 500 Hz. For each second it finds the steepest 10-sample change and the highest and
// lowest values. It then writes a threshold of half the upper median of the ten slopes, and a
// polarity byte: 1 if in at least 6 of the 10 seconds the peak above the 5000-sample median
// exceeds the dip below it, otherwise 0xFF.
std::vector<std::uint8_t> seedingBlock(const std::vector<std::int32_t> &s)
{
    if (s.size() < 5000)
        throw std::runtime_error("shorter than 10 s");
    std::vector<std::int32_t> maxSlope(10), hi(10), lo(10);
    for (int sec = 0; sec < 10; ++sec) {
        std::int32_t m = 0;
        hi[size_t(sec)] = lo[size_t(sec)] = s[size_t(sec * 500)];
        for (int k = sec * 500; k < sec * 500 + 500; ++k) {
            // Slopes are taken only where both k − 5 and k + 5 lie inside the signal.
            if (k >= 5 && k + 5 < int(s.size()))
                m = std::max(m, std::abs(s[size_t(k + 5)] - s[size_t(k - 5)]));
            hi[size_t(sec)] = std::max(hi[size_t(sec)], s[size_t(k)]);
            lo[size_t(sec)] = std::min(lo[size_t(sec)], s[size_t(k)]);
        }
        maxSlope[size_t(sec)] = m;
    }
    std::vector<std::int32_t> sorted = maxSlope;
    std::sort(sorted.begin(), sorted.end());
    const std::int32_t thr = sorted[5] / 2;
    std::vector<std::int32_t> first(s.begin(), s.begin() + 5000);
    std::nth_element(first.begin(), first.begin() + 2499, first.end());
    const std::int64_t median = first[2499];
    int up = 0;
    for (int sec = 0; sec < 10; ++sec)
        if (hi[size_t(sec)] - median > median - lo[size_t(sec)])
            ++up;
    std::vector<std::uint8_t> b(BeatDetector::AnalysisSize, 0);
    // 16-bit values are stored low byte first.
    auto put16 = [&](int at, int v) {
        b[size_t(at)] = std::uint8_t(v & 0xFF);
        b[size_t(at) + 1] = std::uint8_t((v >> 8) & 0xFF);
    };
    b[7142] = 1;
    b[7143] = up >= 6 ? 1 : 0xFF;
    put16(7140, std::min(thr, 32767));
    put16(6126, 72);
    put16(7148, 192);
    put16(7150, 232);
    return b;
}

// The detector is seeded and armed, and the threshold and polarity it starts with are read. The
// signal goes in as channel 7 of otherwise zero frames, followed by 600 copies of its last sample.
// Analysis begins only once the ring holds more than 4724 frames, and then runs until analyseBlock
// returns false.
DetectorRun runDetector(const std::vector<std::int32_t> &v5)
{
    DetectorRun run;
    const std::vector<std::uint8_t> block = seedingBlock(v5);
    auto ring = std::make_unique<InputRingBuffer>();
    auto det = std::make_unique<BeatDetector>();
    det->seed(block.data());
    det->armInitialSearch(*ring);
    run.threshold = int(det->threshold);
    run.polarity = det->qrsPolarity;
    // The callback holds run by reference and is used only inside this function.
    det->onBeat = [&](std::int64_t f, bool) { run.frames.push_back(f); };
    const size_t total = v5.size() + 600;
    for (size_t n = 0; n < total; ++n) {
        std::int32_t frame[9] = {};
        frame[7] = v5[std::min(n, v5.size() - 1)];
        ring->appendFrame(frame);
        if (ring->count > 4724)
            while (det->analyseBlock(*ring)) {
            }
    }
    run.lastLiveHr = det->liveHr;
    return run;
}

Score score(const std::vector<Annotation> &reference, const std::vector<long long> &detections, long long window,
            long long from)
{
    // Intervals not scored: from a mark 32 to the next mark 33.
    std::vector<std::pair<long long, long long>> excluded;
    long long openAt = -1;
    for (const Annotation &a : reference) {
        // A second 32 while an interval is open is ignored, and so is a 33 with none open. An
        // interval still open at the end runs to the end of the record.
        if (a.code == 32 && openAt < 0)
            openAt = a.time;
        else if (a.code == 33 && openAt >= 0) {
            excluded.push_back({openAt, a.time});
            openAt = -1;
        }
    }
    if (openAt >= 0)
        excluded.push_back({openAt, INT64_MAX});
    auto scored = [&](long long t) {
        if (t < from)
            return false;
        for (auto [a, b] : excluded)
            if (t >= a && t <= b)
                return false;
        return true;
    };
    std::vector<long long> det = detections;
    std::sort(det.begin(), det.end());
    std::vector<bool> used(det.size(), false);
    Score sc;
    // Each beat annotation takes the nearest unused detection within ±window, keeping the earlier
    // one on a tie. A detection taken by an unscored beat is still used up, so it is never counted
    // as a false positive.
    for (const Annotation &a : reference) {
        if (!isBeat(a.code))
            continue;
        const auto lo = std::lower_bound(det.begin(), det.end(), a.time - window);
        long long best = -1;
        for (auto it = lo; it != det.end() && *it <= a.time + window; ++it) {
            const size_t i = size_t(it - det.begin());
            if (used[i])
                continue;
            if (best < 0 || std::llabs(*it - a.time) < std::llabs(det[size_t(best)] - a.time))
                best = (long long)i;
        }
        if (best >= 0)
            used[size_t(best)] = true;
        if (!scored(a.time))
            continue;
        ++sc.beats;
        if (best >= 0)
            ++sc.tp;
        else
            ++sc.fn;
    }
    for (size_t i = 0; i < det.size(); ++i)
        if (!used[i] && scored(det[i]))
            ++sc.fp;
    return sc;
}

std::string percent(long long num, long long den)
{
    // With a zero denominator, "-" is returned instead of a percentage.
    if (den == 0)
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 100.0 * double(num) / double(den));
    return buf;
}

} // namespace beatscore
