#include "tools/recgen/restinganalysis.h"

#include "tools/recgen/recordingwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recgen {

namespace {

constexpr int Rows = 440, Fiducial = 211;
constexpr int LeadV2 = 3, LeadV5 = 6;   // in I, II, V1..V6

// Slope over 20 ms, as the detector takes it: s(k + 5) - s(k - 5).
std::int32_t slope(const std::vector<StreamFrame> &f, int lead, long k)
{
    return f[size_t(k + 5)][size_t(lead)] - f[size_t(k - 5)][size_t(lead)];
}

// QRS complexes of one lead: the largest |slope| of each stretch above 40 %
// of the record's high slopes, 300 ms apart at least.
std::vector<long> slopePeaks(const std::vector<StreamFrame> &f, int lead)
{
    std::vector<long> peaks;
    const long n = long(f.size());
    if (n < 20)
        return peaks;
    std::vector<std::int32_t> mags;
    for (long k = 5; k + 5 < n; ++k)
        mags.push_back(std::abs(slope(f, lead, k)));
    std::vector<std::int32_t> sorted = mags;
    const size_t at = sorted.size() * 99 / 100;
    std::nth_element(sorted.begin(), sorted.begin() + long(at), sorted.end());
    const double limit = 0.4 * sorted[at];
    if (limit <= 0)
        return peaks;
    long k = 0;
    while (k < long(mags.size())) {
        if (mags[size_t(k)] <= limit) {
            ++k;
            continue;
        }
        long best = k;
        for (; k < long(mags.size()) && k <= best + 25; ++k)
            if (mags[size_t(k)] > mags[size_t(best)])
                best = k;
        const long frame = best + 5;
        if (peaks.empty() || frame - peaks.back() >= 150)
            peaks.push_back(frame);
        k = best + 150;
    }
    return peaks;
}

std::int32_t median(std::vector<std::int32_t> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// 10 µV units of the stored recording from stream units (102.4 per mV).
std::int32_t storedUnits(double streamValue)
{
    return std::int32_t(std::nearbyint(streamValue * 100.0 / 102.4));
}

void put16(std::vector<std::uint8_t> &b, std::size_t at, int v)
{
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}

} // namespace

RestingAnalysis analyseRestingFrames(const std::vector<StreamFrame> &frames, std::uint32_t stamp)
{
    RestingAnalysis out;
    const long n = long(frames.size());

    // The detection lead: the one of V2 and V5 with the steeper QRS.
    const std::vector<long> p5 = slopePeaks(frames, LeadV5), p2 = slopePeaks(frames, LeadV2);
    auto typical = [&](const std::vector<long> &peaks, int lead) {
        std::vector<std::int32_t> m;
        for (long k : peaks)
            m.push_back(std::abs(slope(frames, lead, k)));
        return median(m);
    };
    const std::int32_t s5 = typical(p5, LeadV5), s2 = typical(p2, LeadV2);
    out.v5 = s5 >= s2;
    const int lead = out.v5 ? LeadV5 : LeadV2;
    const std::vector<long> &peaks = out.v5 ? p5 : p2;
    const std::int32_t peakSlope = out.v5 ? s5 : s2;
    if (peaks.size() < 3) {
        out.error = "fewer than three QRS complexes found";
        return out;
    }

    // Polarity: the larger deflection around the QRS from the level 100 ms before it.
    long up = 0, down = 0;
    for (long k : peaks) {
        if (k - 50 < 0 || k + 50 >= n)
            continue;
        const std::int32_t level = frames[size_t(k - 50)][size_t(lead)];
        std::int32_t hi = level, lo = level;
        for (long j = k - 49; j <= k + 50; ++j) {
            hi = std::max(hi, frames[size_t(j)][size_t(lead)]);
            lo = std::min(lo, frames[size_t(j)][size_t(lead)]);
        }
        (hi - level >= level - lo ? up : down) += 1;
    }
    out.polarity = up >= down ? 1 : -1;

    // Fiducial points as the detector places them: the extreme of the lead
    // within 50 frames of the steepest slope, the first extreme winning.
    std::vector<long> fid;
    for (long k : peaks) {
        if (k - 50 - 5 < 0 || k + 50 + 5 >= n)
            continue;
        long f = k - 50;
        std::int32_t v = frames[size_t(f)][size_t(lead)];
        for (long j = k - 49; j <= k + 50; ++j) {
            const std::int32_t x = frames[size_t(j)][size_t(lead)];
            if (out.polarity == 1 ? x > v : x < v) {
                v = x;
                f = j;
            }
        }
        fid.push_back(f);
    }

    // The averaged beat over every complete window, fiducial point at row 211.
    std::array<std::vector<double>, 8> sum;
    for (auto &s : sum)
        s.assign(Rows, 0.0);
    for (long f : fid) {
        if (f - Fiducial < 0 || f - Fiducial + Rows > n)
            continue;
        for (int r = 0; r < Rows; ++r)
            for (int l = 0; l < 8; ++l)
                sum[size_t(l)][size_t(r)] += frames[size_t(f - Fiducial + r)][size_t(l)];
        ++out.beats;
    }
    if (out.beats == 0) {
        out.error = "no complete beat";
        return out;
    }
    std::array<std::vector<double>, 8> avg;
    for (int l = 0; l < 8; ++l) {
        avg[size_t(l)].resize(Rows);
        for (int r = 0; r < Rows; ++r)
            avg[size_t(l)][size_t(r)] = sum[size_t(l)][size_t(r)] / out.beats;
    }

    // QRS onset and J point: where the summed slope of all leads rises above
    // and falls below a fifth of its peak near the fiducial point.
    std::vector<double> speed(Rows, 0.0);
    for (int r = 1; r + 1 < Rows; ++r)
        for (int l = 0; l < 8; ++l)
            speed[size_t(r)] += std::abs(avg[size_t(l)][size_t(r + 1)] - avg[size_t(l)][size_t(r - 1)]);
    const int from = Fiducial - 60, to = Fiducial + 80;
    const double top = *std::max_element(speed.begin() + from, speed.begin() + to);
    const double edge = 0.2 * top;
    int onset = Fiducial - 5, j = Fiducial + 5;
    for (int r = from; r <= Fiducial; ++r)
        if (speed[size_t(r)] >= edge) {
            onset = r;
            break;
        }
    for (int r = to; r >= Fiducial; --r)
        if (speed[size_t(r)] >= edge) {
            j = r + 1;
            break;
        }
    out.qrsOnset = onset;
    out.jPoint = j;

    // Each lead's PR baseline (rows onset - 20 .. onset - 11) is its zero.
    for (int l = 0; l < 8; ++l) {
        double base = 0;
        for (int r = onset - 20; r <= onset - 11; ++r)
            base += avg[size_t(l)][size_t(r)];
        base /= 10;
        out.averages[size_t(l)].resize(Rows);
        for (int r = 0; r < Rows; ++r)
            out.averages[size_t(l)][size_t(r)] = std::int32_t(std::nearbyint(avg[size_t(l)][size_t(r)] - base));
    }

    out.heartRate = int(std::nearbyint(30000.0 * double(fid.size() - 1) / double(fid.back() - fid.front())));
    // Half the typical QRS slope: the initial search wants 1.25 times it and
    // a return slope of half of it, which every ordinary complex gives.
    out.threshold = std::max(1, int(peakSlope / 2));

    RecordingSpec plan = demoSpec(7, 0, false, stamp);
    for (int l = 0; l < 8; ++l) {
        std::vector<std::int16_t> beat(Rows);
        for (int r = 0; r < Rows; ++r)
            beat[size_t(r)] = std::int16_t(std::clamp(storedUnits(out.averages[size_t(l)][size_t(r)]), -32768, 32767));
        plan.beats[size_t(l)] = std::move(beat);
    }
    // The rhythm strip: lead II at the 250 samples a second the format
    // stores (the mean of each two frames, so the record does not alias;
    // the viewer reduces it five to one), each step within what the strip's
    // byte can hold.
    constexpr std::size_t FramesPerSample = 500 / 250;
    const std::size_t strip = std::size_t(rhythmEndOf(7) - 33);
    plan.rhythm.assign(strip, 0);
    std::int32_t v = storedUnits(frames[0][1]);
    for (std::size_t i = 0; i < strip; ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < FramesPerSample; ++k)
            sum += frames[(i * FramesPerSample + k) % size_t(n)][1];
        const std::int32_t target = storedUnits(sum / FramesPerSample);
        v += std::clamp(target - v, -127, 127);
        plan.rhythm[i] = v;
    }
    plan.heartRate = std::int16_t(out.heartRate);
    plan.qrsWord = std::int16_t(j - onset);   // units of 2 ms
    plan.vcgQOnset = plan.vcgQt = 0;          // those bytes carry the detector's values
    WriteResult w = writePlannedRecording(plan);
    if (!w.ok()) {
        out.error = w.error;
        return out;
    }
    out.block = std::move(w.bytes);
    put16(out.block, analysisbytes::Threshold, out.threshold);
    out.block[analysisbytes::DetectLead] = out.v5 ? 1 : 0;
    out.block[analysisbytes::Polarity] = std::uint8_t(out.polarity == 1 ? 1 : 0xFF);
    put16(out.block, analysisbytes::QrsOnset, onset);
    put16(out.block, analysisbytes::JPoint, j);
    return out;
}

} // namespace recgen
