// The stress window with a recorder of calls standing for the device and the
// program's parts; the clock is the test's, the waits are real.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/writescope.h"
#include "stress/bloodpressure.h"
#include "stress/stressrecordstore.h"
#include "tests/support/testdb.h"
#include "core/inifile.h"
#include "core/languagerules.h"
#include "core/ui/language.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/recorderlink.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresstestwindow.h"
#include "tests/support/programdir.h"
#include "tests/support/testenv.h"
#include "tests/support/waitedtimes.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtEndian>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <deque>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Records each call the window makes on the device and copies connect and streaming results into
// the shared RecorderLink, so the window sees what a device would report there.
struct FakeDevice : StressDevice
{
    // Read and written by nearly every override. SetUp points it at the fixture's link before any
    // window exists.
    RecorderLink *link = nullptr;
    // Set by make() after the window is built. startDeviceCollection and reportLinkLost call back
    // into it, so both need a window.
    StressTestWindow *form = nullptr;
    // Each connectDevice takes the front answer. Once the queue runs dry every further connect
    // succeeds, so {false, false, true} fails twice and then connects.
    std::deque<bool> connectResults;   // empty: connects
    bool alive = true;
    bool receiveOk = true;
    // The 64 KiB recording the window reads after collection. SetUp sets the QRS polarity byte to
    // 1, and single tests write further analysis fields into it.
    std::array<std::uint8_t, 65536> buffer{};
    int connects = 0, exerciseStarts = 0, stops = 0, collections = 0, statusQueries = 0, powerOffs = 0,
        lostReports = 0;
    // Times come from the object's own QElapsedTimer, not the test clock, so the spacing between
    // reconnect attempts is measured in real milliseconds.
    std::vector<qint64> connectTimes;
    // Runs before the connect result is chosen. A test can use it to post a second reconnect while
    // the first attempt is still under way.
    std::function<void()> onConnect;
    QElapsedTimer clock;

    FakeDevice() { clock.start(); }
    // Counts and times the call, runs the hook, then takes a queued result. It mirrors that result
    // into recorderStatus.connected and linkUp, which connected() and the window read back.
    bool connectDevice() override
    {
        ++connects;
        connectTimes.push_back(clock.elapsed());
        if (onConnect)
            onConnect();
        bool ok = true;
        if (!connectResults.empty()) {
            ok = connectResults.front();
            connectResults.pop_front();
        }
        link->recorderStatus.connected = ok ? 1 : 0;
        link->linkUp = ok;
        return ok;
    }
    bool connected() const override { return link->recorderStatus.connected != 0; }
    bool newProtocol() const override { return true; }
    // Sets the exerciseStreaming flag. The tests show the window refusing Escape and Kilépés while
    // this flag is 1.
    void startExerciseStreaming() override
    {
        ++exerciseStarts;
        link->recorderStatus.exerciseStreaming = 1;
    }
    void stopStreaming() override { ++stops; }
    // Marks the collection as sent and tells the window at once that it started, within the same
    // call. `form` must already be set.
    void startDeviceCollection() override
    {
        ++collections;
        link->collectionSent = true;
        form->deviceCollectionStarted();
    }
    void sendStatusQuery() override { ++statusQueries; }
    // With receiveOk false, fetching the analysis fails; the "analysis not fetched" case checks
    // that path.
    bool receiveRecording() override { return receiveOk; }
    const std::uint8_t *recordingBuffer() const override { return buffer.data(); }
    void powerOffDevice() override { ++powerOffs; }
    void resetRtpDecoder() override {}
    // Polled by the window's link watch. The reconnect test turns it false to make the watch call
    // reportLinkLost.
    bool linkAlive() const override { return alive; }
    // Clears streaming and posts ErgoReconnect to the window, which starts its reconnect attempts
    // through connectDevice.
    void reportLinkLost() override
    {
        ++lostReports;
        link->recorderStatus.exerciseStreaming = 0;
        postAppEvent(form, AppEvent::ErgoReconnect);
    }
};

// Keeps every load the window commands, in order. Tests compare the whole sequence, so a start
// followed by a take-back shows as {25, 0}.
struct FakeErgometer : ErgometerDriver
{
    std::vector<int> loads;
    int stops = 0, finals = 0;
    void setErgometerLoad(int w) override { loads.push_back(w); }
    void queueStop() override { ++stops; }
    void sendFinal() override { ++finals; }
};

// Counts each kind of record the window writes. Snapshots keep (time in ms, load) pairs, and
// storeOk decides what storeTest returns.
struct FakeRecords : StressRecords
{
    std::vector<std::pair<int, int>> snapshots;
    int analyses = 0, finals = 0, stores = 0, demoFixes = 0;
    bool storeOk = true;
    void storeAnalysisRecord(const std::uint8_t *, int) override { ++analyses; }
    void storeSnapshot(int t, int load) override { snapshots.push_back({t, load}); }
    void fixDemoSnapshots() override { ++demoFixes; }
    void writeFinalRecords(const StressEngine &) override { ++finals; }
    // Counts the attempt even when it then reports failure.
    bool storeTest(const StressEngine &, const QString &) override
    {
        ++stores;
        return storeOk;
    }
};

// Blood-pressure part whose "reading under way" flag the tests set directly. Its tick can pump
// events, so a test can watch whether protocol ticks overlap.
struct FakeBp : BloodPressure
{
    bool running = false;
    // A reading's poll that waits with events flowing, at one second.
    int waitAtMs = -1;
    std::function<void()> duringWait;
    std::vector<QString> trace;
    bool inProgress() const override { return running; }
    void giveUpReading() override { running = false; }
    // Logs entry and exit by whole second. In the second that matches waitAtMs it schedules
    // duringWait 50 ms ahead and pumps events for 450 ms inside the tick. A tick that ran during
    // that pump would show as a nested "enter". duringWait must be set whenever waitAtMs is 0 or
    // more.
    void tick(int elapsedMs) override
    {
        trace.push_back(QStringLiteral("enter %1").arg(elapsedMs / 1000));
        // Matches by whole seconds. For example, waitAtMs 3010 matches any elapsedMs from 3000 to
        // 3999.
        if (waitAtMs >= 0 && elapsedMs / 1000 == waitAtMs / 1000) {
            QTimer::singleShot(50, [this] { duringWait(); });
            pumpFor(450);
        }
        trace.push_back(QStringLiteral("leave %1").arg(elapsedMs / 1000));
    }
};

// Beat analyser that can return a fixed resting rate or defer to the program's own seeding, and
// can pin the live rate.
struct FakeBeats : BeatAnalyser
{
    int seeds = 0;
    int restHr = 70;
    bool seededDemo = false;
    bool realSeed = false;   // the program's seeding
    // Counts seedings and remembers the demo flag. It returns restHr (70) unless realSeed asks the
    // base class to read the recording.
    int seed(const std::uint8_t *a, int size, bool demo) override
    {
        ++seeds;
        seededDemo = demo;
        return realSeed ? BeatAnalyser::seed(a, size, demo) : restHr;
    }
    int measuredHr = 0;   // above 0: a detector that measures this rate every second
    // The base update runs first so the engine's live state advances. A positive measuredHr then
    // overwrites the rate it produced.
    void updateLive(StressEngine &engine) override
    {
        BeatAnalyser::updateLive(engine);
        if (measuredHr > 0)
            engine.liveHr = measuredHr;
    }
};

