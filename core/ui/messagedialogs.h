// The widget side of the dialog layer: message dialogs on QMessageBox.
#pragma once
#include "core/dialogs.h"

namespace sirmon {

// Shows `request` modally and returns its modal result; a timed request
// closes with DialogResult::No when its seconds run out, also without a No button.
int showMessageBoxDialog(const DialogRequest &request);

// Makes showMessageBoxDialog the program's dialog handler.
void installWidgetDialogHandler();

} // namespace sirmon
