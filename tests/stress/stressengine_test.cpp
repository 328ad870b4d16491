/*
 * Drives StressEngine through a host that records each load sent, snapshot, label, axis change and
 * notice, then checks those records for ramps, steps, manual corrections, recovery and a full
 * trend. EngineRun builds the engine on the host, loads a program, starts monitoring and resets
 * the protocol; tickTo then calls tick once per whole second, stamping the host's clock first so
 * each send carries the second it came from. The host's full-memory stop calls back into the
 * engine's stopTest while the engine is still running its tick.
 */
#include "stress/stressengine.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace sirmon;

namespace {

struct Send
{
    std::int64_t at;   // elapsed ms of the tick or call that sent it
    int watts;
    friend bool operator==(const Send &, const Send &) = default;
};

struct Snapshot
{
    int timeMs;
    int load;
    friend bool operator==(const Snapshot &, const Snapshot &) = default;
};

// Records what the engine does; the stop for a full memory runs the engine's
// stop as the window's stop button does.
struct RecordingHost : StressHost
{
    // Set by EngineRun so stopForFullMemory can call back into the engine.
    StressEngine *engine = nullptr;
    // Moved before each tick, so the start load sent during construction carries 0.
    std::int64_t now = 0;
    std::vector<Send> sends;
    std::vector<Snapshot> snapshots;
    std::vector<QString> pendingLabels;
    std::vector<double> axisMax;
    int manualShown = 0;
    std::vector<std::int64_t> recoveryNotices;
    int fullStops = 0;
    int logs = 0;

    void sendErgometerLoad(int watts) override { sends.push_back({now, watts}); }
    void storeSnapshot(int timeMs, int load) override { snapshots.push_back({timeMs, load}); }
    void showPendingManual(const QString &t) override { pendingLabels.push_back(t); }
    void showManualMode() override { ++manualShown; }
    void setTimeAxisMax(double m) override { axisMax.push_back(m); }
    void postRecoveryElapsed() override { recoveryNotices.push_back(now); }
    // This re-enters the engine from inside its own tick, so the full-trend test sees the stop's
    // sends follow recovery's within one tick.
    void stopForFullMemory(int e) override
    {
        ++fullStops;
        engine->stopTest(e);
    }
    void log(const QString &) override { ++logs; }

    // The loads sent at the tick of second `s`.
    std::vector<int> sentAt(int s) const
    {
        std::vector<int> w;
        for (const Send &x : sends)
            if (x.at == s * 1000LL)
                w.push_back(x.watts);
        return w;
    }
};

struct EngineRun
{
    RecordingHost host;
    // Declared after host, so the reference the engine takes is to a host already constructed.
    StressEngine engine{host};

    explicit EngineRun(const ErgoProgram &p)
    {
        host.engine = &engine;
        engine.program = p;
        engine.startMonitoring();
        engine.resetProtocol();
    }
    void tickTo(int lastSecond)
    {
        // Seconds continue from where the last call stopped, so tickTo(3) then tickTo(4) ticks 1,
        // 2, 3 and then only 4.
        for (int s = firstSecond; s <= lastSecond; ++s) {
            host.now = s * 1000LL;
            engine.tick(host.now);
        }
        firstSecond = lastSecond + 1;
    }
    // Second 0 belongs to the start, whose load is already sent before the first tick.
    int firstSecond = 1;
};

ErgoProgram ramp()
{
    // Continuous ramp of 25 W per 180 s from 50 W; loadMax 0 sets no maximum, as the steps test
    // shows.
    ErgoProgram p;
    p.loadStart = 50;
    p.loadIncrement = 25;
    p.stageInterval = p.loadInterval = 180;
    p.continuousLoad = true;
    p.loadMax = 0;
    p.loadHandIncrement = 5;
    p.recoveryLoad = 25;
    p.recoveryInterval = 60;
    return p;
}

ErgoProgram steps(int loadMax)
{
    // Stages of 60 s rising 25 W from 25 W, capped at loadMax unless it is 0.
    ErgoProgram p;
    p.loadStart = 25;
    p.loadIncrement = 25;
    p.stageInterval = p.loadInterval = 60;
    p.loadMax = loadMax;
    p.loadHandIncrement = 5;
    p.recoveryLoad = 25;
    p.recoveryInterval = 60;
    return p;
}

} // namespace

