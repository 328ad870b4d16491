// The program's one beep: a refused key or action; tests listen through the hook.
#pragma once
#include <functional>

namespace sirmon {

void systemBeep();
// Replaces what systemBeep() does (the system's beep when empty); returns the previous hook.
std::function<void()> setBeepHook(std::function<void()> hook);

} // namespace sirmon
