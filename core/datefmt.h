// Date and time formatting with the program's own pattern letters and name tables.
#pragma once
#include <QDateTime>
#include <QString>

namespace sirmon {

// Patterns: yyyy, yy, mm (month; minutes right after hh), dd, hh, nn, ss,
// mmm/mmmm and ddd/dddd from the replaceable month and day name tables.
QString FormatDateTime(const QString &pattern, const QDateTime &dt);

// Applies a [Main] Date code ("HU", "EN", "DE"; anything else keeps the current formats).
void ApplyDateFormatCode(const QString &code);

} // namespace sirmon
