// The stress window's pictures drawn without the window: layout arithmetic,
// paper and sweep pixels at hand-computed places, texts as drawn (their
// pixels depend on the fonts, hence a widget-layer test).
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/pixelpaint.h"
#include "stress/beatdetector.h"
#include "stress/stressdisplay.h"
#include "stress/stressengine.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

constexpr int Bg = 0xFFFFFF, Scale = 0x8080FF, Trace = 0x000000, Text = 0x800000;

struct QuietHost : StressHost
{
    void sendErgometerLoad(int) override {}
    void storeSnapshot(int, int) override {}
};

LeadFlags leads(std::initializer_list<int> columns)
{
    LeadFlags v{};
    for (int c : columns)
        v[size_t(c)] = true;
    return v;
}

class StressDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        BgColor = Bg;
        ScaleColor = Scale;
        DrawColor = Trace;
        TextColor = Text;
        Ln5mm = ScaleDotted = false;
        d.attach(&det, &engine);
        d.onText = [this](const StressDisplay::DrawnText &t) { texts.push_back(t); };
        d.averagesControl = d.trendControl = QSize(145, 436);
    }
    void TearDown() override { resetSettingsGlobals(); }

    // sweepImage of `w` x `h`, laid out with `shown` at gain slider position `gain`.
    void layout(int w, int h, LeadFlags shown, int gain = 3, int speed = 2)
    {
        d.visible = shown;
        d.gainPosition = gain;
        d.speedPosition = speed;
        d.resizeSweep(QSize(w, h));
        d.layoutSweep();
        // The side pictures as wide as the layout makes their panels.
        d.averagesControl = d.trendControl = QSize(d.sidePanelWidth(), h);
    }
    // How far the side pictures' paper lies right of where it would lie
    // without lead names in their margin.
    int sideShift() const { return d.sideLeft - StressDisplay::leastSideLeft; }
    static QRgb px(int c) { return rgbOf(c); }
    std::vector<QString> textsOf(StressDisplay::Picture p) const
    {
        std::vector<QString> out;
        for (const auto &t : texts)
            if (t.picture == p)
                out.push_back(t.text);
        return out;
    }
    const StressDisplay::DrawnText *findText(const QString &s) const
    {
        for (const auto &t : texts)
            if (t.text == s)
                return &t;
        return nullptr;
    }
    // Trend entries 1..values.size(), each with lead I (and every other lead) at its value.
    void fillTrend(const std::vector<int> &values)
    {
        for (size_t j = 0; j < values.size(); ++j) {
            engine.currentSt.fill(std::int16_t(values[j]));
            engine.tick(std::int64_t(j + 1) * 10000);
        }
    }

    QuietHost host;
    StressEngine engine{host};
    BeatDetector det;
    StressDisplay d;
    std::vector<StressDisplay::DrawnText> texts;
};

} // namespace

TEST_F(StressDisplayTest, LayoutTable)
{
    struct Case
    {
        int w, h;
        LeadFlags shown;
        int E, T, K;
        std::vector<int> baselines;
    };
    const Case cases[] = {
        {705, 436, leads({LeadI, LeadII, LeadIII}), 25, 43, 625, {118, 218, 318}},
        {705, 436, leadsOfPreset(LeadPresets[2].mask), 25, 43, 625, {93, 168, 243, 318}},
        {705, 436, leadsOfPreset(LeadPresets[0].mask), 25, 43, 625,
         {68, 93, 118, 143, 168, 193, 218, 243, 268, 293, 318, 343}},
        {705, 95, leads({LeadI, LeadII, LeadIII}), 5, 12, 640, {27, 47, 67}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.h);
        layout(c.w, c.h, c.shown);
        EXPECT_EQ(d.gridUnit, c.E);
        EXPECT_DOUBLE_EQ(d.quarterMmPixels, c.E / 40.0);
        EXPECT_EQ(d.paperTop, c.T);
        EXPECT_EQ(d.paperWidth, c.K);
        EXPECT_EQ(d.pixelGain, 2 * c.E * 10);
        EXPECT_EQ(d.sidePanelWidth(), 5 * c.E + 20 + sideShift());
        ASSERT_EQ(d.visibleCount, int(c.baselines.size()));
        for (size_t k = 0; k < c.baselines.size(); ++k)
            EXPECT_EQ(d.displayLeadPositions[k], c.baselines[k]) << k;
    }
    layout(705, 436, leads({LeadI, LeadII, LeadIII}));
    EXPECT_DOUBLE_EQ(d.quarterMmPixels, 0.625);
    EXPECT_EQ(d.pixelGain, 500);
    EXPECT_EQ(d.sidePanelWidth(), 145 + sideShift());
}

