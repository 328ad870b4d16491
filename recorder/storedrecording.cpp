/*
 * Reads one ecg row, refuses a row that cannot be reviewed before anything touches the rings, then
 * installs it. Raw kinds go through the raw-recording parser into the raw ring only. Long kinds
 * are decoded as little-endian processed frames straight into the processed ring. For raw kinds
 * the caller then uses applyRawFilterFlags, which turns the stored flags into filter switches,
 * rebuilds the processed ring and normalises it.
 */
#include "recorder/storedrecording.h"

#include "recorder/rawrecording.h"
#include "core/ekgkinds.h"

#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace sirmon {

bool isStoredRawKind(int kind)
{
    return kind == 30 || kind == 31;
}

bool isStoredLongKind(int kind)
{
    return kind == 5 || (kind >= 23 && kind <= 29);
}

bool longKindCarriesFlags(int kind)
{
    return kind == 24 || kind == 25 || kind == 28 || kind == 29;
}

int storedFramesPerSecond(int kind)
{
    return kind >= 26 && kind <= 31 ? 500 : 100;
}

bool readStoredRecordingRow(Database &dm, qint32 code, StoredRecordingRow *row)
{
    QSqlQuery q = dm.openSql(QStringLiteral("select ekgtype, ekg, ekgdate, comment from ecg where code=?"),
                             {code});
    if (!q.isValid())
        return false;
    row->code = code;
    // A NULL ekgtype becomes kind 0, which checkStoredRecording refuses as neither long nor raw.
    row->kind = q.value(0).isNull() ? 0 : q.value(0).toInt();
    // NULL is kept apart from the bytes because a NULL value also reads as an empty byte array.
    row->ekgNull = q.value(1).isNull();
    row->ekg = q.value(1).toByteArray();
    row->date = storedRecordingTime(q.value(2));
    row->comment = q.value(3).toString();
    q.finish();
    return true;
}

namespace {

// Blobs shorter than two frames are refused: under 96 bytes for long kinds, under 72 for raw
// kinds.
constexpr int MinLongBytes = 2 * int(sizeof(ProcessedFrame));
constexpr int MinRawBytes = 2 * int(sizeof(RawFrame));

} // namespace

QString checkStoredRecording(const StoredRecordingRow &row)
{
    if (!isStoredRawKind(row.kind) && !isStoredLongKind(row.kind))
        return QStringLiteral("EKGTYPE %1 is no long or raw recording").arg(row.kind);
    if (row.ekgNull)
        return QStringLiteral("no recording stored");
    if (isStoredRawKind(row.kind) && row.ekg.size() < MinRawBytes)
        return QStringLiteral("raw recording of %1 bytes holds no frame").arg(row.ekg.size());
    if (isStoredLongKind(row.kind) && row.ekg.size() < MinLongBytes)
        return QStringLiteral("long recording of %1 bytes holds fewer than 2 frames").arg(row.ekg.size());
    return {};
}

StoredLoad loadStoredRecording(SignalPath &path, const StoredRecordingRow &row)
{
    StoredLoad load;
    load.reason = checkStoredRecording(row);
    if (!load.reason.isEmpty())
        return load;

    if (isStoredRawKind(row.kind)) {
        RawRecording rec;
        // On a parse failure the parser fills load.reason, ok stays false and the rings keep what
        // they held.
        if (!parseRawRecording(row.ekg, &rec, &load.reason))
            return load;
        path.loadRaw(rec.frames.data(), int(rec.frames.size()), rec.filler);
        load.flags = rec.flags;
        load.frames = int(rec.frames.size());
        load.ok = true;
        return load;
    }

    // A blob longer than the processed ring (90000 × 48 bytes) is cut to it, and a trailing
    // partial frame is dropped by the division: 100 bytes give 2 frames.
    const int bytes = int(std::min<qsizetype>(row.ekg.size(), ProcessedRingBytes));
    const int count = bytes / int(sizeof(ProcessedFrame));
    std::vector<ProcessedFrame> frames(static_cast<size_t>(count));
    const char *p = row.ekg.constData();
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < 12; ++c)
            frames[size_t(k)].c[c] = qFromLittleEndian<int32_t>(p + k * 48 + 4 * c);
    path.loadProcessed(frames.data(), count);
    // frames[0] exists here because the check demanded at least 96 bytes, so count is at least 2.
    load.flags = longKindCarriesFlags(row.kind) ? frames[0].c[0] : 0;
    load.frames = count;
    load.ok = true;
    return load;
}

QString applyRawFilterFlags(SignalPath &path, int flags, const QString &filterDir)
{
    path.notchOn = (flags & RawNotch) != 0;
    path.lowPassOn = (flags & RawLowPass) != 0;
    path.highPassOn = (flags & RawHighPass) != 0;
    // Normalising comes after the rebuild, so it works on the freshly filtered processed ring.
    const QString errors = path.reprocessRecording(filterDir);
    path.normalizeRecording();
    return errors;
}

} // namespace sirmon
