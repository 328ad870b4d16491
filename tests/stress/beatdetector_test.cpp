#include "stress/beatdetector.h"

#include "recorder/iirfilter.h"
#include "recorder/soundoutput.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <set>
#include <cstring>
#include <vector>

using namespace sirmon;

namespace {

constexpr int N = InputRingBuffer::Size;

// A resting analysis with the given detection settings (V5, onset 192, J 232).
std::vector<std::uint8_t> analysis(int threshold, int polarityByte = 1, int hr = 72, int channelByte = 1)
{
    std::vector<std::uint8_t> b(BeatDetector::AnalysisSize, 0);
    auto put16 = [&](int at, int v) {
        b[size_t(at)] = std::uint8_t(v & 0xFF);
        b[size_t(at) + 1] = std::uint8_t((v >> 8) & 0xFF);
    };
    b[7142] = std::uint8_t(channelByte);
    b[7143] = std::uint8_t(polarityByte);
    put16(7140, threshold);
    put16(6126, hr);
    put16(7148, 192);
    put16(7150, 232);
    return b;
}

// Synthetic frames: a triangular QRS (half width 10 frames) on V5 peaking at
// each beat's frame, optionally a constant on lead I at row 300 of the beat
// (89 frames after the peak) and an ST pattern on V5 from 47 to 56 frames
// after it (rows 258..267).
struct Generator
{
    std::vector<std::int64_t> beats;
    int amplitude = 1000;   // negative: an inverted QRS
    int leadIAtRow300 = 0;
    int leadIIBaseline = 0;  // lead II at rows 172..181 (39 to 30 frames before the peak)
    int stStart = 0;        // V5 = stStart + i at rows 258 + i (0: none)
    int stSign = 1;
    int stI = 0, stII = 0;   // leads I and II on the ST rows 258..267

    std::int32_t word(std::int64_t frame, int w) const
    {
        std::int32_t v = 0;
        for (std::int64_t p : beats) {
            const std::int64_t d = frame - p;
            if (w == 7 && d > -10 && d < 10)
                v += std::int32_t(amplitude * (10 - std::llabs(d)) / 10);
            if (w == 1 && d == 89)
                v += leadIAtRow300;
            if (w == 2 && d >= -39 && d <= -30)
                v += leadIIBaseline;
            if (w == 7 && stStart && d >= 47 && d <= 56)
                v += stSign * (stStart + std::int32_t(d - 47));
            if (d >= 47 && d <= 56)
                v += w == 1 ? stI : w == 2 ? stII : 0;
        }
        return v;
    }
    void frame(std::int64_t f, std::int32_t *out) const
    {
        for (int w = 0; w < 9; ++w)
            out[w] = word(f, w);
    }
};

// The program's drain pattern: a frame at a time, analysing while it says so
// once more than 4,724 values wait.
void stream(BeatDetector &det, InputRingBuffer &ring, const Generator &gen, std::int64_t &next, std::int64_t frames,
            const std::function<void()> &afterBlock = {})
{
    for (std::int64_t end = next + frames; next < end; ++next) {
        std::int32_t fr[9];
        gen.frame(next, fr);
        ring.appendFrame(fr);
        if (ring.count > 4724)
            for (bool more = true; more;) {
                more = det.analyseBlock(ring);
                if (afterBlock)
                    afterBlock();
            }
    }
}

struct Detection
{
    std::int64_t frame;
    bool initial;
};

struct Live
{
    InputRingBuffer ring;
    BeatDetector det;
    std::vector<Detection> found;
    std::vector<int> rates;
    std::int64_t next = 0;

