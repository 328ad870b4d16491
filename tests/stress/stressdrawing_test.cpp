// The review's pictures on plain images: the layout of a raw picture of
// 705×436, how far a snapshot's trace reaches at each speed, the filters
// against the real-time chain, the ST trend's positions, recovery line and
// raster. Checked as geometry and pixels.
#include "recorder/signalpath.h"
#include "stress/stressdrawing.h"
#include "stress/stressrecord.h"
#include "stress/stressreview.h"

#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>
#include <memory>

using namespace sirmon;

namespace {

// The pixel checks below expect Blue (0xFF0000) to paint qRgb(0, 0, 255), so these integers hold
// blue in the high byte and red in the low byte.
constexpr int White = 0xFFFFFF, Blue = 0xFF0000, Black = 0;
// Every drawing call below shares this look; RedPx is never set here and comes only from the
// recovery line.
const ReviewColours Look{White, Blue, Black, Black, false, false};
const QRgb BlackPx = qRgb(0, 0, 0), BluePx = qRgb(0, 0, 255), RedPx = qRgb(255, 0, 0);

// With every flag set, computeLayout gives all twelve rows (visibleCount 12).
LeadFlags allLeads()
{
    LeadFlags f;
    f.fill(true);
    return f;
}

// A white RGB32 canvas, so any pixel that is not white came from the drawing under test.
QImage blank(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// A snapshot whose leads carry a few sines and a step (something for the
// filters to change).
StressSnapshot wavySnapshot()
{
    // Frames are interleaved: frame f, lead l sits at raw[f * 8 + l]; averages hold 440 rows of
    // eight leads.
    StressSnapshot s;
    s.raw.resize(2000 * 8);
    s.averages.resize(440 * 8);
    // Each lead gets a slow sine at 0.2 + 0.1·l radians per frame, a sine of period 10 frames (50
    // cycles at 500 a second), a 400 step after frame 700 and an offset of 40·l.
    for (int f = 0; f < 2000; ++f)
        for (int l = 0; l < 8; ++l)
            s.raw[size_t(f * 8 + l)] = std::int32_t(std::lrint(300 * std::sin(f * (0.2 + 0.1 * l))
                                                               + 150 * std::sin(f * 2 * M_PI * 50 / 500.0)
                                                               + (f > 700 ? 400 : 0) + 40 * l));
    return s;
}

} // namespace

TEST(StressReviewDrawing, LayoutOfTheRawPicture)
{
    // Geometry of a 705×436 picture: 14 units of 25 px give a 350-px grid, centred with top = (436
    // - 350) / 2 = 43, and a 625-px plot of 25 units; row n's baseline lies (n + 1) units below
    // top.
    const ReviewLayout l = computeLayout(QSize(705, 436), allLeads(), 2, 3);
    EXPECT_EQ(l.gridUnit, 25);
    EXPECT_EQ(l.top, 43);
    EXPECT_EQ(l.plotWidth, 625);
    EXPECT_EQ(l.speedFactor, 2);
    EXPECT_EQ(l.gainFactor, 2);
    EXPECT_EQ(l.gainPixels, 500);
    EXPECT_EQ(l.visibleCount, 12);
    EXPECT_EQ(l.baseline[0], 43 + 25);
    EXPECT_EQ(l.baseline[11], 43 + 12 * 25);
    // Three leads: rows 3, 7 and 11.
    LeadFlags three{};
    three[0] = three[5] = three[11] = true;
    // Hidden leads get baseline 0, and gain position 1 gives factor 8 where position 3 gave 2.
    const ReviewLayout t = computeLayout(QSize(705, 436), three, 1, 1);
    EXPECT_EQ(t.baseline[5], 43 + 7 * 25);
    EXPECT_EQ(t.baseline[1], 0);
    EXPECT_EQ(t.gainFactor, 8);
}

TEST(StressReviewDrawing, RawTraceReachesAsFarAsTheSpeedAllows)
{
    // All zeros, so each lead's trace is a flat line on its baseline, and the first row's baseline
    // is enough to find where it ends.
    StressSnapshot flat;
    flat.raw.assign(2000 * 8, 0);
    flat.averages.assign(440 * 8, 0);
    struct Case
    {
        int speedPosition;   // factors 1, 4, 8
        int frames;
        int lastX;
    };
    // Drawn width is frames · factor / 16 from x = 60: 2000 · 1 / 16 = 125 and 2000 · 4 / 16 =
    // 500; at factor 8 the 625-px plot fills after 1250 frames, which is why the drawn count
    // returned drops.
    for (const Case c : {Case{1, 2000, 60 + 125}, Case{3, 2000, 60 + 500}, Case{4, 1250, 60 + 625}}) {
        SCOPED_TRACE(c.speedPosition);
        const ReviewLayout l = computeLayout(QSize(705, 436), allLeads(), c.speedPosition, 3);
        QImage img = blank(QSize(705, 436));
        QPainter p(&img);
        EXPECT_EQ(drawRawSnapshot(p, l, Look, flat, {}), c.frames);
        p.end();
        const int y = l.baseline[0];
        EXPECT_EQ(img.pixel(60, y), BlackPx);
        EXPECT_EQ(img.pixel(c.lastX, y), BlackPx);
        EXPECT_NE(img.pixel(c.lastX + 1, y), BlackPx);
    }
}

TEST(StressReviewDrawing, FiltersMatchTheRealTimeChainFromZeroState)
{
    const StressSnapshot s = wavySnapshot();
    // reprocessRecording is given an empty directory; the coefficients come from what is set on
    // the chain below.
    QTemporaryDir noFilterFiles;
    ASSERT_TRUE(noFilterFiles.isValid());
    struct Case
    {
        bool notch, lowPass, highPass;
    };
    for (const Case c : {Case{true, true, false}, Case{false, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.notch << c.lowPass << c.highPass);
        auto chain = std::make_unique<SignalPath>();
        chain->useCnr = true;
        chain->notchOn = c.notch;
        chain->lowPassOn = c.lowPass;
        chain->highPassOn = c.highPass;
        chain->coeffs[LowPass] = DefaultFilter35Coeffs;
        chain->coeffs[BandStop] = DefaultFilter50Coeffs;
        chain->coeffs[HighPass] = DefaultFilterHPCoeffs;
        // Word 0 of each RawFrame is left alone; the eight recorded leads go in w[1..8], as the
        // chain reads them.
        std::vector<RawFrame> raw(2000);
        for (int f = 0; f < 2000; ++f)
            for (int l = 0; l < 8; ++l)
                raw[size_t(f)].w[1 + l] = s.raw[size_t(f * 8 + l)];
        // The rings are sized to the whole snapshot so all 2000 processed frames stay readable for
        // the comparison.
        chain->resetRings(2000);
        chain->loadRaw(raw.data(), 2000, raw.back());
        chain->reprocessRecording(noFilterFiles.path());
        ASSERT_EQ(chain->processedCount(), 2000);

        ReviewFilters filters;
        filters.notch = c.notch;
        filters.lowPass = c.lowPass;
        filters.highPass = c.highPass;
        filters.c35 = DefaultFilter35Coeffs;
        filters.c50 = DefaultFilter50Coeffs;
        filters.cHP = DefaultFilterHPCoeffs;
        const std::vector<ProcessedFrame> mine = reviewRawLeads(s, filters);
        const std::vector<ProcessedFrame> unfiltered = reviewRawLeads(s, {false, false, false});
        // Equality alone would pass if both sides filtered nothing, so differs checks that the
        // filters really changed more than 1000 measured values.
        int differs = 0;
        for (int f = 0; f < 2000; ++f)
            for (int col : SignalPath::measuredColumns) {
                ASSERT_EQ(mine[size_t(f)].c[col], chain->processed(f).c[col]) << "frame " << f << " column " << col;
                differs += mine[size_t(f)].c[col] != unfiltered[size_t(f)].c[col];
            }
        EXPECT_GT(differs, 1000);
    }
    // The limb leads of an unfiltered frame are derived with halvings toward zero.
    StressSnapshot one;
    one.raw = {3, -8, 10, 0, 0, 0, 0, 0};
    // With I = 3 and II = -8: III = II - I = -11, aVR = -(I + II)/2 = 5/2 = 2, aVL = (I - III)/2 =
    // 7, aVF = (II + III)/2 = -19/2 = -9 (toward zero, not -10), and V1 less (I + II)/3 = -5/3 =
    // -1 gives 11.
    const ProcessedFrame f = reviewRawLeads(one, {false, false, false})[0];
    EXPECT_EQ(f.c[2], -11);   // III
    EXPECT_EQ(f.c[3], 2);     // aVR = 5 / 2
    EXPECT_EQ(f.c[4], 7);     // aVL = 14 / 2
    EXPECT_EQ(f.c[5], -9);    // aVF = -19 / 2
    EXPECT_EQ(f.c[6], 11);    // V1 - (-5 / 3)
}

TEST(StressReviewDrawing, StTrendPositionsRecoveryLineAndRasters)
{
    const ReviewLayout l = computeLayout(QSize(705, 436), allLeads(), 2, 3);
    StressReview review;
    std::vector<StressEngine::StLevels> st(30);
    for (auto &e : st)
        e.fill(0), e[0] = 100;   // lead I 24 px above its baseline at gain 500
    ErgoProgram p;
    p.recoveryStart = 185;
    ASSERT_TRUE(review.open(assembleStressBlob({stTrendRecord(st), hrTrendRecord(std::vector<std::int16_t>(30, 90)),
                                                programRecord(p)}),
                            QString())
                    .ok);
    QImage img = blank(QSize(400, 436));
    QPainter painter(&img);
    drawStTrend(painter, img.rect(), false, l, review, &Look);
    painter.end();
    // Lead I's ST of 100 lands 24 px above its baseline, so the trend line's ends are looked for
    // on this row.
    const int y = l.baseline[0] - 24;
    EXPECT_EQ(stTrendX(0, 0, 25), 26);
    // Entry 29 maps to 26 + 725 / 15 = 74; two pixels further on nothing is drawn, so the line
    // stops at the last entry.
    EXPECT_EQ(stTrendX(0, 29, 25), 26 + 29 * 25 / 15);
    EXPECT_EQ(img.pixel(26, y), BlackPx);
    EXPECT_EQ(img.pixel(26 + 29 * 25 / 15, y), BlackPx);
    EXPECT_NE(img.pixel(26 + 29 * 25 / 15 + 2, y), BlackPx);
    // The red dotted line at 25 + 18·25/15 = 55 and nowhere else.
    const int top = (436 - 14 * 25 + 1) / 2;
    EXPECT_EQ(recoveryLineX(0, 185, 25), 55);
    // Starts at the ends of the stored range lie off any picture, on their side.
    EXPECT_GT(recoveryLineX(0, std::numeric_limits<std::int32_t>::max(), 100), 1'000'000);
    EXPECT_LT(recoveryLineX(0, std::numeric_limits<std::int32_t>::min(), 100), -1'000'000);
    EXPECT_GT(recoveryLineX(0, std::numeric_limits<std::int32_t>::max(), 25), 1'000'000);
    int red = 0, redElsewhere = 0;
    for (int yy = 0; yy < img.height(); ++yy)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, yy) == RedPx)
                (x == 55 ? red : redElsewhere) += 1;
    // Dotted over the grid's 350 px with both ends drawn gives 350 / 2 + 1 = 176 red pixels.
    EXPECT_EQ(red, 14 * 25 / 2 + 1);
    EXPECT_EQ(redElsewhere, 0);

