/*
 * Edits a number as plain text and shows it with a fixed number of decimals and at most 7
 * significant digits. A small column of two arrow buttons sits over the right edge of the line
 * edit and steps the value by `increment`. `value()` reads the text again on every call, so the
 * typed text is the only stored value. Key, cut, paste and context-menu handling refuse input when
 * the editor is disabled or read-only, and leaving the box pulls an out-of-range value back into
 * the limits.
 */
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
    m_spin = new QWidget(this);
    m_spin->setObjectName(QStringLiteral("Button"));
    m_spin->resize(SpinWidth, SpinHeight);
    m_spin->setCursor(Qt::ArrowCursor);
    auto *column = new QVBoxLayout(m_spin);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The arrow buttons take no focus, so clicking them leaves the caret and selection in the
    // text. Auto-repeat keeps stepping while a button is held down.
    m_up = new QToolButton(m_spin);
    m_up->setArrowType(Qt::UpArrow);
    m_up->setFocusPolicy(Qt::NoFocus);
    m_up->setAutoRepeat(true);
    m_down = new QToolButton(m_spin);
    m_down->setArrowType(Qt::DownArrow);
    m_down->setFocusPolicy(Qt::NoFocus);
    m_down->setAutoRepeat(true);
    for (QToolButton *b : {m_up, m_down}) {
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        column->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { stepUp(); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepDown(); });
    // The text ends 2 pixels before the spin button.
    setTextMargins(0, 0, SpinWidth + 2, 0);
    updateMinimumHeight();
    layoutButton();
}

QString FloatSpinEdit::formatValue(double value, int decimals)
{
    const QLocale locale;
    if (!std::isfinite(value))
        return locale.toString(value);
    // Beyond 7 significant digits before the point only an exponent form is exact enough.
    if (std::fabs(value) >= 1e7)
        return locale.toString(value, 'E', SignificantDigits - 1);
    // Rounds to 7 significant digits before formatting. For 1234.56789, magnitude = 4 and scale =
    // 10^3, which gives 1234.568; with 2 decimals this shows as "1234.57". For 0.000123456789,
    // magnitude = -3 and scale = 10^10, which gives 0.0001234568. Zero is skipped because log10(0)
    // is not finite.
    if (value != 0) {
        const int magnitude = int(std::floor(std::log10(std::fabs(value)))) + 1;
        const double scale = std::pow(10.0, SignificantDigits - magnitude);
        value = std::round(value * scale) / scale;
    }
    // A negative decimals count is treated as 0. Group separators are removed so that `value()`
    // can parse the text back.
    QString text = locale.toString(value, 'f', std::max(decimals, 0));
    text.remove(locale.groupSeparator());
    return text;
}

float FloatSpinEdit::value() const
{
    bool ok = false;
    const double v = QLocale().toDouble(text().trimmed(), &ok);
    // Text the locale cannot parse gives the minimum, not 0.
    return ok ? float(v) : m_min;
}

bool FloatSpinEdit::outsideLimits(double v) const
{
    // Equal limits mean the value has no limits at all.
    return m_min != m_max && (v < m_min || v > m_max);
}

void FloatSpinEdit::setValue(float value)
{
    double v = value;
    if (m_min != m_max)
        v = std::clamp<double>(v, m_min, m_max);
    setText(formatValue(v, m_precision));
}

bool FloatSpinEdit::isValidChar(QChar key) const
{
    const ushort c = key.unicode();
    // When the editor is disabled, backspace and every printable character are refused. Other
    // control characters still pass, so navigation keys that carry them keep working.
    const bool control = c < 32 && c != '\r';
    const bool valid = key == QLatin1Char('+') || key == QLatin1Char('-') || key.isDigit()
                       || QString(key) == QLocale().decimalPoint() || control;
    if (!m_editorEnabled && (c == 8 || c >= 32))
        return false;
    return valid;
}

void FloatSpinEdit::stepUp()
{
    if (isReadOnly())
        systemBeep();
    else
        setValue(value() + m_increment);
}

void FloatSpinEdit::stepDown()
{
    if (isReadOnly())
        systemBeep();
    else
        setValue(value() - m_increment);
}

void FloatSpinEdit::keyPressEvent(QKeyEvent *event)
{
    // The arrow keys step the value even when the editor is disabled. Read-only is checked inside
    // stepUp and stepDown, which beep instead.
    if (event->key() == Qt::Key_Up) {
        stepUp();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        stepDown();
        return;
    }
    const bool editable = m_editorEnabled && !isReadOnly();
    if ((event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) && !editable) {
        systemBeep();
        return;
    }
    // Backspace arrives as a key with text "\b" on some platforms and without text on others.
    QString typed = event->text();
    // Backspace is turned into character 8 here, so isValidChar can refuse it when the editor is
    // disabled.
    if (typed.isEmpty() && event->key() == Qt::Key_Backspace)
        typed = QString(QChar(8));
    // Ctrl-modified keys skip the character check, so shortcuts such as copy and select-all still
    // work.
    if (!typed.isEmpty() && !(event->modifiers() & Qt::ControlModifier)) {
        for (QChar c : typed)
            if (!isValidChar(c)) {
                systemBeep();
                return;
            }
    }
    QLineEdit::keyPressEvent(event);
}

void FloatSpinEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The selection is deferred to the event loop, so it runs after QLineEdit has finished its own
    // focus handling. It is skipped while the left button is down, so that a click can still place
    // the caret.
    if (m_autoSelect && !(QApplication::mouseButtons() & Qt::LeftButton))
        QTimer::singleShot(0, this, [this] { selectAll(); });
}

void FloatSpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Only text outside the limits is rewritten. Text within the limits stays exactly as the user
    // typed it.
    if (outsideLimits(value()))
        setValue(value());
    QLineEdit::focusOutEvent(event);
}

void FloatSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_editorEnabled && !isReadOnly())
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
    m_spin->setGeometry(width() - SpinWidth, 0, SpinWidth, height());
}

void FloatSpinEdit::updateMinimumHeight()
{
    const int border = 1;
    const int fontHeight = fontMetrics().height();
    const int systemHeight = QFontMetrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).height();
    // For example, a font height of 16 with a system font height of 16 gives 4 + 16 + 4 + 2 = 26
    // pixels.
    setMinimumHeight(4 * border + fontHeight + std::min(fontHeight, systemHeight) / 4 + 2);
}

} // namespace sirmon
