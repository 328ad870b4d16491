/*
 * Draws the splash picture and turns its pure blue pixels transparent once, in the constructor. It
 * paints the result with one overall opacity taken from the translucency percent. The widget has a
 * translucent background, so the transparent pixels leave the window see-through there. It deletes
 * itself when closed and opens centred on the primary screen.
 */
#include "core/ui/splashform.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace sirmon {

namespace {

// Pure blue becomes transparent, every other pixel stays as it is.
QImage keyedOut(const QImage &picture)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0x00ffffffu) == 0x0000ffu)
                line[x] = 0;
    }
    return out;
}

} // namespace

SplashForm::SplashForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(keyedOut(splashPicture()))
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowTitle(QStringLiteral("Vistu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // The window takes exactly the picture's size, so the picture covers all of it.
    setFixedSize(m_picture.size());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

QImage SplashForm::splashPicture()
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
    // Two mirrored curves, from the bottom point (100, 150) up to the notch at (100, 75), make the
    // filled shape.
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
    p.drawText(QRect(10, 150, 180, 30), Qt::AlignCenter, QStringLiteral("Vistu"));
    return img;
}

void SplashForm::setTransPercent(int percent)
{
    // Out-of-range values are clamped rather than dropped. An unchanged value skips the repaint.
    percent = qBound(0, percent, 100);
    if (percent == m_transPercent)
        return;
    m_transPercent = percent;
    update();
}

void SplashForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Example: 90 percent gives opacity 0.1 and 0 gives 1.0.
    p.setOpacity(1.0 - m_transPercent / 100.0);
    p.drawImage(0, 0, m_picture);
}

} // namespace sirmon