TEST_F(StressDisplayTest, TooLowPictureDrawsNothingUntilItGrows)
{
    int sideWidth = -1;
    d.sidePanelsResized = [&](int w) { sideWidth = w; };
    det.liveLeadValues[0] = 3000;
    det.averagedBeats[100][0] = 3000;
    fillTrend({100, 200, 300});
    d.trendControl = d.averagesControl = QSize(145, 94);
    layout(705, 94, leadsOfPreset(LeadPresets[0].mask));
    EXPECT_EQ(d.gridUnit, 0);
    EXPECT_EQ(d.paperWidth, 0);
    EXPECT_EQ(sideWidth, 20 + sideShift());
    for (int i = 0; i < 50; ++i)
        d.drawSweep();
    d.drawScaleCaptions();
    d.drawLiveAverages();
    d.drawLiveStTrend();
    for (const QImage *img : {&d.sweepImage, &d.averagesImage, &d.stTrendImage}) {
        ASSERT_FALSE(img->isNull());
        QImage plain(img->size(), QImage::Format_RGB32);
        plain.fill(px(Bg));
        EXPECT_EQ(*img, plain);
    }
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(d.sweepX, 0);

    d.trendControl = d.averagesControl = QSize(145, 95);
    layout(705, 95, leadsOfPreset(LeadPresets[0].mask));
    EXPECT_EQ(d.gridUnit, 5);
    EXPECT_EQ(d.sweepImage.pixel(60, 12), px(Scale));
    d.sizeSidePictures();
    d.drawLiveStTrend();
    EXPECT_EQ(d.stTrendImage.pixel(d.sideLeft, 12), px(Scale));
}

