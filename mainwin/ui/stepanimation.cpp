/*
 * Draws a ring of dots, one per frame, with the current frame's dot in the highlight colour. A
 * timer that runs only while the widget is shown advances the frame every stepMs.
 */
#include "mainwin/ui/stepanimation.h"

#include <QPainter>
#include <QtMath>

namespace sirmon {

StepAnimation::StepAnimation(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(stepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps around: with 8 frames, frame 7 steps to 0.
        m_frame = (m_frame + 1) % m_frames;
        update();
    });
}

void StepAnimation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // A 4 px margin: at 32×32 the ring radius is 12, and the 3 px dots reach 15, inside the 16 px
    // half-width.
    const qreal radius = qMin(width(), height()) / 2.0 - 4;
    for (int i = 0; i < m_frames; ++i) {
        const qreal angle = 2 * M_PI * i / m_frames;
        const QPointF at = centre + QPointF(radius * qCos(angle), radius * qSin(angle));
        p.setPen(Qt::NoPen);
        p.setBrush(i == m_frame ? palette().highlight() : palette().mid());
        p.drawEllipse(at, 3, 3);
    }
}

void StepAnimation::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void StepAnimation::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace sirmon
