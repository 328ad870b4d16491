// The stress test's results as a block of GDT answer lines, and the recovery
// heart rate and time they report.
#pragma once
#include "core/gdtline.h"
#include "stress/stressengine.h"

#include <QDateTime>
#include <QStringList>
#include <span>

namespace sirmon {

struct RecoveryResult
{
    int hr = 0;        // H: the first trend rate at or below rest + 10 % after the recovery start
    int percent = 0;   // H against the rest rate, the first trend entry
    int seconds = 0;   // R: from the recovery start to that entry
    bool measured = false;   // false: no rest or recovery rate was measured (all of the above 0)
};

// `trendHr` holds entries 1..n. Rows that measured nothing are passed over;
// without a measured first entry there is no rest rate to compare with. A
// negative `recoveryStart` counts as none (0).
RecoveryResult recoveryResult(std::span<const std::int16_t> trendHr, int recoveryStart);

// The largest measured rate of the trend, -1 when none.
int maxMeasuredHr(std::span<const std::int16_t> trendHr);

struct StressGdtInput
{
    QDateTime t0;
    QString programName;
    int targetHr = 0;
    int recoveryStart = 0;
    std::span<const std::int16_t> trendHr;
    std::span<const StressEngine::LoadChange> loads;
    QStringList comments;
};

QList<GdtLine> stressGdtBlock(const StressGdtInput &in);

} // namespace sirmon
