// Review of stored recordings. Run by hand (RelWithDebInfo, one core):
//   build/bench/review_bench
// Compare BM_LoadRawRecording with BM_ReprocessOnly: loading a 3-minute raw
// recording (parse, rings, one rebuild with all filters, normalising) against
// the rebuild alone.
#include "recorder/rawrecording.h"
#include "recorder/realtimedisplay.h"
#include "recorder/signalpath.h"
#include "recorder/storedrecording.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

using namespace sirmon;

namespace {

// maxFrames + 1 frames of 36 bytes with leads 1..8 as sines. Value 0 of each frame stays zero,
// except that frame 0's first int32 is set to 7 after the loop.
StoredRecordingRow rawRow()
{
    StoredRecordingRow row;
    row.code = 1;
    row.kind = 30;
    row.ekgNull = false;
    row.ekg = QByteArray(qsizetype(SignalPath::maxFrames + 1) * 36, '\0');
    for (int k = 0; k <= SignalPath::maxFrames; ++k)
        for (int lead = 1; lead < 9; ++lead)
            qToLittleEndian<int32_t>(int32_t(std::lround(800 * std::sin(k * 0.0251 * lead))),
                                     row.ekg.data() + qsizetype(k) * 36 + 4 * lead);
    qToLittleEndian<int32_t>(7, row.ekg.data());
    return row;
}

void BM_LoadRawRecording(benchmark::State &state)
{
    const StoredRecordingRow row = rawRow();
    QTemporaryDir dir;
    auto sp = std::make_unique<SignalPath>();
    // Each iteration loads the whole row into the signal path again. It then applies the filter
    // flags from the load, with the temporary directory as the path handed to the filters.
    for (auto _ : state) {
        const StoredLoad l = loadStoredRecording(*sp, row);
        applyRawFilterFlags(*sp, l.flags, dir.path());
        benchmark::DoNotOptimize(sp->processed(0));
    }
}
BENCHMARK(BM_LoadRawRecording)->Unit(benchmark::kMillisecond);

void BM_ReprocessOnly(benchmark::State &state)
{
    const StoredRecordingRow row = rawRow();
    QTemporaryDir dir;
    auto sp = std::make_unique<SignalPath>();
    const StoredLoad l = loadStoredRecording(*sp, row);
    // The row is loaded once, outside the timing. All three filters are on when the load's flags
    // are non-zero and off otherwise, so only the rebuild itself is timed.
    sp->notchOn = sp->lowPassOn = sp->highPassOn = l.flags != 0;
    for (auto _ : state) {
        sp->reprocessRecording(dir.path());
        benchmark::DoNotOptimize(sp->processed(0));
    }
}
BENCHMARK(BM_ReprocessOnly)->Unit(benchmark::kMillisecond);

// The stored view's refresh: paper copied, scale texts, twelve leads drawn.
void BM_RefreshStoredView12Leads(benchmark::State &state)
{
    const StoredRecordingRow row = rawRow();
    QTemporaryDir dir;
    auto sp = std::make_unique<SignalPath>();
    const StoredLoad l = loadStoredRecording(*sp, row);
    applyRawFilterFlags(*sp, l.flags, dir.path());
    QImage picture(1920, 1080, QImage::Format_RGB32);
    RealtimeDisplay display;
    display.visible.fill(true);
    display.prepare(&picture);
    int pos = 1;
    for (auto _ : state) {
        // The picture the display draws into is reset to the display's background before each
        // refresh.
        picture = display.background().copy();
        display.drawScaleInfo();
        benchmark::DoNotOptimize(display.drawStoredWindow(&sp->processed(0), sp->processedCount(), pos, true));
        // The window start moves on by 101 frames and wraps below 17,101: 1 becomes 102, and
        // 17,069 becomes 69 + 101 = 170.
        pos = pos % 17000 + 101;
    }
}
BENCHMARK(BM_RefreshStoredView12Leads)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
