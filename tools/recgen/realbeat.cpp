/*
 * Finds R peaks on a set of leads, then averages a fixed window around each peak into a beat at
 * half the sample rate. The peak indices from detectRPeaks feed both averagedBeat and
 * completeBeats. At 1000 samples/s both use the same window, 300 before to 580 after, so the beats
 * counted as complete are exactly those that get averaged. Because peaks are found once, the same
 * peak list can be applied to every lead of a record.
 */
#include "tools/recgen/realbeat.h"

#include <algorithm>
#include <cmath>

namespace recgen {

namespace {

// Rounds to the nearest sample. For example, 20 ms at 500/s is 10 samples.
long long msToSamples(double ms, double frequency)
{
    return std::llround(ms * frequency / 1000.0);
}

} // namespace

std::vector<long long> detectRPeaks(const std::vector<const std::vector<int> *> &leads, double frequency)
{
    if (leads.empty() || frequency <= 0)
        return {};
    // Only the samples shared by all leads are used, so leads of unequal length are cut to the
    // shortest one.
    std::size_t n = leads[0]->size();
    for (const auto *l : leads)
        n = std::min(n, l->size());
    std::vector<double> energy(n, 0.0);
    // energy[0] stays zero because the first sample has no predecessor.
    for (std::size_t i = 1; i < n; ++i)
        for (const auto *l : leads) {
            const double d = double((*l)[i]) - double((*l)[i - 1]);
            energy[i] += d * d;
        }
    // The sliding sum covers w samples, 20 at 1000/s. The floor of 1 keeps a window even at very
    // low rates.
    const long long w = std::max(1LL, msToSamples(20, frequency));
    std::vector<double> summed(n, 0.0);
    double run = 0, top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        run += energy[i];
        if (i >= std::size_t(w))
            run -= energy[i - std::size_t(w)];
        summed[i] = run;
        // top is the largest window sum. A flat signal leaves it at 0; then no sum exceeds the
        // threshold and the result is empty.
        top = std::max(top, run);
    }
    const double threshold = 0.3 * top;
    const long long refractory = msToSamples(300, frequency);
    std::vector<long long> peaks;
    long long i = 0;
    while (i < (long long)n) {
        if (summed[size_t(i)] <= threshold) {
            ++i;
            continue;
        }
        // The summit of this stretch above the threshold.
        long long best = i;
        long long j = i;
        while (j < (long long)n && summed[size_t(j)] > threshold) {
            if (summed[size_t(j)] > summed[size_t(best)])
                best = j;
            ++j;
        }
        // A summit closer than the refractory span (300 samples at 1000/s) to the last kept peak
        // replaces it only when it is higher, so of two close summits the larger one wins.
        if (peaks.empty() || best - peaks.back() >= refractory)
            peaks.push_back(best);
        else if (summed[size_t(best)] > summed[size_t(peaks.back())])
            peaks.back() = best;
        // Scanning resumes after the stretch, so each stretch above the threshold gives at most
        // one candidate.
        i = j;
    }
    return peaks;
}

int completeBeats(const std::vector<long long> &peaks, long long samples, double frequency)
{
    // At 1000/s with 10000 samples, a peak at 250 fails (250 - 300 < 0), a peak at 9420 passes and
    // one at 9421 fails.
    const long long before = msToSamples(300, frequency), after = msToSamples(580, frequency);
    return int(std::count_if(peaks.begin(), peaks.end(),
                             [&](long long r) { return r - before >= 0 && r + after <= samples; }));
}

std::vector<std::int16_t> averagedBeat(const std::vector<int> &signal, const std::vector<long long> &peaks,
                                       double frequency, double gain)
{
    // The window bounds are fixed sample counts, so this works only at exactly 1000 samples/s.
    if (frequency != 1000 || gain <= 0)
        return {};
    constexpr long long before = 300, length = 880;   // 300 ms before to 580 ms after
    std::vector<double> sum(length, 0.0);
    int beats = 0;
    for (long long r : peaks) {
        const long long from = r - before;
        // Windows that run off either end are skipped and do not count toward beats.
        if (from < 0 || from + length > (long long)signal.size())
            continue;
        for (long long k = 0; k < length; ++k)
            sum[size_t(k)] += signal[size_t(from + k)];
        ++beats;
    }
    if (beats == 0)
        return {};
    // Units of 10 µV: gain / 100 of the record's units each.
    const double unit = gain / 100.0;
    // 880 input samples become 440, because each output value averages one pair of inputs, which
    // halves the rate.
    std::vector<std::int16_t> out(length / 2);
    for (std::size_t k = 0; k < out.size(); ++k) {
        // For example, with gain 400 the unit is 4, and a pair mean of 10.5 becomes
        // nearbyint(2.625) = 3.
        const double pair = (sum[2 * k] + sum[2 * k + 1]) / (2.0 * beats);
        const double v = std::nearbyint(pair / unit);
        // Clamped to the int16 range, so extreme averages saturate instead of wrapping around.
        out[k] = std::int16_t(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

} // namespace recgen
