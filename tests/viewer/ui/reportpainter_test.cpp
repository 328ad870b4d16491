// The report pages drawn into images: grid, scale and lead positions found in
// the pixels, rhythm pages, statements and every page of every kind.
#include "../viewerfixture.h"

#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "viewer/ui/reportpainter.h"
#include "viewer/viewerpages.h"

#include <QFontMetrics>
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
        const RecordingError e = model->loadAndParse(slot, bytes(blob), kind, twelve, slot == 1);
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
        case 0: painter.drawStandardReport(p, W, H, 2, 2, 17, print, mode); break;
        case 1: painter.drawRawStripReport(p, W, H, 2, 2, 17, print, mode); break;
        case 2: painter.drawRhythmReport(p, W, H, 2, 2, 17, print, mode); break;
        case 3: painter.drawLongRhythmReport(p, W, H, 2, 2, 17, print, mode); break;
        default: painter.draw(p, W, H, 2, 2, 17, print, mode); break;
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
    recgen::RecordingSpec s = recgen::sampleSpec(kind);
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
    EXPECT_EQ(out.gridCm, 15);
    EXPECT_EQ(out.gridTop, 21);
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
        EXPECT_EQ(img.pixel(2 + B + 30, 2 * B * (r + 1) + F - roundHalfEven(limb[r] * B / 100.0)), Yellow);
        EXPECT_EQ(img.pixel(2 + 7 * B + 30, 2 * B * (r + 1) + F - roundHalfEven(chest[r] * B / 100.0)), Yellow);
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
                EXPECT_EQ(img.pixel(2 + B + 30, y - roundHalfEven(vals[r] * B / 100.0)), Yellow);
                EXPECT_EQ(img.pixel(2 + 7 * B + 30, y - roundHalfEven(vals[3 + r] * B / 100.0)), Yellow);
            }
    }
    // The reference one centimetre above each band's first row, in RefColor.
    load(0, blob, 2, false);
    view.hasReference = view.refDown = true;
    img = draw(700, 300, false, 1, 0);
    EXPECT_EQ(img.pixel(2 + B + 30, 2 * B - B + F - roundHalfEven(40 * B / 100.0)), 0xFF00FF00u);
    EXPECT_EQ(img.pixel(2 + B + 30, 6 * B - B + F - roundHalfEven(120 * B / 100.0)), 0xFF00FF00u);
}

TEST_F(ReportTest, RawLeadsAtLeftAndBesideTheFirstPanel)
{
    recgen::RecordingSpec s = recgen::sampleSpec(10);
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
            const int B = out.gridCm, F = out.gridTop;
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
    const int B = out.gridCm, F = out.gridTop;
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
            const int B = out.gridCm, F = out.gridTop;
            const int base = 2 * B + F;
            const int x0 = 2 + B;
            const int last = x0 + roundHalfEven(439.0 * B / 100 / speed);
            const int top = base - roundHalfEven(B * gain);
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
    const int B = out.gridCm, F = out.gridTop;
    const PulseShape c = calibrationPulse(B, 0.5);
    EXPECT_EQ(countColor(img, QRect(c.riseX, F + 2 * B, 1, B + 1), 0xFF000000u), 13);
}

namespace {

// A flat strip of `count` samples of `value` in slot 1, in place of the parsed one.
void flatStrip(RecordingModel &m, int count, int value)
{
    SlotRecording &s = m.slotRecordings[1];
    std::fill(s.rhythm.begin(), s.rhythm.end(), 0);
    std::fill(s.rhythm.begin() + 1, s.rhythm.begin() + 1 + count, value);
    s.rhythmCount = count;
}

// Text ink (grey to white on the black screen background) in a box.
int inkIn(const QImage &img, QRect r)
{
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += qRed(c) > 64 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
        }
    return n;
}

// The smallest rectangle around the text ink of a box, cut out.
QImage inkCrop(const QImage &img, QRect r)
{
    QRect bbox;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (inkIn(img, QRect(x, y, 1, 1)))
                bbox |= QRect(x, y, 1, 1);
    return img.copy(bbox);
}

} // namespace

