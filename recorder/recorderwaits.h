// The fixed waits on the recorder, in milliseconds, in one place.
#pragma once

namespace sirmon {

struct RecorderWaits {
    int sendingMs = 200;     // for "SENDING" after AT.GET
    int statusMs = 2000;     // for the reply to AT.ST
    int userDataMs = 1000;   // for the reply to AT.UDATA
    int dirLine0Ms = 400;    // for the first directory line after AT.DIR
    int dirLineMs = 300;     // for each further line: the most the recorder may stay silent
};

} // namespace sirmon
