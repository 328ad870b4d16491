// The resting analysis the simulated recorder hands over in the demo, made
// from the real ECG it streams: a stored twelve-lead recording whose averaged
// beats match an independent average of the record, and whose detector
// values let the stress test's detector find every beat of the stream.
#include "stress/beatdetector.h"
#include "tools/recgen/realbeat.h"
#include "tools/recgen/recordingwriter.h"
#include "tools/recgen/restinganalysis.h"
#include "tools/recsim/stream.h"
#include "tests/support/realrecording.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>

using namespace sirmon;

namespace {

class RestingAnalysisOfTheRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_REAL_RECORDING(recsim::loadEcg(RECSIM_ECG_FILE, frames), RECSIM_ECG_FILE);
        analysis = recgen::analyseRestingFrames(frames, recgen::packStamp(2024, 5, 6, 7, 8, 9));
        ASSERT_EQ(analysis.block.size(), 12288u) << analysis.error;
    }
    std::int32_t i16(std::size_t at) const
    {
        return std::int16_t(analysis.block[at] | (analysis.block[at + 1] << 8));
    }
    std::vector<recgen::StreamFrame> frames;
    recgen::RestingAnalysis analysis;
};

// The averaged lead II against the record's own average made at 1000/s by
// the recording generator (R peaks on four leads): the same complex.
TEST_F(RestingAnalysisOfTheRecord, AveragedBeatsAreTheRecordsComplexes)
{
    EXPECT_EQ(analysis.block[0], 0x40);   // a twelve-lead recording of 12,288 bytes
    EXPECT_EQ(i16(recgen::analysisbytes::HeartRate), analysis.heartRate);
    EXPECT_NEAR(analysis.heartRate, 82, 2);   // the record's rate
    EXPECT_LT(analysis.qrsOnset, BeatDetector::fiducialRow);
    EXPECT_GT(analysis.jPoint, BeatDetector::fiducialRow);
    EXPECT_GE(analysis.jPoint - analysis.qrsOnset, 30);   // 60..160 ms of QRS
    EXPECT_LE(analysis.jPoint - analysis.qrsOnset, 80);
    EXPECT_EQ(i16(recgen::analysisbytes::QrsOnset), analysis.qrsOnset);
    EXPECT_EQ(i16(recgen::analysisbytes::JPoint), analysis.jPoint);

    // The independent average, in 10 µV.
    std::FILE *f = std::fopen(RECSIM_ECG_FILE, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::int16_t> all(12 * 38400);
    const std::size_t got = std::fread(all.data(), 2, all.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, all.size());
    std::vector<int> leadII(38400), leadI(38400), v2(38400), v5(38400);
    for (std::size_t s = 0; s < 38400; ++s) {
        leadI[s] = all[12 * s];
        leadII[s] = all[12 * s + 1];
        v2[s] = all[12 * s + 7];
        v5[s] = all[12 * s + 10];
    }
    const auto peaks = recgen::detectRPeaks({&leadI, &leadII, &v2, &v5}, 1000);
    const auto reference = recgen::averagedBeat(leadII, peaks, 1000, 2000);
    ASSERT_EQ(reference.size(), 440u);
    const auto [rmin, rmax] = std::minmax_element(reference.begin(), reference.end());
    // The stored beat of lead II at 7168, in the same units.
    std::int32_t smin = 32767, smax = -32768;
    for (int r = 0; r < 440; ++r) {
        smin = std::min(smin, i16(7168 + 2 * std::size_t(r)));
        smax = std::max(smax, i16(7168 + 2 * std::size_t(r)));
    }
    const double span = *rmax - *rmin;
    ASSERT_GT(span, 50);   // a complex, not a flat line
    EXPECT_NEAR(smax - smin, span, 0.08 * span + 3);
}

// Seeded with the analysis, the stress test's detector finds the record's
// beats: one per R peak at its rate, the rate shown within 80..84.
TEST_F(RestingAnalysisOfTheRecord, SeedsADetectorThatFindsEveryBeat)
{
    std::vector<std::uint8_t> block(BeatDetector::AnalysisSize, 0);
    std::copy(analysis.block.begin(), analysis.block.end(), block.begin());
    BeatDetector det;
    EXPECT_EQ(det.seed(block.data()), analysis.heartRate);
    InputRingBuffer ring;
    det.armInitialSearch(ring);
    std::vector<std::int64_t> found;
    det.onBeat = [&](std::int64_t f, bool) { found.push_back(f); };
    const std::int64_t total = std::int64_t(frames.size());   // one pass of the record, 38.4 s
    for (std::int64_t k = 0; k < total; ++k) {
        std::int32_t fr[9] = {};
        const auto &src = frames[std::size_t(k)];
        std::copy(src.begin(), src.end(), fr + 1);
        ring.appendFrame(fr);
        if (ring.count > 4724)
            while (det.analyseBlock(ring)) {
            }
    }
    ASSERT_GT(found.size(), 45u);   // 82 a minute over 37 s
    // Every RR interval is a beat's, none missed (below 1.5 resting RR) nor doubled.
    const double rr = 30000.0 / analysis.heartRate;
    int odd = 0;
    for (std::size_t i = 1; i < found.size(); ++i) {
        const double d = double(found[i] - found[i - 1]);
        odd += d < 0.6 * rr || d > 1.5 * rr;
    }
    EXPECT_EQ(odd, 0);
    EXPECT_NEAR(det.liveHr, 82, 2);
}

// The rhythm strip holds 250 samples a second as the format stores them
// (first sample at 32, one signed step a byte up to 4000): ten seconds of it
// hold as many complexes as the heart rate it states gives.
TEST_F(RestingAnalysisOfTheRecord, RhythmStripAtTheStoredRate)
{
    std::vector<std::int32_t> strip{i16(32)};
    for (std::size_t at = 34; at < 4000; ++at)
        strip.push_back(strip.back() + std::int8_t(analysis.block[at]));
    constexpr std::size_t PerSecond = 250, Seconds = 10;
    ASSERT_GE(strip.size(), PerSecond * Seconds);
    strip.resize(PerSecond * Seconds);
    // QRS complexes: the steepest 20-ms steps (at least half the strip's
    // steepest), 300 ms apart at least; P and T waves are far slower.
    std::vector<std::int32_t> slope;
    for (std::size_t i = 5; i < strip.size(); ++i)
        slope.push_back(std::abs(strip[i] - strip[i - 5]));
    const std::int32_t steepest = *std::max_element(slope.begin(), slope.end());
    ASSERT_GT(steepest, 10) << "a flat strip";
    int beats = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < slope.size(); ++i)
        if (2 * slope[i] >= steepest && (beats == 0 || i - last >= PerSecond * 3 / 10)) {
            ++beats;
            last = i;
        }
    const int stated = i16(recgen::analysisbytes::HeartRate);
    EXPECT_NEAR(beats, stated * double(Seconds) / 60, 1.5) << "heart rate " << stated;
}

} // namespace
