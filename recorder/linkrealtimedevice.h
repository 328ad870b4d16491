// The real-time window's recorder in the program: the link open and the main
// window's device operations behind the window's interface. Window-free; the
// window's reaction to a collection start reaches it through the device host.
#pragma once
#include "recorder/deviceoperations.h"
#include "recorder/linkopen.h"
#include "recorder/realtimedevice.h"

#include <functional>

namespace sirmon {

class LinkRealtimeDevice : public RealtimeDevice
{
public:
    // `host` may be null: nothing then resumes the GDT timer.
    LinkRealtimeDevice(LinkOpener &opener, DeviceOperations &operations, DeviceHost *host = nullptr);

    bool connectDevice() override;
    int deviceType() const override;
    bool newProtocol() const override;
    void startStreaming() override;
    void stopStreaming() override;
    void startDeviceCollection() override;
    void sendStatusQuery() override;
    bool blockOn() override;
    bool blockOff() override;
    bool storeRawRecording(int kind) override;
    void resumeGdtTimer() override;
    bool linkAlive() const override;

    // Where the raw ring is stored after a raw collection; without one
    // nothing is stored and the window keeps the recording for the user.
    void setRawStore(std::function<bool(int kind)> store) { m_store = std::move(store); }

private:
    LinkOpener &m_opener;
    DeviceOperations &m_operations;
    DeviceHost *m_host;
    std::function<bool(int)> m_store;
};

} // namespace sirmon
