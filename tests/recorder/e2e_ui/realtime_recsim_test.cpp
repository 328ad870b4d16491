// The real-time window against the simulated recorder: connect, live run at
// the real rate, stop and review, and the recorder-side collection with its
// analysis, all through the program's link open and device operations.
#include "tests/recorder/e2e_ui/realtimerecsim.h"

#include <QLabel>

using namespace rtsim;

// "refuse" makes the simulator turn down the connection. The window must stay idle: Start enabled,
// the inhibitor off, no AT.MON1 sent and the device not left busy.
TEST_F(RealtimeRecsim, ConnectFailureSaysSoAndStaysIdle)
{
    ASSERT_EQ(cmd("refuse"), "ok");
    makeForm();
    form->startButton->click();
    EXPECT_TRUE(dialogSaid(QStringLiteral("Kapcsolat hiba")));
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_FALSE(form->stopButton->isEnabled());
    EXPECT_FALSE(inhibitor.on);
    EXPECT_TRUE(transport.times("AT.MON1").empty());
    EXPECT_FALSE(link->deviceBusy);
}

// At 500 frames a second, 5000 frames take 10 s. The 1000 sweep steps then mean five frames per
// step.
TEST_F(RealtimeRecsim, FiveThousandFramesAtTheRealRateDrawOneThousandSweepSteps)
{
    ASSERT_EQ(cmd("wave ecg"), "ok");
    ASSERT_EQ(cmd("limit 5000"), "ok");
    makeForm();
    start();
    EXPECT_TRUE(inhibitor.on);
    QElapsedTimer t;
    t.start();
    // 10 s of recording at 500 frames a second; generous under load.
    ASSERT_TRUE(pumpUntil([this] { return framesIn() == 5000; }, 60000)) << framesIn();
    EXPECT_GE(t.elapsed(), 9000);   // the real rate, not a burst
    form->stopButton->click();
    EXPECT_FALSE(inhibitor.on);
    // The stop click sends exactly one AT.MON0.
    EXPECT_EQ(transport.times("AT.MON0").size(), 1u);
    // Lets the queued input and drawing finish before the sweep and raw counts are read.
    pumpFor(200);
    EXPECT_EQ(form->display().sweepSteps(), 1000u);
    EXPECT_EQ(path->rawCount(), 5000);
    EXPECT_EQ(programEffects.dropped, 0);
    EXPECT_FALSE(form->reviewMode);
    EXPECT_TRUE(form->printButton->isHidden());

    // A trace in every visible row: the ECG's own deflection, not a flat line.
    const RealtimeDisplay &d = form->display();
    // For each of the 12 rows, counts black pixels across the trace width within one grid unit
    // above and below the row's baseline.
    const QRgb trace = qRgb(0, 0, 0);
    ASSERT_EQ(d.visibleCount(), 12);
    for (int k = 0; k < 12; ++k) {
        int hits = 0;
        for (int x = d.paperX(k); x < d.paperX(k) + d.traceWidth(); ++x)
            for (int y = d.baseline(k) - d.gridUnit(); y <= d.baseline(k) + d.gridUnit(); ++y)
                hits += form->picture().pixel(x, y) == trace ? 1 : 0;
        EXPECT_GT(hits, 100) << "row " << k;
    }
}