TEST_F(StressDisplayTest, PaperGridDotsAndCalibration)
{
    struct Probe
    {
        int x, y;
        int plain, fiveMm, dotted;   // expected colour with each grid option
    };
    const Probe probes[] = {
        {60, 43, Scale, Scale, Scale},   // paper corner: odd y on a vertical line
        {85, 200, Scale, Scale, Bg},     // a 1-cm line on an even row
        {85, 201, Scale, Scale, Scale},  // ... and on an odd one
        {685, 393, Scale, Scale, Scale}, // far corner: odd x and y
        {686, 200, Bg, Bg, Bg},          // right of the paper
        {85, 42, Bg, Bg, Bg},            // above it
        {85, 394, Bg, Bg, Bg},           // below it
        {72, 100, Bg, Scale, Bg},        // 5-mm line (60 + 12.5 truncated), even row
        {97, 101, Bg, Scale, Bg},        // 60 + 37.5
        {62, 43, Scale, Scale, Bg},      // top line, even x
        {61, 43, Scale, Scale, Scale},   // ... odd x
        {65, 48, Scale, Scale, Scale},   // 1-mm dots
        {70, 53, Scale, Scale, Scale},
        {75, 58, Scale, Scale, Scale},
        {80, 63, Scale, Scale, Scale},
        {85, 48, Scale, Scale, Bg},      // no dot at i = 5; the dotted line skips even y
        {66, 48, Bg, Bg, Bg},
        // Calibration at gain slider position 3: 1 mV is 25 px, right in the
        // margin (34..58), clear of the names.
        {34, 393, Scale, Scale, Scale},
        {40, 393, Scale, Scale, Scale},
        {40, 380, Scale, Scale, Scale},
        {40, 368, Scale, Scale, Scale},
        {46, 368, Scale, Scale, Scale},
        {52, 368, Scale, Scale, Scale},
        {52, 380, Scale, Scale, Scale},
        {58, 393, Scale, Scale, Scale},
        {40, 367, Bg, Bg, Bg},
        {46, 380, Bg, Bg, Bg},
        {33, 393, Bg, Bg, Bg},
        {59, 393, Bg, Bg, Bg},
    };
    for (int option = 0; option < 3; ++option) {
        Ln5mm = option == 1;
        ScaleDotted = option == 2;
        layout(705, 436, leads({LeadI, LeadII, LeadIII}));
        EXPECT_EQ(d.sweepImage, d.background());
        for (const Probe &p : probes) {
            const int want = option == 0 ? p.plain : option == 1 ? p.fiveMm : p.dotted;
            EXPECT_EQ(d.sweepImage.pixel(p.x, p.y), px(want)) << "option " << option << " at " << p.x << "," << p.y;
        }
    }
    // Every 1-cm line from x 60 to 685, top to bottom.
    ScaleDotted = Ln5mm = false;
    layout(705, 436, leads({LeadI, LeadII, LeadIII}));
    for (int x = 60; x <= 685; x += 25)
        for (int y = 43; y <= 393; ++y)
            ASSERT_EQ(d.sweepImage.pixel(x, y), px(Scale)) << x << "," << y;
    // Lead names at the margin's left, 2 px below their baselines.
    std::vector<std::tuple<QString, int, int>> names;
    for (const auto &t : texts)
        if (t.picture == StressDisplay::SweepPicture && t.align == Qt::AlignLeft && t.x == 3)
            names.emplace_back(t.text, t.x, t.y);
    const std::vector<std::tuple<QString, int, int>> want = {
        {"I", 3, 120}, {"II", 3, 220}, {"III", 3, 320}};
    EXPECT_EQ(std::vector(names.end() - 3, names.end()), want);
}

TEST_F(StressDisplayTest, SweepOffsetsFromValueAndGain)
{
    struct Case
    {
        int gain;
        int value;
        int offset;
    };
    // 2048 x 250 div -2048; 102 x 2000 div -2048 = -99.6, truncated.
    const Case cases[] = {{4, 2048, -250}, {1, 102, -99}, {1, -102, 99}, {3, 0, 0}, {3, -2048, 500}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        layout(705, 436, leads({LeadI, LeadII, LeadV6}), c.gain);
        EXPECT_EQ(d.sweepOffset(c.value), c.offset);
        // The other leads far away from V6's trace.
        std::fill(std::begin(det.liveLeadValues), std::end(det.liveLeadValues), -2048);
        det.liveLeadValues[LeadV6] = c.value;
        for (int i = 0; i < 10; ++i)
            d.drawSweep();
        // The last segment is level at the offset from V6's baseline 318.
        const int x = 60 + d.sweepPrevX - 1, y = 318 + c.offset;
        if (y < 436) {
            EXPECT_EQ(d.sweepImage.pixel(x, y), px(Trace));
            EXPECT_NE(d.sweepImage.pixel(x, y - 1), px(Trace));
            EXPECT_NE(d.sweepImage.pixel(x, y + 1), px(Trace));
        }
    }
}

