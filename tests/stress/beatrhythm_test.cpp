// The stress test's detector on rhythms made of the real recording's beats:
// exercise tests up to 220 a minute, premature ventricular beats, a record of
// small beats and electrode-motion artefacts between the beats. Every planned
// beat must be found within 150 ms and the shown rate must follow the plan.
#include "support/realrhythm.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <random>
#include <sstream>

using namespace realrhythm;

namespace {

// A rate plan: beats a minute at times in seconds, straight between them.
struct RatePoint
{
    double t, bpm;
};

double rateAt(const std::vector<RatePoint> &plan, double t)
{
    if (t <= plan.front().t)
        return plan.front().bpm;
    for (size_t i = 1; i < plan.size(); ++i)
        if (t <= plan[i].t) {
            if (plan[i].t == plan[i - 1].t)
                return plan[i].bpm;
            return plan[i - 1].bpm + (plan[i].bpm - plan[i - 1].bpm) * (t - plan[i - 1].t) / (plan[i].t - plan[i - 1].t);
        }
    return plan.back().bpm;
}

// Beat times (frames) of a plan: each interval at the planned rate of its start.
std::vector<double> beatTimes(const std::vector<RatePoint> &plan)
{
    std::vector<double> out;
    for (double t = 0.4; t < plan.back().t; t += 60.0 / rateAt(plan, t))
        out.push_back(t * 500);
    return out;
}

struct Exercise
{
    const char *name;
    std::vector<RatePoint> plan;
    double stepAt = -1;   // seconds; the shown rate climbs 2 a beat after a step
};

const Exercise exercises[] = {
    {"ramp 80-220-100 in 3 + 2.5 min", {{0, 80}, {20, 80}, {200, 220}, {350, 100}, {370, 100}}},
    {"ramp 80-220-100 in 5 + 4 min", {{0, 80}, {20, 80}, {320, 220}, {340, 220}, {580, 100}, {600, 100}}},
    {"ramp 80-220-100 in 8 + 5 min", {{0, 80}, {20, 80}, {500, 220}, {800, 100}, {810, 100}}},
    {"step 90 to 180", {{0, 90}, {40, 90}, {40, 180}, {120, 180}}, 40},
    {"plateau at 200", {{0, 80}, {20, 80}, {200, 200}, {380, 200}, {530, 100}, {550, 100}}},
};

TEST(BeatRhythm, ExerciseRateIsFollowedTo220)
{
    REQUIRE_RECORD();
    const Record &r = record();
    int variant = 0;
    for (const Exercise &ex : exercises)
        for (const LeadMap &map : leadMaps) {
            // A different beat of the record for each run.
            const size_t beatIndex = 3 + size_t(variant * 7) % (r.anchors.size() - 6);
            ++variant;
            const Shape shape = mapped(cutBeat(r, beatIndex), map);
            const std::vector<double> times = beatTimes(ex.plan);
            std::vector<Planned> beats;
            for (double t : times)
                beats.push_back({t, &shape});
            const auto frames = render(beats, long(ex.plan.back().t * 500), r.rr);
            const StreamRun run = detect(frames, restingAnalysis(frames));
            const std::string what = std::string(ex.name) + ", " + map.name + ", beat " + std::to_string(beatIndex);

            const Match m = match(times, run.found, run.processed);
            EXPECT_GT(m.counted, int(times.size()) - 20) << what;
            EXPECT_EQ(m.missed, 0) << what << ": first missed at " << (m.missedAt.empty() ? 0 : m.missedAt[0] / 500)
                                   << " s";
            EXPECT_EQ(m.added, 0) << what;

            ASSERT_GE(run.found.size(), 10u) << what;
            const double tenth = double(run.found[9]) / 500;
            int off = 0;
            std::string firstOff;
            int previous = 0;
            for (auto [second, shown] : run.shown) {
                if (second <= tenth)
                    continue;
                const double want = rateAt(ex.plan, double(second));
                bool ok = std::abs(shown - want) <= 3;
                // After a step the shown rate moves 2 a beat: it must climb
                // without pause and arrive within (180 - 90) / 2 beats.
                if (!ok && ex.stepAt >= 0 && second > ex.stepAt && second <= ex.stepAt + 17)
                    ok = shown >= previous && shown <= want + 3;
                previous = shown;
                if (!ok && off++ == 0)
                    firstOff = "at " + std::to_string(second) + " s shown " + std::to_string(shown) + ", planned " +
                               std::to_string(want);
            }
            EXPECT_EQ(off, 0) << what << ": " << firstOff;
        }
}

// Premature ventricular beats: wide, of the other direction and taller than
// the record's normal beat in each lead, or of an axis of their own (small on
// the leads across it, the detection lead excepted), with a T wave of their
// own (large, late and of the QRS's opposite sign).
struct Ectopy
{
    const char *name;
    int every;          // 2: bigeminy, 3: trigeminy
    double bpm;         // the sinus rate
    double coupling;    // ms after the beat before
    double gain, qrsMs, tGain, tPeakMs;
    std::array<double, 8> leads = {1, 1, 1, 1, 1, 1, 1, 1};
};

TEST(BeatRhythm, PrematureBeatsAreCounted)
{
    REQUIRE_RECORD();
    const Record &r = record();
    const Shape normal = cutBeat(r, 5);
    for (const Ectopy &e : {Ectopy{"bigeminy", 2, 75, 350, 1.8, 140, 0.6, 320},
                            Ectopy{"bigeminy", 2, 96, 400, 1.5, 160, 0.8, 360},
                            Ectopy{"bigeminy", 2, 96, 420, 1.2, 120, 0.5, 300},
                            Ectopy{"bigeminy", 2, 60, 450, 2.2, 130, 0.5, 300},
                            Ectopy{"trigeminy", 3, 75, 380, 1.6, 150, 0.7, 340},
                            Ectopy{"trigeminy", 3, 90, 450, 2.0, 140, 0.6, 320},
                            Ectopy{"trigeminy", 3, 110, 350, 1.4, 120, 0.6, 280},
                            // Of an axis of their own: small on the leads across it.
                            Ectopy{"bigeminy, small on two leads", 2, 75, 400, 1.5, 140, 0.6, 320,
                                   {0.25, 1, 1, 1, 0.3, 1, 1, 1}},
                            Ectopy{"trigeminy, small on three leads", 3, 90, 420, 1.8, 150, 0.6, 320,
                                   {0.3, 1, 0.3, 1, 1, 0.3, 1, 1}},
                            Ectopy{"bigeminy, small on the limb leads", 2, 60, 450, 1.2, 130, 0.5, 300,
                                   {0.4, 0.4, 1, 1, 1, 1, 1, 1}}}) {
        const Shape ectopic = ventricularBeat(normal, e.gain, e.qrsMs, e.tGain, e.tPeakMs, e.leads);
        const double rr = 30000 / e.bpm;
        // Ten seconds of sinus rhythm (the resting analysis), then two minutes
        // in which every `every`-th beat is ectopic; the sinus beat it comes
        // before does not conduct, so the next one comes two sinus intervals
        // after the beat before the ectopic one (a compensatory pause).
        std::vector<Planned> beats;
        std::vector<double> times;
        int n = 0;
        for (double t = 200; t < 130 * 500; ++n) {
            beats.push_back({t, &normal});
            times.push_back(t);
            if (t > 10 * 500 && n % (e.every - 1) == 0) {
                beats.push_back({t + e.coupling / 2, &ectopic, true});
                times.push_back(t + e.coupling / 2);
                t += 2 * rr;
            } else {
                t += rr;
            }
        }
        const auto frames = render(beats, 130 * 500, r.rr);
        const StreamRun run = detect(frames, restingAnalysis(frames));
        std::ostringstream what;
        what << e.name << " at " << e.bpm << "/min, coupled " << e.coupling << " ms";
        const Match m = match(times, run.found, run.processed);
        EXPECT_GT(m.counted, 100) << what.str();
        EXPECT_EQ(m.missed, 0) << what.str() << ": first missed at "
                               << (m.missedAt.empty() ? 0 : m.missedAt[0] / 500) << " s";
        EXPECT_EQ(m.added, 0) << what.str();
        // Each is found when it comes (the beat mark, the tone and the rate
        // go with it), not by looking back once the next beat is overdue.
        EXPECT_EQ(lateReports(run, times, 100), 0) << what.str();

        // The rate: every beat counts, so it is the sinus rate. In bigeminy
        // four intervals are two whole cycles; in trigeminy they hold a
        // varying part of a cycle and the shown rate swings about it.
        double sum = 0;
        int seconds = 0, lowest = 1000, highest = 0;
        for (auto [second, shown] : run.shown)
            if (second > 20) {
                sum += shown;
                ++seconds;
                lowest = std::min(lowest, shown);
                highest = std::max(highest, shown);
            }
        ASSERT_GT(seconds, 60);
        if (e.every == 2) {
            EXPECT_GE(lowest, e.bpm - 3) << what.str();
            EXPECT_LE(highest, e.bpm + 3) << what.str();
        } else {
            EXPECT_NEAR(sum / seconds, e.bpm, 3) << what.str();
            EXPECT_GE(lowest, e.bpm * 0.85) << what.str();
            EXPECT_LE(highest, e.bpm * 1.15) << what.str();
        }
    }
}

// Beats too small for the threshold's floors, found by looking back once
// they are overdue: a quarter of the record's size, a whole record of them,
// the resting analysis made of it, on the leads as recorded and with V1 and
// V6 as detection leads; a record whose beats shrink to a quarter after the
// analysis was made of full-size ones; a tenth of the size (less than half
// the floors: only half the last beat's slope finds them); a low QRS with T
// waves of the usual size, which looking back must not take; and sinus
// pauses of 2.5 s after every eighth beat, which must not delay the beats
// after them. Each is shown (mark, tone, rate) little more than half an
// interval after it came.
TEST(BeatRhythm, SmallBeatsAreFoundOnceSeeded)
{
    REQUIRE_RECORD();
    const Record &r = record();
    struct Case
    {
        size_t index;
        const LeadMap *map;
        bool seededSmall;
        double size;
        double tGain;   // 4 with a quarter: the T wave keeps the full-size beat's size
        double pause = 0;   // seconds, after every eighth beat from 15 s on
    };
    for (const Case &c : {Case{4, &leadMaps[0], true, 0.25, 1}, Case{21, &leadMaps[2], true, 0.25, 1},
                          Case{9, &leadMaps[0], false, 0.25, 1}, Case{14, &leadMaps[3], false, 0.25, 1},
                          Case{9, &leadMaps[0], true, 0.1, 1}, Case{4, &leadMaps[0], true, 0.25, 4},
                          Case{14, &leadMaps[3], true, 0.25, 4}, Case{4, &leadMaps[0], true, 0.25, 1, 2.5},
                          Case{14, &leadMaps[3], true, 0.25, 4, 2.5}}) {
        const Shape full = mapped(cutBeat(r, c.index), *c.map);
        const Shape small = withTallT(reshaped(full, c.size, 1.0), c.tGain);
        std::vector<Planned> beats;
        std::vector<double> times;
        int n = 0;
        for (double t = 200; t < 120 * 500; ++n) {   // 75 a minute
            beats.push_back({t, c.seededSmall || t > 15 * 500 ? &small : &full});
            times.push_back(t);
            t += c.pause > 0 && t > 15 * 500 && n % 8 == 7 ? c.pause * 500 : 400;
        }
        const auto frames = render(beats, 120 * 500, r.rr);
        const StreamRun run = detect(frames, restingAnalysis(frames));
        std::ostringstream what;
        what << c.index << ", " << c.map->name << (c.seededSmall ? ", seeded small" : ", seeded full") << ", x" << c.size
             << ", T x" << c.tGain << (c.pause > 0 ? ", pauses" : "");
        const Match m = match(times, run.found, run.processed);
        EXPECT_GT(m.counted, int(times.size()) - 10) << what.str();
        EXPECT_EQ(m.missed, 0) << what.str();
        EXPECT_EQ(m.added, 0) << what.str() << ": " << m.firstAdded(times);
        EXPECT_EQ(lateReports(run, times, 400 / 2 + 60), 0) << what.str();
        if (c.pause > 0)
            continue;   // the shown rate after a pause: the four-interval window's rule
        ASSERT_GE(run.found.size(), 10u);
        int off = 0;
        for (auto [second, shown] : run.shown)
            if (second > double(run.found[9]) / 500 && second > 20)
                off += std::abs(shown - 75) > 3;
        EXPECT_EQ(off, 0) << what.str();
    }
}

// Electrode-motion artefacts between the beats: narrow spikes (a 12-ms
// triangle) and baseline jumps (a step that returns over 200 ms), one in
// every interval at a random place from 60 ms after a beat to 60 ms before
// the next, random sign, on every lead at the lead's QRS size over
// 10^(SNR/20) (signal: the QRS peak-to-peak of the lead; noise: the
// artefact's height).
struct Artefact
{
    double at;      // frame
    double height;  // in units of each lead's QRS peak-to-peak
    bool jump;
};

std::vector<Frame> withArtefacts(std::vector<Frame> frames, const Shape &shape, const std::vector<Artefact> &list)
{
    const std::array<double, 8> qrs = qrsPeakToPeak(shape, 30);
    for (const Artefact &a : list) {
        const long start = std::lround(a.at);
        for (long d = 0; d < (a.jump ? 600 : 6); ++d) {
            if (start + d >= long(frames.size()))
                break;
            const double shapeAt = a.jump ? std::exp(-double(d) / 100) : 1 - std::abs(d - 2.5) / 3.5;
            for (int l = 0; l < 8; ++l)
                frames[size_t(start + d)][size_t(l)] += std::int32_t(std::lround(a.height * qrs[size_t(l)] * shapeAt));
        }
    }
    return frames;
}

TEST(BeatRhythm, ArtefactsCostNoTrueBeat)
{
    REQUIRE_RECORD();
    const Record &r = record();
    const Shape shape = cutBeat(r, 8);
    std::printf("SNR dB\tbeats\tmissed\tadded\n");
    for (double snr : {24.0, 18.0, 12.0, 6.0}) {
        int beatsAll = 0, missedAll = 0, addedAll = 0;
        for (unsigned seed : {1u, 2u, 3u}) {
            std::mt19937 rng(seed);
            const double rr = 30000.0 / (80 + 20 * seed);   // 100, 120 and 140 a minute
            std::vector<Planned> beats;
            std::vector<double> times;
            std::vector<Artefact> artefacts;
            const double height = std::pow(10.0, -snr / 20);
            for (double t = 200; t < 240 * 500; t += rr) {
                beats.push_back({t, &shape});
                times.push_back(t);
                if (t > 10 * 500) {   // the resting analysis sees a clean record
                    std::uniform_real_distribution<double> where(t + 30, t + rr - 30);
                    const bool jump = rng() % 2 == 1;
                    artefacts.push_back({where(rng), rng() % 2 ? height : -height, jump});
                }
            }
            const auto clean = render(beats, 240 * 500, r.rr);
            const auto frames = withArtefacts(clean, shape, artefacts);
            const StreamRun run = detect(frames, restingAnalysis(clean));
            const Match m = match(times, run.found, run.processed);
            beatsAll += m.counted;
            missedAll += m.missed;
            addedAll += m.added;
        }
        std::printf("%.0f\t%d\t%d\t%d\n", snr, beatsAll, missedAll, addedAll);
        RecordProperty("snr" + std::to_string(int(snr)) + "_missed", missedAll);
        RecordProperty("snr" + std::to_string(int(snr)) + "_added", addedAll);
        ASSERT_GT(beatsAll, 1000);
        if (snr >= 12)
            EXPECT_EQ(missedAll, 0) << snr << " dB";
        if (snr == 12)
            EXPECT_LT(addedAll * 100, beatsAll) << snr << " dB";
        // At 6 dB artefacts as steep as the beats are taken for beats, but
        // they hide hardly any, and what lies in the 200 ms after a beat and
        // rises at less than half its slope is not taken.
        if (snr == 6) {
            EXPECT_LT(missedAll * 100, beatsAll) << snr << " dB";
            EXPECT_LT(addedAll * 10, beatsAll) << snr << " dB";
        }
    }
}

// Spikes before every third beat, sized against the QRS's typical slope on
// the detection lead (which the resting analysis gives as twice its
// threshold): at 90 a minute two and a half times as steep as the beats and
// 230 to 380 ms ahead of them, so that they are taken for beats, and the
// false detection must not hide the beat after it; at 150 a minute three
// quarters as steep and 80 to 380 ms ahead, where they must cost no beat.
TEST(BeatRhythm, FalseDetectionHidesNoBeat)
{
    REQUIRE_RECORD();
    const Record &r = record();
    const Shape shape = cutBeat(r, 12);
    struct Case
    {
        double bpm, steepness, nearest;   // nearest: frames ahead of the beat
    };
    for (const Case &c : {Case{90, 2.5, 115}, Case{150, 0.75, 40}}) {
        const double bpm = c.bpm, rr = 30000 / bpm;
        std::vector<Planned> beats;
        std::vector<double> times;
        for (double t = 200; t < 120 * 500; t += rr) {
            beats.push_back({t, &shape});
            times.push_back(t);
        }
        const auto clean = render(beats, 120 * 500, r.rr);
        const auto analysis = restingAnalysis(clean);
        const int lead = analysis[7142] == 1 ? 6 : 3;
        double lo = 0, hi = 0;
        for (int d = -30; d <= 30; ++d) {
            lo = std::min(lo, shape.value(lead, d));
            hi = std::max(hi, shape.value(lead, d));
        }
        // The spike's 20-ms rise is 6/7 of its height.
        const double height = c.steepness * 2 * (analysis[7140] | analysis[7141] << 8) / (hi - lo) * 7 / 6;
        std::vector<Artefact> spikes;
        for (size_t n = 0; n < times.size(); ++n) {
            const double before = c.nearest + 10 * double(n % std::size_t((200 - c.nearest) / 10));
            if (times[n] > 10 * 500 && n % 3 == 0 && before < rr - 40)
                spikes.push_back({times[n] + rr - before, n % 2 ? height : -height, false});
        }
        const StreamRun run = detect(withArtefacts(clean, shape, spikes), analysis);
        const Match m = match(times, run.found, run.processed);
        EXPECT_GT(m.counted, 150) << bpm;
        EXPECT_EQ(m.missed, 0) << bpm << ": first missed at " << (m.missedAt.empty() ? 0 : m.missedAt[0] / 500)
                               << " s";
        // At 90 a minute the spikes are taken: what follows a false detection
        // is what is tested. At 150 they lie within 200 ms after a beat or
        // ahead of the next, steeper one.
        if (bpm == 90)
            EXPECT_GT(m.added, 5) << bpm;
        EXPECT_LE(m.added, int(spikes.size())) << bpm;
    }
}

// At ordinary rates the detector finds, averages and measures what it did
// before beats could come sooner than 400 ms: the record looped for three
// minutes, its leads as recorded, swapped and inverted, seeded by the
// recorder's resting analysis; digests of the beats' frames, the final
// averaged beats and the ST levels, taken before that change.
std::uint64_t fnv(std::uint64_t h, std::int64_t v)
{
    for (int i = 0; i < 8; ++i) {
        h ^= std::uint64_t(v >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
    }
    return h;
}

TEST(BeatRhythm, OrdinaryRecordKeepsItsBeatsAveragesAndSt)
{
    REQUIRE_RECORD();
    const Record &r = record();
    struct Want
    {
        std::uint64_t beats, averages;
        std::array<int, 12> st;
    };
    const Want wants[] = {
        {0xdb3209a0897e86d3ull, 0x37b3895e41e22f37ull, {-2, 3, 6, 0, -4, 4, -9, -12, -13, -6, 0, 0}},
        {0xdb3209a0897e86d3ull, 0x36bc2e99dc361fbaull, {-2, 3, 6, 0, -4, 4, -9, 0, -13, -6, -12, 0}},
        {0x655e7cd82f11ad7bull, 0x6d690a5ddc69035cull, {-3, 3, 6, 0, -4, 4, -12, -9, -13, -6, 0, 0}},
        {0xdb3209a0897e86d3ull, 0xf6dda9126a0e6f20ull, {2, -3, -6, 0, 4, -4, 9, 12, 13, 6, 0, 0}},
    };
    int i = 0;
    for (const LeadMap &map : leadMaps) {
        std::vector<Frame> frames;
        for (int loop = 0; loop < 5; ++loop)
            for (const Frame &f : r.frames) {
                Frame g;
                for (int l = 0; l < 8; ++l)
                    g[size_t(l)] = map.sign * f[size_t(map.from[size_t(l)])];
                frames.push_back(g);
            }
        std::uint64_t beats = 14695981039346656037ull, averages = beats;
        std::array<int, 12> st{};
        const StreamRun run = detect(frames, restingAnalysis(frames), [](sirmon::BeatDetector &det) { det.stPoint = 25; });
        for (std::int64_t f : run.found)
            beats = fnv(beats, f);
        beats = fnv(beats, std::int64_t(run.found.size()));
        for (auto [second, shown] : run.shown)
            beats = fnv(beats, shown);
        averages = fnv(averages, std::int64_t(run.averagesDigest));
        for (int l = 0; l < 12; ++l)
            st[size_t(l)] = run.st[size_t(l)];
        const Want &w = wants[i++];
        EXPECT_EQ(beats, w.beats) << map.name;
        EXPECT_EQ(averages, w.averages) << map.name;
        EXPECT_EQ(st, w.st) << map.name;
    }
}

} // namespace
