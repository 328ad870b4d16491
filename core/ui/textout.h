// Text drawn at an angle, for captions that follow a drawn axis.
#pragma once
#include <QString>

class QPainter;

namespace sirmon {

// Draws `text` in the painter's current font and pen, turned `angle` degrees
// counter-clockwise about (x, y), which is the top-left corner of the text
// (as for unturned text). The painter's state is left as it was.
void textOutRotated(QPainter &painter, int angle, int x, int y, const QString &text);

} // namespace sirmon
