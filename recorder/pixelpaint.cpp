/*
 * Converts settings colours, checks for a GUI application, and copies column ranges between
 * pictures of 32-bit pixels.
 */
#include "recorder/pixelpaint.h"

#include "core/wincolor.h"

#include <QGuiApplication>
#include <cstring>

namespace sirmon {

QRgb rgbOf(int winColor)
{
    const Rgb c = rgbFromWinColor(winColor);
    return qRgb(c.r, c.g, c.b);
}

bool canDrawText()
{
    // A plain QCoreApplication, or no application at all, gives false.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

void copyColumns(const QImage &from, QImage &to, int x0, int x1)
{
    x0 = std::max(x0, 0);
    x1 = std::min({x1, from.width(), to.width()});
    if (x1 <= x0)
        return;
    const int rows = std::min(from.height(), to.height());
    // Both pictures are taken to hold one QRgb per pixel, so each row's span is copied as one
    // block.
    const size_t bytes = size_t(x1 - x0) * sizeof(QRgb);
    for (int y = 0; y < rows; ++y)
        std::memcpy(reinterpret_cast<QRgb *>(to.scanLine(y)) + x0,
                    reinterpret_cast<const QRgb *>(from.constScanLine(y)) + x0, bytes);
}

} // namespace sirmon
