// The report pages drawn into images: grid, scale and lead positions found in
// the pixels, rhythm pages, statements and every page of every kind.
#include "../viewerfixture.h"

#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "viewer/ui/reportpainter.h"
#include "viewer/viewerpages.h"

#include <QImage>
#include <QPainter>

using namespace sirmon;
using namespace viewertest;

namespace {

constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb Red = 0xFFFF0000;

class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        model = std::make_unique<RecordingModel>();
    }
    void TearDown() override { resetSettingsGlobals(); }

    void load(int slot, const QByteArray &blob, int kind, bool twelve = false)
    {
        const RecordingError e = model->LoadAndParse(slot, bytes(blob), kind, twelve, slot == 1);
        ASSERT_TRUE(e.ok()) << e.message;
    }
    // Draws with the routine given into a (W+4) x (H+4) image, Left = Top = 2.
    QImage draw(int W, int H, bool print = false, int mode = 0, int routine = -1)
    {
        QImage img(W + 4, H + 4, QImage::Format_RGB32);
        img.fill(qColorFromWinForTest(print ? POBgColor : BgColor));
        QPainter p(&img);
        ReportPainter painter(*model, view, out);
        switch (routine) {
        case 0: painter.DrawStandardReport(p, W, H, 2, 2, 17, print, mode); break;
        case 1: painter.DrawRawStripReport(p, W, H, 2, 2, 17, print, mode); break;
        case 2: painter.DrawRhythmReport(p, W, H, 2, 2, 17, print, mode); break;
        case 3: painter.DrawLongRhythmReport(p, W, H, 2, 2, 17, print, mode); break;
        default: painter.Draw(p, W, H, 2, 2, 17, print, mode); break;
        }
        return img;
    }
    static QColor qColorFromWinForTest(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

    static int countColor(const QImage &img, QRect r, QRgb c)
    {
        int n = 0;
        r = r.intersected(img.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixel(x, y) == c;
        return n;
    }

    std::unique_ptr<RecordingModel> model;
    ReportView view;
    ReportOutput out;
};

recgen::RecordingSpec flatSpec(int kind)
{
    recgen::RecordingSpec s = recgen::SampleSpec(kind);
    for (auto &b : s.beats)
        if (!b.empty())
            b.assign(440, 0);
    return s;
}

} // namespace

TEST_F(ReportTest, LeadIAndAvrSitOnTheirRows)
{
    recgen::RecordingSpec s = flatSpec(6);
    s.beats[recgen::LI].assign(440, 100);
    s.beats[recgen::LII].assign(440, 100);
    load(1, fromSpec(s), 6);
    const QImage img = draw(700, 300, false, 0, 0);
    EXPECT_EQ(out.FGridCm, 15);
    EXPECT_EQ(out.FGridTop, 21);
    for (int x = 17; x <= 83; ++x)
        ASSERT_EQ(img.pixel(x, 36), Yellow) << x;
    EXPECT_NE(img.pixel(84, 36), Yellow);
    EXPECT_EQ(img.pixel(40, 36), 0xFFFFFF00u);
    for (int x = 17; x <= 83; ++x)
        ASSERT_EQ(img.pixel(x, 156), Yellow) << x;   // aVR = -100
    EXPECT_EQ(img.pixel(106, 22), 0xFF000000u);     // inside the right panel, off the grid
}

TEST_F(ReportTest, EveryLeadAtItsRowColumnAndRecording)
{
    recgen::RecordingSpec s = flatSpec(7);
    s.beats[recgen::LI].assign(440, 40);
    s.beats[recgen::LII].assign(440, 120);
    const int chest[6] = {20, 60, -40, 140, -100, 80};
    const recgen::StoredLead chestLeads[6] = {recgen::LV1, recgen::LV2, recgen::LV3, recgen::LV4, recgen::LV5, recgen::LV6};
    for (int k = 0; k < 6; ++k)
        s.beats[chestLeads[k]].assign(440, std::int16_t(chest[k]));
    const QByteArray blob = fromSpec(s);
    load(1, blob, 7, true);
    const int B = 15, F = 21;
    const int limb[6] = {40, 120, 80, -80, -20, 100};   // I, II, III, aVR, aVL, aVF
    QImage img = draw(700, 300, false, 0, 0);
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(img.pixel(2 + B + 30, 2 * B * (r + 1) + F - RoundHalfEven(limb[r] * B / 100.0)), Yellow);
        EXPECT_EQ(img.pixel(2 + 7 * B + 30, 2 * B * (r + 1) + F - RoundHalfEven(chest[r] * B / 100.0)), Yellow);
    }
    // Three recordings on the limb and chest pages: recording s one centimetre lower each.
    load(2, blob, 7, true);
    load(3, blob, 7, true);
    view.recordCount = 3;
    for (int mode : {1, 2}) {
        img = draw(700, 300, false, mode, 0);
        const int *vals = mode == 1 ? limb : chest;
        for (int s2 = 1; s2 <= 3; ++s2)
            for (int r = 0; r < 3; ++r) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " slot " << s2 << " row " << r);
                const int y = (2 + 4 * r) * B + (s2 - 1) * B + F;
                EXPECT_EQ(img.pixel(2 + B + 30, y - RoundHalfEven(vals[r] * B / 100.0)), Yellow);
                EXPECT_EQ(img.pixel(2 + 7 * B + 30, y - RoundHalfEven(vals[3 + r] * B / 100.0)), Yellow);
            }
    }
    // The reference one centimetre above each band's first row, in RefColor.
    load(0, blob, 2, false);
    view.hasReference = view.refDown = true;
    img = draw(700, 300, false, 1, 0);
    EXPECT_EQ(img.pixel(2 + B + 30, 2 * B - B + F - RoundHalfEven(40 * B / 100.0)), 0xFF00FF00u);
    EXPECT_EQ(img.pixel(2 + B + 30, 6 * B - B + F - RoundHalfEven(120 * B / 100.0)), 0xFF00FF00u);
}