// Load = loadStart + S * 25 / 180, rounded halves to even, every ten seconds.
TEST(StressEngine, RampLoadsEveryTenSecondsRoundHalfToEven)
{
    EngineRun r(ramp());
    r.tickTo(640);
    // Second 90 gives 90 · 25 / 180 = 12.5, which rounds to 12, so 62 W; second 270 gives 37.5,
    // which rounds to 38, so 88 W.
    const std::map<int, int> expected = {
        {10, 51},  {20, 53},  {30, 54},  {40, 56},
        {90, 62},             // 12.5 -> 12
        {180, 75}, {270, 88}, // 37.5 -> 38
        {450, 112},           // 62.5 -> 62
        {630, 138},           // 87.5 -> 88
    };
    for (const auto &[s, w] : expected)
        EXPECT_EQ(r.host.sentAt(s), std::vector<int>{w}) << "S " << s;
    EXPECT_TRUE(r.host.sentAt(15).empty());
    EXPECT_TRUE(r.host.sentAt(181).empty());
    // The ramp's stage ends take snapshots but send nothing of their own.
    EXPECT_EQ(r.host.snapshots, (std::vector<Snapshot>{{180000, 75}, {360000, 100}, {540000, 125}}));

    // loadChange is indexed from 1: entry 1 is the start at second 0, then one entry per
    // ten-second ramp load, so 640 s give 1 + 64.
    ASSERT_GE(r.engine.loadCount, 5);
    const std::vector<StressEngine::LoadChange> first = {{0, 50}, {10, 51}, {20, 53}, {30, 54}, {40, 56}};
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(r.engine.loadChange(n), first[size_t(n - 1)]) << n;
    EXPECT_EQ(r.engine.loadCount, 1 + 64);   // the start and one per ten seconds
}

TEST(StressEngine, StepsStopRisingAtTheMaximumAndZeroMeansNone)
{
    struct Case
    {
        int loadMax;
        std::vector<Snapshot> snapshots;
        std::vector<int> sends;   // at 0, 60, 120, 180, 240 s
    };
    // Each stage end snapshots the load of the stage just ended and sends again even when the cap
    // keeps the load at 75.
    const Case cases[] = {
        {75, {{60000, 25}, {120000, 50}, {180000, 75}, {240000, 75}}, {25, 50, 75, 75, 75}},
        {0, {{60000, 25}, {120000, 50}, {180000, 75}, {240000, 100}}, {25, 50, 75, 100, 125}},
    };
    for (const Case &c : cases) {
        EngineRun r(steps(c.loadMax));
        r.tickTo(240);
        EXPECT_EQ(r.host.snapshots, c.snapshots) << c.loadMax;
        std::vector<int> sent;
        for (const Send &s : r.host.sends)
            sent.push_back(s.watts);
        EXPECT_EQ(sent, c.sends) << c.loadMax;
        for (size_t i = 0; i < r.host.sends.size(); ++i)
            EXPECT_EQ(r.host.sends[i].at, std::int64_t(i) * 60000) << c.loadMax;
    }
}

TEST(StressEngine, ManualClicksAddUpAndApplyAtTheSecondTickAfterTheLast)
{
    struct Case
    {
        const char *name;
        int clicksBefore4;
        int clicksBefore5;
        int appliedAt;
        int load;
        QString label;
    };
    const Case cases[] = {
        {"two clicks", 2, 0, 5, 35, QStringLiteral("+10 W")},
        {"a third click later", 2, 1, 6, 40, QStringLiteral("+15 W")},
    };
    for (const Case &c : cases) {
        EngineRun r(steps(0));
        // Clicks after tick 3 wait until tick 5; a third click after tick 4 pushes the apply to
        // tick 6, with 5 W a click on top of 25 W.
        r.tickTo(3);
        for (int i = 0; i < c.clicksBefore4; ++i)
            r.engine.manualClick(+1);
        r.tickTo(4);
        for (int i = 0; i < c.clicksBefore5; ++i)
            r.engine.manualClick(+1);
        EXPECT_EQ(r.host.pendingLabels.back(), c.label) << c.name;
        r.tickTo(c.appliedAt - 1);
        EXPECT_EQ(r.host.sends.size(), 1u) << c.name;   // only the start load so far
        EXPECT_EQ(r.host.manualShown, 0) << c.name;
        r.tickTo(c.appliedAt);
        EXPECT_EQ(r.host.sentAt(c.appliedAt), std::vector<int>{c.load}) << c.name;
        EXPECT_EQ(r.host.pendingLabels.back(), QStringLiteral("+0 W")) << c.name;
        EXPECT_TRUE(r.engine.manualMode) << c.name;
        EXPECT_EQ(r.host.manualShown, 1) << c.name;
    }
}

TEST(StressEngine, ManualCorrectionBelowZeroStopsAtZeroAndFreezesTheProtocol)
{
    // Steps: the stage end neither adds the increment nor clears the offset.
    ErgoProgram p = steps(0);
    // A -50 correction on a 25-W stage is clamped at 0 W, so only -25 is kept as manualOffset.
    p.loadHandIncrement = 50;
    EngineRun s(p);
    s.tickTo(1);
    s.engine.manualClick(-1);
    EXPECT_EQ(s.host.pendingLabels.back(), QStringLiteral("-50 W"));
    s.tickTo(3);
    EXPECT_EQ(s.host.sentAt(3), std::vector<int>{0});
    EXPECT_EQ(s.engine.program.manualOffset, -25);
    EXPECT_EQ(s.engine.program.currentLoad, 0);
    s.tickTo(120);
    EXPECT_EQ(s.host.sentAt(60), std::vector<int>{0});
    EXPECT_EQ(s.host.sentAt(120), std::vector<int>{0});
    EXPECT_EQ(s.engine.program.stageBase, 25);

    // Ramp: stageBase is no longer recomputed; a later "+" still applies.
    ErgoProgram q = ramp();
    q.loadHandIncrement = 10;
    EngineRun r(q);
    // The click after tick 30 is applied at tick 32 as 54 + 10; from then on the ramp no longer
    // raises the load.
    r.tickTo(30);   // 54 W
    r.engine.manualClick(+1);
    r.tickTo(100);
    EXPECT_EQ(r.host.sentAt(32), std::vector<int>{64});
    for (int t : {40, 50, 90, 100})
        EXPECT_EQ(r.host.sentAt(t), std::vector<int>{64}) << t;
    EXPECT_EQ(r.engine.program.stageBase, 54);
}

