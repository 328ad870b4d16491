// The resting analysis an exercise recorder hands over after its collection,
// made from frames as the recorder streams them (leads I, II, V1..V6 at
// 500 frames a second, 102.4 units per mV): a twelve-lead stored recording
// whose averaged beats are centred on the fiducial point the stress test's
// detector finds, with the detector's start values (detection lead, QRS
// polarity, slope threshold, QRS onset, J point, resting rate) in the bytes
// the stress window seeds from.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recgen {

using StreamFrame = std::array<std::int32_t, 8>;

struct RestingAnalysis {
    std::vector<std::uint8_t> block;   // 12,288 bytes; empty when no beat was found
    std::string error;
    // What went into the block, for a reader's check.
    int beats = 0;
    int heartRate = 0;
    bool v5 = true;          // detection lead V5 (else V2)
    int polarity = 1;        // 1: the fiducial point is the lead's maximum, -1 its minimum
    int threshold = 0;       // slope over 20 ms, stream units
    int qrsOnset = 0, jPoint = 0;   // rows of the averaged beat (fiducial point at row 211)
    // Averaged beats in stream units, rows 0..439, leads I, II, V1..V6 with
    // the chest leads as streamed; each lead's PR baseline is 0.
    std::array<std::vector<std::int32_t>, 8> averages;
};

// Analyses `frames` (at least a few seconds of them). `stamp`: the packed
// recorder time stamp written into the block.
RestingAnalysis analyseRestingFrames(const std::vector<StreamFrame> &frames, std::uint32_t stamp);

// Offsets of the detector's start values in the block.
namespace analysisbytes {
constexpr std::size_t HeartRate = 6126, Threshold = 7140, DetectLead = 7142, Polarity = 7143, QrsOnset = 7148,
                      JPoint = 7150;
}

} // namespace recgen
