/*
 * Round-trips recordings through the generator's writer and RecordingModel::loadAndParse, then
 * checks the parser's parts one by one. Each RoundTrip case builds a sample spec, writes it to
 * bytes and parses it into slot 1. It compares rhythm, beats, raw strips, measurements, attributes
 * and answers with the spec, working out the expected rhythm reduction and limb leads by hand.
 * Further tests drive decodeDeltaStrip, reduceRhythmFiveToOne and BlobReader directly, check
 * interval and derived-lead arithmetic, and show that the kind alone picks the offsets. Others
 * check that short, long or unknown input is refused and leaves the slot empty.
 */
#include "tools/recgen/recordingwriter.h"
#include "viewer/recordingmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace sirmon;
using recgen::RecordingSpec;

namespace {

std::unique_ptr<RecordingModel> newModel() { return std::make_unique<RecordingModel>(); }

// Uses EXPECT rather than ASSERT, so a failed write is reported but the test goes on with whatever
// bytes the result holds.
std::vector<std::uint8_t> written(const RecordingSpec &plan)
{
    const recgen::WriteResult r = recgen::writePlannedRecording(plan);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.bytes;
}

// Stores v as two bytes, low byte first, the order in which BlobReader::i16 reads them.
void putI16(std::vector<std::uint8_t> &b, std::size_t off, int v)
{
    b[off] = static_cast<std::uint8_t>(v & 0xFF);
    b[off + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

bool allZero(const auto &range)
{
    return std::all_of(std::begin(range), std::end(range), [](auto v) { return v == 0; });
}

// Reference reduction, worked from the rule rather than from the parser's code.
std::vector<std::int32_t> reduceByHand(const std::vector<std::int32_t> &s)
{
    const int n = static_cast<int>(s.size()) - 1;   // E-34
    std::vector<std::int32_t> out;
    std::int32_t ref = 0;
    // Samples s[0..n−1] form whole groups of five and the remainder is dropped: 17 samples give n
    // = 16 and three groups over s[0..14].
    for (int g = 0; g + 5 <= n - n % 5; g += 5) {
        std::int32_t keep = s[static_cast<std::size_t>(g)];
        std::int64_t sum = 0;
        for (int j = g; j < g + 5; ++j) {
            const std::int32_t v = s[static_cast<std::size_t>(j)];
            // Strict > keeps the earliest sample when two lie equally far from the reference.
            if (std::abs(v - ref) > std::abs(keep - ref))
                keep = v;
            sum += v;
        }
        out.push_back(keep);
        // The next reference is the group mean, truncated toward zero by integer division: a sum
        // of −7 gives −1.
        ref = static_cast<std::int32_t>(sum / 5);
    }
    return out;
}

struct KindCase { int kind; std::size_t size; };

std::vector<KindCase> everyKind()
{
    // Kind 0 comes only at 8192 bytes, kinds 1 to 4 at both 8192 and 12288, and kinds 6 to 21 with
    // size 0. Kind 5 is left out; the parser refuses it as a bad kind.
    std::vector<KindCase> v{{0, 8192}};
    for (int k = 1; k <= 4; ++k) {
        v.push_back({k, 8192});
        v.push_back({k, 12288});
    }
    for (int k = 6; k <= 21; ++k)
        v.push_back({k, 0});
    return v;
}

// These map the generator's stored lead order (I, II, V1 to V6) to the model's beat and raw lead
// indices.
constexpr int kRecordLeadOfStored[] = {BeatI, BeatII, BeatV1, BeatV2, BeatV3, BeatV4, BeatV5, BeatV6};
constexpr int kRawLeadOfStored[] = {RawI, RawII, RawV1, RawV2, RawV3, RawV4, RawV5, RawV6};

} // namespace

// Parameterised over every kind case crossed with sample variants 0 and 1; variant 1 is the one
// written with questionnaire answers.
class RoundTrip : public ::testing::TestWithParam<std::tuple<KindCase, int>> {};

TEST_P(RoundTrip, ParsesWhatWasWritten)
{
    const auto [kc, variant] = GetParam();
    const RecordingSpec plan = recgen::sampleSpec(kc.kind, kc.size, variant);
    const auto bytes = written(plan);
    // twelve is worked out from the kind and the written size and passed to the parser, so writer
    // and parser agree on whether the chest area exists.
    const bool twelve = recgen::hasChestArea(kc.kind, bytes.size());
    auto m = newModel();
    const RecordingError err = m->loadAndParse(1, bytes, kc.kind, twelve, true);
    ASSERT_TRUE(err.ok()) << err.message;
    const SlotRecording &s = m->slotRecordings[1];

    // Attributes.
    EXPECT_EQ(m->slotAttr[12 + 1], kc.kind >= 6 ? (plan.filterByte & 3) : 0);
    const bool rhythmKind = kc.kind == 8 || kc.kind == 9 || kc.kind == 16 || kc.kind == 17;
    EXPECT_EQ(m->slotAttr[18 + 1], rhythmKind ? plan.rhythmLead : 0);

    // Rhythm: the written samples, reduced.
    const auto reduced = reduceByHand(plan.rhythm);
    ASSERT_EQ(m->rhythmCount, static_cast<int>(reduced.size()));
    EXPECT_EQ(s.rhythmCount, m->rhythmCount);
    // The slot's rhythm is 1-based: reduced sample i sits at index i + 1, and index 0 stays 0.
    for (std::size_t i = 0; i < reduced.size(); ++i)
        ASSERT_EQ(s.rhythm[i + 1], reduced[i]) << "rhythm sample " << i + 1;
    EXPECT_EQ(s.rhythm[0], 0);

    if (recgen::hasStandardArea(kc.kind)) {
        for (int lead = 0; lead < recgen::StoredLeadCount; ++lead) {
            // Without the twelve-lead area, chest leads V1, V3, V4 and V6 read as zero; the other
            // leads, V2 and V5 included, are copied for all 440 samples.
            const bool chest = lead == recgen::LV1 || lead == recgen::LV3 || lead == recgen::LV4
                               || lead == recgen::LV6;
            const auto &got = s.beats[static_cast<std::size_t>(kRecordLeadOfStored[lead])];
            for (std::size_t i = 0; i < 440; ++i)
                ASSERT_EQ(got[i], chest && !twelve ? 0 : plan.beats[static_cast<std::size_t>(lead)][i])
                    << "lead " << lead << " sample " << i;
        }
        const auto &I = plan.beats[recgen::LI];
        const auto &II = plan.beats[recgen::LII];
        for (std::size_t i = 0; i < 440; ++i) {
            const int iii = II[i] - I[i];
            EXPECT_EQ(s.beats[BeatIII][i], iii);
            EXPECT_EQ(s.beats[BeataVR][i], -((I[i] + II[i]) / 2));
            EXPECT_EQ(s.beats[BeataVL][i], (I[i] - iii) / 2);
            EXPECT_EQ(s.beats[BeataVF][i], (II[i] + iii) / 2);
        }
        // Each of the 12 leads has 12 measurement words, kept both raw and as hundredths; blanked
        // chest leads read 0 in both forms.
        for (std::size_t lead = 0; lead < 12; ++lead) {
            const bool chest = lead == BeatV1 || lead == BeatV3 || lead == BeatV4 || lead == BeatV6;
            for (std::size_t j = 0; j < 12; ++j) {
                const int want = chest && !twelve ? 0 : plan.records[lead][j];
                EXPECT_EQ(m->leadMeasurementsRaw[lead][j], want) << lead << "," << j;
                EXPECT_DOUBLE_EQ(m->leadMeasurements[lead][j], want / 100.0) << lead << "," << j;
            }
        }
        // Fixed values in the sample spec pin down scale and sign: raw 84 becomes 0.84 and raw −1
        // becomes −0.01.
        EXPECT_DOUBLE_EQ(m->leadMeasurements[BeatV2][0], -0.01);
        EXPECT_DOUBLE_EQ(m->leadMeasurements[BeatV2][9], 0.84);
        EXPECT_EQ(m->leadMeasurementsRaw[BeatV2][9], 84);
        EXPECT_EQ(m->heartRate, plan.heartRate);
        // The QRS word is doubled to give milliseconds, while PQ and QT are taken as stored.
        EXPECT_EQ(m->qrsDuration, plan.qrsWord * 2);
        EXPECT_EQ(m->pqInterval, plan.pq);
        EXPECT_EQ(m->qtInterval, plan.qt);
        // The 140 level words split in order into 40 rhythm, 50 depolarisation and 50
        // repolarisation levels.
        for (std::size_t i = 0; i < 40; ++i)
            EXPECT_EQ(s.rhythmLevels[i], plan.levels[i]);
        for (std::size_t i = 0; i < 50; ++i) {
            EXPECT_EQ(s.depolLevels[i], plan.levels[40 + i]);
            EXPECT_EQ(s.repolLevels[i], plan.levels[90 + i]);
        }
        EXPECT_EQ(m->redAlarms, plan.redAlarms);
        EXPECT_EQ(m->yellowAlarms, plan.yellowAlarms);
    }

    // Raw strips are 1-based and checked up to index 1023; positions past the written samples must
    // read zero.
    const int rawN = recgen::rawSamplesOf(kc.kind);
    EXPECT_EQ(s.rawCount, rawN);
    for (int lead = 0; lead < recgen::StoredLeadCount; ++lead) {
        const auto &want = plan.raw[static_cast<std::size_t>(lead)];
        const auto &got = s.raw[static_cast<std::size_t>(kRawLeadOfStored[lead])];
        for (int j = 1; j <= 1023; ++j) {
            const int expect = j <= static_cast<int>(want.size()) ? want[static_cast<std::size_t>(j - 1)] : 0;
            ASSERT_EQ(got[static_cast<std::size_t>(j)], expect) << "raw lead " << lead << " sample " << j;
        }
    }
    if (rawN) {
        // The derived raw leads follow the same truncating formulas as the beats, checked over the
        // rawN decoded positions.
        for (int j = 1; j <= rawN; ++j) {
            const auto u = static_cast<std::size_t>(j);
            const int i = s.raw[RawI][u], ii = s.raw[RawII][u];
            ASSERT_EQ(s.raw[RawIII][u], ii - i);
            ASSERT_EQ(s.raw[RawaVR][u], -((i + ii) / 2));
            ASSERT_EQ(s.raw[RawaVL][u], (i - (ii - i)) / 2);
            ASSERT_EQ(s.raw[RawaVF][u], (ii + (ii - i)) / 2);
        }
    }
    // For kind 10, the four chest raw strips stay entirely zero.
    if (kc.kind == 10) {
        for (int lead : {RawV1, RawV3, RawV4, RawV6})
            EXPECT_TRUE(allZero(s.raw[static_cast<std::size_t>(lead)]));
    }

    EXPECT_EQ(m->questionnaireShown, variant == 1);
    EXPECT_EQ(m->questionnaireAnswers, variant == 1 ? plan.answers : std::vector<int>{});
}

// Test names join the kind, the size and a suffix chosen by the variant number.
INSTANTIATE_TEST_SUITE_P(EveryKind, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(everyKind()), ::testing::Values(0, 1)),
                         [](const auto &info) {
                             const KindCase kc = std::get<0>(info.param);
                             return "kind" + std::to_string(kc.kind) + "_" + std::to_string(kc.size)
                                    + (std::get<1>(info.param) ? "_pulses" : "_beats");
                         });

TEST(RhythmStrip, FlatStripKeepsItsValue)
{
    // Decoded counts fit one two-byte start value plus one step per remaining byte of the rhythm
    // area. Kind 6 reads 4000 − 32 = 3968 bytes, giving 1 + 3966 = 3967 samples, and (3966 − 1) /
    // 5 = 793 groups survive reduction.
    const struct { int kind; int decoded; int count; } cases[] = {
        {6, 3967, 793}, {8, 8063, 1612}, {9, 65407, 13081}};
    for (const auto &c : cases) {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(recgen::defaultSizeOf(c.kind)), 0);
        // Only the start value 500 is set; the zero bytes after it decode as zero steps, so the
        // whole strip stays at 500.
        putI16(b, 32, 500);
        std::vector<std::int32_t> strip(65536, 0);
        BlobReader r(b);
        EXPECT_EQ(decodeDeltaStrip(strip, r, 32, static_cast<std::size_t>(recgen::rhythmEndOf(c.kind)) - 32),
                  c.decoded);
        EXPECT_TRUE(std::all_of(strip.begin() + 1, strip.begin() + 1 + c.decoded,
                                [](int v) { return v == 500; }));

        auto m = newModel();
        ASSERT_TRUE(m->loadAndParse(1, b, c.kind, false, true).ok()) << c.kind;
        EXPECT_EQ(m->rhythmCount, c.count) << c.kind;
        const auto &rh = m->slotRecordings[1].rhythm;
        EXPECT_TRUE(std::all_of(rh.begin() + 1, rh.begin() + 1 + c.count, [](int v) { return v == 500; }));
        // The entry just past the kept groups is zero, so nothing is left beyond rhythmCount.
        EXPECT_EQ(rh[static_cast<std::size_t>(c.count) + 1], 0);
    }
}

