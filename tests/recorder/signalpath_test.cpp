/*
 * Checks SignalPath, which takes nine-word raw frames from a circular input ring in blocks of five
 * frames, keeps each frame in a raw ring and writes a filtered frame with derived columns to a
 * processed ring. Feed stands in for that input ring: it appends frames and hands whole blocks to
 * processInputBlock, which advances its position and count by reference. The tests compare filter
 * output bit for bit with golden numbers and measure each filter's response to sines. They also
 * cover block wrapping, the display pick, the derived columns, normalisation of a wrapped ring,
 * coefficient files and rebuilding a recording from its raw frames.
 */
#include "recorder/signalpath.h"
#include "core/settingsglobals.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

using namespace sirmon;

namespace {

struct Feed
{
    std::vector<int32_t> ring = std::vector<int32_t>(SignalPath::inputRingValues);
    int pos = 0, count = 0;

    void push(const RawFrame &f)
    {
        for (int32_t v : f.w) {
            // Each write lands count places past pos, modulo the ring size, so a feed that starts
            // near the end wraps to index 0.
            ring[size_t((pos + count) % SignalPath::inputRingValues)] = v;
            ++count;
        }
    }
    // Drains every whole block into `sp`.
    void drain(SignalPath &sp)
    {
        // A block is 45 values, five frames; any fewer stay in the ring until later pushes
        // complete a block.
        while (count >= SignalPath::blockValues)
            sp.processInputBlock(ring.data(), pos, count);
    }
};

RawFrame frameAll(int32_t v, int32_t status = 0)
{
    RawFrame f{};
    f.w[0] = status;
    for (int i = 1; i < 9; ++i)
        f.w[i] = v;
    return f;
}

std::unique_ptr<SignalPath> makePath(int length = SignalPath::maxFrames)
{
    auto sp = std::make_unique<SignalPath>();
    sp->resetRings(length);
    return sp;
}

int32_t sine(double hz, int k)
{
    // A sine of amplitude 1000 sampled at 500 Hz, rounded to the nearest integer.
    return int32_t(std::nearbyint(1000.0 * std::sin(2 * std::numbers::pi * hz * k / 500.0)));
}

} // namespace

TEST(SignalPath, FilterChainIsBitExact)
{
    auto sp = makePath();
    sp->lowPassOn = true;
    Feed in;
    for (int k = 0; k < 50; ++k)
        in.push(frameAll(1000));
    in.drain(*sp);
    // The low-pass step response to a constant 1000 on every lead rises from 0, overshoots to 1014
    // at frame 14 and settles on 1000, the same in every measured column.
    const int expected[25] = {0, 1, 4, 15, 45, 106, 208, 349, 513, 677, 818, 921, 982,
                              1009, 1014, 1009, 1002, 998, 997, 998, 1000, 1001, 1001, 1001, 1000};
    for (int k = 0; k < 25; ++k)
        for (int col : SignalPath::measuredColumns)
            ASSERT_EQ(sp->processed(k).c[col], expected[k]) << k;
    for (int k = 24; k < 50; ++k)
        EXPECT_EQ(sp->processed(k).c[0], 1000);

    auto hp = makePath();
    hp->highPassOn = true;
    Feed h;
    for (int k = 0; k < 1400; ++k)
        h.push(frameAll(1000));
    h.drain(*hp);
    // With only the high-pass on, a constant 1000 decays toward 0: its magnitude stays above 1
    // until frame 1204 and is exactly 0 after frame 1265.
    const int head[5] = {987, 961, 935, 910, 885};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(hp->processed(k).c[0], head[k]);
    int lastAbove1 = -1, lastNonZero = -1;
    for (int k = 0; k < 1400; ++k) {
        const int v = hp->processed(k).c[0];
        if (std::abs(v) > 1)
            lastAbove1 = k;
        if (v != 0)
            lastNonZero = k;
    }
    EXPECT_EQ(lastAbove1, 1204);
    EXPECT_EQ(lastNonZero, 1265);
}

