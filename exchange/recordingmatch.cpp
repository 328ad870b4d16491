/*
 * Strips a two-character severity prefix from recording list texts and finds the first item whose
 * remaining text starts with a given date-time.
 */
#include "exchange/recordingmatch.h"

namespace sirmon {

QString recordingItemBody(const QString &itemText)
{
    // A blank or a digit followed by a blank counts as the prefix.
    if (itemText.size() >= 2 && itemText.at(1) == QLatin1Char(' ')
        && (itemText.at(0) == QLatin1Char(' ') || (itemText.at(0) >= QLatin1Char('0') && itemText.at(0) <= QLatin1Char('9'))))
        return itemText.mid(2);
    return itemText;
}

int findRecordingItem(const QStringList &itemTexts, const QString &dateTimeText)
{
    // An empty text would match every item through startsWith.
    if (dateTimeText.isEmpty())
        return -1;
    for (int i = 0; i < itemTexts.size(); ++i)
        if (recordingItemBody(itemTexts.at(i)).startsWith(dateTimeText))
            return i;
    return -1;
}

} // namespace sirmon
