// The measurement server's copy of a just-stored recording: the silent
// patient archive written into a private temporary folder, posted, and
// removed whatever happened.
#pragma once
#include <QDateTime>
#include <QString>

namespace sirmon {

class ViewerHost;

// "yyyyMMddhhmmss" + four upper-case hexadecimal digits + ".vpd": the name the server sees.
QString uploadFileName(const QDateTime &when, quint16 random);

struct UploadOutcome
{
    bool ok = false;
    QString fileName;   // the path used (gone by the time this returns)
    QString error;      // what failed, for the log
};

// Exports (mode 1) through the host into a file created 0600 in a fresh 0700
// folder, posts it, and deletes both on every path. Not ok when the folder or
// file cannot be made, the export fails or throws, the post throws, or the
// server does not answer "UPLOAD OK\n".
UploadOutcome uploadStoredRecording(ViewerHost &host, const QDateTime &when, quint16 random);

} // namespace sirmon
