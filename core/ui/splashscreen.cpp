/*
 * Shows the same kind of blue-keyed picture as SplashForm, but hands the keying and translucency
 * to a child TranslucentImage. That child blends the picture with the screen captured beneath it.
 * The window takes the child's automatic size, which follows the picture. Translucency reads and
 * writes go straight to the child.
 */
#include "core/ui/splashscreen.h"
#include "core/ui/translucentcanvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace sirmon {

SplashScreen::SplashScreen(QWidget *parent, const QImage &picture)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowTitle(QStringLiteral("Vistu"));
    // Where the screen beneath cannot be taken, the picture is painted with
    // per-pixel opacity and a compositing desktop blends it.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // The child is owned through its parent. It is set to key out blue at 90 percent, cutoffs over
    // the full range, no fade or bias, and a transparent canvas.
    splash = new TranslucentImage(this);
    splash->setObjectName(QStringLiteral("splash"));
    splash->setTransType(TransType::Blue);
    splash->setTransPercent(90);
    splash->setTransMinCutoff(0);
    splash->setTransMaxCutoff(100);
    splash->setTransFade(TransFade::None);
    splash->setTransBiasPercent(0);
    splash->setScreenBiasPercent(0);
    splash->setCanvasType(CanvasType::Transparent);
    // Auto size must be on before setPicture. setPicture then resizes the child to the picture,
    // 200 x 200 for the default one, instead of its 105 x 105 default. setFixedSize must come
    // after both, or the window would take the old size.
    splash->setAutoSize(true);
    splash->setPicture(picture);
    // At the origin the child covers the whole window.
    splash->move(0, 0);
    setFixedSize(splash->size());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

QImage SplashScreen::splashPicture()
{
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    QPainter p(&img);
    // No antialiasing at the edge against the key colour: blended pixels would
    // leave a blue fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 240));
    p.drawEllipse(QRect(10, 10, 180, 180));
    p.setBrush(QColor(200, 30, 40));
    QPainterPath heart;
    heart.moveTo(100, 150);
    heart.cubicTo(40, 110, 45, 50, 100, 75);
    heart.cubicTo(155, 50, 160, 110, 100, 150);
    p.drawPath(heart);
    p.setPen(QPen(QColor(20, 20, 20), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPoint trace[] = {{25, 105}, {62, 105}, {72, 95}, {80, 105}, {88, 105}, {97, 55},
                            {106, 140}, {114, 105}, {128, 105}, {138, 96}, {148, 105}, {175, 105}};
    p.drawPolyline(trace, int(std::size(trace)));
    p.setPen(QColor(20, 20, 20));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    // The name is drawn bold at 22 pixels and centred in a strip across the lower part of the
    // disc.
    p.drawText(QRect(10, 150, 180, 30), Qt::AlignCenter, QStringLiteral("Vistu"));
    return img;
}

void SplashScreen::setTransPercent(int percent)
{
    // The canvas ignores values outside 0..100 and unchanged ones. With the Blue type, a change
    // blends again from the background already captured, without a new grab.
    splash->setTransPercent(percent);
}

int SplashScreen::transPercent() const
{
    return splash->transPercent();
}

} // namespace sirmon