TEST(RhythmStrip, RampDecodesToTheWrittenSamples)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    for (std::size_t j = 0; j < plan.rhythm.size(); ++j)
        plan.rhythm[j] = -2000 + static_cast<int>(j % 100) - static_cast<int>(j / 100) * 7;
    const auto b = written(plan);
    std::vector<std::int32_t> strip(65536, 0);
    BlobReader r(b);
    ASSERT_EQ(decodeDeltaStrip(strip, r, 32, 4000 - 32), 3967);
    for (std::size_t j = 0; j < plan.rhythm.size(); ++j)
        ASSERT_EQ(strip[j + 1], plan.rhythm[j]) << j;
}

TEST(RhythmStrip, ReductionKeepsTheFarthestSample)
{
    // Index 0 unused; n = 15 gives three groups.
    std::vector<std::int32_t> s = {0, 100, 100, 100, 100, 100, 100, 40, 150, 100, 100,
                                   -3, -1, -1, -1, -1, 77};
    // The kept values are written back into s from index 1, and everything after the last kept
    // group is cleared.
    EXPECT_EQ(reduceRhythmFiveToOne(s, 15), 3);
    EXPECT_EQ(s[1], 100);   // ties: the earliest
    EXPECT_EQ(s[2], 40);    // against 100; a reference of 0 would keep 150
    EXPECT_EQ(s[3], -3);    // reference 490 / 5 = 98
    EXPECT_TRUE(std::all_of(s.begin() + 4, s.end(), [](int v) { return v == 0; }));

    // A group summing to -7 leaves the reference -1 (truncated), not -2 (floored):
    // against -1 the next group keeps -4, against -2 it would keep 1.
    std::vector<std::int32_t> t = {0, -3, -1, -1, -1, -1, 1, -4, -1, -1, -1};
    EXPECT_EQ(reduceRhythmFiveToOne(t, 10), 2);
    EXPECT_EQ(t[1], -3);
    EXPECT_EQ(t[2], -4);

    // Too few samples for a group: nothing is kept.
    std::vector<std::int32_t> few = {0, 1, 2, 3, 4};
    EXPECT_EQ(reduceRhythmFiveToOne(few, 4), 0);
}

