// The current recording's measurements as text and grid, the measurement
// check against the [Meres] limits, the statement list and the statement
// click and correction rules, from blocks written by the generator with
// values set by hand.
#include "core/datefmt.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "tests/support/testenv.h"
#include "tools/recgen/recordingwriter.h"
#include "viewer/measurementviews.h"
#include "viewer/recordingmodel.h"
#include "viewer/statementedit.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <locale>
#include <memory>

using namespace sirmon;

namespace {

// Measurement records in the viewer's lead order V1..V6, I, II, III, aVR, aVL, aVF.
constexpr int RecV1 = 0, RecV2 = 1, RecV3 = 2, RecV4 = 3, RecV5 = 4, RecV6 = 5, RecI = 6, RecII = 7;

recgen::RecordingSpec measuredPlan(int kind)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(kind);
    plan.records = {};
    plan.heartRate = 75;
    // The stored QRS word 47 is printed as 94 ms in the text below.
    plan.qrsWord = 47;
    plan.pq = 160;
    plan.qt = 380;
    // Columns follow the text's order PPL PMI Q R1 R2 S ST TPL TMI Qdur SDur QR. The first nine
    // print divided by 100 (15 as 0.15, -250 as -2.50), the last three as whole numbers.
    plan.records[RecI] = {15, -5, 0, 150, 0, -30, 5, 20, 0, 20, 40, 84};
    plan.records[RecV5] = {-1, 0, -12, 99, 3, -250, -7, 1, -1, 8, 36, 44};
    return plan;
}

// Writes the plan with the generator and parses the bytes; `twelve` selects twelve-lead parsing.
// Failures are reported without stopping, so the caller always gets a model.
std::unique_ptr<RecordingModel> parsed(const recgen::RecordingSpec &plan, bool twelve)
{
    const recgen::WriteResult w = recgen::writePlannedRecording(plan);
    EXPECT_TRUE(w.ok()) << w.error;
    auto m = std::make_unique<RecordingModel>();
    EXPECT_TRUE(m->loadAndParse(1, w.bytes, plan.kind, twelve, true).ok());
    return m;
}

const QDateTime now(QDate(2024, 3, 5), QTime(10, 20, 30));
const QDateTime Recorded(QDate(2024, 3, 1), QTime(8, 15, 0));

class Measurements : public ::testing::Test
{
protected:
    // Text tables, date formats and settings globals are reset so every test starts from the same
    // process-wide state, whatever ran before it.
    void SetUp() override
    {
        resetTextTables();
        resetDateFormats();
        resetSettingsGlobals();
    }
};

} // namespace

TEST_F(Measurements, ParameterTextOfAKindSixRecording)
{
    auto m = parsed(measuredPlan(6), false);
    const ParameterText t = makeParameterText(*m, false, QStringLiteral("Kiss Anna"), Recorded, now);
    const QStringList head{
        QStringLiteral("Dátum     : 2024-03-05 10:20:30"),
        QStringLiteral("Név       : Kiss Anna"),
        QStringLiteral("EKG dátum : 2024-03-01 08:15:00"),
        QString(),
        QStringLiteral("HR  :   75 p/m"),
        QStringLiteral("QRSd:   94 ms"),
        QStringLiteral("PQ  :  160 ms"),
        QStringLiteral("QT  :  380 ms"),
        QStringLiteral("QTc :  424 ms"),
        QString(),
        QStringLiteral("------------------------------------------------------------------------------"),
        QStringLiteral("Lead |  PPL   PMI     Q    R1    R2     S    ST   TPL   TMI   Qdur  SDur   QR "),
        QStringLiteral("-----+------------------------------------------------------------------------"),
    };
    // Thirteen header lines, then one row for each lead this parse keeps: eight.
    ASSERT_EQ(t.memo.size(), 13 + 8);
    EXPECT_EQ(t.memo.mid(0, 13), head);
    const QString rowI = QStringLiteral("   I |  0.15 -0.05  0.00  1.50  0.00 -0.30  0.05  0.20  0.00    20    40    84");
    // 78 characters, the width of the dashed rules above.
    EXPECT_EQ(rowI.size(), 78);
    EXPECT_EQ(t.memo[13], rowI);
    EXPECT_EQ(t.memo[20], QStringLiteral("  V5 | -0.01  0.00 -0.12  0.99  0.03 -2.50 -0.07  0.01 -0.01     8    36    44"));

    // A title row and the same eight leads; each value cell is right-aligned in seven characters.
    ASSERT_EQ(t.grid.size(), 9);
    EXPECT_EQ(t.grid[0], (QStringList{"", "  PPL", "  PMI", "  Q", "  R1", "  R2", "  S", "  ST", "  TPL", "  TMI",
                                      "  QDur", "  SDur", "  QR"}));
    EXPECT_EQ(t.grid[1], (QStringList{"I", "   0.15", "  -0.05", "   0.00", "   1.50", "   0.00", "  -0.30", "   0.05",
                                      "   0.20", "   0.00", "     20", "     40", "     84"}));
    QStringList names;
    for (const QStringList &row : t.grid.mid(1))
        names << row[0];
    // Limb leads come first, then V2 and V5, so V5 is grid row 8 and its S value in column 6 is
    // -250 shown as -2.50.
    EXPECT_EQ(names, (QStringList{"I", "II", "III", "aVR", "aVL", "aVF", "V2", "V5"}));
    EXPECT_EQ(t.grid[8][6], QStringLiteral("  -2.50"));
}

