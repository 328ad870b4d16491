#include "core/ui/floatspinedit.h"
#include "core/ui/beep.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace sirmon {

namespace {
constexpr int SpinWidth = 15;
constexpr int SpinHeight = 17;
constexpr int SignificantDigits = 7;
} // namespace

FloatSpinEdit::FloatSpinEdit(QWidget *parent) : QLineEdit(parent)
{
    setText(QStringLiteral("0"));
    spin_ = new QWidget(this);
    spin_->setObjectName(QStringLiteral("Button"));
    spin_->resize(SpinWidth, SpinHeight);
    spin_->setCursor(Qt::ArrowCursor);
    auto *column = new QVBoxLayout(spin_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = new QToolButton(spin_);
    up_->setArrowType(Qt::UpArrow);
    up_->setFocusPolicy(Qt::NoFocus);
    up_->setAutoRepeat(true);
    down_ = new QToolButton(spin_);
    down_->setArrowType(Qt::DownArrow);
    down_->setFocusPolicy(Qt::NoFocus);
    down_->setAutoRepeat(true);
    for (QToolButton *b : {up_, down_}) {
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        column->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { UpClick(); });
    connect(down_, &QToolButton::clicked, this, [this] { DownClick(); });
    // The text ends 2 pixels before the spin button.
    setTextMargins(0, 0, SpinWidth + 2, 0);
    updateMinimumHeight();
    layoutButton();
}

QString FloatSpinEdit::FormatValue(double value, int decimals)
{
    const QLocale locale;
    if (!std::isfinite(value))
        return locale.toString(value);
    // Beyond 7 significant digits before the point only an exponent form is exact enough.
    if (std::fabs(value) >= 1e7)
        return locale.toString(value, 'E', SignificantDigits - 1);
    if (value != 0) {
        const int magnitude = int(std::floor(std::log10(std::fabs(value)))) + 1;
        const double scale = std::pow(10.0, SignificantDigits - magnitude);
        value = std::round(value * scale) / scale;
    }
    QString text = locale.toString(value, 'f', std::max(decimals, 0));
    text.remove(locale.groupSeparator());
    return text;
}

float FloatSpinEdit::Value() const
{
    bool ok = false;
    const double v = QLocale().toDouble(text().trimmed(), &ok);
    return ok ? float(v) : min_;
}

bool FloatSpinEdit::outsideLimits(double v) const
{
    return min_ != max_ && (v < min_ || v > max_);
}

void FloatSpinEdit::setValue(float value)
{
    double v = value;
    if (min_ != max_)
        v = std::clamp<double>(v, min_, max_);
    setText(FormatValue(v, precision_));
}

bool FloatSpinEdit::IsValidChar(QChar key) const
{
    const ushort c = key.unicode();
    const bool control = c < 32 && c != '\r';
    const bool valid = key == QLatin1Char('+') || key == QLatin1Char('-') || key.isDigit()
                       || QString(key) == QLocale().decimalPoint() || control;
    if (!editorEnabled_ && (c == 8 || c >= 32))
        return false;
    return valid;
}

void FloatSpinEdit::UpClick()
{
    if (isReadOnly())
        Beep();
    else
        setValue(Value() + increment_);
}

void FloatSpinEdit::DownClick()
{
    if (isReadOnly())
        Beep();
    else
        setValue(Value() - increment_);
}

void FloatSpinEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up) {
        UpClick();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        DownClick();
        return;
    }
    const bool editable = editorEnabled_ && !isReadOnly();
    if ((event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) && !editable) {
        Beep();
        return;
    }
    // Backspace arrives as a key with text "\b" on some platforms and without text on others.
    QString typed = event->text();
    if (typed.isEmpty() && event->key() == Qt::Key_Backspace)
        typed = QString(QChar(8));
    if (!typed.isEmpty() && !(event->modifiers() & Qt::ControlModifier)) {
        for (QChar c : typed)
            if (!IsValidChar(c)) {
                Beep();
                return;
            }
    }
    QLineEdit::keyPressEvent(event);
}

void FloatSpinEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton))
        QTimer::singleShot(0, this, [this] { selectAll(); });
}

void FloatSpinEdit::focusOutEvent(QFocusEvent *event)
{
    if (outsideLimits(Value()))
        setValue(Value());
    QLineEdit::focusOutEvent(event);
}

void FloatSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (editorEnabled_ && !isReadOnly())
        QLineEdit::contextMenuEvent(event);
    else
        event->accept();
}

void FloatSpinEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutButton();
}

void FloatSpinEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMinimumHeight();
}

void FloatSpinEdit::layoutButton()
{
    spin_->setGeometry(width() - SpinWidth, 0, SpinWidth, height());
}

void FloatSpinEdit::updateMinimumHeight()
{
    const int border = 1;
    const int fontHeight = fontMetrics().height();
    const int systemHeight = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
    setMinimumHeight(4 * border + fontHeight + std::min(fontHeight, systemHeight) / 4 + 2);
}

} // namespace sirmon
