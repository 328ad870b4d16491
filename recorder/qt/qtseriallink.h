// The infrared recorder's serial line over QSerialPort, on the
// user-interface thread.
#pragma once
#include "recorder/seriallink.h"

#include <QObject>
#include <QSerialPort>

namespace sirmon {

// A QObject so the port's signals can reach this object's lambdas and slots; events leave through
// SerialLink's handler.
class QtSerialLink : public QObject, public SerialLink
{
    Q_OBJECT
public:
    explicit QtSerialLink(QObject *parent = nullptr);
    ~QtSerialLink() override;

    bool open(const QString &portName) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray &bytes) override;
    void clearOutput() override;
    std::uint32_t read(std::uint8_t *dst, std::uint32_t max) override;
    std::uint32_t bytesAvailable() const override;

    QSerialPort &port() { return m_port; }

private:
    void onError(QSerialPort::SerialPortError e);

    QSerialPort m_port;
    // True only while this object closes the port; onError then stays silent.
    bool m_closing = false;
};

} // namespace sirmon
