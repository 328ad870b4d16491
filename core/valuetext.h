// Numbers and dates read from and written as the user's text: format pictures
// ("0.00", "#,##0.0", "0.00E+00") and dates in the short date format's order.
#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>

namespace sirmon {

// `value` by a format picture: '0' a digit always shown, '#' a digit shown when
// significant, '.' the decimal point (the first one), ',' thousands grouping
// when it stands before the point, "E+"/"E-" (any case) an exponent with as many
// digits as '0's follow (at most 4), text in '...' or "..." as is, other
// characters copied. Up to three sections split by ';': positive; negative
// (shown without its sign); zero. An empty picture, or an empty first section,
// gives floatToStr. Separators are the locale's.
QString formatFloat(const QString &picture, double value);

// `value` with up to 15 significant digits and no grouping.
QString floatToStr(double value);

// The trimmed text as a number in the locale's form; false when it is none.
bool tryStrToFloat(const QString &text, double &value);

// A date of two or three numbers split by DateSeparator (a trailing one is
// allowed), in the order of ShortDateFormat; two numbers are month and day of
// the current year, a year under 100 lies in the current century.
bool tryStrToDate(const QString &text, QDate &date);
// A date as tryStrToDate, optionally followed by blanks and a time h:n[:s].
bool tryStrToDateTime(const QString &text, QDateTime &dateTime);

} // namespace sirmon
