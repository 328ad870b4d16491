#include "core/ui/textout.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Bounding box of the inked pixels of text drawn at the centre of a blank image.
QRect inkOf(int angle)
{
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QTransform before = painter.transform();
    textOutRotated(painter, angle, 200, 200, QStringLiteral("HHHHHHHH"));
    EXPECT_EQ(painter.transform(), before);
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

TEST(TextOut, TextTurnsCounterClockwiseAboutItsTopLeftCorner)
{
    // Unturned: to the right of and below the point, wider than high.
    const QRect flat = inkOf(0);
    ASSERT_FALSE(flat.isNull());
    EXPECT_GE(flat.left(), 198);
    EXPECT_GE(flat.top(), 198);
    EXPECT_GT(flat.width(), 2 * flat.height());

    // A quarter turn: running up from the point, the letters to its right.
    const QRect up = inkOf(90);
    EXPECT_GE(up.left(), 198);
    EXPECT_LE(up.bottom(), 202);
    EXPECT_GT(up.height(), 2 * up.width());
    EXPECT_NEAR(up.height(), flat.width(), 3);

    // Half a turn: upside down, to the left of and above the point.
    const QRect down = inkOf(180);
    EXPECT_LE(down.right(), 202);
    EXPECT_LE(down.bottom(), 202);
    EXPECT_NEAR(down.width(), flat.width(), 3);

    // Minus a quarter: running down, the letters to the left.
    const QRect fall = inkOf(-90);
    EXPECT_LE(fall.right(), 202);
    EXPECT_GE(fall.top(), 198);
    EXPECT_GT(fall.height(), 2 * fall.width());
}
