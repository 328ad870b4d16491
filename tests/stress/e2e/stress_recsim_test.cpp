// The stress window on the program's own recorder path: link open, device
// operations and the link library's worker, talking to the simulated recorder
// over the endpoint override. The parts of the test that have their own homes
// (detector, records, ergometer) are recording fakes.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "link/kelvo.h"
#include "recorder/deviceoperations.h"
#include "recorder/kelvotransport.h"
#include "recorder/linkopen.h"
#include "recorder/pixelpaint.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/recorderstatus.h"
#include "core/writescope.h"
#include "recorder/qt/qtseriallink.h"
#include "stress/bloodpressure.h"
#include "stress/ergobplink.h"
#include "stress/ergocontrol.h"
#include "stress/linkstressdevice.h"
#include "stress/stressrecordstore.h"
#include "stress/qt/qtergoport.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresseffects.h"
#include "stress/ui/stresstestwindow.h"
#include "tests/link/linkfixture.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/stress/support/restinganalysis.h"
#include "tests/support/realrecording.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "tools/recgen/recordingwriter.h"
#include "tools/recgen/restinganalysis.h"
#include "tools/recsim/stream.h"
#include "tests/support/waitedtimes.h"

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSerialPort>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>
#include <ctime>
#include <memory>

using namespace sirmon;

namespace {

class FakeBluetooth : public BluetoothApi {
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

// The main window as the link and the device operations see it.
class Host : public LinkHost, public DeviceHost {
public:
    StressTestWindow *form = nullptr;
    int reconnectPosts = 0;
    QElapsedTimer *sinceDrop = nullptr;
    qint64 postedAfterMs = -1;
    void collectionStarted(bool, bool exercise) override
    {
        if (exercise && form)
            form->deviceCollectionStarted();
    }
    void postErgoReconnect() override
    {
        if (++reconnectPosts == 1 && sinceDrop)
            postedAfterMs = sinceDrop->elapsed();
        if (form)
            form->postRecorderEvent(AppEvent::ErgoReconnect);
    }
    void stressLinkLost() override
    {
        if (form)
            form->linkLost();
    }
};

// The program's device, with each connection attempt counted and timed.
class CountingDevice : public StressDevice {
public:
    explicit CountingDevice(StressDevice &d) : d_(d) { clock.start(); }
    bool connectDevice() override
    {
        starts.push_back(clock.elapsed());
        if (beforeConnect)
            beforeConnect(int(starts.size()));
        const bool ok = d_.connectDevice();
        ends.push_back(clock.elapsed());
        return ok;
    }
    bool connected() const override { return d_.connected(); }
    bool newProtocol() const override { return d_.newProtocol(); }
    void startExerciseStreaming() override { d_.startExerciseStreaming(); }
    void stopStreaming() override { d_.stopStreaming(); }
    void startDeviceCollection() override { d_.startDeviceCollection(); }
    void sendStatusQuery() override { d_.sendStatusQuery(); }
    bool receiveRecording() override { return d_.receiveRecording(); }
    const std::uint8_t *recordingBuffer() const override { return d_.recordingBuffer(); }
    void powerOffDevice() override { d_.powerOffDevice(); }
    void resetRtpDecoder() override { d_.resetRtpDecoder(); }
    bool linkAlive() const override { return d_.linkAlive(); }
    void reportLinkLost() override { d_.reportLinkLost(); }
    bool infraredClosed() const override { return d_.infraredClosed(); }

