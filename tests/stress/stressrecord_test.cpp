// The stress record's bytes: the protocol block against golden bytes, the
// snapshot from a wrapped ring, the analysis block, the reader's errors, and
// the GDT results of a test.
#include "core/gdtline.h"
#include "recorder/inputring.h"
#include "stress/stressgdt.h"
#include "stress/stressrecord.h"

#include <QCryptographicHash>
#include <limits>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace sirmon;

namespace {

// Sets most program fields to distinct values, with an accented name and a negative
// bloodPressureEvery, so the golden bytes pin each field's position and the text encoding;
// manualClicked is left at its default and is expected back as false.
ErgoProgram goldenProgram()
{
    ErgoProgram p;
    p.comPort = 3;
    p.address = QStringLiteral("1");
    p.name = QStringLiteral("Árvíztűrő teszt");
    p.stageInterval = 60;
    p.loadStart = 25;
    p.loadMax = 150;
    p.loadIncrement = 25;
    p.loadHandIncrement = 5;
    p.loadInterval = 180;
    p.stageBase = 25;
    p.stageSeconds = 37;
    p.targetHr = 146;
    p.recoveryInterval = 60;
    p.recoveryLoad = 25;
    p.recoveryNoticeSent = true;
    p.recoveryStart = 545;
    p.stPoint = 25;
    p.bloodPressureEvery = -1;
    return p;
}

// Views the array's bytes as unsigned without copying; the span is valid only while b lives
// unchanged.
std::span<const std::uint8_t> bytesOf(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), size_t(b.size())};
}

// Reads a little-endian signed 32-bit value at byte offset at; the top byte is widened to unsigned
// before the 24-bit shift so a set high bit doesn't overflow int. For example, bytes 61 00 00 00
// read as 97.
std::int32_t i32At(const QByteArray &b, qsizetype at)
{
    return std::int32_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8) | (std::uint8_t(b[at + 2]) << 16)
                        | (std::uint32_t(std::uint8_t(b[at + 3])) << 24));
}

} // namespace

// 196 bytes is consistent with an 8-byte record head followed by the 188-byte encoded program, the
// same total the reader test adds up for a program record.
TEST(StressRecordFormat, ProgramRecordMatchesGoldenBytes)
{
    const QByteArray rec = programRecord(goldenProgram());
    ASSERT_EQ(rec.size(), 196);
    // On failure the message prints the whole hash, not just the compared prefix.
    EXPECT_TRUE(QCryptographicHash::hash(rec, QCryptographicHash::Sha256).toHex().startsWith("8ac2ee2d19e2aa98"))
        << QCryptographicHash::hash(rec, QCryptographicHash::Sha256).toHex().constData();
    // Byte 29 of the encoded program, after the 8-byte head, is the name's length byte: 0x0f is
    // 15, the name's character count, followed by one byte per character.
    EXPECT_EQ(rec.mid(8 + 29, 16).toHex(' '), QByteArray("0f c1 72 76 ed 7a 74 fb 72 f5 20 74 65 73 7a 74"));
    // With no records the blob is only its 8-byte header.
    EXPECT_EQ(assembleStressBlob({}).toHex(' '), QByteArray("08 45 52 47 4f 56 31 20"));

    // Names longer than their fields are cut, never spill into the next field.
    ErgoProgram longNames = goldenProgram();
    // 30 characters against an address field that keeps 20.
    longNames.address = QString(30, QLatin1Char('9'));
    // 50 characters against a name field that keeps 40.
    longNames.name = QString(50, QChar(0x0151));   // ő
    const QByteArray cut = encodeErgoProgram(longNames);
    // The length bytes hold the cut lengths: 20 at byte 8 and 40 at byte 29.
    EXPECT_EQ(std::uint8_t(cut[8]), 20);
    EXPECT_EQ(std::uint8_t(cut[29]), 40);
    // The name's 40 bytes run from 30 to 69, so bytes 70 and 71 stay zero only if nothing spilled
    // past the field.
    EXPECT_EQ(cut.mid(70, 2), QByteArray(2, '\0'));
    const ErgoProgram back = decodeErgoProgram(bytesOf(cut));
    EXPECT_EQ(back.address, QString(20, QLatin1Char('9')));
    EXPECT_EQ(back.name, QString(40, QChar(0x0151)));
    // Fields after the cut strings still decode at their own offsets.
    EXPECT_EQ(back.recoveryStart, 545);
    EXPECT_EQ(back.bloodPressureEvery, -1);
    EXPECT_TRUE(back.recoveryNoticeSent);
    EXPECT_FALSE(back.manualClicked);
}

