// Where a printout may draw. The one place where a printer's unprintable
// margins are taken into account: the painter's origin becomes the paper's
// corner and every layout adds the returned offset once to its coordinates.
#pragma once
#include <QSize>

class QPrinter;

namespace sirmon {

struct PrintArea
{
    int x0 = 0, y0 = 0;       // printable area's offset from the paper's corner, device pixels
    int width = 0, height = 0; // printable area, device pixels
    int dpiX = 0, dpiY = 0;
    int v = 0;                 // device pixels per centimetre, round(dpiY / 2.54)
};

// Switches the printer to full-page mode and returns its printable area. Call
// after the orientation is set and before the painter begins.
PrintArea printAreaOf(QPrinter &printer);

} // namespace sirmon