// Builds a StressTestWindow on the recorders above with a test-owned clock, and answers its
// dialogs from a queue.
class StressTestWindowTest : public ::testing::Test
{
protected:
    // Each test gets a fresh program directory. Every dialog is recorded; it is answered from
    // `answers` while that queue lasts, otherwise with its first button's result.
    void SetUp() override
    {
        testenv::useProgramDir(testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/'));
        setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.pop_front();
                return a;
            }
            return firstButtonResult(r.buttons);
        });
        GDTTimeOut = 5;
        device.link = &link;
        link.newFirmware = true;
        // Polarity 1 lets the analysis be accepted by default. The "not an exercise recorder" case
        // writes 0 here instead.
        device.buffer[StressTestWindow::qrsPolarityByte] = 1;
    }
    // Destroys the window first, while the fakes it points at still exist. Then it clears the
    // dialog handler, whose lambda captures this fixture.
    void TearDown() override
    {
        form.reset();
        setDialogHandler({});
    }

    // Each call replaces any earlier window. Records and blood pressure use the real parts when a
    // test sets them, otherwise the fakes. The window's time is clockMs, so protocol seconds
    // advance only when the test moves it.
    StressTestWindow &make()
    {
        StressTestWindow::Deps d;
        d.link = &link;
        d.device = &device;
        d.ergometer = &ergometer;
        // Null pointers select the fixture's own fakes.
        d.records = realRecords ? realRecords : &records;
        d.bp = realBp ? realBp : &bp;
        d.beats = &beats;
        d.clock = [this] { return clockMs; };
        // Counts start dialogs, optionally picks an ST point by index, and returns the test's
        // chosen answer without showing anything.
        d.runStartDialog = [this](StressStartDialog &s) {
            ++startDialogs;
            if (pickStPoint >= 0)
                s.stPointBox->setCurrentIndex(pickStPoint);
            return startAnswer;
        };
        d.demoAnalysis = [this](const QString &) { return demoAnalysis; };
        form = std::make_unique<StressTestWindow>(d);
        // Only now does a window exist for the device's callbacks.
        device.form = form.get();
        form->setTimerIntervals(5, 5);
        // Fixed protocol for every test: 25 W at the start, +25 W every 60 s, 5 W per manual
        // press, and 25 W for 60 s in recovery. The expected loads below follow from these
        // numbers.
        ErgoProgram &p = form->program();
        p.loadStart = 25;
        p.loadIncrement = 25;
        p.stageInterval = p.loadInterval = 60;
        p.loadHandIncrement = 5;
        p.recoveryLoad = 25;
        p.recoveryInterval = 60;
        p.stPoint = 25;
        return *form;
    }

    // Monitoring, then the recorder's collection and analysis with its state
    // going to `finalState`; returns when the start has ended either way.
    void startTest(int finalState = 7)
    {
        // Marks the realtime stream as live at the current clock, so the start sees data arriving
        // before the silence begins.
        StressTestWindow &f = *form;
        f.startEcg();
        link.realtimeDataSeen = true;
        link.lastRealtimeDataTick = clockMs;
        f.startTest();
        // The stream stops: after 800 ms of silence the recorder analyses.
        clockMs += 900;
        // A failure here returns only from this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(pumpUntil([&] { return link.analysisRunning; }, 2000));
        // The recorder's final state decides the start's outcome. The cases below treat 7 as a
        // finished analysis.
        link.recorderStatus.deviceState = finalState;
        // Its result is not checked, because failed starts also stop the progress timer and tests
        // inspect the outcome themselves.
        pumpUntil([&] { return !f.startProgressTimer->isActive(); }, 5000);
    }

    // Advances the protocol one tick at a time up to second `to`. Each tick's clock is set 10 ms
    // past the whole second.
    void runSeconds(int to)
    {
        StressTestWindow &f = *form;
        // The protocol's start on the test clock, worked out from the window's own elapsed time.
        const std::int64_t start = clockMs - f.elapsedMs();
        while (f.protocolTicks() < to) {
            const std::int64_t k = f.protocolTicks() + 1;
            // Example: after runSeconds(25) the clock stands at start + 25010, the time the stop
            // snapshot later carries.
            clockMs = start + k * 1000 + 10;
            // Restarting at 0 fires the tick at the next event-loop pass instead of waiting for
            // the timer's interval.
            f.protocolTimer->start(0);
            ASSERT_TRUE(pumpUntil([&] { return f.protocolTicks() >= k; }, 2000)) << k;
        }
    }

    // Texts of every dialog asked so far, in the order asked.
    std::vector<QString> texts() const
    {
        std::vector<QString> t;
        for (const DialogRequest &r : dialogs)
            t.push_back(r.text);
        return t;
    }

    // The window and the device both point into this link.
    RecorderLink link;
    FakeDevice device;
    FakeErgometer ergometer;
    FakeRecords records;
    FakeBp bp;
    FakeBeats beats;
    // Null means the fakes are used. Tests that set these must destroy the window before the real
    // parts go out of scope.
    StressRecords *realRecords = nullptr;
    BloodPressure *realBp = nullptr;
    // Declared last, so it is destroyed before the fakes and the link it holds pointers to.
    std::unique_ptr<StressTestWindow> form;
    std::int64_t clockMs = 1'000'000;
    int startAnswer = QDialog::Accepted;
    int startDialogs = 0;
    // -1 leaves the start dialog's ST point as it is.
    int pickStPoint = -1;
    // What the demo's analysis hook returns, whatever file name it is given.
    QByteArray demoAnalysis = QByteArray(12288, 1);
    std::vector<DialogRequest> dialogs;
    // Consumed front first, one answer per dialog; an empty queue falls back to the first button.
    std::deque<int> answers;
};

} // namespace

TEST_F(StressTestWindowTest, NoLinkAtStartStaysIdle)
{
    StressTestWindow &f = make();
    // A single failed connect is enough: the window asks nothing further and does not retry.
    device.connectResults = {false};
    f.startEcg();
    EXPECT_EQ(texts(), std::vector<QString>{MessageTable[MessageId::ConnectionError]});
    EXPECT_EQ(f.state(), StressState::Idle);
    EXPECT_TRUE(f.startEcgButton->isEnabled());
    EXPECT_FALSE(f.stopEcgButton->isEnabled());
    EXPECT_EQ(device.exerciseStarts, 0);
}

