/*
 * Drives the ergometer line through a borrowed QSerialPort. open sets 8 data bits, no parity, one
 * stop bit and no flow control at the given baud rate, then drops pending input. Reads and writes
 * go straight to the port. The port's readyRead and errorOccurred signals reach the onDataReady
 * and onError callbacks, when those are set.
 */
#include "stress/qt/qtergoport.h"

#include "core/debuglog.h"

#include <QSerialPort>

namespace sirmon {

QtErgoPort::QtErgoPort(QSerialPort *port, QObject *parent) : QObject(parent), m_port(port)
{
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        if (onDataReady)
            onDataReady();
    });
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Only a failing line counts; a refused open is the opener's answer.
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || e == QSerialPort::OpenError
            || e == QSerialPort::DeviceNotFoundError || e == QSerialPort::PermissionError || !m_port->isOpen())
            return;
        // The text is taken before clearError resets the port's error state, so onError gets this
        // failure's message and the next error signal starts fresh.
        const QString text = m_port->errorString();
        m_port->clearError();
        if (onError)
            onError(text);
    });
}

bool QtErgoPort::open(const QString &name, int baud)
{
    if (m_port->isOpen())
        m_port->close();
    m_port->setPortName(name);
    m_port->setBaudRate(baud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // On failure the reason is logged and the error cleared, so the caller sees only false and the
    // next open attempt starts without the old error.
    if (!m_port->open(QIODevice::ReadWrite)) {
        writeDebugLog(QStringLiteral("ergometer port %1 not opened: %2").arg(name, m_port->errorString()), 0);
        m_port->clearError();
        return false;
    }
    // What waits in the line was sent to an earlier session (late answers
    // after its close): a new one starts without it.
    m_port->clear(QSerialPort::Input);
    return true;
}

void QtErgoPort::close()
{
    if (m_port->isOpen())
        m_port->close();
}

bool QtErgoPort::isOpen() const
{
    return m_port->isOpen();
}

qint64 QtErgoPort::write(const QByteArray &bytes)
{
    const qint64 n = m_port->write(bytes);
    // flush sends the bytes now instead of waiting for the event loop; the count returned is what
    // write accepted, or -1 when the write failed.
    m_port->flush();
    return n;
}

QByteArray QtErgoPort::read(qint64 maxBytes)
{
    return m_port->read(maxBytes);
}

qint64 QtErgoPort::bytesAvailable() const
{
    return m_port->bytesAvailable();
}

bool QtErgoPort::waitForReadyRead(int ms)
{
    // A closed port answers false at once instead of blocking for `ms`.
    return m_port->isOpen() && m_port->waitForReadyRead(ms);
}

} // namespace sirmon
