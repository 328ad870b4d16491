/*
 * Tests the link's decoding of the recorder's data stream: packets go in through
 * LinkFixture::deliver, the same path serial input takes, and the tests check the frames in the
 * link's inputRing, the running lead sums in rtpLeadValues, the status marks and the posts to the
 * windows. A packet is nine bytes: a status byte followed by eight sample codes. Each code is
 * turned into a step by SampleExpansionTable, and the step is added to the lead's running sum.
 * Each test builds a fresh fixture, so no ring or status carries over from one case to the next.
 */
#include "recorder/commandtable.h"
#include "recorder/samplexpansion.h"
#include "tests/recorder/linkfixture.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace sirmon;
using rectest::LinkFixture;

namespace {
const QByteArray Stream("\x00\xFF\xFF\x80\xC0\x80\xE0\x00\x81\x7F\x80\xFF\x84\x81\x81\x81\x81\x81\x81\x81\x81", 21);

std::vector<std::int32_t> frame(const InputRingBuffer &r, int k)
{
    std::vector<std::int32_t> v;
    for (int i = 0; i < 9; ++i)
        v.push_back(r.at(k * 9 + i));
    return v;
}

// Code 128 expands to 0, so by default a packet leaves every lead sum unchanged; code 129 adds 1
// to each sum.
QByteArray packet(std::uint8_t status, std::uint8_t code = 128)
{
    QByteArray p(9, char(code));
    p[0] = char(status);
    return p;
}
} // namespace

TEST(PacketDecoder, StreamAtEverySplitPoint)
{
    // Each split from 0 to 21 bytes delivers the stream in two pieces, and every split must give
    // the same two frames and leave nothing in the receive ring.
    for (int split = 0; split <= Stream.size(); ++split) {
        SCOPED_TRACE(split);
        LinkFixture f;
        f.link->recorderStatus.streaming = 1;
        f.link->rtpLeadValues.fill(99);   // the header resets them
        f.deliver(Stream.left(split));
        f.deliver(Stream.mid(split));
        ASSERT_EQ(f.link->inputRing.count, 18);
        EXPECT_EQ(frame(f.link->inputRing, 0), (std::vector<std::int32_t>{128, 64, 0, 512, -4096, 1, -1, 0, 3838}));
        EXPECT_EQ(frame(f.link->inputRing, 1), (std::vector<std::int32_t>{132, 65, 1, 513, -4095, 2, 0, 1, 3839}));
        EXPECT_EQ(f.link->receiveRing.count(), 0u);
    }
}

TEST(PacketDecoder, ExpansionTable)
{
    QByteArray le;
    // Entries are written as four little-endian bytes each, so the hash depends on the table's
    // values and not on the host's byte order.
    for (std::int32_t v : SampleExpansionTable)
        for (int b = 0; b < 4; ++b)
            le.append(char((std::uint32_t(v) >> (8 * b)) & 0xFF));
    EXPECT_TRUE(QCryptographicHash::hash(le, QCryptographicHash::Sha256).toHex().startsWith("d47138a98b964619"));
    const std::pair<int, int> codes[] = {{0, -4096}, {1, -3838}, {64, -64}, {127, -1}, {128, 0},
                                         {193, 68}, {224, 512}, {255, 3838}};
    for (auto [code, value] : codes)
        EXPECT_EQ(SampleExpansionTable[code], value) << code;
    // The compile-time series agrees with the run-time formula everywhere.
    for (int code = 0; code < 256; ++code) {
        const int x = code - 128, ax = std::abs(x);
        // Codes within 64 of 128 map linearly; beyond that the step doubles every 64/6 codes. For
        // code 224, x is 96, so the step is 64·2^(32·6/64) = 64·2^3 = 512. For code 0, ax is 128,
        // so the step is 64·2^6 = 4096, and the sign makes it -4096.
        const double mag = ax <= 64 ? ax : std::nearbyint(64.0 * std::exp2((ax - 64) * 6.0 / 64.0));
        EXPECT_EQ(SampleExpansionTable[code], x < 0 ? -mag : mag) << code;
    }
}

TEST(PacketDecoder, FullInputRingDropsButKeepsCounting)
{
    LinkFixture f;
    f.link->recorderStatus.streaming = 1;
    // With 131063 values held, another nine would make 131072 and the frame is dropped. From
    // 131062 the frame fits and fills the ring to 131071.
    f.link->inputRing.count = 131063;
    f.deliver(packet(0x80, 129));
    EXPECT_EQ(f.effects.dropped, 1);
    EXPECT_EQ(f.logCount(" processbuffer: RTP dropped"), 1);
    EXPECT_EQ(f.link->inputRing.count, 131063);
    // The dropped packet's +1 is still added to the running sum, so the next frame that is kept
    // carries 2.
    EXPECT_EQ(f.link->rtpLeadValues[0], 1);
    f.link->inputRing.count = 131062;
    f.deliver(packet(0x80, 129));
    EXPECT_EQ(f.effects.dropped, 1);
    EXPECT_EQ(f.link->inputRing.count, 131071);
    EXPECT_EQ(f.link->inputRing.at(131062 + 1), 2);
}

