// A control that shows one of the stress window's live pictures and tells the
// window when its size changes.
#pragma once
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>

namespace sirmon {

class PictureView : public QWidget
{
public:
    PictureView(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    std::function<void()> resized;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Beyond a picture not yet sized to the control: the window's colour.
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.drawImage(0, 0, m_image);
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (resized)
            resized();
    }

private:
    const QImage &m_image;
};

} // namespace sirmon
