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
    return m_opener.ConnectDevice();
}

int LinkRealtimeDevice::deviceType() const
{
    return m_opener.DeviceType;
}

bool LinkRealtimeDevice::newProtocol() const
{
    return m_opener.NewProtocol;
}

void LinkRealtimeDevice::startStreaming()
{
    m_operations.StartStreaming();
}

void LinkRealtimeDevice::stopStreaming()
{
    m_operations.StopStreaming();
}

void LinkRealtimeDevice::startDeviceCollection()
{
    m_operations.StartDeviceCollection();
}

void LinkRealtimeDevice::sendStatusQuery()
{
    // Queued, so that the reply's state field reaches the status record.
    m_opener.link().sendCommandByIndex(CmdStatus, true);
}

bool LinkRealtimeDevice::blockOn()
{
    return m_operations.BlockOn();
}

bool LinkRealtimeDevice::blockOff()
{
    return m_operations.BlockOff();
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
    // A serial line's hang-up clears LinkUp itself; the Bluetooth library
    // only shows the loss in its open state.
    if (!m_opener.link().LinkUp)
        return false;
    return !UseBluetooth || LinkOpener::linkIsOpen();
}

} // namespace sirmon
