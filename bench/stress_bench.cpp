// The stress test's beat detector, all three display filters on, over the
// real record looped for ten minutes in the stress window's drain pattern,
// and over the same at a quarter of its size.
// Run by hand (Release, one core):
//   build/bench/stress_bench
// x_realtime: how many times faster than the recorder's 500 frames a second.
#include "score.h"
#include "stress/beatdetector.h"
#include "wfdb.h"

#include <benchmark/benchmark.h>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace sirmon;

namespace {

// I, II, V1..V6 of the record at 500 Hz, as frames of the recorder.
std::vector<std::array<std::int32_t, 9>> recordFrames()
{
    const std::string file = RECSIM_ECG_FILE;
    const std::string dir = file.substr(0, file.rfind('/'));
    const auto text = beatscore::readFile(dir + "/s0010_re.hea");
    const beatscore::Header h = beatscore::parseHeader(std::string(text.begin(), text.end()));
    std::vector<std::string> notes;
    const auto sig = beatscore::readSignals(h, dir, &notes);
    const int leads[8] = {0, 1, 6, 7, 8, 9, 10, 11};
    std::vector<std::vector<std::int32_t>> conv;
    for (int l : leads)
        conv.push_back(beatscore::toRecorderUnits(sig[size_t(l)], h.frequency, h.signalSpecs[size_t(l)].gain,
                                                  h.signalSpecs[size_t(l)].baseline));
    std::vector<std::array<std::int32_t, 9>> frames(conv[0].size());
    for (size_t f = 0; f < frames.size(); ++f) {
        frames[f][0] = 0;
        for (int w = 0; w < 8; ++w)
            frames[f][size_t(w) + 1] = conv[size_t(w)][f];
    }
    return frames;
}

// Ten minutes of the record through the detector (display filters on); the
// record's values times `scale`, seeded with `threshold`.
void analyseTenMinutes(benchmark::State &state, double scale, int threshold)
{
    auto frames = recordFrames();
    for (auto &f : frames)
        for (size_t w = 1; w < f.size(); ++w)
            f[w] = std::int32_t(std::lround(f[w] * scale));
    std::vector<std::uint8_t> block(BeatDetector::AnalysisSize, 0);
    block[7142] = 1;
    block[7143] = 1;
    block[7140] = std::uint8_t(threshold);
    block[6126] = 72;
    constexpr std::int64_t TenMinutes = 500 * 600;
    std::int64_t total = 0;
    std::int64_t beats = 0;
    for (auto _ : state) {
        auto ring = std::make_unique<InputRingBuffer>();
        auto det = std::make_unique<BeatDetector>();
        det->seed(block.data());
        det->armInitialSearch(*ring);
        det->notchOn = det->lowPassOn = det->highPassOn = true;
        det->onBeat = [&](std::int64_t, bool) { ++beats; };
        for (std::int64_t n = 0; n < TenMinutes; ++n) {
            ring->appendFrame(frames[size_t(n) % frames.size()].data());
            if (ring->count > 4724)
                while (det->analyseBlock(*ring)) {
                }
        }
        total += TenMinutes;
        benchmark::DoNotOptimize(det->liveLeadValues);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(total) / 500.0, benchmark::Counter::kIsRate);
    state.counters["beats"] = double(beats) / double(state.iterations());
}

void BM_AnalyseBlockTenMinutes(benchmark::State &state)
{
    analyseTenMinutes(state, 1.0, 40);
}
BENCHMARK(BM_AnalyseBlockTenMinutes)->Unit(benchmark::kMillisecond);

// Beats a quarter of the record's size, below the threshold's floors: each
// one is found by looking back once it is overdue.
void BM_AnalyseBlockSmallBeats(benchmark::State &state)
{
    analyseTenMinutes(state, 0.25, 10);
}
BENCHMARK(BM_AnalyseBlockSmallBeats)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
