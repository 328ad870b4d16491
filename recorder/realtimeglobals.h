// State the real-time window shares with the main window and the viewers.
#pragma once
#include "recorder/signalpath.h"

namespace sirmon {

// The real-time window takes AppEvent::EcgData.
extern bool RealtimeWindowActive;
// V1, V3, V4 or V6 is among the shown leads.
extern bool ChestLeadsShown;
// The user set the recorder-type switch by hand (cleared while the link is down).
extern bool TypeSwitchChosen;
// The beat-tone choice, kept for the session ([Real] RBeep).
extern bool RBeep;

// The rings of the real-time module, shared by every real-time window and the
// stored-recording viewers.
SignalPath &realtimeSignalPath();

} // namespace sirmon