// Random input through each filter and the chain against golden output that
// an independent program computed in 80-bit long double (golden/filtergolden.c):
// 64-bit doubles or ties rounded away from zero give other numbers.
TEST(SignalPath, RandomInputMatchesTheExtendedPrecisionReference)
{
    // Each data line holds twelve numbers: the two input leads, then a pair of expected output
    // leads for each case, at the column the case names.
    QFile f(QStringLiteral(SIRMON_SOURCE_DIR "/tests/recorder/golden/filter_golden.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<std::array<int32_t, 12>> rows;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> w = line.split(' ');
        ASSERT_EQ(w.size(), 12) << line.constData();
        std::array<int32_t, 12> r{};
        for (int i = 0; i < 12; ++i)
            r[size_t(i)] = w[i].toInt();
        rows.push_back(r);
    }
    ASSERT_EQ(rows.size(), 2000u);

    // With b[8] the only coefficient, the filter passes the input divided by its gain, so gain 2
    // halves it; UnstableFilterRecovers shows the same division saturating.
    FilterCoeffs halving{};
    halving.gain = 2;
    halving.b[8] = 1;
    struct Case { const char *name; bool lp, bs, hp; bool halve; int column; };
    const Case cases[] = {
        {"low-pass", true, false, false, false, 2},  {"band-stop", false, true, false, false, 4},
        {"high-pass", false, false, true, false, 6}, {"chain", true, true, true, false, 8},
        {"halving", true, false, false, true, 10},
    };
    for (const Case &c : cases) {
        auto sp = makePath();
        sp->lowPassOn = c.lp;
        sp->notchOn = c.bs;
        sp->highPassOn = c.hp;
        if (c.halve)
            sp->coeffs[LowPass] = halving;
        Feed in;
        for (const auto &r : rows) {
            RawFrame frame{};
            frame.w[1] = r[0];
            frame.w[2] = r[1];
            in.push(frame);
            // Draining after every push processes each block as soon as its fifth frame arrives.
            in.drain(*sp);
        }
        int wrong = 0, first = -1;
        for (size_t k = 0; k < rows.size(); ++k)
            for (int lead = 0; lead < 2; ++lead)
                if (sp->processed(int(k)).c[lead] != rows[k][size_t(c.column + lead)]) {
                    ++wrong;
                    if (first < 0)
                        first = int(k);
                }
        EXPECT_EQ(wrong, 0) << c.name << ": first at frame " << first;
    }
}

TEST(SignalPath, FrequencyResponseOfEachFilter)
{
    struct Case { bool lp, bs, hp; double hz; int lo, hi; };
    // These are peaks for an input of amplitude 1000. The 50 Hz band-stop leaves at most 10 at 50
    // Hz but near 1000 at 10 and 60 Hz, the low-pass gives about 707 at 30 Hz, and all three
    // filters together leave 1 to 5 at 50 Hz.
    const Case cases[] = {
        {false, true, false, 50, 0, 10},   {false, true, false, 49, 48, 52},
        {false, true, false, 51, 53, 57},  {false, true, false, 48, 764, 768},
        {false, true, false, 52, 744, 748}, {false, true, false, 10, 998, 1002},
        {false, true, false, 60, 992, 1000}, {true, false, false, 30, 705, 709},
        {true, false, false, 50, 336, 340}, {true, false, false, 100, 0, 5},
        {false, false, true, 1, 698, 702}, {false, false, true, 0.5, 197, 201},
        {false, false, true, 10, 994, 998}, {true, true, true, 50, 1, 5},
        {true, true, true, 10, 957, 961},
    };
    for (const Case &c : cases) {
        auto sp = makePath();
        sp->lowPassOn = c.lp;
        sp->notchOn = c.bs;
        sp->highPassOn = c.hp;
        // The high-pass cases run 5000 frames and the others 3000; the peak is taken over the
        // second half only, after the filters have settled.
        const int frames = c.hp ? 5000 : 3000;
        Feed in;
        for (int k = 0; k < frames; ++k) {
            in.push(frameAll(sine(c.hz, k)));
            in.drain(*sp);
        }
        // Every measured column on its own: one column left unfiltered or
        // filtered differently shows.
        for (int col : SignalPath::measuredColumns) {
            int peak = 0;
            for (int k = frames / 2; k < frames; ++k)
                peak = std::max(peak, std::abs(sp->processed(k).c[col]));
            EXPECT_GE(peak, c.lo) << c.hz << " Hz lp" << c.lp << " bs" << c.bs << " hp" << c.hp << " column " << col;
            EXPECT_LE(peak, c.hi) << c.hz << " Hz lp" << c.lp << " bs" << c.bs << " hp" << c.hp << " column " << col;
        }
        // The raw ring keeps the unfiltered sample.
        EXPECT_EQ(sp->raw(frames - 1).w[1], sine(c.hz, frames - 1));
    }
}

TEST(SignalPath, BlocksWrapAndPickTheOutlyingSample)
{
    auto sp = makePath();
    Feed in;
    for (int i = 0; i < 44; ++i)
        in.ring[size_t(i)] = 1;
    in.count = 44;
    // 44 values are one short of a block, so nothing is consumed; 45 are consumed, though the call
    // still returns false.
    EXPECT_FALSE(sp->processInputBlock(in.ring.data(), in.pos, in.count));
    EXPECT_FALSE(sp->blockConsumed());
    in.count = 45;
    EXPECT_FALSE(sp->processInputBlock(in.ring.data(), in.pos, in.count));
    EXPECT_TRUE(sp->blockConsumed());
    // The same 90 values make a second block, and this time the call returns true.
    in.pos = 0;
    in.count = 90;
    EXPECT_TRUE(sp->processInputBlock(in.ring.data(), in.pos, in.count));

    // A block straddling the ring's end reads like a contiguous one.
    auto a = makePath();
    Feed wrap;
    // The five frames start 20 values before the ring's end, so the block wraps and pos ends at 45
    // - 20 = 25.
    wrap.pos = SignalPath::inputRingValues - 20;
    for (int f = 0; f < 5; ++f) {
        RawFrame r{};
        for (int i = 0; i < 9; ++i)
            r.w[i] = f * 10 + i;
        wrap.push(r);
    }
    a->processInputBlock(wrap.ring.data(), wrap.pos, wrap.count);
    EXPECT_EQ(wrap.pos, 25);
    for (int f = 0; f < 5; ++f)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(a->raw(f).w[i], f * 10 + i);

    // Display pick against the previous block's mean.
    auto p = makePath();
    Feed pick;
    // These make three blocks of five. The first is a flat block of 10. The second is 10, 12, 9,
    // 30, 11, whose display frame is 30, farthest from the previous mean 10. The third is five
    // 20s.
    for (int v : {10, 10, 10, 10, 10, 10, 12, 9, 30, 11, 20, 20, 20, 20, 20})
        pick.push(frameAll(v));
    p->processInputBlock(pick.ring.data(), pick.pos, pick.count);
    p->processInputBlock(pick.ring.data(), pick.pos, pick.count);
    EXPECT_EQ(p->displayFrame().c[0], 30);
    p->processInputBlock(pick.ring.data(), pick.pos, pick.count);
    EXPECT_EQ(p->displayFrame().c[0], 20);    // the mean was 72 / 5 = 14: 20 is nearest, all equal
    for (int v : {-10, -12, -9, -30, -11, 10, 10, 10, 10, 10, 14, 6, 10, 10, 10})
        pick.push(frameAll(v));
    p->processInputBlock(pick.ring.data(), pick.pos, pick.count);
    // Against the mean 20 of the block before, -30 lies farthest.
    EXPECT_EQ(p->displayFrame().c[0], -30);
    p->processInputBlock(pick.ring.data(), pick.pos, pick.count);
    EXPECT_EQ(p->displayFrame().c[0], 10);
    p->processInputBlock(pick.ring.data(), pick.pos, pick.count);
    EXPECT_EQ(p->displayFrame().c[0], 14);    // a tie against mean 10 keeps the earlier frame

    auto d = makePath();
    Feed der;
    for (int f = 0; f < 5; ++f) {
        RawFrame r{};
        r.w[1] = 5;
        r.w[2] = -2;
        der.push(r);
    }
    // With word 1 = 5 and word 2 = -2, the expected columns match c2 = w2 - w1 = -7, c3 = -(w1 +
    // w2)/2 = -1.5 cut to -1, c4 = w1 - w2/2 = 6, and c5 = w2 - w1/2 = -4.5 cut to -4.
    d->processInputBlock(der.ring.data(), der.pos, der.count);
    EXPECT_EQ(d->displayFrame().c[2], -7);
    EXPECT_EQ(d->displayFrame().c[3], -1);
    EXPECT_EQ(d->displayFrame().c[4], 6);
    EXPECT_EQ(d->displayFrame().c[5], -4);
}

TEST(SignalPath, ChestLeadCorrectionAndModelWithoutElectrodes)
{
    auto sp = makePath();
    sp->useCnr = true;
    Feed in;
    RawFrame r{};
    r.w[1] = 100;
    r.w[2] = -200;
    for (int v = 3; v < 9; ++v)
        r.w[v] = 50;
    for (int f = 0; f < 5; ++f)
        in.push(r);
    sp->processInputBlock(in.ring.data(), in.pos, in.count);
    // With useCnr the first chest column matches 50 - (100 - 200)/3 = 83.3, cut to 83, while the
    // raw frame keeps 50.
    EXPECT_EQ(sp->processed(0).c[6], 83);
    EXPECT_EQ(sp->raw(0).w[3], 50);

    sp->deviceType = 10;
    for (int f = 0; f < 5; ++f)
        in.push(r);
    sp->processInputBlock(in.ring.data(), in.pos, in.count);
    // With deviceType 10, columns 6, 8, 9 and 11 are 0, while column 7 is still corrected to 83.
    for (int col : {6, 8, 9, 11})
        EXPECT_EQ(sp->processed(5).c[col], 0) << col;
    EXPECT_EQ(sp->processed(5).c[7], 83);
}

TEST(SignalPath, NormalisationKeepsEveryFrameInOrder)
{
    auto sp = makePath(8200);
    Feed in;
    for (int k = 0; k < 10000; ++k) {
        RawFrame r{};
        r.w[1] = k;
        in.push(r);
        in.drain(*sp);
    }
    // 10000 frames pass through an 8200-frame ring; normalisation puts the oldest kept frame,
    // 10000 - 8200 = 1800, at index 0 and the newest at 8199.
    sp->normalizeRecording();
    EXPECT_EQ(sp->raw(0).w[1], 1800);
    EXPECT_EQ(sp->raw(8199).w[1], 9999);
    EXPECT_EQ(sp->rawCount(), 8200);
    EXPECT_EQ(sp->processedCount(), 8200);

    auto flat = makePath(8200);
    Feed f;
    for (int k = 0; k < 3000; ++k) {
        f.push(frameAll(400));
        f.drain(*flat);
    }
    flat->normalizeRecording();
    // A constant input is zero after normalisation, and a second call finds nothing more to
    // remove.
    for (int k = 0; k < 3000; ++k)
        ASSERT_EQ(flat->processed(k).c[0], 0) << k;
    flat->normalizeRecording();   // a second call changes nothing
    EXPECT_EQ(flat->processed(0).c[0], 0);

    // The length the ring was filled with counts, not today's setting, which
    // the collection-length button has meanwhile made 8200.
    auto full = makePath(90000);
    Feed g;
    for (int k = 0; k < 90000; ++k) {
        RawFrame r{};
        r.w[1] = k;
        g.push(r);
        g.drain(*full);
    }
    // RecordLength is a global setting, so it is restored at once and later tests see the old
    // value.
    const int savedLength = RecordLength;
    RecordLength = 8200;
    full->normalizeRecording();
    RecordLength = savedLength;
    EXPECT_EQ(full->rawCount(), 90000);
    EXPECT_EQ(full->processedCount(), 90000);
    EXPECT_EQ(full->raw(0).w[1], 0);
    EXPECT_EQ(full->raw(8200).w[1], 8200);
    EXPECT_EQ(full->raw(89999).w[1], 89999);

    // A negative mean of -400.4 gives the offset -400, nearest, not -401 as
    // flooring would: the block after it keeps its 0.4.
    auto negative = makePath(8200);
    Feed n;
    for (int k = 0; k < 1200; ++k) {
        // Frames 0 and 1 of each five are -401 and the rest -400, a block mean of -400.4. With
        // offset -400, the -100 frames give 300, frame 0 gives -1 and frame 2 gives 0.
        n.push(frameAll(k % 5 < 2 ? -401 : -400));
        n.drain(*negative);
    }
    for (int k = 0; k < 5; ++k) {
        n.push(frameAll(-100));
        n.drain(*negative);
    }
    negative->normalizeRecording();
    for (int k = 1200; k < 1205; ++k)
        EXPECT_EQ(negative->processed(k).c[0], 300) << k;
    EXPECT_EQ(negative->processed(0).c[0], -1);
    EXPECT_EQ(negative->processed(2).c[0], 0);

    // Short recordings read nothing past their frames.
    auto shortRec = makePath(8200);
    Feed s;
    for (int k = 0; k < 50; ++k)
        s.push(frameAll(300));
    s.drain(*shortRec);
    shortRec->normalizeRecording();
    EXPECT_EQ(shortRec->processed(0).c[0], 0);
}

TEST(SignalPath, CoefficientFilesAndReprocessing)
{
    struct Case { QByteArray text; bool ok; bool order4; };
    // Nineteen numbers: gain 2, b[0] to b[8] as 1 to 9, then a[0] to a[7] ending in 0.1 and -0.2,
    // and one number more.
    QByteArray nineteen = "2 1 2 3 4 5 6 7 8 9 0 0 0 0 0 0 0.1 -0.2 1";
    const Case cases[] = {
        {nineteen, true, false},
        {"3 1 -4 6 -4 1 -0.0625 0.5 -1.5 2 0", true, true},
        {"3 1 -4 6 -4 1 -0.0625 0.5 -1.5 2 0 7 7 7 0", true, true},
        {"3 1 -4 6 -4 1 -0.9 3.9 -5.9 3.9 0", false, true},      // a pole on the unit circle
        {"1e300 1 -4 6 -4 1 -0.0625 0.5 -1.5 2 0", false, true},  // every output 0
        {"abc", false, false},
        {"3 1 -4 6 -4 1 -0.9 3.9 -5.9", false, false},
        {"0 1 -4 6 -4 1 -0.9 3.9 -5.9 3.9 0", false, false},
        {"3 1 -4 nan -4 1 -0.9 3.9 -5.9 3.9 0", false, false},
        {"3 1 -4 6 -4 1 -0.9 3.9 1e4000 3.9 0", false, false},
    };
    for (const Case &c : cases) {
        FilterCoeffs g = DefaultFilterHPCoeffs;
        QString why;
        EXPECT_EQ(parseFilterFile(c.text, &g, &why), c.ok) << c.text.constData();
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty());
            // A rejected file leaves the coefficients as they were and gives a reason.
            EXPECT_EQ(g, DefaultFilterHPCoeffs);
        } else if (c.order4) {
            EXPECT_EQ(g.gain, 3);
            EXPECT_EQ(g.b[0], 0);
            EXPECT_EQ(g.a[3], 0);
            EXPECT_EQ(g.b[4], 1);
            EXPECT_EQ(g.a[7], 2.0L);
        } else {
            EXPECT_EQ(g.b[8], 9);
            EXPECT_EQ(g.a[7], -0.2L);
        }
    }

    const QString dir = testenv::freshDir() + QLatin1Char('/');
    QFile bad(dir + QStringLiteral("filterlp.txt"));
    bad.open(QIODevice::WriteOnly);
    bad.write("abc");
    bad.close();
    auto sp = makePath();
    // An unreadable filterlp.txt is named in the returned error, and the low-pass keeps
    // DefaultFilter35Coeffs.
    const QString err = sp->loadFilterFiles(dir);
    EXPECT_TRUE(err.contains(QStringLiteral("filterlp.txt")));
    EXPECT_EQ(sp->coeffs[LowPass], DefaultFilter35Coeffs);

    // Twelve frames reprocess into fifteen, the last three from the filler.
    std::vector<RawFrame> frames(12);
    for (int k = 0; k < 12; ++k)
        frames[size_t(k)] = frameAll(k);
    sp->loadRaw(frames.data(), 12, frameAll(77));
    // Processed values equal the raw ones here, and the twelve frames round up to three whole
    // blocks of five.
    sp->reprocessRecording(dir);
    EXPECT_EQ(sp->processedCount(), 15);
    EXPECT_EQ(sp->processed(11).c[0], 11);
    for (int k = 12; k < 15; ++k)
        EXPECT_EQ(sp->processed(k).c[0], 77);
}

