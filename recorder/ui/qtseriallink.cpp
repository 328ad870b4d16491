/*
 * Wraps a QSerialPort, run at 115200 baud, 8 data bits, no parity, one stop bit and no flow
 * control, as an event-driven link. readyRead becomes DataReady and a successful open emits
 * Opened. Port errors become Error, or Closed when the session is lost. closing_ silences errors
 * raised while the port is closed on purpose.
 */
#include "recorder/ui/qtseriallink.h"

#include "core/debuglog.h"

namespace sirmon {

QtSerialLink::QtSerialLink(QObject *parent) : QObject(parent)
{
    port_.setObjectName(QStringLiteral("irda1"));
    connect(&port_, &QSerialPort::readyRead, this, [this] { emitEvent(Event::DataReady); });
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialLink::onError);
}

QtSerialLink::~QtSerialLink()
{
    // Closing from here must not reach a handler whose owner is going away.
    setEventHandler({});
    // closing_ is left set, so errors raised by the final close are ignored.
    closing_ = true;
    port_.close();
}

bool QtSerialLink::open(const QString &portName)
{
    // Opening again closes the current port first.
    if (port_.isOpen())
        close();
    port_.setPortName(portName);
    port_.setBaudRate(QSerialPort::Baud115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        WriteDebugLog(QStringLiteral("%1 not opened: %2").arg(portName, port_.errorString()), 0);
        // A failed open only logs and clears the error; it emits no event.
        port_.clearError();
        return false;
    }
    emitEvent(Event::Opened);
    return true;
}

void QtSerialLink::close()
{
    if (!port_.isOpen())
        return;
    // closing_ is raised only around the close, so onError ignores what close itself reports.
    closing_ = true;
    port_.close();
    port_.clearError();
    closing_ = false;
}

bool QtSerialLink::isOpen() const
{
    return port_.isOpen();
}

void QtSerialLink::write(const QByteArray &bytes)
{
    if (port_.isOpen())
        port_.write(bytes);
}

void QtSerialLink::clearOutput()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Output);
}

std::uint32_t QtSerialLink::read(std::uint8_t *dst, std::uint32_t max)
{
    const qint64 n = port_.read(reinterpret_cast<char *>(dst), qint64(max));
    // A read error (−1) is reported as zero bytes.
    return n > 0 ? std::uint32_t(n) : 0;
}

std::uint32_t QtSerialLink::bytesAvailable() const
{
    // A closed port reports nothing available.
    return port_.isOpen() ? std::uint32_t(port_.bytesAvailable()) : 0;
}

void QtSerialLink::onError(QSerialPort::SerialPortError e)
{
    // NoError notifications and errors raised during a deliberate close produce no event.
    if (e == QSerialPort::NoError || closing_)
        return;
    // A vanished adapter or a hung-up line ends the session; the rest is only
    // worth a log line.
    const bool sessionLost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
                             e == QSerialPort::DeviceNotFoundError;
    WriteDebugLog(QStringLiteral("%1: %2").arg(port_.portName(), port_.errorString()), 1);
    port_.clearError();
    // The error is cleared before emitting, so a handler that reopens or closes the port starts
    // from a clear error state.
    emitEvent(sessionLost ? Event::Closed : Event::Error);
}

} // namespace sirmon
