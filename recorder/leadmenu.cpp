/*
 * Lead menu tables and helpers: a preset tag becomes per-column flags through PresetBitColumn, and
 * those flags are then counted, tested or toggled. The arrays are indexed by column, except
 * MenuLeadColumns, which is in menu order.
 */
#include "recorder/leadmenu.h"

#include "recorder/realtimedisplay.h"

#include <algorithm>

namespace sirmon {

const std::array<const char *, 12> ChannelKeys = {"cI", "cII", "cIII", "Avr", "Avl", "Avf",
                                                  "V1", "V2", "V3", "V4", "V5", "V6"};
const std::array<const char *, 12> LeadCaptions = {"C I", "C II", "C III", "aVR", "aVL", "aVF",
                                                   "V1", "V2", "V3", "V4", "V5", "V6"};
// aVF, aVL and aVR come here in the reverse of their column order.
const std::array<int, 12> MenuLeadColumns = {LeadI,   LeadII, LeadIII, LeadAVF, LeadAVL, LeadAVR,
                                             LeadV1,  LeadV2, LeadV3,  LeadV4,  LeadV5,  LeadV6};
const std::array<int, 12> PresetBitColumn = {LeadI, LeadII, LeadIII, LeadV1, LeadV2, LeadV3,
                                             LeadV4, LeadV5, LeadV6, LeadAVR, LeadAVL, LeadAVF};
const std::array<LeadPreset, 5> LeadPresets = {{
    {"All", 0x0FFF0000},
    // Bit 28 is set in this tag and means nothing.
    {"I,II,III,aVR,aVL,aVF,V2,V5",
     (1 << 16) | (1 << 17) | (1 << 18) | (1 << 20) | (1 << 23) | (1 << 25) | (1 << 26) | (1 << 27) | (1 << 28)},
    {"I,II,V2,V5", (1 << 16) | (1 << 17) | (1 << 20) | (1 << 23)},
    {"I", 1 << 16},
    {"II", 1 << 17},
}};

LeadFlags leadsOfPreset(int mask)
{
    LeadFlags shown{};
    // Only bits 16..27 are read, so bit 28 of the second preset drops out; the I,II,V2,V5 tag sets
    // bits 16, 17, 20 and 23, which are PresetBitColumn entries 0, 1, 4 and 7.
    for (int bit = 0; bit < 12; ++bit)
        shown[size_t(PresetBitColumn[size_t(bit)])] = (mask >> (16 + bit)) & 1;
    return shown;
}

bool showsChestLeads(const LeadFlags &shown)
{
    return shown[LeadV1] || shown[LeadV3] || shown[LeadV4] || shown[LeadV6];
}

int shownCount(const LeadFlags &shown)
{
    return int(std::count(shown.begin(), shown.end(), true));
}

bool toggleLeadShown(LeadFlags &shown, int column, int minimum)
{
    if (column < 0 || column >= 12)
        return false;
    shown[size_t(column)] = !shown[size_t(column)];
    // Flipped first and flipped back when too few would stay, so on false the flags are as they
    // were.
    if (shownCount(shown) < minimum) {
        shown[size_t(column)] = !shown[size_t(column)];
        return false;
    }
    return true;
}

} // namespace sirmon
