// The program's own events, posted through the event loop, each with its
// number, and the one value some of them carry.
#pragma once
#include <QCoreApplication>
#include <QEvent>

namespace sirmon {

// One list, so that no two events share a number. Every type is a
// QEvent::Type: receivers compare e->type() with it directly.
namespace AppEvent {
// Handled by default only.
inline constexpr QEvent::Type Reserved2024 = QEvent::Type(2024);
inline constexpr QEvent::Type Reserved2025 = QEvent::Type(2025);
// The real-time and stress windows: whole blocks of input are waiting.
inline constexpr QEvent::Type EcgData = QEvent::Type(2026);
inline constexpr QEvent::Type OldFamilyReply = QEvent::Type(2027);
// The start went through; the main window opens its database and lists.
inline constexpr QEvent::Type StartupDone = QEvent::Type(2028);
// The firmware update window: value = percent of the module written.
inline constexpr QEvent::Type FlashProgress = QEvent::Type(2029);
// The real-time window: the stream has ended and the recorder's analysis is
// waited for.
inline constexpr QEvent::Type AnalysisStart = QEvent::Type(2030);
inline constexpr QEvent::Type AskPowerOff = QEvent::Type(2031);
// The start of a first run: the preferences come first.
inline constexpr QEvent::Type FirstRun = QEvent::Type(2032);
// The preferences dialog of a first run turns to its language page.
inline constexpr QEvent::Type LanguagePage = QEvent::Type(2033);
// The stress window: the recovery stage has lasted its interval, a
// blood-pressure reading runs.
inline constexpr QEvent::Type RecoveryElapsed = QEvent::Type(2034);
inline constexpr QEvent::Type BpInProgress = QEvent::Type(2035);
// The stress window: the ergometer's link is to be opened again.
inline constexpr QEvent::Type ErgoReconnect = QEvent::Type(2036);
// The main window: value 1 when the RUV button asked for it.
inline constexpr QEvent::Type StartRealtime = QEvent::Type(2038);
inline constexpr QEvent::Type LinkState = QEvent::Type(2124);
} // namespace AppEvent

// An event of the list above with its value (0 when it carries none).
class ValueEvent : public QEvent
{
public:
    explicit ValueEvent(QEvent::Type type, qintptr value = 0) : QEvent(type), value(value) {}
    const qintptr value;
};

// Queues `type` for `receiver` (any thread); it is handled on the
// receiver's thread once the event loop gets to it.
inline void postAppEvent(QObject *receiver, QEvent::Type type, qintptr value = 0)
{
    QCoreApplication::postEvent(receiver, new ValueEvent(type, value));
}

} // namespace sirmon
