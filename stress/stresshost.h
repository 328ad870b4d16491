// What the stress-test protocol engine does to the world: the ergometer, the
// test's records, the graphs and labels, the blood-pressure schedule and the
// window's own stop. The stress window implements it; tests record the calls.
#pragma once
#include <QString>

namespace sirmon {

class StressHost
{
public:
    virtual ~StressHost() = default;

    // The ergometer takes the load (its protocol lives behind this).
    virtual void sendErgometerLoad(int watts) = 0;
    // Asks the ergometer for a new pedal rate.
    virtual void pollErgometer() {}
    // A wait during which the window's messages keep being handled.
    virtual void pumpWait(int ms) {}

    // Snapshot record (4 s of raw ECG and the averages) at `timeMs` with `load`.
    virtual void storeSnapshot(int timeMs, int load) = 0;

    // Graphs: x in minutes since the test start.
    virtual void plotLoad(double minutes, int watts) {}
    // `hr` is 0 for a row in which no beat was detected.
    virtual void plotHr(double minutes, int hr) {}
    // The vertical recovery mark on both graphs.
    virtual void markRecovery(double minutes) {}
    // The X axis maximum of both graphs.
    virtual void setTimeAxisMax(double minutes) {}
    virtual void drawLiveStTrend() {}

    // Labels: total time, time in stage, load, pending manual correction,
    // "MAN" shown, pedal rate.
    virtual void showElapsed(const QString &text) {}
    virtual void showStageTime(const QString &text) {}
    virtual void showLoad(const QString &text) {}
    virtual void showPendingManual(const QString &text) {}
    virtual void showManualMode() {}
    virtual void showRpm(const QString &text) {}

    // The recovery stage has lasted its interval (posted, shown once).
    virtual void postRecoveryElapsed() {}
    // Recovery began at `elapsedMs`: the window's part (comment box, buttons,
    // heart-rate caption, blood-pressure schedule).
    virtual void recoveryStarted(int elapsedMs) {}
    // One second of the blood-pressure schedule: poll a running reading or
    // start a due one.
    virtual void bloodPressureTick(int elapsedMs) {}
    // The trend memory is full: the window stops the test as its stop button
    // does, then says so.
    virtual void stopForFullMemory(int elapsedMs) {}

    virtual void log(const QString &text) {}
};

} // namespace sirmon