TEST(StressEngine, RecoveryLoadsRecreWAndPostsItsNoticeOnceAfterItsInterval)
{
    EngineRun r(steps(0));
    r.tickTo(125);   // stage 3: 75 W
    r.host.now = 125000;
    // Recovery snapshots stage 3's 75 W, records its start in seconds and sends 25 W; the notice
    // comes once, at 125 + 60 = 185 s.
    r.engine.startRecovery(125000);
    EXPECT_EQ(r.host.snapshots.back(), (Snapshot{125000, 75}));
    EXPECT_EQ(r.engine.program.recoveryStart, 125);
    EXPECT_TRUE(r.engine.program.inRecovery);
    EXPECT_EQ(r.host.sends.back(), (Send{125000, 25}));
    EXPECT_EQ(r.engine.loadChange(r.engine.loadCount), (StressEngine::LoadChange{125, 25}));
    r.tickTo(400);
    EXPECT_EQ(r.host.recoveryNotices, std::vector<std::int64_t>{185000});
    // Recovery stage ends keep the load.
    EXPECT_EQ(r.host.sentAt(245), std::vector<int>{25});
    EXPECT_EQ(r.engine.program.stageBase, 25);
}

TEST(StressEngine, FullTrendForcesRecoveryAndStopWithinItsArrays)
{
    EngineRun r(ramp());
    r.engine.liveHr = 90;
    // 5000 s fill the trend with 500 entries, one each ten seconds, without yet stopping.
    r.tickTo(5000);
    EXPECT_EQ(r.engine.trendCount, 500);
    EXPECT_EQ(r.engine.trendHr(500), 90);
    EXPECT_EQ(r.host.fullStops, 0);
    // The graphs' time axis doubled whenever the trend passed it.
    EXPECT_EQ(r.host.axisMax, (std::vector<double>{5, 10, 20, 40, 80, 160}));
    const size_t sendsBefore = r.host.sends.size();
    const size_t snapshotsBefore = r.host.snapshots.size();
    r.tickTo(5010);
    EXPECT_EQ(r.host.fullStops, 1);
    EXPECT_EQ(r.engine.trendCount, 500);
    EXPECT_EQ(r.engine.loadCount, StressEngine::loadChangeCapacity);
    EXPECT_EQ(r.host.logs, 1);
    // Ramp load at 5010, recovery 25 W, then the stop: 25 W again and 0.
    const std::vector<int> tail = {int(std::nearbyint(5010 * 25.0 / 180)) + 50, 25, 25, 0};
    ASSERT_EQ(r.host.sends.size(), sendsBefore + tail.size());
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(r.host.sends[sendsBefore + i].watts, tail[i]) << i;
    // Recovery's snapshot and the stop's.
    ASSERT_EQ(r.host.snapshots.size(), snapshotsBefore + 2);
    EXPECT_EQ(r.host.snapshots.back(), (Snapshot{5010000, 25}));
    EXPECT_EQ(r.engine.program.currentLoad, 0);
    EXPECT_EQ(r.engine.program.recoveryStart, 5010);
}

TEST(StressEngine, TrendEntriesTakeTheLiveValuesEveryTenSeconds)
{
    EngineRun r(steps(0));
    r.engine.liveHr = 72;
    r.engine.currentSt = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12};
    // Each ten-second entry copies liveHr and currentSt as they are at that tick, so the entry at
    // 20 s already has 131.
    r.tickTo(10);
    r.engine.liveHr = 131;
    r.tickTo(29);
    ASSERT_EQ(r.engine.trendCount, 2);
    EXPECT_EQ(r.engine.trendHr(1), 72);
    EXPECT_EQ(r.engine.trendHr(2), 131);
    EXPECT_EQ(r.engine.trendSt(1)[11], -12);
    EXPECT_EQ(r.engine.trendSt(2)[0], 1);
}

TEST(StressEngine, ElapsedAndCorrectionTexts)
{
    EXPECT_EQ(StressEngine::formatElapsed(0), QStringLiteral("0:00:00"));
    // Milliseconds are truncated: 59999 shows 59 s, and 3723010 ms is 1 h 2 min 3 s.
    EXPECT_EQ(StressEngine::formatElapsed(59999), QStringLiteral("0:00:59"));
    EXPECT_EQ(StressEngine::formatElapsed(3723010), QStringLiteral("1:02:03"));
    EXPECT_EQ(StressEngine::formatCorrection(0), QStringLiteral("+0 W"));
    EXPECT_EQ(StressEngine::formatCorrection(-5), QStringLiteral("-5 W"));
}