TEST_F(ReportTest, RawLeadsAtLeftAndBesideTheFirstPanel)
{
    recgen::RecordingSpec s = recgen::SampleSpec(10);
    s.raw[recgen::LI].assign(511, 100);
    s.raw[recgen::LII].assign(511, 100);
    s.raw[recgen::LV2].assign(511, -100);
    load(1, fromSpec(s), 10);
    const QImage img = draw(700, 300, false, 0, 1);
    const int B = 15, F = 21, P = 5;
    EXPECT_EQ(img.pixel(2 + B + 40, 2 * B + F - B), Yellow);                  // I
    EXPECT_EQ(img.pixel(2 + (P + 1) * B + B + 40, 4 * B + F + B), Yellow);    // V2
    // 501 samples over 5 cm.
    EXPECT_EQ(img.pixel(2 + B + 500 * B / 100, 2 * B + F - B), Yellow);
    EXPECT_NE(img.pixel(2 + B + 500 * B / 100 + 1, 2 * B + F - B), Yellow);
}

TEST_F(ReportTest, GridLinesAndDotsFoundInTheImage)
{
    ScaleColor = 0x0000FF;   // red, which no trace or text uses
    POScaleColor = 0x0000FF;
    load(1, fromSpec(flatSpec(6)), 6);
    for (bool ln5 : {true, false}) {
        for (bool dot1 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "Ln5mm " << ln5 << " Dot1mm " << dot1);
            Ln5mm = ln5;
            Dot1mm = dot1;
            const QImage img = draw(700, 440, false, 0, 0);
            const int B = out.FGridCm, F = out.FGridTop;
            ASSERT_EQ(B, 25);
            // Two rows of the left panel's seventh square: 4 px down only dotted
            // vertical lines cross it (even offset, no dot row), 5 px down the dots.
            std::vector<int> lines, dots;
            for (int x = B; x <= 6 * B; ++x) {
                if (img.pixel(x, F + 6 * B + 4) == Red)
                    lines.push_back(x);
                if (img.pixel(x, F + 6 * B + 5) == Red)
                    dots.push_back(x);
            }
            const double step = ln5 ? B / 2.0 : B;
            std::vector<int> want;
            for (double pos = 0; pos <= 5 * B; pos += step)
                want.push_back(B + int(pos));
            EXPECT_EQ(lines, want);
            const double ds = B / (dot1 ? 10.0 : 5.0);
            std::vector<int> wantDots;
            for (int c = 0; c < 5; ++c)
                for (int i = 0; i < (dot1 ? 10 : 5); ++i) {
                    const int x = B + c * B + int(i * ds);
                    if (std::find(want.begin(), want.end(), x) == want.end())
                        wantDots.push_back(x);
                }
            EXPECT_EQ(dots, wantDots);
            // Dotted on screen: every other pixel of a line.
            EXPECT_EQ(img.pixel(B, F + 1 + 2 * B), img.pixel(B, F + 1));   // both off (odd offsets)
            EXPECT_EQ(img.pixel(B, F + 2), Red);
            EXPECT_NE(img.pixel(B, F + 1), Red);
        }
    }
    // Printing: lines in pairs of pixels, 2 x 2 dots at 1 mm.
    Ln5mm = false;
    Dot1mm = false;
    const QImage img = draw(1000, 2034, true, 0, 0);
    const int B = out.FGridCm, F = out.FGridTop;
    ASSERT_EQ(B, 118);
    EXPECT_EQ(img.pixel(B, F), Red);
    EXPECT_EQ(img.pixel(B, F + 1), Red);
    EXPECT_NE(img.pixel(B, F + 2), Red);
    EXPECT_NE(img.pixel(B, F + 3), Red);
    const int dx = B + int(B / 10.0), dy = F + int(B / 10.0);
    EXPECT_EQ(countColor(img, QRect(dx - 1, dy - 1, 4, 4), Red), 4);
}