// The whole successful start: collection, status queries, the stored analysis, seeding, the start
// snapshot at 0 s and the first load.
TEST_F(StressTestWindowTest, StartRunsTheAnalysisThenTheProtocol)
{
    StressTestWindow &f = make();
    pickStPoint = 4;
    startTest();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(device.collections, 1);
    EXPECT_GE(device.statusQueries, 1);   // AT.ST until the state is 7
    EXPECT_EQ(records.analyses, 1);
    EXPECT_EQ(beats.seeds, 1);
    EXPECT_EQ(f.restHr, 70);
    EXPECT_EQ(records.snapshots, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(startDialogs, 1);
    EXPECT_EQ(f.program().stPoint, 35);    // "ST80" chosen in the start dialog
    EXPECT_EQ(f.state(), StressState::Running);
    EXPECT_TRUE(f.protocolTimer->isActive());
    EXPECT_EQ(device.exerciseStarts, 2);  // monitoring and the test
    // Only the start load went out; no protocol second has run yet to raise it.
    EXPECT_EQ(ergometer.loads, std::vector<int>{25});
    EXPECT_TRUE(f.stopTestButton->isEnabled());
    EXPECT_TRUE(f.recoveryButton->isEnabled());
    EXPECT_FALSE(f.startGauge->isVisible());
}

TEST_F(StressTestWindowTest, StreamedBeatsSetTheHeartRateLabels)
{
    // The analysis: V5, upright, threshold 200, resting rate 72.
    device.buffer[7142] = 1;
    device.buffer[7140] = 200;
    device.buffer[6126] = 72;
    device.buffer[7148] = 192;
    device.buffer[7150] = 232;
    // Seeds through the program's own seeding, so the resting rate comes from the buffer instead
    // of the fixed 70.
    beats.realSeed = true;
    StressTestWindow &f = make();
    startTest();
    ASSERT_EQ(f.state(), StressState::Running);
    // With a target of 150, a measured 100 shows as 100 / 150 = 66.7, which is shown as "67 %".
    f.program().targetHr = 150;
    EXPECT_EQ(link.inputRing.count, 0);
    // Triangular QRS on V5 every 300 frames (100 per minute).
    for (std::int64_t frame = 0; frame < 7000; ++frame) {
        std::int32_t fr[9] = {};
        // Past frame 150, d counts frames since the latest beat centre at 150, 450, 750 and so on.
        // dist is the distance to the nearest centre.
        const std::int64_t d = frame >= 150 ? (frame - 150) % 300 : 1000;
        const std::int64_t dist = std::min<std::int64_t>(d, 300 - d);
        // Example: frame 445 gives d 295 and dist 5, so channel 7 carries 1000 * 5 / 10 = 500, the
        // rising edge of the next peak.
        if (frame >= 140 && dist < 10)
            fr[7] = std::int32_t(1000 * (10 - dist) / 10);
        link.inputRing.appendFrame(fr);
        // Once the ring's count passes 4724, each frame posts EcgData and delivers it at once, so
        // the window takes in the stream while it is being filled.
        if (link.inputRing.count > 4724) {
            postAppEvent(&f, AppEvent::EcgData);
            QCoreApplication::sendPostedEvents(&f);
        }
    }
    // At 300 frames per beat and 100 beats a minute the stream runs at 500 frames a second.
    EXPECT_EQ(beats.detector().liveHr, 100);
    EXPECT_EQ(f.heartRateLabel->text(), QStringLiteral("100"));
    EXPECT_EQ(f.targetPercentLabel->text(), QStringLiteral("67 %"));
    // The stream goes on without beats: the rate stays shown for ten
    // seconds, then it is no longer a measurement.
    runSeconds(10);
    EXPECT_EQ(f.heartRateLabel->text(), QStringLiteral("100"));
    // From second 10 to 11 the last beat grows too old, and both labels fall back to "-".
    runSeconds(11);
    EXPECT_EQ(f.heartRateLabel->text(), QStringLiteral("-"));
    EXPECT_EQ(f.targetPercentLabel->text(), QStringLiteral("-"));
    // In recovery the percent refers to the resting rate. With no resting rate the label stays "-"
    // on both update paths below.
    f.program().inRecovery = true;
    f.restHr = 0;
    postAppEvent(&f, AppEvent::EcgData);
    QCoreApplication::sendPostedEvents(&f);
    // Calls the detector's averaging step directly, so the label path it drives is checked too.
    beats.detector().onAverages();
    EXPECT_EQ(f.targetPercentLabel->text(), QStringLiteral("-"));
}

TEST_F(StressTestWindowTest, FailedStartsReturnToIdle)
{
    struct Case
    {
        const char *name;
        int finalState;
        bool receiveOk;
        int polarity;
        int startAnswer;
        QString message;
        std::vector<int> loads;   // what the ergometer was told
    };
    const Case cases[] = {
        {"analysis failed", 4, true, 1, QDialog::Accepted, MessageTable[MessageId::BadAnalysis], {}},
        {"analysis not fetched", 7, false, 1, QDialog::Accepted, MessageTable[MessageId::BadAnalysis], {}},
        {"not an exercise recorder", 7, true, 0, QDialog::Accepted, MessageTable[MessageId::NotAnErgoRecorder], {}},
        // The start load went out before the question: "Mégsem" takes it back.
        {"start dialog cancelled", 7, true, 1, QDialog::Rejected, QString(), {25, 0}},
    };
    // make() replaces the window on each case, while the device and the ergometer persist, so the
    // fields the checks read are reset first.
    for (const Case &c : cases) {
        dialogs.clear();
        // Snapshots are compared per case, so earlier cases' records are dropped.
        records = FakeRecords();
        ergometer.loads.clear();
        device.receiveOk = c.receiveOk;
        device.buffer[StressTestWindow::qrsPolarityByte] = std::uint8_t(c.polarity);
        startAnswer = c.startAnswer;
        StressTestWindow &f = make();
        startTest(c.finalState);
        EXPECT_EQ(f.state(), StressState::Idle) << c.name;
        EXPECT_FALSE(f.protocolTimer->isActive()) << c.name;
        EXPECT_FALSE(f.testInProgress) << c.name;
        EXPECT_TRUE(f.startEcgButton->isEnabled()) << c.name;
        const std::vector<QString> expected =
            c.message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.message};
        EXPECT_EQ(texts(), expected) << c.name;
        EXPECT_EQ(ergometer.loads, c.loads) << c.name;
        // Every failed start leaves the load label at 0 W, including the cancel that had sent 25
        // W.
        EXPECT_EQ(f.loadLabel->text(), QStringLiteral("0 W")) << c.name;
        // The start snapshot comes only with an accepted analysis.
        const bool analysed = c.finalState == 7 && c.receiveOk && c.polarity != 0;
        EXPECT_EQ(records.snapshots.empty(), !analysed) << c.name;
    }
}

TEST_F(StressTestWindowTest, AnalysisNeverEndingFailsAfter120Steps)
{
    StressTestWindow &f = make();
    // The recorder never reports a final state, so the start's step counter runs out.
    startTest(0);
    ASSERT_EQ(texts(), std::vector<QString>{MessageTable[MessageId::BadAnalysis]});
    // The failure message is the timed kind of dialog.
    EXPECT_TRUE(dialogs[0].timed);
    EXPECT_EQ(f.startSteps(), 120);
    EXPECT_EQ(f.state(), StressState::Idle);
}

// Closing a running test goes through the same stop as the stop button: the load goes to 0 and the
// test is stored exactly once.
TEST_F(StressTestWindowTest, ClosingARunningTestStopsItLoadToZeroStoredOnce)
{
    StressTestWindow &f = make();
    startTest();
    // 25 ticks make the label read 0:00:25.
    runSeconds(25);
    EXPECT_EQ(f.elapsedLabel->text(), QStringLiteral("0:00:25"));
    // Exit does nothing while the recorder streams for the test.
    f.exitWindow();
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(records.stores, 0);

    // Cleared so both loads below come from the stop itself.
    ergometer.loads.clear();
    f.reject();
    EXPECT_EQ(ergometer.loads, (std::vector<int>{25, 0}));
    EXPECT_EQ(records.stores, 1);
    EXPECT_EQ(records.finals, 1);
    // The stop's snapshot carries the last tick's clock, 25 × 1000 + 10, at 25 W.
    EXPECT_EQ(records.snapshots.back(), (std::pair<int, int>{25010, 25}));
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_FALSE(f.protocolTimer->isActive());
    EXPECT_EQ(f.engine().loadCount, 3);   // the start, the stop's load and 0
}