TEST(Intervals, QtcAndDurations)
{
    // The expected QTc values equal QT over the square root of 60 / HR, truncated. 380 / √0.8 ≈
    // 424.8 gives 424, and 300 / √0.5 ≈ 424.3 gives 424. A heart rate of zero or below gives 0,
    // and the QRS word doubles, so 47 gives 94.
    const struct { int hr, qrs, pq, qt; int qrsMs, qtc; } cases[] = {
        {75, 47, 160, 380, 94, 424}, {60, 40, 150, 400, 80, 400}, {0, 40, 150, 400, 80, 0},
        {-5, 40, 150, 400, 80, 0}, {120, 50, 100, 300, 100, 424},
    };
    for (const auto &c : cases) {
        recgen::RecordingSpec plan = recgen::sampleSpec(6);
        plan.heartRate = static_cast<std::int16_t>(c.hr);
        plan.qrsWord = static_cast<std::int16_t>(c.qrs);
        plan.pq = static_cast<std::int16_t>(c.pq);
        plan.qt = static_cast<std::int16_t>(c.qt);
        auto m = newModel();
        ASSERT_TRUE(m->loadAndParse(1, written(plan), 6, false, true).ok());
        EXPECT_EQ(m->heartRate, c.hr);
        EXPECT_EQ(m->qrsDuration, c.qrsMs);
        EXPECT_EQ(m->pqInterval, c.pq);
        EXPECT_EQ(m->qtInterval, c.qt);
        EXPECT_EQ(m->qtcInterval, c.qtc) << "HR " << c.hr;
    }
}