TEST_F(RealtimeRecsim, StopReviewsOnlyRunsOfMoreThan7500Frames)
{
    // The counter wave numbers the frames, and limit 0 holds them back until each case sets its
    // count.
    RecordLength = 8200;
    ASSERT_EQ(cmd("wave counter"), "ok");
    ASSERT_EQ(cmd("timescale 10"), "ok");
    ASSERT_EQ(cmd("limit 0"), "ok");
    makeForm();

    // Before any data Stop does nothing.
    start();
    // Stop is clicked before any frame arrives, so it stays enabled and no AT.MON0 goes out.
    pumpFor(100);
    form->stopButton->click();
    EXPECT_TRUE(form->stopButton->isEnabled());
    EXPECT_FALSE(link->streamStopped);
    EXPECT_TRUE(transport.times("AT.MON0").empty());

    struct Case { int frames; bool review; };
    // 7000 frames is below the 7500 threshold and gives no review; 7600 is above it and opens
    // review.
    for (const Case c : {Case{7000, false}, Case{7600, true}}) {
        SCOPED_TRACE(c.frames);
        ASSERT_EQ(cmd("limit " + std::to_string(c.frames)), "ok");
        // In the first case Stop is still enabled from the start above, so the run goes on; after
        // a stop, Start is pressed again.
        if (!form->stopButton->isEnabled())
            start();
        ASSERT_TRUE(pumpUntil([&] { return framesIn() == c.frames; }, 30000)) << framesIn();
        form->stopButton->click();
        EXPECT_FALSE(form->stopButton->isEnabled());
        EXPECT_TRUE(form->startButton->isEnabled());
        EXPECT_EQ(path->rawCount(), c.frames);
        // With the counter wave, frame 0 carries 1 and the last frame carries the frame count, so
        // no frame was lost or reordered.
        EXPECT_EQ(path->raw(0).w[1], 1);
        EXPECT_EQ(path->raw(c.frames - 1).w[1], c.frames);
        EXPECT_EQ(form->reviewMode, c.review);
        EXPECT_EQ(form->printButton->isVisible(), c.review);
        EXPECT_EQ(form->saveRawButton->isVisible(), c.review);
        if (c.review) {
            EXPECT_EQ(form->recordingKind, 30);
            EXPECT_TRUE(form->printButton->isEnabled());
            EXPECT_TRUE(form->saveRawButton->isEnabled());
            EXPECT_TRUE(form->printSixteenSecondButton->isEnabled());
            form->presetItems[3]->trigger();   // "I": one lead left
            EXPECT_FALSE(form->printSixteenSecondButton->isEnabled());
            form->presetItems[2]->trigger();   // "I,II,V2,V5"
            EXPECT_TRUE(form->printSixteenSecondButton->isEnabled());
        }
    }
}

// Drives the recorder-side raw collection: live streaming first, then the raw collection button,
// AT.MON2, the recorder's end mark and its analysis.
class RecsimCollection : public RealtimeRecsim {
protected:
    // A collection with raw recording on a Vistu3 Home (model 131) with the
    // firmware that marks its stream; `analysis` is the simulator's outcome.
    void collect(const std::string &analysis)
    {
        startCollection(analysis, 8200);
        ASSERT_FALSE(HasFatalFailure());
        awaitAnalysis();
    }
    // Up to the recorder's collection under way; it records `packets`.
    void startCollection(const std::string &analysis, int packets)
    {
        KidLen = 0;
        RecordLength = 8200;
        link->newFirmware = true;
        // Only the first three characters, "ok ", are compared, because the reply goes on after
        // them.
        ASSERT_EQ(cmd("set model 131").substr(0, 3), "ok ");
        ASSERT_EQ(cmd("newfw on"), "ok");
        ASSERT_EQ(cmd("wave ecg"), "ok");
        ASSERT_EQ(cmd("timescale 4"), "ok");
        // The recorder records past the 16 s the window still counts.
        ASSERT_EQ(cmd("collect " + std::to_string(packets)), "ok");
        ASSERT_EQ(cmd("analysis " + analysis), "ok");
        makeForm();
        // When AT.MON2 goes out, this records how many frames had been processed and the gauge's
        // maximum at that moment. The first test expects 205 and 48.
        transport.onSend = [this](const QByteArray &line) {
            if (line == "AT.MON2") {
                collectionAt.push_back(path->processedCount());
                gaugeMaxAtCollection = form->gauge->maximum();
            }
        };
        start();
        EXPECT_EQ(opener->deviceType, 11);
        EXPECT_TRUE(opener->newProtocol);
        EXPECT_TRUE(inhibitorFollowsStop());
        // Waits for at least 50 live frames before the raw collection is started.
        ASSERT_TRUE(pumpUntil([this] { return framesIn() >= 50; }, 10000));
        form->rawCollectionButton->click();
        EXPECT_EQ(path->deviceType, 11);
        // The collection counts as started only once AT.MON2 has been sent; from then on Stop is
        // disabled.
        ASSERT_TRUE(pumpUntil([this] { return !collectionAt.empty(); }, 20000));
        EXPECT_FALSE(form->stopButton->isEnabled());
        EXPECT_TRUE(inhibitorFollowsStop());
        EXPECT_EQ(form->statusText(), MessageTable[MessageId::Collecting16s]);
    }
    void awaitAnalysis()
    {
        // The end mark starts the analysis.
        ASSERT_TRUE(pumpUntil([this] { return link->analysisRunning; }, 20000));
        // The analysis start time comes from the transport's clock, so the status queries sent
        // after it can be picked out from the earlier ones.
        analysisStartMs = transport.clock.elapsed();
        EXPECT_EQ(form->statusText(), QStringLiteral("Analizis start, ~6 sec"));
        // The gauge switches from the collection's maximum of 48 to 80 ticks for the analysis.
        EXPECT_EQ(form->gauge->maximum(), 80);
        EXPECT_EQ(form->gaugeColor(), RealtimeWindow::gaugeBlue);
        EXPECT_EQ(link->recorderStatus.streaming, 0);
    }
    std::vector<qint64> statusQueriesSinceAnalysis() const
    {
        std::vector<qint64> t;
        // Keeps only the AT.ST send times at or after the analysis start.
        for (qint64 ms : transport.times("AT.ST"))
            if (ms >= analysisStartMs)
                t.push_back(ms);
        return t;
    }

