// The older recorder family's user state, as the status window shows it.
// Filled by that family's frames; unknown until a reply came.
#pragma once
#include <QByteArray>

namespace sirmon {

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
