// The infrared recorder's serial line (an IrDA dongle seen as a serial port,
// since Linux offers no IrDA sockets): opened, written and read on the
// user-interface thread. The program uses a serial port; tests a pty.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace sirmon {

class SerialLink {
public:
    enum class Event { Opened, DataReady, Closed, Error };

    virtual ~SerialLink() = default;
    // 115200 8N1 without flow control. False when the port cannot be opened.
    virtual bool open(const QString &portName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Drops what was written and not yet sent.
    virtual void clearOutput() = 0;
    // Reads at most `max` bytes of what arrived; the rest stays in the port.
    virtual std::uint32_t read(std::uint8_t *dst, std::uint32_t max) = 0;
    virtual std::uint32_t bytesAvailable() const = 0;
    // Port events: Closed for a hang-up or a resource or read error, Error
    // for any other error.
    void setEventHandler(std::function<void(Event)> handler) { m_handler = std::move(handler); }

protected:
    void emitEvent(Event e)
    {
        if (m_handler)
            m_handler(e);
    }

private:
    std::function<void(Event)> m_handler;
};

} // namespace sirmon