TEST_F(StressDisplayTest, SweepAdvancesWithSpeedWrapsAndErasesAhead)
{
    layout(705, 436, leads({LeadI, LeadII, LeadIII}), 3, 1);
    for (int i = 0; i < 100; ++i)
        d.drawSweep();
    EXPECT_EQ(d.sweepPrevX, 31);   // 100 x 0.3125
    d.setSpeedPosition(4);
    const double before = d.sweepX;
    d.drawSweep();
    EXPECT_DOUBLE_EQ(d.sweepX - before, 2.5);

    // A full pass at the slowest speed: 2,000 steps reach K = 625.
    layout(705, 436, leads({LeadI, LeadII, LeadIII}), 3, 1);
    d.sweepX = 0;
    d.sweepPrevX = 0;
    for (int i = 0; i < 2000; ++i)
        d.drawSweep();
    EXPECT_DOUBLE_EQ(d.sweepX, 625);
    EXPECT_EQ(d.sweepImage.pixel(102, 118), px(Trace));
    d.drawSweep();   // step 2,001
    EXPECT_DOUBLE_EQ(d.sweepX, 0.3125);
    EXPECT_EQ(d.sweepPrevX, 0);
    EXPECT_EQ(d.sweepImage.pixel(60, 118), px(Trace));
    // The paper's rows (the captions stay on top of it).
    for (int x = 61; x <= 101; ++x)
        for (int y = 43; y <= 393; ++y)
            ASSERT_EQ(d.sweepImage.pixel(x, y), d.background().pixel(x, y)) << x << "," << y;
    EXPECT_EQ(d.sweepImage.pixel(102, 118), px(Trace));   // the strip ends there

    // A narrower picture with the sweep beyond its paper: the strips are
    // clipped and the next step starts over at the margin.
    d.resizeSweep(QSize(400, 436));
    d.layoutSweep();
    d.sweepX = 600;
    d.sweepPrevX = 600;
    EXPECT_EQ(d.paperWidth, 325);
    d.drawSweep();
    EXPECT_DOUBLE_EQ(d.sweepX, 0.3125);
    EXPECT_EQ(d.sweepPrevX, 0);
}

TEST_F(StressDisplayTest, CaptionsInEveryLocale)
{
    const QLocale previous;
    for (const QLocale &locale : {QLocale(QLocale::C), QLocale(QLocale::Hungarian, QLocale::Hungary)}) {
        QLocale::setDefault(locale);
        layout(705, 436, leads({LeadI, LeadII, LeadIII}));
        const char *speeds[] = {" 12.5 mm/s", " 25.0 mm/s", " 50.0 mm/s", "100.0 mm/s"};
        const char *gains[] = {"40 mm/mV", "20 mm/mV", "10 mm/mV", " 5 mm/mV"};
        for (int pos = 1; pos <= 4; ++pos) {
            texts.clear();
            d.setSpeedPosition(pos);
            d.setGainPosition(pos);
            d.drawScaleCaptions();
            ASSERT_GE(texts.size(), 2u);
            const auto &speed = texts[texts.size() - 2], &gain = texts.back();
            EXPECT_EQ(speed.text, QString::fromLatin1(speeds[pos - 1]));
            EXPECT_EQ(gain.text, QString::fromLatin1(gains[pos - 1]));
            EXPECT_EQ(speed.x, 8);
            EXPECT_EQ(speed.y, 2);
            EXPECT_EQ(speed.pointSize, 9);
            EXPECT_EQ(gain.x, 8);
            EXPECT_GT(gain.y, speed.y + 9);
        }
    }
    QLocale::setDefault(previous);
}

TEST_F(StressDisplayTest, SpeedKeepsThePaperGainRedrawsIt)
{
    const QRect paper(60, 43, 626, 351);
    layout(705, 436, leads({LeadI, LeadII, LeadIII}), 3, 2);
    det.liveLeadValues[LeadI] = 300;
    for (int i = 0; i < 200; ++i)
        d.drawSweep();
    const QImage drawn = d.sweepImage.copy(paper);
    ASSERT_NE(drawn, d.background().copy(paper));
    d.setSpeedPosition(3);
    EXPECT_EQ(d.sweepImage.copy(paper), drawn);
    EXPECT_EQ(d.speedFactor, 4);

    EXPECT_TRUE(d.setGainPosition(4));
    EXPECT_EQ(d.sweepImage.copy(paper), d.background().copy(paper));
    EXPECT_EQ(d.gainFactor, 1);
    EXPECT_EQ(d.sweepImage.pixel(46, 381), px(Scale));   // 1 mV is 12 px now
    EXPECT_EQ(d.sweepImage.pixel(46, 368), px(Bg));
    EXPECT_FALSE(d.setGainPosition(4));
}

