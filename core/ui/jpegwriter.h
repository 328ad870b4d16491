// JPEG pictures through libjpeg: 24-bit colour, baseline, the caller's quality.
// The viewer's files use 50; the real-time PDF uses 70.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace sirmon {

// A JPEG picture held in memory: the caller chooses the quality, a renderer
// fills in the bytes and the picture's size.
struct JpegImage
{
    int quality = 50;
    QByteArray data;
    QSize size;
};

// The image as JPEG bytes; empty when libjpeg refused it (or the image is empty).
QByteArray encodeJpeg(const QImage &image, int quality);

// Writes the picture through a QSaveFile: on any error no new file appears and
// an existing one is left as it was. `error` gets the reason.
bool saveJpeg(const QImage &image, const QString &fileName, int quality, QString *error = nullptr);

// Decoded RGB picture of JPEG bytes; a null image for anything libjpeg refuses.
// `components` gets the file's component count.
QImage decodeJpeg(const QByteArray &jpeg, int *components = nullptr);

} // namespace sirmon
