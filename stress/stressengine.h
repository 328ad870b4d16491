// The stress test's protocol engine: load stages or a continuous ramp, manual
// corrections, recovery, the ten-second trends and the list of load changes.
// Window-free: the stress window calls tick() once a second with the time
// since the test's start and lends it a StressHost for everything it does.
#pragma once
#include "stress/ergoprogram.h"
#include "stress/stresshost.h"

#include <array>
#include <climits>
#include <cstdint>

namespace sirmon {

class StressEngine
{
public:
    static constexpr int trendCapacity = 500;      // ten-second entries: 83 min 20 s
    static constexpr int loadChangeCapacity = 500;

    struct LoadChange
    {
        std::int16_t seconds = 0;
        std::int16_t watts = 0;
        friend bool operator==(const LoadChange &, const LoadChange &) = default;
    };
    using StLevels = std::array<std::int16_t, 12>;   // I, II, III, aVR, aVL, aVF, V1..V6
    // A ten-second row in which no beat was detected measured nothing: its
    // heart rate is stored as 0 and its ST levels as the lowest Int16, and
    // every reader shows them as missing.
    static constexpr std::int16_t noHr = 0;
    static constexpr std::int16_t noSt = INT16_MIN;
    static bool measured(std::int16_t hr) { return hr > 0; }
    static bool measuredSt(std::int16_t st) { return st != noSt; }

    explicit StressEngine(StressHost &host) : m_host(&host) {}
    // What the engine does to the world from now on (the stop at a process's
    // exit does it without the window).
    void setHost(StressHost &host) { m_host = &host; }

    // Monitoring starts anew: no manual correction is pending or applied and
    // the graphs' time axis shows five minutes again.
    void startMonitoring();
    // The protocol from its first stage at time 0; sends the starting load.
    void resetProtocol();
    // One second of the protocol; `elapsedMs` counts from the test's start.
    void tick(std::int64_t elapsedMs);
    // A manual correction of one hand step up (+1) or down (-1); applied at
    // the second tick after the last click.
    void manualClick(int direction);
    void startRecovery(std::int64_t elapsedMs);
    // The load's last record, then 0; the stop's snapshot.
    void stopTest(std::int64_t elapsedMs);
    // Records the load as the ergometer takes it: load list, graph, label.
    void setErgometerLoad(std::int64_t elapsedMs, int watts);

    ErgoProgram program;
    bool manualMode = false;
    // Written by the beat detector: current ST levels and heart rate (noSt
    // and noHr while no beat was detected in the last ten seconds).
    StLevels currentSt{};
    int liveHr = 0;
    // Pedal rate as the ergometer last reported it (-1: none yet); its age in ticks.
    int rpm = -1;
    int rpmAge = 0;
    // Seconds to the next scheduled blood-pressure reading.
    int bpCountdown = 0;

    int trendCount = 0;
    int loadCount = 0;
    // Entries 1..count, as the records store them.
    const StLevels &trendSt(int n) const { return m_trendSt[size_t(n - 1)]; }
    std::int16_t trendHr(int n) const { return m_trendHr[size_t(n - 1)]; }
    const LoadChange &loadChange(int n) const { return m_loadChanges[size_t(n - 1)]; }
    const std::array<StLevels, trendCapacity> &trendStArray() const { return m_trendSt; }
    const std::array<std::int16_t, trendCapacity> &trendHrArray() const { return m_trendHr; }
    const std::array<LoadChange, loadChangeCapacity> &loadChangeArray() const { return m_loadChanges; }
    double timeAxisMax() const { return m_axisMax; }

    // "h:mm:ss" of a duration in milliseconds.
    static QString formatElapsed(std::int64_t ms);
    // "+N W" or "-N W".
    static QString formatCorrection(int watts);

private:
    void clampToMax();

    StressHost *m_host;
    std::array<StLevels, trendCapacity> m_trendSt{};
    std::array<std::int16_t, trendCapacity> m_trendHr{};
    std::array<LoadChange, loadChangeCapacity> m_loadChanges{};
    double m_axisMax = 5;
    bool m_loadListFullLogged = false;
};

} // namespace sirmon
