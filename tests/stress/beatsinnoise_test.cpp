// The stress test's detector where a patient on a bicycle gives it noise and
// where the rhythm gives it waves that are no QRS: rhythms made of the real
// recording's beats with electrode-motion and muscle noise at the noise
// stress test's levels, asystoles under noise, and T and flutter waves after
// premature ventricular beats, in bigeminy and in long pauses. Every planned
// beat must be found within 150 ms, nothing else may be, and the shown rate
// must follow the plan.
#include "support/ecgnoise.h"
#include "support/realrhythm.h"

#include "stress/stressengine.h"
#include "stress/stressinterfaces.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <sstream>

using namespace realrhythm;

namespace {

// Beats of `shape` at `bpm` a minute, straight from `bpm` to `toBpm` when
// that is given, from 0.4 s to `seconds`.
std::vector<double> steadyTimes(double seconds, double bpm, double toBpm = 0)
{
    std::vector<double> out;
    for (double t = 0.4; t < seconds; t += 60 / (toBpm > 0 ? bpm + (toBpm - bpm) * t / seconds : bpm))
        out.push_back(t * 500);
    return out;
}

std::vector<Planned> allOf(const std::vector<double> &times, const Shape &shape)
{
    std::vector<Planned> out;
    for (double t : times)
        out.push_back({t, &shape});
    return out;
}

// Seconds whose shown rate lies more than a tenth off the planned rate, from
// the tenth detection and 20 s on.
int secondsOff(const StreamRun &run, const std::function<double(double)> &planned)
{
    if (run.found.size() < 10)
        return int(run.shown.size());
    int off = 0;
    for (auto [second, shown] : run.shown)
        if (second > 20 && second > double(run.found[9]) / 500)
            off += std::abs(shown - planned(double(second))) > 0.1 * planned(double(second));
    return off;
}

// `times` of `shape` for `seconds` with noise of `kind` at `snr` on every
// lead from 10 s on (the resting analysis is made of the clean start),
// through the detector, against the plan.
struct NoisyRun
{
    StreamRun run;
    Match match;
};
NoisyRun noisyRun(const std::vector<double> &times, const Shape &shape, double seconds, ecgnoise::Kind kind, double snr,
                  std::uint32_t seed)
{
    const auto clean = render(allOf(times, shape), long(seconds * 500), record().rr);
    const auto noisy = ecgnoise::atSnr(clean, kind, snr, shape, seed, 5000);
    NoisyRun out{detect(noisy, restingAnalysis(clean)), {}};
    out.match = match(times, out.run.found, out.run.processed);
    return out;
}

// A noise level's figures summed over a table of rhythms, and the first
// rhythm that was off.
struct Tally
{
    int beats = 0, missed = 0, added = 0, off = 0;
    std::string firstOff;
    void add(const Match &m, int secondsOff, const std::string &rhythm)
    {
        beats += m.counted;
        missed += m.missed;
        added += m.added;
        off += secondsOff;
        if (m.missed + m.added + secondsOff > 0 && firstOff.empty())
            firstOff = rhythm + ": missed " + std::to_string(m.missed) + ", added " + std::to_string(m.added) + ", " +
                       std::to_string(secondsOff) + " s off";
    }
};

// Noise of the noise stress test's levels (24 to 6 dB against each lead's
// QRS) from 10 s on, after the quiet seconds the resting analysis was made of,
// at rates from 60 to 200 a minute and on a ramp from 60 to 200, with
// different beats of the record and the leads as recorded, with the large
// V2 as detection lead and inverted. Down to 12 dB not one beat in a hundred
// may be missed or added and the shown rate must stay within a tenth of the
// true one at every second.
TEST(BeatRhythm, NoiseIsNoBeat)
{
    REQUIRE_RECORD();
    const Record &r = record();
    struct Plan
    {
        double bpm, toBpm;
    };
    const Plan plans[] = {{60, 0}, {80, 0}, {100, 0}, {120, 0}, {150, 0}, {180, 0}, {200, 0}, {60, 200}};
    const LeadMap *maps[] = {&leadMaps[0], &leadMaps[1], &leadMaps[3]};
    constexpr double seconds = 120;
    std::printf("noise\tSNR dB\tbeats\tmissed\tadded\tseconds off 10%%\n");
    for (const ecgnoise::Kind kind : {ecgnoise::Kind::ElectrodeMotion, ecgnoise::Kind::Muscle})
        for (const double snr : {24.0, 18.0, 12.0, 6.0}) {
            Tally t;
            for (size_t i = 0; i < std::size(plans); ++i) {
                const Plan &p = plans[i];
                const size_t beatIndex = 3 + i * 5 % (r.anchors.size() - 6);
                const Shape shape = mapped(cutBeat(r, beatIndex), *maps[i % 3]);
                const std::vector<double> times = steadyTimes(seconds, p.bpm, p.toBpm);
                const std::uint32_t seed = std::uint32_t(1000 * int(kind) + 100 * int(snr) + int(i));
                const NoisyRun n = noisyRun(times, shape, seconds, kind, snr, seed);
                const int o = secondsOff(n.run, [&](double at) {
                    return p.toBpm > 0 ? p.bpm + (p.toBpm - p.bpm) * at / seconds : p.bpm;
                });
                std::ostringstream rhythm;
                rhythm << p.bpm << (p.toBpm > 0 ? "-" + std::to_string(int(p.toBpm)) : std::string()) << "/min, "
                       << maps[i % 3]->name;
                t.add(n.match, o, rhythm.str());
            }
            const int beats = t.beats, missed = t.missed, added = t.added, off = t.off;
            const std::string worst = t.firstOff;
            std::printf("%s\t%.0f\t%d\t%d\t%d\t%d\n", ecgnoise::name(kind), snr, beats, missed, added, off);
            const std::string key = std::string(kind == ecgnoise::Kind::Muscle ? "muscle" : "em") +
                                    std::to_string(int(snr)) + "db_";
            RecordProperty(key + "missed", missed);
            RecordProperty(key + "added", added);
            RecordProperty(key + "seconds_off", off);
            ASSERT_GT(beats, 1500);
            const std::string what = std::string(ecgnoise::name(kind)) + " at " + std::to_string(int(snr)) +
                                     " dB; first case off: " + worst;
            if (snr >= 12) {
                EXPECT_LE(added * 100, beats) << what;
                EXPECT_LE(missed * 100, beats) << what;
                EXPECT_EQ(off, 0) << what;
            } else {
                // Beyond the required levels noise as steep as the beats costs
                // beats, but it is not counted as beats, and the shown rate
                // is off for less than half a minute of the 800 s looked at.
                EXPECT_LE(added * 20, beats) << what;
                EXPECT_LE(missed * 5, beats) << what;
                EXPECT_LE(off, 25) << what;
            }
        }
}

// The rate the window shows for `times` at each second: the rate of the last
// four intervals, followed by at most 2/min a beat; 0 before the fifth beat.
std::function<double(double)> rateShownFor(const std::vector<double> &times)
{
    std::vector<std::pair<double, double>> steps;   // (frame, shown from then on)
    double shown = 0;
    for (size_t i = 4; i < times.size(); ++i) {
        const double raw = std::round(120000 / (times[i] - times[i - 4]));
        shown = i == 4 || std::abs(shown - raw) <= 2 ? raw : shown + (shown < raw ? 2 : -2);
        steps.push_back({times[i], shown});
    }
    return [steps](double second) {
        double at = 0;
        for (auto [frame, rate] : steps)
            if (frame <= second * 500)
                at = rate;
        return at;
    };
}

// Sinus pauses of 2 to 3 s every fifth to ninth beat at 60 to 90 a minute,
// with electrode-motion or muscle noise all the time from 10 s on: the
// threshold falls for the overdue beat while the noise goes on, and what the
// noise throws up in the pause is no beat. The shown rate is held to the rate
// the window's rule makes of the planned beats (the pause drags it down for
// four beats, 2/min a beat), within a tenth at every second. Further draws of
// electrode-motion noise at 12 dB (the draw added to each rhythm's seed) are
// rows of their own: in these a burst in a pause came up as steep, as large
// and as QRS-like on the detection lead as a beat, now and then.
TEST(BeatRhythm, NoiseInSinusPausesIsNoBeat)
{
    REQUIRE_RECORD();
    const Record &r = record();
    struct Plan
    {
        double bpm;
        int every;
    };
    const Plan plans[] = {{60, 5}, {70, 7}, {80, 9}, {90, 5}, {75, 7}, {65, 9}};
    const LeadMap *maps[] = {&leadMaps[0], &leadMaps[1], &leadMaps[3]};
    constexpr double seconds = 120;
    struct Row
    {
        ecgnoise::Kind kind;
        double snr;
        std::uint32_t draw;
    };
    std::vector<Row> rows;
    for (const ecgnoise::Kind kind : {ecgnoise::Kind::ElectrodeMotion, ecgnoise::Kind::Muscle})
        for (const double snr : {24.0, 18.0, 12.0})
            rows.push_back({kind, snr, 0});
    for (const std::uint32_t draw : {17u, 31u, 53u, 71u, 97u, 113u, 211u, 307u, 503u})
        rows.push_back({ecgnoise::Kind::ElectrodeMotion, 12.0, draw});
    std::printf("noise\tSNR dB\tdraw\tbeats\tmissed\tadded\tseconds off 10%%\n");
    for (const auto [kind, snr, draw] : rows) {
        Tally t;
        for (size_t i = 0; i < std::size(plans); ++i) {
            const Plan &p = plans[i];
            const Shape shape = mapped(cutBeat(r, 4 + i * 3 % (r.anchors.size() - 6)), *maps[i % 3]);
            std::vector<double> times;
            int n = 0;
            for (double at = 200; at < seconds * 500; ++n) {
                times.push_back(at);
                const bool pause = at > 10 * 500 && n % p.every == p.every - 1;
                at += pause ? 1000 + 250 * (n / p.every % 3) : 30000 / p.bpm;
            }
            const std::uint32_t seed = std::uint32_t(7000 + 1000 * int(kind) + 100 * int(snr) + int(i)) + draw;
            const NoisyRun run = noisyRun(times, shape, seconds, kind, snr, seed);
            std::ostringstream rhythm;
            rhythm << p.bpm << "/min, a pause every " << p.every << " beats, " << maps[i % 3]->name;
            t.add(run.match, secondsOff(run.run, rateShownFor(times)), rhythm.str());
        }
        std::printf("%s\t%.0f\t%u\t%d\t%d\t%d\t%d\n", ecgnoise::name(kind), snr, draw, t.beats, t.missed, t.added,
                    t.off);
        ASSERT_GT(t.beats, 600);
        const std::string what = std::string(ecgnoise::name(kind)) + " at " + std::to_string(int(snr)) + " dB, draw " +
                                 std::to_string(draw) + "; first case off: " + t.firstOff;
        EXPECT_LE(t.added * 100, t.beats) << what;
        EXPECT_LE(t.missed * 100, t.beats) << what;
        EXPECT_EQ(t.off, 0) << what;
    }
}

// 80 a minute, then no beat for 10 to 60 s under muscle noise (RMS 50 to
// 200 uV on every lead) or baseline wander, then 80 a minute again; driven as
// the stress window drives it, with the live values taken every second and
// the trend every ten. Nothing is taken for a beat in the pause; ten seconds
// after the last beat the rate and the trend say "no rate" (the rule the
// window shows "-" by) until the first beat after the pause, which is found.
TEST(BeatRhythm, AsystoleShowsNoRate)
{
    REQUIRE_RECORD();
    const Record &r = record();
    struct Case
    {
        bool muscle;          // else baseline wander
        double microvolts;    // the muscle noise's RMS, or the wander's size
        double pause;         // seconds
        const LeadMap *map;
    };
    for (const Case &c : {Case{true, 50, 10, &leadMaps[0]}, Case{true, 100, 30, &leadMaps[0]},
                          Case{true, 200, 60, &leadMaps[1]}, Case{true, 150, 20, &leadMaps[3]},
                          Case{false, 1000, 30, &leadMaps[0]}, Case{false, 500, 60, &leadMaps[1]}}) {
        std::ostringstream what;
        what << (c.muscle ? "muscle noise " : "baseline wander ") << c.microvolts << " uV, " << c.pause
             << " s pause, " << c.map->name;
        const Shape shape = mapped(cutBeat(r, 7), *c.map);
        std::vector<double> times;
        for (double t = 200; t < 40 * 500; t += 375)
            times.push_back(t);
        const double lastBefore = times.back(), firstAfter = lastBefore + c.pause * 500;
        for (double t = firstAfter; t < firstAfter + 30 * 500; t += 375)
            times.push_back(t);
        const long total = long(times.back()) + 2000;
        const auto clean = render(allOf(times, shape), total, r.rr);
        std::vector<Frame> frames = c.muscle ? ecgnoise::atMicrovolts(clean, ecgnoise::Kind::Muscle, c.microvolts, 7)
                                             : ecgnoise::wander(clean, c.microvolts, 7);
        std::copy(clean.begin(), clean.begin() + 5000, frames.begin());   // the resting analysis's quiet start

        struct QuietHost : sirmon::StressHost {
            void sendErgometerLoad(int) override {}
            void storeSnapshot(int, int) override {}
        } host;
        sirmon::StressEngine engine(host);
        sirmon::BeatAnalyser beats;
        const auto analysis = restingAnalysis(clean);
        beats.seed(analysis.data(), int(analysis.size()), false);
        auto ring = std::make_unique<sirmon::InputRingBuffer>();
        sirmon::BeatDetector &det = beats.detector();
        det.armInitialSearch(*ring);
        std::vector<std::int64_t> found;
        det.onBeat = [&](std::int64_t f, bool) { found.push_back(f); };
        std::vector<int> rate;   // the engine's live rate at each second
        for (const Frame &f : frames) {
            std::int32_t fr[9] = {};
            std::copy(f.begin(), f.end(), fr + 1);
            ring->appendFrame(fr);
            while (ring->count > 4724 && beats.analyseBeats(*ring))
                if (det.framesConsumed >= std::int64_t(rate.size() + 1) * 500) {
                    beats.updateLive(engine);
                    rate.push_back(engine.liveHr);
                    engine.tick(std::int64_t(rate.size()) * 1000);
                }
        }

        const Match m = match(times, found, det.framesConsumed);
        EXPECT_EQ(m.missed, 0) << what.str() << ": first missed at " << (m.missedAt.empty() ? 0 : m.missedAt[0] / 500)
                               << " s";
        std::vector<double> inPause;
        for (std::int64_t f : found)
            if (f > lastBefore + 75 && f < firstAfter - 75)
                inPause.push_back((double(f) - lastBefore) / 500);
        EXPECT_TRUE(inPause.empty()) << what.str() << ": " << inPause.size() << " taken, the first "
                                     << (inPause.empty() ? 0 : inPause[0]) << " s into the pause";
        const auto firstFound = std::find_if(found.begin(), found.end(), [&](std::int64_t f) { return f > lastBefore + 75; });
        ASSERT_NE(firstFound, found.end()) << what.str();
        EXPECT_LE(std::abs(double(*firstFound) - firstAfter), 75) << what.str() << ": the first beat after the pause";
        // The rule's time: ten seconds, read at whole seconds.
        int shownWithoutBeat = 0, trendWithoutBeat = 0, trendRows = 0;
        for (size_t s = 1; s <= rate.size(); ++s)
            if (double(s) >= lastBefore / 500 + 11 && double(s) < firstAfter / 500)
                shownWithoutBeat += sirmon::StressEngine::measured(std::int16_t(rate[s - 1]));
        for (int n = 1; n <= engine.trendCount; ++n) {
            const double at = 10.0 * n;
            if (at >= lastBefore / 500 + 11 && at < firstAfter / 500) {
                ++trendRows;
                trendWithoutBeat += sirmon::StressEngine::measured(engine.trendHr(n));
            } else if (at > 20 && at < lastBefore / 500) {
                EXPECT_TRUE(sirmon::StressEngine::measured(engine.trendHr(n))) << what.str() << ", row " << n;
            }
        }
        EXPECT_EQ(shownWithoutBeat, 0) << what.str();
        EXPECT_EQ(trendWithoutBeat, 0) << what.str() << " (" << trendRows << " rows in the pause)";
    }
}

// Flutter waves of 300 a minute on every lead (a saw tooth falling for
// 170 ms and rising for 30 ms), `mv` tall on the detection leads.
std::vector<Frame> withFlutter(std::vector<Frame> frames, double mv)
{
    const double size[8] = {0.5, 1.2, 1.2, 1.0, 0.8, 0.8, 1.0, 0.6};
    for (size_t k = 0; k < frames.size(); ++k) {
        const double phase = std::fmod(double(k), 100.0);
        const double saw = phase < 85 ? 0.5 - phase / 85 : -0.5 + (phase - 85) / 15;
        for (int l = 0; l < 8; ++l)
            frames[k][size_t(l)] += std::int32_t(std::lround(saw * mv * 102.4 * size[l]));
    }
    return frames;
}

// The beat without its P wave (flutter has none): the part before 60 ms
// ahead of the R peak fades out.
Shape withoutP(const Shape &s)
{
    Shape out = s;
    for (auto &lead : out.lead)
        for (int i = 0; i < Shape::before - 30; ++i)
            lead[size_t(i)] *= std::clamp((i - (Shape::before - 50)) / 20.0, 0.0, 1.0);
    return out;
}

// T waves are no beats: after premature ventricular beats (a T wave of
// their own, large and late; from beats two and a half and three times the
// QRS's size it rises as steeply as the usual QRS), in bigeminy from 60 to 170 a minute, in pauses
// of 2 to 3 s after beats with tall T waves, and in atrial flutter whose
// ventricular beats pause for 2 to 3 s.
TEST(BeatRhythm, TWavesAreNoBeats)
{
    REQUIRE_RECORD();
    const Record &r = record();
    enum Rhythm { IsolatedPvcs, Bigeminy, PausesTallT, FlutterPauses };
    struct Case
    {
        Rhythm rhythm;
        double bpm;
        double size;   // T wave (ventricular beat's, or the tall T's gain) or flutter wave (mV)
        const LeadMap *map;
        double pvcGain = 2.0, tPeakMs = 380;   // isolated ventricular beats' QRS size and T wave peak
    };
    const Case cases[] = {
        {IsolatedPvcs, 60, 1.0, &leadMaps[0]}, {IsolatedPvcs, 80, 1.2, &leadMaps[1]},
        {IsolatedPvcs, 100, 0.8, &leadMaps[3]}, {IsolatedPvcs, 90, 1.2, &leadMaps[0], 2.5, 300},
        {IsolatedPvcs, 120, 1.4, &leadMaps[1], 3.0, 380}, {Bigeminy, 60, 0.8, &leadMaps[0]},
        {Bigeminy, 90, 1.0, &leadMaps[1]},      {Bigeminy, 120, 0.8, &leadMaps[0]},
        {Bigeminy, 150, 0.8, &leadMaps[3]},     {Bigeminy, 170, 0.7, &leadMaps[0]},
        {PausesTallT, 70, 3.0, &leadMaps[0]},   {PausesTallT, 90, 4.0, &leadMaps[1]},
        {PausesTallT, 60, 3.0, &leadMaps[3]},   {FlutterPauses, 0, 0.3, &leadMaps[0]},
        {FlutterPauses, 0, 0.6, &leadMaps[1]},
    };
    for (const Case &c : cases) {
        const Shape normal = mapped(cutBeat(r, 9), *c.map);
        const double rr = c.bpm > 0 ? 30000 / c.bpm : 0;
        std::vector<Planned> beats;
        std::ostringstream what;
        what << c.map->name << ", ";
        Shape ectopic, tall = withTallT(normal, c.size), plain = withoutP(normal);
        std::vector<Frame> frames;
        switch (c.rhythm) {
        case IsolatedPvcs: {
            // Every sixth beat, coupled at 42 % of the interval, with a
            // compensatory pause longer than one and a half intervals.
            what << "a premature ventricular beat (x" << c.pvcGain << ") in six at " << c.bpm << "/min";
            ectopic = ventricularBeat(normal, c.pvcGain, 150, c.size, c.tPeakMs);
            int n = 0;
            for (double t = 200; t < 130 * 500; ++n) {
                beats.push_back({t, &normal});
                if (t > 10 * 500 && n % 6 == 5) {
                    beats.push_back({t + 0.42 * rr, &ectopic, true});
                    t += 2 * rr;
                } else {
                    t += rr;
                }
            }
            break;
        }
        case Bigeminy: {
            // Coupled at 42 % of the sinus interval (at least 240 ms), its T
            // wave peaking before the next sinus beat.
            what << "bigeminy at " << c.bpm << "/min";
            const double coupling = std::max(0.42 * rr, 120.0);
            ectopic = ventricularBeat(normal, 1.6, 140, c.size, std::min(380.0, 0.6 * (2 * rr - coupling) * 2));
            int n = 0;
            for (double t = 200; t < 130 * 500; ++n) {
                beats.push_back({t, &normal});
                if (t > 10 * 500 && n % 2 == 1) {
                    beats.push_back({t + coupling, &ectopic, true});
                    t += 2 * rr;
                } else {
                    t += rr;
                }
            }
            break;
        }
        case PausesTallT: {
            // T waves `size` times as tall; every seventh interval a pause of
            // 2 to 3 s.
            what << "pauses after tall T waves (x" << c.size << ") at " << c.bpm << "/min";
            int n = 0;
            for (double t = 200; t < 130 * 500; ++n) {
                beats.push_back({t, &tall});
                t += t > 10 * 500 && n % 7 == 6 ? 1000 + 500 * (n % 3) / 2.0 : rr;
            }
            break;
        }
        case FlutterPauses: {
            // Conducted at 2:1 to 4:1 of the 200-ms flutter cycle, with a
            // pause of 10 to 15 cycles now and then.
            what << "flutter waves of " << c.size << " mV with pauses";
            int n = 0;
            for (double t = 200; t < 130 * 500; ++n) {
                beats.push_back({t, &plain});
                const int cycles = t > 10 * 500 && n % 9 == 8 ? 10 + n % 6 : 2 + n % 3;
                t += 100.0 * cycles;
            }
            break;
        }
        }
        std::vector<double> times;
        for (const Planned &p : beats)
            times.push_back(p.frame);
        const auto clean = render(beats, 130 * 500, r.rr);
        frames = c.rhythm == FlutterPauses ? withFlutter(clean, c.size) : clean;
        const StreamRun run = detect(frames, restingAnalysis(frames));
        const Match m = match(times, run.found, run.processed);
        EXPECT_GT(m.counted, 100) << what.str();
        EXPECT_EQ(m.missed, 0) << what.str() << ": first missed at " << (m.missedAt.empty() ? 0 : m.missedAt[0] / 500)
                               << " s";
        EXPECT_EQ(m.added, 0) << what.str() << ": " << m.firstAdded(times);
    }
}

} // namespace