TEST(DerivedLeads, DivisionTruncatesTowardZero)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    // With I = −4 and II = 1: III = 5, aVR = −(−3 / 2) = 1, aVL = −9 / 2 = −4, and aVF = 6 / 2 =
    // 3.
    plan.beats[recgen::LI].assign(440, -4);
    plan.beats[recgen::LII].assign(440, 1);
    auto m = newModel();
    ASSERT_TRUE(m->loadAndParse(1, written(plan), 6, false, false).ok());
    const auto &b = m->slotRecordings[1].beats;
    EXPECT_EQ(b[BeatIII][7], 5);
    EXPECT_EQ(b[BeataVR][7], 1);    // floor would give 2
    EXPECT_EQ(b[BeataVL][7], -4);   // floor would give -5
    EXPECT_EQ(b[BeataVF][7], 3);

    // Kind 18 is parsed into slot 2, so the raw strips get the same check at their first, middle
    // and last positions.
    recgen::RecordingSpec raw = recgen::sampleSpec(18);
    raw.raw[recgen::LI].assign(1023, -4);
    raw.raw[recgen::LII].assign(1023, 1);
    ASSERT_TRUE(m->loadAndParse(2, written(raw), 18, false, false).ok());
    const auto &r = m->slotRecordings[2].raw;
    for (int j : {1, 512, 1023}) {
        const auto u = static_cast<std::size_t>(j);
        EXPECT_EQ(r[RawIII][u], 5);
        EXPECT_EQ(r[RawaVR][u], 1);
        EXPECT_EQ(r[RawaVL][u], -4);
        EXPECT_EQ(r[RawaVF][u], 3);
    }
}