// The title bar's close (or Alt+F4) while a test runs asks first, saying what
// "Igen" does, with "Nem" under Enter: "Nem" keeps the test running at its
// load; "Igen" stops it as "Mérés vége" does (0 W, stored once). While the
// session ends the program nothing is asked: a reading under way is given up
// and the test stops the same way.
TEST_F(StressTestWindowTest, TitleBarCloseDuringATestAsksFirst)
{
    // Each case starts a test, runs 12 s, then closes the window through QWidget::close and checks
    // what was asked and what stopped.
    struct Case
    {
        const char *name;
        std::deque<int> answers;
        bool ending;
        bool reading;
        bool closes;
        std::vector<QString> asked;
    };
    const QString question = QStringLiteral("A terheléses mérés fut. „Igen”: a mérés leáll, a terhelés 0 W lesz, a mérés "
                                            "tárolódik és az ablak bezárul. „Nem”: a mérés folytatódik.");
    const Case cases[] = {
        {"Nem", {DialogResult::No}, false, false, false, {question}},
        {"Igen", {DialogResult::Yes}, false, false, true, {question}},
        {"program ending with a reading under way", {}, true, true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        records = FakeRecords();
        bp.running = false;
        StressTestWindow &f = make();
        f.show();
        startTest();
        runSeconds(12);
        ASSERT_EQ(f.state(), StressState::Running);
        bp.running = c.reading;
        ergometer.loads.clear();
        answers = c.answers;
        // Simulates the session ending: waits are cut short and no question may be asked.
        if (c.ending)
            endAllWaits();
        const bool closed = f.close();
        // Lets later cases and tests wait normally again.
        resumeWaits();
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(texts(), c.asked);
        // Every question asked must default to No, so a stray Enter cannot end the test.
        for (const DialogRequest &r : dialogs)
            EXPECT_EQ(r.defaultButton, unsigned(DialogButton::No)) << "Enter would end the test";
        EXPECT_EQ(f.isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(f.state(), StressState::Stopped);
            ASSERT_FALSE(ergometer.loads.empty());
            EXPECT_EQ(ergometer.loads.back(), 0);
            EXPECT_EQ(records.stores, 1);
            EXPECT_FALSE(bp.running);
        } else {
            EXPECT_EQ(f.state(), StressState::Running);
            EXPECT_TRUE(f.protocolTimer->isActive());
            EXPECT_TRUE(ergometer.loads.empty());
            EXPECT_EQ(records.stores, 0);
        }
    }
}

// Escape and "Kilépés" refused while a test or its ECG runs say why in the
// window until the state changes.
TEST_F(StressTestWindowTest, RefusedExitSaysWhy)
{
    const QString test = QStringLiteral("A mérés fut: kilépés előtt állítsa le a „Mérés vége” gombbal.");
    const QString ecg = QStringLiteral("Az EKG fut: kilépés előtt állítsa le a „Stop EKG” gombbal.");
    enum Way { Escape, EscapeInPressureBox, ExitButton };
    // Each case starts either a test or only the ECG, tries to leave one way, and checks which
    // refusal notice shows.
    struct Case
    {
        const char *name;
        bool running;   // else only the ECG runs
        Way way;
        QString said;
    };
    const Case cases[] = {
        {"Escape during a test", true, Escape, test},
        {"Escape in the pressure box during a test", true, EscapeInPressureBox, test},
        {"Kilépés during a test", true, ExitButton, test},
        {"Kilépés while the ECG runs", false, ExitButton, ecg},
        {"Escape while the ECG runs", false, Escape, ecg},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StressTestWindow &f = make();
        f.show();
        if (c.running) {
            startTest();
            runSeconds(2);
        } else {
            f.startEcg();
            link.recorderStatus.exerciseStreaming = 1;   // as the recorder's stream for the test sets it
        }
        // Joins the visible notice texts, so an empty result means no notice is shown.
        const auto shown = [&] {
            QStringList t;
            for (QLabel *l : {f.exitWaitsForTestLabel, f.exitWaitsForEcgLabel})
                if (l->isVisible())
                    t << l->text();
            return t.join(QStringLiteral(" | ")).toStdString();
        };
        ASSERT_TRUE(shown().empty());
        if (c.way == Escape)
            QTest::keyClick(&f, Qt::Key_Escape);
        else if (c.way == EscapeInPressureBox)
            QTest::keyClick(f.bpEdit, Qt::Key_Escape);
        else
            QTest::mouseClick(f.exitButton, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(shown(), c.said.toStdString());
        // Stopped, the window can be left again: the notice goes.
        if (c.running)
            ASSERT_TRUE(f.stopTest());
        else
            f.stopEcg();
        EXPECT_TRUE(shown().empty());
        // Destroys the window so the next case starts with a fresh one.
        form.reset();
    }
}

// The question and the notice are the window's texts of the language file.
TEST_F(StressTestWindowTest, WaysOutSpeakTheLanguageFile)
{
    // Writes a language file holding just the two texts under test, keyed by their encoded section
    // names.
    const QString file = testenv::freshDir() + QStringLiteral("/english.ini");
    {
        IniFile ini(file);
        ini.writeString(encodeSection(QStringLiteral("TerhelesFormCloseTestQuestionLabel")), u"Text",
                        QStringLiteral("A test runs. Yes stops and stores it."));
        ini.writeString(encodeSection(QStringLiteral("TerhelesFormExitWaitsForTestLabel")), u"Text",
                        QStringLiteral("A test runs: stop it first."));
    }
    // Loads the file's texts into each window as it is built. The previous hook is put back at the
    // end so other tests keep their texts.
    const LanguageHook previous = setLanguageHook([&](QWidget *w) { LanguageTexts::loadTexts(w, file); });
    StressTestWindow &f = make();
    f.show();
    startTest();
    runSeconds(2);
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_EQ(f.exitWaitsForTestLabel->text(), QStringLiteral("A test runs: stop it first."));
    EXPECT_TRUE(f.exitWaitsForTestLabel->isVisible());
    // Answering No keeps the window open, so only the question's text is checked.
    answers = {DialogResult::No};
    EXPECT_FALSE(f.close());
    EXPECT_EQ(texts(), std::vector<QString>{QStringLiteral("A test runs. Yes stops and stores it.")});
    setLanguageHook(previous);
}

// Escape is the exit button: while a test starts or runs it does nothing (no
// stop, no store, the load stays); with the window idle it closes it.
TEST_F(StressTestWindowTest, EscapeNeverEndsATest)
{
    StressTestWindow &f = make();
    f.show();
    startTest();
    runSeconds(12);
    ASSERT_EQ(f.state(), StressState::Running);
    ergometer.loads.clear();
    QTest::keyClick(&f, Qt::Key_Escape);
    // Escape is tried on both the window and the comment box, since either may hold the focus
    // during a test.
    QTest::keyClick(f.commentBox, Qt::Key_Escape);
    pumpFor(20);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.state(), StressState::Running);
    EXPECT_TRUE(f.protocolTimer->isActive());
    EXPECT_EQ(records.stores, 0);
    EXPECT_TRUE(ergometer.loads.empty());
    // Still running: the protocol goes on.
    runSeconds(13);
    EXPECT_EQ(f.elapsedLabel->text(), QStringLiteral("0:00:13"));

    ASSERT_TRUE(f.stopTest());
    // Clears streaming as the stopped recorder would. Escape still refuses to close while
    // streaming is set.
    link.recorderStatus.exerciseStreaming = 0;
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    // The single store comes from stopTest; the Escape that closes the window adds none.
    EXPECT_EQ(records.stores, 1);   // the stop's, once
}

TEST_F(StressTestWindowTest, StopDuringAReadingIsRefusedUntilItEnds)
{
    StressTestWindow &f = make();
    startTest();
    runSeconds(12);
    // A reading under way with automatic readings on is what makes the stop refuse.
    bp.running = true;
    f.autoBpCheck->setChecked(true);
    EXPECT_FALSE(f.stopTest());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, MessageTable[MessageId::BloodPressureInProgress]);
    // The refusal is shown for 15 seconds, and automatic readings are switched off so the next
    // stop can succeed.
    EXPECT_EQ(dialogs[0].seconds, 15);
    EXPECT_FALSE(f.autoBpCheck->isChecked());
    EXPECT_EQ(records.stores, 0);
    // The window does not close on a refused stop either.
    f.reject();
    EXPECT_EQ(f.result(), 0);
    EXPECT_TRUE(f.protocolTimer->isActive());

    // Once the reading ends, the same stop goes through and stores the test once.
    bp.running = false;
    EXPECT_TRUE(f.stopTest());
    EXPECT_EQ(records.stores, 1);
    EXPECT_FALSE(f.storeTestButton->isEnabled());
    EXPECT_EQ(f.state(), StressState::Stopped);
}

// The trend memory fills while a reading runs: the reading is given up and
// the test stops as the message says, once.
TEST_F(StressTestWindowTest, FullMemoryDuringAReadingStopsTheTest)
{
    StressTestWindow &f = make();
    startTest();
    runSeconds(12);
    // Fills the trend memory at once, so the next trend entry finds it full while the reading
    // runs.
    f.engine().trendCount = StressEngine::trendCapacity;
    bp.running = true;
    runSeconds(20);
    EXPECT_EQ(texts(), std::vector<QString>{MessageTable[MessageId::MemoryFullStopped]});
    EXPECT_FALSE(bp.running);
    EXPECT_EQ(f.state(), StressState::Stopped);
    EXPECT_EQ(records.stores, 1);
    EXPECT_FALSE(f.protocolTimer->isActive());
    EXPECT_EQ(ergometer.loads.back(), 0);
}

