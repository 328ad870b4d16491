// Where command bytes go: the Bluetooth link library or the serial port.
#pragma once
#include <QByteArray>

namespace sirmon {

class LinkTransport {
public:
    virtual ~LinkTransport() = default;
    // Whether a link is there to take bytes at all.
    virtual bool isUp() const = 0;
    // Hands the bytes over; never confirmed.
    virtual void send(const QByteArray &bytes) = 0;
};

} // namespace sirmon
