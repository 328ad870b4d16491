// Pixel work on the live ECG pictures, shared by the real-time and stress
// displays: settings colours as pixels, clipped pixels, solid or dotted grid
// lines, column copies from a background, and whether text can be drawn.
#pragma once
#include <QImage>
#include <algorithm>

namespace sirmon {

// A 0x00BBGGRR settings colour as a pixel.
QRgb rgbOf(int winColor);

// Text needs fonts, and fonts need the GUI application; window-free callers
// without one get the paper and the traces only.
bool canDrawText();

// Pixels outside the picture are left out.
inline void putPixel(QImage &img, int x, int y, QRgb c)
{
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        reinterpret_cast<QRgb *>(img.scanLine(y))[x] = c;
}

// Dotted lines keep the odd positions along the line.
inline void hline(QImage &img, int y, int x0, int x1, QRgb c, bool dotted)
{
    if (x0 > x1)
        std::swap(x0, x1);
    for (int x = x0; x <= x1; ++x)
        if (!dotted || (x & 1))
            putPixel(img, x, y, c);
}

inline void vline(QImage &img, int x, int y0, int y1, QRgb c, bool dotted)
{
    if (y0 > y1)
        std::swap(y0, y1);
    for (int y = y0; y <= y1; ++y)
        if (!dotted || (y & 1))
            putPixel(img, x, y, c);
}

// Copies columns [x0, x1) of `from` onto `to`, all rows; clipped to both
// pictures, an empty or reversed range copies nothing.
void copyColumns(const QImage &from, QImage &to, int x0, int x1);

} // namespace sirmon
