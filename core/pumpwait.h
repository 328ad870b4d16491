// The one way to wait while window messages keep being handled.
#pragma once
#include "core/timerinterval.h"
#include <cstdint>
#include <functional>

namespace sirmon {

// Waits `ms` milliseconds on a steady clock while the event loop keeps running,
// so timers, sockets and posted events are handled meanwhile (re-entrancy is
// intended: device waits rely on it).
void pumpFor(int ms);

// What a wait does with the user's clicks and keys meanwhile.
enum class PumpInput
{
    Handle,  // handled as usual
    Hold,    // kept for after the wait; the windows still paint
};

// Waits until `done()` is true or `ms` milliseconds have passed, handling
// events meanwhile. Returns the last value of `done()`. The thread sleeps
// between events; `done()` is asked again at least every 10 ms.
bool pumpUntil(const std::function<bool()> &done, int ms, PumpInput input = PumpInput::Handle);

// The program is ending (the session's close signal): every wait under way
// returns now and every later one at once, so that whatever waited unwinds to
// the main loop and the program ends in order. Loops that would ask or try
// again stop when programEnding() is true.
void endAllWaits();
bool programEnding();
// Waits wait again (a test that ended them, a program that goes on).
void resumeWaits();

} // namespace sirmon
