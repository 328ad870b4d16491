// The review of a stored stress test without its window: a blob written by
// the store's writers decoded into list items, grids, figures and graph
// points; hostile blobs refused with their offset, nothing read past them.
#include "recorder/inputring.h"
#include "stress/stressrecord.h"
#include "stress/stressreview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Gives four little-endian bytes of v, for building record heads by hand.
QByteArray i32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

// A record of kind 2..6 with a length word of our choosing.
QByteArray rawRecord(int kind, std::int32_t length, const QByteArray &payload)
{
    // Kind and length come first, then the payload, so the length word can disagree with the
    // payload.
    return i32(kind) + i32(length) + payload;
}

// Review test program; only the recovery start and ST point vary by argument.
ErgoProgram program(int recoveryStart, int stpos)
{
    ErgoProgram p;
    p.name = QStringLiteral("Bruce");
    p.loadStart = 25;
    p.loadMax = 150;
    p.loadInterval = 60;
    p.loadIncrement = 25;
    p.loadHandIncrement = 5;
    p.recoveryLoad = 25;
    p.recoveryInterval = 60;
    p.targetHr = 170;
    p.recoveryStart = recoveryStart;
    p.stPoint = stpos;
    return p;
}

// The test of the round trip: four load changes, 20 heart-rate entries,
// 20 ST entries whose lead l reads 100·l + entry, snapshots at 0:00 and 1:00.
QByteArray roundTripBlob()
{
    // An empty ring with null averages still gives full-size snapshots.
    const InputRingBuffer ring;
    std::vector<std::int16_t> hr;
    std::vector<StressEngine::StLevels> st;
    for (int k = 0; k < 20; ++k) {
        hr.push_back(std::int16_t(90 + k));
        StressEngine::StLevels e{};
        for (int l = 0; l < 12; ++l)
            e[size_t(l)] = std::int16_t(100 * l + k);
        st.push_back(e);
    }
    // Changes at 0, 60, 120 and 185 s; the last, back to 25 W, falls at the program's recovery
    // start of 185 s.
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {60, 50}, {120, 75}, {185, 25}};
    return assembleStressBlob({analysisRecord({}), snapshotRecord(1, 0, 0, ring, nullptr),
                               snapshotRecord(97, 60000, 25, ring, nullptr), stTrendRecord(st), hrTrendRecord(hr),
                               bpRecord(std::vector<BpReading>{{0, 120, 80}}), loadRecord(loads),
                               programRecord(program(185, 25))});
}

} // namespace

TEST(StressReviewModel, RoundTripFillsListsGridsAndPanel)
{
    StressReview v;
    ASSERT_TRUE(v.open(roundTripBlob(), QString()).ok);
    // One list item per snapshot, with its time as h:mm:ss and its load; the first snapshot was
    // stored with load 0.
    EXPECT_EQ(v.items, (QStringList{QStringLiteral("0:00:00   (0W)"), QStringLiteral("0:01:00   (25W)")}));
    ASSERT_EQ(v.snapshots.size(), 2u);
    EXPECT_EQ(v.snapshots[1].headerWord, 97);
    const StressReviewResults r = v.results(0);
    // ST point 25 shows as ST60; the results table also gives 0 → ST50 and 35 → ST80.
    EXPECT_EQ(r.stPosition, QStringLiteral("ST60"));
    // maxLoad is the highest load among the changes, 75; maxW is the program's loadMax, 150.
    EXPECT_EQ(r.maxLoad, QStringLiteral("75"));
    EXPECT_EQ(r.maxW, QStringLiteral("150"));
    EXPECT_EQ(r.program, QStringLiteral("Bruce"));
    // One caption row plus one row per heart-rate entry: 20 + 1.
    EXPECT_EQ(v.stRowCount(), 21);
    EXPECT_EQ(v.stCell(0, 0), QStringLiteral("min:sec"));
    EXPECT_EQ(v.stCell(6, 0), QStringLiteral("AVF"));
    // Row 1 is entry 0; aVF (stored lead 5) stands before aVL (stored lead 4).
    const QStringList row1{"0:00", "90", "  0.00", "  1.00", "  2.00", "  3.00", "  5.00", "  4.00",
                           "  6.00", "  7.00", "  8.00", "  9.00", " 10.00", " 11.00"};
    // Column 0 is the time and column 1 the rate, then twelve ST leads as value / 100 with two
    // decimals: entry 0 has lead l = 100·l, so it reads 1.00, 2.00 and so on.
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ(v.stCell(c, 1), row1[c]) << c;
    // Row 20 is entry 19, at (19 + 1) × 10 s = 3:10; its lead 0 value of 19 shows as 0.19.
    EXPECT_EQ(v.stCell(0, 20), QStringLiteral("3:10"));
    EXPECT_EQ(v.stCell(2, 20), QStringLiteral("  0.19"));
    // Past the last row a cell is empty.
    EXPECT_EQ(v.stCell(0, 21), QString());
}

