#include "stress/stressengine.h"

#include <cmath>

namespace sirmon {

namespace {

// Nearest integer, halves to even (the default rounding mode).
int roundHalfEven(double v)
{
    return int(std::nearbyint(v));
}

std::int16_t toInt16(int v)
{
    return std::int16_t(v);
}

} // namespace

QString StressEngine::formatElapsed(std::int64_t ms)
{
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
    return (watts >= 0 ? QStringLiteral("+") : QString()) + QString::number(watts) + QStringLiteral(" W");
}

void StressEngine::startMonitoring()
{
    manualMode = false;
    // A correction clicked in the last second of an earlier test must not
    // reach this one.
    program.PendingManual = 0;
    program.ManualClicked = false;
    trendCount = 0;
    loadCount = 0;
    m_axisMax = 5;
    m_loadListFullLogged = false;
    m_host.setTimeAxisMax(m_axisMax);
}

void StressEngine::resetProtocol()
{
    ErgoProgram &p = program;
    p.Reserved = false;
    p.StageBase = p.LoadStart;
    p.ManualOffset = 0;
    p.StageSeconds = 0;
    p.CurrentLoad = p.StageBase;
    p.RecoveryNoticeSent = false;
    p.InRecovery = false;
    p.RecoveryStart = 0;
    trendCount = 0;
    loadCount = 0;
    m_loadListFullLogged = false;
    setErgometerLoad(0, p.CurrentLoad);
}

void StressEngine::clampToMax()
{
    ErgoProgram &p = program;
    if (p.LoadMax > 0 && p.StageBase > p.LoadMax)
        p.StageBase = p.LoadMax;
}

void StressEngine::setErgometerLoad(std::int64_t elapsedMs, int watts)
{
    m_host.sendErgometerLoad(watts);
    m_host.pumpWait(20);
    if (loadCount < loadChangeCapacity) {
        m_loadChanges[size_t(loadCount)] = {toInt16(int(elapsedMs / 1000)), toInt16(program.CurrentLoad)};
        ++loadCount;
    } else if (!m_loadListFullLogged) {
        // The ergometer still follows the protocol; only its record is full.
        m_loadListFullLogged = true;
        m_host.log(QStringLiteral("load list full (%1 entries): later loads are not recorded")
                       .arg(loadChangeCapacity));
    }
    m_host.plotLoad(double(elapsedMs) / 60000.0, watts);
    m_host.showLoad(QString::number(watts) + QStringLiteral(" W"));
}

void StressEngine::tick(std::int64_t E)
{
    ErgoProgram &p = program;
    const std::int64_t S = E / 1000;
    const bool tenSecondMark = S % 10 == 0;

    // 1. Clocks.
    m_host.showElapsed(formatElapsed(E));
    ++p.StageSeconds;
    --bpCountdown;

    // 2. Ramp.
    if (tenSecondMark && p.LoadContInc && !p.InRecovery && (p.LoadMax == 0 || p.StageBase < p.LoadMax)) {
        if (!manualMode && p.StageInterval != 0)
            p.StageBase = roundHalfEven(double(S) * p.LoadIncrement / p.StageInterval) + p.LoadStart;
        clampToMax();
        if (p.ManualClicked || p.PendingManual == 0) {
            p.CurrentLoad = p.StageBase + p.ManualOffset;
            setErgometerLoad(E, p.CurrentLoad);
        }
    }

    // 3. Stage end.
    if (p.StageSeconds >= p.StageInterval) {
        m_host.storeSnapshot(int(E), p.CurrentLoad);
        m_host.plotLoad(double(E) / 60000.0 - 0.01, p.CurrentLoad);
        if (!p.InRecovery) {
            if (p.LoadMax == 0 || p.StageBase < p.LoadMax) {
                if (!p.LoadContInc && !manualMode)
                    p.StageBase += p.LoadIncrement;
                clampToMax();
                if (!manualMode)
                    p.ManualOffset = 0;
                p.CurrentLoad = p.StageBase + p.ManualOffset;
                p.PendingManual = 0;
                p.ManualClicked = false;
            }
        } else if (!p.RecoveryNoticeSent) {
            p.RecoveryNoticeSent = true;
            m_host.postRecoveryElapsed();
        }
        p.StageSeconds = 0;
        if (!p.LoadContInc)
            setErgometerLoad(E, p.CurrentLoad);
    }

    // 4. Manual correction: one more second after the last click, so that
    // several clicks add up.
    if (p.ManualClicked) {
        p.ManualClicked = false;
    } else if (p.PendingManual != 0) {
        p.ManualOffset += p.PendingManual;
        p.PendingManual = 0;
        p.CurrentLoad = p.StageBase + p.ManualOffset;
        if (p.CurrentLoad < 0) {
            p.ManualOffset = -p.StageBase;
            p.CurrentLoad = 0;
        }
        setErgometerLoad(E, p.CurrentLoad);
        m_host.showPendingManual(QStringLiteral("+0 W"));
        manualMode = true;
        m_host.showManualMode();
    }

    // 5. Pedal rate.
    ++rpmAge;
    if (Rpm >= 0 && rpmAge < 3)
        m_host.showRpm(QString::number(Rpm));
    else if (rpmAge >= 3)
        m_host.showRpm(QString());
    Rpm = -1;
    m_host.PollErgometer();

    // 6. Trend.
    if (tenSecondMark) {
        if (trendCount >= trendCapacity) {
            if (!p.InRecovery) {
                startRecovery(E);
                m_host.pumpWait(100);
            }
            m_host.stopForFullMemory(int(E));
            return;
        }
        StLevels &st = m_trendSt[size_t(trendCount)];
        for (size_t i = 0; i < st.size(); ++i)
            st[i] = currentSt[i];
        m_trendHr[size_t(trendCount)] = toInt16(liveHr);
        ++trendCount;
        m_host.drawLiveStTrend();
        const double M = double(E) / 60000.0;
        if (M > m_axisMax) {
            m_axisMax *= 2;
            m_host.setTimeAxisMax(m_axisMax);
        }
        m_host.plotLoad(M, p.CurrentLoad);
        if (measured(toInt16(liveHr)))
            m_host.plotHr(M, liveHr);
    }

    // 7. Blood pressure.
    m_host.bloodPressureTick(int(E));

    // 8. Time in stage.
    m_host.showStageTime(formatElapsed(std::int64_t(p.StageSeconds) * 1000));
}

void StressEngine::manualClick(int direction)
{
    ErgoProgram &p = program;
    p.PendingManual += direction >= 0 ? p.LoadHandIncrement : -p.LoadHandIncrement;
    p.ManualClicked = true;
    m_host.showPendingManual(formatCorrection(p.PendingManual));
}

void StressEngine::startRecovery(std::int64_t E)
{
    ErgoProgram &p = program;
    m_host.storeSnapshot(int(E), p.CurrentLoad);
    const double X = double(E) / 60000.0 - 0.01;
    m_host.plotLoad(X, p.CurrentLoad);
    m_host.markRecovery(X);
    p.RecoveryStart = int(E / 1000);
    p.InRecovery = true;
    p.RecoveryNoticeSent = false;
    p.StageBase = p.CurrentLoad = p.RecreW;
    p.ManualOffset = 0;
    p.StageSeconds = 0;
    p.StageInterval = p.RecreInterval;
    m_host.recoveryStarted(int(E));
    setErgometerLoad(E, p.CurrentLoad);
}

void StressEngine::stopTest(std::int64_t E)
{
    ErgoProgram &p = program;
    p.InRecovery = false;
    m_host.storeSnapshot(int(E), p.CurrentLoad);
    setErgometerLoad(E, p.CurrentLoad);
    p.CurrentLoad = 0;
    setErgometerLoad(E, 0);
    m_host.plotLoad(double(E) / 60000.0, 0);
}

} // namespace sirmon
