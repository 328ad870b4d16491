// Paper layout and sweep of the live picture (text needs the GUI application,
// hence a widget-layer test).
#include "recorder/realtimedisplay.h"
#include "recorder/tonewav.h"

#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Shows leads 0 to n-1 and hides the rest; firstLeads(3) gives three true, then nine false.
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
    // Twelve grid units of 70 give the 840-pixel trace width, and the three baselines lie 280
    // pixels, four units, apart.
    EXPECT_EQ(d.gridUnit(), 70);
    EXPECT_EQ(d.paperTop(), 10);
    EXPECT_EQ(d.traceWidth(), 840);
    EXPECT_FALSE(d.twoColumns());
    EXPECT_EQ(d.baseline(0), 220);
    EXPECT_EQ(d.baseline(1), 500);
    EXPECT_EQ(d.baseline(2), 780);

    d.visible = firstLeads(12);
    d.prepare(&picture);
    // Two columns of 350 pixels: paperX(5) = 100 is the first column's margin, and 100 + 350 + 100
    // = 550 starts the second after its own margin.
    EXPECT_TRUE(d.twoColumns());
    EXPECT_EQ(d.traceWidth(), 350);
    EXPECT_EQ(d.paperX(6), 550);
    EXPECT_EQ(d.paperX(5), 100);

    d.visible = firstLeads(7);
    d.prepare(&picture);
    // With seven leads the seventh goes to the second column and starts again at its top, at
    // baseline 150.
    EXPECT_EQ(d.columnOf(6), 1);
    EXPECT_EQ(d.paperX(6), 550);
    EXPECT_EQ(d.baseline(6), 150);

    d.gainPosition = 3;
    // A sample of 102 at gain position 3 moves the trace 69 pixels, upward for positive values,
    // since image y grows downward.
    EXPECT_EQ(d.sampleOffset(102), -69);
    EXPECT_EQ(d.sampleOffset(-102), 69);
    EXPECT_EQ(d.speedText(), QStringLiteral(" 25.0 mm/s"));
    EXPECT_EQ(d.gainText(), QStringLiteral("10 mm/mV"));
    // Positions 1, 3 and 4 give 40, 10 and 5 mm/mV; the 5 is padded with a space to the width of
    // two digits.
    d.gainPosition = 1;
    EXPECT_EQ(d.gainText(), QStringLiteral("40 mm/mV"));
    d.gainPosition = 4;
    EXPECT_EQ(d.gainText(), QStringLiteral(" 5 mm/mV"));
}

TEST(RealtimeDisplay, TinyPictureHasNoPaperAndDrawsNothing)
{
    // At 72 pixels high no grid unit fits, so the whole layout collapses to zero; drawing then
    // leaves every pixel as it was, yet the step is still counted.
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
    // Colours are held with red in the low byte, so 0x0000FF reads back below as qRgb(255, 0, 0).
    d.look.drawColor = 0x0000FF;   // red
    d.speedPosition = 1;
    d.prepare(&picture);
    ProcessedFrame f{};
    for (int i = 0; i < 100; ++i)
        d.drawSweepStep(f);
    const double slow = d.sweepX();
    EXPECT_NEAR(slow, 100 * 70 / 40.0 / 2, 1e-9);   // 12.5 mm/s: 0.125 mm a step

    d.speedPosition = 4;
    // prepare restarts the sweep; without that, the second 100 steps would add 700 pixels to the
    // first 87.5 instead of giving 700.
    d.prepare(&picture);
    for (int i = 0; i < 100; ++i)
        d.drawSweepStep(f);
    EXPECT_NEAR(d.sweepX(), 8 * slow, 1e-9);
    const QRgb red = qRgb(255, 0, 0);
    const int y = d.baseline(0);
    // Paper x is offset by the 100-pixel margin; 5 pixels behind the sweep, the flat zero trace
    // lies on the baseline in red.
    EXPECT_EQ(picture.pixel(100 + d.sweepPrevX() - 5, y), red);
    // The 40 pixels ahead are paper again.
    for (int x = 1; x <= 40; ++x)
        EXPECT_EQ(picture.pixel(100 + d.sweepPrevX() + x, y), d.background().pixel(100 + d.sweepPrevX() + x, y));

    // Past the right end the sweep starts again at the left.
    for (int i = 0; i < 200; ++i)
        d.drawSweepStep(f);
    // 200 more steps of 7 pixels carry the sweep 1400 pixels past 700, beyond the 840-pixel trace
    // width, so a position inside the trace means it wrapped.
    EXPECT_LT(d.sweepX(), 840);
    EXPECT_GT(d.sweepX(), 0);
}