TEST_F(Measurements, TwelveLeadRowsAndADecimalCommaLocale)
{
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    // std::locale::global returns the old global locale for restoring; the new locale owns the
    // Comma facet.
    const std::locale oldStd = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // A default-constructed QLocale captures the current default, to be set back below.
    const QLocale oldQt;
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    recgen::RecordingSpec plan = measuredPlan(7);
    plan.records[RecV1] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto m = parsed(plan, true);
    const ParameterText t = makeParameterText(*m, true, QStringLiteral("Kiss Anna"), Recorded, now);
    // Both locales are restored right after formatting and before any ASSERT, so a failing
    // assertion cannot leave the comma locale in force for later tests. The dotted rows below show
    // that the text ignores both locales.
    std::locale::global(oldStd);
    QLocale::setDefault(oldQt);

    EXPECT_EQ(t.memo[13], QStringLiteral("   I |  0.15 -0.05  0.00  1.50  0.00 -0.30  0.05  0.20  0.00    20    40    84"));
    ASSERT_EQ(t.grid.size(), 13);
    QStringList names;
    for (const QStringList &row : t.grid.mid(1))
        names << row[0];
    EXPECT_EQ(names, (QStringList{"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"}));
    EXPECT_EQ(t.grid[7], (QStringList{"V1", "   0.01", "   0.02", "   0.03", "   0.04", "   0.05", "   0.06", "   0.07",
                                      "   0.08", "   0.09", "     10", "     11", "     12"}));
    EXPECT_EQ(t.memo[19], QStringLiteral("  V1 |  0.01  0.02  0.03  0.04  0.05  0.06  0.07  0.08  0.09    10    11    12"));
}

