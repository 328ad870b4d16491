// Help: shows a topic of a help file through one replaceable handler.
#pragma once
#include <QString>
#include <functional>

namespace sirmon {

// Returns whether something opened the file.
using HelpHandler = std::function<bool(const QString &file, int topic)>;

// Replaces the handler (tests record); returns the previous one. The default
// opens an existing file with the desktop's handler for its type (which
// cannot jump to a topic) and tells where it looked when the file is missing.
HelpHandler setHelpHandler(HelpHandler handler);

// The application's help file, HelpFileName, in the program folder unless it
// names an absolute path.
QString applicationHelpFile();

// True when the handler opened the file (callers may ignore it).
bool showHelpTopic(const QString &file, int topic);

} // namespace sirmon
