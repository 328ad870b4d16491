// Paper layout and sweep of the live picture (text needs the GUI application,
// hence a widget-layer test).
#include "recorder/realtimedisplay.h"
#include "recorder/tonewav.h"

#include <gtest/gtest.h>

using namespace sirmon;

namespace {

std::array<bool, 12> firstLeads(int n)
{
    std::array<bool, 12> v{};
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = true;
    return v;
}

} // namespace

TEST(RealtimeDisplay, LayoutOfAThousandPixelSquare)
{
    QImage picture(1000, 1000, QImage::Format_RGB32);
    RealtimeDisplay d;
    d.visible = firstLeads(3);
    d.prepare(&picture);
    EXPECT_EQ(d.gridUnit(), 70);
    EXPECT_EQ(d.paperTop(), 10);
    EXPECT_EQ(d.traceWidth(), 840);
    EXPECT_FALSE(d.twoColumns());
    EXPECT_EQ(d.baseline(0), 220);
    EXPECT_EQ(d.baseline(1), 500);
    EXPECT_EQ(d.baseline(2), 780);

    d.visible = firstLeads(12);
    d.prepare(&picture);
    EXPECT_TRUE(d.twoColumns());
    EXPECT_EQ(d.traceWidth(), 350);
    EXPECT_EQ(d.paperX(6), 550);
    EXPECT_EQ(d.paperX(5), 100);

    d.visible = firstLeads(7);
    d.prepare(&picture);
    EXPECT_EQ(d.columnOf(6), 1);
    EXPECT_EQ(d.paperX(6), 550);
    EXPECT_EQ(d.baseline(6), 150);

    d.gainPosition = 3;
    EXPECT_EQ(d.sampleOffset(102), -69);
    EXPECT_EQ(d.sampleOffset(-102), 69);
    EXPECT_EQ(d.speedText(), QStringLiteral(" 25.0 mm/s"));
    EXPECT_EQ(d.gainText(), QStringLiteral("10 mm/mV"));
    d.gainPosition = 1;
    EXPECT_EQ(d.gainText(), QStringLiteral("40 mm/mV"));
    d.gainPosition = 4;
    EXPECT_EQ(d.gainText(), QStringLiteral(" 5 mm/mV"));
}

TEST(RealtimeDisplay, TinyPictureHasNoPaperAndDrawsNothing)
{
    QImage picture(400, 72, QImage::Format_RGB32);
    RealtimeDisplay d;
    d.visible = firstLeads(12);
    d.prepare(&picture);
    EXPECT_EQ(d.gridUnit(), 0);
    EXPECT_EQ(d.traceWidth(), 0);
    const QImage before = picture.copy();
    ProcessedFrame f{};
    f.c[0] = 5000;
    d.drawSweepStep(f);
    EXPECT_EQ(picture, before);
    EXPECT_EQ(d.sweepSteps(), 1u);
}

TEST(RealtimeDisplay, SweepAdvancesWithSpeedErasesAheadAndWraps)
{
    QImage picture(1000, 1000, QImage::Format_RGB32);
    RealtimeDisplay d;
    d.visible = firstLeads(1);
    d.look.drawColor = 0x0000FF;   // red
    d.speedPosition = 1;
    d.prepare(&picture);
    ProcessedFrame f{};
    for (int i = 0; i < 100; ++i)
        d.drawSweepStep(f);
    const double slow = d.sweepX();
    EXPECT_NEAR(slow, 100 * 70 / 40.0 / 2, 1e-9);   // 12.5 mm/s: 0.125 mm a step

    d.speedPosition = 4;
    d.prepare(&picture);
    for (int i = 0; i < 100; ++i)
        d.drawSweepStep(f);
    EXPECT_NEAR(d.sweepX(), 8 * slow, 1e-9);
    const QRgb red = qRgb(255, 0, 0);
    const int y = d.baseline(0);
    EXPECT_EQ(picture.pixel(100 + d.sweepPrevX() - 5, y), red);
    // The 40 pixels ahead are paper again.
    for (int x = 1; x <= 40; ++x)
        EXPECT_EQ(picture.pixel(100 + d.sweepPrevX() + x, y), d.background().pixel(100 + d.sweepPrevX() + x, y));

    // Past the right end the sweep starts again at the left.
    for (int i = 0; i < 200; ++i)
        d.drawSweepStep(f);
    EXPECT_LT(d.sweepX(), 840);
    EXPECT_GT(d.sweepX(), 0);
}

TEST(RealtimeDisplay, BuiltInSoundsAreWaveFiles)
{
    for (int id : {1, 4}) {
        const QByteArray wav = builtInSoundWav(id);
        ASSERT_GT(wav.size(), 44);
        EXPECT_TRUE(wav.startsWith("RIFF"));
        EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    }
    EXPECT_TRUE(builtInSoundWav(2).isEmpty());
    EXPECT_EQ(makeToneWav(440, 10).size(), 44 + 2 * (ToneSampleRate * 10 / 1000));
}
