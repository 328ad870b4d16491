// Writer of stored recording blocks from known signals, for tests, fuzz seeds
// and looking at by hand. It encodes from its own table of the block layout and
// never uses the viewer's parser, so a parse can be checked against it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recgen {

// The eight leads a block stores, in this order.
enum StoredLead { LI, LII, LV1, LV2, LV3, LV4, LV5, LV6, StoredLeadCount };
// Measurement records and derived leads use the viewer's order V1..V6, I, II, III, aVR, aVL, aVF.
constexpr int RecordLeadCount = 12;

struct RecordingSpec {
    int kind = 6;
    std::size_t size = 0;            // 0: the kind's stored size (kinds 0..4: 8192)
    bool answersFlag = false;        // flag bit 4 (kinds 6..21)
    int rhythmLead = 0;              // flag bits 2-3 (kinds 8, 9, 16, 17): 0 I, 1 II, 2 V2, 3 V5
    std::uint32_t stamp = 0;         // packed recorder date-time (kinds 6..21)
    std::array<std::uint8_t, 30> header{};   // patient header bytes 2..31 (kinds 0..4)
    std::uint8_t filterByte = 0;     // byte 10 (kinds 6..21); the filter code is its low 2 bits

    std::vector<std::int32_t> rhythm;                      // E-33 samples; empty: none
    std::array<std::vector<std::int16_t>, StoredLeadCount> beats;   // 440 each, or empty
    std::array<std::array<std::int16_t, 12>, RecordLeadCount> records{};  // value x 100
    std::int16_t heartRate = 0, qrsWord = 0, pq = 0, qt = 0;
    std::array<std::uint8_t, 140> levels{};
    std::uint8_t redAlarms = 0, yellowAlarms = 0;
    std::uint8_t questionnaireMarker = 0;   // byte E+1
    std::vector<int> answers;               // k in 2..95: byte E+k = 1
    std::array<std::vector<std::int32_t>, StoredLeadCount> raw;   // 511 or 1023 each, or empty
    std::uint16_t vcgQOnset = 0, vcgQt = 0;   // big-endian words at 7147 and 7165
};

struct WriteResult {
    std::vector<std::uint8_t> bytes;
    std::string error;   // empty on success
    bool ok() const { return error.empty(); }
};

// Layout facts of the writer's own table, for callers that build plans.
int rhythmEndOf(int kind);                // E
std::size_t defaultSizeOf(int kind);
bool hasStandardArea(int kind);           // beats, records, intervals, levels
bool hasChestArea(int kind, std::size_t size);   // twelve-lead beats fit
int rawSamplesOf(int kind);               // 0, 511 or 1023
bool hasRawChest(int kind);
std::uint8_t flagByteOf(const RecordingSpec &plan);

WriteResult writePlannedRecording(const RecordingSpec &plan);

// The recorder's packed local date-time: year-2000:6, month:4, day:5, hour:5,
// minute:6, second:6, most significant first (years 2000..2063).
std::uint32_t packStamp(int year, int month, int day, int hour, int minute, int second);

// Every kind and size the generator writes: kind 0, kinds 1..4 in both stored
// sizes, kinds 6..21 in their own (size 0).
struct GeneratedKind { int kind; std::size_t size; };
const std::vector<GeneratedKind> &generatedKinds();

// Deterministic signals.
std::vector<std::int16_t> beatShape(StoredLead lead);   // 440 samples at 500/s
// Beats of the lead resampled to 250/s, one every 200 samples (75/min), from sample 1.
std::vector<std::int32_t> beatRhythm(StoredLead lead, int samples);
// Square pulses: `high` for `width` samples every `period`, else 0.
std::vector<std::int32_t> stepPulses(int samples, int period, int width, std::int32_t high);

// A full description of a block of the kind, every area filled; variant 0 beats, 1 step pulses
// with questionnaire answers.
RecordingSpec sampleSpec(int kind, std::size_t size = 0, int variant = 0);

// A recording as a demonstration shows it: the beats of variant 0 with one
// plain normal finding (sinus rhythm, normal de- and repolarisation, no alarm)
// in place of the every-statement pattern that parser checks use; with
// `answers`, the questionnaire answers of variant 1.
RecordingSpec demoSpec(int kind, std::size_t size, bool answers, std::uint32_t stamp);

// Short text of what was written: the values a person or a test checks.
std::string manifest(const RecordingSpec &plan);

} // namespace recgen
