// The program a practice installs: no hooks, whatever its environment says.
#include "sirmon/programhooks.h"

namespace sirmon {

void programHooksAtStart(QApplication &) {}
void programHooksSeams(MainWindowSeams &) {}
void programHooksAtEventLoop(QWidget *) {}
void programHooksAtEnd(QApplication &) {}

} // namespace sirmon
