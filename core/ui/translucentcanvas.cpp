/*
 * TranslucentCanvas grabs the screen beneath itself into m_background. On each paint it composes a
 * foreground: the subclass picture, then the background copy for type None, then onPaint.
 * blendTrans blends foreground and background into m_result, which is then drawn. When a grab of a
 * non-empty area returns nothing, each pixel instead gets an alpha from pixelTranslucency. Setters
 * that only affect the blend redraw from the cached background; the others, and any resize or
 * move, drop the cache so the next paint grabs again. TranslucentImage supplies the picture and
 * sizes itself for auto size, stretch and aspect lock.
 */
#include "core/ui/translucentcanvas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace sirmon {

namespace {

QImage grabScreen(const QRect &global)
{
    // The screen is the one under the rectangle's centre, else the primary screen. With no screen
    // at all the result is a null image.
    QScreen *screen = QGuiApplication::screenAt(global.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect g = screen->geometry();
    // Global coordinates become screen-relative. Example: a screen at x 1920 and a rectangle at
    // global x 2000 grab from x 80.
    return screen->grabWindow(0, global.x() - g.x(), global.y() - g.y(), global.width(), global.height())
        .toImage();
}

TranslucentCanvas::ScreenCapture &captureFn()
{
    // One capture function, held in a function-local static, is shared by every canvas.
    // setScreenCapture replaces it for all of them.
    static TranslucentCanvas::ScreenCapture fn = grabScreen;
    return fn;
}

bool validPercent(int v) { return v >= 0 && v <= 100; }
bool validBias(int v) { return v >= -100 && v <= 100; }

PixelRows rowsOf(const QImage &img)
{
    // A read-only view of the image's rows, usable only while that image lives unchanged.
    return {img.constBits(), img.width(), img.height(), img.bytesPerLine()};
}

} // namespace

TranslucentCanvas::TranslucentCanvas(QWidget *parent) : QWidget(parent)
{
    resize(50, 50);
}

void TranslucentCanvas::setScreenCapture(ScreenCapture capture)
{
    // An empty function restores the real screen grab.
    captureFn() = capture ? std::move(capture) : ScreenCapture(grabScreen);
}

QRect TranslucentCanvas::visibleArea() const
{
    // A top-level or parentless control is wholly visible. Otherwise its rectangle is clipped to
    // an area of the parent's contents size, mapped into the control's own coordinates.
    if (isWindow() || !parentWidget())
        return rect();
    return rect().intersected(QRect(mapFromParent(QPoint(0, 0)), parentWidget()->contentsRect().size()));
}

void TranslucentCanvas::captureBackground()
{
    m_background = QImage(size(), QImage::Format_RGB32);
    // Parts outside the visible area stay black, so they blend against black.
    m_background.fill(Qt::black);
    const QRect visible = visibleArea();
    QImage screen;
    if (!visible.isEmpty())
        screen = captureFn()(QRect(mapToGlobal(visible.topLeft()), visible.size()));
    // Counts as refused only when there was something to grab and nothing came back. An empty
    // visible area is not a refusal.
    m_captureRefused = screen.isNull() && !visible.isEmpty();
    if (!screen.isNull()) {
        QPainter p(&m_background);
        p.drawImage(visible.topLeft(), screen);
    }
    // Set even after a refusal, so later paints do not grab again and again.
    m_haveBackground = true;
}

void TranslucentCanvas::invalidateCanvas()
{
    m_haveBackground = false;
    update();
}

void TranslucentCanvas::redrawNow()
{
    // Repaints at once only with a cached background and a visible control. Otherwise the next
    // ordinary paint captures anyway.
    if (m_haveBackground && isVisible())
        repaint();
}

void TranslucentCanvas::setTransPercent(int percent)
{
    if (!validPercent(percent) || percent == m_params.transPercent)
        return;
    m_params.transPercent = percent;
    // The fade-in sets the percent many times a second: no new capture.
    if (m_params.type != TransType::Key)
        redrawNow();
    else
        invalidateCanvas();
}

void TranslucentCanvas::setTransMinCutoff(int percent)
{
    if (!validPercent(percent) || percent == m_params.minCutoff)
        return;
    m_params.minCutoff = percent;
    // Cutoffs redraw only for the three channel types. For other types the value is just stored
    // and used at the next paint.
    if (m_params.type == TransType::Red || m_params.type == TransType::Green || m_params.type == TransType::Blue)
        redrawNow();
}

void TranslucentCanvas::setTransMaxCutoff(int percent)
{
    if (!validPercent(percent) || percent == m_params.maxCutoff)
        return;
    m_params.maxCutoff = percent;
    if (m_params.type == TransType::Red || m_params.type == TransType::Green || m_params.type == TransType::Blue)
        redrawNow();
}

void TranslucentCanvas::setTransKeyColor(const QColor &color)
{
    // Alpha is stripped, so colours that differ only in alpha count as the same key.
    const std::uint32_t key = color.rgb() & 0xFFFFFFu;
    if (key == m_params.keyColor)
        return;
    m_params.keyColor = key;
    if (m_params.type == TransType::Key)
        redrawNow();
}

void TranslucentCanvas::setTransType(TransType type)
{
    if (type != m_params.type) {
        m_params.type = type;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setInverse(bool inverse)
{
    if (inverse != m_params.inverse) {
        m_params.inverse = inverse;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setTransFade(TransFade fade)
{
    if (fade != m_params.fade) {
        m_params.fade = fade;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setTransBiasPercent(int percent)
{
    if (validBias(percent) && percent != m_params.transBiasPercent) {
        m_params.transBiasPercent = percent;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setScreenBiasPercent(int percent)
{
    if (validBias(percent) && percent != m_params.screenBiasPercent) {
        m_params.screenBiasPercent = percent;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setCanvasType(CanvasType type)
{
    if (type != m_params.canvas) {
        m_params.canvas = type;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setUsePixelFunction(bool use)
{
    if (use != m_params.usePixelFunction) {
        m_params.usePixelFunction = use;
        invalidateCanvas();
    }
}

void TranslucentCanvas::setPixelFunction(TransPixelFunction calc)
{
    // Always invalidates, since two functions cannot be compared for sameness.
    m_params.calc = std::move(calc);
    invalidateCanvas();
}

// The base class draws nothing, so its foreground stays black.
void TranslucentCanvas::drawPicture(QImage &) {}

QImage TranslucentCanvas::compose()
{
    QImage fg(size(), QImage::Format_RGB32);
    fg.fill(Qt::black);
    drawPicture(fg);
    QPainter p(&fg);
    // With type None and a real capture, the captured screen is painted over the foreground.
    if (m_params.type == TransType::None && !m_captureRefused)
        p.drawImage(0, 0, m_background);
    // onPaint draws last, over the picture and any background copy.
    if (onPaint)
        onPaint(p);
    return fg;
}

// No screen to blend with: each pixel gets the opacity its translucency asks
// for, and a compositing desktop shows what lies beneath.
void TranslucentCanvas::paintFallback(QPainter &painter, const QImage &foreground)
{
    QImage argb(foreground.size(), QImage::Format_ARGB32);
    for (int y = 0; y < foreground.height(); ++y) {
        const auto *f = reinterpret_cast<const QRgb *>(foreground.constScanLine(y));
        auto *o = reinterpret_cast<QRgb *>(argb.scanLine(y));
        for (int x = 0; x < foreground.width(); ++x) {
            // Translucency is clamped to 0..100 and turned into alpha. Example: 90 gives 255 * 10
            // / 100 = 25, and 0 gives 255.
            const int t = std::clamp(pixelTranslucency(f[x], x, y, width(), height(), m_params), 0, 100);
            o[x] = (f[x] & 0xFFFFFFu) | (std::uint32_t(255 * (100 - t) / 100) << 24);
        }
    }
    m_result = argb;
    painter.drawImage(0, 0, argb);
}

void TranslucentCanvas::paintEvent(QPaintEvent *)
{
    // The screen is grabbed again when the cache was dropped or the control's size has changed
    // since the last grab.
    if (!m_haveBackground || m_background.size() != size())
        captureBackground();
    const QImage fg = compose();
    QPainter painter(this);
    if (m_captureRefused) {
        paintFallback(painter, fg);
        return;
    }
    // m_result first shares fg's pixels. bits() below detaches it, so blendTrans reads the
    // unblended foreground while writing into the result.
    m_result = fg;
    const QRect visible = visibleArea();
    MutablePixelRows out{m_result.bits(), m_result.width(), m_result.height(), m_result.bytesPerLine()};
    // The visible rectangle goes in as four ints alongside both images and the control's size.
    blendTrans(rowsOf(fg), rowsOf(m_background), out, width(), height(),
               {visible.x(), visible.y(), visible.width(), visible.height()}, m_params);
    painter.drawImage(0, 0, m_result);
}

void TranslucentCanvas::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is not on the screen yet: what a grab sees now is what lies
    // beneath it.
    if (!m_haveBackground)
        captureBackground();
}

void TranslucentCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize changes what lies beneath, so the next paint grabs again; a move does the same
    // below.
    m_haveBackground = false;
}

void TranslucentCanvas::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    m_haveBackground = false;
}

TranslucentImage::TranslucentImage(QWidget *parent) : TranslucentCanvas(parent)
{
    // Keeps this default size until a picture with auto size or stretch sets another.
    resize(105, 105);
}

void TranslucentImage::setPicture(const QImage &picture)
{
    // RGB32 drops any alpha and matches the foreground's format.
    m_picture = picture.convertToFormat(QImage::Format_RGB32);
    adjust();
    invalidateCanvas();
}

void TranslucentImage::setAutoSize(bool on)
{
    m_autoSize = on;
    adjust();
    invalidateCanvas();
}

void TranslucentImage::setStretch(bool on)
{
    m_stretch = on;
    adjust();
    invalidateCanvas();
}

void TranslucentImage::setAspectLock(bool on)
{
    m_aspectLock = on;
    adjust();
    invalidateCanvas();
}

void TranslucentImage::setCenter(bool on)
{
    m_center = on;
    // Centring does not change the size, so there is no adjust here.
    invalidateCanvas();
}

void TranslucentImage::setTile(bool on)
{
    m_tile = on;
    if (!on) {
        // Turning tiling off raises negative offsets to 0, the same rule setXOffset and setYOffset
        // keep.
        m_xOffset = std::max(m_xOffset, 0);
        m_yOffset = std::max(m_yOffset, 0);
    }
    adjust();
    invalidateCanvas();
}

void TranslucentImage::setXOffset(int offset)
{
    if (offset < 0 && !m_tile)
        return;
    m_xOffset = offset;
    adjust();
    invalidateCanvas();
}

void TranslucentImage::setYOffset(int offset)
{
    if (offset < 0 && !m_tile)
        return;
    m_yOffset = offset;
    adjust();
    invalidateCanvas();
}

void TranslucentImage::adjust()
{
    if (m_picture.isNull())
        return;
    // Example: a 200 x 200 picture with x offset 30 auto-sizes to 170 x 200; an offset past the
    // picture gives 0. With stretch and aspect lock, width 300 and a 200 x 100 picture give height
    // 150.
    if (m_autoSize && !m_stretch)
        resize(std::max(m_picture.width() - m_xOffset, 0), std::max(m_picture.height() - m_yOffset, 0));
    else if (m_stretch && m_aspectLock && m_picture.width() > 0)
        resize(width(), width() * m_picture.height() / m_picture.width());
}

void TranslucentImage::resizeEvent(QResizeEvent *event)
{
    TranslucentCanvas::resizeEvent(event);
    // Keeps the aspect after any outside resize. The inner resize leads to another resize event in
    // which h already equals height, so it stops there.
    if (m_stretch && m_aspectLock && !m_picture.isNull() && m_picture.width() > 0) {
        const int h = width() * m_picture.height() / m_picture.width();
        if (h != height())
            resize(width(), h);
    }
}

void TranslucentImage::drawPicture(QImage &foreground)
{
    if (m_picture.isNull())
        return;
    QPainter p(&foreground);
    const int pw = m_picture.width(), ph = m_picture.height();
    // Stretch wins over centre, centre over tile, and tile over the plain offsets.
    if (m_stretch) {
        p.drawImage(foreground.rect(), m_picture);
    } else if (m_center) {
        // Example: a 200-pixel picture in a 150-pixel foreground starts at -25 and is cut equally
        // on both sides.
        p.drawImage((foreground.width() - pw) / 2, (foreground.height() - ph) / 2, m_picture);
    } else if (m_tile && pw > 0 && ph > 0) {
        // Tiles start where the offsets put the picture, and repeat both ways.
        const int x0 = -(((m_xOffset % pw) + pw) % pw), y0 = -(((m_yOffset % ph) + ph) % ph);
        for (int y = y0; y < foreground.height(); y += ph)
            for (int x = x0; x < foreground.width(); x += pw)
                p.drawImage(x, y, m_picture);
    } else {
        // The picture is shifted up and left by the offsets. An x offset of 30 hides its first 30
        // columns, which matches the auto size of width minus 30.
        p.drawImage(-m_xOffset, -m_yOffset, m_picture);
    }
}

} // namespace sirmon
