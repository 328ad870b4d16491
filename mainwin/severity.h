// Severity digit of a stored recording, read from the statement levels it
// carries, and the colour the recording list draws it in.
#pragma once
#include "core/wincolor.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace sirmon {

// Weights by level 0..3 and statement position 1..40 (rhythm) or 1..50
// (depolarisation, repolarisation); index 0 of a row is unused and the level-0
// row is all zeros. Same shape as the [Weights] settings globals, so the list
// fill passes those straight in.
struct SeverityWeights
{
    std::array<std::array<std::uint8_t, 41>, 4> rhythm{};
    std::array<std::array<std::uint8_t, 51>, 4> depol{};
    std::array<std::array<std::uint8_t, 51>, 4> repol{};
};

// Where the level bytes lie in a stored recording, and how many there are.
inline constexpr int RhythmLevelOffset = 8048;
inline constexpr int DepolLevelOffset = 8088;
inline constexpr int RepolLevelOffset = 8138;
inline constexpr int RhythmStatementCount = 40;
inline constexpr int DepolStatementCount = 50;
inline constexpr int RepolStatementCount = 50;

// Kinds whose list items carry the digit; all others get two blanks.
bool kindShowsSeverity(int kind);

// Largest weight of the counted statements (0..9), 0 when none counts. A
// reference counts statements from level 1, any other recording from level 2.
// Bytes past the blob's end, and levels above 3, are level 0.
int recordingSeverity(QByteArrayView blob, bool reference, const SeverityWeights &weights);

// The two characters that lead a list item: digit and blank, or two blanks.
QString severityPrefix(int kind, QByteArrayView blob, bool reference, const SeverityWeights &weights);

// Colour of a list item by its first character: 0 lime, 1-3 dark green,
// 4-6 orange, 7-9 red, anything else (the blank prefix) black.
Rgb severityColour(QStringView itemText);

} // namespace sirmon
