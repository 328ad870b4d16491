// What the recorder link does to windows, behind one interface: the program
// forwards to its windows, tests record the calls. Called on the user-interface
// thread only.
#pragma once
#include "core/appevents.h"

#include <QByteArray>
#include <cstdint>

namespace sirmon {

class RecorderWindowEffects {
public:
    virtual ~RecorderWindowEffects() = default;

    // "Packet dropped" in panel 2 of the main window's status bar.
    virtual void showPacketDropped() {}
    virtual bool realtimeWindowExists() const { return false; }
    virtual bool stressWindowExists() const { return false; }
    virtual void postToRealtimeWindow(QEvent::Type message) {}
    virtual void postToStressWindow(QEvent::Type message) {}
    // The real-time window's normalizeRecording, run when its streaming stops.
    virtual void normalizeRecording() {}
    // The stress window's second gauge: one step (modulo 32) per 100 packets.
    virtual void advanceStressGauge() {}
    virtual bool rawDumpChecked() const { return false; }
    virtual void appendRawDump(const std::int32_t *frame9) {}
    // End of collection in the stress window: first gauge blue, its maximum
    // its position + 100, refreshed, its text hidden.
    virtual void stressAnalysisStarted() {}
    // The hourglass while the program waits for the recorder.
    virtual void setBusyCursor(bool busy) {}
    // The older family: a frame went out (the debug memo shows it when its
    // "dump" box is checked), the status bar shows the state anew, and the
    // recorder ended its analysis with `result` (0: success).
    virtual void legacyFrameSent(const QByteArray &frame) {}
    virtual void legacyStatusChanged() {}
    virtual void legacyAnalysisEnded(std::uint8_t result) {}
};

} // namespace sirmon