    std::vector<int> collectionAt;
    int gaugeMaxAtCollection = 0;
    qint64 analysisStartMs = 0;
};

TEST_F(RecsimCollection, FinishedAnalysisStoresThenEndsOk)
{
    collect("2500");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(collectionAt, std::vector<int>{205});
    EXPECT_EQ(gaugeMaxAtCollection, 48);

    // A second start message during the analysis changes nothing.
    ASSERT_TRUE(pumpUntil([this] { return form->gauge->value() >= 1; }, 5000));
    const int value = form->gauge->value();
    // A repeated AnalysisStart must neither reset the gauge value nor change its maximum of 80.
    form->postRecorderEvent(AppEvent::AnalysisStart);
    pumpFor(50);
    EXPECT_GE(form->gauge->value(), value);
    EXPECT_EQ(form->gauge->maximum(), 80);

    ASSERT_TRUE(pumpUntil([this] { return !form->isVisible(); }, 20000));
    EXPECT_EQ(stored, std::vector<int>{31});
    EXPECT_EQ(form->modalResult(), DialogResult::Ok);
    EXPECT_TRUE(path->recordingNormalized());
    // The recorder was asked for its state every half second.
    const auto polls = statusQueriesSinceAnalysis();
    // At least four polls, each at least 400 ms after the previous one, leave room for timer
    // jitter below the half-second interval.
    ASSERT_GE(polls.size(), 4u);
    for (size_t i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i] - polls[i - 1], 400) << "poll " << i;
    EXPECT_EQ(transport.times("AT.MON2").size(), 1u);
    EXPECT_EQ(programEffects.dropped, 0);
}

TEST_F(RecsimCollection, FailedAnalysisKeepsTheRecordingForReview)
{
    collect("500 fail");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([this] { return dialogSaid(QStringLiteral("Hibás analízis!")); }, 20000));
    EXPECT_TRUE(dialogs.back().timed);
    EXPECT_TRUE(form->reviewMode);
    EXPECT_TRUE(form->printButton->isEnabled());
    EXPECT_TRUE(form->saveRawButton->isEnabled());
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_FALSE(link->analysisRunning);
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(inhibitorFollowsStop());

    // Unsaved: leaving asks, and No keeps the window.
    answer = DialogResult::No;
    form->exitButton->click();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().text, QStringLiteral("ECG nincs tárolva! Valóban kilép?"));
    EXPECT_TRUE(form->isVisible());
    answer = DialogResult::Yes;
    form->exitButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->modalResult(), DialogResult::Cancel);
    EXPECT_EQ(host.gdtTimerResumed, 1);
}

