#include "core/debuglog.h"

namespace sirmon {

void OpenDebugLog() {}
void CloseDebugLog() {}
void WriteDebugLog(const QString &, int) {}

} // namespace sirmon