TEST(DerivedLeads, OlderChestReferenceCorrectsV2AndV5)
{
    const struct { int i, ii; bool on; int shift; } cases[] = {
        {5, -1, true, -1}, {-5, 1, true, +1}, {5, -1, false, 0}, {-5, 1, false, 0}, {30, 30, true, -20},
    };
    for (const auto &c : cases) {
        recgen::RecordingSpec plan = recgen::sampleSpec(6);
        plan.beats[recgen::LI].assign(440, static_cast<std::int16_t>(c.i));
        plan.beats[recgen::LII].assign(440, static_cast<std::int16_t>(c.ii));
        auto m = newModel();
        m->useDUMCNR = c.on;
        ASSERT_TRUE(m->loadAndParse(1, written(plan), 6, false, false).ok());
        for (std::size_t k : {0u, 200u, 439u}) {
            EXPECT_EQ(m->slotRecordings[1].beats[BeatV2][k], plan.beats[recgen::LV2][k] + c.shift);
            EXPECT_EQ(m->slotRecordings[1].beats[BeatV5][k], plan.beats[recgen::LV5][k] + c.shift);
            EXPECT_EQ(m->slotRecordings[1].beats[BeatI][k], c.i);
        }
    }
}

TEST(Layout, TheKindDecidesTheOffsets)
{
    // The same bytes at 8192: the V1 beat of kind 11, the raw V2 strip of kind 20.
    std::vector<std::uint8_t> b(16384, 0);
    // Two beat-sized runs of 440 int16 words: 300 from byte 8192 and −77 from byte 10240.
    for (std::size_t i = 0; i < 880; i += 2)
        putI16(b, 8192 + i, 300);
    for (std::size_t i = 0; i < 880; i += 2)
        putI16(b, 10240 + i, -77);
    auto m = newModel();
    ASSERT_TRUE(m->loadAndParse(1, b, 11, true, false).ok());
    EXPECT_EQ(m->slotRecordings[1].beats[BeatV1][0], 300);
    EXPECT_EQ(m->slotRecordings[1].raw[RawV2][1], 0);   // kind 11's raw V2 is at 12288
    // Kind 20 puts the V1 beat at 10240 and the raw V2 strip at 8192, where the first word, 300,
    // is the strip's start value.
    ASSERT_TRUE(m->loadAndParse(1, b, 20, true, false).ok());
    EXPECT_EQ(m->slotRecordings[1].beats[BeatV1][0], -77);
    EXPECT_EQ(m->slotRecordings[1].raw[RawV2][1], 300);
    EXPECT_EQ(m->slotRecordings[1].raw[RawV2][2], 300 + 0x2C);   // byte 8194 read as a step
}