    std::vector<qint64> starts, ends;
    std::function<void(int attempt)> beforeConnect;
    QElapsedTimer clock;

private:
    StressDevice &d_;
};

class WatchedTransport : public LinkTransport {
public:
    bool isUp() const override { return kelvo.isUp(); }
    void send(const QByteArray &bytes) override
    {
        sent.push_back(bytes.trimmed());
        kelvo.send(bytes);
    }
    int count(const QByteArray &line) const { return int(std::count(sent.begin(), sent.end(), line)); }
    KelvoTransport kelvo;
    std::vector<QByteArray> sent;
};

struct SeedingBeats : BeatAnalyser {
    std::vector<QByteArray> seeded;
    bool realSeed = false;   // the program's seeding
    int seed(const std::uint8_t *a, int size, bool demo) override
    {
        seeded.emplace_back(reinterpret_cast<const char *>(a), size);
        return realSeed ? BeatAnalyser::seed(a, size, demo) : 72;
    }
};

struct FakeRecords : StressRecords {
    std::vector<std::pair<int, int>> snapshots;
    int analyses = 0;
    void storeAnalysisRecord(const std::uint8_t *, int) override { ++analyses; }
    void storeSnapshot(int t, int load) override { snapshots.push_back({t, load}); }
};

class StressRecsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        UseBluetooth = true;
        BTAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
        BTAutoSearch = false;
        ComW4C = 1500;
        ComW4C2 = 0;
        GDTTimeOut = 2;
        if (serialLine) {
            // The infrared recorder's dongle: a serial line the simulator publishes.
            UseBluetooth = false;
            rec = std::make_unique<linktest::Recsim>("pty:" + dir.path() + "/ttyVistu");
        } else {
            rec = std::make_unique<linktest::Recsim>("unix:" + dir.path() + "/66:55:44:33:22:11.sock");
            setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
        }
        link = std::make_unique<RecorderLink>();
        RecorderLink *l = link.get();
        link->setNotifier([l] {
            QMetaObject::invokeMethod(qApp, [l] { l->serviceInput(); }, Qt::QueuedConnection);
        });
        effects = std::make_unique<StressEffects>(&programEffects);
        link->setEffects(effects.get());
        if (serialLine) {
            opener = std::make_unique<LinkOpener>(*link, host, nullptr, &serial);
            opener->irPort = QString::fromStdString(dir.path() + "/ttyVistu");
        } else {
            opener = std::make_unique<LinkOpener>(*link, host, &bt, nullptr);
            link->setTransport(&transport);
        }
        ops = std::make_unique<DeviceOperations>(*opener, dm, host);
        device = std::make_unique<LinkStressDevice>(*opener, *ops);
        counting = std::make_unique<CountingDevice>(*device);
        previousHandler = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return r.timed ? int(DialogResult::Ok) : firstButtonResult(r.buttons);
        });
    }
    void TearDown() override
    {
        if (form) {
            form->close();
            form.reset();
        }
        setDialogHandler(previousHandler);
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        stopKelvoReceive();
        pumpFor(20);
        counting.reset();
        device.reset();
        ops.reset();
        opener.reset();
        serial.close();
        rec.reset();
    }

    void makeForm()
    {
        StressTestWindow::Deps deps;
        deps.link = link.get();
        deps.device = counting.get();
        deps.beats = &beats;
        deps.records = realRecords ? realRecords : &records;
        deps.ergometer = ergometer;
        deps.bp = bloodPressure;
        deps.clock = [this] { return windowClock(); };
        deps.runStartDialog = [this](StressStartDialog &) {
            ++startDialogs;
            return startAnswer;
        };
        form = std::make_unique<StressTestWindow>(deps);
        form->setTimerIntervals(100, 40);
        ErgoProgram &p = form->program();
        p.loadStart = loadStart;
        p.loadIncrement = 25;
        p.stageInterval = p.loadInterval = stageSeconds;
        p.recoveryLoad = 25;
        p.recoveryInterval = 60;
        form->show();
        host.form = form.get();
        effects->setForm(form.get());
    }
    // The window's steady clock: the real one moved on by `clockShiftMs`, or
    // standing at `frozenClockMs`.
    std::int64_t windowClock() const { return frozenClockMs >= 0 ? frozenClockMs : steadyTickMs() + clockShiftMs; }
    std::string cmd(const std::string &line) { return rec->cmd(line); }
    QStringList dialogTexts() const
    {
        QStringList t;
        for (const DialogRequest &r : dialogs)
            t << r.text;
        return t;
    }

    // Monitoring, then the resting collection; returns once the start has
    // ended one way or the other.
    // `analysisFile`: the recording the recorder hands over (default: a
    // made-up one with `polarity` and, with `detectorSeed`, the detector's values).
    void runStart(const std::string &analysis, std::uint8_t polarity = 1, bool detectorSeed = false,
                  std::string analysisFile = {})
    {
        ASSERT_EQ(cmd("newfw off"), "ok");
        ASSERT_EQ(cmd("wave ecg"), "ok");
        ASSERT_EQ(cmd("timescale 4"), "ok");
        ASSERT_EQ(cmd("collect 1000"), "ok");
        ASSERT_EQ(cmd("analysis " + analysis), "ok");
        if (analysisFile.empty())
            analysisFile = stresstest::restingAnalysisFile(QString::fromStdString(dir.path()), polarity, detectorSeed)
                               .toStdString();
        ASSERT_EQ(cmd("rec last 40 " + analysisFile), "ok");
        makeForm();
        form->startEcgButton->click();
        ASSERT_FALSE(form->startEcgButton->isEnabled()) << "connect failed";
        if (!serialLine)
            EXPECT_EQ(transport.count("AT.MON1"), 1);
        // Exercise frames mark real-time data as seen: the start may go on.
        ASSERT_TRUE(pumpUntil([this] { return link->realtimeDataSeen; }, 5000));
        form->startTestButton->click();
        if (!serialLine)
            EXPECT_EQ(transport.count("AT.MON2"), 1);
        ASSERT_TRUE(pumpUntil([this] { return form->startProgressTimer->isActive(); }, 2000));
        ASSERT_TRUE(pumpUntil([this] { return !form->startProgressTimer->isActive(); }, 30000));
    }

    bool serialLine = false;   // set by a derived fixture's constructor
    std::int64_t clockShiftMs = 0;
    std::int64_t frozenClockMs = -1;
    int loadStart = 25;
    int stageSeconds = 60;
    ErgometerDriver *ergometer = nullptr;
    BloodPressure *bloodPressure = nullptr;   // none: the window's own (typed readings)
    linktest::TempDir dir;
    QtSerialLink serial;
    std::unique_ptr<linktest::Recsim> rec;
    std::unique_ptr<RecorderLink> link;
    RecorderWindowEffects programEffects;
    std::unique_ptr<StressEffects> effects;
    FakeBluetooth bt;
    Host host;
    WatchedTransport transport;
    Database dm;
    std::unique_ptr<LinkOpener> opener;
    std::unique_ptr<DeviceOperations> ops;
    std::unique_ptr<LinkStressDevice> device;
    std::unique_ptr<CountingDevice> counting;
    SeedingBeats beats;
    FakeRecords records;
    StressRecords *realRecords = nullptr;
    std::unique_ptr<StressTestWindow> form;
    int startAnswer = QDialog::Accepted;
    int startDialogs = 0;
    std::vector<DialogRequest> dialogs;
    DialogHandler previousHandler;
};

} // namespace

