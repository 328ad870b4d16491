// The debug log: one line per call (tick, TAB, text, CR LF), safe from any thread.
#pragma once
#include <QString>

namespace sirmon {

void OpenDebugLog();
void CloseDebugLog();
// Writes when the log is open and `level` <= LogLevel. Never throws: a failed
// write closes the log instead of ending the program.
void WriteDebugLog(const QString &text, int level = 0);

} // namespace sirmon
