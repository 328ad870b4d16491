// A small busy animation that steps one frame every 500 ms while it is shown.
#pragma once
#include <QTimer>
#include <QWidget>

namespace sirmon {

class StepAnimation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int FrameCount = 8;
    static constexpr int StepMs = 500;

    explicit StepAnimation(QWidget *parent = nullptr);
    int frame() const { return m_frame; }
    bool running() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_frame = 0;
};

} // namespace sirmon
