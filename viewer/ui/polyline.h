// Polylines for traces that must show their last sample.
#pragma once
#include <QPainter>
#include <QPolygon>

namespace sirmon {

// The raster engine leaves out a polyline's last pixel; a trace or a loop ends on its last sample.
inline void drawPolylineWithEnd(QPainter &p, const QPolygon &line)
{
    if (line.isEmpty())
        return;
    p.drawPolyline(line);
    p.drawPoint(line.last());
}

} // namespace sirmon
