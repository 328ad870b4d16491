// The real-time window driven through the recorder link's parser: packets go
// into the link on the user-interface thread, its posted messages reach the
// window as they would from the recorder.
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimeeffects.h"
#include "recorder/ui/realtimewindow.h"
#include "tests/recorder/linkfixture.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

using namespace sirmon;

namespace {

// Stands in for the recorder device the window drives. The counters and vectors record each call
// so tests can check how often and when the window asked. `link` and `path` are set in SetUp and
// `form` in makeForm, and the overrides dereference them, so none may be called before makeForm.
struct FakeDevice : RealtimeDevice
{
    RecorderLink *link = nullptr;
    RealtimeWindow *form = nullptr;
    SignalPath *path = nullptr;
    // `connectOk` and `storeOk` are what connectDevice and storeRawRecording return. `np` is the
    // answer to newProtocol. Tests flip them before the click that makes the window call them.
    bool connectOk = true, np = true, storeOk = true;
    int type = 11;
    int starts = 0, stops = 0, statusQueries = 0;
    std::vector<int> collectionAt;   // ProcessedCount when AT.MON2 went out
    std::vector<int> stored;
    bool connectDevice() override { return connectOk; }
    int deviceType() const override { return type; }
    bool newProtocol() const override { return np; }
    void startStreaming() override
    {
        ++starts;
        // Setting the link's streaming flag here is what lets a later startDeviceCollection report
        // back to the window at once.
        link->recorderStatus.streaming = 1;
    }
    void stopStreaming() override { ++stops; }
    void startDeviceCollection() override
    {
        // The processed count is taken before the flag is set. In the Collection tests it reads
        // 205 after 50 frames plus the ones fed since the click.
        collectionAt.push_back(path->processedCount());
        link->collectionSent = true;
        // A collection asked for before streaming began leaves the window unnotified.
        if (link->recorderStatus.streaming)
            form->deviceCollectionStarted();
    }
    void sendStatusQuery() override { ++statusQueries; }
    bool storeRawRecording(int kind) override
    {
        stored.push_back(kind);
        return storeOk;
    }
};

// Tracks only whether an inhibit is outstanding, so tests can check that a run holds the screen
// saver off and that a stop or failed connect leaves it off.
struct FakeInhibitor : ScreenSaverInhibitor
{
    bool on = false;
    void inhibit(const QString &) override { on = true; }
    void uninhibit() override { on = false; }
    bool active() const override { return on; }
};

// Records played resource ids in order and counts beeps; the beep arguments are ignored.
struct FakeSound : SoundOutput
{
    std::vector<int> resources;
    int beeps = 0;
    void playResource(int id) override { resources.push_back(id); }
    void beep(int, int) override { ++beeps; }
};

class RealtimeWindowTest : public ::testing::Test
{
protected:
    // Each test starts from reset settings globals, a fresh program folder and a new link and
    // signal path wired to the fake transport and effects. The link must exist before the device
    // is given it.
    void SetUp() override
    {
        resetSettingsGlobals();
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        // The default length; tests that need the review threshold set their own before makeForm.
        RecordLength = 90000;
        RealtimeWindowActive = true;
        link = std::make_unique<RecorderLink>();
        link->setTransport(&transport);
        link->setEffects(&effects);
        path = std::make_unique<SignalPath>();
        device.link = link.get();
        device.path = path.get();
        // Every dialog is captured instead of shown and answered with `answer`, so a test sets
        // `answer` before the action that asks. The previous handler is kept for TearDown.
        previousHandler = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return answer;
        });
    }
    void TearDown() override
    {
        setDialogHandler(previousHandler);
        if (form)
            form->recordingSaved = true;   // no question while the fixture goes
    }

    // Builds and shows the window with the fakes. It is shown so that visibility checks are
    // meaningful. `device.form` and the effects' window can only be set once the window exists.
    // Loops call form.reset() first so one window is alive at a time.
    void makeForm()
    {
        RealtimeWindow::Deps deps;
        deps.link = link.get();
        deps.path = path.get();
        deps.device = &device;
        deps.sound = &sound;
        deps.inhibitor = &inhibitor;
        form = std::make_unique<RealtimeWindow>(deps);
        form->resize(1000, 700);
        form->show();
        device.form = form.get();
        effects.setForm(form.get());
        // A 10 ms gauge tick keeps the timed collection and analysis tests short.
        form->setGaugeInterval(10);
    }

    // `n` packets: lead I counts up by one per frame, the others stay flat.
    void feed(int n, std::uint8_t status = 0x80)
    {
        QByteArray bytes;
        for (int k = 0; k < n; ++k) {
            bytes.append(char(status));
            bytes.append(char(129));
            for (int lead = 1; lead < 8; ++lead)
                bytes.append(char(128));
            // 900 bytes is exactly 100 frames, so the window receives data in 100-frame pieces
            // with events handled between them. A final empty piece only handles events.
            if (bytes.size() >= 900) {
                deliver(bytes);
                bytes.clear();
            }
        }
        deliver(bytes);
    }
    // appendToReceiveRing may take fewer bytes than offered, so the rest is offered again until
    // all are in. Events are then processed once, which lets the link's posted messages reach the
    // window.
    void deliver(const QByteArray &bytes)
    {
        const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        std::uint32_t done = 0;
        while (done < std::uint32_t(bytes.size()))
            done += link->appendToReceiveRing(p + done, std::uint32_t(bytes.size()) - done);
        QCoreApplication::processEvents();
    }
    // Five rounds give messages that are posted while other messages are being handled a chance to
    // be handled too.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Matches the whole text of any captured dialog, in any order.
    bool dialogSaid(const QString &text) const
    {
        for (const DialogRequest &r : dialogs)
            if (r.text == text)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the window goes before the link, path, device and
    // fakes it holds pointers to.
    rectest::FakeTransport transport;
    RealtimeEffects effects;
    std::unique_ptr<RecorderLink> link;
    std::unique_ptr<SignalPath> path;
    FakeDevice device;
    FakeInhibitor inhibitor;
    FakeSound sound;
    std::unique_ptr<RealtimeWindow> form;
    std::vector<DialogRequest> dialogs;
    int answer = DialogResult::Ok;
    DialogHandler previousHandler;
};

} // namespace

