/*
 * Draws a bevel in the palette's Dark and Light colours, as a box, a double frame or a single edge
 * line, with an optional caption that breaks the top edge. The setters only store a value and
 * repaint; paintEvent picks the colours from the style and the geometry from the shape, and
 * captionedBox handles both the caption and the gap it leaves in the line.
 */
#include "core/ui/captionbevel.h"

#include <QFontMetrics>
#include <QPainter>

namespace sirmon {

CaptionBevel::CaptionBevel(QWidget *parent, const QString &caption, BevelShape shape, BevelStyle style)
    : QWidget(parent), m_caption(caption), m_shape(shape), m_style(style)
{
    // A new bevel is 50 by 50 pixels until its owner resizes it.
    resize(50, 50);
}

void CaptionBevel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void CaptionBevel::setShape(BevelShape shape)
{
    m_shape = shape;
    update();
}

void CaptionBevel::setStyle(BevelStyle style)
{
    m_style = style;
    update();
}

int CaptionBevel::captionEdgeRow() const
{
    // Example: if "0" is 15 pixels high, the edge lies at row 15 / 2 + 1 = 8, roughly through the
    // middle of the caption.
    return QFontMetrics(font()).size(Qt::TextSingleLine, QStringLiteral("0")).height() / 2 + 1;
}

// The caption sits at x 8 on the top edge, which breaks for it; `first` draws
// the left and top edges, `second` the right and bottom ones.
void CaptionBevel::captionedBox(QPainter &p, int left, int top, int right, int bottom, const QColor &first,
                            const QColor &second) const
{
    // -1 marks "no caption", so the top edge is drawn whole.
    int captionLeft = -1, captionRight = -1;
    if (!m_caption.isEmpty()) {
        const QFontMetrics fm(font());
        const int width = fm.horizontalAdvance(m_caption);
        p.setPen(palette().color(QPalette::WindowText));
        // With the baseline at the ascent, the caption's top sits at row 0, above the lowered top
        // edge.
        p.drawText(QPoint(8, fm.ascent()), m_caption);
        top += captionEdgeRow();
        // The gap spans the caption's width plus one pixel on each side, starting just left of x
        // 8.
        captionLeft = 8 - 1;
        captionRight = 8 + width + 1;
    }
    p.setPen(QPen(first, 1));
    p.drawLine(left, bottom, left, top);
    if (captionLeft < 0) {
        p.drawLine(left, top, right, top);
    } else {
        // Each part of the broken edge is drawn only if the gap leaves some of it inside
        // left..right, so a wide caption in a narrow bevel leaves no top line on that side.
        if (captionLeft >= left)
            p.drawLine(left, top, captionLeft, top);
        if (captionRight <= right)
            p.drawLine(captionRight, top, right, top);
    }
    p.setPen(QPen(second, 1));
    p.drawLine(right, top, right, bottom);
    p.drawLine(right, bottom, left, bottom);
}

void CaptionBevel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // Lowered draws dark on the top and left and light on the bottom and right; Raised swaps them.
    const QColor a = m_style == BevelStyle::Lowered ? dark : light;
    const QColor b = m_style == BevelStyle::Lowered ? light : dark;
    const int w = width(), h = height();
    const auto line = [&p](const QColor &c, int x1, int y1, int x2, int y2) {
        p.setPen(QPen(c, 1));
        p.drawLine(x1, y1, x2, y2);
    };
    switch (m_shape) {
    case BevelShape::Box:
        captionedBox(p, 0, 0, w - 1, h - 1, a, b);
        break;
    case BevelShape::Frame:
        // Frame draws a second-colour box one pixel right and down, then a first-colour box over
        // it, giving a double line of two colours.
        captionedBox(p, 1, 1, w - 1, h - 1, b, b);
        captionedBox(p, 0, 0, w - 2, h - 2, a, a);
        break;
    case BevelShape::TopLine:
        // Each edge line is two pixels thick: the first colour outside and the second inside, or
        // the reverse at the bottom and right.
        line(a, 0, 0, w, 0);
        line(b, 0, 1, w, 1);
        break;
    case BevelShape::BottomLine:
        line(a, 0, h - 2, w, h - 2);
        line(b, 0, h - 1, w, h - 1);
        break;
    case BevelShape::LeftLine:
        line(a, 0, 0, 0, h);
        line(b, 1, 0, 1, h);
        break;
    case BevelShape::RightLine:
        line(a, w - 2, 0, w - 2, h);
        line(b, w - 1, 0, w - 1, h);
        break;
    case BevelShape::Spacer:
        break;
    }
}

} // namespace sirmon
