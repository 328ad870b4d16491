/*
 * Runs each step of a stress test's stop at most once between two calls of begin, each step
 * recording in its own flag that it ran, so the window and the exit path can both call them
 * without repeating a command.
 */
#include "stress/stressstop.h"

#include "core/debuglog.h"
#include "stress/stressengine.h"

#include <utility>

namespace sirmon {

StressStop::StressStop(ErgometerDriver &ergometer, StressEngine &engine, StressRecords &records)
    : m_ergometer(ergometer), m_engine(engine), m_records(records), m_windowFree(ergometer, records)
{
}

void StressStop::begin(bool demo)
{
    m_owed = true;
    m_demo = demo;
    m_stopQueued = m_engineStopped = m_recordsWritten = m_storeTried = m_finalSent = false;
}

void StressStop::queueErgometerStop()
{
    if (!std::exchange(m_stopQueued, true))
        m_ergometer.queueStop();
}

void StressStop::stopEngine(std::int64_t elapsedMs)
{
    if (!std::exchange(m_engineStopped, true))
        m_engine.stopTest(elapsedMs);
}

void StressStop::writeFinalRecords()
{
    if (!std::exchange(m_recordsWritten, true))
        m_records.writeFinalRecords(m_engine);
}

bool StressStop::store(const QString &comment)
{
    // A second call returns false without trying again, even when the first store succeeded.
    if (std::exchange(m_storeTried, true))
        return false;
    return m_records.storeTest(m_engine, comment);
}

void StressStop::sendFinal()
{
    if (!std::exchange(m_finalSent, true))
        m_ergometer.sendFinal();
    m_owed = false;
}

void StressStop::finishWithoutWindow(std::int64_t elapsedMs, const QString &comment)
{
    if (!m_owed)
        return;
    writeDebugLog(QStringLiteral("stress test stopped without its window"), 0);
    // From here the engine's load and snapshot calls go straight to the ergometer and the records.
    m_engine.setHost(m_windowFree);
    queueErgometerStop();
    stopEngine(elapsedMs);
    writeFinalRecords();
    // A demo, or a test with no trend samples, is never stored here.
    if (!m_demo && m_engine.trendCount > 0 && store(comment))
        writeDebugLog(QStringLiteral("stress test stored without its window"), 0);
    sendFinal();
}

} // namespace sirmon
