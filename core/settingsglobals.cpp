/*
 * Defines every settings global and the row table that the read, write and reset passes of
 * ekg_2.ini walk. settingslist.h is expanded twice: once to define the single-value globals, and
 * once inside settingKeys() to build one SettingKey per row. Each key points at its global and
 * carries a reset that assigns the row's default. Part rows reset instead through the reset_
 * functions here, which restore the globals kept by hand. resetSettingsGlobals runs every reset in
 * list order, and it also runs once during static initialisation.
 */
#include "core/settingsglobals.h"
#include "core/globals.h"

#include <QDir>

namespace sirmon {

// Each SETTING row becomes a value-initialised definition such as SettingInt ComW4C{}. Checked
// rows fall back to SETTING and parts expand to nothing, because settingslist.h supplies both
// macros when they are undefined.
#define SETTING(kind, global, section, key, def, saving) Setting##kind global{};
#include "core/settingslist.h"

int RecordLength;
long double T1Koeff1;
long double T1Koeff2;
long double T1Koeff3;
int T1Min;
std::array<std::uint8_t, 7> BTAddr;
bool BtAddressSet;
std::int32_t BTSerial;
bool ReadOnlyMode;
bool UpdateRestart;

FilterCoeffs Filter50Coeffs;
FilterCoeffs Filter35Coeffs;
FilterCoeffs FilterHPCoeffs;

std::array<int, 29> MeasCheckLimits;
// Index 0 is null so that name i belongs to MeasCheckLimits[i], for the 28 entries 1 to 28.
const std::array<const char *, 29> MeasCheckLimitKeys{
    nullptr,
    "I_R1_min", "I_R1_max", "II_R1_min", "II_R1_max", "V1_R1_min", "V1_R1_max", "V1_S_min",
    "V1_S_max", "V2_R1_min", "V2_R1_max", "V2_S_min", "V2_S_max", "V3_R1_min", "V3_R1_max",
    "V4_S_min", "V4_S_max", "V5_R1_min", "V5_R1_max", "V5_S_min", "V5_S_max", "V6_R1_min",
    "V6_R1_max", "V6_S_min", "V6_S_max", "QRS_min", "QRS_max", "PQ_min", "PQ_max"};

RhythmWeightTable RhythmWeights;
StatementWeightTable DepolWeights;
StatementWeightTable RepolWeights;

namespace {

const char *const kRhythmRows[3] = {
    "0325044566478999985555581253334522450000",
    "0340066660500000006074400063340000040000",
    "0500000000778999087086070075000000060000"};
const char *const kDepolRows[3] = {
    "05353223325454649867400498674449863333334443500000",
    "00303222223333027625200276252440043333334443300000",
    "04040004444444749807400498074009800000000000500000"};
const char *const kRepolRows[3] = {
    "08633863386332232231132032286232202120000000000000",
    "05322532233234132132132132186232100010000000000000",
    "08643864386400000000000000000000000000000000000000"};

// Clears all four levels, so level 0 and position 0 stay zero, then takes character p-1 of a row
// string as the digit for position p. For example, a '7' at character 4 of the second string gives
// table[2][5] = 7.
template <size_t N>
void setRows(std::array<std::array<std::uint8_t, N>, 4> &table, const char *const rows[3])
{
    for (auto &row : table)
        row.fill(0);
    for (int level = 1; level <= 3; ++level)
        for (size_t p = 1; p < N; ++p)
            table[size_t(level)][p] = std::uint8_t(rows[level - 1][p - 1] - '0');
}

// The defaults of the settings kept by hand, each with its row of settingslist.h.
void reset_userSet() {}
// KidLen's row stands before this part in settingslist.h, so the reset pass has already set it to
// 1 and this gives 30000. The index relies on KidLen staying in 0..3.
void reset_recordLength() { RecordLength = RecordLengthByKidLen[size_t(KidLen)]; }
void reset_filterCoeffs()
{
    Filter50Coeffs = DefaultFilter50Coeffs;
    Filter35Coeffs = DefaultFilter35Coeffs;
    FilterHPCoeffs = DefaultFilterHPCoeffs;
}
void reset_beatDetector()
{
    T1Koeff1 = 0.75L;
    T1Koeff2 = 0.9L;
    T1Koeff3 = 0.9L;
    T1Min = 40;
}
void reset_measCheckLimits() { MeasCheckLimits.fill(0); }
void reset_weightRows()
{
    setRows(RhythmWeights, kRhythmRows);
    setRows(DepolWeights, kDepolRows);
    setRows(RepolWeights, kRepolRows);
}
void reset_btAddress()
{
    BTAddr.fill(0);
    BtAddressSet = false;
}
void reset_btSerial() { BTSerial = 0; }
void reset_closeOnly() {}

// Run before main(): every global holds its default from the start.
const bool kInitialised = (resetSettingsGlobals(), true);

} // namespace

const std::vector<SettingKey> &settingKeys()
{
    // Built on the first call. Each row's reset is a captureless lambda that assigns its default,
    // so an expression such as QDir::homePath() is evaluated at every reset, not when the table is
    // built. A part gets a null section, key and value, and its reset_ function.
    static const std::vector<SettingKey> keys{
#define SETTING_CHECKED(kind, global, section, key, def, saving, check)                                 \
    {SettingKind::kind, #global, section, key, SettingSaving::saving, check, &global, [] { global = def; }, \
     SettingPart::None},
#define SETTING(kind, global, section, key, def, saving) \
    SETTING_CHECKED(kind, global, section, key, def, saving, anyValue())
#define SETTING_PART(part) \
    {SettingKind::Part, #part, nullptr, nullptr, SettingSaving::NotSaved, anyValue(), nullptr, &reset_##part, SettingPart::part},
#include "core/settingslist.h"
    };
    return keys;
}

void resetSettingsGlobals()
{
    for (const SettingKey &k : settingKeys())
        k.reset();
    // These two are in no row of the table, so they are cleared here.
    ReadOnlyMode = false;
    UpdateRestart = false;
}

} // namespace sirmon
