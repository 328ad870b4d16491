// Fuzz target of the stored recording parser.
// Byte 0 is control: kind = b & 31 (refused kinds included), bit 5 twelve-lead,
// bit 6 measurements, bit 7 the older chest-lead reference. The rest is the block.
#include "tools/recfuzz/fuzzcheck.h"
#include "viewer/recordingmodel.h"

#include <algorithm>
#include <memory>

using namespace sirmon;

namespace {

using fuzz::check;

// True when every element of the range is zero. std::all_of also gives true for an empty range.
bool zero(const auto &r)
{
    return std::all_of(std::begin(r), std::end(r), [](auto v) { return v == 0; });
}

// Checks that a refused parse left the slot as a fresh model has it. The samples, counts, levels,
// beats and raw arrays must all be zero, and so must the model-wide rhythm count.
bool slotEmpty(const RecordingModel &m, int slot)
{
    const SlotRecording &s = m.slotRecordings[static_cast<std::size_t>(slot)];
    bool ok = zero(s.rhythm) && s.rhythmCount == 0 && s.rawCount == 0 && zero(s.rhythmLevels)
              && zero(s.depolLevels) && zero(s.repolLevels) && m.rhythmCount == 0;
    for (const auto &b : s.beats)
        ok = ok && zero(b);
    for (const auto &r : s.raw)
        ok = ok && zero(r);
    // The attribute array is indexed in steps of six, so a = 0..3 visits the four entries of this
    // slot: slot, slot+6, slot+12 and slot+18.
    for (int a = 0; a < 4; ++a)
        ok = ok && m.slotAttr[static_cast<std::size_t>(slot + 6 * a)] == 0;
    return ok;
}

// True when every measurement, the alarm counts, the questionnaire state and each lead's raw
// measurements are cleared.
bool measurementsCleared(const RecordingModel &m)
{
    bool ok = m.heartRate == 0 && m.qrsDuration == 0 && m.pqInterval == 0 && m.qtInterval == 0
              && m.qtcInterval == 0 && m.redAlarms == 0 && m.yellowAlarms == 0
              && !m.questionnaireShown && m.questionnaireAnswers.empty();
    for (const auto &r : m.leadMeasurementsRaw)
        ok = ok && zero(r);
    return ok;
}

// Compares one slot of two models field by field, including its stored blob, the blob length and
// the four attribute entries.
bool sameSlot(const RecordingModel &a, const RecordingModel &b, int slot)
{
    const auto s = static_cast<std::size_t>(slot);
    const SlotRecording &x = a.slotRecordings[s], &y = b.slotRecordings[s];
    return a.slotBlobs[s] == b.slotBlobs[s] && a.blobLengths[s] == b.blobLengths[s]
           && x.rhythm == y.rhythm && x.rhythmCount == y.rhythmCount && x.beats == y.beats
           && x.raw == y.raw && x.rawCount == y.rawCount && x.rhythmLevels == y.rhythmLevels
           && x.depolLevels == y.depolLevels && x.repolLevels == y.repolLevels
           && a.slotAttr[s] == b.slotAttr[s] && a.slotAttr[6 + s] == b.slotAttr[6 + s]
           && a.slotAttr[12 + s] == b.slotAttr[12 + s] && a.slotAttr[18 + s] == b.slotAttr[18 + s]
           && a.rhythmCount == b.rhythmCount;
}

// Compares every measurement field of two models, including the questionnaire answers.
bool sameMeasurements(const RecordingModel &a, const RecordingModel &b)
{
    return a.heartRate == b.heartRate && a.qrsDuration == b.qrsDuration
           && a.pqInterval == b.pqInterval && a.qtInterval == b.qtInterval
           && a.qtcInterval == b.qtcInterval && a.redAlarms == b.redAlarms
           && a.yellowAlarms == b.yellowAlarms && a.leadMeasurementsRaw == b.leadMeasurementsRaw
           && a.questionnaireShown == b.questionnaireShown
           && a.questionnaireAnswers == b.questionnaireAnswers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The control byte needs at least one byte of input. Inputs longer than the largest recording
    // plus 1024 bytes are skipped.
    if (size < 1 || size > MaxRecordingSize + 1024)
        return 0;
    // Kept for the whole fuzz run, so each input is parsed into a model that earlier inputs have
    // already used. The second half of this function checks that reuse.
    static RecordingModel *used = new RecordingModel;   // never cleared between inputs
    const std::uint8_t control = data[0];
    const int kind = control & 31;
    const bool twelve = control & 0x20;
    const bool meas = control & 0x40;
    used->useDUMCNR = control & 0x80;
    const std::span<const std::uint8_t> block(data + 1, size - 1);

    // Only slot 1 is loaded in this target, so the checks below look at that slot alone.
    const RecordingError e = used->loadAndParse(1, block, kind, twelve, meas);
    if (e.ok()) {
        check(used->rhythmCount == 793 || used->rhythmCount == 1612 || used->rhythmCount == 13081,
              "parsed rhythm count");
    } else {
        check(!e.message.empty(), "refusal without a message");
        // After a refusal, nothing from this input or from earlier inputs may remain in slot 1.
        check(slotEmpty(*used, 1), "refusal left data in the slot");
        if (meas)
            check(measurementsCleared(*used), "refusal left measurements");
    }

    // A shorter block next into the same slot must give what a fresh model gives.
    const auto shorter = block.first(block.size() / 2);
    // The fresh model gets the same chest-lead reference flag, so any difference can come only
    // from state left in used.
    auto fresh = std::make_unique<RecordingModel>();
    fresh->useDUMCNR = used->useDUMCNR;
    // The half block is parsed into both models with the same arguments. For example, a 15-byte
    // block gives 7 bytes, and an empty block gives an empty span.
    const RecordingError a = used->loadAndParse(1, shorter, kind, twelve, meas);
    const RecordingError b = fresh->loadAndParse(1, shorter, kind, twelve, meas);
    // Only the error codes are compared, not the message texts.
    check(a.code == b.code, "refusal differs after reuse");
    check(sameSlot(*used, *fresh, 1), "reused slot kept earlier data");
    if (meas)
        check(sameMeasurements(*used, *fresh), "measurements kept earlier data");
    return 0;
}
