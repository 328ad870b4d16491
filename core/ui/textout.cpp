#include "core/ui/textout.h"

#include <QFontMetrics>
#include <QPainter>

namespace sirmon {

void textOutRotated(QPainter &painter, int angle, int x, int y, const QString &text)
{
    painter.save();
    painter.translate(x, y);
    // Screen y grows downwards, so a counter-clockwise turn is a negative rotation.
    painter.rotate(-angle);
    painter.drawText(QPoint(0, QFontMetrics(painter.font(), painter.device()).ascent()), text);
    painter.restore();
}

} // namespace sirmon
