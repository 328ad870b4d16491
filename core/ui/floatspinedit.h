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

    // The text read as a number; MinValue when it is not one.
    float Value() const;
    // Clamped to [MinValue, MaxValue] unless the two are equal, shown with
    // Precision decimals and 7 significant digits.
    void setValue(float value);
    float MinValue() const { return min_; }
    void setMinValue(float v) { min_ = v; }
    float MaxValue() const { return max_; }
    void setMaxValue(float v) { max_ = v; }
    float Increment() const { return increment_; }
    void setIncrement(float v) { increment_ = v; }
    int Precision() const { return precision_; }
    void setPrecision(int decimals) { precision_ = decimals; }
    bool EditorEnabled() const { return editorEnabled_; }
    void setEditorEnabled(bool on) { editorEnabled_ = on; }
    bool AutoSelect() const { return autoSelect_; }
    void setAutoSelect(bool on) { autoSelect_ = on; }

    virtual bool IsValidChar(QChar key) const;
    virtual void UpClick();
    virtual void DownClick();

    // The text a value is shown as with `decimals` decimals.
    static QString FormatValue(double value, int decimals);

    QToolButton *upButton() const { return up_; }
    QToolButton *downButton() const { return down_; }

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

    float min_ = 0, max_ = 0, increment_ = 1.0f;
    int precision_ = 2;
    bool editorEnabled_ = true;
    bool autoSelect_ = true;
    QWidget *spin_ = nullptr;
    QToolButton *up_ = nullptr;
    QToolButton *down_ = nullptr;
};

} // namespace sirmon
