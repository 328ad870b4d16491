/*
 * Builds the questionnaire page: the current date, patient name, recording date and complaints
 * heading, each followed by blank lines as laid out, and then one text per accepted answer.
 */
#include "viewer/questionnairememo.h"

#include "core/datefmt.h"
#include "core/globals.h"
#include "core/texttables.h"

namespace sirmon {

QStringList questionnaireMemoLines(const std::vector<int> &answers, const QString &patientName,
                                   const QDateTime &recorded, const QDateTime &now)
{
    QStringList lines;
    lines << MessageTable[MessageId::LabelDatePadded] + QLatin1Char(' ') + formatDateTime(DateTimeFormatStr, now)
          << MessageTable[MessageId::LabelNamePadded] + QLatin1Char(' ') + patientName
          << MessageTable[MessageId::LabelEcgDatePadded] + QLatin1Char(' ') + formatDateTime(DateTimeFormatStr, recorded)
          << QString() << MessageTable[MessageId::LabelComplaints] << QString();
    // Answers keep their given order; values outside 2 to 95 are skipped, so they never index
    // QuestionnaireTexts.
    for (int k : answers)
        if (k >= 2 && k <= 95)
            lines << QuestionnaireTexts[static_cast<std::size_t>(k)];
    return lines;
}

} // namespace sirmon