TEST(PacketDecoder, MarksWithNewFirmware)
{
    {
        LinkFixture f;
        f.link->newFirmware = true;
        f.link->recorderStatus.streaming = 1;
        f.deliver(packet(0x81));
        EXPECT_EQ(f.link->recorderStatus.eventMark, 1);
        f.deliver(packet(0x82, 130));
        EXPECT_EQ(f.link->recorderStatus.streaming, 0);
        EXPECT_EQ(f.link->recorderStatus.stopMark, 1);
        EXPECT_EQ(f.link->inputRing.count, 18);               // the stop packet's frame is kept
        EXPECT_EQ(f.link->inputRing.at(9 + 1), 2);
        EXPECT_EQ(f.link->rtpLeadValues[0], 0);
    }
    {
        LinkFixture f;
        f.link->newFirmware = true;
        f.effects.realtime = true;
        f.link->recorderStatus.streaming = 1;
        f.link->recorderStatus.eventMark = 1;
        // The first 0x83 after an event mark posts AnalysisStart once and ends streaming. The
        // bytes that follow are then consumed without being turned into frames.
        f.deliver(packet(0x83) + packet(0x83) + packet(0x80));
        ASSERT_EQ(f.effects.realtimePosts.size(), 1u);
        EXPECT_EQ(f.effects.realtimePosts[0].first, AppEvent::AnalysisStart);
        EXPECT_EQ(f.link->recorderStatus.streaming, 0);
        EXPECT_EQ(f.link->recorderStatus.eventMark, 0);
        EXPECT_EQ(f.link->receiveRing.count(), 0u);   // the rest dropped as packets
    }
    {
        LinkFixture f;   // without NewFW the low bits mean nothing
        f.link->recorderStatus.streaming = 1;
        f.deliver(packet(0x81) + packet(0x82) + packet(0x83));
        EXPECT_EQ(f.link->recorderStatus.streaming, 1);
        EXPECT_EQ(f.link->recorderStatus.eventMark, 0);
        EXPECT_EQ(f.link->recorderStatus.stopMark, 0);
        EXPECT_EQ(f.link->inputRing.count, 27);
    }
    {
        LinkFixture f;   // the stress window's marks
        f.link->newFirmware = true;
        f.link->recorderStatus.exerciseStreaming = 1;
        f.link->recorderStatus.deviceState = 7;
        f.deliver(packet(0x83));
        EXPECT_TRUE(f.link->analysisRunning);
        EXPECT_EQ(f.effects.analysisStarted, 1);
        EXPECT_EQ(f.link->recorderStatus.deviceState, 0);
        EXPECT_EQ(f.link->recorderStatus.exerciseStreaming, 1);
        f.deliver(packet(0x82));
        EXPECT_EQ(f.link->recorderStatus.exerciseStreaming, 0);
        EXPECT_EQ(f.link->recorderStatus.stopMark, 1);
    }
}

TEST(PacketDecoder, WindowsHearInBlocks)
{
    LinkFixture f;
    f.effects.realtime = true;
    f.link->recorderStatus.streaming = 1;
    // 26 packets give two posts, and the first one comes when 25 frames are held.
    for (int k = 0; k < 26; ++k)
        f.deliver(packet(0x80));
    ASSERT_EQ(f.effects.realtimePosts.size(), 2u);
    EXPECT_EQ(f.effects.realtimePosts[0], std::make_pair(int(AppEvent::EcgData), 25));
    EXPECT_TRUE(f.link->realtimeDataSeen);

    LinkFixture s;
    s.effects.stress = true;
    s.effects.rawDump = true;
    s.link->recorderStatus.exerciseStreaming = 1;
    // Exercise frames leave the same trace as real-time ones: the stress
    // window's start and its end-of-collection rule read it.
    const std::int64_t before = steadyTickMs();
    s.deliver(packet(0x80));
    EXPECT_TRUE(s.link->realtimeDataSeen);
    EXPECT_GE(s.link->lastRealtimeDataTick, before);
    s.link->inputRing.clear();
    s.effects.gaugeSteps = 0;
    s.effects.rawDumpValues.clear();
    QByteArray many;
    for (int k = 0; k < 525; ++k)
        many += packet(0x80, 129);
    s.link->rtpLeadValues.fill(0);
    // 525 frames delivered at once give a single stress post and five gauge steps. After the reset
    // to 0, each of the 525 frames adds 1, so the last frame's value is 525.
    s.deliver(many);
    ASSERT_EQ(s.effects.stressPosts.size(), 1u);
    EXPECT_EQ(s.effects.stressPosts[0], std::make_pair(int(AppEvent::EcgData), 525));
    EXPECT_EQ(s.effects.gaugeSteps, 5);
    EXPECT_EQ(s.effects.rawDumpValues.size(), 525u * 9);
    EXPECT_EQ(s.effects.rawDumpValues[9 * 524 + 1], 525);
}

// A long run of extreme codes: the running sums stop at the 32-bit limits
// instead of overflowing, and come back from there by what follows.
TEST(PacketDecoder, LeadSumsStopAtThe32BitLimits)
{
    LinkFixture f;
    f.link->recorderStatus.streaming = 1;
    f.link->rtpLeadValues[0] = std::numeric_limits<std::int32_t>::max() - 100;
    f.link->rtpLeadValues[1] = std::numeric_limits<std::int32_t>::min() + 100;
    QByteArray p = packet(0x80);
    p[1] = char(255);   // +3838
    p[2] = char(0);     // -4096
    f.deliver(p + p);
    p[1] = char(0);
    p[2] = char(255);
    f.deliver(p);
    EXPECT_EQ(frame(f.link->inputRing, 0)[1], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(frame(f.link->inputRing, 1)[1], std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(frame(f.link->inputRing, 0)[2], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(frame(f.link->inputRing, 2)[1], std::numeric_limits<std::int32_t>::max() - 4096);
    EXPECT_EQ(frame(f.link->inputRing, 2)[2], std::numeric_limits<std::int32_t>::min() + 3838);
}
