// The beat detector measured on an annotated record: conversion to the
// recorder's stream, the fixed seeding rule, the program's drain pattern and
// the beat-by-beat comparison with the reference annotations.
#pragma once
#include "wfdb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace beatscore {

// (adu - baseline) / gain x 102.4 at n / 500 s (linear interpolation),
// rounded half to even.
std::vector<std::int32_t> toRecorderUnits(const std::vector<int> &adu, double frequency, double gain, int baseline);

// The analysis block the detector is seeded with: threshold and polarity from
// the first 10 s; throws std::runtime_error for a shorter signal.
std::vector<std::uint8_t> seedingBlock(const std::vector<std::int32_t> &v5);

struct DetectorRun
{
    std::vector<std::int64_t> frames;   // fiducial points, 500 Hz frames
    int lastLiveHr = 0;
    int threshold = 0, polarity = 0;
};

// The program's detector on word 7 of the frames, drained as the stress
// window drains it; 600 copies of the last frame end the stream.
DetectorRun runDetector(const std::vector<std::int32_t> &v5);

struct Score
{
    long long beats = 0, tp = 0, fn = 0, fp = 0;
};

// Reference beats matched with detections (record samples) within `window`
// samples, each with the nearest unmatched detection (ties: the earlier);
// counted from sample `from` on; nothing between the marks 32 and 33.
Score score(const std::vector<Annotation> &reference, const std::vector<long long> &detections,
            long long window, long long from);

std::string percent(long long num, long long den);

} // namespace beatscore
