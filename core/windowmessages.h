// The main window's private messages: posted as QEvent types numbered like the
// messages, with their two parameters.
#pragma once
#include "core/startup.h"

#include <QCoreApplication>
#include <QEvent>

namespace sirmon {

// WM_STARTUPDONE (2028) and WM_FIRSTRUN (2032) come with the start.
inline constexpr int WM_DEFAULT2024 = 2024;      // default handling only
inline constexpr int WM_DEFAULT2025 = 2025;      // default handling only
inline constexpr int WM_OLDFAMILYREPLY = 2027;
inline constexpr int WM_ASKPOWEROFF = 2031;
// The preferences dialog of a first run turns to its language page.
inline constexpr int WM_LANGUAGEPAGE = 2033;
// The stress window's own: the recovery stage has lasted its interval, a
// blood-pressure reading runs.
inline constexpr int WM_RECOVERYELAPSED = 2034;
inline constexpr int WM_BPINPROGRESS = 2035;
inline constexpr int WM_STARTREALTIME = 2038;
inline constexpr int WM_LINKSTATE = 2124;

class WindowMessageEvent : public QEvent
{
public:
    WindowMessageEvent(int message, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(QEvent::Type(message)), wParam(wParam), lParam(lParam)
    {
    }
    const qintptr wParam;
    const qintptr lParam;
};

// Queues `message` for `receiver` (any thread); it is handled on the
// receiver's thread once the event loop gets to it.
inline void postWindowMessage(QObject *receiver, int message, qintptr wParam = 0, qintptr lParam = 0)
{
    QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, wParam, lParam));
}

} // namespace sirmon
