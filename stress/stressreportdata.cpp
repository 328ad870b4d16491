/*
 * Copies the review's results panel into the printed report, pairing each value with its caption:
 * program settings become two-column rows, the results a single list in panel order.
 */
#include "stress/stressreportdata.h"

#include "stress/stressreview.h"

namespace sirmon {

void setReportResults(StressReportData &data, const StressReviewResults &v, const StressResultCaptions &c)
{
    // A blank or whitespace-only program name prints as "-".
    data.program = {c.program, v.program.trimmed().isEmpty() ? QStringLiteral("-") : v.program};
    using Right = std::optional<ReportField>;
    // The interval row's right side is the continuous caption with no value, and only for a
    // continuous ramp; the ST position row has no right side.
    data.programRows = {
        {{c.startW, v.startW}, Right(ReportField{c.maxW, v.maxW})},
        {{c.incW, v.incW}, Right(ReportField{c.handIncW, v.handIncW})},
        {{c.interval, v.interval}, v.continuous ? Right(ReportField{c.continuous, QString()}) : std::nullopt},
        {{c.recW, v.recW}, Right(ReportField{c.recInterval, v.recInterval})},
        {{c.stPosition, v.stPosition}, std::nullopt},
    };
    data.resultsTitle = c.resultsTitle;
    data.results = {
        {c.expectedHr, v.expectedHr}, {c.maxHr, v.maxHr}, {c.maxLoad, v.maxLoad}, {c.met, v.met},
        {c.recoveryStart, v.recoveryStart}, {c.recoveryHr, v.recoveryHr}, {c.recoveryTime, v.recoveryTime},
    };
}

} // namespace sirmon
