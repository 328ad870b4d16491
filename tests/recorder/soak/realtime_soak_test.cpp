// A minute of live recording at the recorder's real rate through the whole
// program path (link library worker, parser, window, signal path): nothing
// may be lost, reordered or altered. Prints how far the window fell behind.
#include "tests/recorder/e2e_ui/realtimerecsim.h"
#include "tools/recsim/stream.h"

#include <QEvent>
#include <algorithm>
#include <cstring>
#include <iostream>

using namespace rtsim;

namespace {

// Watches the window's AppEvent::EcgData: how much waited, and the longest pause
// between two deliveries of blocks.
class EcgDataWatch : public QObject {
public:
    explicit EcgDataWatch(const RecorderLink &link) : m_link(link) { m_clock.start(); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (int(e->type()) == AppEvent::EcgData) {
            maxHeld = std::max(maxHeld, m_link.inputRing.count);
            const qint64 now = m_clock.elapsed();
            if (last >= 0)
                longestGapMs = std::max(longestGapMs, now - last);
            last = now;
            ++deliveries;
        }
        return false;
    }
    int maxHeld = 0;
    qint64 longestGapMs = 0;
    qint64 last = -1;
    int deliveries = 0;

private:
    const RecorderLink &m_link;
    QElapsedTimer m_clock;
};

// The frames the simulator sends for its `ecgcounter` wave, decoded the way
// the recorder's codes add up: the recording's leads, lead I counting.
std::vector<RawFrame> sentFrames(int count)
{
    std::vector<std::array<int32_t, 8>> ecg;
    if (!recsim::loadEcg(RECSIM_ECG_FILE, ecg))
        return {};
    std::vector<RawFrame> out(static_cast<size_t>(count));
    std::array<int64_t, 8> sent{};
    for (int k = 0; k < count; ++k) {
        RawFrame &f = out[size_t(k)];
        f.w[0] = 0x80;
        for (int l = 0; l < 8; ++l) {
            const int64_t target = l == 0 ? k + 1 : ecg[size_t(k) % ecg.size()][size_t(l)];
            sent[size_t(l)] += recsim::codeTable()[recsim::encodeDelta(target - sent[size_t(l)])];
            f.w[l + 1] = int32_t(sent[size_t(l)]);
        }
    }
    return out;
}

} // namespace

TEST_F(RealtimeRecsim, SoakOneMinuteAtTheRealRateLosesNothing)
{
    constexpr int Frames = 30000;   // 60 s at 500 frames a second
    const std::vector<RawFrame> expected = sentFrames(Frames);
    ASSERT_EQ(expected.size(), size_t(Frames)) << "no recording for the ecg wave: " << RECSIM_ECG_FILE;
    ASSERT_EQ(cmd("wave ecgcounter"), "ok");
    ASSERT_EQ(cmd("limit " + std::to_string(Frames)), "ok");
    RecordLength = 90000;
    makeForm();
    EcgDataWatch watch(*link);
    form->installEventFilter(&watch);
    start();
    ASSERT_FALSE(HasFatalFailure());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(pumpUntil([this] { return framesIn() == Frames; }, 180000)) << framesIn() << " frames";
    const qint64 streamMs = t.elapsed();
    form->stopButton->click();
    pumpFor(200);

    std::cout << "soak: " << Frames << " frames in " << streamMs << " ms, " << watch.deliveries
              << " deliveries, largest InputRingCount " << watch.maxHeld << " values, longest gap between blocks "
              << watch.longestGapMs << " ms" << std::endl;
    RecordProperty("LargestInputRingCount", watch.maxHeld);
    RecordProperty("LongestGapMs", int(watch.longestGapMs));

    EXPECT_GE(streamMs, 58000);   // the real rate, not a burst
    EXPECT_EQ(programEffects.dropped, 0);
    EXPECT_EQ(path->rawCount(), Frames);
    EXPECT_EQ(path->processedCount(), Frames);
    EXPECT_EQ(form->display().sweepSteps(), 6000u);
    int counterBreaks = 0, differing = 0, firstDiffering = -1;
    for (int i = 0; i < std::min(Frames, path->rawCount()); ++i) {
        counterBreaks += path->raw(i).w[1] != i + 1 ? 1 : 0;
        if (std::memcmp(&path->raw(i), &expected[size_t(i)], sizeof(RawFrame)) != 0) {
            if (firstDiffering < 0)
                firstDiffering = i;
            ++differing;
        }
    }
    EXPECT_EQ(counterBreaks, 0);
    EXPECT_EQ(differing, 0) << "first at frame " << firstDiffering;
    EXPECT_TRUE(form->reviewMode);
}