TEST_F(StressDisplayTest, AveragedBeatsAndTheStPoint)
{
    layout(705, 436, leads({LeadI, LeadII, LeadIII}));
    det.ergoJPoint = 232;
    engine.program.stPoint = 25;
    det.averagedBeats[439][LeadII] = 205;   // 205 x 500 div 2048 = 50 px up
    d.drawLiveAverages();
    const QImage &a = d.averagesImage;
    const int L = d.sideLeft;   // the paper's left, right of the lead names
    ASSERT_EQ(a.size(), QSize(130 + L, 436));
    // 440 rows from x L to L + 110, at 50 mm/s.
    for (int x : {L, L + 1, L + 55, L + 109, L + 110})
        EXPECT_EQ(a.pixel(x, 118), px(Trace)) << x;
    EXPECT_NE(a.pixel(L + 111, 118), px(Trace));
    EXPECT_NE(a.pixel(L - 1, 118), px(Trace));
    EXPECT_EQ(a.pixel(L + 110, 168), px(Trace));
    // Grid: top 43, five units wide.
    EXPECT_EQ(a.pixel(L + 125, 200), px(Scale));
    EXPECT_EQ(a.pixel(L, 393), px(Scale));
    EXPECT_EQ(a.pixel(L + 126, 200), px(Bg));
    EXPECT_EQ(a.pixel(L + 5, 48), px(Scale));   // a 1-mm dot

    // Wedges 8 px deep at L + 65.5 rounded half to even, top and bottom.
    const int mark = L % 2 ? L + 65 : L + 66;
    EXPECT_EQ(d.stMarkX(), mark);
    EXPECT_EQ(a.pixel(mark, 51), px(Trace));
    EXPECT_NE(a.pixel(mark, 52), px(Trace));
    EXPECT_EQ(a.pixel(mark - 2, 43), px(Trace));
    EXPECT_EQ(a.pixel(mark + 2, 43), px(Trace));
    EXPECT_EQ(a.pixel(mark, 385), px(Trace));
    EXPECT_NE(a.pixel(mark, 384), px(Trace));

    texts.clear();
    engine.program.stPoint = 35;
    d.stPointChanged(35);
    EXPECT_EQ(d.stMarkX(), L + 68);
    EXPECT_EQ(d.averagesImage.pixel(L + 68, 51), px(Trace));
    EXPECT_NE(d.averagesImage.pixel(mark, 51), px(Trace));
    EXPECT_EQ(textsOf(StressDisplay::AveragesPicture), (std::vector<QString>{"I", "II", "III", "50 mm/s", "10 mm/mV"}));
    ASSERT_NE(findText(QStringLiteral("50 mm/s")), nullptr);
    EXPECT_EQ(findText(QStringLiteral("50 mm/s"))->pointSize, 8);
}

TEST_F(StressDisplayTest, StTrendOfTheLast75Entries)
{
    layout(705, 436, leads({LeadI, LeadII, LeadIII}));
    std::vector<int> st(120, 0);
    st[43] = -205;    // entry 44: before the shown part
    st[119] = 205;    // entry 120
    fillTrend(st);
    ASSERT_EQ(engine.trendCount, 120);
    d.sizeSidePictures();
    texts.clear();
    d.drawLiveStTrend();
    const QImage &s = d.stTrendImage;
    const int L = d.sideLeft;
    EXPECT_EQ(s.pixel(L + 1, 118), px(Trace));     // entry 45
    EXPECT_NE(s.pixel(L + 1, 168), px(Trace));     // entry 44 is not shown
    EXPECT_EQ(s.pixel(L + 126, 68), px(Trace));     // entry 120: L + 1 + 25 x 75 x 20 div 300
    EXPECT_EQ(s.pixel(L + 124, 118), px(Trace));    // entry 119: L + 1 + 25 x 74 x 20 div 300
    EXPECT_EQ(textsOf(StressDisplay::TrendPicture),
              (std::vector<QString>{"I", "II", "III", "4 mm/min", "10 mm/mV", "ST", "7", "12", MessageTable[MessageId::UnitMinutes]}));
    const auto *seven = findText(QStringLiteral("7"));
    const auto *twelve = findText(QStringLiteral("12"));
    const auto *perc = findText(MessageTable[MessageId::UnitMinutes]);
    const auto *title = findText(QStringLiteral("ST"));
    ASSERT_TRUE(seven && twelve && perc && title);
    EXPECT_EQ(std::make_tuple(seven->x, seven->y, int(seven->align), seven->pointSize),
              std::make_tuple(L, 395, int(Qt::AlignHCenter), 7));
    EXPECT_EQ(twelve->x, L + 50);
    EXPECT_EQ(std::make_tuple(perc->x, int(perc->align)), std::make_tuple(L + 100, int(Qt::AlignRight)));
    EXPECT_EQ(std::make_tuple(title->x, title->y, title->pointSize, title->bold),
              std::make_tuple(L + 125 / 2, 2, 10, true));
    EXPECT_EQ(MessageTable[MessageId::UnitMinutes], QStringLiteral("[perc]"));
}

