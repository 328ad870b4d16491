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
    static constexpr int stepMs = 500;

    explicit StepAnimation(QWidget *parent = nullptr);
    int frame() const { return m_frame; }
    // How many frames the cycle has (FrameCount unless set).
    void setFrames(int frames) { m_frames = frames > 0 ? frames : FrameCount; m_frame = 0; update(); }
    int frames() const { return m_frames; }
    bool running() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_frame = 0;
    int m_frames = FrameCount;
};

} // namespace sirmon