TEST(RealtimeDisplay, BuiltInSoundsAreWaveFiles)
{
    for (int id : {1, 4}) {
        const QByteArray wav = builtInSoundWav(id);
        // More than the 44-byte header, with the RIFF and WAVE fmt marks at their standard
        // offsets; id 2 has no sound, and a tone holds two bytes for each of its ToneSampleRate ×
        // milliseconds / 1000 samples.
        ASSERT_GT(wav.size(), 44);
        EXPECT_TRUE(wav.startsWith("RIFF"));
        EXPECT_EQ(wav.mid(8, 8), QByteArray("WAVEfmt "));
    }
    EXPECT_TRUE(builtInSoundWav(2).isEmpty());
    EXPECT_EQ(makeToneWav(440, 10).size(), 44 + 2 * (ToneSampleRate * 10 / 1000));
}

// Every shown lead is named in its column's margin, and no name reaches into
// the 1 mV step there, for every number of leads and every gain, on the
// pictures a laptop's and a desktop's screen give.
TEST(RealtimeDisplay, LeadNamesBesideTheCalibrationStep)
{
    RealtimeDisplay d;
    d.look.bgColor = 0xFFFFFF;
    // Stored as 0x8080FF, the scale colour reads back as qRgb(FF, 80, 80); the text colour differs
    // from it and from the background, so inkIn counts text.
    d.look.scaleColor = 0x8080FF;
    d.look.textColor = 0x800000;
    const QRgb bg = qRgb(255, 255, 255), scale = qRgb(0xFF, 0x80, 0x80);
    // Counts the pixels of r, clipped to the image, that are neither background nor scale colour.
    auto inkIn = [&](const QImage &img, const QRect &r) {
        int n = 0;
        const QRect in = r.intersected(img.rect());
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                n += img.pixel(x, y) != bg && img.pixel(x, y) != scale;
        return n;
    };
    for (const QSize size : {QSize(1260, 560), QSize(1900, 880)})
        for (int n = 1; n <= 12; ++n)
            for (int gain = 1; gain <= 4; ++gain) {
                SCOPED_TRACE(QStringLiteral("%1x%2, %3 leads, gain position %4")
                                 .arg(size.width()).arg(size.height()).arg(n).arg(gain).toStdString());
                QImage picture(size, QImage::Format_RGB32);
                d.visible = {};
                // The last n leads are shown, so each count starts its set at a different lead.
                for (int c = 12 - n; c < 12; ++c)
                    d.visible[size_t(c)] = true;
                d.gainPosition = gain;
                d.prepare(&picture);
                const int v = d.gridUnit();
                ASSERT_GE(v, 35);
                const QImage &paper = d.background();
                for (int col = 0; col < (d.twoColumns() ? 2 : 1); ++col) {
                    // The left edge of column col: one margin plus one trace width for each
                    // earlier column.
                    const int x0 = col * (RealtimeDisplay::paperLeft + d.traceWidth());
                    // The calibration step: the grid's pixels in the margin
                    // (the second one begins right of the first paper's edge).
                    QRect step;
                    for (int y = 0; y < paper.height(); ++y)
                        for (int x = x0 + col; x < x0 + RealtimeDisplay::paperLeft; ++x)
                            if (paper.pixel(x, y) == scale)
                                step |= QRect(x, y, 1, 1);
                    ASSERT_FALSE(step.isEmpty()) << col;
                    // For v = 70 and a gain factor of 2, the step would end at paperTop + 490 and
                    // be 71 rows tall, the +1 counting both end rows.
                    EXPECT_EQ(step.bottom(), d.paperTop() + 7 * v) << col;
                    EXPECT_EQ(step.height(), d.sweepGainFactor() * v / 2 + 1) << col;
                    EXPECT_EQ(inkIn(paper, step), 0) << "a name inside the calibration step of column " << col;
                }
                for (int k = 0; k < d.visibleCount(); ++k) {
                    // The name's box is the margin left of lead k's paper, starting one pixel
                    // below its baseline and v - 2 pixels tall.
                    const QRect name(d.paperX(k) - RealtimeDisplay::paperLeft, d.baseline(k) + 1,
                                     RealtimeDisplay::paperLeft, v - 2);
                    EXPECT_GT(inkIn(paper, name), 0) << "no name beside row " << k;
                }
            }
}