TEST_F(StressRecsim, NoRecorderNoMonitoring)
{
    ASSERT_EQ(cmd("refuse"), "ok");
    makeForm();
    form->startEcgButton->click();
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::ConnectionError]});
    EXPECT_EQ(form->state(), StressState::Idle);
    EXPECT_TRUE(form->startEcgButton->isEnabled());
}

TEST_F(StressRecsim, AnalysedStartRunsTheProtocol)
{
    runStart("3000");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_GE(transport.count("AT.ST"), 2);   // polled until the state is 7
    EXPECT_EQ(transport.count("AT.GET"), 1);
    ASSERT_EQ(beats.seeded.size(), 1u);
    EXPECT_EQ(beats.seeded[0].size(), 65536);
    EXPECT_EQ(std::uint8_t(beats.seeded[0][0]), 0x40);
    EXPECT_EQ(records.analyses, 1);
    EXPECT_EQ(records.snapshots, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(startDialogs, 1);
    EXPECT_EQ(form->state(), StressState::Running);
    EXPECT_TRUE(form->protocolTimer->isActive());
    EXPECT_EQ(transport.count("AT.MON1"), 2);   // monitoring, then the test
    ASSERT_TRUE(pumpUntil([this] { return link->recorderStatus.exerciseStreaming != 0; }, 3000));
}

// The real record streamed by the simulated recorder: after 20 s the shown
// rate and the detections follow its 82 beats a minute; where the simulator
// starts the record over (one long RR) the rate may dip for a few seconds.
TEST_F(StressRecsim, RealRecordBeatsAndHeartRate)
{
    beats.realSeed = true;
    runStart("3000", 0xFF, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    BeatDetector &det = beats.detector();
    EXPECT_EQ(det.qrsPolarity, -1);
    std::vector<std::int64_t> found;
    std::vector<std::pair<std::int64_t, int>> rates;
    det.onBeat = [&](std::int64_t f, bool) { found.push_back(f); };
    auto labels = det.onAverages;
    det.onAverages = [&, labels] {
        rates.push_back({found.back(), det.liveHr});
        labels();
    };
    ASSERT_TRUE(pumpUntil([&] { return !found.empty() && found.back() > 40000; }, 60000));
    std::vector<std::int64_t> wraps;
    for (size_t i = 1; i < found.size(); ++i)
        if (found[i] - found[i - 1] > 420)
            wraps.push_back(found[i]);
    auto nearWrap = [&](std::int64_t f) {
        for (std::int64_t w : wraps)
            if (f >= w && f < w + 3000)
                return true;
        return false;
    };
    int checked = 0;
    for (auto [f, hr] : rates)
        if (f > 10000 && !nearWrap(f)) {
            ++checked;
            EXPECT_GE(hr, 80) << f;
            EXPECT_LE(hr, 83) << f;
        }
    EXPECT_GT(checked, 30);
    std::vector<std::int64_t> late;
    for (std::int64_t f : found)
        if (f > 10000)
            late.push_back(f);
    ASSERT_GT(late.size(), 20u);
    const double perMinute = 30000.0 * double(late.size() - 1) / double(late.back() - late.front());
    EXPECT_NEAR(perMinute, 82, 2);
    EXPECT_LE(wraps.size(), 2u);
}

// A start that fails returns to Idle with its message (none for Cancel).
TEST_F(StressRecsim, FailedAnalysisEndsIdle)
{
    runStart("1000 fail");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::BadAnalysis]});
    EXPECT_EQ(form->state(), StressState::Idle);
    EXPECT_EQ(transport.count("AT.GET"), 0);
}

TEST_F(StressRecsim, NotAnExerciseRecorderEndsIdleWithoutRecords)
{
    runStart("1000", 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::NotAnErgoRecorder]});
    EXPECT_EQ(form->state(), StressState::Idle);
    EXPECT_TRUE(records.snapshots.empty());
    EXPECT_EQ(startDialogs, 0);
}

TEST_F(StressRecsim, StartDialogCancelEndsIdle)
{
    startAnswer = QDialog::Rejected;
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(startDialogs, 1);
    EXPECT_EQ(form->state(), StressState::Idle);
    EXPECT_FALSE(form->protocolTimer->isActive());
}

TEST_F(StressRecsim, AnalysisNeverEndingFailsAfter120Steps)
{
    runStart("never");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dialogTexts(), QStringList{MessageTable[MessageId::BadAnalysis]});
    EXPECT_EQ(form->startSteps(), 120);
    EXPECT_EQ(form->state(), StressState::Idle);
    EXPECT_EQ(transport.count("AT.GET"), 0);
}