TEST(StressReviewModel, HostileBlobsAreRefusedOrBoundedTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray head = assembleStressBlob({});
    const QByteArray hr = hrTrendRecord(std::vector<std::int16_t>{80, 90});
    QByteArray kind9 = hr;
    kind9[0] = 9;
    QByteArray hr600;
    // 600 entries of 100 in a 1,200-byte record; the review keeps the first 500.
    for (int k = 0; k < 600; ++k)
        hr600 += QByteArray::fromRawData("\x64\x00", 2);   // 100 each
    // Only the first 100 of the program's 188 bytes.
    const QByteArray program100 = encodeErgoProgram(program(185, 25)).left(100);
    // Short side-file form with code 7; its data is looked up as 7.cde in the given folder.
    const QByteArray side12 = QByteArray("\x0C" "ERGOV1F", 8) + i32(7);
    // An unknown 8-byte header followed by code 7 also goes to the side file, and it makes the
    // review call the notice callback.
    const QByteArray foreign = QByteArray("XXXXXXXX") + i32(7);

    struct Case
    {
        const char *what;
        QByteArray blob;
        bool sideFile;              // 7.cde (a heart-rate record) lies in the program folder
        bool ok;
        const char *errorHas;       // part of the error text
        int hrCount;
        bool foreignNotice;
    };
    // A length of −8 is refused at its length word (12), and a length of 1e9 at the record start
    // (8); an odd length keeps the two whole entries; data cut inside a header or side-file code
    // fails at its end.
    const std::vector<Case> cases{
        {"cut inside a snapshot", head + snapshotRecord(1, 0, 0, InputRingBuffer(), nullptr).left(5000), false, false,
         "offset 8", 0, false},
        {"kind-2 length -8", head + rawRecord(2, -8, QByteArray(24, '\1')), false, false, "offset 12", 0, false},
        {"kind-2 length 1e9", head + rawRecord(2, 1000000000, QByteArray(24, '\1')), false, false, "offset 8", 0,
         false},
        {"kind 9 after a good record", head + hr + kind9, false, false, "offset 20", 0, false},
        {"kind 3 with 600 entries", head + rawRecord(3, 1200, hr600), false, true, "", 500, false},
        {"kind 3 with an odd length", head + rawRecord(3, 5, QByteArray("\x50\0\x5a\0\x01", 5)), false, true, "", 2,
         false},
        {"five bytes", QByteArray("\x08" "ERGO", 5), false, false, "offset 5", 0, false},
        {"header cut inside its side-file number", QByteArray("XXXXXXXX\x07\0", 10), false, false, "offset 10", 0,
         false},
        {"12-byte side-file form with its file", side12, true, true, "", 2, false},
        {"12-byte side-file form without its file", side12, false, false, "7.cde", 0, false},
        {"foreign header with the side file", foreign, true, true, "", 2, true},
        {"foreign header without the side file", foreign, false, false, "7.cde", 0, true},
        {"longer ERGOV1F blob is inline", QByteArray("\x08" "ERGOV1F", 8) + hr, false, true, "", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case, so only the cases that ask for a side file see one.
        QFile::remove(dir.filePath(QStringLiteral("7.cde")));
        if (c.sideFile) {
            QFile f(dir.filePath(QStringLiteral("7.cde")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The side file holds a bare two-entry heart-rate record, which is where hrCount 2
            // comes from.
            f.write(hr);
        }
        StressReview v;
        bool notice = false;
        // notice records whether the foreign-header callback ran; it runs even when the side file
        // is missing.
        const StressReview::OpenResult r = v.open(c.blob, dir.path(), [&] { notice = true; });
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.errorHas))) << r.error.toStdString();
        EXPECT_EQ(notice, c.foreignNotice);
        if (r.ok) {
            EXPECT_EQ(v.hrCount, c.hrCount);
            // The row count is hrCount plus the caption row.
            EXPECT_EQ(v.stRowCount(), c.hrCount + 1);
        }
    }

    // A program block of 100 bytes: what lies past byte 100 reads 0.
    StressReview v;
    // loadMax at byte 88 lies inside the 100 bytes, while loadInterval at byte 104 and the later
    // fields read 0.
    ASSERT_TRUE(v.open(head + rawRecord(6, 100, program100), QString()).ok);
    EXPECT_EQ(v.reviewProgram.loadMax, 150);          // byte 88
    EXPECT_EQ(v.reviewProgram.loadInterval, 0);       // byte 104
    EXPECT_EQ(v.reviewProgram.targetHr, 0);
    EXPECT_EQ(v.reviewProgram.recoveryStart, 0);
    // A longer one gives its first 188 bytes.
    StressReview w;
    // A 300-byte record: the 188 program bytes, then 112 filler bytes of 0x7f that are not read.
    ASSERT_TRUE(w.open(head + rawRecord(6, 300, encodeErgoProgram(program(185, 25)) + QByteArray(112, '\x7f')),
                       QString())
                    .ok);
    EXPECT_EQ(w.reviewProgram.recoveryStart, 185);

    // Missing ST entries read 0: 1 ST entry, 3 heart-rate entries.
    StressEngine::StLevels e{};
    // Every ST lead is 250, shown as 2.50.
    e.fill(250);
    StressReview x;
    ASSERT_TRUE(x.open(head + stTrendRecord(std::vector<StressEngine::StLevels>{e})
                           + hrTrendRecord(std::vector<std::int16_t>{1, 2, 3}),
                       QString())
                    .ok);
    // Four rows come from three heart-rate entries; rows past the single ST entry read 0.00.
    EXPECT_EQ(x.stRowCount(), 4);
    EXPECT_EQ(x.stCell(2, 1), QStringLiteral("  2.50"));
    EXPECT_EQ(x.stCell(2, 3), QStringLiteral("  0.00"));
}