TEST(Layout, RhythmLeadQuestionnaireMarkerAndFilterCode)
{
    std::vector<std::uint8_t> k8(8192, 0);
    k8[0] = 0x0E;
    k8[8097] = 1;
    k8[8096 + 30] = 1;
    auto m = newModel();
    ASSERT_TRUE(m->loadAndParse(1, k8, 8, false, true).ok());
    EXPECT_EQ(m->slotAttr[18 + 1], 3);
    EXPECT_TRUE(m->questionnaireShown);
    EXPECT_EQ(m->questionnaireAnswers, std::vector<int>{30});

    std::vector<std::uint8_t> k6(8192, 0);
    // Byte 10 is kind 6's filter byte, and 0x07 & 3 gives filter code 3; a standard kind carries
    // no rhythm lead.
    k6[10] = 0x07;
    ASSERT_TRUE(m->loadAndParse(1, k6, 6, false, true).ok());
    EXPECT_EQ(m->slotAttr[12 + 1], 3);
    EXPECT_EQ(m->slotAttr[18 + 1], 0);
    // Kind 1 has no filter code: nothing of the kind-6 recording stays (the
    // earlier behaviour kept 3 here).
    ASSERT_TRUE(m->loadAndParse(1, k6, 1, false, true).ok());
    EXPECT_EQ(m->slotAttr[12 + 1], 0);
    // Same for the rhythm lead of a rhythm kind followed by a standard one.
    ASSERT_TRUE(m->loadAndParse(1, k8, 8, false, true).ok());
    ASSERT_TRUE(m->loadAndParse(1, k6, 12, false, true).ok());
    EXPECT_EQ(m->slotAttr[18 + 1], 0);
}

TEST(BadInput, EveryKindNeedsItsLength)
{
    // Needed bytes with measurements, twelve-lead where the openers set it.
    const struct { int kind; bool twelve; std::size_t needed; } table[] = {
        {0, false, 8190}, {1, false, 8190}, {2, false, 8190}, {3, false, 8190}, {4, false, 8190},
        {6, false, 8190}, {12, false, 8190}, {7, true, 12144}, {13, true, 12144},
        {7, false, 8190}, {13, false, 8190}, {1, true, 12144}, {6, true, 12144},
        {8, false, 8192}, {16, false, 8192}, {18, false, 8192}, {9, false, 65536}, {17, false, 65536},
        {10, false, 10240}, {14, false, 10240}, {11, true, 16384}, {15, true, 16384},
        {20, true, 16384}, {21, true, 16384}, {19, false, 12288}, {18, true, 12144},
    };
    // A kind can need more bytes when twelve is set: kind 7 needs 12144 with the chest area and
    // 8190 without.
    for (const auto &c : table) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.twelve ? " twelve-lead" : ""));
        EXPECT_EQ(requiredRecordingLength(c.kind, c.twelve, true), c.needed);
        RecordingSpec plan = recgen::sampleSpec(c.kind, c.kind <= 4 ? 12288 : 0, 1);
        auto bytes = written(plan);
        // A block one byte short of the need must give TooShort with the kind and both lengths,
        // and a message naming both numbers.
        bytes.resize(c.needed - 1);
        auto m = newModel();
        const RecordingError err = m->loadAndParse(1, bytes, c.kind, c.twelve, true);
        EXPECT_EQ(err.code, RecordingError::TooShort);
        EXPECT_EQ(err.kind, c.kind);
        EXPECT_EQ(err.length, c.needed - 1);
        EXPECT_EQ(err.needed, c.needed);
        EXPECT_NE(err.message.find(std::to_string(c.needed)), std::string::npos) << err.message;
        EXPECT_NE(err.message.find(std::to_string(c.needed - 1)), std::string::npos) << err.message;
        EXPECT_EQ(m->rhythmCount, 0);

        // The block is written again because the resize above dropped its tail.
        bytes = written(plan);
        bytes.resize(c.needed);
        const RecordingError ok = m->loadAndParse(1, bytes, c.kind, c.twelve, true);
        EXPECT_TRUE(ok.ok()) << ok.message;
        EXPECT_GT(m->rhythmCount, 0);
    }
}