// A Bluetooth drop during the test: nothing tells the program, so the
// window's watch finds it and reconnects; the third attempt finds the
// recorder listening again and the test streams on.
TEST_F(StressRecsim, DroppedLinkReconnectsOnTheThirdTry)
{
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    ASSERT_TRUE(pumpUntil([this] { return link->recorderStatus.exerciseStreaming != 0; }, 3000));
    const int monitorStarts = transport.count("AT.MON1");
    counting->starts.clear();
    counting->ends.clear();
    counting->beforeConnect = [this](int attempt) {
        if (attempt == 3) {
            EXPECT_EQ(cmd("listen"), "ok");
        }
    };
    QElapsedTimer sinceDrop;
    ASSERT_EQ(cmd("refuse"), "ok");
    ASSERT_EQ(cmd("close"), "ok");
    sinceDrop.start();
    host.sinceDrop = &sinceDrop;
    ASSERT_TRUE(pumpUntil([this] { return host.reconnectPosts > 0; }, 2000));
    EXPECT_GE(host.postedAfterMs, 0);
    EXPECT_LE(host.postedAfterMs, sirmon::testtiming::SchedulingSlackMs);
    ASSERT_TRUE(pumpUntil([this] { return link->recorderStatus.reconnectBusy == 0 && !counting->starts.empty(); },
                          30000));
    ASSERT_EQ(counting->starts.size(), 3u);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_GE(counting->starts[i] - counting->ends[i - 1], 1500) << i;
    EXPECT_EQ(transport.count("AT.MON1"), monitorStarts + 1);
    EXPECT_EQ(link->recorderStatus.exerciseStreaming, 1);
    EXPECT_EQ(form->linkGaugeColor(), StressTestWindow::gaugeBlack);
    // Another 2036 with the test stopped does nothing.
    ASSERT_TRUE(form->stopTest());
    form->postRecorderEvent(AppEvent::ErgoReconnect);
    pumpFor(100);
    EXPECT_EQ(counting->starts.size(), 3u);
}

// The live pictures on the real record, started with the resting analysis
// the demo's recorder makes of it: the sweep, the averaged beats and the ST
// trend are drawn, each inside its own paper; the heart rate shows as soon
// as the detector has one; each lead's averaged complex is drawn at the
// stated scale (10 mm/mV here), its height that of the record's own averaged
// complex, one continuous trace. SIRMON_STRESS_SCREENSHOT names a PNG file
// that takes the window as it then looks.
TEST_F(StressRecsim, RealRecordDrawsTheLivePictures)
{
    std::vector<recgen::StreamFrame> frames;
    REQUIRE_REAL_RECORDING(recsim::loadEcg(RECSIM_ECG_FILE, frames), RECSIM_ECG_FILE);
    const recgen::RestingAnalysis analysis = recgen::analyseRestingFrames(frames, recgen::packStamp(2024, 5, 6, 7, 8, 9));
    ASSERT_FALSE(analysis.block.empty()) << analysis.error;
    const std::string file = dir.path() + "/resting.bin";
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(reinterpret_cast<const char *>(analysis.block.data()), qint64(analysis.block.size())),
                  qint64(analysis.block.size()));
    }
    const bool wasStarted = ProgramStarted;
    ProgramStarted = true;
    beats.realSeed = true;
    runStart("3000", 1, false, file);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    BeatDetector &det = beats.detector();
    ASSERT_TRUE(pumpUntil([&] { return det.regularBeats > 0; }, 20000)) << "no beat detected";
    EXPECT_EQ(form->heartRateLabel->text(), QString::number(det.liveHr));
    EXPECT_GT(det.liveHr, 0);
    // Four leads three centimetres apart at 10 mm/mV, as a user picks them.
    form->showLeadPreset(9633792);   // I, II, V2, V5
    form->gainSlider->setValue(3);
    ASSERT_TRUE(pumpUntil([this] { return form->engine().trendCount >= 2; }, 60000));
    const std::int64_t seen = det.regularBeats;
    ASSERT_TRUE(pumpUntil([&] { return det.regularBeats >= seen + 2; }, 10000)) << "no beat redrew the averages";
    EXPECT_GE(det.liveHr, 78);
    EXPECT_LE(det.liveHr, 86);
    EXPECT_EQ(form->heartRateLabel->text(), QString::number(det.liveHr));
    EXPECT_GT(form->engine().trendHr(2), 0);   // a measured row

    const StressDisplay &d = form->display();
    ASSERT_GT(d.gridUnit, 0);
    EXPECT_EQ(d.sweepImage.size(), form->sweepView->size());
    EXPECT_EQ(d.stTrendImage.size(), form->stTrendView->size());
    const QRgb trace = rgbOf(DrawColor);
    auto traced = [trace](const QImage &img, const QRect &r) {
        int n = 0;
        const QRect in = r.intersected(img.rect());
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                n += img.pixel(x, y) == trace;
        return n;
    };
    const int E = d.gridUnit;
    const QRect paper(StressDisplay::paperLeft, 0, d.paperWidth + 1, d.sweepImage.height());
    EXPECT_GT(traced(d.sweepImage, paper), 4 * 100);
    EXPECT_EQ(traced(d.sweepImage, QRect(0, 0, StressDisplay::paperLeft, d.sweepImage.height())), 0);
    EXPECT_EQ(traced(d.sweepImage, QRect(paper.right() + 2, 0, d.sweepImage.width(), d.sweepImage.height())), 0);
    const QImage &avg = d.averagesImage;
    const int avgRight = d.sideLeft + 440 * E / 100;
    EXPECT_EQ(traced(avg, QRect(avgRight + 1, 0, avg.width(), avg.height())), 0);
    EXPECT_GT(traced(d.stTrendImage, d.stTrendImage.rect()), 0);
    ASSERT_EQ(d.visibleCount, 4);
    ASSERT_EQ(d.pixelGain * 1024 / 2048, E * 10);   // 10 mm/mV: 102.4 units are one centimetre
    // Leads I and II against the record's averaged complexes, at the scale.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "lead I" : "lead II");
        const auto &beat = analysis.averages[size_t(k)];
        const auto [lo, hi] = std::minmax_element(beat.begin(), beat.end());
        const int want = int((std::int64_t(*hi) - *lo) * d.pixelGain / 2048);
        ASSERT_GT(want, E / 4) << "the record's complex is too small to check";
        const int base = d.displayLeadPositions[size_t(k)];
        const int bandTop = base - 3 * E / 2, bandBottom = base + 3 * E / 2;
        ASSERT_GT(base - *hi * d.pixelGain / 2048, bandTop);
        ASSERT_LT(base - *lo * d.pixelGain / 2048, bandBottom);
        int top = bandBottom, bottom = bandTop, columns = 0, pixels = 0;
        for (int x = d.sideLeft + 1; x <= avgRight; ++x) {
            bool any = false;
            for (int y = bandTop; y < bandBottom; ++y)
                if (avg.pixel(x, y) == trace) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    any = true;
                    ++pixels;
                }
            columns += any;
        }
        const int width = avgRight - d.sideLeft;
        EXPECT_NEAR(bottom - top, want, 0.1 * want + 3);
        EXPECT_GE(columns, width - 2);                 // one trace from end to end
        EXPECT_LE(pixels, width + 3 * want + 3 * E);   // not a wall of vertical strokes
    }
    if (const QByteArray shot = qgetenv("SIRMON_STRESS_SCREENSHOT"); !shot.isEmpty())
        EXPECT_TRUE(form->grab().save(QString::fromLocal8Bit(shot)));
    ProgramStarted = wasStarted;
}