// Rhythm pages measured in the image at B = 15 (700 x 300): a row holds
// min(N, 20) = 20 cm = 300 pixels; kinds 8 and 16 advance B/20 per sample with
// rows 2 cm apart, kinds 9 and 17 B/40 with rows 1 cm apart at half height.
TEST_F(ReportTest, RhythmPagesMeasuredInTheImage)
{
    ScaleColor = 0x0000FF;   // red grid
    const int B = 15, F = 21, Left = 2, Top = 2;
    const int base0 = Top + F + 2 * B;   // first baseline, 53
    struct Case
    {
        int kind, value, count;
        int lastRow, lastX;   // row of the last sample and its pixel column
        int rowStep, dy;      // pixels between rows, height of the flat line
        int gridCm;           // rows of the page's grid
    };
    const Case cases[] = {
        // 1000 x 0.75 px: rows end at samples 399, 799; the last row runs to 750 - 600 = 150.
        {8, 100, 1000, 2, Left + B + 150, 2 * B, B, 2 * (751 / 300) + 4},
        {16, 50, 1000, 2, Left + B + 150, 2 * B, 8, 2 * (751 / 300) + 4},
        // 1000 x 0.375 px: the second row runs to 375 - 300 = 75; 200 units = B at half height.
        {9, 200, 1000, 1, Left + B + 75, B, B, 376 / 300 + 2},
        {17, 100, 1000, 1, Left + B + 75, B, 8, 376 / 300 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        load(1, recording(c.kind), c.kind);
        flatStrip(*model, c.count, c.value);
        const QImage img = draw(700, 300, false, 0, -1);
        ASSERT_EQ(out.gridCm, B);
        ASSERT_EQ(out.gridTop, F);
        const int y = base0 + c.lastRow * c.rowStep - c.dy;
        EXPECT_EQ(img.pixel(c.lastX, y), Yellow);
        EXPECT_NE(img.pixel(c.lastX + 1, y), Yellow);
        // Full rows run to the row's end, 300 pixels from the strip's origin.
        EXPECT_EQ(img.pixel(Left + B + 299, base0 - c.dy), Yellow);
        EXPECT_NE(img.pixel(Left + B + 301, base0 - c.dy), Yellow);
        // The grid is as high as the strip needs, and no higher.
        const int bottom = F + c.gridCm * B;
        EXPECT_GT(countColor(img, QRect(B, bottom, 20 * B, 1), Red), 100);
        EXPECT_EQ(countColor(img, QRect(B, bottom + 1, 20 * B, B), Red), 0);
    }
}

// A whole 64-KB strip at 12.5 mm/s needs 18 rows where a 440-pixel box has
// 17 of 25 pixels: on screen the grid takes them all at 20 pixels, and the
// last row of the strip is drawn inside the box.
TEST_F(ReportTest, LongRhythmStripKeepsItsLastRowOnScreen)
{
    ScaleColor = 0x0000FF;   // red grid
    for (int kind : {9, 17}) {
        SCOPED_TRACE(kind);
        load(1, recording(kind), kind);
        ASSERT_GE(model->slotRecordings[1].rhythmCount, 13081);
        flatStrip(*model, 13081, 0);
        const QImage img = draw(700, 440, false, 0, -1);
        const int B = out.gridCm, F = out.gridTop, Left = 2, Top = 2;
        EXPECT_EQ(B, 20);
        EXPECT_EQ(out.rhythmPageRows, 18);
        EXPECT_LE(Top + F + 18 * B, 2 + 440);
        // Sample 13081 lands at 6540 px: row 16 of 400-pixel rows, 140 px into it.
        const int lastRow = Top + F + 2 * B + 16 * B;
        ASSERT_LT(lastRow, img.height());
        EXPECT_EQ(img.pixel(Left + B + 140, lastRow), Yellow);
        EXPECT_NE(img.pixel(Left + B + 142, lastRow), Yellow);
        EXPECT_GT(countColor(img, QRect(B, F + 18 * B, 20 * B, 1), Red), 100);
    }
}

// The lead label stands right-aligned before the first row, clear of the
// calibration pulse; "V5" is drawn as the same text drawn alone would be.
TEST_F(ReportTest, RhythmLeadLabelMeasuredInTheImage)
{
    ScaleColor = 0x0000FF;   // a red grid is no text ink
    QImage alone(100, 40, QImage::Format_RGB32);
    alone.fill(Qt::black);
    {
        QPainter p(&alone);
        p.setPen(Qt::white);
        p.drawText(10, 30, QStringLiteral("V5"));
    }
    const QImage v5 = inkCrop(alone, alone.rect());
    ASSERT_GT(v5.width(), 4);
    const int Left = 2, Top = 2;
    for (int lead = 0; lead < 4; ++lead) {
        SCOPED_TRACE(lead);
        QByteArray blob = recording(8);
        blob[0] = char((blob[0] & ~0x0C) | (lead << 2));
        blob[10] = 0;   // no filter line above the label
        load(1, blob, 8);
        const QImage img = draw(700, 440, false, 0, -1);
        const int B = out.gridCm, F = out.gridTop;
        ASSERT_EQ(B, 25);
        // Right-aligned to end B/6 before the strip, around the first baseline.
        const int end = Left + B - B / 6;
        const QRect labelBox(QPoint(0, Top + F + B), QPoint(end - 1, Top + F + 3 * B));
        const QImage label = inkCrop(img, labelBox);
        EXPECT_EQ(label == v5, lead == 3);
        EXPECT_GT(inkIn(img, QRect(end - 3, labelBox.top(), 3, labelBox.height())), 0);
        EXPECT_EQ(inkIn(img, QRect(end, labelBox.top(), B / 6, labelBox.height())), 0);
    }
}

// Strips of the standard and raw-strip pages at B = 15: the rhythm strip at
// 20 samples per cm (B/40 per sample and half height for kinds 18 and 19),
// shortened to 14/19 for a reference; the 4-second strips 903 samples over 9 cm.
TEST_F(ReportTest, ReportStripsMeasuredInTheImage)
{
    const int B = 15, F = 21, S = 3, Left = 2, Top = 2;
    const int y0 = Top + F + S + 15 * B;   // 251
    const int ox = Left + B;

    // Standard page, kind 1 shown as a reference: round(793 / 19 x 14) = 584
    // samples; x = 584 x 0.75 = 438, the second row 138 pixels long.
    load(1, recording(1), 1);
    flatStrip(*model, 793, 100);
    view.isReference = true;
    QImage img = draw(700, 300, false, 0, 0);
    EXPECT_EQ(img.pixel(ox + 138, y0 + B - B), Yellow);
    EXPECT_NE(img.pixel(ox + 139, y0 + B - B), Yellow);
    view.isReference = false;
    img = draw(700, 300, false, 0, 0);
    // 793 x 0.75 = 594.75 -> 595: the second row runs to 295.
    EXPECT_EQ(img.pixel(ox + 295, y0), Yellow);
    EXPECT_NE(img.pixel(ox + 296, y0), Yellow);

    for (int kind : {18, 19}) {
        SCOPED_TRACE(kind);
        load(1, recording(kind), kind, kind == 19);
        // 700 samples of 2 mV: x = 700 x 0.375 = 262.5 -> 262 (halves to even),
        // height 200 / 200 x B.
        flatStrip(*model, 700, 200);
        for (auto &lead : model->slotRecordings[1].raw)
            std::fill(lead.begin(), lead.end(), 100);
        view.isReference = false;
        img = draw(700, 300, false, 0, 1);
        EXPECT_EQ(img.pixel(ox + 262, y0 - B), Yellow);
        EXPECT_NE(img.pixel(ox + 263, y0 - B), Yellow);
        EXPECT_NE(img.pixel(ox + 262, y0 - 2 * B), Yellow);
        // A reference: round(700 / 19 x 14) = 516 samples, x = 193.5 -> 194.
        view.isReference = true;
        img = draw(700, 300, false, 0, 1);
        EXPECT_EQ(img.pixel(ox + 194, y0 - B), Yellow);
        EXPECT_NE(img.pixel(ox + 195, y0 - B), Yellow);
        // 4-second strips: sample 902 at X + B + round(902 x B / 100) = 17 + 135, 1 mV = B up.
        EXPECT_EQ(img.pixel(ox + 135, 2 * B + F - B), Yellow);
        EXPECT_NE(img.pixel(ox + 136, 2 * B + F - B), Yellow);
        // The chest column starts (P + 1) x B = 10 cm further.
        EXPECT_EQ(img.pixel(ox + 10 * B + 135, 4 * B + F - B), Yellow);
    }
}

TEST_F(ReportTest, StatementRegionsAndOpinion)
{
    recgen::RecordingSpec s = recgen::sampleSpec(6);
    s.levels.fill(0);
    for (int k : {1, 5, 9, 20})
        s.levels[std::size_t(k)] = 3;          // rhythm
    for (int k : {5, 6, 7, 30})
        s.levels[std::size_t(40 + k)] = 2;     // depolarisation
    for (int k : {3, 4, 11, 49})
        s.levels[std::size_t(90 + k)] = 1;     // repolarisation
    load(1, fromSpec(s), 6);
    // Tall enough for all twelve above the opinion's own lines.
    draw(700, 560, false, 0, 0);
    std::vector<int> ids;
    for (int i = 1; i <= 100 && out.statementRegions[std::size_t(i)].left != 0; ++i) {
        const StatementRegion &r = out.statementRegions[std::size_t(i)];
        EXPECT_GT(r.right, r.left);
        EXPECT_GT(r.bottom, r.top);
        ids.push_back(r.id);
    }
    EXPECT_EQ(ids, (std::vector<int>{11101, 11105, 11109, 11120, 11205, 11206, 11207, 11230, 11303, 11304, 11311,
                                     11349}));
    EXPECT_EQ(out.statementRegions[0].top, out.gridTop + 14 * out.gridCm);

    // Another window's output is its own.
    ReportOutput other;
    { QImage img(704, 444, QImage::Format_RGB32); QPainter p(&img); ReportPainter(*model, view, other).drawStandardReport(p, 700, 440, 2, 2, 17, false, 0); }
    EXPECT_EQ(out.statementRegions[12].id, 11349);

    // Printing records none; ShowDiagnoses off clears earlier regions.
    ReportOutput printed;
    { QImage img(1004, 2038, QImage::Format_RGB32); QPainter p(&img); ReportPainter(*model, view, printed).drawStandardReport(p, 1000, 2034, 2, 2, 17, true, 0); }
    EXPECT_EQ(printed.statementRegions[1].left, 0);
    ShowDiagnoses = false;
    draw(700, 440, false, 0, 0);
    EXPECT_EQ(out.statementRegions[1].left, 0);
    ShowDiagnoses = true;

    // 140 statements: 100 regions.
    s.levels.fill(1);
    load(1, fromSpec(s), 6);
    draw(700, 3400, false, 0, 0);
    EXPECT_NE(out.statementRegions[100].left, 0);

    // The opinion text inside its area; none for an unstored recording.
    ShowDiagnoses = false;
    TextColor = 0x0000FF;
    view.opinion = QStringLiteral("Normál EKG, kontroll egy év múlva.");
    QImage img = draw(700, 440, false, 0, 0);
    const OpinionArea o = out.opinionRect;
    EXPECT_EQ(o.right, 2 + 700 - 5);
    EXPECT_EQ(o.bottom, 2 + out.gridTop + 14 * out.gridCm);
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
        case ViewerPage::Rhythm: return isLongRhythmKind(kind) ? 3 : 2;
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
            load(s, blob, kind, twelveLeadOf(kind, std::size_t(blob.size())));
        view.recordCount = count;
        const PagePlan plan = planPages(kind, count, false, false);
        int drawnPages = 0;
        for (ViewerPage p : {ViewerPage::Report, ViewerPage::Chest, ViewerPage::Raw, ViewerPage::Rhythm}) {
            if (!plan.shows(p))
                continue;
            ++drawnPages;
            const int mode = count > 1 ? (p == ViewerPage::Chest ? 2 : 1) : 0;
            const QImage img = draw(900, 440, false, mode, pageRoutine(p, kind));
            const int B = out.gridCm, F = out.gridTop;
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
    recgen::RecordingSpec s = recgen::sampleSpec(6);
    s.levels.fill(0);
    s.levels[1] = 3;                      // rhythm statement 1
    s.levels[std::size_t(40 + 5)] = 3;    // depolarisation statement 5
    load(1, fromSpec(s), 6);
    const QColor ink = qColorFromWinForTest(TextColor);
    // Text pixels (nearer the text colour than the background) in the column
    // of the marks: a blank before the statement, one "M" wide or a little more.
    const auto markInk = [&](const QImage &img, int region) {
        const StatementRegion &r = out.statementRegions[std::size_t(region)];
        const int wM = (r.right - r.left) > 0 ? QFontMetrics(QFont()).horizontalAdvance(QLatin1Char('M')) : 0;
        const QColor bg = qColorFromWinForTest(BgColor);
        int n = 0;
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left - 2 * wM; x < r.left; ++x) {
                const QColor c = img.pixelColor(x, y);
                const auto d = [&](const QColor &o) {
                    return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) + std::abs(c.blue() - o.blue());
                };
                n += d(ink) < d(bg);
            }
        return n;
    };
    QImage img = draw(700, 440, false, 0, 0);
    ASSERT_EQ(out.statementRegions[1].id, 11101);
    ASSERT_EQ(out.statementRegions[2].id, 11205);
    EXPECT_GT(markInk(img, 1), 0);
    EXPECT_GT(markInk(img, 2), 0);

    view.pcFlags[1] = 1;
    img = draw(700, 440, false, 0, 0);
    EXPECT_EQ(markInk(img, 1), 0);
    EXPECT_GT(markInk(img, 2), 0);
}

