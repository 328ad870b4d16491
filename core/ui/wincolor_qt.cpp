/*
 * Turns a 0x00BBGGRR settings colour into an opaque QColor.
 */
#include "core/ui/wincolor_qt.h"
#include "core/wincolor.h"

namespace sirmon {

QColor qColorFromWin(int color)
{
    const Rgb c = rgbFromWinColor(color);
    return QColor(c.r, c.g, c.b);
}

} // namespace sirmon
