// The vectorcardiogram page's drawing. Run by hand (RelWithDebInfo, one core):
//   build/bench/vcg_bench
// Both panels of a 1280 x 800 page (scalar curves 205 px wide, the planes and
// cube beside them) must be redrawn well within one tick of the slow drawing's
// 20-ms timer, and one step of that drawing well under 1 ms.
#include "core/settingsglobals.h"
#include "tools/recgen/recordingwriter.h"
#include "viewer/recordingmodel.h"
#include "viewer/ui/vcgpainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <memory>

using namespace sirmon;

namespace {

// The 3-D panel gets the page's width less the scalar strip: 1280 - 205 = 1075 px.
constexpr int PageWidth = 1280, PageHeight = 800, ScalarWidth = 205;

struct Page
{
    std::unique_ptr<RecordingModel> model = std::make_unique<RecordingModel>();
    VcgBeat beat;
    VcgScene scene;
    // Generates a kind-7 recording with the Q onset at 100 and QT at 400, then loads and parses it
    // into slot 1. Any failure ends the program. The beat is computed from slot 1, and the scene
    // views it at 300 and 15 degrees.
    Page()
    {
        recgen::RecordingSpec plan = recgen::sampleSpec(7);
        plan.vcgQOnset = 100;
        plan.vcgQt = 400;
        const recgen::WriteResult w = recgen::writePlannedRecording(plan);
        if (!w.ok() || !model->loadAndParse(1, w.bytes, 7, true, false).ok())
            std::abort();
        beat = computeVcg(model->slotRecordings[1], model->slotBlob(1));
        scene = {model.get(), &beat, 1.0, 1, false, VcgView::fromDegrees(300, 15)};
    }
};

void BM_BothPanels(benchmark::State &state)
{
    Page page;
    QImage scalar(ScalarWidth, PageHeight, QImage::Format_RGB32);
    QImage cube(PageWidth - ScalarWidth, PageHeight, QImage::Format_RGB32);
    // Each painter sits in its own scope, so its painting ends before the next panel starts and
    // before the cube's bits are read.
    for (auto _ : state) {
        {
            QPainter p(&scalar);
            drawVcgScalarLeads(p, page.scene, scalar.width(), false, 20, 0, 0, PageHeight);
        }
        {
            QPainter p(&cube);
            drawVcg3dPanel(p, page.scene, cube.width(), false, 20, 0, 0, PageHeight);
        }
        benchmark::DoNotOptimize(cube.constBits());
    }
}

void BM_AnimationStep(benchmark::State &state)
{
    Page page;
    QImage cube(PageWidth - ScalarWidth, PageHeight, QImage::Format_RGB32);
    VcgAnimation a;
    {
        QPainter p(&cube);
        // A full panel draw first fills a with the animation's state, which is kept in start.
        drawVcg3dPanel(p, page.scene, cube.width(), false, 20, 0, 0, PageHeight, &a);
    }
    const VcgAnimation start = a;
    QPainter p(&cube);
    for (auto _ : state) {
        // When a step reports that the animation is over, a is set back to start and one step is
        // drawn, so every iteration draws exactly one step. The painter stays open across all
        // iterations.
        if (!drawVcgAnimationStep(p, page.scene, a)) {
            a = start;
            drawVcgAnimationStep(p, page.scene, a);
        }
    }
}

} // namespace

BENCHMARK(BM_BothPanels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimationStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless one is already set, and resets the settings globals
    // before any drawing.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    resetSettingsGlobals();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