// A kind-11 block laid out by hand from the format's table, not by the
// generator: the twelve-lead beats at 8192 (V1, V3, V4, V6 1024 bytes apart),
// the raw limb strips at 12288 and the raw chest strips at 14336, each strip an
// int16 first sample and int8 steps of 0. Every chest lead is drawn flat at its
// hand-computed height in its own box, and nothing else lies in the chest column.
TEST_F(ReportTest, KindElevenChestLeadsFromAHandMadeBlock)
{
    QByteArray b(16384, '\0');
    auto put16 = [&](int at, int v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char((v >> 8) & 0xFF);
    };
    auto beat = [&](int at, int v) {
        for (int i = 0; i < 440; ++i)
            put16(at + 2 * i, v);
    };
    b[0] = char(0x41);
    // Chest beats V1..V6 and raw chest strips V1..V6, in units of 10 uV.
    const int beatV[6] = {20, 60, -40, 140, -100, 80};
    const int rawV[6] = {30, -50, 70, -90, 110, -130};
    const int beatAt[6] = {8192, 4096, 8192 + 1024, 8192 + 2048, 5120, 8192 + 3072};
    const int rawAt[6] = {14336, 12288, 14848, 15360, 12800, 15872};
    for (int k = 0; k < 6; ++k) {
        beat(beatAt[k], beatV[k]);
        put16(rawAt[k], rawV[k]);
    }
    beat(6144, 0);      // I
    beat(7168, 0);      // II
    put16(13312, 0);    // raw I
    put16(13824, 0);    // raw II
    load(1, b, 11, true);
    const int chestBeats[6] = {BeatV1, BeatV2, BeatV3, BeatV4, BeatV5, BeatV6};
    const int chestRaw[6] = {RawV1, RawV2, RawV3, RawV4, RawV5, RawV6};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(model->slotRecordings[1].beats[std::size_t(chestBeats[k])][100], beatV[k]) << k;
        EXPECT_EQ(model->slotRecordings[1].raw[std::size_t(chestRaw[k])][300], rawV[k]) << k;
    }

    const int B = 15, F = 21, Left = 2;
    // Report page: the chest beats start at X = Left + 6B, their line at X + B.
    // Raw page: the chest strips start at X = Left + 6B (P = 5), 501 samples over 5 cm.
    const struct { const char *page; int routine; const int *values; int lineStart, lineEnd; } pages[] = {
        {"report", 0, beatV, Left + 7 * B, Left + 7 * B + roundHalfEven(439 * B / 100.0)},
        {"raw strips", 1, rawV, Left + 7 * B, Left + 7 * B + 5 * B},
    };
    for (const auto &pg : pages) {
        SCOPED_TRACE(pg.page);
        const QImage img = draw(700, 300, false, 0, pg.routine);
        ASSERT_EQ(out.gridCm, B);
        ASSERT_EQ(out.gridTop, F);
        QList<int> rows;
        for (int r = 0; r < 6; ++r)
            rows << 2 * B * (r + 1) + F - roundHalfEven(pg.values[r] * B / 100.0);
        for (int r = 0; r < 6; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(img.pixel(pg.lineStart + 1, rows[r]), Yellow);
            EXPECT_EQ(img.pixel(pg.lineEnd, rows[r]), Yellow);
            EXPECT_NE(img.pixel(pg.lineEnd + 1, rows[r]), Yellow);
        }
        // Inside the chest column, past the first vertical step, trace ink lies
        // on those six rows only, all within the panel.
        for (int x = pg.lineStart + 2; x <= pg.lineEnd; ++x)
            for (int y = 0; y <= F + 14 * B; ++y)
                if (img.pixel(x, y) == Yellow)
                    ASSERT_TRUE(rows.contains(y)) << "x " << x << " y " << y;
    }
}

