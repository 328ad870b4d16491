#include "mainwin/ui/nullabledate.h"

#include <QDateEdit>

namespace sirmon {

namespace {
// Below any birth or recording date the program handles.
QDate emptyDate() { return QDate(1800, 1, 1); }
} // namespace

void MakeDateEditNullable(QDateEdit *edit)
{
    edit->setMinimumDate(emptyDate());
    edit->setSpecialValueText(QStringLiteral(" "));
    if (!edit->displayFormat().contains(QLatin1String("yyyy")))
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDate(emptyDate());
}

QDate NullableDate(const QDateEdit *edit)
{
    const QDate d = edit->date();
    return d <= edit->minimumDate() ? QDate() : d;
}

void SetNullableDate(QDateEdit *edit, const QDate &date)
{
    edit->setDate(date.isValid() && date > edit->minimumDate() ? date : edit->minimumDate());
}

} // namespace sirmon
