// SIGTERM, SIGINT, SIGHUP and SIGQUIT (logout, `kill`, Ctrl+C, a closed
// terminal or dropped remote session, Ctrl+\) turned into one call on the
// user-interface thread, so that the program ends through its own close.
#pragma once
#include <functional>

namespace sirmon {

// From now on the first of these signals runs `onClose` once from the event
// loop; later ones are ignored while the close runs. False when the signals
// could not be taken over (they keep their default action then).
bool installCloseSignals(std::function<void()> onClose);
// The signals get their default action back.
void removeCloseSignals();
// The program is ending in order (windows, link, database, log): a later
// signal would cut that short, so from now on all of them are ignored.
void ignoreCloseSignals();

} // namespace sirmon