// The infrared recorder on its serial line: the line hangs up during a test,
// the hang-up asks for the reconnection and the first attempt finds the line
// published anew.
class StressRecsimSerial : public StressRecsim {
protected:
    StressRecsimSerial() { serialLine = true; }
};

TEST_F(StressRecsimSerial, HungUpLineReconnectsOnTheFirstTry)
{
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    ASSERT_TRUE(pumpUntil([this] { return link->recorderStatus.exerciseStreaming != 0; }, 3000));
    counting->starts.clear();
    ASSERT_EQ(cmd("received").substr(0, 2), "ok");
    ASSERT_EQ(cmd("pty-drop").substr(0, 2), "ok");
    ASSERT_TRUE(pumpUntil([this] { return host.reconnectPosts > 0; }, 3000));
    ASSERT_TRUE(pumpUntil([this] { return !counting->starts.empty() && link->recorderStatus.reconnectBusy == 0; },
                          10000));
    EXPECT_EQ(counting->starts.size(), 1u);
    EXPECT_EQ(host.reconnectPosts, 1);
    EXPECT_EQ(link->recorderStatus.exerciseStreaming, 1);
    EXPECT_EQ(form->linkGaugeColor(), StressTestWindow::gaugeBlack);
    // The recorder was asked again and streams for the test.
    std::string got;
    EXPECT_TRUE(pumpUntil(
        [&] {
            got += cmd("received");
            return got.find("AT.MON1") != std::string::npos;
        },
        3000))
        << got;
    EXPECT_NE(got.find("AT.ST"), std::string::npos) << got;
    const auto seen = link->lastRealtimeDataTick;
    EXPECT_TRUE(pumpUntil([&] { return link->lastRealtimeDataTick > seen + 500; }, 3000));
}

