// The averaged beat of a real recording, made the way the recorder stores its
// own: R peaks found on four leads, windows from 300 ms before to 580 ms after
// each, averaged over every complete beat, taken to 500 samples/s and to the
// stored units of 10 µV. One function serves the twelve leads and any other
// leads of the same record alike, so their beats line up sample for sample.
#pragma once
#include <cstdint>
#include <vector>

namespace recgen {

// Sample numbers of the R peaks: squared first differences of the detection
// leads summed over 20 ms, peaks above 30 % of the largest, 300 ms apart at
// least. `leads` are the raw samples of the leads the detection uses.
std::vector<long long> detectRPeaks(const std::vector<const std::vector<int> *> &leads, double frequency);

// 440 samples at 500/s in units of 10 µV (rounded, halves to even) of `signal`
// averaged over the windows of `peaks` that lie wholly inside it; `gain` in
// units per mV. Empty when no window fits or the rate is not 1000/s.
std::vector<std::int16_t> averagedBeat(const std::vector<int> &signal, const std::vector<long long> &peaks,
                                       double frequency, double gain);
// How many windows of `peaks` lie wholly inside `samples` samples.
int completeBeats(const std::vector<long long> &peaks, long long samples, double frequency);

} // namespace recgen