// A live run whose frame count is no multiple of five is rebuilt frame for
// frame: the slot after its last frame belongs to an earlier, longer run.
TEST(SignalPath, ReprocessingALiveRunAddsNoFrameOfAnEarlierRun)
{
    // The earlier run leaves 999 in every slot, including slot 8193, the one just after the live
    // run's last frame.
    auto sp = makePath(8200);
    Feed earlier;
    for (int k = 0; k < 8200; ++k)
        earlier.push(frameAll(999));
    earlier.drain(*sp);
    ASSERT_EQ(sp->raw(8193).w[1], 999);

    sp->resetRings(8200);
    Feed in;
    for (int k = 0; k < 8193; ++k)
        in.push(frameAll(k));
    in.drain(*sp);
    // drain handles 8190 frames in blocks, and processInputTail takes the last three.
    ASSERT_EQ(sp->processInputTail(in.ring.data(), in.pos, in.count), 3);
    ASSERT_EQ(sp->rawCount(), 8193);
    const QString none = testenv::freshDir() + QLatin1Char('/');
    // The directory has no filter files.
    sp->reprocessRecording(none);
    // There must be exactly 8193 processed frames, each equal to its index, with no block padded
    // with the earlier run's 999.
    EXPECT_EQ(sp->processedCount(), 8193);
    int wrong = 0;
    for (int k = 0; k < 8193; ++k)
        wrong += sp->processed(k).c[0] != k;
    EXPECT_EQ(wrong, 0);
}

