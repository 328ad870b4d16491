// Reading a date as a user types it into a date field: the order of the
// field's format, with or without separators, one-digit months and days.
#pragma once
#include <QDate>
#include <QString>

namespace sirmon {

enum class DateOrder { YearMonthDay, DayMonthYear };

// The order of a short date format in the program's pattern letters
// ("yyyy-mm-dd", "dd.mm.yyyy"): the year first or last.
DateOrder dateOrderOf(const QString &shortDateFormat);

// The same format in Qt's pattern letters, four-digit years ("dd-mm-yyyy"
// becomes "dd-MM-yyyy").
QString qtDateFormatOf(const QString &shortDateFormat);

// A character that may stand between the numbers of a typed date.
bool isDateSeparator(QChar c);

struct TypedDate
{
    enum Outcome { Date, Empty, Refused };
    Outcome outcome = Refused;
    QDate date;   // only with Outcome Date
};

// Three numbers apart by any of "-", ".", "/", ",", blanks (a separator at either
// end is ignored): the four-digit one is the year and says the order, first
// (year, month, day) or last (day, month, year); month and day have one or
// two digits. Eight digits without separators are read in `fieldOrder`.
// Blanks only: Empty. Anything else, a two-digit year or a day the calendar
// has not: Refused, never a guess.
TypedDate readTypedDate(const QString &text, DateOrder fieldOrder);

} // namespace sirmon
