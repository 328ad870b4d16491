#include "core/ui/decimalspinbox.h"

namespace sirmon {

DecimalSpinBox::DecimalSpinBox(QWidget *parent) : QDoubleSpinBox(parent)
{
    // A group separator could be one of the two decimal marks.
    setGroupSeparatorShown(false);
}

QString DecimalSpinBox::withLocalePoint(QString text) const
{
    const QString point = locale().decimalPoint();
    for (const QChar mark : {QLatin1Char(','), QLatin1Char('.')})
        if (QString(mark) != point)
            text.replace(mark, point);
    return text;
}

QValidator::State DecimalSpinBox::validate(QString &input, int &pos) const
{
    // The line edit takes the rewritten text, so the box shows the mark it reads.
    input = withLocalePoint(input);
    return QDoubleSpinBox::validate(input, pos);
}

double DecimalSpinBox::valueFromText(const QString &text) const
{
    return QDoubleSpinBox::valueFromText(withLocalePoint(text));
}

void DecimalSpinBox::fixup(QString &input) const
{
    input = withLocalePoint(input);
    QDoubleSpinBox::fixup(input);
}

} // namespace sirmon
