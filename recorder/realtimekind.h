#pragma once

namespace sirmon {

// Which start asked for a real-time measurement. Passed along explicitly:
// the buttons' object names are language-file keys and decide nothing.
enum class RealtimeKind {
    // The real-time button, the GDT request, the older family's restart.
    Ordinary,
    // A start request naming the screening start; the program offers no
    // screening measurement, so it runs as an ordinary one.
    Screening,
    // The server-measurement button after its lookup: what is stored is
    // uploaded to the measurement server.
    Server,
};

} // namespace sirmon