TEST_F(Measurements, CheckAgainstTheMeasurementLimits)
{
    // Twelve-lead, so every lead the check reads is stored.
    recgen::RecordingSpec plan = recgen::sampleSpec(7);
    plan.records = {};
    plan.qrsWord = 47;   // 94 ms
    plan.pq = 160;
    // Index 3 is R1 and index 5 is S in each record.
    plan.records[RecI][3] = 29;
    plan.records[RecII][3] = 150;
    plan.records[RecV1][3] = 10;
    // S is stored negative, but the limits below treat it as a depth, so -30 passes the range
    // 30..30.
    plan.records[RecV1][5] = -30;
    plan.records[RecV2][3] = 50;
    plan.records[RecV2][5] = -40;
    plan.records[RecV3][3] = 60;
    plan.records[RecV4][5] = -70;
    plan.records[RecV5][3] = 80;
    plan.records[RecV5][5] = -90;
    plan.records[RecV6][3] = 100;
    plan.records[RecV6][5] = -110;
    auto m = parsed(plan, true);

    using Limits = std::map<std::string, int>;
    // Every value inside: min and max equal to it, or it at one end.
    const Limits inside{{"I_R1_min", 29},   {"I_R1_max", 29},   {"II_R1_min", 150}, {"II_R1_max", 200},
                        {"V1_R1_min", 0},   {"V1_R1_max", 10},  {"V1_S_min", 30},   {"V1_S_max", 30},
                        {"V2_R1_min", 50},  {"V2_R1_max", 50},  {"V2_S_min", 40},   {"V2_S_max", 41},
                        {"V3_R1_min", 59},  {"V3_R1_max", 60},  {"V4_S_min", 70},   {"V4_S_max", 70},
                        {"V5_R1_min", 80},  {"V5_R1_max", 80},  {"V5_S_min", -5},   {"V5_S_max", 90},
                        {"V6_R1_min", 100}, {"V6_R1_max", 100}, {"V6_S_min", 110},  {"V6_S_max", 110},
                        {"QRS_min", 94},    {"QRS_max", 94},    {"PQ_min", 160},    {"PQ_max", 160}};
    // Returns a copy of the inside limits with the given keys replaced or added.
    auto with = [&](Limits changes) {
        Limits l = inside;
        for (const auto &[k, v] : changes)
            l[k] = v;
        return l;
    };
    struct Case { const char *what; Limits limits; QString failures; };
    // With no [Meres] keys every measure fails, and the failure text lists each failing name
    // followed by a space, in a fixed order.
    const Case cases[] = {
        {"all inside", inside, QString()},
        {"default limits", {}, QStringLiteral("I_R1 II_R1 V1_R1 V1_S V2_R1 V2_S V3_R1 V4_S V5_R1 V5_S V6_R1 V6_S QRS PQ ")},
        {"below min, above max", with({{"I_R1_min", 30}, {"PQ_max", 159}}), QStringLiteral("I_R1 PQ ")},
        {"S checked as its depth", with({{"V1_S_min", -30}, {"V1_S_max", -30}, {"V6_S_max", 109}}),
         QStringLiteral("V1_S V6_S ")},
        {"QRS in ms, not the stored word", with({{"QRS_min", 47}, {"QRS_max", 47}}), QStringLiteral("QRS ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh ProgramDir, so the settings file written next holds only this
        // case's keys and nothing from the case before.
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        {
            // The inner braces destroy the IniFile before readSettingsFile reads the same file.
            IniFile ini(settingsFilePath());
            for (const auto &[k, v] : c.limits)
                ini.writeInteger(u"Meres", QString::fromStdString(k), v);
        }
        // Reset first, so limits missing from this case's file do not keep an earlier case's
        // values.
        resetSettingsGlobals();
        readSettingsFile({});
        const QString failures = measurementCheckFailures(*m, MeasCheckLimits);
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(measurementCheckMessage(failures), c.failures.isEmpty()
                                                         ? QStringLiteral("Ez egy JO meres volt...")
                                                         : QStringLiteral("Ez egy ROSSZ meres volt, hibás: ") + c.failures);
    }
}

TEST_F(Measurements, StatementListItemsAndTheirLooks)
{
    SlotRecording s;
    // Levels 1, 2 and 3 become a plain item, a yellow-tagged item and a red-tagged item.
    s.rhythmLevels[1] = 1;
    s.rhythmLevels[2] = 2;
    s.depolLevels[5] = 3;
    s.repolLevels[49] = 1;
    s.depolLevels[9] = 7;   // not a level: no item
    // The last two arguments are the yellow and red alarm counts printed at the end. Each section
    // is a bold heading, its items and an empty line.
    const QStringList items = statementListItems(s, 1, 2);
    const QStringList expected{
        "<b>Ritmus diagnózisok</b>", "SINUS RITMUS", "<c:yellow>SINUS TACHIKARDIA", "",
        "<b>Depolarizáció diagnózisok</b>", "<c:red>JOBBKAMRA HIPERTRÓFIA?", "",
        "<b>Repolarizáció diagnózisok</b>", RepolTexts[49], "",
        "<b>Sárga alarmok száma</b>:   1", "<b>Piros alarmok száma</b>:    2"};
    EXPECT_EQ(items, expected);

    // A bold tag covers only its own run: the heading is one bold run, and the colon and count are
    // a plain one.
    const QVector<TaggedRun> alarm = parseTaggedItem(items[10]);
    ASSERT_EQ(alarm.size(), 2);
    EXPECT_EQ(alarm[0].text, QStringLiteral("Sárga alarmok száma"));
    EXPECT_TRUE(alarm[0].bold);
    EXPECT_EQ(alarm[1].text, QStringLiteral(":   1"));
    EXPECT_FALSE(alarm[1].bold);
    const QVector<TaggedRun> red = parseTaggedItem(items[5]);
    ASSERT_EQ(red.size(), 1);
    EXPECT_EQ(red[0].colour, TaggedRun::Red);
    EXPECT_EQ(red[0].text, QStringLiteral("JOBBKAMRA HIPERTRÓFIA?"));
    EXPECT_EQ(parseTaggedItem(items[2])[0].colour, TaggedRun::Yellow);
    EXPECT_EQ(parseTaggedItem(items[1])[0].colour, TaggedRun::Plain);
}

TEST_F(Measurements, ClickRouting)
{
    // Slot 0 stays empty. Each region holds bounds that the cases read as left, top, right and
    // bottom, followed by a statement id.
    StatementRegionTable regions{};
    regions[1] = {5, 10, 50, 20, 11205};
    regions[2] = {5, 20, 50, 30, 11303};
    regions[3] = {5, 30, 50, 40, 11101};
    regions[4] = {5, 30, 50, 40, 11149};   // under the one before: never reached
    using A = StatementAction;
    struct Case
    {
        const char *what;
        int px, py, rx, ry;
        bool right, stored, editor;
        int kind;
        std::size_t length;
        A::What what_;
        int id, list, number;
    };
    // Ids split into list and number as the cases show: 11205 is list 2, number 5, and 11303 is
    // list 3, number 3. A left click asks for help, and a right click on a stored statement with
    // an editor edits. Kinds 8, 16, 18 and 19, or a block of 8187 bytes, are refused.
    const Case cases[] = {
        {"10 -> 11 is a click", 10, 15, 11, 15, false, true, true, 6, 8192, A::Help, 11205, 2, 5},
        {"11 -> 12 is not", 11, 15, 12, 15, false, true, true, 6, 8192, A::Nothing, 0, 0, 0},
        {"y across a cell", 10, 15, 10, 16, false, true, true, 6, 8192, A::Nothing, 0, 0, 0},
        {"on the border", 4, 15, 5, 15, false, true, true, 6, 8192, A::Nothing, 0, 0, 0},
        {"outside every region", 60, 15, 60, 15, true, true, true, 6, 8192, A::Nothing, 0, 0, 0},
        {"right on a stored one", 10, 25, 10, 25, true, true, true, 6, 8192, A::Edit, 11303, 3, 3},
        {"first region wins", 10, 35, 10, 35, true, true, true, 7, 12288, A::Edit, 11101, 1, 1},
        {"right on one not stored", 10, 25, 10, 25, true, false, true, 6, 8192, A::Help, 11303, 3, 3},
        {"right without an editor", 10, 25, 10, 25, true, true, false, 6, 8192, A::Help, 11303, 3, 3},
        {"kind 8", 10, 25, 10, 25, true, true, true, 8, 8192, A::Refused, 11303, 3, 3},
        {"kind 16", 10, 25, 10, 25, true, true, true, 16, 8192, A::Refused, 11303, 3, 3},
        {"kind 18", 10, 25, 10, 25, true, true, true, 18, 8192, A::Refused, 11303, 3, 3},
        {"kind 19", 10, 25, 10, 25, true, true, true, 19, 12288, A::Refused, 11303, 3, 3},
        {"short block", 10, 25, 10, 25, true, true, true, 6, 8187, A::Refused, 11303, 3, 3},
        {"kind 1 of 8188 bytes", 10, 25, 10, 25, true, true, true, 1, 8188, A::Edit, 11303, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Press and release points are given separately. In the cases, a move from x 10 to 11
        // still counts as a click, but a move from 11 to 12 or one pixel in y does not.
        StatementClick click{c.px, c.py, c.rx, c.ry, c.right, c.stored, c.editor, c.kind, c.length};
        const A a = routeStatementClick(regions, click);
        EXPECT_EQ(a.what, c.what_);
        if (c.what_ != A::Nothing) {
            EXPECT_EQ(a.id, c.id);
            EXPECT_EQ(a.statement.list, c.list);
            EXPECT_EQ(a.statement.number, c.number);
        }
    }
    EXPECT_EQ(cursorOverStatements(regions, 10, 15), StatementCursor::Hand);
    EXPECT_EQ(cursorOverStatements(regions, 5, 15), StatementCursor::Default);
    EXPECT_EQ(cursorOverStatements(regions, 60, 15), StatementCursor::Default);
    StatementRegionTable full{};
    // Every slot from 1 up holds a 10-pixel band starting at y i*10, so the table is filled
    // throughout.
    for (std::size_t i = 1; i < full.size(); ++i)
        full[i] = {1, int(i) * 10, 40, int(i) * 10 + 10, 11100};
    // Outside every region of a full table, the cursor is left unchanged rather than reset to
    // default.
    EXPECT_EQ(cursorOverStatements(full, 60, 15), StatementCursor::Unchanged);
    // y 1005 falls in the band of slot 100, so the search reaches the table's late slots.
    EXPECT_EQ(cursorOverStatements(full, 20, 1005), StatementCursor::Hand);
}

TEST_F(Measurements, CorrectionKeepsUnlistedLevels)
{
    SlotRecording s;
    s.rhythmLevels[0] = 2;
    s.rhythmLevels[1] = 2;
    s.depolLevels[5] = 3;
    s.depolLevels[7] = 1;
    s.depolLevels[12] = 3;
    s.repolLevels[49] = 1;
    s.repolLevels[0] = 3;
    // Levels are flattened with rhythm items from 0, depolarisation from 40 and repolarisation
    // from 90: depol 5 lands at 45 and repol 49 at 139.
    const StatementLevels levels = levelsOfSlot(s);
    EXPECT_EQ(levels[0], 2);
    EXPECT_EQ(levels[45], 3);
    EXPECT_EQ(levels[139], 1);

    // Items with a level are prechecked, except rhythm 0 and repolarisation 0 and 49.
    const StatementEditRequest r = statementEditRequestFor(levels, 1);
    EXPECT_EQ(r.page, 1);
    EXPECT_EQ(r.prechecked[0], QList<int>{1});
    EXPECT_EQ(r.prechecked[1], (QList<int>{5, 7, 12}));
    EXPECT_TRUE(r.prechecked[2].isEmpty());   // neither 0 nor 49

    StatementEditAnswer a;
    a.accepted = true;
    for (int n = 1; n <= 39; ++n)
        a.listed[0] << n;
    for (int n = 1; n <= 49; ++n)
        if (n != 12)   // an item the editor does not offer
            a.listed[1] << n;
    for (int n = 1; n <= 48; ++n)
        a.listed[2] << n;
    // Checked offered items get level 1, and unchecked offered ones such as depol 5 drop to 0.
    // Repol 0, outside the offered 1..48, keeps its 3.
    a.checked = {QList<int>{1}, QList<int>{7}, QList<int>{3}};
    const StatementLevels out = editedStatementLevels(levels, a);
    StatementLevels expected{};
    expected[0] = 2;         // rhythm 0 is never offered
    expected[1] = 1;         // 2 -> 1
    expected[40 + 7] = 1;
    expected[40 + 12] = 3;   // not offered: kept
    expected[90 + 0] = 3;
    expected[90 + 3] = 1;
    expected[90 + 49] = 1;   // the doctor's confirmation
    EXPECT_EQ(out, expected);

    SlotRecording back;
    // Writing the flat levels back into a fresh slot shows the dropped and the kept levels in the
    // slot's own arrays.
    setLevelsOfSlot(back, out);
    EXPECT_EQ(back.depolLevels[5], 0);
    EXPECT_EQ(back.depolLevels[12], 3);
    EXPECT_EQ(back.repolLevels[3], 1);
    EXPECT_EQ(back.repolLevels[49], 1);
}