// The test with the simulated ergometer on its own serial line, through the
// program's port, link and driver.
class StressErgosim : public StressRecsim {
protected:
    void startErgometer(int type, const std::string &mode)
    {
        ErgoType = type;
        ErgoId = 1;
        ergoTimer.setInterval(200);
        QObject::connect(&ergoTimer, &QTimer::timeout, [this] { ergoLink.timerTick(); });
        control.devicePath = QString::fromStdString(dir.path() + "/ttyErgo");
        ergosim = std::make_unique<ergotest::Ergosim>(control.devicePath, mode);
        ASSERT_TRUE(control.connectErgometer());
        ergometer = &control;
    }
    // What the ergometer received, without the pedal-rate polls; the polls' times.
    std::vector<QByteArray> commandsBut(const QByteArray &poll, std::vector<std::int64_t> *pollTimes = nullptr)
    {
        std::vector<QByteArray> out;
        for (const auto &r : ergosim->received()) {
            const QByteArray c = r.bytes.chopped(1);
            if (c == poll) {
                if (pollTimes)
                    pollTimes->push_back(r.ms);
            } else {
                out.push_back(c);
            }
        }
        return out;
    }
    int countOf(const QByteArray &command)
    {
        const auto c = ergosim->commands();
        return int(std::count(c.begin(), c.end(), command));
    }
    // A reading from the window's button that never gets a value: `poll` goes
    // out at every protocol second while it runs (`startPolls` more from its
    // start) and once more at the first second after the window's clock has
    // passed 57 s from the start, which ends it without an entry. The clock is
    // moved, not waited out; with `justBefore` it first stands at 56.5 s while
    // the skipped seconds run, each polling, and the reading still runs.
    // Returns the polls sent.
    int expectNoValueEndsAt57Seconds(StressBloodPressure &bp, const QByteArray &poll, int startPolls,
                                     bool justBefore)
    {
        const int before = countOf(poll);
        const QString panel = form->thresholdLabel->text();
        form->measureBpButton->click();
        const std::int64_t startedBy = windowClock();
        EXPECT_TRUE(bp.inProgress());
        EXPECT_FALSE(form->measureBpButton->isEnabled());
        // Seconds that fell into the start's own waits did not poll.
        const std::int64_t firstTick = form->protocolTicks();
        const auto pollsMatchTicks = [&] {
            return countOf(poll) - before == startPolls + int(form->protocolTicks() - firstTick);
        };
        EXPECT_TRUE(pumpUntil([&] { return form->protocolTicks() >= firstTick + 3; }, 10000));
        EXPECT_TRUE(pumpUntil(pollsMatchTicks, 3000)) << countOf(poll) - before;
        if (justBefore) {
            frozenClockMs = startedBy + 56500;
            const std::int64_t frozenSecond = form->elapsedMs() / 1000;
            EXPECT_TRUE(pumpUntil([&] { return form->protocolTicks() > frozenSecond; }, 30000))
                << form->protocolTicks() << " " << form->elapsedMs();
            EXPECT_TRUE(pumpUntil(pollsMatchTicks, 3000)) << countOf(poll) - before;
            EXPECT_TRUE(bp.inProgress());
            clockShiftMs = frozenClockMs - steadyTickMs();
            frozenClockMs = -1;
        }
        const int polls = countOf(poll) - before;
        EXPECT_GE(polls, startPolls + 3);
        clockShiftMs += std::max<std::int64_t>(0, startedBy + 57001 - windowClock());
        EXPECT_TRUE(pumpUntil([&] { return !bp.inProgress(); }, 5000));
        pumpFor(1500);
        EXPECT_EQ(countOf(poll) - before, polls + 1);
        EXPECT_TRUE(bp.readings().empty());
        EXPECT_TRUE(form->measureBpButton->isEnabled());
        EXPECT_EQ(form->thresholdLabel->text(), panel);
        return countOf(poll) - before;
    }
    // What the P10 received of its blood-pressure commands.
    std::vector<QByteArray> bpCommands()
    {
        std::vector<QByteArray> out;
        for (const QByteArray &x : ergosim->commands())
            if (x == "S" || x == "O" || x == "U")
                out.push_back(x);
        return out;
    }
    // The protocol seconds the moved clock skipped have all run: the next is due.
    bool caughtUp() const { return (form->protocolTicks() + 1) * 1000 + 10 > form->elapsedMs(); }
    void TearDown() override
    {
        StressRecsim::TearDown();
        ergoPort.close();
    }

    QSerialPort ergoSerial;
    QtErgoPort ergoPort{&ergoSerial};
    QTimer ergoTimer;
    ErgoLink ergoLink{ergoPort, ergoTimer};
    ErgoControl control{ergoLink, nullptr, {}};
    std::unique_ptr<ergotest::Ergosim> ergosim;
};

// Steps of 25 W every 20 s, stopped at 25 s: the starting load, the stage
// end's load, a pedal-rate poll every second, then the stop's commands.
TEST_F(StressErgosim, LodeFollowsTheProtocol)
{
    startErgometer(0, "--lode 1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ergosim->cmd("rpm 63"), "ok");
    stageSeconds = 20;
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    ASSERT_TRUE(pumpUntil([this] { return form->protocolTicks() >= 25; }, 40000));
    EXPECT_EQ(form->rpmLabel->text(), QStringLiteral("63"));
    ASSERT_TRUE(form->stopTest());
    pumpUntil([this] { return ergoLink.pending() == 0; }, 2000);
    std::vector<std::int64_t> polls;
    EXPECT_EQ(commandsBut("1,RM", &polls), (std::vector<QByteArray>{"1,RS", "1,TR", "1,TR", "1,BM", "1,BM", "1,SP25",
                                                                     "1,SP50", "1,BQ", "1,SP50", "1,SP0"}));
    EXPECT_GE(polls.size(), 24u);
    EXPECT_LE(polls.size(), 26u);
    // One a second: none doubled, none left out (a late timer may catch up
    // on its schedule, so a gap can also be short of a second).
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_GE(polls[i] - polls[i - 1], 500) << i;
        EXPECT_LE(polls[i] - polls[i - 1], 1000 + testtiming::SchedulingSlackMs) << i;
    }
}