// Only checkable actions are lead choices; their order is the menu's order.
TEST_F(RealtimeWindowTest, LeadMenuListsTheLimbLeadsFromAVF)
{
    makeForm();
    QStringList menu;
    for (QAction *a : form->leadMenu->actions())
        if (a->isCheckable())
            menu << a->text();
    EXPECT_EQ(menu, (QStringList{"C I", "C II", "C III", "aVF", "aVL", "aVR", "V1", "V2", "V3", "V4", "V5", "V6"}));
    EXPECT_EQ(form->leadItems[size_t(LeadAVF)]->text(), QStringLiteral("aVF"));
}

// A failed connect shows the connection error and leaves everything as before any press: start
// enabled, stop disabled, screen saver free, no streaming.
TEST_F(RealtimeWindowTest, ConnectFailureLeavesTheWindowIdle)
{
    makeForm();
    device.connectOk = false;
    form->startButton->click();
    EXPECT_TRUE(dialogSaid(QStringLiteral("Kapcsolat hiba")));
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_FALSE(form->stopButton->isEnabled());
    EXPECT_FALSE(inhibitor.on);
    EXPECT_EQ(device.starts, 0);

    // Stop before any data does nothing either.
    device.connectOk = true;
    form->startButton->click();
    EXPECT_TRUE(inhibitor.on);
    // With no frame received yet, stop neither disables itself nor marks the stream stopped.
    form->stopButton->click();
    EXPECT_TRUE(form->stopButton->isEnabled());
    EXPECT_FALSE(link->streamStopped);
}

