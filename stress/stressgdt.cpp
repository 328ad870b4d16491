/*
 * Builds the stress test's result block as GDT field-and-value lines from the stored heart-rate
 * trend, load list and recovery start. recoveryResult scans the ten-second heart-rate rows from
 * the recovery start for the first one back near the test's first rate, and maxMeasuredHr finds
 * the peak; stressGdtBlock formats both with the highest load and appends the comments.
 */
#include "stress/stressgdt.h"

#include "core/texttables.h"

#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {

QString minutesSeconds(int seconds)
{
    // m:ss with two-digit seconds, e.g. 100 gives "1:40".
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

RecoveryResult recoveryResult(std::span<const std::int16_t> hr, int storedStart)
{
    RecoveryResult r;
    // A start before the test's own (only a damaged or foreign record holds
    // one) is no recovery start: scanned as a test without recovery.
    const int recoveryStart = std::max(0, storedStart);
    const int n = int(hr.size());
    // Rows are numbered 1..n as the records store them; at(i) reads hr[i - 1].
    const auto at = [&](int i) { return int(hr[size_t(i - 1)]); };
    const auto measured = [&](int i) { return StressEngine::measured(hr[size_t(i - 1)]); };
    if (n == 0 || !measured(1))
        return r;
    // The target is the first row's rate plus 10 %, e.g. 80 gives 88; without a measured first row
    // there is no result.
    const int limit = int(std::nearbyint(at(1) * 1.1));
    // recoveryStart / 10 + 1 is the first recovery row, e.g. 300 s gives row 31.
    const int from = std::max(1, recoveryStart / 10 + 1);
    int i = from;
    // The scan stops at the first measured row at or below the target, or at row n, which is taken
    // even when above it.
    while (i < n && (!measured(i) || at(i) > limit))
        ++i;
    if (i > n)
        i = n;
    // The test ended in rows without a beat: the last measured one of the recovery.
    const int lowest = std::min(from, n);
    while (i >= lowest && !measured(i))
        --i;
    if (i < lowest)
        return r;
    r.measured = true;
    r.hr = at(i);
    // E.g. rate 84 against a first row of 80, found at row 40 with start 300: 105 % after 100 s.
    r.percent = int(std::nearbyint(double(r.hr) / at(1) * 100.0));
    r.seconds = int(std::max<qint64>(0, 10 * qint64(i) - recoveryStart));
    return r;
}

int maxMeasuredHr(std::span<const std::int16_t> trendHr)
{
    int maxHr = -1;
    for (std::int16_t v : trendHr)
        if (StressEngine::measured(v))
            maxHr = std::max<int>(maxHr, v);
    return maxHr;
}

QList<GdtLine> stressGdtBlock(const StressGdtInput &in)
{
    const int maxHr = maxMeasuredHr(in.trendHr);
    // Both maxima stay -1 when nothing was measured or no load was recorded.
    int maxLoad = -1;
    for (const auto &l : in.loads)
        maxLoad = std::max<int>(maxLoad, l.watts);
    const RecoveryResult rec = recoveryResult(in.trendHr, in.recoveryStart);
    const auto msg = [](MessageId id) { return MessageTable[id]; };
    QList<GdtLine> lines{
        {QStringLiteral("8402"), QStringLiteral("EKG00")},
        {QStringLiteral("6200"), in.t0.date().toString(QStringLiteral("ddMMyyyy"))},
        {QStringLiteral("6201"), in.t0.time().toString(QStringLiteral("hhmmss"))},
        {QStringLiteral("6205"), msg(MessageId::ErgometryResults)},
        {QStringLiteral("6205"), msg(MessageId::LoadProgram) + QLatin1Char(' ') + in.programName},
        {QStringLiteral("6205"), msg(MessageId::ExpectedHeartRate) + QLatin1Char(' ') + QString::number(in.targetHr)},
        {QStringLiteral("6205"), msg(MessageId::MaxHeartRate) + QLatin1Char(' ') + QString::number(maxHr)},
        {QStringLiteral("6205"), msg(MessageId::MaxLoad) + QLatin1Char(' ') + QString::number(maxLoad)},
        {QStringLiteral("6205"), msg(MessageId::RecoveryStart) + QLatin1Char(' ') + minutesSeconds(in.recoveryStart)},
        {QStringLiteral("6205"), msg(MessageId::RecoveryHeartRate) + QLatin1Char(' ')
                                     + (rec.measured ? QString::number(rec.hr) + QStringLiteral(" (")
                                                           + QString::number(rec.percent) + QStringLiteral("%)")
                                                     : QStringLiteral("-"))},
        {QStringLiteral("6205"), msg(MessageId::RecoveryTime) + QLatin1Char(' ')
                                     + (rec.measured ? minutesSeconds(rec.seconds) : QStringLiteral("-"))},
    };
    // Each comment adds one line after the fixed ones.
    for (const QString &c : in.comments)
        lines.append({QStringLiteral("6227"), c});
    return lines;
}

} // namespace sirmon
