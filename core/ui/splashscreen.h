// The start-up splash: a borderless picture on top, centred, whose pure blue
// background shows what lies behind it.
#pragma once
#include <QImage>
#include <QWidget>

namespace sirmon {

class TranslucentImage;

class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr, const QImage &picture = splashPicture());

    // The 200 x 200 picture on pure blue (0, 0, 255).
    static QImage splashPicture();

    // Translucency of the picture in percent (90 at first, 0 opaque); values
    // out of 0..100 are ignored.
    void setTransPercent(int percent);
    int transPercent() const;

    TranslucentImage *splash = nullptr;
};

} // namespace sirmon
