#include "recorder/realtimeglobals.h"

#include <memory>

namespace sirmon {

bool RealtimeWindowActive = false;
bool ChestLeadsShown = false;
bool RBeep = false;
bool TypeSwitchChosen = false;

SignalPath &realtimeSignalPath()
{
    // About 7.6 MB: on the heap, made once.
    static const std::unique_ptr<SignalPath> path = std::make_unique<SignalPath>();
    return *path;
}

} // namespace sirmon
