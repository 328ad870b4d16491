// The vectorcardiogram's numbers: derived leads, projection, loop ranges,
// plane extents and layout, and the derived loops of a real recording against
// the Frank leads measured with it.
#include "tools/recgen/realbeat.h"
#include "tools/recgen/recordingwriter.h"
#include "viewer/recordingmodel.h"
#include "viewer/vcg.h"
#include "tests/support/realrecording.h"
#include "wfdb.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>

using namespace sirmon;

namespace {

// Builds a recording with one nonzero value; sample is 1-based, so sample 200 lands at index 199.
SlotRecording slotWith(BeatLead lead, int sample, std::int32_t value)
{
    SlotRecording s;
    s.beats[size_t(lead)][size_t(sample - 1)] = value;
    return s;
}

// Pearson correlation of two beats over BeatSamples samples; b must hold at least that many, and a
// flat input gives a zero denominator and a non-finite result that fails every threshold.
double pearson(const std::array<std::int32_t, BeatSamples> &a, const std::vector<std::int16_t> &b)
{
    double ma = 0, mb = 0;
    for (int i = 0; i < BeatSamples; ++i) {
        ma += a[size_t(i)];
        mb += b[size_t(i)];
    }
    ma /= BeatSamples;
    mb /= BeatSamples;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < BeatSamples; ++i) {
        const double da = a[size_t(i)] - ma, db = b[size_t(i)] - mb;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }
    return sab / std::sqrt(saa * sbb);
}

// Widens the first BeatSamples samples to int32 so measured Frank leads can go through
// vcgPlaneRange like derived ones; v must hold at least BeatSamples values.
std::array<std::int32_t, BeatSamples> asArray(const std::vector<std::int16_t> &v)
{
    std::array<std::int32_t, BeatSamples> a{};
    for (int i = 0; i < BeatSamples; ++i)
        a[size_t(i)] = v[size_t(i)];
    return a;
}

} // namespace

TEST(Vcg, SingleLeadsGiveTheMatrixColumns)
{
    // Each case sets one lead to value at sample 200 and gives the expected x, y, z and their
    // rounded integers; with 100 the results are that lead's coefficients, e.g. II gives y 88.7,
    // rounded to 89.
    struct Case { BeatLead lead; std::int32_t value; double x, y, z; std::int32_t xi, yi, zi; };
    const Case cases[] = {
        {BeatII, 100, -1.0, 88.7, 10.2, -1, 89, 10},
        {BeatV1, 100, -17.2, 5.7, -22.9, -17, 6, -23},
        {BeatI, 100, 15.6, -22.7, 2.2, 16, -23, 2},
        {BeatV6, 100, 19.4, 4.8, 10.8, 19, 5, 11},
        // Halves go to the even neighbour: -2.5 -> -2, 221.75 -> 222, 25.5 -> 26.
        {BeatII, 250, -2.5, 221.75, 25.5, -2, 222, 26},
        // Leads outside the matrix change nothing.
        {BeatIII, 100, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "lead " << c.lead << " = " << c.value);
        // An empty block is passed, so only the leads matter here.
        const VcgBeat b = computeVcg(slotWith(c.lead, 200, c.value), {});
        EXPECT_NEAR(b.x[199], c.x, 1e-9);
        EXPECT_NEAR(b.y[199], c.y, 1e-9);
        EXPECT_NEAR(b.z[199], c.z, 1e-9);
        EXPECT_EQ(b.xi[199], c.xi);
        EXPECT_EQ(b.yi[199], c.yi);
        EXPECT_EQ(b.zi[199], c.zi);
        // The neighbouring sample stays zero, so each sample is transformed on its own.
        EXPECT_EQ(b.x[198], 0.0);
        // Every other sample is zero, so the extents include 0: maxX is 0 when x is negative.
        EXPECT_DOUBLE_EQ(b.maxX, std::max(0.0, c.x));
        EXPECT_DOUBLE_EQ(b.minY, std::min(0.0, c.y));
    }
}

TEST(Vcg, FlatBeatHasAUnitCubeAndNoVector)
{
    // An all-zero recording leaves every extent at zero, and the cube half is 1.05 rather than
    // zero.
    const VcgBeat b = computeVcg(SlotRecording{}, {});
    for (double e : {b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ})
        EXPECT_EQ(e, 0.0);
    EXPECT_DOUBLE_EQ(vcgCubeHalf(b), 1.05);
    // Each pair of integer axes passed to vcgPlaneRange yields no vector and no angle when the
    // loop is flat.
    for (const auto &[h, v] : {std::pair{&b.xi, &b.yi}, {&b.xi, &b.zi}, {&b.zi, &b.yi}}) {
        const VcgPlaneStats s = vcgPlaneRange(*h, *v);
        EXPECT_EQ(s.length, 0.0);
        EXPECT_EQ(s.angleDeg, 0.0);
    }
    // The largest extent of any axis sets the cube.
    const VcgBeat one = computeVcg(slotWith(BeatII, 5, 100), {});
    // Lead II at 100 makes y the largest extent, 88.7, so the half side is 1.05 × 88.7.
    EXPECT_DOUBLE_EQ(vcgCubeHalf(one), 1.05 * 88.7);
}

