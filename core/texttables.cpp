// Placeholder tables; the full built-in texts replace this file.
#include "core/texttables.h"

namespace sirmon {

std::array<QString, 201> MessageTable;
std::array<QString, 40> RhythmTexts;
std::array<QString, 50> DepolTexts;
std::array<QString, 50> RepolTexts;
std::array<QString, 97> QuestionnaireTexts;
std::array<QString, 13> StopReasonTexts;
std::array<QString, 13> ShortMonthNames;
std::array<QString, 13> LongMonthNames;
std::array<QString, 8> ShortDayNames;
std::array<QString, 8> LongDayNames;
const std::array<QString, 4> RecordLengthNames = {QStringLiteral("16sec"), QStringLiteral("1min"),
                                                  QStringLiteral("2min"), QStringLiteral("3min")};
const QString RawRecordKinds = QStringLiteral("5,25,26,29,23,24,27,28");
const QString AnalysedRecordKinds = QStringLiteral("1,2,3,4,6,7,10,11,12,13,14,15,18,19,20,21");

void resetTextTables()
{
    MessageTable[131] = QStringLiteral("Vistu már fut!!!");
}

namespace {
const bool initialised = (resetTextTables(), true);
}

} // namespace sirmon