    explicit Live(const std::vector<std::uint8_t> &block)
    {
        det.seed(block.data());
        det.armInitialSearch(ring);
        det.onBeat = [this](std::int64_t f, bool initial) { found.push_back({f, initial}); };
        det.onAverages = [this] { rates.push_back(det.liveHr); };
    }
};

Generator regular(std::int64_t first, int rr, std::int64_t until)
{
    Generator g;
    for (std::int64_t p = first; p < until; p += rr)
        g.beats.push_back(p);
    return g;
}

TEST(BeatDetector, SyntheticStreamFindsEveryBeatOverRingWraps)
{
    Live run(analysis(200));
    const std::int64_t total = 3 * 14564 + 3000;   // more than three ring wraps
    const Generator gen = regular(150, 300, total - 1000);
    stream(run.det, run.ring, gen, run.next, total);

    const std::vector<std::int64_t> &expected = gen.beats;
    ASSERT_EQ(run.found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.found[i].frame, expected[i]) << i;
    EXPECT_TRUE(run.found[0].initial);
    EXPECT_FALSE(run.found[1].initial);
    // From the resting 72 the shown rate climbs two a beat to the stream's 100.
    std::vector<int> climb(run.rates.begin(), run.rates.begin() + 14);
    EXPECT_EQ(climb, (std::vector<int>{74, 76, 78, 80, 82, 84, 86, 88, 90, 92, 94, 96, 98, 100}));
    EXPECT_EQ(run.rates.back(), 100);
    EXPECT_EQ(run.det.liveHrRaw, 100);
}

TEST(BeatDetector, InvertedBeatsTakeTheMinimum)
{
    Live run(analysis(200, 0xFF));
    Generator gen = regular(150, 350, 6000);
    gen.amplitude = -800;
    stream(run.det, run.ring, gen, run.next, 6600);
    ASSERT_FALSE(run.found.empty());
    for (size_t i = 0; i < run.found.size(); ++i)
        EXPECT_EQ(run.found[i].frame, gen.beats[i]);
}

TEST(BeatDetector, AverageMovesOneUnitPerBeatAndStFollows)
{
    for (int sign : {1, -1}) {
        Live run(analysis(200));
        run.det.stPoint = 25;
        Generator gen = regular(150, 300, 40000);
        gen.leadIAtRow300 = 100;
        gen.stStart = 10;
        gen.stSign = sign;
        std::vector<int> at300, st;
        run.det.onAverages = [&] {
            at300.push_back(run.det.averagedBeats[300][BeatDetector::I]);
        };
        stream(run.det, run.ring, gen, run.next, 40000);
        ASSERT_GE(at300.size(), 101u);
        EXPECT_EQ(at300[49], 50);
        EXPECT_EQ(at300[99], 100);
        EXPECT_EQ(at300[100], 100);
        const auto &row = run.det.averagedBeats[300];
        EXPECT_EQ(row[BeatDetector::III], -100);
        EXPECT_EQ(row[BeatDetector::aVR], -50);
        EXPECT_EQ(row[BeatDetector::aVF], -50);
        EXPECT_EQ(row[BeatDetector::aVL], 100);
        // V leads carry -(I + II) div 3 at that row.
        EXPECT_EQ(row[BeatDetector::V1], -33);
        // Rows 258..267 of V5 hold 10..19 (or their negatives): mean 14.5, truncated.
        EXPECT_EQ(run.det.currentSt[BeatDetector::V5], 14 * sign);
        EXPECT_EQ(run.det.currentSt[BeatDetector::V1], 0);
    }
}

// The derived leads' ST comes from their own averaged rows: I 41 and II -27
// on the ST rows give, truncating toward zero, III -68, aVR -7, aVF -47 and
// aVL 54.
TEST(BeatDetector, DerivedLeadsHaveTheirOwnSt)
{
    Live run(analysis(200));
    run.det.stPoint = 25;
    Generator gen = regular(150, 300, 40000);
    gen.stI = 41;
    gen.stII = -27;
    stream(run.det, run.ring, gen, run.next, 40000);
    ASSERT_GE(run.rates.size(), 100u);
    const std::int32_t *st = run.det.currentSt;
    EXPECT_EQ(st[BeatDetector::I], 41);
    EXPECT_EQ(st[BeatDetector::II], -27);
    EXPECT_EQ(st[BeatDetector::III], -68);
    EXPECT_EQ(st[BeatDetector::aVR], -7);
    EXPECT_EQ(st[BeatDetector::aVF], -47);
    EXPECT_EQ(st[BeatDetector::aVL], 54);
    // The V leads carry -(I + II) div 3 = -4 of the same frames.
    EXPECT_EQ(st[BeatDetector::V1], -4);
}

// The working threshold's second lowering takes the remainder of a truncating
// division: after a long enough pause the sum is negative, so is its
// remainder, and the lowering applies wherever the read position lies.
TEST(BeatDetector, LongPauseRemainderKeepsItsSign)
{
    Live run(analysis(200));
    run.det.thresholdMin = 1;
    stream(run.det, run.ring, regular(150, 300, 10000), run.next, 10500);
    BeatDetector &det = run.det;
    ASSERT_GE(run.found.size(), 20u);
    const std::int64_t P = run.ring.pos;
    const std::int64_t rr = (det.beatPositions[0] - det.beatPositions[1] + N) % N;
    // A pause whose sum lands just below zero; a remainder without sign would
    // be N - 90 or so, beyond the read position.
    det.refractory = -std::int32_t((rr + det.beatPositions[0] + N) / 9) - 10;
    const std::int64_t q = rr + det.beatPositions[0] + 9 * std::int64_t(det.refractory) + N;
    ASSERT_LT(q, 0);
    ASSERT_GE(q + N, P);
    for (int i = 0; i < 10; ++i) {   // flat frames: the block holds no beat
        const std::int32_t flat[9] = {};
        run.ring.appendFrame(flat);
    }
    ASSERT_GT(run.ring.count, 4544);
    det.analyseBlock(run.ring);
    float expected = det.threshold;
    if ((P - det.beatPositions[0] + N) % N > rr - 450)
        expected = float(expected * det.lateBeatThresholdFactor);
    expected = float(expected * det.overdueThresholdFactor);
    EXPECT_EQ(det.workThreshold, expected);
}

TEST(BeatDetector, PrBaselineIsRows172To181)
{
    Live run(analysis(200));
    Generator gen = regular(150, 300, 40000);
    gen.leadIAtRow300 = 100;
    gen.leadIIBaseline = 30;
    stream(run.det, run.ring, gen, run.next, 40000);
    ASSERT_GE(run.rates.size(), 100u);
    const auto &a = run.det.averagedBeats;
    // Lead II is 30 on the baseline rows only: every other row sits 30 below.
    EXPECT_EQ(a[171][BeatDetector::II], -30);
    EXPECT_EQ(a[172][BeatDetector::II], 0);
    EXPECT_EQ(a[181][BeatDetector::II], 0);
    EXPECT_EQ(a[182][BeatDetector::II], -30);
    // Limb leads per row, truncating: I 100, II -30 at row 300; I 0, II -30 at 171.
    EXPECT_EQ(a[300][BeatDetector::III], -130);
    EXPECT_EQ(a[300][BeatDetector::aVR], -35);
    EXPECT_EQ(a[300][BeatDetector::aVF], -80);
    EXPECT_EQ(a[300][BeatDetector::aVL], 115);
    EXPECT_EQ(a[171][BeatDetector::aVR], 15);
    EXPECT_EQ(a[171][BeatDetector::aVF], -30);
    // V1: -(I + II) div 3 of each frame, less its own baseline (-10): row 300
    // 0 - 33 + 10.
    EXPECT_EQ(a[300][BeatDetector::V1], -23);
    EXPECT_EQ(a[171][BeatDetector::V1], 10);
}

TEST(BeatDetector, SeedingReadsTheAnalysisBlock)
{
    struct Case
    {
        int pol, thr, hr;
        std::int32_t wantPol;
        int wantHr;
    };
    for (const Case &c : {Case{0xFF, 35, 0, -1, 72}, Case{0x80, 35, 0, 128, 72}, Case{1, 35, -5, 1, 72},
                          Case{1, 35, 301, 1, 72}, Case{1, 35, 90, 1, 90}}) {
        BeatDetector det;
        auto b = analysis(c.thr, c.pol, c.hr);
        EXPECT_EQ(det.seed(b.data()), c.wantHr);
        EXPECT_EQ(det.qrsPolarity, c.wantPol);
        EXPECT_EQ(det.threshold, 35.0f);
        EXPECT_EQ(det.initialThreshold, 35.0f);
        EXPECT_EQ(det.ergoDetectChannel, 7);
        EXPECT_EQ(det.liveHr, c.wantHr);
        EXPECT_EQ(det.refractory, 100);
        EXPECT_TRUE(det.testRunning);
    }
    BeatDetector det;
    auto b = analysis(35, 0xFF, 0);
    det.seed(b.data());
    const std::int64_t want[5] = {131071, 127321, 123571, 119821, 116071};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(det.beatPositions[i], want[i]);
    b[7142] = 0;
    b[7148] = 200; b[7149] = 0;   // onset 200, J 0x0102 = 258
    b[7150] = 2; b[7151] = 1;
    // Averages: I at 6144, II at 7168, V2 at 4096.
    b[6144 + 2 * 10] = 7;
    b[7168 + 2 * 10] = 0xFE; b[7168 + 2 * 10 + 1] = 0xFF;   // -2
    b[4096 + 2 * 439] = 9;
    det.seed(b.data());
    EXPECT_EQ(det.ergoDetectChannel, 4);
    EXPECT_EQ(det.ergoQrsOnset, 200);
    EXPECT_EQ(det.ergoJPoint, 258);
    EXPECT_EQ(det.averagedBeats[10][BeatDetector::I], 7);
    EXPECT_EQ(det.averagedBeats[10][BeatDetector::II], -2);
    EXPECT_EQ(det.averagedBeats[10][BeatDetector::III], -9);
    EXPECT_EQ(det.averagedBeats[10][BeatDetector::aVR], -2);
    EXPECT_EQ(det.averagedBeats[10][BeatDetector::aVF], -5);
    EXPECT_EQ(det.averagedBeats[10][BeatDetector::aVL], 8);
    EXPECT_EQ(det.averagedBeats[439][BeatDetector::V2], 9);
}

// Direct control of one block: the ring holds `values` of the detection lead
// (V5) from frame 0 on, the read position at 0 and 5,000 values waiting.
struct Block
{
    InputRingBuffer ring;
    BeatDetector det;
    std::vector<Detection> found;

