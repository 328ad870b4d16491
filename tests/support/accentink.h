// Whether text drawn in a widget kept its accents: the ink of the text drawn
// alone is looked for inside a grabbed row, accent pixels and all.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <algorithm>

namespace testenv {

// Ink: any pixel clearly darker than the light grounds text is drawn on, so
// the faint anti-aliased rows of small accents count too.
inline bool inkPixel(QRgb c)
{
    return qGray(c) < 200;
}

// The ink of a text by rows: how many dark pixels each row of it holds, from
// the top of its accents down, and how many of those rows are accents (above
// the capitals). Rows rather than pixels: where a text is laid out a
// fraction of a pixel apart the rows still agree.
struct TextInk
{
    QList<int> rows;
    int accentRows = 0;
};

inline QRect inkBounds(const QImage &img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (inkPixel(img.pixel(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

// `accented` and the same capitals without accents (`plain`) drawn in black
// on white in `font`.
inline TextInk inkOf(const QFont &font, const QString &accented, const QString &plain)
{
    const QFontMetrics fm(font);
    auto draw = [&](const QString &text) {
        QImage img(fm.horizontalAdvance(text) + 40, 4 * fm.height(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(20, 2 * fm.height(), text);
        return img;
    };
    const QImage a = draw(accented);
    const QRect box = inkBounds(a);
    TextInk ink;
    ink.accentRows = std::max(0, inkBounds(draw(plain)).top() - box.top());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int n = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            n += inkPixel(a.pixel(x, y)) ? 1 : 0;
        ink.rows << n;
    }
    return ink;
}

// True when the text whose ink is `ink` lies whole in `area` of `shot`:
// nothing of it on the area's top row, where an accent cut off by the edge
// ends, and its ink as tall as the text's own (one row less allowed, for
// hinting that draws a small accent closer to its letter).
inline bool inkInside(const QImage &shot, const QRect &area, const TextInk &ink)
{
    const QRect inside = area & shot.rect();
    if (ink.rows.isEmpty() || ink.accentRows == 0 || inside.isEmpty())
        return false;
    int top = -1, bottom = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (inkPixel(shot.pixel(x, y))) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top > inside.top() && bottom - top + 1 >= int(ink.rows.size()) - 1;
}

} // namespace testenv
