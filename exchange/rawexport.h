// Raw recordings written as four-channel files of 8192 ten-bit samples, for
// analysis programs that read that fixed layout, and the names those files get.
#pragma once
#include "recorder/signalpath.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <span>

namespace sirmon {

class Database;

constexpr int RawExportSamples = 8192;
// Four planes of one byte per sample, then one byte of low bits per sample.
constexpr int RawExportBytes = 5 * RawExportSamples;

// Channel c takes word (offsets[c] - 1) of a frame: 1 the status word, 2 lead I,
// 3 lead II, 4..9 V1..V6.
using RawExportOffsets = std::array<int, 4>;

// The [Main] RawOffset1..RawOffset4 settings.
RawExportOffsets currentRawExportOffsets();

// Whether every offset names a word of a frame.
bool rawExportOffsetsValid(const RawExportOffsets &offsets);

// The file's bytes from frames 0..8191; empty when `frames` holds fewer or an
// offset is not valid. With `useCnr`, chest-lead channels are referred to
// the central terminal: v - (I + II) / 3 of the same frame.
QByteArray packRawExport(std::span<const RawFrame> frames, const RawExportOffsets &offsets, bool useCnr);

// safeFileName of `base` with its blanks made "_", then "_", the offsets, ".ekg".
QString rawExportFileName(const QString &base, const RawExportOffsets &offsets);
// `fileName` in the folder part of the RawFname setting (up to its last '/'),
// or in the working folder when it has none; absolute.
QString rawExportPath(const QString &rawFname, const QString &fileName);
// Base of a one-recording file: the patient's names and the date-time of the
// recording list item (its first 19 characters after the severity prefix).
QString singleRawExportBase(const QString &name, const QString &firstName, const QString &itemText);
// Base of a patient-wide file: the patient's name text and the recording's time.
QString patientRawExportBase(const QString &patientName, const QDateTime &recorded);

struct PatientRawRecording
{
    qint32 code = 0;
    QDateTime recorded;
};

// The patient's raw recordings (kinds 30 and 31) in the order the database gives.
QList<PatientRawRecording> patientRawRecordings(Database &dm, qint32 patientCode);
// Name and first name joined by a blank, trimmed; a missing part counts empty.
QString patientExportName(Database &dm, qint32 patientCode);

struct RawExportOutcome
{
    enum Result { Written, NoRow, TooShort, Failed };
    Result result = Failed;
    QString error;   // Failed: the text to show
};

// Writes recording `code` to `path` (replacing a file there) with a buffer of
// its own. A recording needs 8192 recorded frames besides its filler.
RawExportOutcome exportRawRecording(Database &dm, qint32 code, const QString &path, const RawExportOffsets &offsets,
                                    bool useCnr);

} // namespace sirmon