TEST(StressReviewModel, LaterRecordOfAKindReplacesAnEarlierOne)
{
    StressReview v;
    ASSERT_TRUE(v.open(assembleStressBlob({hrTrendRecord(std::vector<std::int16_t>{1, 2, 3}),
                                           hrTrendRecord(std::vector<std::int16_t>{7})}),
                       QString())
                    .ok);
    // Only the second heart-rate record remains: entry 1 reads 0, not the earlier record's 2.
    EXPECT_EQ(v.hrCount, 1);
    EXPECT_EQ(v.hrTrend[0], 7);
    EXPECT_EQ(v.hrTrend[1], 0);
}

TEST(StressReviewModel, ResultFiguresTable)
{
    struct Case
    {
        const char *what;
        double weight;
        std::vector<StressEngine::LoadChange> loads;
        std::vector<std::int16_t> hr;
        int target, loadMax, stpos, recoveryStart;
        const char *label;
        // Pointer to the result field that each case checks.
        QString StressReviewResults::*field;
        const char *expected;
    };
    // Forty entries of 100 with a peak from entry 30 (310 s) to entry 33; with recovery from 300
    // s, entry 32's 110 is 110% of entry 0 at 330 s, giving 0:30.
    std::vector<std::int16_t> recovery(40, 100);
    recovery[30] = 130;
    recovery[31] = 120;
    recovery[32] = 110;
    recovery[33] = 105;
    using R = StressReviewResults;
    const std::vector<StressEngine::LoadChange> to150{{0, 25}, {60, 150}};
    // The MaxHR percent is the rate over the target, rounded: 150 / 170 → 88 and 120 / 170 → 71,
    // while target 0 gives 0%. Weight 0 gives MET -.
    const std::vector<Case> cases{
        {"MET at 80 kg", 80.9, to150, {}, 170, 150, 25, 0, "MET", &R::met, "   7.69"},
        {"MET without weight", 0, to150, {}, 170, 150, 25, 0, "MET", &R::met, "-"},
        {"MaxHR against target", 0, {}, {120, 150}, 170, 150, 25, 0, "maxhr", &R::maxHr, "150 (88%)"},
        {"MaxHR without target", 0, {}, {120, 150}, 0, 150, 25, 0, "maxhr", &R::maxHr, "150 (0%)"},
        {"no maximum load", 0, {}, {}, 0, 0, 25, 0, "maxw", &R::maxW, "-"},
        {"no ST point", 0, {}, {}, 0, 0, 0, 0, "st", &R::stPosition, "ST50"},
        {"ST point 35", 0, {}, {}, 0, 0, 35, 0, "st", &R::stPosition, "ST80"},
        {"recovery rate", 0, {}, recovery, 0, 0, 25, 300, "rec HR", &R::recoveryHr, "110 (110%)"},
        {"recovery time", 0, {}, recovery, 0, 0, 25, 300, "rec time", &R::recoveryTime, "0:30"},
        {"no resting rate", 0, {}, {0, 120}, 0, 0, 25, 300, "rec HR", &R::recoveryHr, "-"},
        {"no rate measured", 0, {}, {0, 0}, 170, 150, 25, 0, "maxhr", &R::maxHr, "-"},
        {"max of the measured rows", 0, {}, {0, 120, 0}, 170, 150, 25, 0, "maxhr", &R::maxHr, "120 (71%)"},
        {"rows without a beat passed over", 0, {}, {100, 130, 0, 105}, 0, 0, 25, 10, "rec HR",
         &R::recoveryHr, "105 (105%)"},
        {"empty trend", 0, {}, {}, 0, 0, 25, 300, "rec time", &R::recoveryTime, "-"},
        {"recovery start", 0, {}, {}, 0, 0, 25, 185, "start", &R::recoveryStart, "3:05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The program record carries the case's target, loadMax, ST point and recovery start;
        // results are read with the case's weight.
        ErgoProgram p = program(c.recoveryStart, c.stpos);
        p.targetHr = c.target;
        p.loadMax = c.loadMax;
        StressReview v;
        ASSERT_TRUE(v.open(assembleStressBlob({loadRecord(c.loads), hrTrendRecord(c.hr), programRecord(p)}), QString())
                        .ok);
        EXPECT_EQ(v.results(c.weight).*(c.field), QString::fromUtf8(c.expected));
    }
}

// Rows in which no beat was detected: their rate and ST levels read "-" in
// the list (and so in its printout and file), and the graphs leave them out.
TEST(StressReviewModel, RowsWithoutBeatsShowAsMissing)
{
    // Measured ST of −150 shows as −1.50; noSt marks a row with no ST level.
    StressEngine::StLevels measured{};
    measured.fill(-150);
    StressEngine::StLevels none{};
    none.fill(StressEngine::noSt);
    StressReview v;
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {20, 50}, {40, 0}};
    ASSERT_TRUE(v.open(assembleStressBlob({loadRecord(loads),
                                           stTrendRecord(std::vector<StressEngine::StLevels>{none, measured, none}),
                                           hrTrendRecord(std::vector<std::int16_t>{0, 95, 0}),
                                           programRecord(program(0, 25))}),
                       QString())
                    .ok);
    // Rows 1 and 3 are the no-beat rows, so the rate in column 1 and the ST levels in columns 2 to
    // 13 read -.
    EXPECT_EQ(v.stCell(1, 1), QStringLiteral("-"));
    EXPECT_EQ(v.stCell(2, 1), QStringLiteral("-"));
    EXPECT_EQ(v.stCell(13, 3), QStringLiteral("-"));
    EXPECT_EQ(v.stCell(1, 2), QStringLiteral("95"));
    EXPECT_EQ(v.stCell(2, 2), QStringLiteral(" -1.50"));
    // Only row 2 (entry 1 at 20 s) is drawn, at 20/60 of a minute.
    const StressTimeGraph t = v.timeGraph();
    EXPECT_EQ(t.hr, (QList<QList<QPointF>>{{{20 / 60.0, 95}}}));
    const StressHrLoadGraph h = v.hrLoadGraph();
    // Every point of the rate-over-load graph is the one measured rate.
    for (const QList<QPointF> &line : h.lines)
        for (const QPointF &pt : line)
            EXPECT_EQ(pt.y(), 95);
}

