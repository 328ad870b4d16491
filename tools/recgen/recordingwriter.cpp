/*
 * Builds stored recording blocks byte by byte from a RecordingSpec and returns either the finished
 * block or the first layout error in a WriteResult. writePlannedRecording checks kind and size,
 * then writes the flag byte, stamp and filter (or the old patient header), the rhythm strip and
 * questionnaire, the standard and chest areas, and the raw strips. All stores go through Block,
 * which records only the first failure and lets later writes run, so one message describes the
 * block. The layout helpers expose the same offsets to callers. sampleSpec and demoSpec build
 * deterministic plans, and manifest prints the values a check compares.
 */
#include "tools/recgen/recordingwriter.h"

#include "core/ekgkinds.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace recgen {

namespace {

// The block layout, written out here once more on purpose: the writer must not
// share the parser's table, or a wrong entry would pass its own round trip.
constexpr std::size_t kFirstSample = 32;
// Each beat is 440 int16 (880 bytes) in a 1024-byte slot; beat II ends at 7168 + 880 = 8048, where
// the statement levels start.
constexpr std::size_t kBeatV2 = 4096, kBeatV5 = 5120, kBeatI = 6144, kBeatII = 7168;
// Records of the standard area, by record lead order V1..V6, I, II, III, aVR, aVL, aVF (0: elsewhere).
constexpr std::array<std::size_t, 12> kRecordAt = {0, 4976, 0, 0, 5000, 0,
                                                   5024, 5048, 6000, 6024, 6048, 6072};
// Four little-endian int16 words, 6126..6133, just past the aVF record at 6072..6095.
constexpr std::size_t kHeartRate = 6126, kQrs = 6128, kPq = 6130, kQt = 6132;
// Levels fill 8048..8187 (140 bytes), so the alarm counts sit right after them.
constexpr std::size_t kLevels = 8048, kRed = 8188, kYellow = 8189;
// Both words lie between the end of beat I (7024) and beat II (7168); 7165 + 2 = 7167.
constexpr std::size_t kVcgQOnset = 7147, kVcgQt = 7165;

// bytes is the slot size of one raw strip, which holds bytes - 1 samples; a zero lead offset means
// the kind has no such strip.
struct RawTable { std::size_t bytes; std::size_t v2, v5, i, ii, v1, v3, v4, v6; };

RawTable rawTable(int kind)
{
    switch (kind) {
    // Kinds 10 and 14 have no chest area, so their raw strips may start at 8192, where other kinds
    // put beat V1.
    case 10: case 14: return {512, 8192, 8704, 9216, 9728, 0, 0, 0, 0};
    // Four 512-byte strips from 8192 end at 10240, which is why these kinds move their chest area
    // there; that area ends at 14192, before raw V1 at 14336.
    case 20: case 21: return {512, 8192, 8704, 9216, 9728, 14336, 14848, 15360, 15872};
    case 11: case 15: return {512, 12288, 12800, 13312, 13824, 14336, 14848, 15360, 15872};
    // Kinds 18 and 19 have no standard area, so their 1024-byte strips reuse the beat offsets from
    // 4096.
    case 18: return {1024, 4096, 5120, 6144, 7168, 0, 0, 0, 0};
    case 19: return {1024, 4096, 5120, 6144, 7168, 8192, 9216, 10240, 11264};
    default: return {0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
}

class Block {
public:
    // Zero-filled, so any area the plan leaves empty reads as zeros.
    explicit Block(std::size_t size) : bytes(size, 0) {}
    std::vector<std::uint8_t> bytes;
    std::string error;

    bool put8(std::size_t off, std::uint8_t v, const char *what)
    {
        if (off >= bytes.size())
            return fail(what, off);
        bytes[off] = v;
        return true;
    }
    // The range check comes before the bounds check; values are stored low byte first, e.g. -1 as
    // FF FF.
    bool put16(std::size_t off, std::int32_t v, const char *what)
    {
        if (v < -32768 || v > 32767) {
            fail(what, off, "value does not fit int16");
            return false;
        }
        if (off + 2 > bytes.size())
            return fail(what, off);
        bytes[off] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[off + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        return true;
    }
    // High byte first; no range check is needed because the type is already 16-bit.
    bool put16be(std::size_t off, std::uint16_t v, const char *what)
    {
        if (off + 2 > bytes.size())
            return fail(what, off);
        bytes[off] = static_cast<std::uint8_t>(v >> 8);
        bytes[off + 1] = static_cast<std::uint8_t>(v & 0xFF);
        return true;
    }
    // int16 first sample, then one int8 step per sample.
    bool putStrip(std::size_t off, const std::vector<std::int32_t> &s, const char *what)
    {
        // An empty strip writes nothing and is not an error.
        if (s.empty())
            return true;
        if (!put16(off, s[0], what))
            return false;
        for (std::size_t j = 1; j < s.size(); ++j) {
            // Computed in 64 bits so the difference of two int32 samples cannot overflow.
            const std::int64_t step = static_cast<std::int64_t>(s[j]) - s[j - 1];
            if (step < -128 || step > 127)
                return fail(what, off + 1 + j, "step " + std::to_string(step) + " does not fit int8");
            // Sample j goes to off + 1 + j, so sample 1 lands right after the two-byte first
            // sample; {100, 103, 101} becomes 64 00 03 FE.
            if (!put8(off + 1 + j, static_cast<std::uint8_t>(static_cast<std::int8_t>(step)), what))
                return false;
        }
        return true;
    }
    bool putBeat(std::size_t off, const std::vector<std::int16_t> &beat, const char *what)
    {
        if (beat.empty())
            return true;
        // Any non-empty beat must have exactly 440 samples, i.e. 880 bytes.
        if (beat.size() != 440)
            return fail(what, off, "a beat has 440 samples");
        for (std::size_t i = 0; i < beat.size(); ++i)
            if (!put16(off + 2 * i, beat[i], what))
                return false;
        return true;
    }
    // Twelve int16 words, 24 bytes per record.
    bool putRecord(std::size_t off, const std::array<std::int16_t, 12> &rec, const char *what)
    {
        for (std::size_t i = 0; i < 12; ++i)
            if (!put16(off + 2 * i, rec[i], what))
                return false;
        return true;
    }
    // Only the first failure is kept. Returning false lets callers write `return fail(...)`.
    bool fail(const std::string &what, std::size_t off, const std::string &why = "past the block end")
    {
        if (error.empty())
            error = what + " at offset " + std::to_string(off) + ": " + why;
        return false;
    }
};

bool isRhythmKind(int kind) { return kind == 8 || kind == 9 || kind == 16 || kind == 17; }

} // namespace

int rhythmEndOf(int kind)
{
    if (kind == 8 || kind == 16)
        return 8096;
    if (kind == 9 || kind == 17)
        return 65440;
    return 4000;
}

std::size_t defaultSizeOf(int kind)
{
    return static_cast<std::size_t>(sirmon::ekgTypeBlobSize(kind, 8192));
}

// Rhythm kinds and kinds 18 and 19 use the 4096.. range for other data, so they get no beats,
// records or intervals.
bool hasStandardArea(int kind) { return !isRhythmKind(kind) && kind != 18 && kind != 19; }

bool hasChestArea(int kind, std::size_t size)
{
    if (!hasStandardArea(kind) || kind == 10 || kind == 14)
        return false;
    const std::size_t base = (kind == 20 || kind == 21) ? 10240 : 8192;
    // The chest area needs four 1024-byte beat slots plus the last beat's 880 bytes. For kind 11
    // that is 8192 + 3952 = 12144, so size 12288 fits and 8192 does not.
    return size >= base + 3072 + 880;
}

// Gives 511 or 1023 samples, or 0 for kinds without raw strips.
int rawSamplesOf(int kind) { const auto t = rawTable(kind); return t.bytes ? static_cast<int>(t.bytes) - 1 : 0; }
bool hasRawChest(int kind) { return rawTable(kind).v1 != 0; }

std::uint8_t flagByteOf(const RecordingSpec &plan)
{
    static constexpr std::array<int, 22> kindBits = {
        0, 0, 0, 0, 0, 0,        // 0..5: no flag byte of this family
        0x00, 0x40, 0x02, 0x03, 0x01,
        0x41,                    // 11: the recorder writes 20's flags
        0x80, 0xC0, 0x81,
        0xC1,                    // 15: 21's flags
        0x82, 0x83, 0x20, 0x60, 0x41, 0xC1};
    // Kinds below 6 have no flag byte; 0 is returned.
    if (plan.kind < 6 || plan.kind > 21)
        return 0;
    int f = kindBits[static_cast<std::size_t>(plan.kind)];
    if (plan.answersFlag)
        f |= 0x10;
    // Example: kind 8 (0x02) with answers and rhythm lead 2 gives 0x02 | 0x10 | 0x08 = 0x1A.
    if (isRhythmKind(plan.kind))
        f |= (plan.rhythmLead & 3) << 2;
    return static_cast<std::uint8_t>(f);
}

WriteResult writePlannedRecording(const RecordingSpec &plan)
{
    WriteResult res;
    const int kind = plan.kind;
    // Only kind 5 and out-of-range kinds are refused here.
    if (kind < 0 || kind == 5 || kind > 21) {
        res.error = "kind " + std::to_string(kind) + " has no stored analysed layout";
        return res;
    }
    const std::size_t size = plan.size ? plan.size : defaultSizeOf(kind);
    // A plan size of 0 takes the kind's default before this range check.
    if (size > 65536 || size < 8192) {
        res.error = "block size " + std::to_string(size) + " outside 8192..65536";
        return res;
    }
    Block b(size);
    const bool current = kind >= 6;
    if (current) {
        const std::uint8_t flags = flagByteOf(plan);
        // Decodes the byte with the core library to prove it round-trips. Kinds 11 and 15 carry
        // the flags of 20 and 21, so those are the expected answers for them.
        int back = sirmon::ekgTypeFromFlags(flags);
        const int expect = kind == 11 ? 20 : kind == 15 ? 21 : kind;
        if (back != expect) {
            res.error = "flag byte " + std::to_string(flags) + " reads back as kind " + std::to_string(back);
            return res;
        }
        // Byte 0 holds the flags, bytes 2..5 the stamp (low byte first), byte 10 the filter byte.
        b.put8(0, flags, "flag byte");
        for (std::size_t i = 0; i < 4; ++i)
            b.put8(2 + i, static_cast<std::uint8_t>(plan.stamp >> (8 * i)), "time stamp");
        b.put8(10, plan.filterByte, "filter code");
    } else {
        // The header fills bytes 2..31 and ends where the first sample at 32 begins.
        for (std::size_t i = 0; i < plan.header.size(); ++i)
            b.put8(2 + i, plan.header[i], "patient header");
    }

    const std::size_t e = static_cast<std::size_t>(rhythmEndOf(kind));
    // The error is recorded here, but putStrip still runs; the first error is the one reported.
    if (!plan.rhythm.empty() && plan.rhythm.size() != e - 33)
        b.fail("rhythm strip", kFirstSample, "needs " + std::to_string(e - 33) + " samples");
    b.putStrip(kFirstSample, plan.rhythm, "rhythm strip");
    b.put8(e + 1, plan.questionnaireMarker, "questionnaire marker");
    for (int k : plan.answers) {
        // Each out-of-range line number is reported as an error instead of being written.
        if (k < 2 || k > 95)
            b.fail("questionnaire answer", e, "line " + std::to_string(k) + " outside 2..95");
        else
            b.put8(e + static_cast<std::size_t>(k), 1, "questionnaire answer");
    }

    if (hasStandardArea(kind)) {
        b.putBeat(kBeatV2, plan.beats[LV2], "beat V2");
        b.putBeat(kBeatV5, plan.beats[LV5], "beat V5");
        b.putBeat(kBeatI, plan.beats[LI], "beat I");
        b.putBeat(kBeatII, plan.beats[LII], "beat II");
        // Zero entries (V1, V3, V4, V6) are skipped here; those records go into the chest area.
        for (std::size_t lead = 0; lead < 12; ++lead)
            if (kRecordAt[lead])
                b.putRecord(kRecordAt[lead], plan.records[lead], "measurement record");
        b.put16(kHeartRate, plan.heartRate, "heart rate");
        b.put16(kQrs, plan.qrsWord, "QRS duration");
        b.put16(kPq, plan.pq, "PQ");
        b.put16(kQt, plan.qt, "QT");
        for (std::size_t i = 0; i < plan.levels.size(); ++i)
            b.put8(kLevels + i, plan.levels[i], "statement level");
        b.put8(kRed, plan.redAlarms, "red alarms");
        b.put8(kYellow, plan.yellowAlarms, "yellow alarms");
        b.put16be(kVcgQOnset, plan.vcgQOnset, "Q onset");
        b.put16be(kVcgQt, plan.vcgQt, "vector QT");
        if (hasChestArea(kind, size)) {
            // Same base as in hasChestArea; for 20 and 21 it clears the raw strips at 8192..10239.
            const std::size_t base = (kind == 20 || kind == 21) ? 10240 : 8192;
            b.putBeat(base, plan.beats[LV1], "beat V1");
            b.putBeat(base + 1024, plan.beats[LV3], "beat V3");
            b.putBeat(base + 2048, plan.beats[LV4], "beat V4");
            b.putBeat(base + 3072, plan.beats[LV6], "beat V6");
            // The records follow beat V1 at 24-byte steps; the last ends at base + 976, before
            // beat V3 at base + 1024.
            b.putRecord(base + 880, plan.records[0], "record V1");
            b.putRecord(base + 904, plan.records[2], "record V3");
            b.putRecord(base + 928, plan.records[3], "record V4");
            b.putRecord(base + 952, plan.records[5], "record V6");
        }
    }

    const RawTable t = rawTable(kind);
    if (t.bytes) {
        const std::size_t n = t.bytes - 1;
        // A lead with no samples is skipped. Otherwise the strip must match the slot exactly.
        auto strip = [&](StoredLead lead, std::size_t off, const char *what) {
            const auto &s = plan.raw[lead];
            if (s.empty())
                return;
            if (s.size() != n)
                b.fail(what, off, "needs " + std::to_string(n) + " samples");
            else
                b.putStrip(off, s, what);
        };
        strip(LV2, t.v2, "raw V2");
        strip(LV5, t.v5, "raw V5");
        strip(LI, t.i, "raw I");
        strip(LII, t.ii, "raw II");
        // The chest strips are written only when the table gives the kind a V1 offset.
        if (t.v1) {
            strip(LV1, t.v1, "raw V1");
            strip(LV3, t.v3, "raw V3");
            strip(LV4, t.v4, "raw V4");
            strip(LV6, t.v6, "raw V6");
        }
    }

    // On any error the block is dropped, so bytes stays empty and ok() is false.
    if (!b.error.empty()) {
        res.error = b.error;
        return res;
    }
    res.bytes = std::move(b.bytes);
    return res;
}

std::uint32_t packStamp(int year, int month, int day, int hour, int minute, int second)
{
    // No field is range-checked. Example: 2020-01-02 00:00:00 packs to 20 << 26 | 1 << 22 | 2 <<
    // 17.
    return static_cast<std::uint32_t>(year - 2000) << 26 | static_cast<std::uint32_t>(month) << 22
           | static_cast<std::uint32_t>(day) << 17 | static_cast<std::uint32_t>(hour) << 12
           | static_cast<std::uint32_t>(minute) << 6 | static_cast<std::uint32_t>(second);
}

const std::vector<GeneratedKind> &generatedKinds()
{
    // Built once, on the first call. Kind 5 is left out because the writer refuses it, giving 1 +
    // 8 + 16 = 25 entries.
    static const std::vector<GeneratedKind> kinds = [] {
        std::vector<GeneratedKind> k{{0, 8192}};
        for (int kind = 1; kind <= 4; ++kind) {
            k.push_back({kind, 8192});
            k.push_back({kind, 12288});
        }
        for (int kind = 6; kind <= 21; ++kind)
            k.push_back({kind, 0});
        return k;
    }();
    return kinds;
}

namespace {
// Per-lead gain and offset so every lead is told apart from the others.
constexpr std::array<double, StoredLeadCount> kLeadGain = {0.6, 1.0, -0.5, 0.8, 1.1, 1.3, 1.2, 0.9};
constexpr std::array<int, StoredLeadCount> kLeadOffset = {3, -7, 11, -13, 17, -19, 23, -29};

// A Gaussian of height 1 at centre, falling to e^-1 one width away.
double bump(double t, double centre, double width) { const double x = (t - centre) / width; return std::exp(-x * x); }
} // namespace

std::vector<std::int16_t> beatShape(StoredLead lead)
{
    std::vector<std::int16_t> beat(440);
    for (std::size_t i = 0; i < beat.size(); ++i) {
        const double t = static_cast<double>(i);
        // P, Q, R, S, T at 500 samples/s; units of 10 uV.
        const double v = 15 * bump(t, 60, 12) - 12 * bump(t, 112, 4) + 120 * bump(t, 122, 5)
                         - 30 * bump(t, 132, 4) + 35 * bump(t, 270, 28);
        // The offset is added after rounding, so the flat tail of each beat equals that lead's
        // offset (3 for LI).
        beat[i] = static_cast<std::int16_t>(std::lround(v * kLeadGain[lead]) + kLeadOffset[lead]);
    }
    return beat;
}

std::vector<std::int32_t> beatRhythm(StoredLead lead, int samples)
{
    const std::vector<std::int16_t> beat = beatShape(lead);
    std::vector<std::int32_t> out(static_cast<std::size_t>(std::max(samples, 0)));
    for (std::size_t j = 0; j < out.size(); ++j) {
        // Sample j takes beat sample (j % 200) * 2; j = 205 gives 10, so a new beat starts every
        // 200 samples.
        const std::size_t inBeat = (j % 200) * 2;   // 250/s from a 500/s beat
        out[j] = inBeat < beat.size() ? beat[inBeat] : beat.back();
    }
    return out;
}

// period must not be zero, since it is used as a modulus. With period 50, width 20 and high 100,
// samples 0..19 are 100 and 20..49 are 0.
std::vector<std::int32_t> stepPulses(int samples, int period, int width, std::int32_t high)
{
    std::vector<std::int32_t> out(static_cast<std::size_t>(std::max(samples, 0)));
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = (static_cast<int>(j) % period) < width ? high : 0;
    return out;
}

RecordingSpec sampleSpec(int kind, std::size_t size, int variant)
{
    RecordingSpec s;
    s.kind = kind;
    s.size = size;
    s.stamp = 0x2D0AE78Fu;   // 2011-04-05 14:30:15
    // The low two bits, the filter code, equal kind % 4.
    s.filterByte = static_cast<std::uint8_t>(0x04 | (kind % 4));
    s.rhythmLead = kind % 4;
    for (std::size_t i = 0; i < s.header.size(); ++i)
        s.header[i] = static_cast<std::uint8_t>(0x41 + i);

    const int e = rhythmEndOf(kind);
    // Indexed by rhythmLead in the flag's order: 0 I, 1 II, 2 V2, 3 V5.
    const StoredLead rhythmLeads[] = {LI, LII, LV2, LV5};
    s.rhythm = variant == 0 ? beatRhythm(rhythmLeads[s.rhythmLead], e - 33)
                            : stepPulses(e - 33, 50, 20, 100);
    if (variant == 1) {
        // Kinds 6+ signal answers through the flag bit; older kinds set the marker byte instead.
        s.answersFlag = kind >= 6;
        s.questionnaireMarker = kind >= 6 ? 0 : 1;
        s.answers = {2, 11, 20, 95};
    }

    for (int lead = 0; lead < StoredLeadCount; ++lead)
        s.beats[static_cast<std::size_t>(lead)] = beatShape(static_cast<StoredLead>(lead));
    // Gives every record word a distinct value, from -250 (lead 0, word 0) up to 927 (lead 11,
    // word 11).
    for (std::size_t lead = 0; lead < 12; ++lead)
        for (std::size_t j = 0; j < 12; ++j)
            s.records[lead][j] = static_cast<std::int16_t>(static_cast<int>(lead) * 100 + static_cast<int>(j) * 7 - 250);
    s.records[1][0] = -1;      // 0xFFFF: -0.01
    s.records[1][9] = 84;      // Qdur of V2
    s.heartRate = 75;
    s.qrsWord = 47;
    s.pq = 160;
    s.qt = 380;
    for (std::size_t i = 0; i < s.levels.size(); ++i)
        s.levels[i] = static_cast<std::uint8_t>((i * 7 + 1) % 4);
    s.redAlarms = 2;
    s.yellowAlarms = 5;
    s.vcgQOnset = 118;
    s.vcgQt = 380;

    const int rawN = rawSamplesOf(kind);
    if (rawN)
        for (int lead = 0; lead < StoredLeadCount; ++lead) {
            const bool chest = lead == LV1 || lead == LV3 || lead == LV4 || lead == LV6;
            if (chest && !hasRawChest(kind))
                continue;
            // In variant 1 each lead gets its own period and height (25 + lead, 15 × (lead + 1)),
            // so strips cannot be mistaken for one another.
            s.raw[static_cast<std::size_t>(lead)] =
                variant == 0 ? beatRhythm(static_cast<StoredLead>(lead), rawN)
                             : stepPulses(rawN, 25 + lead, 10, 15 * (lead + 1));
        }
    return s;
}

RecordingSpec demoSpec(int kind, std::size_t size, bool answers, std::uint32_t stamp)
{
    RecordingSpec plan = sampleSpec(kind, size, 0);
    plan.stamp = stamp;
    plan.levels.fill(0);
    plan.levels[1] = 1;        // rhythm 1: sinus rhythm
    plan.levels[40 + 1] = 1;   // depolarisation 1: normal
    plan.levels[90 + 1] = 1;   // repolarisation 1: normal
    plan.redAlarms = 0;
    plan.yellowAlarms = 0;
    if (answers) {
        // Only the questionnaire fields are copied, so the beats stay those of variant 0.
        const RecordingSpec withAnswers = sampleSpec(kind, size, 1);
        plan.answersFlag = withAnswers.answersFlag;
        plan.questionnaireMarker = withAnswers.questionnaireMarker;
        plan.answers = withAnswers.answers;
    }
    return plan;
}

std::string manifest(const RecordingSpec &s)
{
    std::ostringstream o;
    const std::size_t size = s.size ? s.size : defaultSizeOf(s.kind);
    o << "kind " << s.kind << "\nsize " << size << "\nflags 0x" << std::hex
      << static_cast<int>(flagByteOf(s)) << std::dec;
    if (s.kind >= 6)
        o << "\nstamp 0x" << std::hex << s.stamp << std::dec << "\nfilter_code " << (s.filterByte & 3)
          // What a download through the recorder stores as EKGTYPE: the flag
          // bits of kinds 11 and 15 name the extended layouts 20 and 21, so
          // those two blocks are database rows only, never recorder output.
          << "\ndownload_kind " << sirmon::ekgTypeFromFlags(flagByteOf(s));
    if (s.kind == 8 || s.kind == 9 || s.kind == 16 || s.kind == 17)
        o << "\nrhythm_lead " << s.rhythmLead;
    o << "\nrhythm_samples " << s.rhythm.size();
    if (!s.rhythm.empty())
        o << "\nrhythm_first " << s.rhythm.front() << "\nrhythm_last " << s.rhythm.back();
    if (hasStandardArea(s.kind)) {
        // qrsWord counts 2 ms units, so 47 is printed as 94.
        o << "\nheart_rate " << s.heartRate << "\nqrs_ms " << s.qrsWord * 2 << "\npq_ms " << s.pq
          << "\nqt_ms " << s.qt << "\nred_alarms " << int(s.redAlarms) << "\nyellow_alarms "
          << int(s.yellowAlarms) << "\ntwelve_lead_area " << (hasChestArea(s.kind, size) ? 1 : 0)
          << "\nvcg_q_onset " << s.vcgQOnset << "\nvcg_qt " << s.vcgQt;
    }
    // raw_samples comes from the kind's table, not from the plan's raw vectors.
    o << "\nraw_samples " << rawSamplesOf(s.kind) << "\nquestionnaire_marker "
      << int(s.questionnaireMarker) << "\nanswers";
    for (int k : s.answers)
        o << ' ' << k;
    o << '\n';
    return o.str();
}

} // namespace recgen