TEST(BadInput, RefusedLengthsAndKinds)
{
    auto m = newModel();
    // Blocks of 0, 1 and 33 bytes are too short for kind 6 whether or not measurements are read.
    for (std::size_t len : {0u, 1u, 33u}) {
        const std::vector<std::uint8_t> b(len, 0x55);
        EXPECT_EQ(m->loadAndParse(1, b, 6, false, true).code, RecordingError::TooShort) << len;
        EXPECT_EQ(m->loadAndParse(1, b, 6, false, false).code, RecordingError::TooShort) << len;
    }
    const std::vector<std::uint8_t> block(65536, 0);
    // Kind 5, kinds above 21 and negative kinds are refused. 262 is refused too, which shows the
    // kind is not cut to its low byte, where it would be kind 6.
    for (int kind : {5, 22, 25, 31, 32, 255, -1, 256 + 6}) {
        const RecordingError e = m->loadAndParse(1, block, kind, false, true);
        EXPECT_EQ(e.code, RecordingError::BadKind) << kind;
        EXPECT_FALSE(e.message.empty());
    }

    const std::vector<std::uint8_t> tooLong(65537, 0x5A);
    // One byte over 65536 is refused and leaves slot 2's recorded length and bytes at zero.
    const RecordingError e = m->loadAndParse(2, tooLong, 6, false, false);
    EXPECT_EQ(e.code, RecordingError::TooLong);
    EXPECT_EQ(m->blobLengths[2], 0u);
    EXPECT_TRUE(allZero(m->slotBlobs[2]));
    EXPECT_EQ(m->parseRecording(tooLong, 2, false, false).code, RecordingError::TooLong);
    // Slot 6 is outside the slots loadSlot accepts, and −1 is outside those parseRecording
    // accepts.
    EXPECT_EQ(m->loadSlot(6, block).code, RecordingError::BadSlot);
    EXPECT_EQ(m->parseRecording(block, -1, false, false).code, RecordingError::BadSlot);
}

