/*
 * Runs the stress test's load protocol one second at a time and reports every effect through the
 * StressHost. tick handles, in order, the clocks, the continuous ramp, stage ends, a pending
 * manual correction, the pedal rate, the ten-second trend rows and blood pressure. Each load
 * change goes through setErgometerLoad, which sends it and records it. startMonitoring and
 * resetProtocol clear the counters before a test; startRecovery and stopTest switch the protocol's
 * phase.
 */
#include "stress/stressengine.h"

#include "core/rounding.h"

#include <cmath>

namespace sirmon {

namespace {

std::int16_t toInt16(int v)
{
    return std::int16_t(v);
}

} // namespace

QString StressEngine::formatElapsed(std::int64_t ms)
{
    // Negative durations show as 0:00:00 and hours don't wrap, e.g. 3,725,000 ms gives "1:02:05".
    if (ms < 0)
        ms = 0;
    const std::int64_t s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString StressEngine::formatCorrection(int watts)
{
    // Zero gets a plus too: "+0 W"; -10 gives "-10 W".
    return (watts >= 0 ? QStringLiteral("+") : QString()) + QString::number(watts) + QStringLiteral(" W");
}

void StressEngine::startMonitoring()
{
    manualMode = false;
    // A correction clicked in the last second of an earlier test must not
    // reach this one.
    program.pendingManual = 0;
    program.manualClicked = false;
    trendCount = 0;
    loadCount = 0;
    m_axisMax = 5;
    m_loadListFullLogged = false;
    m_host->setTimeAxisMax(m_axisMax);
}

void StressEngine::resetProtocol()
{
    ErgoProgram &p = program;
    p.reserved = false;
    // The protocol restarts at loadStart, sent with time 0 as the load list's first entry.
    p.stageBase = p.loadStart;
    p.manualOffset = 0;
    p.stageSeconds = 0;
    p.currentLoad = p.stageBase;
    p.recoveryNoticeSent = false;
    p.inRecovery = false;
    p.recoveryStart = 0;
    trendCount = 0;
    loadCount = 0;
    m_loadListFullLogged = false;
    setErgometerLoad(0, p.currentLoad);
}

void StressEngine::clampToMax()
{
    ErgoProgram &p = program;
    // A loadMax of 0 means no ceiling.
    if (p.loadMax > 0 && p.stageBase > p.loadMax)
        p.stageBase = p.loadMax;
}

void StressEngine::setErgometerLoad(std::int64_t elapsedMs, int watts)
{
    m_host->sendErgometerLoad(watts);
    m_host->pumpWait(20);
    if (loadCount < loadChangeCapacity) {
        // The record takes program.currentLoad, not watts, so callers set currentLoad first; the
        // time is stored in whole seconds.
        m_loadChanges[size_t(loadCount)] = {toInt16(int(elapsedMs / 1000)), toInt16(program.currentLoad)};
        ++loadCount;
    } else if (!m_loadListFullLogged) {
        // The ergometer still follows the protocol; only its record is full.
        m_loadListFullLogged = true;
        m_host->log(QStringLiteral("load list full (%1 entries): later loads are not recorded")
                       .arg(loadChangeCapacity));
    }
    m_host->plotLoad(double(elapsedMs) / 60000.0, watts);
    m_host->showLoad(QString::number(watts) + QStringLiteral(" W"));
}

void StressEngine::tick(std::int64_t E)
{
    ErgoProgram &p = program;
    const std::int64_t S = E / 1000;
    const bool tenSecondMark = S % 10 == 0;

    // Clocks.
    m_host->showElapsed(formatElapsed(E));
    ++p.stageSeconds;
    --bpCountdown;

    // Ramp.
    if (tenSecondMark && p.continuousLoad && !p.inRecovery && (p.loadMax == 0 || p.stageBase < p.loadMax)) {
        // Every ten seconds the ramp's base follows elapsed time, e.g. S 60, increment 25,
        // interval 60 gives loadStart + 25; manual mode freezes the base.
        if (!manualMode && p.stageInterval != 0)
            p.stageBase = roundHalfEven(double(S) * p.loadIncrement / p.stageInterval) + p.loadStart;
        clampToMax();
        // A correction due this tick sends the load itself below, so the ramp sends only when
        // nothing is pending or the click is still in its extra second.
        if (p.manualClicked || p.pendingManual == 0) {
            p.currentLoad = p.stageBase + p.manualOffset;
            setErgometerLoad(E, p.currentLoad);
        }
    }

    // Stage end.
    if (p.stageSeconds >= p.stageInterval) {
        m_host->storeSnapshot(int(E), p.currentLoad);
        m_host->plotLoad(double(E) / 60000.0 - 0.01, p.currentLoad);
        if (!p.inRecovery) {
            if (p.loadMax == 0 || p.stageBase < p.loadMax) {
                // Stepped protocols rise one increment per stage unless manual mode holds the
                // base; pending corrections are dropped at a stage end.
                if (!p.continuousLoad && !manualMode)
                    p.stageBase += p.loadIncrement;
                clampToMax();
                if (!manualMode)
                    p.manualOffset = 0;
                p.currentLoad = p.stageBase + p.manualOffset;
                p.pendingManual = 0;
                p.manualClicked = false;
            }
        } else if (!p.recoveryNoticeSent) {
            p.recoveryNoticeSent = true;
            m_host->postRecoveryElapsed();
        }
        p.stageSeconds = 0;
        // The continuous ramp sent its load above, so only stepped protocols send here.
        if (!p.continuousLoad)
            setErgometerLoad(E, p.currentLoad);
    }

    // Manual correction: one more second after the last click, so that
    // several clicks add up.
    if (p.manualClicked) {
        p.manualClicked = false;
    } else if (p.pendingManual != 0) {
        p.manualOffset += p.pendingManual;
        p.pendingManual = 0;
        p.currentLoad = p.stageBase + p.manualOffset;
        // A correction never takes the load below 0: the offset is cut to -stageBase.
        if (p.currentLoad < 0) {
            p.manualOffset = -p.stageBase;
            p.currentLoad = 0;
        }
        setErgometerLoad(E, p.currentLoad);
        m_host->showPendingManual(QStringLiteral("+0 W"));
        manualMode = true;
        m_host->showManualMode();
    }

    // Pedal rate.
    ++rpmAge;
    // A rate reported since the last tick shows while its age is below three ticks; at three it is
    // blanked, otherwise the label stays. Resetting rpm to -1 makes each report show once.
    if (rpm >= 0 && rpmAge < 3)
        m_host->showRpm(QString::number(rpm));
    else if (rpmAge >= 3)
        m_host->showRpm(QString());
    rpm = -1;
    m_host->pollErgometer();

    // Trend.
    if (tenSecondMark) {
        // With all 500 rows full, recovery starts if not running and the test stops; the return
        // skips the blood-pressure and stage-time steps.
        if (trendCount >= trendCapacity) {
            if (!p.inRecovery) {
                startRecovery(E);
                m_host->pumpWait(100);
            }
            m_host->stopForFullMemory(int(E));
            return;
        }
        StLevels &st = m_trendSt[size_t(trendCount)];
        for (size_t i = 0; i < st.size(); ++i)
            st[i] = currentSt[i];
        m_trendHr[size_t(trendCount)] = toInt16(liveHr);
        ++trendCount;
        m_host->drawLiveStTrend();
        const double M = double(E) / 60000.0;
        // The time axis doubles each time it is passed: 5, 10, 20 minutes.
        if (M > m_axisMax) {
            m_axisMax *= 2;
            m_host->setTimeAxisMax(m_axisMax);
        }
        m_host->plotLoad(M, p.currentLoad);
        m_host->plotHr(M, measured(toInt16(liveHr)) ? liveHr : noHr);
    }

    // Blood pressure.
    m_host->bloodPressureTick(int(E));

    // Time in stage.
    m_host->showStageTime(formatElapsed(std::int64_t(p.stageSeconds) * 1000));
}

void StressEngine::manualClick(int direction)
{
    ErgoProgram &p = program;
    // Any nonnegative direction counts as up.
    p.pendingManual += direction >= 0 ? p.loadHandIncrement : -p.loadHandIncrement;
    p.manualClicked = true;
    m_host->showPendingManual(formatCorrection(p.pendingManual));
}

void StressEngine::startRecovery(std::int64_t E)
{
    ErgoProgram &p = program;
    m_host->storeSnapshot(int(E), p.currentLoad);
    // The old load is plotted 0.01 min before E; the recovery load is sent at E below.
    const double X = double(E) / 60000.0 - 0.01;
    m_host->plotLoad(X, p.currentLoad);
    m_host->markRecovery(X);
    // Stored in whole seconds; the recovery interval replaces the stage interval from here on.
    p.recoveryStart = int(E / 1000);
    p.inRecovery = true;
    p.recoveryNoticeSent = false;
    p.stageBase = p.currentLoad = p.recoveryLoad;
    p.manualOffset = 0;
    p.stageSeconds = 0;
    p.stageInterval = p.recoveryInterval;
    m_host->recoveryStarted(int(E));
    setErgometerLoad(E, p.currentLoad);
}

void StressEngine::stopTest(std::int64_t E)
{
    ErgoProgram &p = program;
    p.inRecovery = false;
    m_host->storeSnapshot(int(E), p.currentLoad);
    // The current load is recorded once more, then 0 is sent and recorded.
    setErgometerLoad(E, p.currentLoad);
    p.currentLoad = 0;
    setErgometerLoad(E, 0);
    m_host->plotLoad(double(E) / 60000.0, 0);
}

} // namespace sirmon
