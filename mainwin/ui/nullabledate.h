// Date edits that can stand empty: the lowest date they take shows as a blank
// and means "no date".
#pragma once
#include <QDate>

class QDateEdit;

namespace sirmon {

// Lets the edit stand empty and empties it; four-digit years are shown.
void makeDateEditNullable(QDateEdit *edit);
// The date shown, or an invalid date when the edit is empty.
QDate nullableDate(const QDateEdit *edit);
// Shows `date`; an invalid date (or one before the lowest) empties the edit.
void setNullableDate(QDateEdit *edit, const QDate &date);

} // namespace sirmon