// A stop with no trend entry stores nothing. The enabled store button then does nothing either.
TEST_F(StressTestWindowTest, NoStoreBeforeTheFirstTrendEntry)
{
    StressTestWindow &f = make();
    startTest();
    // Five seconds is before the first trend entry, which the graph tests place at 10 s.
    runSeconds(5);
    EXPECT_TRUE(f.stopTest());
    EXPECT_EQ(records.stores, 0);
    EXPECT_TRUE(f.storeTestButton->isEnabled());
    f.storeTest();
    EXPECT_EQ(records.stores, 0);
}

TEST_F(StressTestWindowTest, ManualButtonsRecoveryAndItsNotice)
{
    StressTestWindow &f = make();
    startTest();
    runSeconds(3);
    // Two presses at 5 W each wait as +10 W and are applied at a later protocol second: 25 + 10 =
    // 35.
    f.raiseLoad();
    f.raiseLoad();
    EXPECT_EQ(f.pendingLoadLabel->text(), QStringLiteral("+10 W"));
    runSeconds(5);
    EXPECT_EQ(ergometer.loads.back(), 35);
    EXPECT_TRUE(f.manualModeLabel->isVisibleTo(&f));
    EXPECT_EQ(f.pendingLoadLabel->text(), QStringLiteral("+0 W"));

    // Recovery drops to the program's 25 W recovery load, fills in the stop reason, switches the
    // caption to the resting percent, and marks the start of recovery.
    f.startRecovery();
    EXPECT_EQ(f.state(), StressState::Recovery);
    EXPECT_EQ(f.commentBox->currentText(), StopReasonTexts[6]);
    EXPECT_EQ(f.targetCaptionLabel->text(), MessageTable[MessageId::HeartRatePercentResting]);
    EXPECT_EQ(ergometer.loads.back(), 25);
    EXPECT_EQ(f.loadRecoveryMark->count(), 2);
    // 70 s runs past the 60 s recovery interval. The posted notice then stays up for 100 seconds.
    runSeconds(70);
    QCoreApplication::sendPostedEvents(&f);
    ASSERT_EQ(texts(), std::vector<QString>{MessageTable[MessageId::RecoveryTimeOver]});
    EXPECT_EQ(dialogs[0].seconds, 100);
}

TEST_F(StressTestWindowTest, ManualButtonsWaitForTheTestClock)
{
    StressTestWindow &f = make();
    f.startEcg();
    link.recorderStatus.exerciseStreaming = 1;
    // Before the protocol clock has started, a manual press is dropped, not queued.
    f.raiseLoad();   // "0:00": not yet
    EXPECT_EQ(f.pendingLoadLabel->text(), QStringLiteral("+0 W"));
    EXPECT_EQ(f.program().pendingManual, 0);
}

TEST_F(StressTestWindowTest, ATickFallingDueInsideATicksWaitRunsAfterIt)
{
    StressTestWindow &f = make();
    startTest();
    runSeconds(2);
    bp.trace.clear();
    // Second 3 waits 450 ms; second 4 falls due meanwhile.
    bp.waitAtMs = 3010;
    bp.duringWait = [this] { clockMs += 1000; };
    clockMs += 1000;
    f.protocolTimer->start(0);
    ASSERT_TRUE(pumpUntil([&] { return f.protocolTicks() == 4; }, 3000));
    // The trace shows the two ticks one after another, never nested. Second 4 runs only after
    // second 3 has returned.
    EXPECT_EQ(bp.trace, (std::vector<QString>{"enter 3", "leave 3", "enter 4", "leave 4"}));
    EXPECT_EQ(f.engine().program.stageSeconds, 4);
}

TEST_F(StressTestWindowTest, RawDumpBesideTheReplayFileOwnerOnly)
{
    const QString dir = testenv::freshDir(QStringLiteral("dump"));
    // The raw dump is written next to the replay file's location.
    DMPFileName = dir + QStringLiteral("/realtime.ekg");
    StressTestWindow &f = make();
    f.rawDumpCheck->setChecked(true);
    f.startEcg();
    ASSERT_TRUE(f.rawDumpOpen());
    const QFileInfo fi(f.rawDumpPath());
    EXPECT_EQ(fi.absolutePath(), dir);
    EXPECT_TRUE(fi.fileName().startsWith(QStringLiteral("ekg")) && fi.fileName().endsWith(QStringLiteral(".dmp")));
    // "ekg", ten characters and ".dmp": 3 + 10 + 4 = 17.
    EXPECT_EQ(fi.fileName().size(), 3 + 10 + 4);
    const QFile::Permissions perms = QFile::permissions(f.rawDumpPath());
    EXPECT_TRUE(perms.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
    // One frame of nine 32-bit values is 36 bytes. The last one, -8, sits at offset 32 in
    // little-endian order.
    const std::int32_t frame[9] = {0, 1, 2, 3, 4, 5, 6, 7, -8};
    f.appendRawDump(frame);
    // Unchecking ends the dump, and the file is read back only after that.
    f.rawDumpCheck->setChecked(false);
    QFile in(f.rawDumpPath());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    ASSERT_EQ(bytes.size(), 36);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 32), -8);
}

TEST_F(StressTestWindowTest, ReconnectTriesThreeTimesThenStreamsAgain)
{
    StressTestWindow &f = make();
    startTest();
    device.connects = 0;
    device.connectTimes.clear();
    // The first two attempts fail and the third succeeds. The checks below count the attempts and
    // measure the gaps between them.
    device.connectResults = {false, false, true};
    const int startsBefore = device.exerciseStarts;
    // A second 2036 while the first is busy does nothing.
    device.onConnect = [&] {
        // While the first attempt is still running, a second reconnect request arrives; the total
        // must stay at three.
        if (device.connects == 1)
            postAppEvent(&f, AppEvent::ErgoReconnect);
    };
    // The link falls: the watch (every 100 ms) finds it and posts 2036 itself.
    device.alive = false;
    // The watch polls every 100 ms. The deadline leaves room for several polls plus scheduling
    // slack.
    ASSERT_TRUE(pumpUntil([&] { return device.lostReports > 0; }, 300 + testtiming::SchedulingSlackMs))
        << "the link watch's report of the lost link";
    device.alive = true;
    ASSERT_TRUE(pumpUntil([&] { return device.connects >= 3 && link.recorderStatus.reconnectBusy == 0; }, 8000));
    pumpFor(50);
    EXPECT_EQ(device.connects, 3);
    ASSERT_EQ(device.connectTimes.size(), 3u);
    // Attempts are at least 1500 real milliseconds apart. Example: a gap of 1499 ms between the
    // first and second connect fails.
    for (size_t i = 1; i < 3; ++i)
        EXPECT_GE(device.connectTimes[i] - device.connectTimes[i - 1], 1500) << i;
    // Streaming restarts once, after the successful third connect.
    EXPECT_EQ(device.exerciseStarts, startsBefore + 1);
    EXPECT_EQ(link.recorderStatus.exerciseStreaming, 1);
    EXPECT_EQ(f.linkGaugeColor(), StressTestWindow::gaugeBlack);
    pumpFor(50);
    EXPECT_EQ(device.connects, 3);

    // After the stop nothing reconnects.
    f.stopTest();
    // Once the test has stopped, a posted reconnect must not connect again.
    postAppEvent(&f, AppEvent::ErgoReconnect);
    pumpFor(50);
    EXPECT_EQ(device.connects, 3);
}

