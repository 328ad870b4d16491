/*
 * Tests building and parsing raw recording blobs, both whole and as sections. The helper
 * recorded() passes synthetic frames through a SignalPath, as the live input path does. Sizes show
 * 36 bytes per frame plus one filler frame: 90000 frames give 90001·36 = 3240036 bytes. The tests
 * check which frame becomes the filler, that section blobs carry no filter bits, and that parsing
 * rejects a blob shorter than two frames.
 */
#include "recorder/rawrecording.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace sirmon;

namespace {

std::unique_ptr<SignalPath> recorded(int frames, bool useCnr = false, bool normalize = true)
{
    auto sp = std::make_unique<SignalPath>();
    sp->resetRings(SignalPath::maxFrames);
    sp->useCnr = useCnr;
    std::vector<int32_t> ring(SignalPath::inputRingValues);
    int pos = 0, count = 0;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < 9; ++i)
            ring[size_t((pos + count++) % SignalPath::inputRingValues)] = i == 0 ? 0x100 : k * 10 + i;
        // A block is handed on whenever enough values are waiting; processInputBlock moves pos and
        // count forward, otherwise the loop would not end.
        while (count >= SignalPath::blockValues)
            sp->processInputBlock(ring.data(), pos, count);
    }
    if (normalize)
        sp->normalizeRecording();
    return sp;
}

} // namespace

TEST(RawRecording, FullRecordingStoresOneFillerFrameMore)
{
    auto sp = recorded(90000);
    const QByteArray blob = buildRawRecordingBlob(*sp, rawFilterFlags(true, false, true));
    EXPECT_EQ(blob.size(), 3240036);
    RawRecording r;
    QString err;
    ASSERT_TRUE(parseRawRecording(blob, &r, &err));
    EXPECT_EQ(r.frames.size(), 90000u);
    EXPECT_EQ(r.flags, 5);
    EXPECT_EQ(r.frames[1].w[0], 0x100);
    EXPECT_EQ(r.frames[89999].w[1], 899991);
    EXPECT_EQ(rawFilterFlags(false, false, false), 0);
}

TEST(RawRecording, SectionsStartWithinTheRecordingAndCarryNoFilterBits)
{
    EXPECT_EQ(sectionStart(1, 20000), 0);
    // Here the section is clamped so that it ends at the last recorded frame.
    EXPECT_EQ(sectionStart(100000, 20000), 20000 - SectionFrames);
    EXPECT_EQ(sectionStart(201, 20000), 1000);

    auto sp = recorded(10000);
    const QByteArray raw = buildSectionBlob(*sp, 1000, false, false);
    // A section is 8192 frames, since frames[8191] is its last, plus a filler frame: 8193·36 =
    // 294948 bytes. Starting at frame 1000, its last value is (1000+8191)*10+8 = 91918.
    EXPECT_EQ(raw.size(), 294948);
    RawRecording r;
    QString err;
    ASSERT_TRUE(parseRawRecording(raw, &r, &err));
    EXPECT_EQ(r.frames.size(), size_t(SectionFrames));
    EXPECT_EQ(r.flags & 0xFF, 0);
    EXPECT_EQ(r.frames[0].w[1], 10001);
    EXPECT_EQ(r.frames[8191].w[8], 91918);

    auto cnr = recorded(10000, true, false);
    const QByteArray filtered = buildSectionBlob(*cnr, 0, true, true);
    ASSERT_TRUE(parseRawRecording(filtered, &r, &err));
    EXPECT_EQ(r.flags, 0);
    // The chest-lead correction is undone: V1 comes back as recorded.
    EXPECT_EQ(r.frames[5].w[3], cnr->raw(5).w[3]);
    // 53 is frame 5's value 3 as recorded (5*10+3), even though the path ran with useCnr.
    EXPECT_EQ(r.frames[5].w[3], 53);
}

TEST(RawRecording, TooShortBlobIsAnError)
{
    RawRecording r;
    QString err;
    EXPECT_FALSE(parseRawRecording(QByteArray(40, 0), &r, &err));
    EXPECT_FALSE(err.isEmpty());
    // 72 bytes are two 36-byte frames, which parse as one frame plus the filler.
    EXPECT_TRUE(parseRawRecording(QByteArray(72, 0), &r, &err));
    EXPECT_EQ(r.frames.size(), 1u);
}

// The slot after the last frame of a live run holds nothing of that run: an
// earlier, longer run's frame stands there. Neither a whole recording nor a
// section ending there may carry it.
TEST(RawRecording, FillerIsNeverAnotherRunsFrame)
{
    auto sp = recorded(12000);
    std::vector<int32_t> ring(SignalPath::inputRingValues);
    // The second run reuses the same path after resetRings; its values are negated, so any
    // leftover from the first run can be told apart.
    sp->resetRings(SignalPath::maxFrames);
    int pos = 0, count = 0;
    for (int k = 0; k < 10000; ++k) {
        for (int i = 0; i < 9; ++i)
            ring[size_t((pos + count++) % SignalPath::inputRingValues)] = i == 0 ? 0x80 : -(k * 10 + i);
        while (count >= SignalPath::blockValues)
            sp->processInputBlock(ring.data(), pos, count);
    }
    sp->normalizeRecording();
    ASSERT_EQ(sp->raw(10000).w[1], 100001);   // the first run's frame

    RawRecording r;
    QString err;
    ASSERT_TRUE(parseRawRecording(buildRawRecordingBlob(*sp, 0), &r, &err));
    EXPECT_EQ(r.frames.size(), 10000u);
    EXPECT_EQ(std::memcmp(&r.filler, &sp->raw(9999), sizeof(RawFrame)), 0);

    // A section at the very end: frames 1808..9999 and 9999 again.
    const int d = sectionStart(2000, sp->processedCount());
    // The section that ends at frame 9999 starts at 10000-8192 = 1808.
    EXPECT_EQ(d, 1808);
    for (bool filtered : {false, true}) {
        ASSERT_TRUE(parseRawRecording(buildSectionBlob(*sp, d, filtered, false), &r, &err));
        EXPECT_EQ(r.frames[0].w[0] & 0xFF, 0);
        // Unfiltered, frame 1809 holds -(1809*10+1) = -18091, taken from the second run.
        EXPECT_EQ(r.frames[1].w[1], filtered ? sp->processed(1809).c[0] : -18091);
        EXPECT_EQ(std::memcmp(&r.filler, &r.frames[8191], sizeof(RawFrame)), 0) << filtered;
    }

    // A loaded recording's own filler is kept.
    std::vector<RawFrame> frames(3);
    RawFrame filler{};
    filler.w[1] = 4242;
    // A loaded recording supplies its own filler, and building a blob must keep that filler
    // instead of repeating the last frame.
    sp->loadRaw(frames.data(), 3, filler);
    ASSERT_TRUE(parseRawRecording(buildRawRecordingBlob(*sp, 0), &r, &err));
    EXPECT_EQ(r.filler.w[1], 4242);
}
