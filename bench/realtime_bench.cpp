// Real-time signal path and sweep picture. Run by hand (Release, one core):
//   build/bench/realtime_bench
// x_realtime: how many times faster than the recorder's 500 frames a second.
#include "recorder/realtimedisplay.h"
#include "recorder/signalpath.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace sirmon;

namespace {

// Builds one full input ring of 9-value frames. Value 0 is 4 on every 400th frame and 0 otherwise.
// Values 1..8 are eight leads, each an 800-unit sine whose frequency grows with the lead number,
// plus a 60-unit component shared by all leads. Any values after the last whole frame stay zero.
std::vector<int32_t> makeInput()
{
    std::vector<int32_t> ring(size_t(SignalPath::inputRingValues));
    for (int k = 0; k < SignalPath::inputRingValues / 9; ++k) {
        ring[size_t(k) * 9] = (k % 400 == 0) ? 4 : 0;
        for (int lead = 1; lead < 9; ++lead)
            ring[size_t(k) * 9 + size_t(lead)] =
                int32_t(std::lround(800 * std::sin(k * 0.0251 * lead) + 60 * std::sin(k * 0.6283)));
    }
    return ring;
}

std::unique_ptr<SignalPath> allFilters()
{
    auto sp = std::make_unique<SignalPath>();
    // All three display filters and the CNR switch are turned on, so the timed work includes every
    // filter stage.
    sp->lowPassOn = sp->notchOn = sp->highPassOn = true;
    sp->useCnr = true;
    sp->resetRings(SignalPath::maxFrames);
    return sp;
}

void BM_ProcessInputBlock(benchmark::State &state)
{
    const std::vector<int32_t> ring = makeInput();
    auto sp = allFilters();
    int pos = 0;
    int64_t frames = 0;
    // Each call processes one block, counted here as five frames. kIsRate divides the counter by
    // the elapsed seconds, so 50,000 frames in one second gives 50,000 / 500 = 100 times real
    // time.
    for (auto _ : state) {
        int count = SignalPath::blockValues;
        sp->processInputBlock(ring.data(), pos, count);
        frames += 5;
    }
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / 500.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessInputBlock);

void BM_ReprocessRecording(benchmark::State &state)
{
    const std::vector<int32_t> ring = makeInput();
    auto sp = allFilters();
    int pos = 0, count = 0;
    // The whole recording space is filled first, in blocks of five frames, so that the timed
    // rebuild has maxFrames of input to work through.
    for (int f = 0; f < SignalPath::maxFrames; f += 5) {
        count = SignalPath::blockValues;
        sp->processInputBlock(ring.data(), pos, count);
    }
    // reprocessRecording is given a directory path that does not exist.
    const QString noFiles = QStringLiteral("/nonexistent-filter-dir/");
    for (auto _ : state)
        benchmark::DoNotOptimize(sp->reprocessRecording(noFiles));
    // Reports how many processed frames each rebuild leaves.
    state.counters["frames"] = sp->processedCount();
}
BENCHMARK(BM_ReprocessRecording)->Unit(benchmark::kMillisecond);

void BM_DrawSweepStep(benchmark::State &state)
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    RealtimeDisplay d;
    d.visible.fill(true);
    d.prepare(&picture);
    ProcessedFrame f{};
    int k = 0;
    // k advances once per channel, so it grows by 12 per frame. Each of the 12 channels gets a
    // 400-unit sine with its own phase before one sweep step is drawn.
    for (auto _ : state) {
        for (int c = 0; c < 12; ++c)
            f.c[c] = int32_t(400 * std::sin(++k * 0.05 + c));
        d.drawSweepStep(f);
    }
}
BENCHMARK(BM_DrawSweepStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
