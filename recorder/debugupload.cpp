/*
 * Sends one file to the recorder as a debug upload. The file is read and checked first, then the
 * link is prepared: a firmware file closes Bluetooth and opens a port the user picks at 115200
 * baud, while a media file closes the port and reopens the last one only if it is still closed
 * after the pause. The command names the size and the target name, the data follows in pieces with
 * a pause after each, and AT.TRANSFEROK ends it. Any failed open or write returns false.
 */
#include "recorder/debugupload.h"

#include "core/pumpwait.h"

#include <QFile>

namespace sirmon {

bool runDebugUpload(UploadKind kind, const QString &path, UploadPort &port, UploadHost &host,
                    const FirmwareLimits &limits)
{
    // Checked before the link is touched: a file the recorder's buffer
    // cannot take must not cost the user the link.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        host.memoLine(QStringLiteral("cannot read file"));
        return false;
    }
    // Reading one byte past the buffer size is enough to tell an oversized file without reading
    // all of it.
    const QByteArray file = f.read(UploadBufferSize + 1);
    f.close();
    if (file.size() > UploadBufferSize) {
        host.memoLine(QStringLiteral("file too large"));
        return false;
    }
    if (file.isEmpty()) {
        host.memoLine(QStringLiteral("empty file"));
        return false;
    }

    if (kind == UploadKind::Firmware) {
        host.memoLine(QStringLiteral("closing BT PAN"));
        host.closeBluetooth();
        port.close();
        pumpFor(limits.uploadAfterCloseMs);
        host.refreshStatus();
        if (!port.openChosen(115200)) {
            host.memoLine(QStringLiteral("Opn comport failed"));
            return false;
        }
        pumpFor(limits.uploadAfterOpenMs);
    } else {
        port.close();
        pumpFor(limits.uploadReopenMs);
        if (!port.isOpen()) {
            host.memoLine(QStringLiteral("reopen port"));
            if (!port.reopen()) {
                host.memoLine(QStringLiteral("Opn comport failed"));
                return false;
            }
            pumpFor(limits.uploadAfterOpenMs);
        }
    }

    // A write that fails ends the upload as a failure: the recorder has not
    // got the file.
    const auto send = [&](const QByteArray &bytes) {
        if (port.write(bytes))
            return true;
        host.memoLine(QStringLiteral("write failed"));
        return false;
    };
    const qsizetype n = file.size();
    const QString command = QStringLiteral("AT.UPLOAD ") + QString::number(n) + QLatin1Char(',')
                            + (kind == UploadKind::Firmware ? QStringLiteral("\"f.bin\"") : QStringLiteral("\"m.bin\""));
    host.memoLine(command);
    if (!send(command.toLatin1() + "\r\n"))
        return false;
    pumpFor(limits.uploadAfterCommandMs);
    host.memoLine(QStringLiteral("sending data"));
    // k full pieces go through the loop and the rest, 1 to UploadPieceSize bytes, goes last:
    // 20,000 bytes give k = 1, pieces 0-9999 and 10000-19999, and 20,001 bytes give k = 2 with a
    // one-byte last piece. n is at least 1 here, so k is never negative.
    const qsizetype k = (n - 1) / UploadPieceSize;
    for (qsizetype i = 0; i < k; ++i) {
        const qsizetype first = i * UploadPieceSize;
        host.memoLine(QStringLiteral("sending %1-%2").arg(first).arg(first + UploadPieceSize - 1));
        if (!send(file.mid(first, UploadPieceSize)))
            return false;
        pumpFor(limits.uploadPieceMs);
    }
    const qsizetype first = k * UploadPieceSize;
    host.memoLine(QStringLiteral("sending %1-%2").arg(first).arg(n - 1));
    if (!send(file.mid(first)))
        return false;
    host.memoLine(QStringLiteral("data sent"));
    pumpFor(limits.uploadPieceMs);
    host.memoLine(QStringLiteral("start prog"));
    return send(QByteArrayLiteral("AT.TRANSFEROK\r\n"));
}

} // namespace sirmon