TEST_F(ReportTest, BeatScaleSpanAndPulseMeasured)
{
    recgen::RecordingSpec s = flatSpec(6);
    std::vector<std::int16_t> step(440, 0);
    std::fill(step.begin() + 220, step.end(), 100);
    s.beats[recgen::LI] = step;
    load(1, fromSpec(s), 6);
    for (double gain : {1.0, 0.5}) {
        for (int speed : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "gain " << gain << " speed " << speed);
            view.gain = gain;
            view.paperSpeed = speed;
            const QImage img = draw(700, 440, false, 0, 0);
            const int B = out.FGridCm, F = out.FGridTop;
            const int base = 2 * B + F;
            const int x0 = 2 + B;
            const int last = x0 + RoundHalfEven(439.0 * B / 100 / speed);
            const int top = base - RoundHalfEven(B * gain);
            EXPECT_EQ(img.pixel(x0 + 1, base), Yellow);
            EXPECT_EQ(img.pixel(last, top), Yellow);
            EXPECT_NE(img.pixel(last + 1, top), Yellow);
            EXPECT_NE(img.pixel(last, top - 1), Yellow);
        }
    }
    // A 12-pixel pulse at B 25 and gain 0.5, black on a white background.
    BgColor = 0xFFFFFF;
    view.gain = 0.5;
    const QImage img = draw(700, 440, false, 0, 0);
    const int B = out.FGridCm, F = out.FGridTop;
    const PulseShape c = CalibrationPulse(B, 0.5);
    EXPECT_EQ(countColor(img, QRect(c.riseX, F + 2 * B, 1, B + 1), 0xFF000000u), 13);
}

TEST_F(ReportTest, RhythmPagesAndStripCounts)
{
    load(1, recording(8), 8);
    draw(700, 300, false, 0, -1);
    EXPECT_EQ(out.rhythmPageRows, 12);
    load(1, recording(9), 9);
    draw(700, 300, false, 0, -1);
    EXPECT_EQ(out.rhythmPageRows, 18);

    load(1, recording(1), 1);
    view.isReference = true;
    draw(700, 300, false, 0, 0);
    EXPECT_EQ(out.rhythmSamplesDrawn, 584);
    view.isReference = false;
    draw(700, 300, true, 0, 0);
    EXPECT_EQ(out.rhythmSamplesDrawn, 756);
    load(1, recording(18), 18);
    view.isReference = true;
    draw(900, 300, false, 0, 1);
    EXPECT_EQ(out.rhythmSamplesDrawn, 584);
}

TEST_F(ReportTest, StatementRegionsAndOpinion)
{
    recgen::RecordingSpec s = recgen::SampleSpec(6);
    s.levels.fill(0);
    for (int k : {1, 5, 9, 20})
        s.levels[std::size_t(k)] = 3;          // rhythm
    for (int k : {5, 6, 7, 30})
        s.levels[std::size_t(40 + k)] = 2;     // depolarisation
    for (int k : {3, 4, 11, 49})
        s.levels[std::size_t(90 + k)] = 1;     // repolarisation
    load(1, fromSpec(s), 6);
    draw(700, 440, false, 0, 0);
    std::vector<int> ids;
    for (int i = 1; i <= 100 && out.StatementRegions[std::size_t(i)].Left != 0; ++i) {
        const StatementRegion &r = out.StatementRegions[std::size_t(i)];
        EXPECT_GT(r.Right, r.Left);
        EXPECT_GT(r.Bottom, r.Top);
        ids.push_back(r.Id);
    }
    EXPECT_EQ(ids, (std::vector<int>{11101, 11105, 11109, 11120, 11205, 11206, 11207, 11230, 11303, 11304, 11311,
                                     11349}));
    EXPECT_EQ(out.StatementRegions[0].Top, out.FGridTop + 14 * out.FGridCm);

    // Another window's output is its own.
    ReportOutput other;
    { QImage img(704, 444, QImage::Format_RGB32); QPainter p(&img); ReportPainter(*model, view, other).DrawStandardReport(p, 700, 440, 2, 2, 17, false, 0); }
    EXPECT_EQ(out.StatementRegions[12].Id, 11349);

    // Printing records none; ShowDiagnoses off clears earlier regions.
    ReportOutput printed;
    { QImage img(1004, 2038, QImage::Format_RGB32); QPainter p(&img); ReportPainter(*model, view, printed).DrawStandardReport(p, 1000, 2034, 2, 2, 17, true, 0); }
    EXPECT_EQ(printed.StatementRegions[1].Left, 0);
    ShowDiagnoses = false;
    draw(700, 440, false, 0, 0);
    EXPECT_EQ(out.StatementRegions[1].Left, 0);
    ShowDiagnoses = true;

    // 140 statements: 100 regions.
    s.levels.fill(1);
    load(1, fromSpec(s), 6);
    draw(700, 2000, false, 0, 0);
    EXPECT_NE(out.StatementRegions[100].Left, 0);

    // The opinion text inside its area; none for an unstored recording.
    ShowDiagnoses = false;
    TextColor = 0x0000FF;
    view.opinion = QStringLiteral("Normál EKG, kontroll egy év múlva.");
    QImage img = draw(700, 440, false, 0, 0);
    const OpinionArea o = out.FOpinionRect;
    EXPECT_EQ(o.right, 2 + 700 - 5);
    EXPECT_EQ(o.bottom, 2 + out.FGridTop + 14 * out.FGridCm);
    const QRect area(QPoint(o.left, o.top), QPoint(o.right, o.bottom));
    auto textPixels = [&](const QImage &im) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += qRed(im.pixel(x, y)) > 128 && qGreen(im.pixel(x, y)) < 64;
        return n;
    };
    EXPECT_GT(textPixels(img), 20);
    view.notStored = true;
    img = draw(700, 440, false, 0, 0);
    EXPECT_EQ(textPixels(img), 0);
}