TEST_F(StressTestWindowTest, DemoReplaysTheFileAndAsksBeforeStoring)
{
    ErgoDemo = true;
    const QString dir = testenv::freshDir(QStringLiteral("demo"));
    const QString replay = dir + QStringLiteral("/replay.dmp");
    {
        QFile out(replay);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 1000 frames of nine 32-bit values: a status word of 0x55, then the frame index eight
        // times, so each frame's leads show its position in the file.
        for (qint32 i = 0; i < 1000; ++i)
            for (qint32 v : {qint32(0x55), i, i, i, i, i, i, i, i})
                out.write(reinterpret_cast<const char *>(&v), 4);
        out.write("tail", 4);   // a part of a frame at the end is never read
    }
    DMPFileName = replay;
    StressTestWindow &f = make();
    // The long interval keeps the timer from firing; each replayDemoFrames call below moves the
    // replay by hand.
    f.demoReplayTimer->setInterval(100000);   // the test drives the replay
    EXPECT_TRUE(f.demoButton->isVisibleTo(&f));
    f.startDemo(false);
    EXPECT_TRUE(beats.seededDemo);
    EXPECT_EQ(records.snapshots, (std::vector<std::pair<int, int>>{{0, 0}}));
    ASSERT_EQ(f.state(), StressState::Running);
    f.replayDemoFrames();
    // Each call replays 25 frames, so the ring holds 25 × 9 = 225 values.
    EXPECT_EQ(link.inputRing.count, 25 * 9);
    EXPECT_EQ(link.inputRing.at(0), 0);          // status word written 0
    EXPECT_EQ(link.inputRing.at(9 + 1), 1);      // frame 1's lead I
    EXPECT_TRUE(link.realtimeDataSeen);
    // 39 more calls make 40 × 25 = 1000 frames, the whole file. The next call starts again from
    // frame 0.
    for (int t = 1; t < 40; ++t)
        f.replayDemoFrames();                     // 1,000 frames: back at the start
    f.replayDemoFrames();
    // The first frame of the latest batch of 25 has lead I 0: the replay has wrapped to the start.
    EXPECT_EQ(link.inputRing.at(link.inputRing.count - 9 * 25 + 1), 0);

    runSeconds(10);
    // In the demo, stopping asks whether to store. With No nothing is stored, and the store button
    // stays enabled for a later store.
    answers = {DialogResult::No};
    EXPECT_TRUE(f.stopTest());
    EXPECT_EQ(texts(), std::vector<QString>{MessageTable[MessageId::StoreMeasurement]});
    EXPECT_EQ(records.stores, 0);
    EXPECT_EQ(records.demoFixes, 1);
    EXPECT_TRUE(f.storeTestButton->isEnabled());
    EXPECT_FALSE(f.demoReplayTimer->isActive());
    f.storeTest();
    EXPECT_EQ(records.stores, 1);
    EXPECT_FALSE(f.storeTestButton->isEnabled());
    // Clears the global demo switch for the tests that follow.
    ErgoDemo = false;
}

// "Mégsem" in the demo's start dialog takes back the start load it commanded.
TEST_F(StressTestWindowTest, DemoStartCancelledTakesTheLoadBack)
{
    ErgoDemo = true;
    const QString replay = testenv::freshDir(QStringLiteral("demo")) + QStringLiteral("/replay.dmp");
    {
        QFile out(replay);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 100 frames of zeros, long enough to start the replay.
        out.write(QByteArray(100 * 36, char(0)));
    }
    DMPFileName = replay;
    startAnswer = QDialog::Rejected;
    StressTestWindow &f = make();
    f.startDemo(false);
    EXPECT_EQ(startDialogs, 1);
    EXPECT_EQ(f.state(), StressState::Idle);
    EXPECT_FALSE(f.testInProgress);
    EXPECT_EQ(ergometer.loads, (std::vector<int>{25, 0}));
    EXPECT_EQ(f.loadLabel->text(), QStringLiteral("0 W"));
    ErgoDemo = false;
}

TEST_F(StressTestWindowTest, DemoFileShorterThanAFrameIsAnError)
{
    ErgoDemo = true;
    const QString replay = testenv::freshDir(QStringLiteral("demo")) + QStringLiteral("/short.dmp");
    {
        QFile out(replay);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // 20 bytes is less than one 36-byte frame.
        out.write(QByteArray(20, 'x'));
    }
    DMPFileName = replay;
    StressTestWindow &f = make();
    f.startDemo(false);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_FALSE(f.demoReplayTimer->isActive());
    EXPECT_EQ(f.state(), StressState::Idle);
    ErgoDemo = false;
}

TEST_F(StressTestWindowTest, CommentsKeysAndFilters)
{
    StressTestWindow &f = make();
    f.show();
    startTest();
    // 75 s gives the comment its "01:15" prefix.
    runSeconds(75);
    f.commentBox->setEditText(QStringLiteral("szédül"));
    // Return adds the comment to the log with the time and empties the box.
    QTest::keyClick(f.commentBox->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(f.commentLog->toPlainText(), QStringLiteral("01:15:  szédül"));
    EXPECT_EQ(f.commentBox->currentText(), QString());

    f.gainSlider->setValue(1);
    // The arrow keys are sent both to the window and to the comment box's editor; each line checks
    // how the slider moves.
    QTest::keyClick(&f, Qt::Key_Up);
    EXPECT_EQ(f.gainSlider->value(), 1);
    QTest::keyClick(f.commentBox->lineEdit(), Qt::Key_Down);
    EXPECT_EQ(f.gainSlider->value(), 2);
    f.speedSlider->setValue(4);
    QTest::keyClick(&f, Qt::Key_Right);
    EXPECT_EQ(f.speedSlider->value(), 4);
    QTest::keyClick(&f, Qt::Key_Left);
    EXPECT_EQ(f.speedSlider->value(), 3);

    // The low-pass runs only with the band-stop.
    f.lowPassButton->click();
    EXPECT_TRUE(f.notchFilterButton->isChecked());
    EXPECT_TRUE(TFilter35Hz && TFilter50Hz && f.notchOn);
    EXPECT_TRUE(f.filteredSignalLabel->isVisible());
    // Turning off the band-stop also turns off the low-pass and clears both globals.
    f.notchFilterButton->click();
    EXPECT_FALSE(f.lowPassButton->isChecked());
    EXPECT_FALSE(TFilter35Hz || TFilter50Hz);
    EXPECT_FALSE(f.filteredSignalLabel->isVisible());
    f.soundButton->click();
    EXPECT_EQ(f.beepOn, f.soundButton->isChecked());
}

TEST_F(StressTestWindowTest, GraphsDoubleTheirTimeAxis)
{
    StressTestWindow &f = make();
    startTest();
    beats.measuredHr = 100;
    // 310 s is about 5.17 minutes on the graphs' minute axis, past the point where both axes
    // double to 10.
    runSeconds(310);
    EXPECT_EQ(f.loadX->max(), 10);
    EXPECT_EQ(f.hrX->max(), 10);
    // The resting point plus one point every ten seconds over 310 s: 1 + 31.
    EXPECT_EQ(f.hrSeries->count(), 1 + 31);   // the resting point, then every ten seconds
}

// A row without a beat measured no rate: the heart-rate line never runs
// across it; measured rows in a row are one line, a lone one a point.
TEST_F(StressTestWindowTest, HeartRateLineStopsAtRowsWithoutABeat)
{
    StressTestWindow &f = make();
    startTest();
    // One rate per ten-second row; 0 means no beat in that row. Each runSeconds call below runs to
    // the end of its row, so rates[0] belongs to the row ending at 10 s.
    const int rates[] = {100, 100, 100, 0, 0, 120, 120, 120, 0, 110, 0, 90, 95};
    for (int row = 0; row < int(std::size(rates)); ++row) {
        beats.measuredHr = rates[row];
        runSeconds(10 * (row + 1));
    }
    // The lines drawn, in the order they were begun.
    std::vector<std::vector<QPointF>> lines;
    std::vector<bool> marked;
    // Skips the recovery mark and the pressure bars. Every other line series is a heart-rate line
    // and must have the main series' colour.
    for (QAbstractSeries *a : f.hrGraph->chart()->series()) {
        auto *s = qobject_cast<QLineSeries *>(a);
        if (!s || s == f.hrRecoveryMark || s->objectName() == QLatin1String("bpReading"))
            continue;
        const QList<QPointF> points = s->points();
        lines.emplace_back(points.begin(), points.end());
        marked.push_back(s->pointsVisible());
        EXPECT_EQ(s->color(), f.hrSeries->color());
    }
    // Rows end 10 s and 10 ms after the start; the resting rate 70 at 0.
    auto at = [](int row, int hr) { return QPointF((row * 10000 + 10) / 60000.0, hr); };
    const std::vector<std::vector<QPointF>> want = {
        {QPointF(0, 70), at(1, 100), at(2, 100), at(3, 100)},
        {at(6, 120), at(7, 120), at(8, 120)},
        {at(10, 110)},
        {at(12, 90), at(13, 95)},
    };
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(lines[i].size(), want[i].size());
        for (size_t j = 0; j < want[i].size(); ++j) {
            EXPECT_NEAR(lines[i][j].x(), want[i][j].x(), 1e-9) << j;
            EXPECT_EQ(lines[i][j].y(), want[i][j].y()) << j;
        }
        // Only a line with a single point shows its points; otherwise it would not be seen.
        EXPECT_EQ(marked[i], want[i].size() == 1);
    }
    // A new test starts with one empty line.
    f.stopTest();
    f.startEcg();
    int hrLines = 0;
    for (QAbstractSeries *a : f.hrGraph->chart()->series())
        hrLines += a == f.hrSeries || a->objectName() == QLatin1String("hrSegment");
    EXPECT_EQ(hrLines, 1);
    // Only the graph's own lines are left, whatever the earlier test's were called.
    EXPECT_EQ(f.hrGraph->chart()->series(), (QList<QAbstractSeries *>{f.hrSeries, f.hrRecoveryMark}));
    EXPECT_EQ(f.hrSeries->count(), 0);
}