// 5000 frames give 1000 sweep steps, one step per block of five frames.
TEST_F(RealtimeWindowTest, RunDrawsOneSweepStepPerBlockWithTraceInEveryRow)
{
    makeForm();
    form->startButton->click();
    ASSERT_EQ(device.starts, 1);
    EXPECT_TRUE(inhibitor.on);
    feed(5000);
    form->stopButton->click();
    EXPECT_FALSE(inhibitor.on);
    EXPECT_EQ(device.stops, 1);
    // Blocks still queued wait for the recorder's confirmation.
    effects.normalizeRecording();
    settle();
    EXPECT_EQ(form->display().sweepSteps(), 1000u);
    EXPECT_EQ(path->rawCount(), 5000);
    EXPECT_TRUE(path->recordingNormalized());
    EXPECT_FALSE(form->reviewMode);
    EXPECT_TRUE(form->printButton->isHidden());

    // For each of the 12 rows, black pixels are counted within three pixels of the row's baseline
    // across the trace width. More than 100 means a trace was drawn there.
    const RealtimeDisplay &d = form->display();
    const QRgb trace = qRgb(0, 0, 0);
    ASSERT_EQ(d.visibleCount(), 12);
    for (int k = 0; k < 12; ++k) {
        int hits = 0;
        for (int x = d.paperX(k); x < d.paperX(k) + d.traceWidth(); ++x)
            for (int y = d.baseline(k) - 3; y <= d.baseline(k) + 3; ++y)
                hits += form->picture().pixel(x, y) == trace ? 1 : 0;
        EXPECT_GT(hits, 100) << "row " << k;
    }
}

// RecordLength 8200 puts the review threshold between 7000 and 7600 frames. The run is stopped in
// both cases and only the threshold differs.
TEST_F(RealtimeWindowTest, StopEntersReviewOnlyAfterEnoughFramesAndNothingAfterTheConfirmation)
{
    struct Case { int frames; bool review; };
    for (const Case c : {Case{7000, false}, Case{7600, true}}) {
        SCOPED_TRACE(c.frames);
        // A new window per case, made after RecordLength is set.
        form.reset();
        RecordLength = 8200;
        makeForm();
        form->startButton->click();
        feed(c.frames);
        form->stopButton->click();
        // Three blocks still on their way, then the confirmation, then more.
        feed(15);
        // The input ring counts bytes; dividing by 9 gives whole frames still waiting.
        const int queued = link->inputRing.count / 9;
        effects.normalizeRecording();
        settle();
        EXPECT_EQ(path->rawCount(), c.frames + 15);
        // Only the part of the queue short of a whole five-frame block stays after the
        // confirmation. For example, 17 queued frames would leave 2.
        EXPECT_EQ(link->inputRing.count / 9, queued % 5);
        // Frames and data messages after the confirmation are not taken: the raw count stays at
        // frames+15.
        feed(300);
        form->postRecorderEvent(AppEvent::EcgData);
        settle();
        EXPECT_EQ(path->rawCount(), c.frames + 15);
        EXPECT_EQ(path->raw(0).w[1], 1);   // frame 0 still the oldest
        EXPECT_EQ(path->raw(c.frames + 14).w[1], c.frames + 15);
        EXPECT_EQ(form->reviewMode, c.review);
        EXPECT_EQ(form->printButton->isVisible(), c.review);
        if (c.review) {
            // Kind 30 is the kind given to a stopped recording entering review, as distinct from
            // the 31 stored after a finished analysis.
            EXPECT_EQ(form->recordingKind, 30);
            EXPECT_TRUE(form->printButton->isEnabled());
            EXPECT_TRUE(form->saveRawButton->isEnabled());
            EXPECT_TRUE(form->printSixteenSecondButton->isEnabled());
            EXPECT_FALSE(form->recordingSaved);
            // One lead left: no 16-s print.
            form->presetItems[3]->trigger();
            EXPECT_FALSE(form->printSixteenSecondButton->isEnabled());
        }
    }
}

