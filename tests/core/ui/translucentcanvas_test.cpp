// The translucent image on a window: what it takes of the screen, when it
// blends again, and the splash over a known desktop.
#include "core/startup.h"
#include "core/ui/splashscreen.h"
#include "core/ui/translucentcanvas.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QImage checkerboard(const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, ((x / 8 + y / 8) % 2) ? qRgb(230, 230, 230) : qRgb(40, 90, 40));
    return img;
}

// Pure blue with a red disc in the middle.
QImage blueWithRedDisc()
{
    QImage img(120, 100, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(QPoint(60, 50), 30, 30);
    return img;
}

// Paints of one widget, counted from outside.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

class TranslucentCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TranslucentCanvas::setScreenCapture([this](const QRect &global) {
            captures << global;
            return desktop.copy(global);
        });
    }
    void TearDown() override { TranslucentCanvas::setScreenCapture({}); }

    QImage desktop = checkerboard(QSize(1600, 1200));
    QList<QRect> captures;
};

// The splash over a checkerboard: see-through where blue, the disc pure at 0,
// the fade schedule drawn once per new value with the one screen taken before
// the window showed.
TEST_F(TranslucentCanvasTest, SplashOverADesktop)
{
    SplashScreen form(nullptr, blueWithRedDisc());
    EXPECT_EQ(form.size(), QSize(120, 100));
    EXPECT_EQ(form.splash->size(), QSize(120, 100));
    PaintCounter counter;
    form.splash->installEventFilter(&counter);
    form.show();
    form.repaint();
    ASSERT_EQ(captures.size(), 1);
    const QRect beneath = captures[0];
    EXPECT_EQ(beneath.size(), QSize(120, 100));
    const QImage bg = desktop.copy(beneath);
    const QImage picture = blueWithRedDisc();

    const auto check = [&](int percent) {
        const QImage &out = form.splash->result();
        ASSERT_EQ(out.size(), bg.size());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb o = out.pixel(x, y), b = bg.pixel(x, y), f = picture.pixel(x, y);
                if (percent == 90) {
                    for (int shift : {16, 8, 0}) {
                        const auto ch = [shift](QRgb c) { return int((c >> shift) & 0xFF); };
                        ASSERT_LE(std::abs(ch(o) - ch(b)), std::abs(ch(f) - ch(b)) / 10 + 1) << x << "," << y;
                    }
                } else if (f == qRgb(0, 0, 255)) {
                    ASSERT_EQ(o, b) << x << "," << y;
                } else if (f == qRgb(255, 0, 0)) {
                    ASSERT_EQ(o, qRgb(255, 0, 0)) << x << "," << y;
                }
            }
    };
    EXPECT_EQ(form.transPercent(), 90);
    check(90);

    const int before = counter.paints;
    QList<int> percents;
    for (quint32 e : {0u, 25u, 75u, 750u, 1500u, 2000u}) {
        percents << splashTransPercent(e);
        form.setTransPercent(percents.back());
    }
    EXPECT_EQ(percents, (QList<int>{90, 88, 86, 45, 0, 0}));
    EXPECT_EQ(counter.paints - before, 4);   // 88, 86, 45, 0: the repeats draw nothing
    EXPECT_EQ(captures.size(), 1);
    check(0);

    const int atZero = counter.paints;
    form.setTransPercent(101);
    form.setTransPercent(-1);
    EXPECT_EQ(form.transPercent(), 0);
    EXPECT_EQ(counter.paints, atZero);
    form.setTransPercent(30);
    EXPECT_EQ(counter.paints, atZero + 1);
    EXPECT_EQ(captures.size(), 1);
}

// A control reaching 20 px beyond its parent takes and blends only the part
// inside; the rest of its result keeps the picture.
TEST_F(TranslucentCanvasTest, BlendsOnlyWhatItsParentShows)
{
    QWidget parent;
    parent.resize(100, 100);
    parent.move(300, 200);
    auto *image = new TranslucentImage(&parent);
    QImage red(80, 80, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    image->setPicture(red);
    image->setAutoSize(true);
    image->setTransType(TransType::Alpha);
    image->setTransPercent(100);
    image->move(40, 40);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    image->repaint();
    ASSERT_FALSE(captures.isEmpty());
    EXPECT_EQ(captures.back().size(), QSize(60, 60));
    EXPECT_EQ(image->visibleArea(), QRect(0, 0, 60, 60));
    const QImage &out = image->result();
    const QImage beneath = desktop.copy(captures.back());
    EXPECT_EQ(out.pixel(10, 10), beneath.pixel(10, 10));
    EXPECT_EQ(out.pixel(59, 59), beneath.pixel(59, 59));
    EXPECT_EQ(out.pixel(60, 10), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(79, 79), qRgb(255, 0, 0));
}

// Setters: out-of-range values ignored; the cutoffs and the key colour redraw
// at once only where their type uses them; the others take the screen anew.
TEST_F(TranslucentCanvasTest, WhatASetterRedraws)
{
    QWidget parent;
    parent.resize(200, 200);
    auto *image = new TranslucentImage(&parent);
    QImage picture(50, 40, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 200));
    image->setPicture(picture);
    image->setAutoSize(true);
    EXPECT_EQ(image->size(), QSize(50, 40));
    image->setXOffset(-5);   // negative only with Tile
    EXPECT_EQ(image->xOffset(), 0);
    image->setXOffset(10);
    EXPECT_EQ(image->size(), QSize(40, 40));
    image->setTransType(TransType::Blue);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    image->repaint();
    PaintCounter counter;
    image->installEventFilter(&counter);
    const qsizetype taken = captures.size();

    image->setTransMinCutoff(101);
    image->setTransMaxCutoff(-1);
    EXPECT_EQ(image->transMinCutoff(), 0);
    EXPECT_EQ(image->transMaxCutoff(), 100);
    EXPECT_EQ(counter.paints, 0);
    image->setTransMinCutoff(10);
    image->setTransMaxCutoff(80);
    EXPECT_EQ(counter.paints, 2);
    image->setTransKeyColor(QColor(1, 2, 3));   // not used by TransType::Blue
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(captures.size(), taken);

    image->setTransFade(TransFade::Left);   // invalidates: a new capture at the next paint
    image->repaint();
    EXPECT_EQ(captures.size(), taken + 1);
}

} // namespace
