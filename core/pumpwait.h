// The one way to wait while window messages keep being handled.
#pragma once
#include "core/timerinterval.h"
#include <cstdint>
#include <functional>

class QObject;

namespace sirmon {

// Waits `ms` milliseconds on a steady clock while the event loop keeps running,
// so timers, sockets and posted events are handled meanwhile (re-entrancy is
// intended: device waits rely on it).
void pumpFor(int ms);

// What a wait does with the user's clicks and keys meanwhile.
enum class PumpInput
{
    Handle,  // handled as usual
    // The program is busy: clicks, keys and shortcuts from the window system
    // go nowhere, as under a modal window; the windows still paint. A close
    // request from the window system is never held: it reaches its window at
    // once, so the user can always end the program.
    Hold,
};

// Whether the window that `receiver` is still takes the user's input while a
// wait holds it (the busy window with its cancel). Asked with the window an
// event from the window system is for.
using InputTaker = std::function<bool(const QObject *receiver)>;

// Waits until `done()` is true or `ms` milliseconds have passed, handling
// events meanwhile. Returns the last value of `done()`. The thread sleeps
// between events; `done()` is asked again at least every 10 ms. A window
// opened inside the wait (a question) takes its input as usual.
bool pumpUntil(const std::function<bool()> &done, int ms, PumpInput input = PumpInput::Handle,
               const InputTaker &takesInput = {});

// The program is ending (the session's close signal): every wait under way
// returns now and every later one at once, so that whatever waited unwinds to
// the main loop and the program ends in order. Loops that would ask or try
// again stop when programEnding() is true.
void endAllWaits();
bool programEnding();
// Waits wait again (a test that ended them, a program that goes on).
void resumeWaits();

} // namespace sirmon