// A reading asked for during the test: the Lode's preparation, the start,
// then polls until it reports a pair, which the window shows and keeps.
TEST_F(StressErgosim, ImmediateLodeReadingThroughTheWindow)
{
    startErgometer(0, "--lode 1");
    ASSERT_FALSE(HasFatalFailure());
    ErgoBpLink bpLink(ergoLink);
    StressBloodPressure bp(bpLink);
    bloodPressure = &bp;
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    ASSERT_EQ(ergosim->cmd("bp 130 85 0 1"), "ok");
    form->program().address = QStringLiteral("1");   // as the start dialog's ErgoId
    form->measureBpButton->click();
    ASSERT_TRUE(pumpUntil([&] { return !bp.readings().empty(); }, 20000));
    EXPECT_EQ(bp.readings()[0].systolic, 130);
    EXPECT_EQ(bp.readings()[0].diastolic, 85);
    EXPECT_EQ(form->thresholdLabel->text(), QStringLiteral("BP: 130/85"));
    EXPECT_FALSE(bp.inProgress());
    EXPECT_TRUE(form->measureBpButton->isEnabled());
    const auto c = commandsBut("1,RM");
    std::vector<QByteArray> bpCommands;
    for (const QByteArray &x : c)
        if (x.startsWith("1,B") && x != "1,BM" && x != "1,BQ")
            bpCommands.push_back(x);
    // The start's own BQ/BM come first; the reading's BR, BS, then BR polls.
    ASSERT_GE(bpCommands.size(), 3u);
    EXPECT_EQ(bpCommands[0], QByteArray("1,BR"));
    EXPECT_EQ(bpCommands[1], QByteArray("1,BS"));
    EXPECT_EQ(bpCommands.back(), QByteArray("1,BR"));
    ASSERT_TRUE(form->stopTest());
    bloodPressure = nullptr;
}

// A Lode that never reports a value: the reading ends at 57 s, nothing kept.
TEST_F(StressErgosim, LodeReadingWithoutAValueEndsAt57Seconds)
{
    startErgometer(0, "--lode 1");
    ASSERT_FALSE(HasFatalFailure());
    ErgoBpLink bpLink(ergoLink);
    StressBloodPressure bp(bpLink);
    bloodPressure = &bp;
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    form->program().address = QStringLiteral("1");
    ASSERT_EQ(ergosim->cmd("silence BR"), "ok");
    expectNoValueEndsAt57Seconds(bp, "1,BR", 1, false);
    EXPECT_EQ(countOf("1,BS"), 1);
    ASSERT_TRUE(form->stopTest());
    bloodPressure = nullptr;
}

// The P10 still measuring ("O999") is asked again at every second until
// 57 s; a later reading's "O125" then "U085" is kept and shown.
TEST_F(StressErgosim, P10ReadingsThroughTheWindow)
{
    startErgometer(4, "--p10");
    ASSERT_FALSE(HasFatalFailure());
    ErgoBpLink bpLink(ergoLink);
    StressBloodPressure bp(bpLink);
    bloodPressure = &bp;
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    ASSERT_EQ(ergosim->cmd("bp 999 0 0 1"), "ok");
    ASSERT_EQ(ergosim->cmd("clear"), "ok");
    const int polls = expectNoValueEndsAt57Seconds(bp, "O", 0, true);
    std::vector<QByteArray> expected{"S", "S"};
    expected.insert(expected.end(), size_t(polls), "O");
    EXPECT_EQ(bpCommands(), expected);   // never a "U": there was no systolic value

    ASSERT_TRUE(pumpUntil([&] { return caughtUp(); }, 30000));
    ASSERT_EQ(ergosim->cmd("bp 125 85 0 1"), "ok");
    ASSERT_EQ(ergosim->cmd("clear"), "ok");
    const std::int64_t from = form->elapsedMs() / 1000;
    form->measureBpButton->click();
    ASSERT_TRUE(pumpUntil([&] { return !bp.readings().empty(); }, 10000));
    const std::int64_t to = form->elapsedMs() / 1000;
    pumpFor(1500);
    ASSERT_EQ(bp.readings().size(), 1u);
    const BpReading r = bp.readings()[0];
    EXPECT_GE(r.seconds, from);
    EXPECT_LE(r.seconds, to);
    EXPECT_EQ(r.systolic, 125);
    EXPECT_EQ(r.diastolic, 85);
    EXPECT_FALSE(bp.inProgress());
    EXPECT_TRUE(form->measureBpButton->isEnabled());
    EXPECT_EQ(form->thresholdLabel->text(), QStringLiteral("BP: 125/85"));
    std::vector<QLineSeries *> bars;
    for (QAbstractSeries *s : form->hrGraph->chart()->series())
        if (s->objectName() == QLatin1String("bpReading"))
            bars.push_back(static_cast<QLineSeries *>(s));
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->points(), (QList<QPointF>{{r.seconds / 60.0, 125}, {r.seconds / 60.0, 85}}));
    // The start, the systolic value asked, the link's own ask for the
    // diastolic one (again at a poll if it came late); nothing after the entry.
    const std::vector<QByteArray> c = bpCommands();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(std::vector<QByteArray>(c.begin(), c.begin() + 4), (std::vector<QByteArray>{"S", "S", "O", "U"}));
    EXPECT_EQ(std::count(c.begin(), c.end(), QByteArray("O")), 1);
    EXPECT_TRUE(std::all_of(c.begin() + 3, c.end(), [](const QByteArray &x) { return x == "U"; }));
    ASSERT_TRUE(form->stopTest());
    bloodPressure = nullptr;
}

