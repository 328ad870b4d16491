// A spin box for a decimal value that takes the decimal comma and the decimal
// point alike, so that a value typed with either keeps its fraction.
#pragma once
#include <QDoubleSpinBox>

namespace sirmon {

class DecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DecimalSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &input, int &pos) const override;
    double valueFromText(const QString &text) const override;
    void fixup(QString &input) const override;

private:
    // `text` with either separator written as the locale's decimal point.
    QString withLocalePoint(QString text) const;
};

} // namespace sirmon
