#include "mainwin/ui/nullabledate.h"

#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>

namespace sirmon {

namespace {
// Below any birth or recording date the program handles.
QDate emptyDate() { return QDate(1800, 1, 1); }

// Typing a date into the empty edit: the first digit starts the first
// section of a plain date, so the typed digits replace it section by section
// instead of being mixed into the hidden lowest date.
class StartTypedDate : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *edit = static_cast<QDateEdit *>(obj);
        const auto *k = static_cast<QKeyEvent *>(e);
        const QString text = k->text();
        if (text.size() != 1 || !text[0].isDigit() || edit->date() > edit->minimumDate())
            return false;
        edit->setDate(QDate(2000, 1, 1));
        edit->setCurrentSectionIndex(0);
        edit->setSelectedSection(edit->sectionAt(0));
        return false;
    }
};
} // namespace

void makeDateEditNullable(QDateEdit *edit)
{
    edit->setMinimumDate(emptyDate());
    edit->setSpecialValueText(QStringLiteral(" "));
    if (!edit->displayFormat().contains(QLatin1String("yyyy")))
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDate(emptyDate());
    edit->installEventFilter(new StartTypedDate(edit));
}

QDate nullableDate(const QDateEdit *edit)
{
    const QDate d = edit->date();
    return d <= edit->minimumDate() ? QDate() : d;
}

void setNullableDate(QDateEdit *edit, const QDate &date)
{
    edit->setDate(date.isValid() && date > edit->minimumDate() ? date : edit->minimumDate());
}

} // namespace sirmon
