// The stress window's recorder in the program: the link open and the main
// window's device operations behind the window's interface.
#pragma once
#include "recorder/deviceoperations.h"
#include "recorder/linkopen.h"
#include "stress/stressdevice.h"

namespace sirmon {

class LinkStressDevice : public StressDevice
{
public:
    LinkStressDevice(LinkOpener &opener, DeviceOperations &operations);

    bool connectDevice() override;
    bool connected() const override;
    bool newProtocol() const override;
    void startExerciseStreaming() override;
    void stopStreaming() override;
    void startDeviceCollection() override;
    void sendStatusQuery() override;
    bool receiveRecording() override;
    const std::uint8_t *recordingBuffer() const override;
    void powerOffDevice() override;
    void resetRtpDecoder() override;
    bool linkAlive() const override;
    void reportLinkLost() override;
    bool infraredClosed() const override;

private:
    LinkOpener &m_opener;
    DeviceOperations &m_operations;
};

} // namespace sirmon