// A wild sample stays inside its lead's box: the beat panel's column and
// height, never the text column or the rhythm strip.
TEST_F(ReportTest, TracesAreClippedToTheirBoxes)
{
    recgen::RecordingSpec s = flatSpec(6);
    std::vector<std::int16_t> wild(440, 0);
    wild[200] = 30000;    // 300 mV up
    wild[201] = -30000;   // and down
    s.beats[recgen::LII] = wild;
    s.beats[recgen::LV5] = wild;
    load(1, fromSpec(s), 6);
    const QImage img = draw(700, 300, false, 0, 0);
    const int B = out.gridCm, F = out.gridTop;
    // Beats only: no yellow outside the two beat panels (with the strip's own panel).
    const QRect panels(QPoint(2 + B, F), QPoint(2 + 12 * B, F + 14 * B));
    const QRect strip(QPoint(2 + B, F + 3 + 14 * B), QPoint(2 + B + 20 * B, img.height() - 1));
    int outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            outside += img.pixel(x, y) == Yellow && !panels.contains(x, y) && !strip.contains(x, y);
    EXPECT_EQ(outside, 0);
    // The spike reaches the panel's top and bottom edge and stops there.
    const int spikeX = 2 + B + beatSampleX(200, B, 1);
    EXPECT_EQ(img.pixel(spikeX, F), Yellow);
    EXPECT_EQ(img.pixel(spikeX, F + 14 * B), Yellow);
}

