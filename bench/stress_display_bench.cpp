// The stress window's live pictures at 1920 x 1080 with twelve leads. Run by
// hand (Release, one core):
//   build/bench/stress_display_bench
// A sweep step may take 10 ms (100 a second); the averages follow each beat.
#include "core/settingsglobals.h"
#include "stress/beatdetector.h"
#include "stress/stressdisplay.h"
#include "stress/stressengine.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace sirmon;

namespace {

// Stress host whose ergometer-load and snapshot calls do nothing.
struct QuietHost : StressHost
{
    void sendErgometerLoad(int) override {}
    void storeSnapshot(int, int) override {}
};

struct Pictures
{
    QuietHost host;
    // host is declared before engine, so it is built first and can be handed to the engine's
    // constructor.
    StressEngine engine{host};
    BeatDetector det;
    StressDisplay d;
    Pictures()
    {
        d.attach(&det, &engine);
        d.visible.fill(true);
        d.gainPosition = 3;
        // Both side controls are 5 * 75 + 20 = 395 px wide and 1080 px high.
        d.averagesControl = d.trendControl = QSize(5 * 75 + 20, 1080);
        d.resizeSweep(QSize(1920, 1080));
        d.sizeSidePictures();
        d.layoutSweep();
        for (int r = 0; r < BeatDetector::BeatRows; ++r)
            for (int c = 0; c < 12; ++c)
                det.averagedBeats[r][c] = std::int32_t(300 * std::exp(-0.002 * (r - 211) * (r - 211)) + 10 * c);
    }
};

void BM_DrawSweep(benchmark::State &state)
{
    Pictures p;
    int k = 0;
    for (auto _ : state) {
        ++k;
        for (int c = 0; c < 12; ++c)
            p.det.liveLeadValues[c] = std::int32_t(400 * std::sin(k * 0.05 + c));
        p.d.drawSweep();
    }
}
BENCHMARK(BM_DrawSweep)->Unit(benchmark::kMicrosecond);

void BM_DrawLiveAverages(benchmark::State &state)
{
    Pictures p;
    for (auto _ : state)
        p.d.drawLiveAverages();
}
BENCHMARK(BM_DrawLiveAverages)->Unit(benchmark::kMicrosecond);

void BM_DrawLiveStTrend(benchmark::State &state)
{
    Pictures p;
    // 500 engine ticks fill the ST trend before timing starts. The ST values cycle 1..49, 0, and
    // the tick argument grows by 10,000 each time.
    for (int j = 1; j <= 500; ++j) {
        p.engine.currentSt.fill(std::int16_t(j % 50));
        p.engine.tick(std::int64_t(j) * 10000);
    }
    for (auto _ : state)
        p.d.drawLiveStTrend();
}
BENCHMARK(BM_DrawLiveStTrend)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless one is already set; QGuiApplication is created before any
    // painting is done.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