// Rates above 200 stay on the live heart-rate graph: its axis grows in 50s
// (as the review's) and the next test starts at 200 again.
TEST_F(StressTestWindowTest, HeartRateAxisHoldsRatesAbove200)
{
    StressTestWindow &f = make();
    startTest();
    const struct
    {
        int hr;
        double axis;
    } rows[] = {{180, 200}, {200, 200}, {230, 250}, {260, 300}, {210, 300}};
    for (int row = 0; row < int(std::size(rows)); ++row) {
        SCOPED_TRACE(rows[row].hr);
        beats.measuredHr = rows[row].hr;
        runSeconds(10 * (row + 1));
        EXPECT_EQ(f.hrY->max(), rows[row].axis);
        // One tick every 50: a 300 axis has 300 / 50 + 1 = 7 ticks.
        EXPECT_EQ(f.hrY->tickCount(), int(rows[row].axis) / 50 + 1);
    }
    f.stopTest();
    f.startEcg();
    EXPECT_EQ(f.hrY->max(), 200);
}

TEST_F(StressTestWindowTest, LeadsPlaceAndBeatToneKeptInTheSettings)
{
    {
        StressTestWindow &f = make();
        EXPECT_TRUE(f.soundButton->isChecked());   // on by default
        // Leads, beat tone and geometry are changed, then saved when the window is rejected and
        // destroyed.
        f.leadItems[3]->setChecked(false);
        f.soundButton->setChecked(false);
        f.setGeometry(40, 50, 700, 500);   // within the test's 800 x 600 screen
        f.reject();
        form.reset();
    }
    // The saved values are read straight from the settings file before a second window reads them
    // back.
    const IniFile ini(settingsFilePath());
    EXPECT_EQ(ini.readString(u"Channel", u"Avr", QString()), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(u"ERGO", u"HeartBeat", QString()), QStringLiteral("0"));
    EXPECT_EQ(ini.readInteger(u"Terh", u"Width", 0), 700);
    StressTestWindow &again = make();
    EXPECT_FALSE(again.leadItems[3]->isChecked());
    EXPECT_TRUE(again.leadItems[4]->isChecked());
    EXPECT_FALSE(again.soundButton->isChecked());
    EXPECT_FALSE(again.beepOn);
    EXPECT_EQ(again.geometry(), QRect(40, 50, 700, 500));
}

namespace {

// A Lode ergometer that acknowledges at once and measures `value`.
struct LodeAtOnce : BpErgometerLink
{
    bool ackBs = true;
    std::pair<int, int> value{-1, -1};
    int sys = -1, dia = -1;
    bool stale = true;
    std::vector<int> results;
    bool portOpen() const override { return true; }
    int ergoType() const override { return 0; }
    // Each command's ticket is its index into results. BS commands get 0 when ackBs is false,
    // every other command gets Ack, and a BR command with a positive systolic value sets the
    // reading first.
    std::int64_t queueCommand(const QByteArray &c, int) override
    {
        if (c.endsWith(",BR\r") && value.first > 0)
            setReading(value.first, value.second);
        results.push_back(c.endsWith(",BS\r") && !ackBs ? 0 : Ack);
        return std::int64_t(results.size()) - 1;
    }
    int ticketResult(std::int64_t t) const override { return results[size_t(t)]; }
    void sendDirect(const QByteArray &) override {}
    int systolic() const override { return sys; }
    int diastolic() const override { return dia; }
    void setReading(int s, int d) override
    {
        sys = s;
        dia = d;
    }
    bool bpStale() const override { return stale; }
    void setBpStale(bool s) override { stale = s; }
};

// Gives the record store its database and the patient code to file the test under. The code can
// change between store attempts.
struct WindowStoreHost : StressStoreHost
{
    explicit WindowStoreHost(Database &dm) : db(dm) {}
    Database &database() override { return db; }
    qint32 patientCode() const override { return patient; }
    Database &db;
    qint32 patient = 7;
};

} // namespace

TEST_F(StressTestWindowTest, StopStoresTheTestOrKeepsItForARetry)
{
    DbSettings s;
    s.fbdb = testenv::freshDatabase();
    Database dm(s);
    dm.open();
    {
        WriteScope w(dm);
        // Two patients: the trigger below refuses stores for code 666 and lets 7 through.
        w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
        w.execSql(QStringLiteral("insert into patient (code, name) values (666, 'Hibas')"));
        w.execSql(QStringLiteral("create exception test_refused 'refused by the test'"));
        w.commit();
    }
    {
        WriteScope t(dm);
        // The trigger makes the first store fail with the exception's text, which the window's
        // error dialog must show.
        t.execSql(QStringLiteral("create trigger test_refuse for ecg before insert as begin "
                                 "if (new.patientcode = 666) then exception test_refused; end"));
        t.commit();
    }
    WindowStoreHost host(dm);
    // The first store goes to the refused patient.
    host.patient = 666;
    StressRecordStore store(host);
    realRecords = &store;
    StressTestWindow &f = make();
    startTest();
    runSeconds(25);
    // The log's text is stored as the test's comment.
    f.commentLog->appendPlainText(QStringLiteral("00:12:  elfáradás"));
    EXPECT_TRUE(f.stopTest());
    const auto rows = [&] { return dm.queryValue(QStringLiteral("select count(*) from ecg")).toInt(); };
    EXPECT_EQ(rows(), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("refused by the test")));
    EXPECT_TRUE(f.storeTestButton->isEnabled());
    EXPECT_EQ(ergometer.finals, 1);   // the stop's last steps still run
    // The failed store still leaves its copy file on disk.
    EXPECT_TRUE(QFileInfo::exists(store.copyPath()));

    // Switching the patient lets the retry through the store button succeed and disable the
    // button.
    host.patient = 7;
    f.storeTest();
    EXPECT_FALSE(f.storeTestButton->isEnabled());
    ASSERT_EQ(rows(), 1);
    QSqlQuery q = dm.openSql(QStringLiteral("select ekg, comment, ekgtype from ecg"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("00:12:  elfáradás"));
    EXPECT_EQ(q.value(2).toInt(), 22);
    const StressRecordResult r = StressRecord::read(q.value(0).toByteArray());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Two trend rows, at 10 s and 20 s of the 25 s test, with no beat detected.
    EXPECT_EQ(r.content.kinds, (std::vector<int>{0, 1, 1, 2, 3, 4, 5, 6}));
    // No beat was detected in this test: its rows hold no rate and no ST
    // level, not the detector's starting values.
    EXPECT_EQ(r.content.hrTrend, (std::vector<std::int16_t>{StressEngine::noHr, StressEngine::noHr}));
    ASSERT_EQ(r.content.stTrend.size(), 2u);
    for (const StressEngine::StLevels &st : r.content.stTrend)
        for (std::int16_t v : st)
            EXPECT_EQ(v, StressEngine::noSt);
    EXPECT_EQ(f.hrSeries->count(), 1);   // the resting point alone
    ASSERT_EQ(r.content.snapshots.size(), 2u);
    EXPECT_EQ(r.content.snapshots[1].timeMs, 25010);
    EXPECT_EQ(r.content.snapshots[1].load, 25);
    // Load changes: the start to 25 W, the stop's 25 W at 25 s, then 0 W.
    EXPECT_EQ(r.content.loads, (std::vector<StressEngine::LoadChange>{{0, 25}, {25, 25}, {25, 0}}));
    EXPECT_EQ(r.content.program.loadStart, 25);
    EXPECT_EQ(r.content.program.currentLoad, 0);
    // `store` is a local that the window points at; the window must go before it does.
    form.reset();   // before the parts it was lent
}

