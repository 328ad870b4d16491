// What the real-time window asks of the recorder link and the main window.
// The program wires the link-open and device operations in; tests a recorder
// of calls or the simulated recorder.
#pragma once

namespace sirmon {

class RealtimeDevice
{
public:
    virtual ~RealtimeDevice() = default;
    // Opens the link when it is down; false when the recorder cannot be reached.
    virtual bool connectDevice() = 0;
    virtual int deviceType() const = 0;
    virtual bool newProtocol() const = 0;
    virtual void startStreaming() = 0;          // AT.MON1
    virtual void stopStreaming() = 0;           // AT.MON0
    // AT.MON2; the implementation then calls the window's
    // deviceCollectionStarted() when the recorder is streaming.
    virtual void startDeviceCollection() = 0;
    virtual void sendStatusQuery() = 0;         // AT.ST
    virtual bool blockOn() { return true; }
    virtual bool blockOff() { return true; }
    // Stores the raw ring as a recording of `kind` (31 after a raw collection);
    // true when stored.
    virtual bool storeRawRecording(int kind) = 0;
    // The main window's GDT timer runs again once the window is left.
    virtual void resumeGdtTimer() {}
    // False once the link to the recorder has fallen.
    virtual bool linkAlive() const { return true; }
};

// A stored recording's review, printing and rendering: no recorder behind
// the window, nothing connects or streams.
class NoRecorderDevice : public RealtimeDevice
{
public:
    bool connectDevice() override { return false; }
    int deviceType() const override { return 0; }
    bool newProtocol() const override { return false; }
    void startStreaming() override {}
    void stopStreaming() override {}
    void startDeviceCollection() override {}
    void sendStatusQuery() override {}
    bool storeRawRecording(int) override { return false; }
};

} // namespace sirmon
