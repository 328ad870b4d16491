// The offline viewer's recordings without a window: six slots (0 reference,
// 1..5 shown) of stored blocks and what the parser decodes from them, plus the
// measurements of the current recording. The viewer window, the screening
// statistics and the stress analysis read it by slot and lead.
#pragma once
#include "viewer/blobreader.h"
#include "viewer/recordinglayout.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sirmon {

constexpr int RecordingSlots = 6;

// Beat lead order V1..V6, I, II, III, aVR, aVL, aVF.
enum BeatLead { BeatV1, BeatV2, BeatV3, BeatV4, BeatV5, BeatV6,
                BeatI, BeatII, BeatIII, BeataVR, BeataVL, BeataVF };
// Raw strip lead order I, II, III, aVR, aVL, aVF, V1..V6.
enum RawLead { RawI, RawII, RawIII, RawaVR, RawaVL, RawaVF,
               RawV1, RawV2, RawV3, RawV4, RawV5, RawV6 };

// Why a block was not loaded or parsed. code None means success.
struct RecordingError {
    enum Code { None, BadSlot, TooLong, BadKind, TooShort, ReadPastEnd };
    Code code = None;
    int kind = 0;
    std::size_t length = 0;     // the recorded length
    std::size_t needed = 0;     // bytes the parse needs (TooShort, TooLong: the maximum)
    std::size_t offset = 0;     // ReadPastEnd: first read that did not fit
    std::size_t width = 0;      // ... and its width
    std::string message;

    bool ok() const { return code == None; }
};

struct SlotRecording {
    // Rhythm strip, 1-based (element 0 unused and zero): E-33 decoded samples,
    // then the 5-to-1 reduction leaves rhythmCount of them.
    std::vector<std::int32_t> rhythm = std::vector<std::int32_t>(65536, 0);
    int rhythmCount = 0;
    std::array<std::array<std::int32_t, BeatSamples>, 12> beats{};   // by BeatLead
    // Raw strips, 1-based: 511 or 1023 samples, rawCount of them (0: none).
    std::array<std::array<std::int32_t, 1024>, 12> raw{};            // by RawLead
    int rawCount = 0;
    std::array<std::int32_t, 40> rhythmLevels{};
    std::array<std::int32_t, 50> depolLevels{};
    std::array<std::int32_t, 50> repolLevels{};
};

class RecordingModel {
public:
    RecordingModel();

    // Stored blocks: 65,536 bytes each, zero past the recorded length.
    std::array<std::vector<std::uint8_t>, RecordingSlots> slotBlobs;
    std::array<std::size_t, RecordingSlots> blobLengths{};
    // [s] twelve-lead flag, [6+s] kind, [12+s] filter code, [18+s] rhythm lead.
    std::array<std::uint8_t, 24> slotAttr{};
    std::array<SlotRecording, RecordingSlots> slotRecordings;

    // Measurements of the recording parsed last with measurements (slot 1).
    std::array<std::array<double, 12>, 12> leadMeasurements{};        // by BeatLead
    std::array<std::array<std::int16_t, 12>, 12> leadMeasurementsRaw{}; // stored int16s
    int heartRate = 0;
    int qrsDuration = 0;     // ms
    int pqInterval = 0;
    int qtInterval = 0;
    int qtcInterval = 0;
    int redAlarms = 0;
    int yellowAlarms = 0;
    bool questionnaireShown = false;
    std::vector<int> questionnaireAnswers;   // answered lines k, 2..95, ascending
    // Sample count of the slot parsed last; each slot keeps its own too.
    int rhythmCount = 0;

    // The program's [Main] setting of that name; the caller copies it in.
    bool useDUMCNR = false;

    // Copies a block into a zero-filled slot and resets the slot's decoded data,
    // filter code and rhythm lead. Above 65,536 bytes nothing is copied and the
    // slot is left empty.
    RecordingError loadSlot(int slot, std::span<const std::uint8_t> bytes);
    std::span<const std::uint8_t> slotBlob(int slot) const;

    // Decodes Data (normally slotBlob(Slot)) into the slot. The kind is
    // slotAttr[6+Slot], as the opener set it. A refused block leaves the slot
    // empty and, with measurements, the measurement fields cleared.
    RecordingError parseRecording(std::span<const std::uint8_t> Data, int Slot,
                                  bool WithMeasurements, bool Has12Leads);
    // Loads and parses with the kind and twelve-lead flag set, as an opener does.
    RecordingError loadAndParse(int slot, std::span<const std::uint8_t> bytes, int kind,
                                bool has12Leads, bool withMeasurements);

    void clearSlot(int slot);
    void clearMeasurements();

private:
    void clearDecoded(int slot);
};

// Twelve stored values times 100 at Offset, as doubles (value / 100); raw gets
// the stored int16s when given.
void readMeasurementRecord(std::array<double, 12> &Target, BlobReader &Data,
                           std::size_t Offset, std::array<std::int16_t, 12> *raw = nullptr);

// An int16 first sample and int8 steps in [off, off + bytes), decoded into the
// 1-based strip[1 .. bytes-1]. Returns that count, 0 when the area does not fit.
int decodeDeltaStrip(std::span<std::int32_t> strip, BlobReader &r, std::size_t off,
                     std::size_t bytes);

// Keeps one sample of every five, the one farthest from the previous group's
// mean (earliest on ties; the first reference is 0). strip is 1-based; groups
// start at 1, 6, 11 ... while the start is below n - (n mod 5), so the samples
// that do not fill a last group are dropped. Returns the number kept, now at
// 1..count; everything after them is zeroed.
int reduceRhythmFiveToOne(std::span<std::int32_t> strip, int n);

// III, aVR, aVL, aVF from I and II, every division truncating toward zero.
struct DerivedLeads { std::int32_t iii, avr, avl, avf; };
constexpr DerivedLeads limbLeadsFrom(std::int32_t i, std::int32_t ii)
{
    const std::int32_t iii = ii - i;
    return {iii, -((i + ii) / 2), (i - iii) / 2, (ii + iii) / 2};
}

} // namespace sirmon
