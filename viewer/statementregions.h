// Where the statements of a screen drawing lie, so a click can name one.
#pragma once
#include <array>
#include <cstdint>

namespace sirmon {

// Click region of a statement drawn on screen (entries 1..100, the first
// with Left 0 ends the list). Entry 0: the statement column's left edge and
// F + 14B, for the print layout.
struct StatementRegion
{
    std::int32_t left = 0, top = 0, right = 0, bottom = 0, id = 0;
};
using StatementRegionTable = std::array<StatementRegion, 101>;

} // namespace sirmon
