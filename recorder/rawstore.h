// Rows of stored recordings made by the program itself: the raw recording of
// a real-time run (kinds 30 and 31), its 16-second sections and their
// comments, and the parameter-file line that logs each stored recording.
#pragma once
#include "core/database.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace sirmon {

struct RawStoreResult
{
    bool ok = false;
    qint32 code = -1;   // the new row's code
    QString error;      // the database's text when not ok
};

// One write transaction, rolled back on failure; `comment` null for none,
// `lastMod` null for `when`. Nothing is written for a patient that has no row.
RawStoreResult storeRawRecordingRow(Database &dm, qint32 patientCode, const QByteArray &blob, int kind,
                                    const QDateTime &when, const QString *comment = nullptr,
                                    const QDateTime &lastMod = {});
// The stored comment, trimmed text and now as its last change.
RawStoreResult updateRecordingComment(Database &dm, qint32 code, const QString &comment, const QDateTime &when);
QString readRecordingComment(Database &dm, qint32 code);

// The parameter file's log of a stored recording: [Main] FelvetelDB counts
// up, [Paciens1] Felvetel<n> holds the recording's date. False when the file
// could not be written.
bool logParamFileRecording(const QString &path, const QDateTime &recorded);

} // namespace sirmon
