// The stress windows' controls as the language file knows them.
#pragma once
#include <QStringList>

class QWidget;

namespace sirmon {

// Tags the window's buttons, check boxes, radio buttons, group boxes, labels
// and menu items for the language file, in creation order; a named graph's
// axis titles become its texts. Controls named in
// `values` show values, not captions, and are left alone; a caption label
// without a name gets "Label<n>" (n counting from 101 per window).
void tagStressWindow(QWidget *window, const QStringList &values = {});

} // namespace sirmon
