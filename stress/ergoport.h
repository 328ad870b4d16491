// The serial port an ergometer is reached through, as the ergometer link
// needs it: the program's form wraps the main window's serial port.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace sirmon {

class ErgoLine
{
public:
    virtual ~ErgoLine() = default;
    // Raw 8N1, no flow control; what waited in the line before is discarded.
    virtual bool open(const QString &name, int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual qint64 write(const QByteArray &bytes) = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    // Blocks until bytes have arrived (and onDataReady has run) or `ms` have
    // passed; true when bytes came. Needs no event loop.
    virtual bool waitForReadyRead(int ms) = 0;

    // Set by the link: bytes have arrived; the port failed (unplugged).
    std::function<void()> onDataReady;
    std::function<void(const QString &)> onError;
};

// What the ergometer last told: identification, blood pressure, pedal rate.
struct ErgoLinkStatus
{
    QString id;
    int systolic = -1;
    int diastolic = -1;
    bool bpStale = false;
    int rpm = -1;
    int rpmAge = 0;
};

} // namespace sirmon