TEST(StressRecordFormat, SnapshotHeaderWordsNameTheFilters)
{
    // The four cases fit a base value of 1 plus 32 for the notch filter, 64 for low-pass and 128
    // for high-pass; only these combinations are checked.
    struct Case { bool notch, low, high; int word; };
    for (const Case c : {Case{false, false, false, 1}, Case{true, false, false, 33}, Case{true, true, false, 97},
                         Case{true, true, true, 225}})
        EXPECT_EQ(snapshotHeaderWord(c.notch, c.low, c.high), c.word);
}

TEST(StressRecordFormat, SnapshotCopiesFourSecondsBeforeAWrappedReadPosition)
{
    InputRingBuffer ring;
    std::int32_t frame[InputRingBuffer::frameValues];
    // pos + count is the next write slot, so each value written equals its own slot index; the
    // loop stops once the ring is full.
    while (ring.count < InputRingBuffer::Size) {
        for (int i = 0; i < InputRingBuffer::frameValues; ++i)
            frame[i] = (ring.pos + ring.count + i) % InputRingBuffer::Size;
        ring.appendFrame(frame);
    }
    // Moves the read position to 40 so the four seconds before it cross the end of the ring.
    ring.pos = 40;   // read position after one wrap
    ring.count = 0;
    // Each average cell reads r·100 + c, so any value found in the record names its row and
    // column.
    auto averages = std::make_unique<std::int32_t[][12]>(ergorecord::SnapshotRows);
    for (int r = 0; r < ergorecord::SnapshotRows; ++r)
        for (int c = 0; c < 12; ++c)
            averages[r][c] = r * 100 + c;

    // 78,092 bytes: a 12-byte head of three words, then 2,000 frames × 8 leads × 4 bytes = 64,000,
    // then 440 average rows × 8 leads × 4 bytes = 14,080.
    const QByteArray rec = snapshotRecord(97, 12345, 75, ring, averages.get());
    ASSERT_EQ(rec.size(), 78092);
    EXPECT_EQ(i32At(rec, 0), 97);
    EXPECT_EQ(i32At(rec, 4), 12345);
    EXPECT_EQ(i32At(rec, 8), 75);
    const auto raw = [&](int f, int lead) { return i32At(rec, 12 + (f * 8 + lead) * 4); };
    // The values fit 2,000 frames of 9 ring values that end at the read position, each frame's 8
    // leads starting one past the frame: 40 − 18,000 wraps to 113,112, so frame 0, lead 0 reads
    // 113,113.
    for (int lead = 0; lead < 8; ++lead)
        EXPECT_EQ(raw(0, lead), 113113 + lead);
    // Frame 1995 straddles the end of the ring: leads 0..3 read the last four slots and leads 4..7
    // continue from slot 0.
    for (int lead = 0; lead < 4; ++lead)
        EXPECT_EQ(raw(1995, lead), 131068 + lead);
    for (int lead = 4; lead < 8; ++lead)
        EXPECT_EQ(raw(1995, lead), lead - 4);
    const auto avg = [&](int r, int lead) { return i32At(rec, 12 + 64000 + (r * 8 + lead) * 4); };
    // Stored lead 2 takes input column 6, so columns 2 to 5 are passed over after lead 1; 43,911
    // is row 439, column 11.
    EXPECT_EQ(avg(0, 0), 0);      // I
    EXPECT_EQ(avg(0, 1), 1);      // II
    EXPECT_EQ(avg(0, 2), 6);      // V1
    EXPECT_EQ(avg(439, 7), 43911);   // V6
}

