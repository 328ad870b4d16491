// What the stress window asks of the recorder link and the main window's
// device operations. The program wires the link in; tests a recorder of calls
// or the simulated recorder.
#pragma once
#include <cstdint>

namespace sirmon {

class StressDevice
{
public:
    virtual ~StressDevice() = default;
    // Opens the link when it is down; false when the recorder cannot be reached.
    virtual bool connectDevice() = 0;
    // The recorder answered its status (RecorderState.Connected).
    virtual bool connected() const = 0;
    virtual bool newProtocol() const = 0;
    virtual void startExerciseStreaming() = 0;   // AT.MON1, command 12
    virtual void stopStreaming() = 0;            // AT.MON0
    virtual void startDeviceCollection() = 0;    // AT.MON2
    virtual void sendStatusQuery() = 0;          // AT.ST, queued
    // AT.GET into the recording buffer; false when the transfer failed.
    virtual bool receiveRecording() = 0;
    // The 65,536 bytes of the recording buffer.
    virtual const std::uint8_t *recordingBuffer() const = 0;
    virtual void powerOffDevice() = 0;
    virtual void resetRtpDecoder() = 0;
    // False once the link to the recorder has fallen.
    virtual bool linkAlive() const { return true; }
    // The link fell without anyone being told: run the link-down steps
    // (status, the main window's message, the stress window's reconnect).
    virtual void reportLinkLost() {}
    // The infrared socket is closed again after a drop (always so over Bluetooth).
    virtual bool infraredClosed() const { return true; }
};

} // namespace sirmon
