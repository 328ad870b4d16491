// The program's built-in text tables; language files replace them at start.
#pragma once
#include "core/messageid.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace sirmon {

// The message texts, 1..MessageCount (0 unused). Indexed by name only, so that a
// mistyped number cannot compile; the language file loops go by number
// through MessageId(n).
class MessageTexts : public std::array<QString, MessageCount + 1>
{
public:
    QString &operator[](MessageId id) { return std::array<QString, MessageCount + 1>::operator[](std::size_t(id)); }
    const QString &operator[](MessageId id) const { return std::array<QString, MessageCount + 1>::operator[](std::size_t(id)); }
};

extern MessageTexts MessageTable;
extern std::array<QString, 40> RhythmTexts;          // 0..39
extern std::array<QString, 50> DepolTexts;           // 0..49
extern std::array<QString, 50> RepolTexts;           // 0..49
extern std::array<QString, 97> QuestionnaireTexts;   // 1..96 (0 unused)
extern std::array<QString, 13> StopReasonTexts;      // 1..12 (0 unused)
extern std::array<QString, 13> ShortMonthNames;      // 1..12 (0 unused)
extern std::array<QString, 13> LongMonthNames;       // 1..12
extern std::array<QString, 8> ShortDayNames;         // 1..7, Sunday first
extern std::array<QString, 8> LongDayNames;          // 1..7, Sunday first

// Why a downloaded program update is not installed: the number under which
// the language files' [UpdateRefusal] holds the reason's text.
enum class UpdateRefusal : int {
    KeyNotSet = 1,          // "nincs beállítva a frissítés kulcsa"
    SignatureMissing = 2,   // "hiányzik a program aláírása"
    SignatureMismatch = 3,  // "a program aláírása nem egyezik"
    NoVersion = 4,          // "a letöltött program nem nevezi meg a verzióját"
    OtherVersion = 5,       // "a letöltött program %1 verziójú, nem a felajánlott %2"
    NotNewer = 6,           // "a(z) %1 verzió nem újabb a futó %2 verziónál"
};
inline constexpr int UpdateRefusalCount = 6;

class UpdateRefusalTexts : public std::array<QString, UpdateRefusalCount + 1>
{
public:
    using Base = std::array<QString, UpdateRefusalCount + 1>;
    QString &operator[](UpdateRefusal r) { return Base::operator[](std::size_t(r)); }
    const QString &operator[](UpdateRefusal r) const { return Base::operator[](std::size_t(r)); }
};
extern UpdateRefusalTexts UpdateRefusalTable;

extern const std::array<QString, 4> RecordLengthNames;   // by KidLen 0..3
extern const QString RawRecordKinds;       // "5,25,26,29,23,24,27,28"
extern const QString AnalysedRecordKinds;  // "1,2,3,4,6,7,10,11,12,13,14,15,18,19,20,21"

// Baseline row, in grid units, of each visible lead of the real-time display:
// ChannelLayoutRows[n][i] for lead i (0-based) of n = 1..6 visible leads.
inline constexpr std::array<std::array<int, 6>, 7> ChannelLayoutRows = {{
    {},
    {7},
    {4, 9},
    {3, 7, 11},
    {2, 5, 8, 11},
    {3, 5, 7, 9, 11},
    {2, 4, 6, 8, 10, 12},
}};

// The same for the stress-test displays, n = 3..12 visible leads.
inline constexpr std::array<std::array<int, 12>, 13> ErgoLayoutRows = {{
    {},
    {},
    {},
    {3, 7, 11},
    {2, 5, 8, 11},
    {3, 5, 7, 9, 11},
    {2, 4, 6, 8, 10, 12},
    {1, 3, 5, 7, 9, 11, 13},
    {3, 4, 5, 6, 7, 8, 9, 10},
    {3, 4, 5, 6, 7, 8, 9, 10, 11},
    {2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
}};

// Puts the built-in texts back (language change, tests).
void resetTextTables();

// Booleans as text: written "T"/"F"; read back from "T", "True", "F", "False" in
// any case, or from an integer (non-zero is true). Anything else: no value.
QString boolToText(bool value);
std::optional<bool> textToBool(QStringView text);

} // namespace sirmon