// Many statements on a small page: the list stops where the text column ends,
// above the rhythm strip, and records regions only for what it drew.
TEST_F(ReportTest, StatementListStopsAboveTheRhythmStrip)
{
    recgen::RecordingSpec s = recgen::sampleSpec(6);
    s.levels.fill(1);
    load(1, fromSpec(s), 6);
    flatStrip(*model, 0, 0);
    ScaleColor = 0x0000FF;   // a red grid is no text ink
    const QImage img = draw(700, 300, false, 0, 0);
    const int B = out.gridCm, F = out.gridTop, Top = 2;
    const int end = Top + F + 14 * B;
    const int x0 = 2 + 12 * B;
    EXPECT_EQ(inkIn(img, QRect(QPoint(x0, end + 1), QPoint(img.width() - 1, img.height() - 1))), 0);
    EXPECT_GT(inkIn(img, QRect(QPoint(x0, F), QPoint(img.width() - 1, end))), 100);
    int regions = 0;
    for (int i = 1; i <= 100 && out.statementRegions[std::size_t(i)].left != 0; ++i, ++regions)
        EXPECT_LE(out.statementRegions[std::size_t(i)].bottom, end) << i;
    EXPECT_GE(regions, 1);
    EXPECT_LT(regions, 100);
    // The column's last statement line says that the list goes on: the line
    // under the last statement drawn holds text.
    const StatementRegion &last = out.statementRegions[std::size_t(regions)];
    EXPECT_GT(inkIn(img, QRect(QPoint(x0, last.bottom), QPoint(img.width() - 1, last.bottom + (last.bottom - last.top) - 1))),
              10) << "no mark that the list goes on";
    // The opinion keeps its heading and five lines under a full list.
    const int lh = QFontMetrics(QFont(), &img).height();
    EXPECT_GE(out.opinionRect.bottom - out.opinionRect.top, 5 * lh);
    EXPECT_EQ(out.opinionRect.bottom, end);
    EXPECT_GT(inkIn(img, QRect(QPoint(x0, out.opinionRect.top - lh), QPoint(img.width() - 1, out.opinionRect.top - 1))),
              10) << "the opinion's heading";
}

