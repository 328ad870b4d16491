// Parse time of one stored recording per kind: slot 1, with measurements, and
// the twelve-lead flag as an opener sets it.
#include "tools/recgen/recordingwriter.h"
#include "viewer/recordingmodel.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace sirmon;

// Generates a sample recording of the kind given as the argument, loads it into slot 1, and sets
// slot attributes 1 and 7 to the twelve-lead flag and the kind. It then times parseRecording of
// slot 1's blob.
static void BM_ParseRecording(benchmark::State &state)
{
    const int kind = static_cast<int>(state.range(0));
    const auto plan = recgen::sampleSpec(kind, 0, 1);
    const auto w = recgen::writePlannedRecording(plan);
    // A recording that cannot be generated or loaded skips this kind with the error text, instead
    // of timing nothing.
    if (!w.ok()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const bool twelve = recgen::hasChestArea(kind, w.bytes.size());
    auto m = std::make_unique<RecordingModel>();
    if (!m->loadSlot(1, w.bytes).ok()) {
        state.SkipWithError("load failed");
        return;
    }
    m->slotAttr[1] = twelve;
    m->slotAttr[7] = static_cast<std::uint8_t>(kind);
    for (auto _ : state) {
        const RecordingError e = m->parseRecording(m->slotBlob(1), 1, true, twelve);
        benchmark::DoNotOptimize(e.code);
        benchmark::DoNotOptimize(m->rhythmCount);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(w.bytes.size()));
}
// Kinds 6 to 21, then 0 and 1, each as a separate run.
BENCHMARK(BM_ParseRecording)->DenseRange(6, 21)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