    Block()
    {
        auto b = analysis(100);
        det.seed(b.data());
        det.armInitialSearch(ring);
        ring.count = 5000;
        det.onBeat = [this](std::int64_t f, bool initial) { found.push_back({f, initial}); };
    }
    void set(int frame, std::int32_t v)
    {
        const_cast<std::int32_t *>(ring.data())[((frame * 9 + 7) % N + N) % N] = v;
    }
    void fill(int from, int to, std::int32_t v)
    {
        for (int f = from; f < to; ++f)
            set(f, v);
    }
    void regular(float threshold)
    {
        det.initialBeatSearch = false;
        det.refractory = 0;
        det.threshold = threshold;
        det.initialThreshold = 0;
        det.beatPositions[0] = 0;
        det.beatPositions[1] = N - 2700;
    }
};

TEST(BeatDetector, InitialSearchBoundaries)
{
    // Threshold 80: the slope must pass 100 and an opposite one 40 nearby.
    struct Case
    {
        int rise, drop;
        bool locks;
    };
    for (const Case &c : {Case{100, 41, false}, Case{101, 40, false}, Case{101, 41, true}}) {
        Block blk;
        blk.det.threshold = 80;
        blk.det.refractory = 0;
        blk.fill(5, 10, c.rise);
        blk.fill(10, 200, c.rise - c.drop);
        blk.det.analyseBlock(blk.ring);
        EXPECT_EQ(blk.found.size(), c.locks ? 1u : 0u) << c.rise << " " << c.drop;
        EXPECT_EQ(blk.det.initialBeatSearch, !c.locks);
    }
}

TEST(BeatDetector, FiducialPointByPolarity)
{
    struct Case
    {
        int polarityByte;
        bool peakBefore;   // the largest value lies 50 frames before the slope
        std::int64_t want;
    };
    for (const Case &c : {Case{1, false, 20}, Case{0xFF, false, 30}, Case{0x80, false, 30}, Case{1, true, 0}}) {
        Block blk;
        auto b = analysis(80, c.polarityByte);
        blk.det.seed(b.data());
        blk.det.refractory = 0;
        blk.fill(5, 200, 101);
        blk.fill(10, 200, 60);
        blk.set(20, 150), blk.set(25, 150);     // equal maxima: the earlier
        blk.set(30, -150), blk.set(35, -150);   // equal minima: the earlier
        if (c.peakBefore)
            blk.set(-50, 1000);   // nothing later passes it: the slope's frame stays
        blk.det.analyseBlock(blk.ring);
        ASSERT_EQ(blk.found.size(), 1u);
        EXPECT_EQ(blk.found[0].frame, c.want) << c.polarityByte;
        EXPECT_EQ(blk.det.beatPositions[0], 9 * c.want);
        EXPECT_EQ(blk.det.beatPositions[1], 9 * c.want - 3750 + N);
    }
}

TEST(BeatDetector, RegularDetectionThresholdAndRefractory)
{
    // |D| equal to the working threshold is no beat, one above it is.
    for (int h : {100, 101}) {
        Block blk;
        blk.regular(100);
        blk.fill(5, 10, h);
        blk.det.analyseBlock(blk.ring);
        EXPECT_EQ(blk.found.size(), h == 101 ? 1u : 0u) << h;
    }
    // The refractory period after a regular beat counts from its fiducial point.
    for (int hr : {141, 140}) {
        Block blk;
        blk.regular(100);
        blk.det.liveHr = hr;
        blk.fill(5, 10, 1000);
        blk.det.analyseBlock(blk.ring);
        ASSERT_EQ(blk.found.size(), 1u);
        EXPECT_EQ(blk.det.refractory, (hr > 140 ? 160 : 200) + blk.found[0].frame - 5);
    }
    // ... and after the initial lock it is fixed.
    for (int hr : {141, 140}) {
        Block blk;
        blk.det.liveHr = hr;
        blk.det.threshold = 80;
        blk.det.refractory = 0;
        blk.fill(5, 10, 101);
        blk.fill(10, 200, 60);
        blk.det.analyseBlock(blk.ring);
        ASSERT_EQ(blk.found.size(), 1u);
        EXPECT_EQ(blk.det.refractory, (hr > 140 ? 140 : 200) - 5);
    }
}

TEST(BeatDetector, ThresholdAdaptsToSmallBeats)
{
    struct Case
    {
        float threshold, initial;
        int height;   // |D| of the beat, peakSlope = height div 2
        float want;
    };
    for (const Case &c : {Case{100, 0, 195, 98}, Case{100, 0, 197, 99}, Case{100, 0, 199, 99},
                          Case{100, 0, 200, 100}, Case{100, 0, 250, 100}, Case{30, 30, 50, 40},
                          Case{100, 132, 195, 99}}) {
        Block blk;
        blk.regular(c.threshold);
        blk.det.initialThreshold = c.initial;
        blk.fill(5, 10, c.height);
        blk.det.analyseBlock(blk.ring);
        ASSERT_EQ(blk.found.size(), 1u);
        EXPECT_EQ(blk.det.peakSlope, c.height / 2);
        EXPECT_EQ(blk.det.threshold, c.want) << c.height;
    }
}

TEST(BeatDetector, WorkingThresholdFallsDuringALongPause)
{
    // Strong beats for 20 s, 40 s without any, then beats whose slope (170)
    // lies below the stored threshold (200) and below its first lowering (180)
    // but above the second (162); and beats of amplitude 102 under a floor of
    // 175: steeper than half the lowered threshold (81), not than half the
    // floor.
    struct Case
    {
        int t1min, slope;
    };
    for (const Case &c : {Case{40, 170}, Case{165, 170}, Case{175, 170}, Case{175, 102}}) {
        const int t1min = c.t1min;
        Live run(analysis(200));
        run.det.thresholdMin = t1min;
        stream(run.det, run.ring, regular(150, 300, 10000), run.next, 10500);
        std::set<float> work;
        stream(run.det, run.ring, Generator{}, run.next, 20000, [&] { work.insert(run.det.workThreshold); });
        const float lowered = std::max(float(float(200 * 0.9L) * 0.9L), float(t1min));
        EXPECT_EQ(work, (std::set<float>{lowered, 180.0f, 200.0f})) << t1min;
        EXPECT_EQ(run.det.threshold, 200.0f);
        const size_t before = run.found.size();
        Generator late = regular(31000, 300, 60000);
        late.amplitude = c.slope;
        stream(run.det, run.ring, late, run.next, 30000);
        // Under a floor above their slope the beats are found by looking
        // back once the next one is overdue.
        ASSERT_GT(run.found.size(), before) << t1min << ", " << c.slope;
        EXPECT_EQ((run.found[before].frame - 31000) % 300, 0);
        if (t1min > c.slope) {
            EXPECT_GT(run.det.searchBackBeats, 0);
        }
    }
}

TEST(BeatDetector, AComplexInAPauseCountsWhenTheRhythmGoesOnAfterIt)
{
    // 100 a minute, then a pause in which a complex of seven tenths of the
    // beats' size comes: where nothing is due it may be noise, so it is a
    // beat only when the next beat comes an interval after it. Here the
    // beats come back one and a half intervals after it (it is no beat, and
    // none of the beats after it may be lost to it), or one interval after
    // it (it ended the pause).
    struct Case
    {
        int complexAfter, beatsAfterIt;   // frames: after the last beat, after the complex
        bool aBeat;
    };
    for (const Case &c : {Case{450, 450, false}, Case{600, 300, true}, Case{750, 300, true}}) {
        Live run(analysis(200));
        Generator beats = regular(150, 300, 6000), small;
        const std::int64_t complexAt = beats.beats.back() + c.complexAfter;
        small.amplitude = 700;
        small.beats = {complexAt};
        for (std::int64_t p = complexAt + c.beatsAfterIt; p < 12000; p += 300)
            beats.beats.push_back(p);
        for (std::int32_t fr[9], extra[9]; run.next < 12500; ++run.next) {
            beats.frame(run.next, fr);
            small.frame(run.next, extra);
            for (int w = 0; w < 9; ++w)
                fr[w] += extra[w];
            run.ring.appendFrame(fr);
            if (run.ring.count > 4724)
                while (run.det.analyseBlock(run.ring)) {
                }
        }
        std::vector<std::int64_t> want = beats.beats, found;
        if (c.aBeat)
            want.insert(std::upper_bound(want.begin(), want.end(), complexAt), complexAt);
        for (const Detection &d : run.found)
            found.push_back(d.frame);
        EXPECT_EQ(found, want) << c.complexAfter << ", " << c.beatsAfterIt;
    }
}

TEST(BeatDetector, LookingBackAfterAStallReadsNoReusedFrames)
{
    // The detector stands still a beat after the last one of a rhythm while
    // the writer fills the ring with the beats that follow a 6-s pause (on
    // every lead, as a real QRS is): the frames behind the read position now
    // hold those. Once it goes on, looking back into the pause must not take
    // them for beats in it.
    Live run(analysis(200));
    Generator gen = regular(150, 300, 10000);
    for (std::int64_t p = 15750; p < 60000; p += 300)
        gen.beats.push_back(p);
    bool stalled = false, full = false;
    for (std::int32_t fr[9]; run.next < 60500; ++run.next) {
        gen.frame(run.next, fr);
        std::fill(fr + 1, fr + 9, fr[7]);
        run.ring.appendFrame(fr);
        full = full || run.ring.count + 9 > InputRingBuffer::dropAbove;
        stalled = run.next >= 10575 && !full;
        if (run.ring.count > 4724 && !stalled)
            while (run.det.analyseBlock(run.ring)) {
            }
    }
    std::vector<std::int64_t> found;
    for (const Detection &d : run.found)
        found.push_back(d.frame);
    EXPECT_EQ(found, gen.beats);
}

struct Sounds : SoundOutput
{
    std::vector<int> resources;
    std::vector<std::pair<int, int>> beeps;
    void playResource(int id) override { resources.push_back(id); }
    void beep(int hz, int ms) override { beeps.push_back({hz, ms}); }
};

TEST(BeatDetector, DisplayPickAndTone)
{
    Block blk;
    blk.det.testRunning = false;
    Sounds snd;
    blk.det.sound = &snd;
    blk.det.beepOn = true;
    std::int32_t *r = const_cast<std::int32_t *>(blk.ring.data());
    const std::int32_t lead1[5] = {0, 5, -7, 3, 7};
    for (int f = 0; f < 5; ++f) {
        r[9 * f + 1] = lead1[f];
        r[9 * f + 2] = 0;
    }
    r[9 * 2] = 4;   // the recorder's beat mark in one frame
    blk.det.analyseBlock(blk.ring);
    EXPECT_EQ(blk.det.liveLeadValues[BeatDetector::I], -7);
    EXPECT_EQ(blk.det.lastMean[BeatDetector::I], 1);
    EXPECT_EQ(snd.beeps, (std::vector<std::pair<int, int>>{{440, 10}}));
    EXPECT_TRUE(snd.resources.empty());
    // I 5, II -2 in every frame.
    for (int f = 0; f < 5; ++f) {
        r[45 + 9 * f + 1] = 5;
        r[45 + 9 * f + 2] = -2;
    }
    r[45 + 9 * 1] = 4;
    blk.det.vistaMode = true;
    blk.det.analyseBlock(blk.ring);
    const std::int32_t *v = blk.det.liveLeadValues;
    EXPECT_EQ(v[BeatDetector::I], 5);
    EXPECT_EQ(v[BeatDetector::II], -2);
    EXPECT_EQ(v[BeatDetector::III], -7);
    EXPECT_EQ(v[BeatDetector::aVR], -1);
    EXPECT_EQ(v[BeatDetector::aVL], 6);
    EXPECT_EQ(v[BeatDetector::aVF], -4);
    EXPECT_EQ(v[BeatDetector::V1], -1);   // 0 - (5 - 2) div 3
    EXPECT_EQ(snd.resources, std::vector<int>{1});
    EXPECT_EQ(snd.beeps.size(), 1u);
}

TEST(BeatDetector, FiltersShapeOnlyTheDisplay)
{
    // The same stream with and without the display filters: identical
    // detections and averages; the display equals the three filters applied
    // independently in order.
    auto runOnce = [](bool filters, std::vector<std::int32_t> *display, Live &run) {
        run.det.notchOn = run.det.lowPassOn = run.det.highPassOn = filters;
        Generator gen = regular(150, 300, 8000);
        gen.leadIAtRow300 = 50;
        std::int64_t next = 0;
        run.det.onAverages = [] {};
        for (; next < 8600; ++next) {
            std::int32_t fr[9];
            gen.frame(next, fr);
            run.ring.appendFrame(fr);
            if (run.ring.count > 4724)
                while (true) {
                    const bool more = run.det.analyseBlock(run.ring);
                    if (run.det.blockReady())
                        display->push_back(run.det.liveLeadValues[BeatDetector::V5]);
                    if (!more)
                        break;
                }
        }
    };
    Live plain(analysis(200)), filtered(analysis(200));
    std::vector<std::int32_t> d0, d1;
    runOnce(false, &d0, plain);
    runOnce(true, &d1, filtered);
    ASSERT_EQ(plain.found.size(), filtered.found.size());
    for (size_t i = 0; i < plain.found.size(); ++i)
        EXPECT_EQ(plain.found[i].frame, filtered.found[i].frame);
    EXPECT_EQ(0, std::memcmp(plain.det.averagedBeats, filtered.det.averagedBeats, sizeof plain.det.averagedBeats));
    EXPECT_NE(d0, d1);

    // Reference: the generator's V5 column through band-stop, low-pass,
    // high-pass, then the block pick.
    Generator gen = regular(150, 300, 8000);
    gen.leadIAtRow300 = 50;
    IirState a, b, c;
    std::int32_t mean = 0;
    std::vector<std::int32_t> ref;
    for (size_t blkNo = 0; blkNo < d1.size(); ++blkNo) {
        std::int32_t x[5];
        for (int f = 0; f < 5; ++f) {
            std::int32_t fr[9];
            gen.frame(std::int64_t(blkNo) * 5 + f, fr);
            std::int32_t v = fr[7] - (fr[1] + fr[2]) / 3;
            v = iirStep(DefaultFilter50Coeffs, a, v);
            v = iirStep(DefaultFilter35Coeffs, b, v);
            x[f] = iirStep(DefaultFilterHPCoeffs, c, v);
        }
        std::int32_t pick = x[0];
        std::int64_t sum = x[0];
        for (int f = 1; f < 5; ++f) {
            sum += x[f];
            if (std::llabs(std::int64_t(x[f]) - mean) > std::llabs(std::int64_t(pick) - mean))
                pick = x[f];
        }
        mean = std::int32_t(sum / 5);
        ref.push_back(pick);
    }
    EXPECT_EQ(d1, ref);
}

TEST(BeatDetector, PercentLabels)
{
    BeatDetector det;
    det.liveHr = 100;
    det.targetHr = 150;
    det.restHr = 80;
    EXPECT_EQ(det.targetPercent(), 67);
    det.inRecovery = true;
    EXPECT_EQ(det.targetPercent(), 125);
    det.restHr = 0;
    EXPECT_EQ(det.targetPercent(), -1);
    det.inRecovery = false;
    det.targetHr = 0;
    EXPECT_EQ(det.targetPercent(), -1);
    det.targetHr = 200;
    det.liveHr = 1;
    EXPECT_EQ(det.targetPercent(), 0);   // 0.5 rounds to even
}

} // namespace