TEST_F(StressTestWindowTest, TypedReadingsShowOnTheGraphAndPanel)
{
    LodeAtOnce lode;
    StressBloodPressure pressure(lode);
    realBp = &pressure;
    StressTestWindow &f = make();
    startTest();
    runSeconds(30);
    struct Case { const char *keys; const char *text; bool red; };
    // Typing digits fills in the slash. The expected colours show that 221/80 and 120/111 are
    // marked red while 130/90 and 220/110 are not.
    for (const Case c : {Case{"13090", "130/90", false}, Case{"22180", "221/80", true},
                         Case{"120111", "120/111", true}, Case{"220110", "220/110", false}}) {
        for (const char *k = c.keys; *k; ++k)
            QTest::keyClick(f.bpEdit, *k);
        EXPECT_EQ(f.bpEdit->text(), QString::fromLatin1(c.text));
        QTest::keyClick(f.bpEdit, Qt::Key_Return);
        EXPECT_TRUE(f.bpEdit->text().isEmpty());
        EXPECT_EQ(f.thresholdLabel->text(), QStringLiteral("BP: ") + QString::fromLatin1(c.text));
        EXPECT_EQ(f.thresholdLabel->styleSheet().contains(QStringLiteral("red")), c.red) << c.text;
    }
    for (const char *k = "130"; *k; ++k)
        QTest::keyClick(f.bpEdit, *k);
    // Backspace takes "130" back to "13".
    QTest::keyClick(f.bpEdit, Qt::Key_Backspace);
    EXPECT_EQ(f.bpEdit->text(), QStringLiteral("13"));

    const std::vector<BpReading> got = pressure.readings();
    ASSERT_EQ(got.size(), 4u);
    // The first reading is stored at 30 s, the protocol time when it was entered.
    EXPECT_EQ(got[0], (BpReading{30, 130, 90}));
    std::vector<QLineSeries *> bars;
    for (QAbstractSeries *s : f.hrGraph->chart()->series())
        if (s->objectName() == QLatin1String("bpReading"))
            bars.push_back(static_cast<QLineSeries *>(s));
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0]->color(), QColor(0x00, 0x80, 0x00));
    // Each reading is drawn as a vertical bar from systolic to diastolic at 30 s = 0.5 minutes, on
    // the pressure axis.
    EXPECT_EQ(bars[0]->points(), (QList<QPointF>{{0.5, 130}, {0.5, 90}}));
    EXPECT_TRUE(bars[0]->attachedAxes().contains(f.bpY));
    form.reset();   // before the parts it was lent
}

// Closed during the reading before the start: the start ends there; nothing is
// asked for a window that is gone and the protocol never starts.
TEST_F(StressTestWindowTest, ClosingDuringTheReadingBeforeTheStartEndsTheStart)
{
    LodeAtOnce lode;   // acknowledges the measurement, never has a value
    StressBloodPressure pressure(lode);
    realBp = &pressure;
    StressTestWindow &f = make();
    // With automatic readings enabled, a reading is taken before the protocol starts.
    f.program().bloodPressureEvery = -1;
    f.autoBpCheck->setEnabled(true);
    bool closed = false, ranOn = false;
    QElapsedTimer sinceClose;
    QTimer closer;
    closer.setInterval(20);
    // Every 20 ms: at the first poll with a reading under way it rejects the window. If the
    // reading is still going a second later, it moves the clock 60 s so the reading ends by its
    // time limit and the check fails rather than hangs.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!pressure.inProgress())
            return;
        if (!closed) {
            closed = true;
            sinceClose.start();
            f.reject();
        } else if (sinceClose.elapsed() > 1000) {
            // Still waiting for a window that is gone: end the reading by its
            // time limit, so that the fault shows as a failure, not a hang.
            ranOn = true;
            clockMs += 60000;
        }
    });
    closer.start();
    startTest();
    closer.stop();
    ASSERT_TRUE(closed) << "no reading ran before the start";
    EXPECT_FALSE(ranOn) << "the reading's wait went on after the window closed";
    EXPECT_TRUE(texts().empty()) << texts().front().toStdString();
    EXPECT_EQ(startDialogs, 0);
    EXPECT_EQ(f.result(), QDialog::Rejected);
    EXPECT_FALSE(pressure.inProgress());
    EXPECT_FALSE(f.protocolTimer->isActive());
    EXPECT_FALSE(f.bpPollTimer->isActive());
    // Only the monitoring stream started; the test's stream never did.
    EXPECT_EQ(device.exerciseStarts, 1);   // only the monitoring's stream
    // The start load commanded before the reading is taken back.
    EXPECT_EQ(ergometer.loads, (std::vector<int>{25, 0}));
    form.reset();   // before the parts it was lent
}

TEST_F(StressTestWindowTest, ReadingBeforeTheStart)
{
    LodeAtOnce lode;
    StressBloodPressure pressure(lode);
    realBp = &pressure;
    StressTestWindow &f = make();
    f.program().bloodPressureEvery = -1;
    f.autoBpCheck->setEnabled(true);

    // No acknowledgement: no reading, automatic readings off, and No ends the start.
    lode.ackBs = false;
    answers = {DialogResult::No};
    startTest();
    EXPECT_EQ(texts(), std::vector<QString>{MessageTable[MessageId::BloodPressureFailedContinue]});
    EXPECT_FALSE(f.autoBpCheck->isChecked());
    EXPECT_EQ(f.state(), StressState::Idle);
    EXPECT_EQ(startDialogs, 0);
    // The start load went out before the reading: "Nem" takes it back.
    EXPECT_EQ(ergometer.loads, (std::vector<int>{25, 0}));
    EXPECT_EQ(f.loadLabel->text(), QStringLiteral("0 W"));
    ergometer.loads.clear();

    // A reading at the first poll: stored at 0 s, the test goes on.
    dialogs.clear();
    lode.ackBs = true;
    // A value and an acknowledgement make the reading succeed at the first poll.
    lode.value = {128, 82};
    f.autoBpCheck->setChecked(true);
    clockMs += 40000;
    // The same window starts again. The reading is stored at 0 s and the protocol runs.
    startTest();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(f.state(), StressState::Running);
    EXPECT_EQ(pressure.readings(), (std::vector<BpReading>{{0, 128, 82}}));
    EXPECT_EQ(f.thresholdLabel->text(), QStringLiteral("BP: 128/82"));
    EXPECT_TRUE(f.measureBpButton->isEnabled());
    form.reset();   // before the parts it was lent
}