// A wrapped ring rebuilt by a filter change before it was put in order: the
// rebuild keeps the recording's order and the next normalisation puts frame 0
// at the oldest frame kept, in both rings.
TEST(SignalPath, ReprocessingAWrappedRingKeepsTheRecordingOrder)
{
    auto sp = makePath(8200);
    Feed in;
    // 8400 frames through an 8200-frame ring overwrite the first 200.
    for (int k = 0; k < 8400; ++k) {
        RawFrame r{};
        r.w[1] = k;
        in.push(r);
        in.drain(*sp);
    }
    ASSERT_EQ(sp->rawCount(), 8200);
    const QString none = testenv::freshDir() + QLatin1Char('/');
    sp->reprocessRecording(none);
    // Reprocessed processed frame k stands for raw frame 200 + k already.
    EXPECT_EQ(sp->processed(0).c[0], 200);
    EXPECT_EQ(sp->processed(8199).c[0], 8399);
    sp->normalizeRecording();
    int wrong = 0;
    for (int k = 0; k < 8200; ++k)
        wrong += sp->raw(k).w[1] != 200 + k;
    EXPECT_EQ(wrong, 0) << "raw frame 0 holds " << sp->raw(0).w[1];
    EXPECT_EQ(sp->rawCount(), 8200);
    // Processed and raw stay frame for frame (a constant offset apart).
    const int offset = sp->raw(0).w[1] - sp->processed(0).c[0];
    wrong = 0;
    for (int k = 0; k < 8200; ++k)
        wrong += sp->raw(k).w[1] - sp->processed(k).c[0] != offset;
    EXPECT_EQ(wrong, 0);

    // Reprocessed twice, then normalised: still in order.
    auto twice = makePath(8200);
    Feed t;
    // 9001 frames leave one frame in the feed, so 9000 reach the ring and the oldest kept is 9000
    // - 8200 = 800.
    for (int k = 0; k < 9001; ++k) {
        RawFrame r{};
        r.w[1] = k;
        t.push(r);
        t.drain(*twice);
    }
    twice->reprocessRecording(none);
    twice->reprocessRecording(none);
    twice->normalizeRecording();
    EXPECT_EQ(twice->raw(0).w[1], 9000 - 8200);
    EXPECT_EQ(twice->raw(8199).w[1], 8999);
    // A reprocess after normalising changes no order either.
    twice->reprocessRecording(none);
    twice->normalizeRecording();
    EXPECT_EQ(twice->raw(0).w[1], 800);
    EXPECT_EQ(twice->processed(0).c[0] - twice->processed(8199).c[0], 800 - 8999);
}

TEST(SignalPath, UnstableFilterRecovers)
{
    FilterCoeffs c{};
    c.gain = 1;
    c.b[8] = 1;
    // A feedback coefficient of 1e300 makes the filter blow up; after 200 steps the output may
    // only be 0 or one of the int32 limits.
    c.a[7] = 1e300L;
    IirState st;
    int32_t out = 0;
    for (int i = 0; i < 200; ++i)
        out = iirStep(c, st, 1000);
    EXPECT_TRUE(out == 0 || out == INT32_MAX || out == INT32_MIN);
    FilterCoeffs huge{};
    huge.gain = 1e-12L;
    huge.b[8] = 1;
    IirState s2;
    // 5 over a gain of 1e-12 is far above INT32_MAX and is clamped to it.
    EXPECT_EQ(iirStep(huge, s2, 5), INT32_MAX);
}
