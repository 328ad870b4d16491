#include "stress/stressreportdata.h"

#include "stress/stressreview.h"

namespace sirmon {

void SetReportResults(StressReportData &data, const StressReviewResults &v, const StressResultCaptions &c)
{
    data.program = {c.program, v.e_program.trimmed().isEmpty() ? QStringLiteral("-") : v.e_program};
    using Right = std::optional<ReportField>;
    data.programRows = {
        {{c.startW, v.l_startw}, Right(ReportField{c.maxW, v.l_maxw})},
        {{c.incW, v.l_incw}, Right(ReportField{c.handIncW, v.l_handincw})},
        {{c.interval, v.l_interval}, v.l_cont ? Right(ReportField{c.continuous, QString()}) : std::nullopt},
        {{c.recW, v.l_recW}, Right(ReportField{c.recInterval, v.l_recint})},
        {{c.stPosition, v.st_label}, std::nullopt},
    };
    data.resultsTitle = c.resultsTitle;
    data.results = {
        {c.expectedHr, v.l_elvartHR}, {c.maxHr, v.l_maxhr}, {c.maxLoad, v.l_tenymaxw}, {c.met, v.l_MET},
        {c.recoveryStart, v.l_startrec}, {c.recoveryHr, v.VisszaallasHrLabel}, {c.recoveryTime, v.VisszaAllasTimeLabel},
    };
}

} // namespace sirmon
