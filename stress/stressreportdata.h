// What the stress review's printed report shows, as plain values: patient,
// test, the results panel's captions and values, and the two lists.
#pragma once
#include "stress/stressstlist.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>
#include <utility>

namespace sirmon {

struct StressReviewResults;

// A caption of the results panel and the value beside it.
struct ReportField
{
    QString caption;
    QString value;
};

struct StressReportData
{
    QString familyName, givenName;
    QDateTime birthDate;              // printed only when set (a date value above 10)
    QDateTime testDate;
    QString doctor, doctorAddress;
    QString diagnosis, opinion;

    ReportField program;              // "Terhelési program" and the name, "-" when empty
    // Two columns, the right one optional; a right field without a value is
    // a caption alone ("Folyamatos emelés").
    QVector<std::pair<ReportField, std::optional<ReportField>>> programRows;
    QString resultsTitle;             // "Terhelés eredménye"
    QVector<ReportField> results;

    StListTable st;                   // 14 titles, rows from 1
    StListTable bp;                   // 3 titles, rows from 1 (none: no BP table)
};

// The results panel's captions as the window shows them (its language file
// may have changed them).
struct StressResultCaptions
{
    QString program = QStringLiteral("Terhelési program");
    QString startW = QStringLiteral("Kezdeti (W)");
    QString maxW = QStringLiteral("Maximum(W)");
    QString incW = QStringLiteral("Emelés(W)");
    QString handIncW = QStringLiteral("Kézi emelés(W)");
    QString interval = QStringLiteral("Intervallum(s)");
    QString continuous = QStringLiteral("Folyamatos emelés");
    QString recW = QStringLiteral("'Recovery' (W)");
    QString recInterval = QStringLiteral("'Recovery' interval.(s)");
    QString stPosition = QStringLiteral("ST pozició");
    QString resultsTitle = QStringLiteral("Terhelés eredménye");
    QString expectedHr = QStringLiteral("Elvárt HR");
    QString maxHr = QStringLiteral("Max HR");
    QString maxLoad = QStringLiteral("Max terhelés(W)");
    QString met = QStringLiteral("MET");
    QString recoveryStart = QStringLiteral("Recovery kezdete");
    QString recoveryHr = QStringLiteral("Visszaállási HR");
    QString recoveryTime = QStringLiteral("Visszaállás ideje");
};

// Fills the program and result blocks of `data` from the panel's values.
void setReportResults(StressReportData &data, const StressReviewResults &values,
                      const StressResultCaptions &captions = {});

} // namespace sirmon
