/*
 * Uploads a stored recording: it makes a private temporary folder, creates an empty owner-only
 * file there under the upload name, has the host export into it, posts it, and removes the file
 * whatever the outcome.
 */
#include "viewer/viewerupload.h"

#include "viewer/viewerhost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <exception>

namespace sirmon {

QString uploadFileName(const QDateTime &when, quint16 random)
{
    // For example, random 0x2af gives "02AF", always four digits after the fourteen-digit
    // timestamp.
    return when.toString(QStringLiteral("yyyyMMddhhmmss"))
           + QStringLiteral("%1").arg(random, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".vpd");
}

UploadOutcome uploadStoredRecording(ViewerHost &host, const QDateTime &when, quint16 random)
{
    UploadOutcome r;
    // A folder of our own: the archive holds a patient's data, and a name
    // others can guess in the shared folder could be taken or read first.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sirmon-upload-XXXXXX"));
    if (!dir.isValid()) {
        r.error = QStringLiteral("no private folder: ") + dir.errorString();
        return r;
    }
    r.fileName = dir.filePath(uploadFileName(when, random));
    {
        QFile f(r.fileName);
        // NewOnly refuses a name that already exists.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            r.error = QStringLiteral("file not created: ") + f.errorString();
            return r;
        }
    }
    // Exceptions are caught so that the removal below still runs.
    try {
        if (!host.exportToFile(r.fileName, 1))
            r.error = QStringLiteral("export failed");
        else {
            const QString reply = host.postFileToServer(r.fileName);
            // The reply must match exactly, trailing newline included.
            if (reply == QLatin1String("UPLOAD OK\n"))
                r.ok = true;
            else
                r.error = QStringLiteral("server replied: ") + reply.left(200);
        }
    } catch (const std::exception &e) {
        r.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        r.error = QStringLiteral("unknown failure");
    }
    // The folder itself goes when dir is destroyed on return.
    QFile::remove(r.fileName);
    return r;
}

} // namespace sirmon