#include "stress/stressengine.h"
#include "stress/stressinterfaces.h"

#include <algorithm>

namespace {

TEST(BeatAnalyser, DelegatesToTheDetector)
{
    BeatAnalyser beats;
    auto b = analysis(35, 1, 60);
    EXPECT_EQ(beats.seed(b.data(), int(b.size()), true), 60);
    EXPECT_EQ(beats.detector().beatPositions[0], 4500);
    EXPECT_EQ(beats.detector().beatPositions[1], 4500 - 4500);
    // A short analysis (a stored 12-lead recording) reads zeros beyond its end.
    EXPECT_EQ(beats.seed(b.data(), 6000, false), 72);
    EXPECT_EQ(beats.detector().beatPositions[0], 131071);
    EXPECT_EQ(beats.detector().threshold, 0.0f);
    InputRingBuffer ring;
    ring.count = 4544 + 45;
    EXPECT_FALSE(beats.analyseBeats(ring));
    EXPECT_TRUE(beats.blockConsumed());
    EXPECT_EQ(ring.count, 4544);
    EXPECT_FALSE(beats.analyseBeats(ring));
    EXPECT_FALSE(beats.blockConsumed());
}

// The engine's live values a second at a time: the seeded rate is no
// measurement, a detected beat within the last ten seconds is; ten seconds
// without one give "no value" again, never the last rate or ST.
TEST(BeatAnalyser, LiveValuesOnlyWhileBeatsAreDetected)
{
    struct QuietHost : StressHost {
        void sendErgometerLoad(int) override {}
        void storeSnapshot(int, int) override {}
    } host;
    StressEngine engine(host);
    BeatAnalyser beats;
    EXPECT_EQ(beats.seed(analysis(200).data(), 65536, false), 72);
    InputRingBuffer ring;
    BeatDetector &det = beats.detector();
    det.armInitialSearch(ring);
    const Generator gen = regular(150, 300, 500 * 20);   // 100 a minute for 20 s, then a flat line
    std::int64_t next = 0;
    std::vector<int> hr;
    std::vector<std::int16_t> st;
    for (int second = 1; second <= 34; ++second) {
        stream(det, ring, gen, next, 500);
        beats.updateLive(engine);
        hr.push_back(engine.liveHr);
        st.push_back(engine.currentSt[BeatDetector::V5]);
    }
    // The first second holds the refractory start and the initial lock: no
    // regular beat yet, so no value although the seeded rate is 72.
    EXPECT_EQ(hr[0], StressEngine::noHr);
    EXPECT_EQ(st[0], StressEngine::noSt);
    const auto firstRate = std::find_if(hr.begin(), hr.end(), [](int v) { return v != StressEngine::noHr; });
    ASSERT_NE(firstRate, hr.end());
    const size_t first = size_t(firstRate - hr.begin());
    EXPECT_LE(first, 4u);
    for (size_t i = 0; i < first; ++i)
        EXPECT_EQ(st[i], StressEngine::noSt) << i;
    for (size_t i = first; i < 20; ++i) {
        EXPECT_GE(hr[i], 72) << i;
        EXPECT_TRUE(StressEngine::measuredSt(st[i])) << i;
    }
    EXPECT_EQ(hr[first + 12], 100);
    // The beats ended at 20 s of stream: ten seconds after the last one
    // the values are gone.
    EXPECT_EQ(hr.back(), StressEngine::noHr);
    EXPECT_EQ(st.back(), StressEngine::noSt);
}

} // namespace