// Both heart-rate graphs break their line at a row without a beat, as the
// live graph does: the measured rows on either side are never joined.
TEST(StressReviewModel, HeartRateLinesBreakAtRowsWithoutABeat)
{
    StressReview v;
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {60, 50}, {120, 75}};
    ASSERT_TRUE(v.open(assembleStressBlob({loadRecord(loads),
                                           hrTrendRecord(std::vector<std::int16_t>{90, 0, 100, 110, 0, 0, 120}),
                                           programRecord(program(0, 25))}),
                       QString())
                    .ok);
    // x is compared within 1e-4 because load positions are fractions. In the trend below, the zero
    // at row 1 and the zeros at rows 4 and 5 split the rate into three lines; row 0 at 10 s sits
    // at load 25 + 10 × 25/60 = 29.1667.
    const auto expectLines = [](const QList<QList<QPointF>> &got, const QList<QList<QPointF>> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (qsizetype i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].size(), want[i].size()) << "line " << i;
            for (qsizetype j = 0; j < want[i].size(); ++j) {
                EXPECT_NEAR(got[i][j].x(), want[i][j].x(), 1e-4) << "line " << i << " point " << j;
                EXPECT_EQ(got[i][j].y(), want[i][j].y()) << "line " << i << " point " << j;
            }
        }
    };
    // Row k at (k + 1) * 10 s.
    expectLines(v.timeGraph().hr, {{{10 / 60.0, 90}}, {{30 / 60.0, 100}, {40 / 60.0, 110}}, {{70 / 60.0, 120}}});
    // Over the load: 25 W + 25/60 W per second to 60 s, then 50 W + 25/60 W per second.
    expectLines(v.hrLoadGraph().lines, {{{29.1667, 90}}, {{37.5, 100}, {41.6667, 110}}, {{54.1667, 120}}});
}

