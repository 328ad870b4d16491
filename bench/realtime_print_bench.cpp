// The real-time window's 16-s page rendered and encoded as the viewer's JPEG,
// and the one-page PDF report written. Run by hand (RelWithDebInfo, one core):
//   build/bench/realtime_print_bench
// Targets: renderJpeg <= 150 ms, createPdfReport <= 1 s.
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/ui/jpegwriter.h"
#include "recorder/realtimedevice.h"
#include "recorder/recorderlink.h"
#include "recorder/storedrecording.h"
#include "recorder/ui/realtimewindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace sirmon;

namespace {

// Host with a fixed patient header whose names hold accented letters, so the report draws
// non-ASCII text. Reaching database() ends the program.
struct Patient : RawStoreHost
{
    Database &database() override { std::abort(); }   // the report reads no row
    RealtimePatientHeader patientHeader() const override
    {
        RealtimePatientHeader h;
        h.familyName = QStringLiteral("Árvíztűrő");
        h.firstName = QStringLiteral("Tükörfúró");
        h.birthDate = QDate(1950, 3, 4);
        h.mother = QStringLiteral("Teszt Anya");
        h.taj = QStringLiteral("123456788");
        h.motherCaption = QStringLiteral("Anyja neve");
        h.tajCaption = QStringLiteral("TAJ szám");
        return h;
    }
};

// A window with 20 s of a twelve-lead raw recording in review.
struct Window
{
    // The members are constructed in declaration order, so form is built after the link, path,
    // device and patient its Deps point to. It is destroyed before them, too.
    RecorderLink link;
    std::unique_ptr<SignalPath> path = std::make_unique<SignalPath>();
    NoRecorderDevice device;
    Patient patient;
    std::unique_ptr<RealtimeWindow> form;
    Window()
    {
        RealtimeWindow::Deps deps;
        deps.link = &link;
        deps.path = path.get();
        deps.device = &device;
        deps.store = &patient;
        form = std::make_unique<RealtimeWindow>(deps);
        StoredRecordingRow row;
        row.code = 1;
        row.kind = 31;
        row.ekgNull = false;
        row.date = QDateTime(QDate(2024, 5, 6), QTime(7, 8));
        // 10001 frames of 36 bytes, nine little-endian int32 values each. That is about 20 s at
        // 500 frames a second. Value 0 of every frame stays zero, and leads 1..8 get sines.
        row.ekg = QByteArray(10001 * 36, '\0');
        for (int k = 0; k <= 10000; ++k)
            for (int lead = 1; lead < 9; ++lead)
                qToLittleEndian<int32_t>(int32_t(std::lround(800 * std::sin(k * 0.0251 * lead))),
                                         row.ekg.data() + qsizetype(k) * 36 + 4 * lead);
        // Ends the program if the recording cannot be opened, so no timing is taken of an empty
        // window.
        if (!form->openStoredRecording(row, false).ok)
            std::abort();
    }
};

void BM_RenderJpeg(benchmark::State &state)
{
    Window w;
    for (auto _ : state) {
        // A fresh image in every iteration, encoded at quality 50; a failed encode marks the run
        // as an error.
        JpegImage image;
        image.quality = 50;
        if (!w.form->renderJpeg(image))
            state.SkipWithError("not encoded");
        benchmark::DoNotOptimize(image.data.data());
    }
}
BENCHMARK(BM_RenderJpeg)->Unit(benchmark::kMillisecond);

void BM_CreatePdfReport(benchmark::State &state)
{
    Window w;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    // Every iteration writes the report to the same path inside the temporary directory.
    for (auto _ : state)
        if (!w.form->createPdfReport(file))
            state.SkipWithError("not written");
}
BENCHMARK(BM_CreatePdfReport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless one is already set, so the widgets can be built without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    resetSettingsGlobals();
    QTemporaryDir program;
    // ProgramDir points into a temporary directory and ends with a slash. Anything the program
    // puts under it goes into a directory that is removed when main returns.
    ProgramDir = program.path() + QLatin1Char('/');
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