TEST_F(ReportTest, EveryPageOfEveryKindHasGridAndTrace)
{
    ScaleColor = 0x0000FF;
    auto pageRoutine = [](ViewerPage p, int kind) {
        switch (p) {
        case ViewerPage::Raw: return 1;
        case ViewerPage::Rhythm: return IsLongRhythmKind(kind) ? 3 : 2;
        default: return kind == 18 || kind == 19 ? 1 : 0;
        }
    };
    std::vector<std::pair<int, int>> views;
    for (int k = 0; k <= 21; ++k)
        if (k != 5)
            views.push_back({k, 1});
    for (int k : {6, 10, 18})
        views.push_back({k, 5});
    for (auto [kind, count] : views) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " x" << count);
        const QByteArray blob = recording(kind);
        for (int s = 1; s <= count; ++s)
            load(s, blob, kind, TwelveLeadOf(kind, std::size_t(blob.size())));
        view.recordCount = count;
        const PagePlan plan = PlanPages(kind, count, false, false);
        int drawnPages = 0;
        for (ViewerPage p : {ViewerPage::Report, ViewerPage::Chest, ViewerPage::Raw, ViewerPage::Rhythm}) {
            if (!plan.shows(p))
                continue;
            ++drawnPages;
            const int mode = count > 1 ? (p == ViewerPage::Chest ? 2 : 1) : 0;
            const QImage img = draw(900, 440, false, mode, pageRoutine(p, kind));
            const int B = out.FGridCm, F = out.FGridTop;
            const QRect panel(B, F, 5 * B, 14 * B);
            EXPECT_GT(countColor(img, panel, Red), 100) << int(p);
            EXPECT_GT(countColor(img, QRect(0, 0, img.width(), img.height()), Yellow), 200) << int(p);
        }
        EXPECT_GT(drawnPages, 0);
    }
}

// The "!" and "!!" marks stand in the column left of each statement; a PC
// recording keeps them on depolarisation and repolarisation but drops them on
// rhythm statements.
TEST_F(ReportTest, PcRecordingDropsMarksOnlyOnRhythmStatements)
{
    recgen::RecordingSpec s = recgen::SampleSpec(6);
    s.levels.fill(0);
    s.levels[1] = 3;                      // rhythm statement 1
    s.levels[std::size_t(40 + 5)] = 3;    // depolarisation statement 5
    load(1, fromSpec(s), 6);
    const QRgb ink = qColorFromWinForTest(TextColor).rgb();
    const auto markInk = [&](const QImage &img, int region) {
        const StatementRegion &r = out.StatementRegions[std::size_t(region)];
        const int wM = (r.Right - r.Left) > 0 ? QFontMetrics(QFont()).horizontalAdvance(QLatin1Char('M')) : 0;
        return countColor(img, QRect(QPoint(r.Left - wM, r.Top), QPoint(r.Left - 1, r.Bottom)), ink);
    };
    QImage img = draw(700, 440, false, 0, 0);
    ASSERT_EQ(out.StatementRegions[1].Id, 11101);
    ASSERT_EQ(out.StatementRegions[2].Id, 11205);
    EXPECT_GT(markInk(img, 1), 0);
    EXPECT_GT(markInk(img, 2), 0);

    view.pcFlags[1] = 1;
    img = draw(700, 440, false, 0, 0);
    EXPECT_EQ(markInk(img, 1), 0);
    EXPECT_GT(markInk(img, 2), 0);
}
