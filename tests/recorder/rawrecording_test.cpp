#include "recorder/rawrecording.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace sirmon;

namespace {

std::unique_ptr<SignalPath> recorded(int frames, bool useCnr = false, bool normalize = true)
{
    auto sp = std::make_unique<SignalPath>();
    sp->resetRings(SignalPath::MaxFrames);
    sp->useCnr = useCnr;
    std::vector<int32_t> ring(SignalPath::InputRingValues);
    int pos = 0, count = 0;
    for (int k = 0; k < frames; ++k) {
        for (int i = 0; i < 9; ++i)
            ring[size_t((pos + count++) % SignalPath::InputRingValues)] = i == 0 ? 0x100 : k * 10 + i;
        while (count >= SignalPath::BlockValues)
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
    EXPECT_EQ(sectionStart(100000, 20000), 20000 - SectionFrames);
    EXPECT_EQ(sectionStart(201, 20000), 1000);

    auto sp = recorded(10000);
    const QByteArray raw = buildSectionBlob(*sp, 1000, false, false);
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
    EXPECT_EQ(r.frames[5].w[3], 53);
}

TEST(RawRecording, TooShortBlobIsAnError)
{
    RawRecording r;
    QString err;
    EXPECT_FALSE(parseRawRecording(QByteArray(40, 0), &r, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_TRUE(parseRawRecording(QByteArray(72, 0), &r, &err));
    EXPECT_EQ(r.frames.size(), 1u);
}