// The window closed during the test: the load still ends at 0.
TEST_F(StressErgosim, ClosingTheWindowEndsTheLoad)
{
    startErgometer(0, "--lode 1");
    ASSERT_FALSE(HasFatalFailure());
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([this] { return form->protocolTicks() >= 3; }, 10000));
    form->close();
    pumpUntil([this] { return ergoLink.pending() == 0; }, 2000);
    const auto c = commandsBut("1,RM");
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(std::vector<QByteArray>(c.end() - 3, c.end()), (std::vector<QByteArray>{"1,BQ", "1,SP25", "1,SP0"}));
}

// The P10: the stop's last load and 0 twice each, then after the store the end twice.
TEST_F(StressErgosim, P10StopsAndEnds)
{
    startErgometer(4, "--p10");
    ASSERT_FALSE(HasFatalFailure());
    loadStart = 50;
    runStart("1000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([this] { return form->protocolTicks() >= 3; }, 10000));
    EXPECT_EQ(form->rpmLabel->text(), QStringLiteral("60"));
    ASSERT_TRUE(form->stopTest());
    std::vector<std::int64_t> polls;
    const auto c = commandsBut("D", &polls);
    EXPECT_GE(polls.size(), 3u);
    ASSERT_GE(c.size(), 7u);
    EXPECT_EQ(std::vector<QByteArray>(c.end() - 7, c.end()),
              (std::vector<QByteArray>{"1,BQ", "W050", "W050", "W000", "W000", "F", "F"}));
    const auto raw = ergosim->received();
    ASSERT_GE(raw.size(), 2u);
    EXPECT_GE(raw[raw.size() - 1].ms - raw[raw.size() - 2].ms, 150);
}

namespace {

struct PatientSeven : StressStoreHost
{
    explicit PatientSeven(Database &dm) : db(dm) {}
    Database &database() override { return db; }
    qint32 patientCode() const override { return 7; }
    Database &db;
};

} // namespace

// A whole test on the simulated recorder: steps of 20 s, stopped at 25 s, one
// row holding the start, stage-end and stop snapshots, two trend entries and
// four load changes.
TEST_F(StressRecsim, WholeTestStoredAsOneRow)
{
    DbSettings s;
    s.fbdb = testenv::freshDatabase();
    Database db(s);
    db.open();
    {
        WriteScope w(db);
        w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
        w.commit();
    }
    PatientSeven host7(db);
    StressRecordStore store(host7);
    realRecords = &store;
    stageSeconds = 20;
    runStart("3000");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(form->state(), StressState::Running);
    ASSERT_TRUE(pumpUntil([this] { return form->protocolTicks() >= 25; }, 40000));
    form->stopTestButton->click();
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(form->storeTestButton->isEnabled());

    QSqlQuery q = db.openSql(QStringLiteral("select ekg, ekgtype, patientcode from ecg"));
    ASSERT_TRUE(q.isValid());
    const QByteArray blob = q.value(0).toByteArray();
    EXPECT_EQ(q.value(1).toInt(), 22);
    EXPECT_EQ(q.value(2).toInt(), 7);
    EXPECT_FALSE(q.next());
    EXPECT_EQ(blob.size(), 246880);
    const StressRecordResult r = StressRecord::read(blob);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.content.kinds, (std::vector<int>{0, 1, 1, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::uint8_t(r.content.analysis[0]), 0x40);   // the recorder's analysis
    ASSERT_EQ(r.content.snapshots.size(), 3u);
    EXPECT_EQ(r.content.snapshots[1].load, 25);
    EXPECT_EQ(r.content.snapshots[1].timeMs / 1000, 20);
    EXPECT_EQ(r.content.hrTrend.size(), 2u);
    EXPECT_TRUE(r.content.bp.empty());
    EXPECT_EQ(r.content.loads, (std::vector<StressEngine::LoadChange>{{0, 25}, {20, 50}, {25, 50}, {25, 0}}));
    EXPECT_EQ(r.content.program.stageInterval, 20);
    // The snapshots hold what the recorder streamed, not zeros.
    const std::vector<std::int32_t> &raw = r.content.snapshots[2].raw;
    EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](std::int32_t v) { return v != 0; }));
    // The window goes before the store it writes to.
    form->close();
    form.reset();
}
