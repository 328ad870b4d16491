// Blood-pressure readings on a fake clock: the ergometer's command sequences,
// the pollers' 57-s limit, the schedule of automatic readings, the reading
// before the start and the typed-in entry.
#include "stress/bloodpressure.h"
#include "stress/stressengine.h"

#include <gtest/gtest.h>
#include <functional>
#include <optional>

using namespace sirmon;

namespace {

// An ergometer that answers at once: its replies follow the fake clock.
class FakeErgometer : public BpErgometerLink
{
public:
    // Holds a reference to the window's clock, so each recorded send time and each call of
    // `reading` sees the fake time as the test moves it.
    explicit FakeErgometer(const std::int64_t &clock) : m_clock(clock) {}
    bool portOpen() const override { return open; }
    int ergoType() const override { return type; }
    // Answers each queued command at once and returns its index in `results` as the ticket, so
    // ticketResult reads the answer stored here. BS is acknowledged only while `ackBs` is set, BQ
    // and BM always; BR stores the pair that `reading` gives for the current time as the
    // ergometer's values, and its own result stays 0.
    std::int64_t queueCommand(const QByteArray &command, int sends) override
    {
        sent.push_back(command);
        sentAt.push_back(m_clock);
        sendCounts.push_back(sends);
        const std::int64_t ticket = std::int64_t(results.size());
        int result = 0;
        if (command.endsWith(",BS\r"))
            result = ackBs ? Ack : 0;
        else if (command.endsWith(",BQ\r") || command.endsWith(",BM\r"))
            result = Ack;
        else if (command.endsWith(",BR\r") && reading)
            if (auto v = reading(m_clock))
                setReading(v->first, v->second);
        results.push_back(result);
        return ticket;
    }
    int ticketResult(std::int64_t t) const override { return results[size_t(t)]; }
    // Direct commands are logged with their time but get no ticket, no send count and no result;
    // an unset answer or a 999 leaves the previous value in place.
    void sendDirect(const QByteArray &command) override
    {
        sent.push_back(command);
        sentAt.push_back(m_clock);
        // The P10 answers "O<sys>" and "U<dia>"; 999 is no value.
        if (command == "O\r" && p10Systolic && *p10Systolic != 999)
            sys = *p10Systolic;
        if (command == "U\r" && p10Diastolic && *p10Diastolic != 999)
            dia = *p10Diastolic;
    }
    int systolic() const override { return sys; }
    int diastolic() const override { return dia; }
    void setReading(int s, int d) override
    {
        sys = s;
        dia = d;
    }
    bool bpStale() const override { return stale; }
    void setBpStale(bool s) override { stale = s; }

    // Counts exact matches, terminator included, e.g. count("O\r").
    int count(const QByteArray &command) const { return int(std::count(sent.begin(), sent.end(), command)); }

    bool open = true;
    int type = 0;
    bool ackBs = true;
    // The Lode's answer to BR at a time: a value pair, or nothing.
    std::function<std::optional<std::pair<int, int>>(std::int64_t)> reading;
    std::optional<int> p10Systolic, p10Diastolic;
    // -1 until a BR answer or a P10 reply sets them.
    int sys = -1, dia = -1;
    // Starts stale; only setBpStale changes it.
    bool stale = true;
    std::vector<QByteArray> sent;
    std::vector<std::int64_t> sentAt;
    // Only queued commands add to this and to `results`, so these two run parallel to the tickets,
    // while `sent` and `sentAt` also hold direct commands.
    std::vector<int> sendCounts;
    std::vector<int> results;

private:
    const std::int64_t &m_clock;
};

// Time here is only `clock`, moved by the test or by the waits the class under test asks for; the
// test's elapsed time is counted from `startTick`.
class FakeWindow : public BloodPressureView
{
public:
    std::int64_t now() const override { return clock; }
    bool testRunning() const override { return running; }
    std::int64_t testElapsedMs() const override { return clock - startTick; }
    // Moving the start up to now keeps the elapsed time at zero for as long as the class keeps
    // calling this.
    void holdTestClock() override { startTick = clock; }
    bool automaticWanted() const override { return wanted; }
    void setAutomaticWanted(bool on) override { wanted = on; }
    void setStartButtonEnabled(bool on) override { buttonEnabled = on; }
    // The first poll is due 3000 ms after the timer starts; advance moves later ones on in 3000-ms
    // steps.
    void startPollTimer() override
    {
        timerOn = true;
        timerDue = clock + 3000;
    }
    void stopPollTimer() override { timerOn = false; }
    void showReading(int seconds, int s, int d) override { shown.push_back({std::int16_t(seconds), std::int16_t(s), std::int16_t(d)}); }
    void showNotice() override { notice = true; }
    void closeNotice() override { notice = false; }
    // At least 1 ms, so a wait of zero still moves the clock and a loop that waits on time ends.
    void pumpWait(int ms) override { advance(std::max(ms, 1)); }
    // One step: if the condition is not met yet, the clock jumps the whole `ms` at once and the
    // condition is checked again, so a wait ends either met or after exactly `ms`.
    bool pumpUntil(const std::function<bool()> &done, int ms) override
    {
        if (!done())
            advance(ms);
        return done();
    }
    // Fires the poll timer at most once per call, even if several periods pass: advancing 7000 ms
    // from a due time 3000 ms ahead fires once and leaves the next due time 6000 ms from the old
    // clock, already past, so the next call fires again.
    void advance(int ms)
    {
        clock += ms;
        if (timerOn && clock >= timerDue && onTimer) {
            timerDue += 3000;
            onTimer();
        }
    }