TEST_F(RecsimCollection, SilentAnalysisTimesOutAfterEightyTicks)
{
    // The recorder answers but never finishes; its 80 half-second ticks
    // shortened once the analysis runs.
    collect("never");
    ASSERT_FALSE(HasFatalFailure());
    // Shortens the ticks to 25 ms so that 80 ticks pass quickly. The gauge ends at 80 and the
    // connection-error dialog appears.
    form->setGaugeInterval(25);
    ASSERT_TRUE(pumpUntil([this] { return dialogSaid(QStringLiteral("Kapcsolat hiba")); }, 30000));
    EXPECT_EQ(form->gauge->value(), 80);
    EXPECT_FALSE(link->analysisRunning);
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_FALSE(form->stopButton->isEnabled());
    EXPECT_TRUE(stored.empty());
    const auto polls = statusQueriesSinceAnalysis();
    EXPECT_GE(polls.size(), 1u);
    // At most 80 status polls can fall after the analysis start, one for each tick.
    EXPECT_LE(polls.size(), 80u);
}

TEST_F(RecsimCollection, APausedStreamIsWaitedOutAndTheCollectionFinishes)
{
    startCollection("500", 8200);
    ASSERT_FALSE(HasFatalFailure());
    // The recorder pauses its stream for 1.5 s, three gauge ticks, mid-collection.
    const int before = framesIn();
    ASSERT_TRUE(pumpUntil([&] { return framesIn() >= before + 1000; }, 20000)) << "collection frames";
    ASSERT_EQ(cmd("gap 1500"), "ok");
    ASSERT_TRUE(pumpUntil([&] { return form->gauge->value() == form->gauge->maximum(); }, 5000))
        << "the gauge filled by the pause";
    awaitAnalysis();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(pumpUntil([this] { return !form->isVisible(); }, 20000)) << "the window closed after the analysis";
    EXPECT_EQ(stored, std::vector<int>{31});
    EXPECT_EQ(form->modalResult(), DialogResult::Ok);
    EXPECT_FALSE(dialogSaid(QStringLiteral("Kapcsolat hiba")));
}

TEST_F(RecsimCollection, ASilentRecorderEndsTheCollectionWithTheRecordingOffered)
{
    // The recorder records longer than the ring; it goes quiet for good once
    // the window holds more than 7500 frames.
    startCollection("500", 30000);
    ASSERT_FALSE(HasFatalFailure());
    // Lowers the silence limit to 1500 ms so the test does not have to wait out the default.
    form->setCollectionSilenceLimit(1500);

    // While it collects, the raw collection is unsaved: leaving asks, and No
    // leaves the collection running.
    answer = DialogResult::No;
    form->exitButton->click();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().text, QStringLiteral("ECG nincs tárolva! Valóban kilép?"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(link->collectionActive);
    // Answering No neither stops the collection nor sends AT.MON0.
    EXPECT_TRUE(transport.times("AT.MON0").empty());

    // More than 7700 frames is above the 7500 threshold, so the recording is offered for review
    // once the collection ends.
    ASSERT_TRUE(pumpUntil([this] { return path->processedCount() > 7700; }, 20000)) << "7700 frames";
    // A 600 s gap keeps the recorder quiet for the rest of the test, so the silence limit ends the
    // collection and sends one AT.MON0.
    ASSERT_EQ(cmd("gap 600000"), "ok");
    ASSERT_TRUE(pumpUntil([this] { return dialogSaid(QStringLiteral("Kapcsolat hiba")); }, 20000))
        << "the collection ended by its silence";
    EXPECT_FALSE(link->collectionActive);
    EXPECT_EQ(link->recorderStatus.streaming, 0);
    EXPECT_EQ(transport.times("AT.MON0").size(), 1u);
    EXPECT_TRUE(form->startButton->isEnabled());
    EXPECT_FALSE(form->stopButton->isEnabled());
    EXPECT_TRUE(form->reviewMode);
    EXPECT_TRUE(form->saveRawButton->isVisible());
    EXPECT_TRUE(form->saveRawButton->isEnabled());
    EXPECT_TRUE(path->recordingNormalized());
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(inhibitorFollowsStop());

    // Leaving still asks.
    answer = DialogResult::No;
    form->exitButton->click();
    EXPECT_EQ(dialogs.back().text, QStringLiteral("ECG nincs tárolva! Valóban kilép?"));
    EXPECT_TRUE(form->isVisible());
}
