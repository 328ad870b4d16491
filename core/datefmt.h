// Date and time formatting with the program's own pattern letters and name tables.
#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

namespace sirmon {

// Patterns: yyyy, yy, mm (month; minutes right after hh), dd, hh, nn, ss,
// mmm/mmmm and ddd/dddd from the replaceable month and day name tables.
// Also m, d, h, n, s without a leading zero, z/zzz milliseconds, ddddd the
// short date format, '/' the date separator, and text in '...' or "..." as is.
// Letters are read in any case; other characters are copied. An invalid
// date gives "".
QString formatDateTime(const QString &pattern, const QDateTime &dt);

// Applies a [Main] Date code ("HU", "EN", "DE"; anything else keeps the current formats).
void applyDateFormatCode(const QString &code);

// The built-in formats: "HU", short date "yyyy-mm-dd", '-', "yyyy-mm-dd hh:mm:ss".
void resetDateFormats();

// A date in ShortDateFormat; a time stamp in DateTimeFormatStr.
QString formatShortDate(const QDate &d);
QString formatDateTimeStr(const QDateTime &dt);

} // namespace sirmon
