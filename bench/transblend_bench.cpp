// The splash's blend: a blue-keyed picture over the screen beneath, as the
// fade-in redraws it many times a second.
#include "core/transblend.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

using namespace sirmon;

namespace {

void BM_BlueKeyBlend400(benchmark::State &state)
{
    const int w = 400, h = 400;
    // Foreground, background and output are each 400 x 400 32-bit pixels.
    std::vector<std::uint32_t> fg(size_t(w * h)), bg(size_t(w * h)), out(size_t(w * h));
    std::mt19937 rng(3);
    for (size_t i = 0; i < fg.size(); ++i) {
        // Pixels at indices divisible by 3 are pure blue. Every pixel is made fully opaque by
        // OR-ing in the alpha byte.
        fg[i] = (i % 3 ? rng() : 0xFF0000FFu) | 0xFF000000u;   // a third pure blue
        bg[i] = rng() | 0xFF000000u;
    }
    TransParams p;
    p.type = TransType::Blue;
    p.transPercent = 90;
    // 400 pixels of 4 bytes gives rows of 1,600 bytes.
    const std::ptrdiff_t stride = w * 4;
    const PixelRows f{reinterpret_cast<const std::uint8_t *>(fg.data()), w, h, stride};
    const PixelRows b{reinterpret_cast<const std::uint8_t *>(bg.data()), w, h, stride};
    const MutablePixelRows o{reinterpret_cast<std::uint8_t *>(out.data()), w, h, stride};
    int percent = 90;
    for (auto _ : state) {
        p.transPercent = percent;
        // The transparency steps down from 90 to 0 and then starts again at 90, so every iteration
        // blends at a different level.
        percent = percent == 0 ? 90 : percent - 1;
        blendTrans(f, b, o, w, h, {0, 0, w, h}, p);
        benchmark::DoNotOptimize(out.data());
        // DoNotOptimize and ClobberMemory make the writes into out count as used, so the blend
        // cannot be dropped from the timing.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlueKeyBlend400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