// Every shown lead is named beside its sweep trace and its averaged complex,
// and no name reaches into the sweep's 1 mV step, for every number of leads
// and every gain, on the pictures a laptop's and a desktop's screen give.
TEST_F(StressDisplayTest, LeadNamesBesideEveryTraceClearOfTheCalibration)
{
    const QRgb bg = px(Bg), scale = px(Scale), trace = px(Trace);
    // Pixels of a name: neither paper nor trace.
    auto inkIn = [&](const QImage &img, const QRect &r) {
        int n = 0;
        const QRect in = r.intersected(img.rect());
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x) {
                const QRgb c = img.pixel(x, y);
                n += c != bg && c != scale && c != trace;
            }
        return n;
    };
    for (const QSize size : {QSize(600, 330), QSize(705, 436), QSize(1100, 700)})
        for (int n = 3; n <= 12; ++n)
            for (int gain = 1; gain <= 4; ++gain) {
                SCOPED_TRACE(QStringLiteral("%1x%2, %3 leads, gain position %4")
                                 .arg(size.width()).arg(size.height()).arg(n).arg(gain).toStdString());
                LeadFlags shown{};
                for (int c = 12 - n; c < 12; ++c)   // the chest leads first: the widest names last
                    shown[size_t(c)] = true;
                layout(size.width(), size.height(), shown, gain);
                const int E = d.gridUnit;
                ASSERT_GE(E, 20);
                d.drawScaleCaptions();
                d.drawLiveAverages();
                const QImage &paper = d.background();
                // The calibration step: the grid's pixels in the margin.
                QRect step;
                for (int y = 0; y < paper.height(); ++y)
                    for (int x = 0; x < StressDisplay::paperLeft; ++x)
                        if (paper.pixel(x, y) == scale)
                            step |= QRect(x, y, 1, 1);
                ASSERT_FALSE(step.isEmpty());
                EXPECT_EQ(step.bottom(), d.paperTop + 14 * E);
                EXPECT_EQ(step.height(), d.gainFactor * E / 2 + 1);
                EXPECT_EQ(inkIn(paper, step), 0) << "a name inside the calibration step";
                for (int k = 0; k < d.visibleCount; ++k) {
                    const int base = d.displayLeadPositions[size_t(k)];
                    const QRect sweepName(0, base + 1, StressDisplay::paperLeft, E - 2);
                    EXPECT_GT(inkIn(paper, sweepName), 0) << "no name beside sweep row " << k;
                    // The captions drawn over the picture leave it readable.
                    EXPECT_EQ(d.sweepImage.copy(sweepName), paper.copy(sweepName)) << k;
                    const QRect averagesName(0, base + 1, d.sideLeft, E - 2);
                    EXPECT_GT(inkIn(d.averagesImage, averagesName), 0) << "no name beside averaged complex " << k;
                }
                // The names stay left of the averages' paper.
                for (int y = d.paperTop; y <= d.paperTop + 14 * E; ++y)
                    for (int x = 0; x < d.sideLeft; ++x)
                        ASSERT_NE(d.averagesImage.pixel(x, y), scale) << x << "," << y;
            }
}
