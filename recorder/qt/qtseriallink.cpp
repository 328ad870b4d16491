/*
 * Wraps a QSerialPort in the SerialLink interface. open sets 115200 baud, 8N1 and no flow control.
 * Port signals become link events: readyRead as DataReady, and errors as Closed or Error.
 * m_closing silences the error reports raised while this object is closing the port.
 */
#include "recorder/qt/qtseriallink.h"

#include "core/debuglog.h"

namespace sirmon {

QtSerialLink::QtSerialLink(QObject *parent) : QObject(parent)
{
    m_port.setObjectName(QStringLiteral("irda1"));
    connect(&m_port, &QSerialPort::readyRead, this, [this] { emitEvent(Event::DataReady); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialLink::onError);
}

QtSerialLink::~QtSerialLink()
{
    // Closing from here must not reach a handler whose owner is going away.
    setEventHandler({});
    // Set and never cleared here, so error signals from the final close are ignored.
    m_closing = true;
    m_port.close();
}

bool QtSerialLink::open(const QString &portName)
{
    // An open port is closed first, so open can switch to another port name.
    if (m_port.isOpen())
        close();
    m_port.setPortName(portName);
    m_port.setBaudRate(QSerialPort::Baud115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        writeDebugLog(QStringLiteral("%1 not opened: %2").arg(portName, m_port.errorString()), 0);
        // The failed open's error is cleared so it does not linger; no event is sent for the
        // failure.
        m_port.clearError();
        return false;
    }
    emitEvent(Event::Opened);
    return true;
}

void QtSerialLink::close()
{
    if (!m_port.isOpen())
        return;
    m_closing = true;
    m_port.close();
    m_port.clearError();
    // Reset after the close, so errors on a later open port are reported again.
    m_closing = false;
}

bool QtSerialLink::isOpen() const
{
    return m_port.isOpen();
}

void QtSerialLink::write(const QByteArray &bytes)
{
    if (m_port.isOpen())
        m_port.write(bytes);
}

void QtSerialLink::clearOutput()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

std::uint32_t QtSerialLink::read(std::uint8_t *dst, std::uint32_t max)
{
    const qint64 n = m_port.read(reinterpret_cast<char *>(dst), qint64(max));
    // A read error (-1) and an empty read both give 0.
    return n > 0 ? std::uint32_t(n) : 0;
}

std::uint32_t QtSerialLink::bytesAvailable() const
{
    return m_port.isOpen() ? std::uint32_t(m_port.bytesAvailable()) : 0;
}

void QtSerialLink::onError(QSerialPort::SerialPortError e)
{
    // NoError is what clearError reports, including the call below, so it never produces an event.
    if (e == QSerialPort::NoError || m_closing)
        return;
    // A vanished adapter or a hung-up line ends the session; the rest is only
    // worth a log line.
    const bool sessionLost = e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
                             e == QSerialPort::DeviceNotFoundError;
    writeDebugLog(QStringLiteral("%1: %2").arg(m_port.portName(), m_port.errorString()), 1);
    m_port.clearError();
    // Only after logging and clearing does the event go out; a Closed event tells the owner the
    // session has ended.
    emitEvent(sessionLost ? Event::Closed : Event::Error);
}

} // namespace sirmon
