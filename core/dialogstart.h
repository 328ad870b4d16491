// Where a file dialog opens: never in the program's working directory,
// which is the program's own folder or wherever it was started from.
#pragma once
#include <QString>

namespace sirmon {

// `wanted` (a folder, or a file to propose) when its folder exists, as an
// absolute path; otherwise the user's home folder, with the proposed file
// name kept. Empty: the home folder.
QString dialogStart(const QString &wanted);

} // namespace sirmon
