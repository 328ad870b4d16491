// The stored stress test ("ERGOV1"): the 188-byte protocol block, the writers
// of each record kind, the assembled blob and its one checked reader.
// Little-endian throughout; every field is written at its offset explicitly.
#pragma once
#include "stress/ergoprogram.h"
#include "stress/stressengine.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace sirmon {

class InputRingBuffer;

// One blood-pressure reading: seconds since the test start, mmHg (0: missing).
struct BpReading
{
    std::int16_t seconds = 0;
    std::int16_t systolic = 0;
    std::int16_t diastolic = 0;
    friend bool operator==(const BpReading &, const BpReading &) = default;
};

namespace ergorecord {
constexpr int HeaderSize = 8;
constexpr int ProgramSize = 188;
constexpr int AnalysisBytes = 12288;          // the resting analysis a record carries
constexpr int AnalysisSize = 12 + AnalysisBytes;
constexpr int SnapshotFrames = 2000;          // 4 s of the ring
constexpr int SnapshotRows = 440;             // rows of the averaged beats
constexpr int SnapshotSize = 12 + SnapshotFrames * 32 + SnapshotRows * 32;
constexpr int MaxEntries = 500;               // trend entries, readings, load changes
constexpr int SnapshotBack = 18000;           // ring values behind the read position

enum Kind { Analysis = 0, Snapshot = 1, StTrend = 2, HrTrend = 3, BloodPressure = 4, Loads = 5, Program = 6 };
} // namespace ergorecord

// The 188 bytes of a protocol; names cut at 20 and 40 characters, Windows-1250.
QByteArray encodeErgoProgram(const ErgoProgram &p);
ErgoProgram decodeErgoProgram(std::span<const std::uint8_t> bytes);

// Snapshot header word: the record kind plus the display filters on at the time.
int snapshotHeaderWord(bool notch, bool lowPass, bool highPass);

// Kind 0 as the record list and the blob hold it: 12 zero bytes and the first
// 12,288 bytes of the analysis (zeros past its end).
QByteArray analysisRecord(std::span<const std::uint8_t> analysis);
// Kind 0 as the temporary copy holds it: the analysis's own stored size + 12.
QByteArray analysisCopyRecord(std::span<const std::uint8_t> analysis);
// Kind 1: the 2,000 frames before the ring's read position, leads I, II, V1..V6
// without status words, then rows 0..439 of the averages (columns I, II, V1..V6
// of the twelve-lead rows).
QByteArray snapshotRecord(int headerWord, std::int32_t timeMs, std::int32_t load, const InputRingBuffer &ring,
                          const std::int32_t (*averages)[12]);
QByteArray stTrendRecord(std::span<const StressEngine::StLevels> entries);
QByteArray hrTrendRecord(std::span<const std::int16_t> entries);
QByteArray bpRecord(std::span<const BpReading> entries);
QByteArray loadRecord(std::span<const StressEngine::LoadChange> entries);
QByteArray programRecord(const ErgoProgram &p);

// The header and the records back to back.
QByteArray assembleStressBlob(const std::vector<QByteArray> &records);

// A stress record read back.
struct StressSnapshot
{
    int headerWord = 1;
    std::int32_t timeMs = 0;
    std::int32_t load = 0;
    std::vector<std::int32_t> raw;        // 2,000 frames of 8 leads, oldest first
    std::vector<std::int32_t> averages;   // 440 rows of 8 leads
};

struct StressRecordContent
{
    // "ERGOV1F": the records lie in a side file named by this row code.
    bool external = false;
    // Review rules only: the blob does not begin with "ERGOV1"; its records
    // are looked for in the side file named by the Int32 at offset 8.
    bool foreignHeader = false;
    std::int32_t externalCode = 0;
    std::vector<int> kinds;               // every record's kind, in order
    QByteArray analysis;                  // the 12,288 bytes of the first kind 0
    std::vector<StressSnapshot> snapshots;
    std::vector<StressEngine::StLevels> stTrend;
    std::vector<std::int16_t> hrTrend;
    std::vector<BpReading> bp;
    std::vector<StressEngine::LoadChange> loads;
    bool hasProgram = false;
    ErgoProgram program;
};

struct StressRecordResult
{
    bool ok = false;
    QString error;
    qsizetype errorOffset = -1;
    StressRecordContent content;
};

namespace StressRecord {
// Strict: only what this program writes ("\x08ERGOV1 " or the 12-byte
// "\x08ERGOV1F", whole entries, at most 500 of them, a 188-byte program).
// Review: what a stored row from anywhere may hold and can still be shown:
// "ERGOV1" at bytes 1..6 (a longer "ERGOV1F" is inline), the kind in the low
// five bits of the header word, partial entries dropped, the first 500
// entries kept, a program record of another length filling at most its 188
// bytes. Both refuse a negative length, a length past the end, a cut record
// and kinds above 6, naming the offset.
enum class ReadRules { Strict, Review };

// The records in order, or an error and the offset where the blob went wrong.
// A later record of a list kind replaces an earlier one.
StressRecordResult read(std::span<const std::uint8_t> bytes, ReadRules rules = ReadRules::Strict);
StressRecordResult read(const QByteArray &bytes, ReadRules rules = ReadRules::Strict);
// Records alone from the first byte on (a side file), by the review rules.
StressRecordResult readRecords(std::span<const std::uint8_t> bytes);
StressRecordResult readRecords(const QByteArray &bytes);
} // namespace StressRecord

} // namespace sirmon