// Both cases enter review on the stop press. Only the cable case must also wait for the
// normalization before browsing works.
TEST_F(RealtimeWindowTest, StoppedRunIsBrowsedOnceItsRingsAreInOrder)
{
    // Over a cable the recorder confirms the stop later; over Bluetooth with
    // older firmware nothing comes and the run ends at the press.
    struct Case { bool bluetoothOld; };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.bluetoothOld);
        form.reset();
        // UseBluetooth is a global, so it is set back after the loop for later tests.
        UseBluetooth = c.bluetoothOld;
        link->newFirmware = !c.bluetoothOld;
        RecordLength = 90000;
        makeForm();
        form->startButton->click();
        feed(10000);
        form->stopButton->click();
        settle();
        ASSERT_TRUE(form->reviewMode);
        QScrollBar *bar = form->reviewScrollBar;
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(form->startTimeLabel->isVisible());
        // Before normalization neither the bar nor R moves the review position: it stays at 1 and
        // no replay starts. The bar's value set here is where browsing begins afterwards.
        if (!c.bluetoothOld) {
            // Not yet in order: the bar and "R" do not browse.
            bar->setValue(50);
            QTest::keyClick(form.get(), Qt::Key_R);
            EXPECT_EQ(form->reviewPosition, 1);
            EXPECT_FALSE(form->replayTimer->isActive());
            effects.normalizeRecording();
            settle();
        }
        // 10000 frames make the 20 s the end label shows.
        ASSERT_EQ(path->processedCount(), 10000);
        // 20 s recorded; the paper shows W seconds of it.
        const RealtimeDisplay &d = form->display();
        // `w` is the paper's width in seconds from the display's geometry. The bar counts
        // hundredths of a second, so its maximum is the recording length minus `w`. If `w` were
        // 4.0, that maximum would be 1600.
        const double w = d.traceWidth() * 8.0 / (d.gridUnit() * 10.0 * d.sweepSpeedFactor());
        EXPECT_EQ(bar->maximum(), int(std::lround((20.0 - w) * 100)));
        EXPECT_EQ(form->endTimeLabel->text(), QStringLiteral("20s"));
        // Browsing starts where the bar was left.
        EXPECT_EQ(bar->value(), c.bluetoothOld ? 1 : 50);
        EXPECT_EQ(form->reviewPosition, bar->value());

        // The paper starts at the position: a full width from the start, the
        // recording's last W seconds from the end, ending at its last frame.
        const int full = form->drawStoredWindow();
        EXPECT_GT(full, 0);
        bar->setValue(bar->maximum());
        EXPECT_EQ(form->reviewPosition, bar->maximum());
        // At the end the paper shows the last `w` seconds, which may round to one column less. One
        // second back it draws a full width exactly.
        EXPECT_NEAR(form->drawStoredWindow(), full, 1);
        bar->setValue(bar->maximum() - 100);
        EXPECT_EQ(form->drawStoredWindow(), full);

        // R starts the replay from the current value without moving it. One tick advances 10, a
        // tenth of a second, and a second R stops it.
        QTest::keyClick(form.get(), Qt::Key_R);
        EXPECT_TRUE(form->replayTimer->isActive());
        EXPECT_EQ(bar->value(), bar->maximum() - 100);
        form->replayTick();
        EXPECT_EQ(bar->value(), bar->maximum() - 90);
        QTest::keyClick(form.get(), Qt::Key_R);
        EXPECT_FALSE(form->replayTimer->isActive());

        // Start ends the browsing.
        form->startButton->click();
        EXPECT_FALSE(form->reviewMode);
        EXPECT_TRUE(bar->isHidden());
    }
    UseBluetooth = false;
}

// Past the threshold during a run the print button appears but stays disabled, as does saving,
// until stop.
TEST_F(RealtimeWindowTest, PrintButtonsRevealedDuringARunStayDisabledUntilStop)
{
    RecordLength = 8200;
    makeForm();
    form->startButton->click();
    feed(7600);
    EXPECT_TRUE(form->printButton->isVisible());
    EXPECT_FALSE(form->printButton->isEnabled());
    EXPECT_FALSE(form->saveRawButton->isEnabled());
    EXPECT_FALSE(form->recordingSaved);

    // Closing with the recording unsaved asks; No keeps the window open.
    answer = DialogResult::No;
    form->exitButton->click();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().text, QStringLiteral("ECG nincs tárolva! Valóban kilép?"));
    EXPECT_TRUE(form->isVisible());
    answer = DialogResult::Yes;
    form->exitButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->modalResult(), DialogResult::Cancel);
    EXPECT_FALSE(RealtimeWindowActive);
}