    // Both start at 1,000,000 ms, so the elapsed time starts at zero and the tests can write
    // absolute times as offsets from it.
    std::int64_t clock = 1000000;
    std::int64_t startTick = 1000000;
    bool running = true;
    bool wanted = true;
    bool buttonEnabled = true;
    bool timerOn = false;
    std::int64_t timerDue = 0;
    bool notice = false;
    std::function<void()> onTimer;
    std::vector<BpReading> shown;
};

// Passes the engine's blood-pressure call on each tick to the reading under test, so protocol
// ticks drive the automatic schedule; `bp` must be set before the engine ticks, which SetUp does.
class TickHost : public StressHost
{
public:
    BloodPressure *bp = nullptr;
    void sendErgometerLoad(int) override {}
    void storeSnapshot(int, int) override {}
    void bloodPressureTick(int e) override { bp->tick(e); }
};

// Members are built in declaration order: the window before the ergometer that reads its clock,
// the ergometer before the reading that uses it, the host before the engine.
class BpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.bp = &bp;
        // Queued Lode commands carry this address as their prefix, as in "1,BQ\r".
        engine.program.address = QStringLiteral("1");
        bp.attach(win, engine);
        // The poll timer calls back into the reading, so moving the clock past a due time polls
        // the ergometer.
        win.onTimer = [this] { bp.pollBloodPressure(); };
    }
    // Runs protocol ticks first..last, the clock one second per tick.
    void runTicks(int first, int last)
    {
        for (int k = first; k <= last; ++k) {
            // Sets the clock so that the elapsed time is exactly k seconds when the engine ticks.
            win.clock = win.startTick + std::int64_t(k) * 1000;
            engine.tick(std::int64_t(k) * 1000);
            tickOf.push_back(k);
        }
    }
    // Ticks at which a reading was started (its BS went out).
    std::vector<int> startTicks() const
    {
        // Integer division puts a BS sent partway through a second on that second's tick: 151,400
        // ms after the start gives 151.
        std::vector<int> t;
        for (size_t i = 0; i < ergo.sent.size(); ++i)
            if (ergo.sent[i].endsWith(",BS\r"))
                t.push_back(int((ergo.sentAt[i] - win.startTick) / 1000));
        return t;
    }

    FakeWindow win;
    FakeErgometer ergo{win.clock};
    StressBloodPressure bp{ergo};
    TickHost host;
    StressEngine engine{host};
    std::vector<int> tickOf;
};

} // namespace