TEST(Vcg, QOnsetAndQtAreBigEndianWordsOfTheBlock)
{
    // The words are big-endian: bytes 0x00 0x64 give 100 for the Q onset and 0x01 0x90 give 400
    // for QT.
    std::vector<std::uint8_t> block(8192, 0);
    block[7147] = 0x00;
    block[7148] = 0x64;
    block[7165] = 0x01;
    block[7166] = 0x90;
    const VcgBeat b = computeVcg(SlotRecording{}, block);
    EXPECT_EQ(b.qOnset, 100);
    EXPECT_EQ(b.qt, 400);
    // A block too short for them reads as zero.
    const VcgBeat shortBlock = computeVcg(SlotRecording{}, std::span(block).first(7160));
    EXPECT_EQ(shortBlock.qOnset, 100);
    EXPECT_EQ(shortBlock.qt, 0);
}

TEST(Vcg, ProjectionAtTheDefaultView)
{
    // At 300° about Y and 15° tilt, x = 1 gives screen x 0.866 and screen y 0.5 × sin 15° ≈ 0.129;
    // y = 1 gives screen y cos 15° ≈ 0.966.
    const VcgView v = VcgView::fromDegrees(300, 15);
    struct Case { double x, y, z, sx, sy; };
    const Case cases[] = {{1, 0, 0, 0.866, 0.129}, {0, 0, 1, 0.5, -0.224}, {0, 1, 0, 0, 0.966}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_NEAR(vcgScreenX(v, c.x, c.y, c.z), c.sx, 0.0005);
        EXPECT_NEAR(vcgScreenY(v, c.x, c.y, c.z), c.sy, 0.0005);
    }
    // The run's default angles are the same 300 and 15.
    EXPECT_EQ(vcgRunAngles().aboutY, 300);
    EXPECT_EQ(vcgRunAngles().tilt, 15);
}

TEST(Vcg, LoopRanges)
{
    // Each case gives the Q-onset flag, Q onset, QT and the expected sample ranges for the plane
    // loops and the 3-D cube.
    struct Case { bool qon; int qOnset, qt; VcgRange plane, cube; };
    const Case cases[] = {
        {true, 100, 400, {100, 340}, {100, 320}},
        {true, 0, 400, {1, 440}, {1, 440}},
        {true, 440, 400, {1, 440}, {1, 440}},
        {true, 430, 400, {430, 440}, {430, 440}},
        {true, 100, 0, {100, 440}, {100, 440}},
        {true, 300, 300, {300, 440}, {300, 440}},   // plane end 490, cube end 470
        {true, 200, 380, {200, 430}, {200, 410}},
        {false, 100, 400, {1, 440}, {1, 440}},
        {true, 65535, 65535, {1, 440}, {1, 440}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.qon << " " << c.qOnset << " " << c.qt);
        EXPECT_EQ(vcgPlaneLoopRange(c.qon, c.qOnset, c.qt), c.plane);
        EXPECT_EQ(vcg3dLoopRange(c.qon, c.qOnset, c.qt), c.cube);
    }
}

TEST(Vcg, LongestVectorAndItsAngle)
{
    struct Case { std::int32_t h, v; double angle; };
    // Angles follow the vertical over horizontal convention: straight up is 90, left is 180 and
    // down-right is -45.
    const Case cases[] = {{0, 50, 90}, {0, -50, -90}, {50, 0, 0}, {-50, 0, 180}, {30, -30, -45}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.v);
        std::array<std::int32_t, BeatSamples> h{}, v{};
        // The half-length vector at sample 10 must lose to the full one at sample 20, so the
        // longest vector sets the length and angle.
        h[10] = c.h / 2;   // a shorter vector first
        v[10] = c.v / 2;
        h[20] = c.h;
        v[20] = c.v;
        const VcgPlaneStats s = vcgPlaneRange(h, v);
        EXPECT_NEAR(s.angleDeg, c.angle, 1e-9);
        EXPECT_NEAR(s.length, std::hypot(c.h, c.v), 1e-9);
        // All other samples are zero, so each min and max includes 0.
        EXPECT_EQ(s.hMin, std::min(0, c.h));
        EXPECT_EQ(s.hMax, std::max(0, c.h));
        EXPECT_EQ(s.vMin, std::min(0, c.v));
        EXPECT_EQ(s.vMax, std::max(0, c.v));
    }
}

