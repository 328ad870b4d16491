// A control that paints a picture translucently over the screen beneath it:
// the canvas captures and blends, the image adds the picture and its placement.
#pragma once
#include "core/transblend.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>

namespace sirmon {

class TranslucentCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit TranslucentCanvas(QWidget *parent = nullptr);

    // The screen's pixels of a rectangle in global coordinates; a null image
    // where the platform refuses (Wayland, no display).
    using ScreenCapture = std::function<QImage(const QRect &global)>;
    static void setScreenCapture(ScreenCapture capture);   // {} restores the screen grab

    TransType transType() const { return m_params.type; }
    int transPercent() const { return m_params.transPercent; }
    int transMinCutoff() const { return m_params.minCutoff; }
    int transMaxCutoff() const { return m_params.maxCutoff; }
    QColor transKeyColor() const { return QColor::fromRgb(m_params.keyColor); }
    bool inverse() const { return m_params.inverse; }
    TransFade transFade() const { return m_params.fade; }
    int transBiasPercent() const { return m_params.transBiasPercent; }
    int screenBiasPercent() const { return m_params.screenBiasPercent; }
    CanvasType canvasType() const { return m_params.canvas; }
    bool usePixelFunction() const { return m_params.usePixelFunction; }

    // Values out of 0..100 are ignored; a change that matters for the current
    // type blends and draws again at once from the background already taken.
    void setTransPercent(int percent);
    void setTransMinCutoff(int percent);
    void setTransMaxCutoff(int percent);
    void setTransKeyColor(const QColor &color);
    // These invalidate: the next paint captures the screen anew.
    void setTransType(TransType type);
    void setInverse(bool inverse);
    void setTransFade(TransFade fade);
    void setTransBiasPercent(int percent);     // -100 .. 100
    void setScreenBiasPercent(int percent);    // -100 .. 100
    void setCanvasType(CanvasType type);
    void setUsePixelFunction(bool use);
    void setPixelFunction(TransPixelFunction calc);
    // Runs on the composed picture before the blend (the control's paint event).
    std::function<void(QPainter &)> onPaint;

    // Takes the screen beneath now, before the window is shown where it can
    // (once shown, a grab would hold the window itself).
    void captureBackground();
    // What the last paint drew (the blended picture).
    const QImage &result() const { return m_result; }
    // The part of the control inside its parent's client area.
    QRect visibleArea() const;

protected:
    // The picture into the foreground of the control's size.
    virtual void drawPicture(QImage &foreground);
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    // The next paint composes and captures anew.
    void invalidateCanvas();

private:
    QImage compose();
    void paintFallback(QPainter &painter, const QImage &foreground);
    void redrawNow();

    TransParams m_params;
    QImage m_background;       // the screen beneath, the control's size
    bool m_haveBackground = false;
    bool m_captureRefused = false;
    QImage m_result;
};

// The picture, placed: at -offsets, stretched, centred or tiled.
class TranslucentImage : public TranslucentCanvas
{
    Q_OBJECT
public:
    explicit TranslucentImage(QWidget *parent = nullptr);

    const QImage &picture() const { return m_picture; }
    void setPicture(const QImage &picture);
    void setAutoSize(bool on);
    void setStretch(bool on);
    void setAspectLock(bool on);
    void setCenter(bool on);
    void setTile(bool on);
    // Where the picture starts; negative only with Tile (else ignored).
    void setXOffset(int offset);
    void setYOffset(int offset);
    bool autoSize() const { return m_autoSize; }
    bool stretch() const { return m_stretch; }
    bool center() const { return m_center; }
    bool tile() const { return m_tile; }
    int xOffset() const { return m_xOffset; }
    int yOffset() const { return m_yOffset; }

protected:
    void drawPicture(QImage &foreground) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void adjust();

    QImage m_picture;
    bool m_autoSize = false, m_stretch = false, m_aspectLock = false, m_center = false, m_tile = false;
    int m_xOffset = 0, m_yOffset = 0;
};

} // namespace sirmon
