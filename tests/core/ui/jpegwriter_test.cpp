// JPEG files through libjpeg: quantisation by quality, the picture decoded
// back, and a failed write leaving the earlier file as it was. The logo loads.
#include "core/ui/jpegwriter.h"
#include "core/ui/programlogo.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// First value of the first quantisation table (luminance, zigzag order).
int firstDqtValue(const QByteArray &jpeg)
{
    const int at = int(jpeg.indexOf(QByteArray("\xFF\xDB", 2)));
    return at < 0 || at + 5 >= jpeg.size() ? -1 : quint8(jpeg[at + 5]);
}

QImage sample()
{
    QImage img(160, 90, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 0));
    QPainter p(&img);
    p.fillRect(QRect(80, 0, 80, 90), QColor(255, 255, 0));
    return img;
}

TEST(JpegWriter, QualityScalesTheStandardTableAndThePictureComesBack)
{
    // The standard luminance table starts with 16: quality 50 keeps it, 70 scales it by 0.6.
    struct Case
    {
        int quality, first;
    };
    for (const Case c : {Case{50, 16}, Case{70, 10}, Case{100, 1}}) {
        const QByteArray jpeg = encodeJpeg(sample(), c.quality);
        ASSERT_FALSE(jpeg.isEmpty());
        EXPECT_EQ(firstDqtValue(jpeg), c.first) << c.quality;
        int components = 0;
        const QImage back = decodeJpeg(jpeg, &components);
        ASSERT_EQ(back.size(), QSize(160, 90));
        EXPECT_EQ(components, 3);
        EXPECT_LE(qRed(back.pixel(40, 45)), 24);
        EXPECT_GE(qRed(back.pixel(120, 45)), 231);
        EXPECT_GE(qGreen(back.pixel(120, 45)), 231);
        EXPECT_LE(qBlue(back.pixel(120, 45)), 24);
    }
    EXPECT_TRUE(decodeJpeg(QByteArray("not a picture")).isNull());
    EXPECT_TRUE(encodeJpeg(QImage(), 50).isEmpty());
}

TEST(JpegWriter, FailedSaveLeavesNoFileAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    EXPECT_FALSE(saveJpeg(sample(), dir.filePath(QStringLiteral("missing/a.jpg")), 50, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));

    const QString target = dir.filePath(QStringLiteral("a.jpg"));
    ASSERT_TRUE(saveJpeg(sample(), target, 50));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    EXPECT_FALSE(saveJpeg(QImage(), target, 50, &error));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(ProgramLogo, LoadsFromTheProgram)
{
    const QImage logo = programLogo();
    EXPECT_EQ(logo.size(), QSize(160, 48));
}

} // namespace
