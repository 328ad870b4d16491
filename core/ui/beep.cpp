/*
 * systemBeep runs the hook held in a function-local static when one is set, and otherwise asks
 * QApplication for the system beep.
 */
#include "core/ui/beep.h"

#include <QApplication>

namespace sirmon {

namespace {
std::function<void()> &hook()
{
    static std::function<void()> h;
    return h;
}
} // namespace

void systemBeep()
{
    if (hook())
        hook()();
    else
        QApplication::beep();
}

std::function<void()> setBeepHook(std::function<void()> h)
{
    // The old hook is moved out first, so the caller can restore it later.
    std::function<void()> old = std::move(hook());
    hook() = std::move(h);
    return old;
}

} // namespace sirmon