TEST(StressReviewModel, GraphPointsOfTheRoundTrip)
{
    StressReview v;
    ASSERT_TRUE(v.open(roundTripBlob(), QString()).ok);
    const StressTimeGraph t = v.timeGraph();
    ASSERT_TRUE(t.drawn);
    // Seven points for four changes, with x in minutes: each later change gets a point at the old
    // load 0.005 min before it, making vertical steps, so 185/60 − 0.005 = 3.0783.
    ASSERT_EQ(t.load.size(), 7);
    const QList<QPointF> load{{0, 25}, {0.995, 25}, {1, 50}, {1.995, 50}, {2, 75}, {185 / 60.0 - 0.005, 75},
                              {185 / 60.0, 25}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(t.load[i].x(), load[i].x(), 1e-9) << i;
        EXPECT_EQ(t.load[i].y(), load[i].y()) << i;
    }
    EXPECT_NEAR(t.load[5].x(), 3.0783, 1e-4);
    EXPECT_EQ(t.xMax, 5);
    EXPECT_EQ(t.yMax, 200);
    // The recovery marker is a vertical line at 185 s from 0 to yMax.
    EXPECT_EQ(t.recovery, (QList<QPointF>{{185 / 60.0, 0}, {185 / 60.0, 200}}));
    ASSERT_EQ(t.hr.size(), 1);
    ASSERT_EQ(t.hr[0].size(), 20);
    EXPECT_EQ(t.hr[0][0], QPointF(10 / 60.0, 90));
    // Entry 19 at 200 s, with rate 109.
    EXPECT_EQ(t.hr[0][19], QPointF(200 / 60.0, 109));
    ASSERT_EQ(t.bp.size(), 1);
    // Each reading is a vertical segment at its time, from systolic to diastolic.
    EXPECT_EQ(t.bp[0], (QList<QPointF>{{0, 120}, {0, 80}}));

    const StressHrLoadGraph h = v.hrLoadGraph();
    ASSERT_EQ(h.lines.size(), 1);
    const QList<QPointF> &points = h.lines[0];
    ASSERT_EQ(points.size(), 13);
    // The first point is entry 0 at 10 s, on load 25 + 10 × 25/60 = 29.1667.
    EXPECT_NEAR(points.first().x(), 29.1667, 1e-4);
    EXPECT_EQ(points.first().y(), 90);
    EXPECT_EQ(points.last(), QPointF(75, 101));
    EXPECT_EQ(h.xMax, 95);
    EXPECT_EQ(h.yMax, 200);
}