    // Dots inside one unit square, in a column off the unit lines: four
    // sub-rows on screen, nine for print.
    StressReview empty;
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print);
        QImage r = blank(QSize(400, 436));
        QPainter q(&r);
        // With an empty review only the raster is drawn, so every blue pixel in the column belongs
        // to the raster.
        drawStTrend(q, r.rect(), print, l, empty, &Look);
        q.end();
        const int x = 25 + (print ? 2 : 5);   // 1·25/10 rounded to even, 25/5
        int dots = 0;
        for (int yy = top + 1; yy < top + 25; ++yy)
            dots += r.pixel(x, yy) == BluePx;
        EXPECT_EQ(dots, print ? 9 : 4);
        EXPECT_EQ(r.pixel(25, top + 3), BluePx);   // the left unit line
    }
}

TEST(StressReviewDrawing, BackgroundAndAveragedBeat)
{
    const ReviewLayout l = computeLayout(QSize(705, 436), allLeads(), 2, 1);
    QImage img = blank(QSize(705, 436));
    QPainter p(&img);
    drawReviewBackground(p, img.size(), l, Look);
    p.end();
    // Unit lines from the margin over 14 units; the 1-mV mark at the bottom.
    EXPECT_EQ(img.pixel(60, 43 + 5), BluePx);
    EXPECT_EQ(img.pixel(60 + 625, 43 + 5), BluePx);
    EXPECT_NE(img.pixel(60 + 650, 43 + 5), BluePx);
    // At gain position 1 the mark sits 8 · 25 / 2 = 100 px above the grid's bottom, at y = 293,
    // spanning at least x = 24 to 30.
    EXPECT_EQ(img.pixel(24, 43 + 350 - 8 * 25 / 2), BluePx);
    EXPECT_EQ(img.pixel(30, 43 + 350 - 8 * 25 / 2), BluePx);

    StressSnapshot s;
    s.raw.assign(2000 * 8, 0);
    s.averages.assign(440 * 8, 0);
    QImage avg = blank(QSize(705, 436));
    QPainter q(&avg);
    drawAveragedBeat(q, l, Look, s);
    q.end();
    // 440 rows at s / 100 per row: 110 pixels.
    EXPECT_EQ(avg.pixel(60 + 110, l.baseline[3]), BlackPx);
    EXPECT_NE(avg.pixel(60 + 112, l.baseline[3]), BlackPx);
}
