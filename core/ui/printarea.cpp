/*
 * Derives a printer's printable rectangle from its page layout in device pixels, then switches it
 * to full-page mode so drawing coordinates start at the paper's corner.
 */
#include "core/ui/printarea.h"

#include <QPageLayout>
#include <QPrinter>
#include <cmath>

namespace sirmon {

PrintArea printAreaOf(QPrinter &printer)
{
    const int res = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect full = layout.fullRectPixels(res);
    const QMargins m = layout.marginsPixels(res);
    printer.setFullPage(true);
    PrintArea a;
    a.x0 = m.left();
    a.y0 = m.top();
    a.width = full.width() - m.left() - m.right();
    a.height = full.height() - m.top() - m.bottom();
    a.dpiX = printer.logicalDpiX();
    a.dpiY = printer.logicalDpiY();
    // Example: at 600 dpi, 600 / 2.54 ≈ 236.2, so v is 236.
    a.v = int(std::nearbyint(a.dpiY / 2.54));
    return a;
}

} // namespace sirmon