TEST(StressRecordFormat, AnalysisRecordNeverReadsPastAShorterAnalysis)
{
    // A kind-8 analysis is 8,192 bytes; the vector is exactly that, so ASan
    // sees any read past it.
    std::vector<std::uint8_t> analysis(8192);
    for (size_t i = 0; i < analysis.size(); ++i)
        analysis[i] = std::uint8_t(i * 7 + 1);
    // The first byte selects the analysis's size: 0x02 gives 8,192 bytes, and 0x40 in the store
    // test gives 12,288.
    analysis[0] = 0x02;   // flags of kind 8
    const QByteArray list = analysisRecord(analysis);
    // 12,300 = 12 zero head bytes + 12,288 bytes of room; the shorter analysis is copied and the
    // rest is zero-filled.
    ASSERT_EQ(list.size(), 12300);
    EXPECT_EQ(list.left(12), QByteArray(12, '\0'));
    EXPECT_EQ(list.mid(12, 8192), QByteArray(reinterpret_cast<const char *>(analysis.data()), 8192));
    EXPECT_EQ(list.mid(12 + 8192), QByteArray(12300 - 12 - 8192, '\0'));
    // The copy record is sized to the analysis itself, 12 + 8,192, with no padding.
    EXPECT_EQ(analysisCopyRecord(analysis).size(), 8192 + 12);
}