// While the lead menu is open it takes the key presses. The releases that then reach the window
// must not count as the window's Escape or Return.
TEST_F(RealtimeWindowTest, EscapeAsksBeforeTheRunStopsAndAMenusEscapeIsNotTheWindows)
{
    RecordLength = 8200;
    makeForm();
    form->startButton->click();
    feed(7600);
    ASSERT_FALSE(form->recordingSaved);

    // The lead menu takes the presses; only their releases reach the window.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        form->leadMenu->popup(form->mapToGlobal(QPoint(10, 10)));
        QTest::keyPress(form->leadMenu, Qt::Key_Escape);
        ASSERT_FALSE(form->leadMenu->isVisible());
        // Return is tried as well, and neither release may ask, close or start the device
        // collection.
        QTest::keyRelease(form.get(), key);
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(device.collectionAt.empty());

    // Escape meant for the window asks first; No leaves the run streaming.
    answer = DialogResult::No;
    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back().text, QStringLiteral("ECG nincs tárolva! Valóban kilép?"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(device.stops, 0);
    EXPECT_EQ(link->recorderStatus.streaming, 1);
    EXPECT_TRUE(form->stopButton->isEnabled());
    EXPECT_FALSE(form->startButton->isEnabled());

    // Yes: asked once, then stopped.
    answer = DialogResult::Yes;
    // Yes adds one question only and closes the window; a stop is sent at least once.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_GE(device.stops, 1);
}

// The buttons write the global filter settings, and the notch also reaches the signal path. The
// notice shows while any filter is on and hides when both are off.
TEST_F(RealtimeWindowTest, FilterButtonsMirrorTheSettingsAndShowTheNotice)
{
    makeForm();
    EXPECT_FALSE(form->filterNoticeLabel->isVisible());
    form->startButton->click();
    form->notchFilterButton->click();
    EXPECT_TRUE(Filter50Hz);
    EXPECT_TRUE(path->notchOn);
    EXPECT_TRUE(form->filterNoticeLabel->isVisible());
    EXPECT_EQ(form->filterNoticeLabel->text(), QStringLiteral("SZŰRT JEL! (Torzitott EKG)"));
    form->highPassFilterButton->click();
    form->notchFilterButton->click();
    EXPECT_FALSE(Filter50Hz);
    EXPECT_TRUE(FilterHP);
    EXPECT_TRUE(form->filterNoticeLabel->isVisible());
    form->highPassFilterButton->click();
    EXPECT_FALSE(form->filterNoticeLabel->isVisible());
}

// Brings a run to the point where the device collection has been asked for once: 50 frames, the
// collection button, then enough frames to pass the threshold of RecordLength 8200.
class Collection : public RealtimeWindowTest
{
protected:
    void start()
    {
        KidLen = 0;
        RecordLength = 8200;
        link->newFirmware = true;
        device.type = 11;
        makeForm();
        // A pause in the data longer than a gauge tick ends the collection:
        // while the frames are fed the tick is long enough for a busy machine.
        form->setGaugeInterval(200);
        form->startButton->click();
        feed(50);
        // Pressed after 50 frames so the collection is requested mid-run.
        form->rawCollectionButton->click();
        feed(7600);
        ASSERT_EQ(device.collectionAt.size(), 1u);
        form->setGaugeInterval(10);
    }
};

TEST_F(Collection, RequestedCollectionStartsTheDeviceOnceAndTheAnalysisEndsOk)
{
    start();
    // Once collecting, the gauge counts toward 48 in black, the stop button is disabled and the
    // screen saver is released.
    EXPECT_EQ(device.collectionAt[0], 205);
    EXPECT_EQ(form->gauge->maximum(), 48);
    EXPECT_EQ(form->gaugeColor(), RealtimeWindow::gaugeBlack);
    EXPECT_FALSE(form->stopButton->isEnabled());
    EXPECT_FALSE(inhibitor.on);
    // The gauge timer runs (and, with the data flowing, fills or goes on).
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->gauge->value() > 0; }, 10000));

    // Ticks slow enough that the 80-tick limit cannot pass while the test
    // checks the gauge, however busy the machine.
    form->setGaugeInterval(100);
    // The end mark's message, twice: the second is ignored.
    form->postRecorderEvent(AppEvent::AnalysisStart);
    settle();
    EXPECT_EQ(form->statusText(), QStringLiteral("Analizis start, ~6 sec"));
    EXPECT_EQ(form->gauge->maximum(), 80);
    EXPECT_EQ(form->gaugeColor(), RealtimeWindow::gaugeBlue);
    // The scaled ticks run on their own; under load they may come late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->gauge->value() > 2; }, 10000));
    const int value = form->gauge->value();
    // Each analysis tick queries the recorder's status, so the queries keep pace with the gauge,
    // allowing one tick of lag.
    EXPECT_GE(device.statusQueries, value - 1);
    form->postRecorderEvent(AppEvent::AnalysisStart);
    settle();
    EXPECT_GE(form->gauge->value(), value);

    // Device state 7 ends the analysis successfully: kind 31 is stored and the window closes with
    // Ok.
    link->recorderStatus.deviceState = 7;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 10000));
    EXPECT_EQ(device.stored, std::vector<int>{31});
    EXPECT_EQ(form->modalResult(), DialogResult::Ok);
}

