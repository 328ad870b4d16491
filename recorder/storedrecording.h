// Stored long and raw recordings loaded for review: the row is read and
// checked first, and only a usable one replaces what the rings hold.
#pragma once
#include "core/database.h"
#include "recorder/signalpath.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace sirmon {

// The processed ring's room in bytes: a longer blob is cut to it.
constexpr int ProcessedRingBytes = SignalPath::maxFrames * int(sizeof(ProcessedFrame));

// Raw recordings (500 frames per second, reprocessed on load).
bool isStoredRawKind(int kind);
// Long recordings stored as processed frames.
bool isStoredLongKind(int kind);
// Long kinds whose first frame's word 0 holds the filter choice.
bool longKindCarriesFlags(int kind);
// Frames per second of a reviewable kind: 500 for kinds 26 to 31, else 100.
int storedFramesPerSecond(int kind);

struct StoredRecordingRow
{
    qint32 code = -1;
    int kind = 0;
    QByteArray ekg;
    bool ekgNull = true;
    QDateTime date;
    QString comment;
};

// Reads row `code` on the read connection; false when there is none.
bool readStoredRecordingRow(Database &dm, qint32 code, StoredRecordingRow *row);

// Why a row cannot be reviewed; empty when it can.
QString checkStoredRecording(const StoredRecordingRow &row);

struct StoredLoad
{
    bool ok = false;
    QString reason;   // when not ok
    int flags = 0;    // word 0 of the first frame: bit 0 band-stop, 1 low-pass, 2 high-pass
    int frames = 0;   // frames in the rings (processed frames for long kinds, raw for raw kinds)
};

// Puts the recording in `path`'s rings with its own frame count as their
// length. A refused row leaves the rings as they were. Raw kinds are only
// installed in the raw ring: the caller chooses the filters and reprocesses.
StoredLoad loadStoredRecording(SignalPath &path, const StoredRecordingRow &row);

// The filter switches of a raw recording's flags, then the processed ring
// rebuilt from cleared state and normalised. Returns the filter files' errors.
QString applyRawFilterFlags(SignalPath &path, int flags, const QString &filterDir);

} // namespace sirmon
