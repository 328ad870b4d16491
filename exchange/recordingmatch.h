// Finding a recording list item by the date-time its text shows.
#pragma once
#include <QStringList>

namespace sirmon {

// The item's text after its two-character severity prefix ("5 " or two
// blanks); a text without that prefix is its own body.
QString recordingItemBody(const QString &itemText);

// Row of the first item whose body starts with `dateTimeText`; -1 when none
// does or the text is empty.
int findRecordingItem(const QStringList &itemTexts, const QString &dateTimeText);

} // namespace sirmon
