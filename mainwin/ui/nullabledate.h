// Date edits that can stand empty: the lowest date they take shows as a blank
// and means "no date". A date is typed as a whole, in the order the field
// shows it, and is taken when the user leaves the field (Tab, Enter, a click
// elsewhere) or when the window acts on it; what is no date is refused aloud.
#pragma once
#include <QDate>

class QDateEdit;
class QWidget;

namespace sirmon {

// Lets the edit stand empty and empties it; it shows dates in the short date
// format with four-digit years and takes typed dates as described above.
void makeDateEditNullable(QDateEdit *edit);
// The date shown, or an invalid date when the edit is empty.
QDate nullableDate(const QDateEdit *edit);
// Shows `date`; an invalid date (or one before the lowest) empties the edit.
// A date being typed is dropped.
void setNullableDate(QDateEdit *edit, const QDate &date);

// Takes what is being typed into the date edits of `window` (and `window`
// itself when it is one). False when one of them was refused: the user has
// been told, and the caller stops what it was doing.
bool commitTypedDates(QWidget *window);

// Shows the date edits of `window` in the current short date format (after the
// preferences changed it).
void applyShortDateFormat(QWidget *window);

} // namespace sirmon
