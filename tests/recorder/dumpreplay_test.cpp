// Dump files replayed into the input ring: whole frames, 25 a tick, never
// over what the ring holds.
#include "recorder/dumpreplay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Frame k: status 0x80, lead j = 1000 k + j.
QByteArray dump(int frames, int extraBytes = 0)
{
    // Each frame is 36 bytes, nine little-endian int32 values: the status, then eight leads.
    // extraBytes adds a trailing partial frame of 0x7f bytes that must not count.
    QByteArray b(qsizetype(frames) * 36 + extraBytes, '\x7f');
    for (int k = 0; k < frames; ++k) {
        qToLittleEndian<int32_t>(0x80, b.data() + k * 36);
        for (int j = 1; j < 9; ++j)
            qToLittleEndian<int32_t>(1000 * k + j, b.data() + k * 36 + 4 * j);
    }
    return b;
}

} // namespace

TEST(DumpReplay, WholeFramesTwentyFiveATick)
{
    // The 10 extra bytes make no 101st frame: both runs give 100 frames.
    for (int extra : {0, 10}) {
        SCOPED_TRACE(extra);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("realtime.ekg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dump(100, extra));
        f.close();
        DumpReplay r;
        ASSERT_TRUE(r.openFile(path));
        EXPECT_EQ(r.frameCount(), 100);
        InputRingBuffer ring;
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(r.tick(ring), 25);
        EXPECT_TRUE(r.finished());
        EXPECT_EQ(r.tick(ring), 0);
        // 100 frames of 9 values each give 900 values in the ring.
        ASSERT_EQ(ring.count, 900);
        EXPECT_EQ(ring.at(0), 0x80);
        // The last value of frame 99 is lead 8: 1000 × 99 + 8 = 99008.
        EXPECT_EQ(ring.at(9 * 99 + 8), 99008);
    }
}

TEST(DumpReplay, FullRingWaitsAndNothingIsOverwritten)
{
    DumpReplay r;
    ASSERT_TRUE(r.open(dump(30)));
    InputRingBuffer ring;
    // Leaves room for 24 frames; a tick sends its batch only if the whole batch fits.
    ring.count = InputRingBuffer::Size - 24 * 9;   // room for 24 frames only
    EXPECT_EQ(r.tick(ring), 0);
    EXPECT_EQ(r.framesSent(), 0);
    EXPECT_EQ(ring.count, InputRingBuffer::Size - 24 * 9);
    ring.consume(9);
    // After 9 more values are freed there is room for exactly 25 frames, and the ring ends full.
    EXPECT_EQ(r.tick(ring), 25);
    EXPECT_EQ(ring.count, InputRingBuffer::Size);
    EXPECT_EQ(r.tick(ring), 0);   // the last 5 wait
    ring.consume(45);
    // The last batch is only the 5 frames left, and 45 values of room is enough for them.
    EXPECT_EQ(r.tick(ring), 5);
    EXPECT_TRUE(r.finished());
}

TEST(DumpReplay, MissingEmptyOrShortFileReplaysNothing)
{
    QTemporaryDir dir;
    DumpReplay r;
    EXPECT_FALSE(r.openFile(dir.filePath(QStringLiteral("nincs.ekg"))));
    EXPECT_FALSE(r.open(QByteArray()));
    // 35 bytes is one short of a whole frame, so it is refused like an empty dump.
    EXPECT_FALSE(r.open(QByteArray(35, '\1')));
    InputRingBuffer ring;
    EXPECT_EQ(r.tick(ring), 0);
    EXPECT_EQ(ring.count, 0);
}
