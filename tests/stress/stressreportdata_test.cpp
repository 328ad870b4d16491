// What the printed stress report computes without a printer: the snapshot's
// print layout, its filter caption, and the program and result blocks.
#include "core/texttables.h"
#include "stress/snapshotprintlayout.h"
#include "stress/stressreportdata.h"
#include "stress/stressreview.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(SnapshotPrint, LayoutFromTheReviewsGridUnit)
{
    LeadFlags leads{};
    leads.fill(true);
    leads[2] = leads[9] = false;   // ten leads
    const ReviewLayout screen = computeLayout(QSize(900, 380), leads, 3, 2);
    ASSERT_EQ(screen.gridUnit, 25);
    // The print layout scales the screen unit by 1.25: 25 gives 31.25, rounded to 31; 60 is the
    // left margin.
    const ReviewLayout print = snapshotPrintLayout(screen, 60);
    EXPECT_EQ(print.gridUnit, 31);                         // round(31.25)
    EXPECT_EQ(snapshotBitmapSize(print), QSize(778, 496));  // 23 B + 60 + 5, 16 B
    EXPECT_EQ(print.top, 31);
    EXPECT_EQ(print.left, 60);
    // plotWidth is the 23 units alone: 23 × 31 = 713.
    EXPECT_EQ(print.plotWidth, 713);
    EXPECT_EQ(print.gainPixels, 4 * 31 * 10);
    EXPECT_EQ(print.speedFactor, 4);
    // Ten leads stand on rows 2..11 of the picture's centimetres.
    EXPECT_EQ(print.baseline[0], 31 + 2 * 31);
    // A hidden lead gets baseline 0 and takes no row, so lead 3 follows lead 1 on row 4.
    EXPECT_EQ(print.baseline[2], 0);
    EXPECT_EQ(print.baseline[3], 31 + 4 * 31);
    EXPECT_EQ(print.baseline[11], 31 + 11 * 31);
    EXPECT_EQ(snapshotPictureWidthCm(25), 26);
    EXPECT_EQ(snapshotPictureWidthCm(10), 29);   // round(6.5) to even: 6
    EXPECT_EQ(snapshotPictureWidthCm(15), 27);
}

TEST(SnapshotPrint, FilterCaptionTable)
{
    // Resets the text tables before captions are read from them.
    resetTextTables();
    const struct
    {
        bool mains, lowPass, highPass;
        const char *text;
    } cases[] = {
        {true, false, false, "Szűrő:50Hz"},   {true, true, false, "Szűrő:30Hz"},
        {true, true, true, "Szűrő:30Hz,HP"},  {false, false, true, "Szűrő:HP"},
        {false, false, false, ""},            {true, false, true, "Szűrő:50Hz,HP"},
    };
    // Low-pass turns the 50 Hz label into 30 Hz, high-pass adds HP after a comma, and with no
    // filter the caption is empty.
    for (const auto &c : cases)
        EXPECT_EQ(snapshotFilterText(c.mains, c.lowPass, c.highPass), QString::fromUtf8(c.text))
            << c.mains << c.lowPass << c.highPass;
    // Captions start with a space, and the speed keeps one decimal.
    EXPECT_EQ(speedCaption(12.5 * 2), QStringLiteral(" 25.0 mm/s"));
    EXPECT_EQ(gainCaption(1), QStringLiteral(" 5 mm/mV"));
}

TEST(StressReportBlocks, ProgramAndResultsFromThePanel)
{
    StressReviewResults v;
    v.program = QStringLiteral("Bruce");
    v.startW = QStringLiteral("25");
    v.maxW = QStringLiteral("-");
    v.interval = QStringLiteral("60");
    v.stPosition = QStringLiteral("ST60");
    v.met = QStringLiteral("   7.69");
    v.recoveryTime = QStringLiteral("0:30");
    StressReportData d;
    // Fills the report's program heading, its five program rows and its seven results from the
    // panel's strings.
    setReportResults(d, v);
    EXPECT_EQ(d.program.caption, QStringLiteral("Terhelési program"));
    EXPECT_EQ(d.program.value, QStringLiteral("Bruce"));
    ASSERT_EQ(d.programRows.size(), 5);
    EXPECT_EQ(d.programRows[0].second->caption, QStringLiteral("Maximum(W)"));
    EXPECT_EQ(d.programRows[0].second->value, QStringLiteral("-"));
    // Row 2's right-hand item appears only when continuous is set.
    EXPECT_FALSE(d.programRows[2].second.has_value());   // no continuous ramp
    EXPECT_EQ(d.programRows[4].first.value, QStringLiteral("ST60"));
    ASSERT_EQ(d.results.size(), 7);
    EXPECT_EQ(d.results[3].caption, QStringLiteral("MET"));
    EXPECT_EQ(d.results[3].value, QStringLiteral("   7.69"));
    EXPECT_EQ(d.results[6].value, QStringLiteral("0:30"));

    v.program.clear();
    v.continuous = true;
    setReportResults(d, v);
    // An empty program name shows as -.
    EXPECT_EQ(d.program.value, QStringLiteral("-"));
    ASSERT_TRUE(d.programRows[2].second.has_value());
    EXPECT_EQ(d.programRows[2].second->caption, QStringLiteral("Folyamatos emelés"));
}
