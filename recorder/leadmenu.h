// The lead menu of the live ECG windows (real-time and stress test): the
// settings keys and captions of the twelve leads, the presets' bit masks and
// what a choice shows. Leads are counted by column: I, II, III, aVR, aVL, aVF,
// V1..V6.
#pragma once
#include <array>

namespace sirmon {

using LeadFlags = std::array<bool, 12>;

// [Channel] keys of the lead flags, by column.
extern const std::array<const char *, 12> ChannelKeys;
// Menu captions, by column.
extern const std::array<const char *, 12> LeadCaptions;
// The columns in the menu's own order: C I, C II, C III, aVF, aVL, aVR, V1..V6.
extern const std::array<int, 12> MenuLeadColumns;
// Preset bit 16 + i names this column (I, II, III, V1..V6, aVR, aVL, aVF).
extern const std::array<int, 12> PresetBitColumn;

struct LeadPreset
{
    const char *caption;
    int mask;   // the menu item's tag
};
// The real-time window offers all five; the stress window the first three.
extern const std::array<LeadPreset, 5> LeadPresets;
inline constexpr int StressLeadPresets = 3;

// The leads a preset's tag shows: bits 16..27, any other bit ignored.
LeadFlags leadsOfPreset(int mask);
// V1, V3, V4 or V6 is shown (the recorder then sends the chest leads).
bool showsChestLeads(const LeadFlags &shown);
int shownCount(const LeadFlags &shown);
// Toggles one lead unless fewer than `minimum` would stay shown; false when
// the toggle was undone.
bool toggleLeadShown(LeadFlags &shown, int column, int minimum);

} // namespace sirmon
