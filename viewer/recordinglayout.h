// Byte layout of a stored recording block (kinds 0..4 and 6..21): the parser's
// offset table and how many bytes one parse of a kind reads.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace sirmon {

struct RecordingHead;

constexpr std::size_t MaxRecordingSize = 65536;

constexpr int RecRhythmEnd = 4000;
constexpr int RecRhythmEnd8K = 8096;
constexpr int RecRhythmEnd64K = 65440;
constexpr int RecBeatGap = 96;

constexpr int BeatSamples = 440;

namespace reclayout {
constexpr std::size_t Flags = 0;
constexpr std::size_t FilterCode = 10;
constexpr std::size_t RhythmFirst = 32;      // int16, then int8 deltas up to E-1
constexpr std::size_t BeatV2Offset = 4096;
constexpr std::size_t RecordV2 = 4976;       // then V5, I, II every 24 bytes
constexpr std::size_t BeatV5Offset = 5120;
constexpr std::size_t RecordIII = 6000;      // then aVR, aVL, aVF
constexpr std::size_t HeartRate = 6126;
constexpr std::size_t QrsWord = 6128;        // units of 2 ms
constexpr std::size_t PqInterval = 6130;
constexpr std::size_t QtInterval = 6132;
constexpr std::size_t BeatIOffset = 6144;
constexpr std::size_t BeatIIOffset = 7168;
constexpr std::size_t RhythmLevels = 8048;   // 40
constexpr std::size_t DepolLevels = 8088;    // 50
constexpr std::size_t RepolLevels = 8138;    // 50
constexpr std::size_t RedAlarms = 8188;
constexpr std::size_t YellowAlarms = 8189;
constexpr std::size_t MeasurementRecordSize = 24;

// Twelve-lead extension, from its base.
constexpr std::size_t ChestBase = 8192;
constexpr std::size_t ChestBaseExtended = 10240;   // kinds 20, 21
constexpr std::size_t ChestBeatV1 = 0;
constexpr std::size_t ChestRecordV1 = 880;         // then V3, V4, V6
constexpr std::size_t ChestBeatV3 = 1024;
constexpr std::size_t ChestBeatV4 = 2048;
constexpr std::size_t ChestBeatV6 = 3072;

// Raw strips: int16 first sample, then int8 deltas.
struct RawChannels {
    std::size_t channelBytes = 0;              // 0: the kind has no raw strips
    std::array<std::size_t, 4> limb{};         // V2, V5, I, II
    std::array<std::size_t, 4> chest{};        // V1, V3, V4, V6; 0 when absent
};
} // namespace reclayout

// The kinds the parser accepts.
constexpr bool isParsableRecordingKind(int kind)
{
    return (kind >= 0 && kind <= 4) || (kind >= 6 && kind <= 21);
}

// Rhythm end offset E of a kind.
constexpr int rhythmEnd(int kind)
{
    switch (kind) {
    case 8: case 16: return RecRhythmEnd8K;
    case 9: case 17: return RecRhythmEnd64K;
    default: return RecRhythmEnd;
    }
}

constexpr bool isRhythmOnlyKind(int kind) { return kind == 8 || kind == 9 || kind == 16 || kind == 17; }
constexpr bool isCurrentFamilyKind(int kind) { return kind >= 6 && kind <= 21; }

reclayout::RawChannels rawChannelsOf(int kind);

// Bytes one parse reads for this kind and flags: a recorded length below it is
// refused. 0 for a kind the parser does not accept.
std::size_t requiredRecordingLength(int kind, bool has12Leads, bool withMeasurements);

// What keeps `length` bytes from being a block of the current family as the
// recorder writes one, or nullptr when nothing does: the kind its flag byte
// names, at least that kind's whole size, a time stamp that unpacks, the
// questionnaire marker and answers as yes/no marks (0 or 1), and, for the kinds
// that keep statements, each level 0..3. The bytes left without meaning (byte
// 1, byte E, the gaps) and the samples are not judged: any value is possible.
// The head it read is handed back through `head` (when given), so that the
// caller need not read it again.
const char *recordingDefect(const std::uint8_t *data, std::size_t length, RecordingHead *head = nullptr);

} // namespace sirmon
