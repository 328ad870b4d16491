#include "recorder/linkrealtimedevice.h"

#include "core/settingsglobals.h"
#include "recorder/commandtable.h"
#include "recorder/recorderlink.h"

namespace sirmon {

LinkRealtimeDevice::LinkRealtimeDevice(LinkOpener &opener, DeviceOperations &operations, DeviceHost *host)
    : m_opener(opener), m_operations(operations), m_host(host)
{
}

bool LinkRealtimeDevice::connectDevice()
{
    return m_opener.connectDevice();
}

int LinkRealtimeDevice::deviceType() const
{
    return m_opener.deviceType;
}

bool LinkRealtimeDevice::newProtocol() const
{
    return m_opener.newProtocol;
}

void LinkRealtimeDevice::startStreaming()
{
    m_operations.startStreaming();
}

void LinkRealtimeDevice::stopStreaming()
{
    m_operations.stopStreaming();
}

void LinkRealtimeDevice::startDeviceCollection()
{
    m_operations.startDeviceCollection();
}

void LinkRealtimeDevice::sendStatusQuery()
{
    // Queued, so that the reply's state field reaches the status record.
    m_opener.link().sendCommandByIndex(CmdStatus, true);
}

bool LinkRealtimeDevice::blockOn()
{
    return m_operations.blockOn();
}

bool LinkRealtimeDevice::blockOff()
{
    return m_operations.blockOff();
}

bool LinkRealtimeDevice::storeRawRecording(int kind)
{
    return m_store ? m_store(kind) : false;
}

void LinkRealtimeDevice::resumeGdtTimer()
{
    if (m_host)
        m_host->setGdtTimer(true);
}

bool LinkRealtimeDevice::linkAlive() const
{
    // A serial line's hang-up clears linkUp itself; the Bluetooth library
    // only shows the loss in its open state.
    if (!m_opener.link().linkUp)
        return false;
    return !UseBluetooth || LinkOpener::linkIsOpen();
}

} // namespace sirmon