// Every case clears the send log and the readings but keeps the same engine, counts ticks from 1
// again, and expects the ticks at which BS went out.
TEST_F(BpTest, ScheduleStartsReadingsOnTime)
{
    struct Case
    {
        const char *what;
        int bp, loadInterval;
        int recoveryAt;             // 0: none
        int readingMs;              // how long the ergometer measures
        int ticks;
        std::vector<int> starts;
    };
    const std::vector<Case> cases{
        {"every stage", -1, 180, 0, 5000, 520, {151, 332, 513}},
        {"every 2 minutes", 2, 180, 0, 5000, 370, {121, 242, 363}},
        {"recovery pulls the next one in", -1, 180, 200, 5000, 240, {151, 230}},
        {"expired during a long reading", -1, 40, 0, 50000, 70, {11, 62}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ergo.sent.clear();
        ergo.sentAt.clear();
        bp.clear();
        engine.program.bloodPressureEvery = c.bp;
        engine.program.loadInterval = engine.program.stageInterval = c.loadInterval;
        engine.program.recoveryInterval = 60;
        engine.program.inRecovery = false;
        engine.program.stageSeconds = 0;
        bp.scheduleStart(c.bp);
        std::int64_t bsAt = 0;
        // The values come `readingMs` after the latest BS, found by scanning the log backwards;
        // before that BR gets nothing.
        ergo.reading = [&](std::int64_t t) -> std::optional<std::pair<int, int>> {
            for (size_t i = ergo.sent.size(); i-- > 0;)
                if (ergo.sent[i].endsWith(",BS\r")) {
                    bsAt = ergo.sentAt[i];
                    break;
                }
            if (t >= bsAt + c.readingMs)
                return std::pair{120, 80};
            return std::nullopt;
        };
        // Recovery starts between two runs of ticks, and the reading is told of it before the
        // first recovery tick.
        if (c.recoveryAt) {
            runTicks(1, c.recoveryAt - 1);
            engine.program.recoveryInterval = 60;
            engine.startRecovery(std::int64_t(c.recoveryAt) * 1000);
            bp.recoveryStarted();
            runTicks(c.recoveryAt, c.ticks);
        } else {
            runTicks(1, c.ticks);
        }
        EXPECT_EQ(startTicks(), c.starts);
    }
}

TEST_F(BpTest, LodeReadingSequence)
{
    // The measurement gives nothing for 20 s, then 130/85.
    ergo.reading = [&](std::int64_t t) -> std::optional<std::pair<int, int>> {
        // The start comes at 30 s, so the pair turns from 0/0 to 130/85 at 50 s elapsed, the time
        // stored with the reading.
        if (t < win.startTick + 20000 + 30000)
            return std::pair{0, 0};
        return std::pair{130, 85};
    };
    win.clock = win.startTick + 30000;
    bp.startNow();
    EXPECT_EQ(ergo.sent, (std::vector<QByteArray>{"1,BQ\r", "1,BM\r", "1,BR\r", "1,BS\r"}));
    EXPECT_EQ(ergo.sendCounts, (std::vector<int>{2, 2, 1, 2}));
    EXPECT_TRUE(bp.inProgress());
    EXPECT_FALSE(win.buttonEnabled);
    EXPECT_FALSE(ergo.bpStale());

    // One poll per second, stopping as soon as the reading ends; 60 only caps the loop.
    for (int k = 31; k <= 60 && bp.inProgress(); ++k) {
        win.clock = win.startTick + std::int64_t(k) * 1000;
        bp.tick(k * 1000);
    }
    EXPECT_FALSE(bp.inProgress());
    EXPECT_TRUE(win.buttonEnabled);
    ASSERT_EQ(bp.readings().size(), 1u);
    EXPECT_EQ(bp.readings()[0].systolic, 130);
    EXPECT_EQ(bp.readings()[0].diastolic, 85);
    EXPECT_EQ(bp.readings()[0].seconds, 50);
    EXPECT_EQ(win.shown, bp.readings());
    // The preparation commands go only before the first reading.
    ergo.sent.clear();
    // With BS left unacknowledged the reading never starts: the button stays enabled, the values
    // are stale again and no entry is added.
    ergo.ackBs = false;
    bp.startNow();
    EXPECT_EQ(ergo.sent, (std::vector<QByteArray>{"1,BR\r", "1,BS\r"}));
    EXPECT_FALSE(bp.inProgress());
    EXPECT_TRUE(win.buttonEnabled);
    EXPECT_TRUE(ergo.bpStale());
    EXPECT_EQ(bp.readings().size(), 1u);
}

TEST_F(BpTest, LodeReadingWithoutAValueEndsAfter57Seconds)
{
    struct Case { const char *what; std::optional<std::pair<int, int>> answer; };
    for (const Case &c : {Case{"999 is no value", std::pair{999, 80}}, Case{"silence", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        bp.clear();
        // Every BR gets the same answer, so only the time limit can end the reading.
        ergo.reading = [&](std::int64_t) { return c.answer; };
        const std::int64_t started = win.clock;
        bp.startNow();
        ASSERT_TRUE(bp.inProgress());
        int k = 0;
        // The cap of 100 polls stops the loop if the reading never ends.
        while (bp.inProgress() && k < 100) {
            ++k;
            win.clock = started + std::int64_t(k) * 1000;
            bp.tick(0);
        }
        // The first poll that ends more than 57,000 ms after the start (a
        // Lode poll itself waits up to 450 ms for its answer).
        EXPECT_GE(k, 57);
        EXPECT_LE(k, 58);
        EXPECT_TRUE(bp.readings().empty());
        EXPECT_TRUE(win.buttonEnabled);
        EXPECT_TRUE(win.shown.empty());
    }
}

TEST_F(BpTest, ErgolineP10Reading)
{
    // Type 4 takes the P10 path through sendDirect; a systolic of 999 leaves the O reply without a
    // value.
    ergo.type = 4;
    ergo.p10Systolic = 999;
    const std::int64_t started = win.clock;
    bp.startNow();
    EXPECT_EQ(ergo.sent, (std::vector<QByteArray>{"S\r", "S\r"}));
    // The second S goes 150 ms after the first on the fake clock.
    EXPECT_EQ(ergo.sentAt[1] - ergo.sentAt[0], 150);
    ergo.sent.clear();
    int polls = 0;
    while (bp.inProgress()) {
        ++polls;
        win.clock = started + std::int64_t(polls) * 1000;
        bp.tick(0);
    }
    // Without a systolic value each poll sends only O, never U, until the time limit ends the
    // reading at the 58th poll.
    EXPECT_EQ(polls, 58);
    EXPECT_EQ(ergo.count("O\r"), 58);
    EXPECT_EQ(int(ergo.sent.size()), 58);
    EXPECT_TRUE(bp.readings().empty());

    // With both values set, the reading ends within four ticks at the same instant: one O, one U,
    // and the pair is stored.
    ergo.p10Systolic = 125;
    ergo.p10Diastolic = 85;
    ergo.sent.clear();
    bp.startNow();
    for (int k = 0; k < 4 && bp.inProgress(); ++k)
        bp.tick(0);
    EXPECT_EQ(ergo.sent, (std::vector<QByteArray>{"S\r", "S\r", "O\r", "U\r"}));
    ASSERT_EQ(bp.readings().size(), 1u);
    EXPECT_EQ(bp.readings()[0].systolic, 125);
    EXPECT_EQ(bp.readings()[0].diastolic, 85);
}

TEST_F(BpTest, ReadingBeforeTheStartHoldsTheTestClock)
{
    // Before the test runs, initialReading waits on the fake clock through the window's waits, not
    // on protocol ticks.
    win.running = false;
    ergo.reading = [&](std::int64_t t) -> std::optional<std::pair<int, int>> {
        if (t < 1000000 + 10000)
            return std::nullopt;
        return std::pair{128, 82};
    };
    EXPECT_TRUE(bp.initialReading());
    EXPECT_FALSE(win.notice);
    EXPECT_FALSE(win.timerOn);
    // Only the reading's own waits move the clock here, so a clock past 10 s shows that the call
    // waited for the values.
    EXPECT_GE(win.clock, 1000000 + 10000);
    EXPECT_GT(win.startTick, 1000000 + 9000);   // held until the reading ended
    ASSERT_EQ(bp.readings().size(), 1u);
    EXPECT_EQ(bp.readings()[0], (BpReading{0, 128, 82}));
    EXPECT_TRUE(win.wanted);

    // No reading: automatic readings go off and the caller asks.
    bp.clear();
    ergo.ackBs = false;
    // With BS refused there is no reading; the call returns false and turns automatic readings
    // off.
    EXPECT_FALSE(bp.initialReading());
    EXPECT_FALSE(win.wanted);
    EXPECT_FALSE(win.notice);
}

TEST_F(BpTest, TypedEntry)
{
    struct Keys { const char *digits; const char *text; };
    for (const Keys k : {Keys{"13090", "130/90"}, Keys{"9560", "95/60"}, Keys{"120110", "120/110"},
                         Keys{"120907", "120/90"}, Keys{"1x3", "13"}}) {
        QString text;
        for (const char *d = k.digits; *d; ++d)
            text = bpEntryKey(text, QLatin1Char(*d));
        EXPECT_EQ(text, QString::fromLatin1(k.text)) << k.digits;
    }
    // Backspace after the slash takes the slash and the digit before it.
    EXPECT_EQ(bpEntryBackspace(QStringLiteral("130/")), QStringLiteral("13"));
    EXPECT_EQ(bpEntryBackspace(QStringLiteral("130/9")), QStringLiteral("130/"));

    struct Parse { const char *text; int sys, dia; };
    // Where the systolic is refused both parts come back 0; where only the diastolic is, as with
    // 90/130 or an empty one, the systolic is kept.
    for (const Parse p : {Parse{"130/90", 130, 90}, Parse{"90/130", 90, 0}, Parse{"12", 0, 0}, Parse{"450/90", 0, 0},
                          Parse{"x/80", 0, 0}, Parse{"120/", 120, 0}}) {
        const auto [s, d] = parseBpEntry(QString::fromLatin1(p.text));
        EXPECT_EQ(s, p.sys) << p.text;
        EXPECT_EQ(d, p.dia) << p.text;
    }

    // 61.5 s elapsed is stored as 61 s.
    win.clock = win.startTick + 61500;
    bp.storeManual(QStringLiteral("130/90"));
    EXPECT_EQ(bp.readings().back(), (BpReading{61, 130, 90}));
    bp.storeManual(QString());
    EXPECT_EQ(bp.readings().size(), 1u);
    // The test expects Capacity to be 500 and a further entry to be dropped rather than replace
    // the last.
    for (int i = 1; i < StressBloodPressure::Capacity; ++i)
        bp.storeManual(QStringLiteral("120/80"));
    EXPECT_EQ(bp.readings().size(), 500u);
    bp.storeManual(QStringLiteral("140/95"));
    EXPECT_EQ(bp.readings().size(), 500u);
    EXPECT_EQ(bp.readings().back(), (BpReading{61, 120, 80}));
}

// What a cuff cannot have measured is refused: the reading waits on for a
// sound pair and ends without an entry when none comes.
TEST_F(BpTest, ImplausibleValuesAreNotStored)
{
    struct Case { int sys, dia; bool kept; };
    // The kept pairs mark the edges the table pins: systolic 40 to 300, diastolic from 20 and
    // below the systolic; each refused pair lies just past one of these or far out.
    for (const Case c : {Case{1000, 2000, false}, Case{32767, 100, false}, Case{500, 600, false},
                         Case{301, 90, false}, Case{39, 25, false}, Case{120, 19, false}, Case{90, 90, false},
                         Case{300, 20, true}, Case{40, 20, true}, Case{230, 120, true}}) {
        SCOPED_TRACE(testing::Message() << c.sys << "/" << c.dia);
        EXPECT_EQ(plausibleCuffReading(c.sys, c.dia), c.kept);
        bp.clear();
        ergo.type = 4;   // the P10 reports up to three digits each
        ergo.p10Systolic = c.sys;
        ergo.p10Diastolic = c.dia;
        const std::int64_t started = win.clock;
        // The same pair goes through a whole P10 reading: a refused pair keeps it waiting until
        // the time limit, so nothing is stored or shown.
        bp.startNow();
        int polls = 0;
        while (bp.inProgress() && polls < 100) {
            ++polls;
            win.clock = started + std::int64_t(polls) * 1000;
            bp.tick(0);
        }
        EXPECT_EQ(bp.readings().size(), c.kept ? 1u : 0u);
        EXPECT_EQ(win.shown.empty(), !c.kept);
        // Cleared here so that the next case's check sees only its own readings.
        win.shown.clear();
    }
}
