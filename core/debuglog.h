// The debug log: one line per call (tick, TAB, text, CR LF), safe from any thread.
#pragma once
#include <QString>
#include <functional>

namespace sirmon {

// Creates (or empties) ProgramDir + "vstlog" + yyyymmddhhnn + ".log" and sets
// LogOpen. A failure leaves LogOpen false; nothing is thrown.
void openDebugLog();
// Clears LogOpen and closes the file; harmless when it was never opened.
void closeDebugLog();
// Writes when the log is open and `level` <= LogLevel. Never throws: a failed
// write (disk full) closes the log instead of ending the program, because the
// link worker writes here too and nobody could catch it there.
void writeDebugLog(const QString &text, int level = 0);

// Path of the log file opened last ("" before the first open).
QString debugLogPath();

// Test seam: when set and it answers true, the next write counts as failed.
void setDebugLogWriteFault(std::function<bool()> fault);

} // namespace sirmon
