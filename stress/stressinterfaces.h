// The stress test's parts that have their own homes: beat detection, the
// ergometer, the test's records, blood pressure and the live pictures. The
// window reaches each through one small interface; the defaults here keep a
// test runnable without them (no ergometer, nothing stored).
#pragma once
#include "recorder/inputring.h"
#include "stress/beatdetector.h"
#include "stress/ergoport.h"
#include "stress/stressdisplay.h"
#include "stress/stressrecord.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QDialog;

namespace sirmon {

class StressEngine;
class StressDevice;
class ErgoLink;
class BloodPressure;

// What the records read from the window: the ring and the averages a snapshot
// copies, the display filters its header word names, the readings of the test.
struct StressRecordSources
{
    const InputRingBuffer *ring = nullptr;
    const BeatDetector *detector = nullptr;
    std::function<int()> snapshotHeaderWord;
    const BloodPressure *bp = nullptr;
};

// Beat detection, averaging and ST measurement on the stress window's ring;
// by default the program's detector.
class BeatAnalyser
{
public:
    virtual ~BeatAnalyser() = default;
    // One step on the ring; true while another may make progress.
    virtual bool analyseBeats(InputRingBuffer &ring);
    // The last call consumed a block (the sweep then draws it).
    virtual bool blockConsumed() const { return m_consumed; }
    // Seeds the detector and the averages from the resting analysis (the
    // demo's newest beat lies at 4500); the resting heart rate.
    virtual int seed(const std::uint8_t *analysis, int size, bool demo);
    virtual void resetRefractory() { m_detector.resetRefractory(); }
    virtual void armInitialSearch();
    virtual void setFilters(bool notch, bool lowPass, bool highPass);
    virtual void clearFilterState() { m_detector.clearFilterState(); }
    // Current ST levels and heart rate into the engine's live values, once a
    // second; "no value" when no beat was detected in the last ten calls.
    virtual void updateLive(StressEngine &engine);

    // The window's inputs and hooks.
    BeatDetector &detector() { return m_detector; }

protected:
    bool m_consumed = false;
    BeatDetector m_detector;

private:
    // The detector's beat count at the last ten calls of updateLive (at
    // the seeding before them), and how many calls there were.
    std::array<std::int64_t, 10> m_beatsAt{};
    int m_calls = 0;
};

// The ergometer named in the settings.
class ErgometerDriver
{
public:
    virtual ~ErgometerDriver() = default;
    // The output module of the key-driven ergometers; false when not ready.
    virtual bool initOutputModule() { return false; }
    // Opens the ergometer's port and asks it; true when it answered.
    virtual bool connectErgometer() { return false; }
    virtual void setErgometerLoad(int watts) {}
    // Asks for a new pedal rate.
    virtual void pollErgometer() {}
    // The test's end: "stop" to the ergometers that take it, the final
    // commands of those that need them.
    virtual void queueStop() {}
    virtual void sendFinal() {}
    // Waits (bounded, without the event loop) until the queued commands are
    // answered or given up, so that the last load reaches the ergometer.
    virtual void finishCommands() {}
    virtual void closePort() {}
    // A new stress window: no command of before is pending.
    virtual void clearQueue() {}
    // What the ergometer last told (null: no ergometer link).
    virtual ErgoLinkStatus *comStatus() { return nullptr; }
    // The command link the blood-pressure readings use (null: none).
    virtual ErgoLink *ergoLink() { return nullptr; }
};

// The test's records, in memory and in their temporary copy, and the store.
class StressRecords
{
public:
    virtual ~StressRecords() = default;
    // The window lends what the snapshots and the final records read.
    virtual void attach(const StressRecordSources &sources) {}
    // A new test: the earlier records go, a private temporary copy begins.
    virtual void beginTest() {}
    virtual void storeAnalysisRecord(const std::uint8_t *analysis, int size) {}
    virtual void storeSnapshot(int timeMs, int load) {}
    // After a demo: the second snapshot takes the raw samples of the third.
    virtual void fixDemoSnapshots() {}
    // The trend, blood-pressure, load and protocol records at the stop.
    virtual void writeFinalRecords(const StressEngine &engine) {}
    // Stores the test; false when nothing was stored.
    virtual bool storeTest(const StressEngine &engine, const QString &comment) { return false; }
    // The window closes: unstored records go, the temporary copy is removed.
    virtual void discard() {}
};

// What blood-pressure readings do to the stress window: its clock, the
// "Mérés" box, the immediate-reading button, the 3-s poll timer, the graph and
// panel, the notice shown during the reading before the start.
class BloodPressureView
{
public:
    virtual ~BloodPressureView() = default;
    // Milliseconds of the window's steady clock.
    virtual std::int64_t now() const = 0;
    virtual bool testRunning() const = 0;
    // Milliseconds since the test start.
    virtual std::int64_t testElapsedMs() const = 0;
    // The test clock stays at 0 while the reading before the start runs.
    virtual void holdTestClock() {}
    // "Mérés": automatic readings wanted.
    virtual bool automaticWanted() const { return false; }
    virtual void setAutomaticWanted(bool on) {}
    virtual void setStartButtonEnabled(bool on) {}
    virtual void startPollTimer() {}
    virtual void stopPollTimer() {}
    // One reading: its bar on the heart-rate graph and the panel's text.
    virtual void showReading(int seconds, int systolic, int diastolic) {}
    virtual void showNotice() {}
    virtual void closeNotice() {}
    // The window is closing: a wait of a reading ends.
    virtual bool windowClosing() const { return false; }
    // Waits that keep the window's messages flowing.
    virtual void pumpWait(int ms) {}
    virtual bool pumpUntil(const std::function<bool()> &done, int ms) { return done(); }
};

// Blood-pressure readings during the test.
class BloodPressure
{
public:
    virtual ~BloodPressure() = default;
    // The window and the engine whose countdown schedules the readings.
    virtual void attach(BloodPressureView &view, StressEngine &engine) {}
    // The 3-s poller of a reading taken while the test does not run.
    virtual void pollBloodPressure() {}
    virtual bool inProgress() const { return false; }
    // Ends a running reading without a result.
    virtual void giveUpReading() {}
    // The reading before the start; false when it failed or the window closed.
    virtual bool initialReading() { return true; }
    // The countdown of readings every stage or every N minutes.
    virtual void scheduleStart(int bp) {}
    virtual void recoveryStarted() {}
    virtual void tick(int elapsedMs) {}
    virtual void startNow() {}
    virtual void storeManual(const QString &text) {}
    virtual void clear() {}
    // The readings of the test, in the order they were taken.
    virtual std::vector<BpReading> readings() const { return {}; }
};

// What the main window's stress test uses, replaceable in tests; a null part
// is the program's own (the recorder link) or the default above.
struct StressSeams
{
    StressDevice *device = nullptr;
    ErgometerDriver *ergometer = nullptr;
    BeatAnalyser *beats = nullptr;
    StressRecords *records = nullptr;
    BloodPressure *bp = nullptr;
    StressDisplay *display = nullptr;
    // Runs a dialog of the test (editor, window, start dialog) modally; its
    // modal result. Default: the dialog's own modal run.
    std::function<int(QDialog &)> runModal;
    // The demo's replay file chosen by the user ("" when cancelled).
    std::function<QString(const QString &initial)> chooseReplayFile;
};

} // namespace sirmon