// Device state 4 reports a failed analysis in a timed dialog. The window drops into review instead
// of closing, and nothing is stored.
TEST_F(Collection, FailedAnalysisEntersReview)
{
    start();
    form->postRecorderEvent(AppEvent::AnalysisStart);
    settle();
    link->recorderStatus.deviceState = 4;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogSaid(QStringLiteral("Hibás analízis!")); }, 10000));
    EXPECT_TRUE(dialogs.back().timed);
    EXPECT_TRUE(form->reviewMode);
    EXPECT_TRUE(form->printButton->isEnabled());
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_FALSE(link->analysisRunning);
    EXPECT_TRUE(device.stored.empty());
}

// With no state change the analysis gives up after 80 ticks, one status query each, reports a
// connection error and re-enables start.
TEST_F(Collection, SilentRecorderTimesOutAfterEightyTicks)
{
    start();
    form->postRecorderEvent(AppEvent::AnalysisStart);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogSaid(QStringLiteral("Kapcsolat hiba")); }, 20000));
    EXPECT_EQ(form->gauge->value(), 80);
    EXPECT_EQ(device.statusQueries, 80);
    EXPECT_FALSE(link->analysisRunning);
    EXPECT_TRUE(form->startButton->isEnabled());
}

// The older family's recorder ends the analysis with a reply of its own.
TEST_F(Collection, OlderFamilyAnalysisEndTakesTheWaitingWindow)
{
    start();
    // Returns whether a waiting analysis took the reply; with none running it is refused.
    EXPECT_FALSE(form->legacyAnalysisEnded(5, 0));   // nothing waits yet
    form->postRecorderEvent(AppEvent::AnalysisStart);
    settle();
    ASSERT_TRUE(link->analysisRunning);
    // A non-zero first value is shown as a two-digit error code, and the window enters review as
    // on a failed analysis.
    EXPECT_TRUE(form->legacyAnalysisEnded(5, 0));
    EXPECT_TRUE(dialogSaid(QStringLiteral("Hibás analízis! (ERR: 05)")));
    EXPECT_FALSE(link->analysisRunning);
    EXPECT_FALSE(form->analysisTimer->isActive());
    EXPECT_TRUE(form->reviewMode);
    EXPECT_TRUE(form->printButton->isVisible());
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Collection, OlderFamilyAnalysisSuccessClosesWithOk)
{
    start();
    form->postRecorderEvent(AppEvent::AnalysisStart);
    settle();
    // A zero first value is success: the analysis ends and the window closes with Ok.
    EXPECT_TRUE(form->legacyAnalysisEnded(0, 20));
    EXPECT_FALSE(link->analysisRunning);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->modalResult(), DialogResult::Ok);
}
