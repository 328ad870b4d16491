// Keeps the screen saver off while a live ECG runs.
#pragma once
#include <QString>
#include <memory>

namespace sirmon {

class ScreenSaverInhibitor
{
public:
    virtual ~ScreenSaverInhibitor() = default;
    // Idempotent: inhibiting twice holds one inhibition.
    virtual void inhibit(const QString &reason) = 0;
    virtual void uninhibit() = 0;
    virtual bool active() const = 0;
};

// The desktop's org.freedesktop.ScreenSaver service on the session bus; does
// nothing (but still reports what was asked) when there is no session bus or
// no such service.
std::unique_ptr<ScreenSaverInhibitor> makeDbusScreenSaverInhibitor(const QString &application);

} // namespace sirmon
