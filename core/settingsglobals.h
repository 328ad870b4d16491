// Globals of the settings file ekg_2.ini, each named after its key, with the
// built-in default. The main window reads and writes them; the windows read them.
#pragma once
#include "core/filtercoeffs.h"

#include <QString>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

namespace sirmon {

// The main window's design geometry: the defaults of its saved position, size
// and splitters, and what its form description builds.
struct MainWindowDesign
{
    static constexpr int Left = 192;
    static constexpr int Top = 114;
    static constexpr int Width = 1000;
    static constexpr int Height = 680;
    static constexpr int Split = 330;   // top of the splitter under the patient list
    static constexpr int split2 = 320;  // left of the vertical splitter
};

// The settings that hold one value each: declared once, with key and
// default, in settingslist.h.
using SettingInt = int;
using SettingBool = bool;
using SettingText = QString;
using SettingSharedInt = std::atomic<int>;
#define SETTING(kind, global, section, key, def, saving) extern Setting##kind global;
#include "core/settingslist.h"

// Settings kept by hand (settingsfile.cpp says why each is no plain row).
extern int RecordLength;      // frames of a collection for KidLen: 8200, 30000, 60000, 90000
extern long double T1Koeff1;  // [Main] T1koeff1
extern long double T1Koeff2;  // [Main] T1koeff2
extern long double T1Koeff3;  // [Main] T1koeff3
extern int T1Min;             // [Main] T1min
extern std::array<std::uint8_t, 7> BTAddr; // [Main] BTaddr: six address bytes in the text's order, then 0
extern bool BtAddressSet;     // BTaddr is not "000000000000"
extern std::int32_t BTSerial; // [Main] BTSer (scrambled)
extern bool ReadOnlyMode;     // [Main] READ_ONLY, read by the start
extern bool UpdateRestart;    // [Main] UpdateRestart, read by the start, written at close

// [Filter50], [Filter35], [FilterHP]
extern FilterCoeffs Filter50Coeffs;
extern FilterCoeffs Filter35Coeffs;
extern FilterCoeffs FilterHPCoeffs;

// [Meres]: entries 1 to 28 (index 0 unused), in the order of the keys
// I_R1_min, I_R1_max, II_R1_min ... PQ_min, PQ_max.
extern std::array<int, 29> MeasCheckLimits;
extern const std::array<const char *, 29> MeasCheckLimitKeys;

// [Weights]: statement weights by level 0..3 (level 0 all zeros) and statement
// position 1..40 or 1..50 (index 0 unused); levels 1..3 from RHYTM1..3 etc.
using RhythmWeightTable = std::array<std::array<std::uint8_t, 41>, 4>;
using StatementWeightTable = std::array<std::array<std::uint8_t, 51>, 4>;
extern RhythmWeightTable RhythmWeights;
extern StatementWeightTable DepolWeights;
extern StatementWeightTable RepolWeights;
extern bool ShowSeverity;     // Weights SHOW
extern bool ShowDiagnoses;    // Diags SHOW

// Collection length in frames for KidLen 0..3.
inline constexpr std::array<int, 4> RecordLengthByKidLen{8200, 30000, 60000, 90000};

// Restores every settings global to its built-in default.
void resetSettingsGlobals();

// One row of settingslist.h as the read, write and reset passes walk it.
enum class SettingKind { Int, Bool, Text, SharedInt, Part };
enum class SettingSaving { Saved, NotSaved, RemovedAtClose, WrittenAsTrue };
#define SETTING(kind, global, section, key, def, saving)
#define SETTING_PART(part) part,
enum class SettingPart {
    None,
#include "core/settingslist.h"
};

// What a read accepts: an integer outside min..max gives the default; a text
// may be trimmed.
struct SettingCheck
{
    int min = INT_MIN;
    int max = INT_MAX;
    bool trim = false;
};
constexpr SettingCheck anyValue() { return {}; }
constexpr SettingCheck inRange(int min, int max) { return {min, max, false}; }
constexpr SettingCheck trimmed() { return {INT_MIN, INT_MAX, true}; }

struct SettingKey
{
    SettingKind kind;
    const char *global;     // the global's name, or the part's
    const char *section;    // null for a part
    const char *key;
    SettingSaving saving;
    SettingCheck check;
    void *value;            // int, bool, QString or std::atomic<int>; null for a part
    void (*reset)();        // restores the default
    SettingPart part;
};

// Every row of settingslist.h in its order.
const std::vector<SettingKey> &settingKeys();

} // namespace sirmon
