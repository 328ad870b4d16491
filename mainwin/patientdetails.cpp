/*
 * Reads one patient's name, first name, birth date, TAJ and sex by code for the patient-pick
 * window, and returns nothing when the query has no current row.
 */
#include "mainwin/patientdetails.h"

#include "core/datefmt.h"

#include <QSqlQuery>

namespace sirmon {

std::optional<PatientDetails> readPatientDetails(Database &dm, qint32 code)
{
    QSqlQuery q = dm.openSql(QStringLiteral("select name, keresztnev, born, taj, sex from patient where code = ?"),
                             {code});
    if (!q.isValid())
        return std::nullopt;
    PatientDetails d;
    d.name = q.value(0).toString();
    d.firstName = q.value(1).toString();
    const QDateTime born = q.value(2).toDateTime();
    // An empty or unreadable birth date gives an empty string rather than a formatted null date.
    d.born = born.isValid() ? formatShortDate(born.date()) : QString();
    d.taj = q.value(3).toString();
    d.sex = q.value(4).toString();
    return d;
}

} // namespace sirmon
