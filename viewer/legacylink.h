// The older recorder family's command link as the viewer's reference
// hand-over uses it. The viewer sits above the link code, so the main window
// binds this to its frame link; where no such link exists the binding fails
// every command and the caller falls back to reconnecting.
#pragma once
#include <QByteArray>
#include <QtGlobal>
#include "recorder/legacyuserstate.h"

namespace sirmon {

class LegacyLink
{
public:
    virtual ~LegacyLink() = default;
    // Sends `cmd` with `data` and waits for its acknowledgement: up to `tryMs`
    // per attempt, attempts repeated until `totalMs` have passed. True only
    // when an acknowledgement arrived and it was positive.
    virtual bool sendCommandWait(int totalMs, int tryMs, quint8 cmd, const QByteArray &data) = 0;
    // The user slots as the recorder last reported them.
    virtual LegacyUserState legacyUserState() const = 0;
};

} // namespace sirmon
