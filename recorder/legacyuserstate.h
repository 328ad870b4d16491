// The older recorder family's user state, as the status window shows it.
// Filled by that family's frames; unknown until a reply came.
#pragma once
#include <QByteArray>

namespace sirmon {

// A user slot's mode when the slot holds no user.
constexpr int EmptyUserSlot = 255;

struct LegacyUserState
{
    bool known = false;
    int user1Mode = 0;
    int user1Count = 0;     // 255: none
    int user2Mode = 0;
    int user2Count = 0;     // 255: none
    QByteArray lastReply;   // the last reply's eight data bytes
};

} // namespace sirmon
