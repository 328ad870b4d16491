// The start-up splash: a borderless picture on top, centred, whose pure blue
// background shows what lies behind it.
#pragma once
#include <QImage>
#include <QWidget>

namespace sirmon {

class SplashForm : public QWidget
{
    Q_OBJECT
public:
    explicit SplashForm(QWidget *parent = nullptr);

    // The 200 x 200 picture on pure blue (0, 0, 255).
    static QImage splashPicture();

    // Translucency of the picture in percent (90 at first, 0 opaque).
    void setTransPercent(int percent);
    int transPercent() const { return m_transPercent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;   // blue keyed out
    int m_transPercent = 0;
};

} // namespace sirmon
