/*
 * Builds and parses the binary stress record. It is a fixed header followed by records, or, in the
 * external form, the header and a 4-byte code. The encoders write little-endian fields into
 * zero-filled QByteArrays, and assembleStressBlob joins them behind the inline header in the given
 * order. read checks the header, strictly or under the more lenient review rules. readBody then
 * walks the records one by one, checking each kind and length before it fills StressRecordContent.
 * decodeErgoProgram and encodeErgoProgram map the fixed-offset protocol block to and from
 * ErgoProgram.
 */
#include "stress/stressrecord.h"

#include "core/codepage.h"
#include "core/ekgkinds.h"
#include "recorder/inputring.h"
#include "viewer/blobreader.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>

namespace sirmon {

namespace {

using namespace ergorecord;

// The inline form carries its records after the header; the external form differs only in its last
// byte and is followed by a 4-byte code.
constexpr char HeaderInline[] = "\x08" "ERGOV1 ";
constexpr char HeaderExternal[] = "\x08" "ERGOV1F";
// The header plus the 4-byte code; an external record must be exactly this long.
constexpr int ExternalSize = HeaderSize + 4;

// Byte offsets of the protocol block's fields.
namespace off {
// Each short string takes one length byte plus its characters. Address fills bytes 8..28 (1 + 20),
// so Name starts at 29 and ends at 69; CurrentLoad then starts at 72. Reserved, LoadContInc,
// InRecovery, ManualClicked and RecoveryNoticeSent are single bytes.
constexpr int ComPort = 0, Address = 8, Name = 29, CurrentLoad = 72, Reserved = 76, StageInterval = 80,
              LoadStart = 84, LoadMax = 88, LoadIncrement = 92, LoadHandIncrement = 96, LoadContInc = 100,
              LoadInterval = 104, StageBase = 108, ManualOffset = 112, PendingManual = 116, StageSeconds = 120,
              TargetHr = 124, InRecovery = 128, RecreInterval = 132, RecreW = 136, ManualClicked = 140,
              RecoveryNoticeSent = 141, RecoveryStart = 144, STPOS = 148, BP = 152;
}
constexpr int AddressChars = 20, NameChars = 40;

// There is no bounds check: every caller first sizes the buffer so the field fits.
void put32(QByteArray &b, int at, std::int32_t v)
{
    qToLittleEndian<qint32>(v, b.data() + at);
}

void put16(QByteArray &b, int at, std::int16_t v)
{
    qToLittleEndian<qint16>(v, b.data() + at);
}

// The text is cut to maxChars characters and then, as a second guard, to maxChars encoded bytes.
// That keeps the length byte and the copy inside the field. Unused bytes keep the buffer's zeros.
void putShortString(QByteArray &b, int at, const QString &text, int maxChars)
{
    const QByteArray bytes = encodeText(QStringView(text).left(maxChars), CodePage::Windows1250).left(maxChars);
    b[at] = char(bytes.size());
    std::memcpy(b.data() + at + 1, bytes.constData(), size_t(bytes.size()));
}

// Unchecked read: decodeErgoProgram checks the block's full size first, and readBody reads only
// inside a span it has already sized.
std::int32_t get32(std::span<const std::uint8_t> b, size_t at)
{
    return qFromLittleEndian<qint32>(b.data() + at);
}

// The stored length byte is capped at maxChars, so a corrupt length cannot spill into the
// following field.
QString getShortString(std::span<const std::uint8_t> b, size_t at, int maxChars)
{
    const int n = std::min<int>(b[at], maxChars);
    return decodeText(QByteArrayView(reinterpret_cast<const char *>(b.data() + at + 1), n), CodePage::Windows1250);
}

// A record of kinds 2..5: kind, payload length, payload.
QByteArray listRecord(int kind, int payloadBytes)
{
    // An 8-byte header (kind, then payload length), followed by a zero-filled payload that the
    // caller overwrites entry by entry.
    QByteArray b(8 + payloadBytes, '\0');
    put32(b, 0, kind);
    put32(b, 4, payloadBytes);
    return b;
}

// Returns 0 when the four bytes don't fit. readBody checks fits itself first, so that 0 never
// stands in for a real field.
std::int32_t readI32(BlobReader &r, size_t at)
{
    if (!r.fits(at, 4))
        return 0;
    return std::int32_t(std::uint32_t(r.u8(at)) | (std::uint32_t(r.u8(at + 1)) << 8)
                        | (std::uint32_t(r.u8(at + 2)) << 16) | (std::uint32_t(r.u8(at + 3)) << 24));
}

// Puts the offset both in the field and in the text, for example "record header cut off at offset
// 20".
StressRecordResult failure(qsizetype offset, const QString &what)
{
    StressRecordResult r;
    r.errorOffset = offset;
    r.error = what + QStringLiteral(" at offset %1").arg(offset);
    return r;
}

} // namespace

// Booleans are stored as one byte, 1 or 0; every byte not written stays zero.
QByteArray encodeErgoProgram(const ErgoProgram &p)
{
    QByteArray b(ProgramSize, '\0');
    put32(b, off::ComPort, p.comPort);
    putShortString(b, off::Address, p.address, AddressChars);
    putShortString(b, off::Name, p.name, NameChars);
    put32(b, off::CurrentLoad, p.currentLoad);
    b[off::Reserved] = p.reserved ? 1 : 0;
    put32(b, off::StageInterval, p.stageInterval);
    put32(b, off::LoadStart, p.loadStart);
    put32(b, off::LoadMax, p.loadMax);
    put32(b, off::LoadIncrement, p.loadIncrement);
    put32(b, off::LoadHandIncrement, p.loadHandIncrement);
    b[off::LoadContInc] = p.continuousLoad ? 1 : 0;
    put32(b, off::LoadInterval, p.loadInterval);
    put32(b, off::StageBase, p.stageBase);
    put32(b, off::ManualOffset, p.manualOffset);
    put32(b, off::PendingManual, p.pendingManual);
    put32(b, off::StageSeconds, p.stageSeconds);
    put32(b, off::TargetHr, p.targetHr);
    b[off::InRecovery] = p.inRecovery ? 1 : 0;
    put32(b, off::RecreInterval, p.recoveryInterval);
    put32(b, off::RecreW, p.recoveryLoad);
    b[off::ManualClicked] = p.manualClicked ? 1 : 0;
    b[off::RecoveryNoticeSent] = p.recoveryNoticeSent ? 1 : 0;
    put32(b, off::RecoveryStart, p.recoveryStart);
    put32(b, off::STPOS, p.stPoint);
    put32(b, off::BP, p.bloodPressureEvery);
    return b;
}

// A block shorter than ProgramSize gives a default ErgoProgram, not a partial one.
ErgoProgram decodeErgoProgram(std::span<const std::uint8_t> b)
{
    ErgoProgram p;
    if (b.size() < size_t(ProgramSize))
        return p;
    p.comPort = get32(b, off::ComPort);
    p.address = getShortString(b, off::Address, AddressChars);
    p.name = getShortString(b, off::Name, NameChars);
    p.currentLoad = get32(b, off::CurrentLoad);
    p.reserved = b[off::Reserved] != 0;
    p.stageInterval = get32(b, off::StageInterval);
    p.loadStart = get32(b, off::LoadStart);
    p.loadMax = get32(b, off::LoadMax);
    p.loadIncrement = get32(b, off::LoadIncrement);
    p.loadHandIncrement = get32(b, off::LoadHandIncrement);
    p.continuousLoad = b[off::LoadContInc] != 0;
    p.loadInterval = get32(b, off::LoadInterval);
    p.stageBase = get32(b, off::StageBase);
    p.manualOffset = get32(b, off::ManualOffset);
    p.pendingManual = get32(b, off::PendingManual);
    p.stageSeconds = get32(b, off::StageSeconds);
    p.targetHr = get32(b, off::TargetHr);
    p.inRecovery = b[off::InRecovery] != 0;
    p.recoveryInterval = get32(b, off::RecreInterval);
    p.recoveryLoad = get32(b, off::RecreW);
    p.manualClicked = b[off::ManualClicked] != 0;
    p.recoveryNoticeSent = b[off::RecoveryNoticeSent] != 0;
    p.recoveryStart = get32(b, off::RecoveryStart);
    p.stPoint = get32(b, off::STPOS);
    p.bloodPressureEvery = get32(b, off::BP);
    return p;
}

// The filter flags sit in bits 5..7, above the 5-bit kind mask that readBody applies. For example,
// notch plus high-pass gives Snapshot | 160, and header & 0x1F still yields Snapshot.
int snapshotHeaderWord(bool notch, bool lowPass, bool highPass)
{
    return Snapshot | (notch ? 32 : 0) | (lowPass ? 64 : 0) | (highPass ? 128 : 0);
}

// The first 12 bytes stay zero. At most AnalysisBytes of the analysis are copied from offset 12,
// and a shorter analysis leaves the rest zero.
QByteArray analysisRecord(std::span<const std::uint8_t> analysis)
{
    QByteArray b(AnalysisSize, '\0');
    const size_t n = std::min<size_t>(analysis.size(), AnalysisBytes);
    if (n > 0)
        std::memcpy(b.data() + 12, analysis.data(), n);
    return b;
}

QByteArray analysisCopyRecord(std::span<const std::uint8_t> analysis)
{
    // The stored size depends on the ECG kind read from the analysis's first byte. An empty
    // analysis gives kind 0, and a negative size gives an empty payload.
    const int kind = analysis.empty() ? 0 : ekgTypeFromFlags(analysis[0]);
    const int stored = std::max(0, ekgTypeBlobSize(kind, AnalysisBytes));
    QByteArray b(12 + stored, '\0');
    const size_t n = std::min<size_t>(analysis.size(), size_t(stored));
    if (n > 0)
        std::memcpy(b.data() + 12, analysis.data(), n);
    return b;
}

// Layout: three 32-bit header words, then SnapshotFrames frames of 8 raw values, then SnapshotRows
// rows of 8 average columns. A null averages pointer writes zeros.
QByteArray snapshotRecord(int headerWord, std::int32_t timeMs, std::int32_t load, const InputRingBuffer &ring,
                          const std::int32_t (*averages)[12])
{
    QByteArray b(SnapshotSize, '\0');
    put32(b, 0, headerWord);
    put32(b, 4, timeMs);
    put32(b, 8, load);
    const std::int32_t *values = ring.data();
    const std::int32_t size = InputRingBuffer::Size;
    // Each value's index wraps on its own: a frame may straddle the ring's end.
    const std::int32_t start = ((ring.pos - SnapshotBack) % size + size) % size;
    int at = 12;
    for (int f = 0; f < SnapshotFrames; ++f) {
        const std::int32_t frame = start + f * InputRingBuffer::frameValues;
        // Words 1..8 of each frame are taken and word 0 is skipped, so each frame yields exactly 8
        // values.
        for (int w = 1; w <= 8; ++w, at += 4)
            put32(b, at, values[(frame + w) % size]);
    }
    constexpr int Columns[8] = {0, 1, 6, 7, 8, 9, 10, 11};   // I, II, V1..V6
    for (int r = 0; r < SnapshotRows; ++r)
        for (int c : Columns) {
            put32(b, at, averages ? averages[r][c] : 0);
            at += 4;
        }
    return b;
}

// Twelve int16 levels per entry give 24 bytes each, matching the entry size readBody expects for
// this kind.
QByteArray stTrendRecord(std::span<const StressEngine::StLevels> entries)
{
    QByteArray b = listRecord(StTrend, int(entries.size()) * 24);
    int at = 8;
    for (const auto &e : entries)
        for (std::int16_t v : e) {
            put16(b, at, v);
            at += 2;
        }
    return b;
}

QByteArray hrTrendRecord(std::span<const std::int16_t> entries)
{
    QByteArray b = listRecord(HrTrend, int(entries.size()) * 2);
    int at = 8;
    for (std::int16_t v : entries) {
        put16(b, at, v);
        at += 2;
    }
    return b;
}

// Six bytes per reading: seconds, systolic, diastolic.
QByteArray bpRecord(std::span<const BpReading> entries)
{
    QByteArray b = listRecord(ergorecord::BloodPressure, int(entries.size()) * 6);
    int at = 8;
    for (const BpReading &e : entries) {
        put16(b, at, e.seconds);
        put16(b, at + 2, e.systolic);
        put16(b, at + 4, e.diastolic);
        at += 6;
    }
    return b;
}

// Four bytes per change: seconds, then watts.
QByteArray loadRecord(std::span<const StressEngine::LoadChange> entries)
{
    QByteArray b = listRecord(Loads, int(entries.size()) * 4);
    int at = 8;
    for (const auto &e : entries) {
        put16(b, at, e.seconds);
        put16(b, at + 2, e.watts);
        at += 4;
    }
    return b;
}

// The length field is always ProgramSize, which strict reading requires for this kind.
QByteArray programRecord(const ErgoProgram &p)
{
    QByteArray b(8, '\0');
    put32(b, 0, Program);
    put32(b, 4, ProgramSize);
    return b + encodeErgoProgram(p);
}

// Reserving the exact total means the appends never reallocate. The blob always takes the inline
// header.
QByteArray assembleStressBlob(const std::vector<QByteArray> &records)
{
    qsizetype total = HeaderSize;
    for (const QByteArray &r : records)
        total += r.size();
    QByteArray blob;
    blob.reserve(total);
    blob.append(HeaderInline, HeaderSize);
    for (const QByteArray &r : records)
        blob.append(r);
    return blob;
}

namespace StressRecord {

namespace {

std::span<const std::uint8_t> bytesOf(const QByteArray &bytes)
{
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                         size_t(bytes.size()));
}

// The records from `at` to the end into `result`.
StressRecordResult readBody(std::span<const std::uint8_t> bytes, size_t at, ReadRules rules, StressRecordResult result)
{
    // Review rules are lenient about kinds and lengths; only truncation and a negative length
    // still fail.
    const bool review = rules == ReadRules::Review;
    BlobReader r(bytes);
    StressRecordContent &c = result.content;
    // Each pass consumes one whole record. The loop succeeds only when the records end exactly at
    // the last byte; a cut-off record fails instead.
    while (at < bytes.size()) {
        if (!r.fits(at, 4))
            return failure(qsizetype(at), QStringLiteral("record header cut off"));
        const std::int32_t header = readI32(r, at);
        // The kind is the low five bits of the first word.
        const int kind = header & 0x1F;
        // Only the snapshot carries flags beside its kind (review: whatever
        // the other bits hold, the kind decides).
        if (kind > Program
            || (!review && ((kind != Snapshot && header != kind) || (kind == Snapshot && (header & ~0xFF) != 0))))
            return failure(qsizetype(at), QStringLiteral("unknown record kind %1").arg(header));
        size_t size = 0;
        size_t entries = 0;
        // Entry sizes indexed by kind. Analysis and snapshot records have fixed sizes, so their
        // slots go unused.
        static constexpr int EntryBytes[7] = {0, 0, 24, 2, 6, 4, ProgramSize};
        if (kind == Analysis) {
            size = AnalysisSize;
        } else if (kind == Snapshot) {
            size = SnapshotSize;
        } else {
            if (!r.fits(at + 4, 4))
                return failure(qsizetype(at), QStringLiteral("record kind %1 cut off").arg(kind));
            const std::int32_t length = readI32(r, at + 4);
            const int entry = EntryBytes[kind];
            // For example, a payload length of 50 passes strict rules for the heart-rate trend (50
            // % 2 == 0) but fails for loads (50 % 4 == 2). Under review, that loads record keeps
            // 12 entries, and the leftover bytes are skipped along with the record.
            if (length < 0
                || (!review
                    && (length % entry != 0 || length / entry > MaxEntries || (kind == Program && length != ProgramSize))))
                return failure(qsizetype(at + 4), QStringLiteral("bad length %1 of record kind %2").arg(length).arg(kind));
            size = 8 + size_t(length);
            // Even under review, at most MaxEntries entries are read, while size still skips the
            // whole payload.
            entries = std::min<size_t>(size_t(length) / size_t(entry), MaxEntries);
        }
        if (!r.fits(at, size))
            return failure(qsizetype(at), QStringLiteral("record kind %1 cut off").arg(kind));
        const std::span<const std::uint8_t> rec = bytes.subspan(at, size);
        // Every record's kind is listed in order, including duplicates and kinds whose data is
        // dropped.
        c.kinds.push_back(kind);
        switch (kind) {
        case Analysis:
            // Only the first analysis record is kept; later ones are only counted in kinds.
            if (c.analysis.isEmpty())
                c.analysis = QByteArray(reinterpret_cast<const char *>(rec.data() + 12), AnalysisBytes);
            break;
        case Snapshot: {
            StressSnapshot s;
            // The whole word is kept, so the filter flags stay available alongside the kind.
            s.headerWord = header;
            s.timeMs = get32(rec, 4);
            s.load = get32(rec, 8);
            s.raw.resize(SnapshotFrames * 8);
            s.averages.resize(SnapshotRows * 8);
            size_t p = 12;
            for (auto &v : s.raw) {
                v = get32(rec, p);
                p += 4;
            }
            for (auto &v : s.averages) {
                v = get32(rec, p);
                p += 4;
            }
            c.snapshots.push_back(std::move(s));
            break;
        }
        case StTrend:
            // Each list record replaces the earlier one of its kind, so the last one wins.
            c.stTrend.clear();
            for (size_t i = 0, p = 8; i < entries; ++i, p += 24) {
                StressEngine::StLevels e{};
                for (size_t l = 0; l < 12; ++l)
                    e[l] = qFromLittleEndian<qint16>(rec.data() + p + 2 * l);
                c.stTrend.push_back(e);
            }
            break;
        case HrTrend:
            c.hrTrend.clear();
            for (size_t i = 0, p = 8; i < entries; ++i, p += 2)
                c.hrTrend.push_back(qFromLittleEndian<qint16>(rec.data() + p));
            break;
        case ergorecord::BloodPressure:
            c.bp.clear();
            for (size_t i = 0, p = 8; i < entries; ++i, p += 6)
                c.bp.push_back({qFromLittleEndian<qint16>(rec.data() + p), qFromLittleEndian<qint16>(rec.data() + p + 2),
                                qFromLittleEndian<qint16>(rec.data() + p + 4)});
            break;
        case Loads:
            c.loads.clear();
            for (size_t i = 0, p = 8; i < entries; ++i, p += 4)
                c.loads.push_back({qFromLittleEndian<qint16>(rec.data() + p), qFromLittleEndian<qint16>(rec.data() + p + 2)});
            break;
        case Program: {
            // A shorter block leaves the rest of the program zero; a longer
            // one gives only its first 188 bytes.
            std::array<std::uint8_t, ProgramSize> block{};
            // The copy is bounded by both the payload and the block; for example, a 100-byte
            // payload under review fills bytes 0..99 and leaves the rest zero.
            std::copy_n(rec.begin() + 8, std::min<size_t>(size - 8, ProgramSize), block.begin());
            c.hasProgram = true;
            c.program = decodeErgoProgram(block);
            break;
        }
        default:
            break;
        }
        // The next record starts right after this one; a length that overruns the data was already
        // caught by fits.
        at += size;
    }
    result.ok = true;
    return result;
}

} // namespace

StressRecordResult read(const QByteArray &bytes, ReadRules rules)
{
    return read(bytesOf(bytes), rules);
}

// The header must be present under either rule set. After that, review and strict reading take
// separate paths through the header.
StressRecordResult read(std::span<const std::uint8_t> bytes, ReadRules rules)
{
    BlobReader r(bytes);
    if (!r.fits(0, HeaderSize))
        return failure(qsizetype(bytes.size()), QStringLiteral("stress record shorter than its header"));
    StressRecordResult result;
    StressRecordContent &c = result.content;
    if (rules == ReadRules::Review) {
        // Bytes 1..6 as the short string's text; its length byte is not asked.
        if (std::memcmp(bytes.data() + 1, HeaderInline + 1, 6) != 0) {
            if (!r.fits(HeaderSize, 4))
                return failure(qsizetype(bytes.size()), QStringLiteral("side-file number cut off"));
            c.foreignHeader = true;
            c.externalCode = readI32(r, HeaderSize);
            result.ok = true;
            return result;
        }
        // An external record under review is recognised by its exact total size and its final
        // header byte; the rest of the header is not compared.
        if (bytes.size() == size_t(ExternalSize) && bytes[7] == 'F') {
            c.external = true;
            c.externalCode = readI32(r, HeaderSize);
            result.ok = true;
            return result;
        }
        return readBody(bytes, HeaderSize, rules, std::move(result));
    }
    // Strict reading compares the whole header, length byte included, against both forms.
    const bool inlineForm = std::memcmp(bytes.data(), HeaderInline, HeaderSize) == 0;
    const bool externalForm = std::memcmp(bytes.data(), HeaderExternal, HeaderSize) == 0;
    if (!inlineForm && !externalForm)
        return failure(0, QStringLiteral("not a stress record"));
    if (externalForm) {
        // The error offset is capped at the expected size, so a longer external record reports
        // offset 12 and a shorter one reports its own length.
        if (bytes.size() != size_t(ExternalSize))
            return failure(qsizetype(std::min(bytes.size(), size_t(ExternalSize))),
                           QStringLiteral("side-file stress record not 12 bytes long"));
        c.external = true;
        c.externalCode = readI32(r, HeaderSize);
        result.ok = true;
        return result;
    }
    return readBody(bytes, HeaderSize, rules, std::move(result));
}

// Reads bare records with no header, starting at byte 0 and always under review rules.
StressRecordResult readRecords(std::span<const std::uint8_t> bytes)
{
    return readBody(bytes, 0, ReadRules::Review, {});
}

StressRecordResult readRecords(const QByteArray &bytes)
{
    return readRecords(bytesOf(bytes));
}

} // namespace StressRecord

} // namespace sirmon
