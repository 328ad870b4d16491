// An edit box for a decimal value with a small spin button at its right edge.
#pragma once
#include <QLineEdit>

class QToolButton;

namespace sirmon {

class FloatSpinEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit FloatSpinEdit(QWidget *parent = nullptr);

    // The text read as a number; minValue when it is not one.
    float value() const;
    // Clamped to [minValue, maxValue] unless the two are equal, shown with
    // Precision decimals and 7 significant digits.
    void setValue(float value);
    float minValue() const { return m_min; }
    void setMinValue(float v) { m_min = v; }
    float maxValue() const { return m_max; }
    void setMaxValue(float v) { m_max = v; }
    float increment() const { return m_increment; }
    void setIncrement(float v) { m_increment = v; }
    int precision() const { return m_precision; }
    void setPrecision(int decimals) { m_precision = decimals; }
    bool editorEnabled() const { return m_editorEnabled; }
    void setEditorEnabled(bool on) { m_editorEnabled = on; }
    bool autoSelect() const { return m_autoSelect; }
    void setAutoSelect(bool on) { m_autoSelect = on; }

    virtual bool isValidChar(QChar key) const;
    virtual void stepUp();
    virtual void stepDown();

    // The text a value is shown as with `decimals` decimals.
    static QString formatValue(double value, int decimals);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutButton();
    void updateMinimumHeight();
    bool outsideLimits(double v) const;

    float m_min = 0, m_max = 0, m_increment = 1.0f;
    int m_precision = 2;
    bool m_editorEnabled = true;
    bool m_autoSelect = true;
    QWidget *m_spin = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
};

} // namespace sirmon
