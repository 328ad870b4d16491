// The recorder's command texts by index; the index, not the text, names a
// command in the pending list (3 and 12 send the same text).
#pragma once
#include <array>
#include <string_view>

namespace sirmon {

inline constexpr std::array<std::string_view, 22> CommandTable = {
    "AT.ST",     "AT.E",     "AT.E",      "AT.MON1",   "AT.MON0",        "AT.MON2",
    "AT.MON3",   "AT.MON4",  "AT.OFF",    "AT.UDATA",  "AT.GET",         "AT.DIR",
    "AT.MON1",   "AT.ABORT", "AT.MON1",   "AT.VER",    "AT.UPLOAD",      "AT.TRANSFEROK",
    "",          "",         "",          "AT.SETUSER"};

enum CommandIndex : int {
    CmdStatus = 0,
    CmdMonitorStart = 3,
    CmdMonitorStop = 4,
    CmdCollect = 5,
    CmdOff = 8,
    CmdUserData = 9,
    CmdGet = 10,
    CmdDir = 11,
    CmdStressMonitorStart = 12,
    CmdUpload = 16,
    CmdTransferOk = 17,
    CmdSetUser = 21,
};

} // namespace sirmon