TEST(BadInput, RefusalEmptiesTheSlotAndMeasurements)
{
    auto m = newModel();
    const auto good = written(recgen::sampleSpec(7, 0, 1));
    // A good kind-7 twelve-lead parse first fills everything that the refusal must then clear.
    ASSERT_TRUE(m->loadAndParse(1, good, 7, true, true).ok());
    ASSERT_NE(m->heartRate, 0);
    ASSERT_TRUE(m->questionnaireShown);

    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 5000);
    EXPECT_EQ(m->loadAndParse(1, cut, 7, true, true).code, RecordingError::TooShort);
    const SlotRecording &s = m->slotRecordings[1];
    EXPECT_TRUE(allZero(s.rhythm));
    for (const auto &b : s.beats)
        EXPECT_TRUE(allZero(b));
    for (const auto &r : s.raw)
        EXPECT_TRUE(allZero(r));
    EXPECT_TRUE(allZero(s.rhythmLevels) && allZero(s.depolLevels) && allZero(s.repolLevels));
    EXPECT_EQ(s.rhythmCount, 0);
    EXPECT_EQ(m->rhythmCount, 0);
    // Entries 1, 7, 13 and 19 are slot 1's place in four attribute groups spaced six apart.
    for (int a : {1, 7, 13, 19})
        EXPECT_EQ(m->slotAttr[static_cast<std::size_t>(a)], 0) << a;
    for (const auto &rec : m->leadMeasurements)
        for (double v : rec)
            EXPECT_EQ(v, 0.0);
    for (const auto &rec : m->leadMeasurementsRaw)
        EXPECT_TRUE(allZero(rec));
    EXPECT_EQ(m->heartRate + m->qrsDuration + m->pqInterval + m->qtInterval + m->qtcInterval
                  + m->redAlarms + m->yellowAlarms, 0);
    EXPECT_FALSE(m->questionnaireShown);
    EXPECT_TRUE(m->questionnaireAnswers.empty());
}

TEST(BadInput, ShorterBlockKeepsNothingOfTheLongerOne)
{
    auto m = newModel();
    // A 65536-byte kind-9 block is followed by an 8192-byte kind-8 block. The stored bytes past
    // 8192 and the rhythm past its 1612 kept samples must be zero, not left over from kind 9.
    const auto k9 = written(recgen::sampleSpec(9, 0, 0));
    ASSERT_TRUE(m->loadAndParse(1, k9, 9, false, true).ok());
    const auto k8 = written(recgen::sampleSpec(8, 0, 1));
    ASSERT_TRUE(m->loadAndParse(1, k8, 8, false, true).ok());
    EXPECT_EQ(m->blobLengths[1], 8192u);
    EXPECT_TRUE(std::all_of(m->slotBlobs[1].begin() + 8192, m->slotBlobs[1].end(), [](auto v) { return v == 0; }));
    EXPECT_EQ(m->rhythmCount, 1612);
    EXPECT_TRUE(std::all_of(m->slotRecordings[1].rhythm.begin() + 1613, m->slotRecordings[1].rhythm.end(),
                            [](int v) { return v == 0; }));
}

TEST(BadInput, ExtraBytesAreIgnored)
{
    auto m = newModel();
    auto b = written(recgen::sampleSpec(6, 0, 0));
    ASSERT_TRUE(m->loadAndParse(1, b, 6, false, true).ok());
    const int hr = m->heartRate;
    const int count = m->rhythmCount;
    const auto rhythm = m->slotRecordings[1].rhythm;
    // Padding with 0xA5 up to the 65536-byte limit must not change any parsed value.
    b.resize(65536, 0xA5);
    ASSERT_TRUE(m->loadAndParse(1, b, 6, false, true).ok());
    EXPECT_EQ(m->heartRate, hr);
    EXPECT_EQ(m->rhythmCount, count);
    EXPECT_EQ(m->slotRecordings[1].rhythm, rhythm);
}

TEST(BlobReader, ReadsPastTheEndFailWithOffset)
{
    const std::uint8_t bytes[] = {0x34, 0x12, 0xFF};
    BlobReader r(bytes);
    // The bytes 0x34, 0x12 read little-endian as 0x1234, and 0xFF read as a signed byte is −1.
    EXPECT_EQ(r.i16(0), 0x1234);
    EXPECT_EQ(r.i8(2), -1);
    EXPECT_FALSE(r.failed());
    // A two-byte read at offset 2 of a three-byte buffer fails, returns 0, and records offset 2
    // and width 2.
    EXPECT_EQ(r.i16(2), 0);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failOffset(), 2u);
    EXPECT_EQ(r.failWidth(), 2u);
    EXPECT_EQ(r.u8(SIZE_MAX), 0);          // no overflow in the bound check
    EXPECT_EQ(r.failOffset(), 2u);         // the first failure is kept
    // fits must refuse an offset near SIZE_MAX rather than let offset plus width wrap around.
    EXPECT_FALSE(r.fits(SIZE_MAX - 1, 4));
}