TEST(StressRecordFormat, ReaderGivesTheRecordsBack)
{
    ErgoProgram p = goldenProgram();
    std::vector<StressEngine::StLevels> st(2);
    // Entry 0 is all −7 and entry 1 is zero except lead 11, so a swapped or shifted entry would
    // not compare equal.
    st[0].fill(-7);
    st[1][11] = 300;
    const std::vector<std::int16_t> hr{80, 150};
    const std::vector<BpReading> bp{{12, 130, 85}};
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {60, 50}, {70, 0}};
    const InputRingBuffer ring;
    // An empty analysis, a default ring and null averages still give full-size records, which the
    // size sum below relies on.
    const std::vector<QByteArray> recs{analysisRecord({}), snapshotRecord(1, 0, 0, ring, nullptr),
                                       snapshotRecord(225, 70000, 50, ring, nullptr), stTrendRecord(st),
                                       hrTrendRecord(hr), bpRecord(bp), loadRecord(loads), programRecord(p)};
    const QByteArray blob = assembleStressBlob(recs);
    // Per-record sizes: ST is 2 entries × 12 leads × 2 bytes = 48, heart rate is 2 × 2 = 4, one
    // blood-pressure reading is 6, and three load changes × 4 = 12.
    ASSERT_EQ(blob.size(), 8 + 12300 + 2 * 78092 + (8 + 48) + (8 + 4) + (8 + 6) + (8 + 12) + 196);
    const StressRecordResult r = StressRecord::read(blob);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Kinds by position: 0 analysis, 1 for each snapshot, 2 ST, 3 heart rate, 4 blood pressure, 5
    // loads, 6 program.
    EXPECT_EQ(r.content.kinds, (std::vector<int>{0, 1, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(r.content.snapshots.size(), 2u);
    EXPECT_EQ(r.content.snapshots[1].headerWord, 225);
    EXPECT_EQ(r.content.snapshots[1].timeMs, 70000);
    EXPECT_EQ(r.content.snapshots[1].load, 50);
    EXPECT_EQ(r.content.stTrend, st);
    EXPECT_EQ(r.content.hrTrend, hr);
    EXPECT_EQ(r.content.bp, bp);
    EXPECT_EQ(r.content.loads, loads);
    ASSERT_TRUE(r.content.hasProgram);
    EXPECT_EQ(r.content.program.name, p.name);
    EXPECT_EQ(r.content.program.targetHr, 146);
}

TEST(StressRecordFormat, ReaderReportsWhereABlobGoesWrong)
{
    // An 8-byte header alone; each case appends to it, so record offsets start at 8.
    const QByteArray head = assembleStressBlob({});
    const QByteArray hr = hrTrendRecord(std::vector<std::int16_t>{80, 90});
    QByteArray badLength = hr;
    // Byte 4 is the low byte of the length word, 4 for two entries; 3 leaves half an entry.
    badLength[4] = 3;   // not a whole number of entries
    QByteArray badKind = hr;
    badKind[0] = 9;
    // The side-file form is an 8-byte header then a 4-byte code, 0x3039 = 12,345 little-endian,
    // and nothing after it.
    QByteArray external = QByteArray("\x08" "ERGOV1F", 8) + QByteArray("\x39\x30\x00\x00", 4);
    struct Case { const char *what; QByteArray blob; bool ok; qsizetype offset; };
    // The offset is where reading stopped: the start of a cut or unknown record (8, 20), the
    // length word of an invalid length (12), or the first byte after a side-file code with
    // trailing data (12); −1 means no error.
    const std::vector<Case> cases{
        {"empty", {}, false, 0},
        {"other header", QByteArray("\x08" "ERGOV2 ", 8), false, 0},
        {"header only", head, true, -1},
        {"cut snapshot", head + snapshotRecord(1, 0, 0, InputRingBuffer(), nullptr).left(5000), false, 8},
        {"cut header word", head + hr + QByteArray(2, '\x03'), false, 8 + 12},
        {"length not whole entries", head + badLength, false, 12},
        {"kind above 6", head + hr + badKind, false, 8 + 12},
        {"side-file form", external, true, -1},
        {"side-file form with trailing bytes", external + QByteArray(4, '\0'), false, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const StressRecordResult r = StressRecord::read(c.blob);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_EQ(r.errorOffset, c.offset);
    }
    const StressRecordResult side = StressRecord::read(external);
    EXPECT_TRUE(side.content.external);
    EXPECT_EQ(side.content.externalCode, 12345);
}

TEST(StressRecordGdt, ResultsBlockOfATest)
{
    const std::vector<std::int16_t> hr{80, 150, 140, 100, 88, 85};
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {20, 75}, {50, 25}, {60, 0}};
    StressGdtInput in;
    // The date and time become the 6200 and 6201 lines as day-month-year and hour-minute-second.
    in.t0 = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    in.programName = QStringLiteral("Teszt");
    in.targetHr = 146;
    in.recoveryStart = 20;
    in.trendHr = hr;
    in.loads = loads;
    in.comments = {QStringLiteral("00:35:  elfáradás")};
    const QByteArray bytes = encodeGdtLines(stressGdtBlock(in));
    // Each line is a three-digit length, a four-digit field and the content; the length counts
    // itself and CR LF, so 0148402EKG00 is 12 + 2 = 14. Accented letters come out as single bytes.
    // Recovery HR 88 is 110% of the first entry, 80.
    const QList<QByteArray> expected{"0148402EKG00", "017620006052024", "0156201070809",
                                     "0326205Ergometria eredm\x82nyek: ", "0326205Terhel\x82si program Teszt",
                                     "0226205Elv\xa0rt HR 146", "0196205Max HR 150",
                                     "0306205Maxim\xa0lis terhel\x82s 75", "0306205Recovery kezdete 0:20",
                                     "0346205Vissza\xa0ll\xa0si HR 88 (110%)",
                                     "0316205Vissza\xa0ll\xa0s ideje 0:30", "0266227" "00:35:  elf\xa0rad\xa0s"};
    QByteArray want;
    for (const QByteArray &l : expected)
        want += l + "\r\n";
    EXPECT_EQ(bytes, want);
}

TEST(StressRecordGdt, RecoveryScanEdges)
{
    struct Case { std::vector<std::int16_t> hr; int start; RecoveryResult want; };
    // Fields are rate, percent of entry 0, seconds after the start, and measured. Entry k stands
    // at (k + 1) × 10 s, and the cases fit taking the first measured entry at or after the start
    // that is no more than 110% of entry 0: 88 ≤ 88 at entry 4 gives 50 s − 20 s = 30. The
    // percents fit rounding half to even: 162.5 gives 162, and 187.5 gives 188.
    const std::vector<Case> cases{
        {{80, 150, 140, 100, 88, 85}, 20, {88, 110, 30}},
        {{80, 150, 140, 100, 88, 85}, 0, {80, 100, 10}},       // no recovery: the scan starts at entry 1
        {{80, 150, 140, 130}, 10, {130, 162, 30}},              // never back to rest: the last entry
        {{80, 150}, 600, {150, 188, 0}},                        // recovery after the last entry
        // Rows that measured no beat (0) are passed over, never taken as a rate.
        {{80, 150, 0, 0, 85}, 20, {85, 106, 30, true}},
        {{80, 150, 140, 0}, 10, {140, 175, 20, true}},          // ended without a beat: the last measured
        {{80, 0, 0}, 10, {0, 0, 0, false}},                     // no measured recovery row
        {{0, 90, 80}, 0, {0, 0, 0, false}},                     // no measured rest rate to compare with
        {{}, 0, {0, 0, 0, false}},
        // A stored start no test can have (an imported record): before the
        // test's start it counts as none, far past its end as after the last entry.
        {{80, 150, 140, 100, 88, 85}, std::numeric_limits<int>::min(), {80, 100, 10}},
        {{80, 150, 140, 100, 88, 85}, -25, {80, 100, 10}},
        {{80, 150, 140, 100, 88, 85}, std::numeric_limits<int>::max(), {85, 106, 0}},
    };
    for (const Case &c : cases) {
        const RecoveryResult r = recoveryResult(c.hr, c.start);
        EXPECT_EQ(r.hr, c.want.hr) << c.start;
        EXPECT_EQ(r.percent, c.want.percent) << c.start;
        EXPECT_EQ(r.seconds, c.want.seconds) << c.start;
        // A case with a positive rate need not spell out measured, because any positive rate
        // counts as measured.
        EXPECT_EQ(r.measured, c.want.measured || c.want.hr > 0) << c.start;
    }
}

// A test in which the detector found no beat stores rows without a rate:
// the answer says so instead of reporting a heart rate.
TEST(StressRecordGdt, RowsWithoutBeatsAreNoHeartRate)
{
    // The entries stand at 10, 20 and 30 s with recovery from 10 s; in the third case, 96 at entry
    // 2 gives 30 s − 10 s = 0:20, and 96 / 90 rounds to 107%.
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {30, 0}};
    struct Case { std::vector<std::int16_t> hr; QByteArray maxHr, recoveryHr, recoveryTime; };
    const std::vector<Case> cases{
        {{0, 0, 0}, "Max HR -1", "Vissza\xa0ll\xa0si HR -", "Vissza\xa0ll\xa0s ideje -"},
        {{0, 96, 0}, "Max HR 96", "Vissza\xa0ll\xa0si HR -", "Vissza\xa0ll\xa0s ideje -"},
        {{90, 0, 96}, "Max HR 96", "Vissza\xa0ll\xa0si HR 96 (107%)", "Vissza\xa0ll\xa0s ideje 0:20"},
    };
    for (const Case &c : cases) {
        StressGdtInput in;
        in.t0 = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
        in.trendHr = c.hr;
        in.loads = loads;
        in.recoveryStart = 10;
        const QByteArray bytes = encodeGdtLines(stressGdtBlock(in));
        // Only the field number is matched before the text, so the check doesn't depend on each
        // line's length prefix.
        EXPECT_TRUE(bytes.contains("6205" + c.maxHr + "\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("6205" + c.recoveryHr + "\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("6205" + c.recoveryTime + "\r\n")) << bytes.toStdString();
    }
}
