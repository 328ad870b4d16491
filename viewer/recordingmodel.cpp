/*
 * Keeps six slots of stored recording blocks and decodes each one, using the layout's offsets,
 * into a rhythm strip, beats, raw strips, statement levels and, on request, the measurements.
 * loadSlot copies a block into its zero-filled slot. parseRecording takes the kind from
 * slotAttr[6+slot], checks size, kind and length, then reads through a BlobReader. Any refusal
 * empties the slot through one lambda. loadAndParse sets the twelve-lead flag and kind before
 * parsing, because parseRecording reads the kind only from slotAttr. slotAttr holds four bands of
 * six entries each, indexed by slot.
 */
#include "viewer/recordingmodel.h"

#include "viewer/blobreader.h"

#include <algorithm>
#include <cmath>

namespace sirmon {

using namespace reclayout;

namespace {

bool validSlot(int slot) { return slot >= 0 && slot < RecordingSlots; }

// ReadPastEnd also uses offset and width, which makeError does not set, so its caller fills them
// in and calls describe again.
std::string describe(const RecordingError &e)
{
    switch (e.code) {
    case RecordingError::None: return {};
    case RecordingError::BadSlot: return "no such viewer slot";
    case RecordingError::TooLong:
        return "recording of " + std::to_string(e.length) + " bytes is longer than the "
               + std::to_string(e.needed) + "-byte slot";
    case RecordingError::BadKind:
        return "recording kind " + std::to_string(e.kind) + " is not a stored analysed recording";
    case RecordingError::TooShort:
        return "recording kind " + std::to_string(e.kind) + " is " + std::to_string(e.length)
               + " bytes long, expected at least " + std::to_string(e.needed);
    case RecordingError::ReadPastEnd:
        return "recording kind " + std::to_string(e.kind) + ": " + std::to_string(e.width)
               + " bytes expected at offset " + std::to_string(e.offset) + ", block is "
               + std::to_string(e.length) + " bytes";
    }
    return {};
}

RecordingError makeError(RecordingError::Code code, int kind, std::size_t length,
                         std::size_t needed = 0)
{
    RecordingError e;
    e.code = code;
    e.kind = kind;
    e.length = length;
    e.needed = needed;
    e.message = describe(e);
    return e;
}

// Reads 440 int16 samples, 880 bytes starting at off.
void readBeat(std::array<std::int32_t, BeatSamples> &beat, BlobReader &r, std::size_t off)
{
    for (int i = 0; i < BeatSamples; ++i)
        beat[static_cast<std::size_t>(i)] = r.i16(off + 2 * static_cast<std::size_t>(i));
}

} // namespace

// Example: with bytes 512, count is 511. strip[1] takes the int16 at off and off+1, and
// strip[2..511] add the int8s at off+2..off+511. Byte off+j feeds strip[j], so j starts at 2.
// Nothing is written when the area does not fit or strip has fewer than count+1 elements.
int decodeDeltaStrip(std::span<std::int32_t> strip, BlobReader &r, std::size_t off, std::size_t bytes)
{
    if (bytes < 2)
        return 0;
    const std::size_t count = bytes - 1;
    if (!r.fits(off, bytes) || strip.size() <= count)
        return 0;
    std::int32_t v = r.i16(off);
    strip[1] = v;
    for (std::size_t j = 2; j <= count; ++j) {
        v += r.i8(off + j);
        strip[j] = v;
    }
    return static_cast<int>(count);
}

// Full-size zero blobs make any byte past the recorded length read as zero.
RecordingModel::RecordingModel()
{
    for (auto &blob : slotBlobs)
        blob.assign(MaxRecordingSize, 0);
}

// The span covers only the recorded length, not the whole 65,536 bytes, so reads past it fail in
// the parser.
std::span<const std::uint8_t> RecordingModel::slotBlob(int slot) const
{
    if (!validSlot(slot))
        return {};
    const auto &blob = slotBlobs[static_cast<std::size_t>(slot)];
    return {blob.data(), blobLengths[static_cast<std::size_t>(slot)]};
}

// Does not check the slot and leaves the blob and slotAttr alone; callers check the slot first.
void RecordingModel::clearDecoded(int slot)
{
    SlotRecording &s = slotRecordings[static_cast<std::size_t>(slot)];
    std::fill(s.rhythm.begin(), s.rhythm.end(), 0);
    s.rhythmCount = 0;
    for (auto &b : s.beats)
        b.fill(0);
    for (auto &r : s.raw)
        r.fill(0);
    s.rawCount = 0;
    s.rhythmLevels.fill(0);
    s.depolLevels.fill(0);
    s.repolLevels.fill(0);
}

void RecordingModel::clearSlot(int slot)
{
    if (!validSlot(slot))
        return;
    const auto s = static_cast<std::size_t>(slot);
    std::fill(slotBlobs[s].begin(), slotBlobs[s].end(), 0);
    blobLengths[s] = 0;
    clearDecoded(slot);
    // Clears all four attribute bands of the slot: twelve-lead flag, kind, filter code and rhythm
    // lead.
    slotAttr[s] = slotAttr[6 + s] = slotAttr[12 + s] = slotAttr[18 + s] = 0;
}

void RecordingModel::clearMeasurements()
{
    for (auto &m : leadMeasurements)
        m.fill(0.0);
    for (auto &m : leadMeasurementsRaw)
        m.fill(0);
    heartRate = qrsDuration = pqInterval = qtInterval = qtcInterval = 0;
    redAlarms = yellowAlarms = 0;
    questionnaireShown = false;
    questionnaireAnswers.clear();
}

RecordingError RecordingModel::loadSlot(int slot, std::span<const std::uint8_t> bytes)
{
    // A bad slot touches nothing.
    if (!validSlot(slot))
        return makeError(RecordingError::BadSlot, 0, bytes.size());
    const auto s = static_cast<std::size_t>(slot);
    if (bytes.size() > MaxRecordingSize) {
        clearSlot(slot);
        return makeError(RecordingError::TooLong, 0, bytes.size(), MaxRecordingSize);
    }
    // Zero-filled every time: a shorter block must not inherit an earlier tail.
    auto &blob = slotBlobs[s];
    std::fill(blob.begin(), blob.end(), 0);
    std::copy(bytes.begin(), bytes.end(), blob.begin());
    blobLengths[s] = bytes.size();
    clearDecoded(slot);
    // The kind and twelve-lead flag stay as they were, because the opener sets them around this
    // call.
    slotAttr[12 + s] = 0;
    slotAttr[18 + s] = 0;
    return {};
}

RecordingError RecordingModel::loadAndParse(int slot, std::span<const std::uint8_t> bytes,
                                            int kind, bool has12Leads, bool withMeasurements)
{
    RecordingError e = loadSlot(slot, bytes);
    if (!e.ok())
        return e;
    const auto s = static_cast<std::size_t>(slot);
    slotAttr[s] = has12Leads ? 1 : 0;
    slotAttr[6 + s] = static_cast<std::uint8_t>(kind);
    // Without this, 266 stored as a byte would become 10, a parsable kind.
    if (kind < 0 || kind > 255)
        slotAttr[6 + s] = 255;   // never parsable; keeps the refusal below
    return parseRecording(slotBlob(slot), slot, withMeasurements, has12Leads);
}

RecordingError RecordingModel::parseRecording(std::span<const std::uint8_t> Data, int Slot,
                                              bool WithMeasurements, bool Has12Leads)
{
    if (!validSlot(Slot))
        return makeError(RecordingError::BadSlot, 0, Data.size());
    const auto s = static_cast<std::size_t>(Slot);
    const int kind = slotAttr[6 + s];
    SlotRecording &out = slotRecordings[s];

    // A refusal also zeroes the model-wide rhythmCount and, with measurements, the measurement
    // fields, so no earlier recording stays visible.
    auto refuse = [&](RecordingError e) {
        clearDecoded(Slot);
        slotAttr[s] = slotAttr[6 + s] = slotAttr[12 + s] = slotAttr[18 + s] = 0;
        rhythmCount = 0;
        if (WithMeasurements)
            clearMeasurements();
        return e;
    };

    if (Data.size() > MaxRecordingSize)
        return refuse(makeError(RecordingError::TooLong, kind, Data.size(), MaxRecordingSize));
    if (!isParsableRecordingKind(kind))
        return refuse(makeError(RecordingError::BadKind, kind, Data.size()));
    // Example: kind 19 with neither flag needs its last chest strip end, 11264 + 1024 = 12288.
    const std::size_t needed = requiredRecordingLength(kind, Has12Leads, WithMeasurements);
    if (Data.size() < needed)
        return refuse(makeError(RecordingError::TooShort, kind, Data.size(), needed));

    // Nothing of an earlier recording in this slot may survive a kind that does
    // not set every attribute.
    clearDecoded(Slot);
    slotAttr[12 + s] = 0;
    slotAttr[18 + s] = 0;
    if (WithMeasurements)
        clearMeasurements();

    BlobReader r(Data);
    const int e = rhythmEnd(kind);
    const auto ue = static_cast<std::size_t>(e);

    // Attributes.
    const std::uint8_t flags = r.u8(Flags);
    // Only the low two bits of byte 10 are kept, and only for kinds 6..21.
    if (isCurrentFamilyKind(kind))
        slotAttr[12 + s] = r.u8(FilterCode) & 3;
    // For rhythm-only kinds the rhythm lead comes from bits 2 and 3 of the flag byte.
    if (isRhythmOnlyKind(kind))
        slotAttr[18 + s] = (flags >> 2) & 3;

    // Rhythm strip: E-33 samples.
    decodeDeltaStrip(out.rhythm, r, RhythmFirst, ue - RhythmFirst);

    auto &beats = out.beats;
    // Beats V2, V5 and the first eight records.
    readBeat(beats[BeatV2], r, BeatV2Offset);
    if (WithMeasurements) {
        const int order[] = {BeatV2, BeatV5, BeatI, BeatII, BeatIII, BeataVR, BeataVL, BeataVF};
        for (int k = 0; k < 8; ++k) {
            const std::size_t off = (k < 4 ? RecordV2 : RecordIII)
                                    + static_cast<std::size_t>(k % 4) * MeasurementRecordSize;
            const auto lead = static_cast<std::size_t>(order[k]);
            readMeasurementRecord(leadMeasurements[lead], r, off, &leadMeasurementsRaw[lead]);
        }
    }
    readBeat(beats[BeatV5], r, BeatV5Offset);

    // Intervals and the questionnaire.
    if (WithMeasurements) {
        heartRate = r.i16(HeartRate);
        // The stored word counts 2 ms units, so a stored 45 becomes 90 ms.
        qrsDuration = r.i16(QrsWord) * 2;
        pqInterval = r.i16(PqInterval);
        // QTc below is QT divided by the square root of RR in seconds. At HR 100, RR is 0.6 and QT
        // 350 gives 350 / 0.7746 = 451.8, truncated to 451; at HR 60 QTc equals QT.
        qtInterval = r.i16(QtInterval);
        // HR <= 0 first: the division would give infinity or NaN, and NaN to int is undefined.
        qtcInterval = heartRate > 0
            ? static_cast<int>(std::trunc(qtInterval / std::sqrt(60.0 / heartRate)))
            : 0;
        // Kinds 0..4 show the questionnaire only through byte E+1. Answers are the lines k whose
        // byte E+k is exactly 1, stored in ascending order.
        questionnaireShown = r.u8(ue + 1) == 1 || (isCurrentFamilyKind(kind) && (flags & 0x10));
        if (questionnaireShown)
            for (int k = 2; k <= 95; ++k)
                if (r.u8(ue + static_cast<std::size_t>(k)) == 1)
                    questionnaireAnswers.push_back(k);
    }

    // Beats I and II.
    readBeat(beats[BeatI], r, BeatIOffset);
    readBeat(beats[BeatII], r, BeatIIOffset);

    // Recorder built with the older chest-lead reference.
    if (useDUMCNR)
        for (std::size_t i = 0; i < BeatSamples; ++i) {
            const std::int32_t c = (beats[BeatI][i] + beats[BeatII][i]) / 3;
            beats[BeatV2][i] -= c;
            beats[BeatV5][i] -= c;
        }

    // Statement levels and alarms.
    for (std::size_t i = 0; i < out.rhythmLevels.size(); ++i)
        out.rhythmLevels[i] = r.u8(RhythmLevels + i);
    for (std::size_t i = 0; i < out.depolLevels.size(); ++i)
        out.depolLevels[i] = r.u8(DepolLevels + i);
    for (std::size_t i = 0; i < out.repolLevels.size(); ++i)
        out.repolLevels[i] = r.u8(RepolLevels + i);
    if (WithMeasurements) {
        redAlarms = r.u8(RedAlarms);
        yellowAlarms = r.u8(YellowAlarms);
    }

    // Derived limb-lead beats.
    for (std::size_t i = 0; i < BeatSamples; ++i) {
        // Example: I 100 and II 300 give III 200, aVR -200, aVL -50 and aVF 250.
        const DerivedLeads d = limbLeadsFrom(beats[BeatI][i], beats[BeatII][i]);
        beats[BeatIII][i] = d.iii;
        beats[BeataVR][i] = d.avr;
        beats[BeataVL][i] = d.avl;
        beats[BeataVF][i] = d.avf;
    }

    // Chest leads of the twelve-lead extension.
    if (Has12Leads) {
        // In kinds 20 and 21 the limb raw strips fill 8192..10239, so their chest beats start at
        // 10240.
        const std::size_t base = (kind == 20 || kind == 21) ? ChestBaseExtended : ChestBase;
        readBeat(beats[BeatV1], r, base + ChestBeatV1);
        readBeat(beats[BeatV3], r, base + ChestBeatV3);
        readBeat(beats[BeatV4], r, base + ChestBeatV4);
        readBeat(beats[BeatV6], r, base + ChestBeatV6);
        if (WithMeasurements) {
            const int order[] = {BeatV1, BeatV3, BeatV4, BeatV6};
            for (std::size_t k = 0; k < 4; ++k) {
                const auto lead = static_cast<std::size_t>(order[k]);
                readMeasurementRecord(leadMeasurements[lead], r,
                                      base + ChestRecordV1 + k * MeasurementRecordSize,
                                      &leadMeasurementsRaw[lead]);
            }
        }
    }

    // Raw strips and their derived leads.
    const RawChannels raw = rawChannelsOf(kind);
    // All four limb strips have the same size, so count, taken from the last one decoded (II), is
    // the sample count the derived raw leads use.
    if (raw.channelBytes) {
        const int limb[] = {RawV2, RawV5, RawI, RawII};
        const int chest[] = {RawV1, RawV3, RawV4, RawV6};
        int count = 0;
        for (std::size_t k = 0; k < 4; ++k)
            count = decodeDeltaStrip(out.raw[static_cast<std::size_t>(limb[k])], r, raw.limb[k],
                                   raw.channelBytes);
        for (std::size_t k = 0; k < 4; ++k)
            if (raw.chest[k])
                decodeDeltaStrip(out.raw[static_cast<std::size_t>(chest[k])], r, raw.chest[k],
                               raw.channelBytes);
        for (int j = 1; j <= count; ++j) {
            const auto u = static_cast<std::size_t>(j);
            const DerivedLeads d = limbLeadsFrom(out.raw[RawI][u], out.raw[RawII][u]);
            out.raw[RawIII][u] = d.iii;
            out.raw[RawaVR][u] = d.avr;
            out.raw[RawaVL][u] = d.avl;
            out.raw[RawaVF][u] = d.avf;
        }
        out.rawCount = count;
    }

    // A table entry reaching past the block: refuse rather than show part of it.
    if (r.failed()) {
        // The check comes after every read, so refuse also wipes whatever this parse already wrote
        // into the slot.
        RecordingError err = makeError(RecordingError::ReadPastEnd, kind, Data.size(), needed);
        err.offset = r.failOffset();
        err.width = r.failWidth();
        err.message = describe(err);
        return refuse(err);
    }

    // Rhythm reduction.
    out.rhythmCount = reduceRhythmFiveToOne(out.rhythm, e - 34);
    rhythmCount = out.rhythmCount;
    return {};
}

// Reads 12 int16s, the 24 bytes of MeasurementRecordSize; a stored 1234 becomes 12.34.
void readMeasurementRecord(std::array<double, 12> &Target, BlobReader &Data, std::size_t Offset,
                           std::array<std::int16_t, 12> *raw)
{
    for (std::size_t i = 0; i < 12; ++i) {
        const std::int16_t v = Data.i16(Offset + 2 * i);
        Target[i] = v / 100.0;
        if (raw)
            (*raw)[i] = v;
    }
}

// Writing kept samples in place works because the kept-th group starts at index 5·(kept−1)+1 ≥
// kept, so no unread sample is overwritten. Example: reference 0 and group 3,-7,5,-7,2 keep the
// first -7 (strict >, so the earliest wins a tie). The next reference is -4/5 = 0.
int reduceRhythmFiveToOne(std::span<std::int32_t> strip, int n)
{
    if (n < 0)
        n = 0;
    const int limit = n - n % 5;
    std::int32_t reference = 0;
    int kept = 0;
    // Also stops before a group would run past the end of strip.
    for (int start = 1; start < limit && static_cast<std::size_t>(start + 4) < strip.size();
         start += 5) {
        const auto first = static_cast<std::size_t>(start);
        std::size_t best = first;
        std::int64_t bestDiff = -1;
        std::int64_t sum = 0;
        for (std::size_t j = first; j < first + 5; ++j) {
            const std::int64_t diff = std::llabs(static_cast<std::int64_t>(strip[j]) - reference);
            if (diff > bestDiff) {
                bestDiff = diff;
                best = j;
            }
            sum += strip[j];
        }
        const std::int32_t keep = strip[best];
        reference = static_cast<std::int32_t>(sum / 5);
        strip[static_cast<std::size_t>(++kept)] = keep;
    }
    // Zeroes everything from index kept+1 to the end, so leftovers of the unreduced strip do not
    // remain.
    std::fill(strip.begin() + std::min<std::size_t>(strip.size(), static_cast<std::size_t>(kept) + 1),
              strip.end(), 0);
    return kept;
}

} // namespace sirmon
