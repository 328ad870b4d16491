// The program's built-in text tables; language files replace them at start.
#pragma once
#include <QString>
#include <array>

namespace sirmon {

extern std::array<QString, 201> MessageTable;        // 1..200 (0 unused)
extern std::array<QString, 40> RhythmTexts;          // 0..39
extern std::array<QString, 50> DepolTexts;           // 0..49
extern std::array<QString, 50> RepolTexts;           // 0..49
extern std::array<QString, 97> QuestionnaireTexts;   // 1..96 (0 unused)
extern std::array<QString, 13> StopReasonTexts;      // 1..12 (0 unused)
extern std::array<QString, 13> ShortMonthNames;      // 1..12 (0 unused)
extern std::array<QString, 13> LongMonthNames;       // 1..12
extern std::array<QString, 8> ShortDayNames;         // 1..7, Sunday first
extern std::array<QString, 8> LongDayNames;          // 1..7, Sunday first

extern const std::array<QString, 4> RecordLengthNames;   // by KidLen 0..3
extern const QString RawRecordKinds;       // "5,25,26,29,23,24,27,28"
extern const QString AnalysedRecordKinds;  // "1,2,3,4,6,7,10,11,12,13,14,15,18,19,20,21"

// Puts the built-in texts back (language change, tests).
void resetTextTables();

} // namespace sirmon