TEST(StressReviewModel, HighReadingsRaiseTheTimeGraphAndBpListRules)
{
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {600, 250}};
    struct Case
    {
        const char *what;
        std::vector<BpReading> bp;
        int bpCount;
        double yMax;
    };
    const std::vector<Case> cases{
        // Loads to 250 W give 250, the heart-rate pass then 300.
        {"systolic 310 over loads to 250", {{0, 130, 80}, {300, 310, 90}}, 2, 350},
        {"one reading at 0 s is shown", {{0, 120, 80}}, 1, 300},
        {"two readings at 0 s: empty list", {{0, 120, 80}, {0, 310, 90}}, 0, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StressReview v;
        ASSERT_TRUE(v.open(assembleStressBlob({loadRecord(loads), bpRecord(c.bp)}), QString()).ok);
        EXPECT_EQ(v.bpCount, c.bpCount);
        EXPECT_EQ(v.bpRowCount(), c.bpCount + 1);
        const StressTimeGraph t = v.timeGraph();
        EXPECT_EQ(t.bp.size(), c.bpCount);
        EXPECT_EQ(t.yMax, c.yMax);
        // xMax is 15 in every case, with loads running to 600 s.
        EXPECT_EQ(t.xMax, 15);
    }
    StressReview v;
    ASSERT_TRUE(v.open(assembleStressBlob({loadRecord(std::vector<StressEngine::LoadChange>{{0, 25}, {60, 50}}),
                                           bpRecord(std::vector<BpReading>{{0, 230, 90}})}),
                       QString())
                    .ok);
    // Systolic 230 with loads to 50 W gives a yMax of 250.
    EXPECT_EQ(v.timeGraph().yMax, 250);
    // Row 0 holds the captions; row 1 holds the reading's time, systolic and diastolic values.
    EXPECT_EQ(v.bpCell(0, 1), QStringLiteral("0:00"));
    EXPECT_EQ(v.bpCell(1, 1), QStringLiteral("230"));
    EXPECT_EQ(v.bpCell(2, 1), QStringLiteral("90"));
    EXPECT_EQ(v.bpCell(1, 0), QStringLiteral("Systole"));
}
