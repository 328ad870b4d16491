// The debug upload of a file to the recorder over the Bluetooth serial port:
// "AT.UPLOAD", the file in pieces of 10,000 bytes, "AT.TRANSFEROK".
// Window-free: the port and the debug memo are injected.
#pragma once
#include "recorder/firmwareupdate.h"

#include <QByteArray>
#include <QString>

namespace sirmon {

// The serial port the upload writes to.
class UploadPort {
public:
    virtual ~UploadPort() = default;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Opens the port the user chooses (asked each time) at `baud`; false
    // when none was chosen or it did not open.
    virtual bool openChosen(int baud) = 0;
    // Opens again the port chosen last, with the settings it had; false when
    // none was chosen yet or it did not open.
    virtual bool reopen() = 0;
    // False when the bytes did not all reach the line.
    virtual bool write(const QByteArray &bytes) = 0;
};

class UploadHost {
public:
    virtual ~UploadHost() = default;
    virtual void memoLine(const QString &text) {}
    // The Bluetooth link closed, and the status bar after it.
    virtual void closeBluetooth() {}
    virtual void refreshStatus() {}
};

enum class UploadKind { Firmware, Media };

inline constexpr qint64 UploadBufferSize = 131072;
inline constexpr int UploadPieceSize = 10000;

// The whole upload of `path`; false when nothing was sent.
bool runDebugUpload(UploadKind kind, const QString &path, UploadPort &port, UploadHost &host,
                    const FirmwareLimits &limits);

} // namespace sirmon
