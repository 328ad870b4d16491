/*
 * Adapts the link opener and the device operations to the stress window's StressDevice interface.
 * Questions about the link's state read the opener's link, while streaming, collection, recording
 * transfer and power-off pass on to the device operations. Both are held by reference, so they
 * must outlive this object, which keeps no state of its own.
 */
#include "stress/linkstressdevice.h"

#include "core/settingsglobals.h"
#include "recorder/commandtable.h"
#include "recorder/recorderlink.h"
#include "recorder/seriallink.h"

namespace sirmon {

LinkStressDevice::LinkStressDevice(LinkOpener &opener, DeviceOperations &operations)
    : m_opener(opener), m_operations(operations)
{
}

bool LinkStressDevice::connectDevice()
{
    return m_opener.connectDevice();
}

bool LinkStressDevice::connected() const
{
    return m_opener.link().recorderStatus.connected != 0;
}

bool LinkStressDevice::newProtocol() const
{
    return m_opener.newProtocol;
}

void LinkStressDevice::startExerciseStreaming()
{
    m_operations.startExerciseStreaming();
}

void LinkStressDevice::stopStreaming()
{
    m_operations.stopStreaming();
}

void LinkStressDevice::startDeviceCollection()
{
    m_operations.startDeviceCollection();
}

void LinkStressDevice::sendStatusQuery()
{
    m_opener.link().sendCommandByIndex(CmdStatus, true);
}

bool LinkStressDevice::receiveRecording()
{
    return m_operations.receiveRecording();
}

const std::uint8_t *LinkStressDevice::recordingBuffer() const
{
    return m_operations.recordingBuffer.data();
}

void LinkStressDevice::powerOffDevice()
{
    m_operations.powerOffDevice();
}

void LinkStressDevice::resetRtpDecoder()
{
    m_opener.link().resetRtpDecoder();
}

// The link counts as alive only while linkUp is set and, over Bluetooth, while the opener still
// reports it open; over infrared the flag alone decides.
bool LinkStressDevice::linkAlive() const
{
    if (!m_opener.link().linkUp)
        return false;
    return !UseBluetooth || LinkOpener::linkIsOpen();
}

void LinkStressDevice::reportLinkLost()
{
    m_opener.linkDropped();
}

// The opener is reached through a const_cast because this method is const. No serial object, or a
// closed one, counts as closed.
bool LinkStressDevice::infraredClosed() const
{
    SerialLink *serial = const_cast<LinkOpener &>(m_opener).serial();
    return UseBluetooth || !serial || !serial->isOpen();
}

} // namespace sirmon
