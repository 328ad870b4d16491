// The stop of a stress test that has put a load on the ergometer, as steps
// that each run once per test: the ergometer's stop, the stop's snapshot with
// the last load and 0 W, the final records, the store, the ergometer's final
// commands. The stress window runs them with its own work between them; a
// process that ends past its windows runs the ones left at its exit, on the
// ergometer's port and the database directly.
#pragma once
#include "stress/stresshost.h"
#include "stress/stressinterfaces.h"

#include <QString>
#include <cstdint>

namespace sirmon {

class StressEngine;

class StressStop
{
public:
    StressStop(ErgometerDriver &ergometer, StressEngine &engine, StressRecords &records);

    // A test puts its first load on the ergometer: its stop is owed from now
    // on. `demo`: a replay, stored only when the user says so.
    void begin(bool demo);
    // A test began and its stop has not run to its end.
    bool owed() const { return m_owed; }
    // The start ended before the test ran and set 0 W itself.
    void cancel() { m_owed = false; }

    void queueErgometerStop();
    void stopEngine(std::int64_t elapsedMs);
    void writeFinalRecords();
    // False when nothing was stored.
    bool store(const QString &comment);
    // The ergometer's final commands: the stop has run to its end.
    void sendFinal();

    // The steps left of an owed stop, without the window: nothing is drawn,
    // asked or waited for (a replay is not stored).
    void finishWithoutWindow(std::int64_t elapsedMs, const QString &comment);

private:
    // The engine's world at such an end: the ergometer and the records only.
    class WindowFreeHost : public StressHost
    {
    public:
        WindowFreeHost(ErgometerDriver &ergometer, StressRecords &records) : m_ergometer(ergometer), m_records(records) {}
        void sendErgometerLoad(int watts) override { m_ergometer.setErgometerLoad(watts); }
        void storeSnapshot(int timeMs, int load) override { m_records.storeSnapshot(timeMs, load); }

    private:
        ErgometerDriver &m_ergometer;
        StressRecords &m_records;
    };

    ErgometerDriver &m_ergometer;
    StressEngine &m_engine;
    StressRecords &m_records;
    WindowFreeHost m_windowFree;
    bool m_owed = false;
    bool m_demo = false;
    bool m_stopQueued = false, m_engineStopped = false, m_recordsWritten = false, m_storeTried = false,
         m_finalSent = false;
};

} // namespace sirmon