// On paper a trace is LineWidth x 0.2 mm wide at the drawing's scale; the
// grid stays one pixel.
TEST_F(ReportTest, PrintedTracesAreHeavierThanTheGrid)
{
    load(1, fromSpec(flatSpec(6)), 6);
    ScaleDotted = false;
    Ln5mm = false;
    POScaleColor = 0x0000FF;   // red grid
    PODrawColor = 0xFF0000;    // blue traces
    const QRgb blue = 0xFF0000FF;
    for (int width : {1, 3}) {
        SCOPED_TRACE(width);
        LineWidth = width;
        // 17.2 cm and 3 pixels: 100 pixels a centimetre, 0.2 mm is 2 pixels.
        const QImage img = draw(1900, 1723, true, 0, 0);
        ASSERT_EQ(out.gridCm, 100);
        const int B = 100, F = out.gridTop;
        // V1 of a four-lead recording is drawn flat on its baseline.
        const int x = 2 + 7 * B + 200;
        int thickness = 0;
        for (int y = 2 + F + 2 * B - 10; y <= 2 + F + 2 * B + 10; ++y)
            thickness += img.pixel(x, y) == blue;
        EXPECT_EQ(thickness, 2 * width);
        int grid = 0;
        for (int gx = 2 + 3 * B - 5; gx <= 2 + 3 * B + 5; ++gx)
            grid += img.pixel(gx, F + 5 * B + 55) == Red;
        EXPECT_EQ(grid, 1);
    }
}
