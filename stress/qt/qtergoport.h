// The ergometer's port on a QSerialPort (the main window's ErgoComPort).
#pragma once
#include "stress/ergoport.h"

#include <QObject>

class QSerialPort;

namespace sirmon {

class QtErgoPort : public QObject, public ErgoLine
{
    Q_OBJECT
public:
    // `port` is not owned; it outlives this object.
    explicit QtErgoPort(QSerialPort *port, QObject *parent = nullptr);

    bool open(const QString &name, int baud) override;
    void close() override;
    bool isOpen() const override;
    qint64 write(const QByteArray &bytes) override;
    QByteArray read(qint64 maxBytes) override;
    qint64 bytesAvailable() const override;
    bool waitForReadyRead(int ms) override;
    QSerialPort *serialPort() const { return m_port; }

private:
    QSerialPort *m_port;
};

} // namespace sirmon
