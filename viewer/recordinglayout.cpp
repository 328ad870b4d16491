/*
 * Gives each recording kind's raw-strip offsets, works out how many bytes one parse of a kind
 * reads, and checks a stored block's yes/no and statement bytes. requiredRecordingLength takes the
 * largest end of every region the parser touches for the given flags. recordingDefect reads the
 * head first, then judges only the bytes whose range is fixed.
 */
#include "viewer/recordinglayout.h"

#include "core/ekgkinds.h"

#include <algorithm>

namespace sirmon {

using namespace reclayout;

// Kinds without raw strips get channelBytes 0 and all-zero offsets, and callers take that as "no
// strips".
RawChannels rawChannelsOf(int kind)
{
    switch (kind) {
    case 10: case 14:
        return {512, {8192, 8704, 9216, 9728}, {}};
    case 20: case 21:
        return {512, {8192, 8704, 9216, 9728}, {14336, 14848, 15360, 15872}};
    case 11: case 15:
        return {512, {12288, 12800, 13312, 13824}, {14336, 14848, 15360, 15872}};
    case 18:
        return {1024, {4096, 5120, 6144, 7168}, {}};
    case 19:
        return {1024, {4096, 5120, 6144, 7168}, {8192, 9216, 10240, 11264}};
    default:
        return {};
    }
}

// Example: kind 10 without twelve leads or measurements gives max(4000, 11) = 4000, then the
// statement end 8188, then its last limb strip 9728 + 512 = 10240.
std::size_t requiredRecordingLength(int kind, bool has12Leads, bool withMeasurements)
{
    if (!isParsableRecordingKind(kind))
        return 0;
    const std::size_t e = static_cast<std::size_t>(rhythmEnd(kind));
    // Every kind goes through the standard layout's beat and statement steps.
    std::size_t need = std::max<std::size_t>(e, FilterCode + 1);
    need = std::max(need, RepolLevels + 50);
    if (withMeasurements) {
        need = std::max(need, e + 96);            // questionnaire E+1..E+95
        need = std::max(need, YellowAlarms + 1);
    }
    if (has12Leads) {
        const std::size_t base = (kind == 20 || kind == 21) ? ChestBaseExtended : ChestBase;
        // Beats are 440 int16s, so 880 bytes: the V6 beat ends at base + 3072 + 880, which is
        // 12144 for base 8192.
        need = std::max(need, base + ChestBeatV6 + 2 * BeatSamples);
        if (withMeasurements)
            need = std::max(need, base + ChestRecordV1 + 4 * MeasurementRecordSize);
    }
    const RawChannels raw = rawChannelsOf(kind);
    for (std::size_t off : raw.limb)
        if (raw.channelBytes)
            need = std::max(need, off + raw.channelBytes);
    // A zero chest offset means the strip is absent, so it adds nothing.
    for (std::size_t off : raw.chest)
        if (off)
            need = std::max(need, off + raw.channelBytes);
    return need;
}

const char *recordingDefect(const std::uint8_t *data, std::size_t length, RecordingHead *headOut)
{
    // A missing head returns at once, so every later read happens only after readRecordingHead
    // accepted the block.
    const auto head = readRecordingHead(data, static_cast<std::int64_t>(std::min(length, MaxRecordingSize)));
    if (!head)
        return "shorter than its kind or no valid time stamp";
    if (headOut)
        *headOut = *head;
    const std::size_t e = static_cast<std::size_t>(rhythmEnd(head->kind));
    // E+1 says whether answers follow, E+k whether line k was answered yes.
    for (std::size_t i = e + 1; i < e + RecBeatGap; ++i)
        if (data[i] > 1)
            return "a questionnaire byte is neither 0 nor 1";
    // Rhythm-only and raw-strip kinds hold samples where the others keep
    // their statements.
    if (isRhythmOnlyKind(head->kind) || head->kind == 18 || head->kind == 19)
        return nullptr;
    // Covers the rhythm (40), depolarisation (50) and repolarisation (50) levels, offsets 8048 to
    // 8187.
    for (std::size_t i = RhythmLevels; i < RepolLevels + 50; ++i)
        if (data[i] > 3)
            return "a statement level is above 3";
    return nullptr;
}

} // namespace sirmon