TEST(Vcg, PanelLayout)
{
    // Units for heights 500 and 600 are 20 and 25; a height of 102 gives unit 0.
    EXPECT_EQ(vcgUnit(500), 20);
    EXPECT_EQ(vcgTopMargin(500), 50);
    EXPECT_EQ(vcgUnit(600), 25);
    EXPECT_EQ(vcgUnit(102), 0);
    // For 900 × 600 the square starts at 182, 128 with side 550, so its centre is 182 + 275 = 457
    // across and 128 + 275 = 403 down.
    const VcgCubeBox box = vcgCubeLayout(900, 600, 0);
    EXPECT_EQ(box.left, 182);
    EXPECT_EQ(box.top, 128);
    EXPECT_EQ(box.side, 550);
    EXPECT_DOUBLE_EQ(box.centreX(), 457);
    EXPECT_DOUBLE_EQ(box.centreY(), 403);
    // A narrow panel: the width limits the square.
    const VcgCubeBox narrow = vcgCubeLayout(500, 600, 0);
    // At width 500 the side is 500 − 167 − 5 − 10 − 2 = 316, less than the height allows.
    EXPECT_EQ(narrow.side, 500 - 167 - 5 - 10 - 2);
}

// The twelve leads of a real recording averaged as the recorder would, stored
// in a kind-7 block and read back: the loops derived from them follow the
// Frank leads recorded at the same time.
TEST(Vcg, RealRecordingFollowsItsMeasuredFrankLeads)
{
    // The path comes from the RECSIM_ECG_FILE build macro; the test is skipped when it is empty,
    // and the s0010_re header is read from the same directory.
    const std::string file = RECSIM_ECG_FILE;
    REQUIRE_REAL_RECORDING(!file.empty(), "../shared/data/ecg");
    const std::string dir = file.substr(0, file.rfind('/'));
    const auto text = beatscore::readFile(dir + "/s0010_re.hea");
    const beatscore::Header h = beatscore::parseHeader(std::string(text.begin(), text.end()));
    std::vector<std::string> notes;
    const auto sig = beatscore::readSignals(h, dir, &notes);
    ASSERT_TRUE(notes.empty()) << notes.front();   // initial values and checksums agree
    ASSERT_EQ(sig.size(), 15u);
    // Leads: I, II, III, aVR, aVL, aVF, V1..V6, vx, vy, vz.
    const auto peaks = recgen::detectRPeaks({&sig[0], &sig[1], &sig[7], &sig[10]}, h.frequency);
    // Between 45 and 60 complete beats must be usable for averaging.
    const int complete = recgen::completeBeats(peaks, (long long)sig[0].size(), h.frequency);
    EXPECT_GE(complete, 45);
    EXPECT_LE(complete, 60);
    std::vector<std::vector<std::int16_t>> avg;
    for (size_t l = 0; l < sig.size(); ++l) {
        // Each lead, the Frank leads included, is averaged around the peaks with its own gain into
        // exactly BeatSamples samples.
        avg.push_back(recgen::averagedBeat(sig[l], peaks, h.frequency, h.signalSpecs[l].gain));
        ASSERT_EQ(avg.back().size(), size_t(BeatSamples)) << l;
    }

    recgen::RecordingSpec plan = recgen::sampleSpec(7);
    // The eight stored leads are I, II and V1 to V6, taken from indices 0, 1 and 6 to 11; III and
    // the augmented leads are not stored.
    const int stored[recgen::StoredLeadCount] = {0, 1, 6, 7, 8, 9, 10, 11};
    for (int k = 0; k < recgen::StoredLeadCount; ++k)
        plan.beats[size_t(k)] = avg[size_t(stored[k])];
    const recgen::WriteResult w = recgen::writePlannedRecording(plan);
    ASSERT_TRUE(w.ok()) << w.error;
    auto model = std::make_unique<RecordingModel>();
    // The written kind-7 bytes are parsed back into slot 1, and the loop is computed from that
    // slot's beats and block, as the viewer would.
    ASSERT_TRUE(model->loadAndParse(1, w.bytes, 7, true, false).ok());
    const VcgBeat b = computeVcg(model->slotRecordings[1], model->slotBlob(1));

    // Each derived axis is compared with the measured vx, vy and vz at indices 12 to 14; x and y
    // must reach 0.90, z only 0.20.
    const double rx = pearson(b.xi, avg[12]), ry = pearson(b.yi, avg[13]), rz = pearson(b.zi, avg[14]);
    // The correlations are also recorded as test properties, so they appear in the test report.
    RecordProperty("pearson_x", std::to_string(rx));
    RecordProperty("pearson_y", std::to_string(ry));
    RecordProperty("pearson_z", std::to_string(rz));
    std::printf("Pearson X %.3f Y %.3f Z %.3f\n", rx, ry, rz);
    EXPECT_GE(rx, 0.90);
    EXPECT_GE(ry, 0.90);
    EXPECT_GE(rz, 0.20);

    const VcgPlaneStats derived = vcgPlaneRange(b.xi, b.yi);
    const VcgPlaneStats measured = vcgPlaneRange(asArray(avg[12]), asArray(avg[13]));
    std::printf("frontal: derived %.1f deg %.0f uV, measured %.1f deg %.0f uV\n", derived.angleDeg,
                derived.length * 10, measured.angleDeg, measured.length * 10);
    // The frontal angle of the longest derived vector must lie within 10 degrees of the measured
    // one.
    EXPECT_NEAR(derived.angleDeg, measured.angleDeg, 10.0);
}
