// Keeping a top-level window on the screen it opens on: a place kept from a
// larger screen, or a design size taller than a laptop's, must not put the
// window's edges, status bar or buttons out of reach.
#pragma once
#include <QRect>

class QWidget;

namespace sirmon {

// The part of the window's screen that its frame leaves free for the window's
// own area (the task bar and the frame taken off).
QRect screenRoom(const QWidget &window);

// `place` shrunk to `room` where it is larger, then moved into it.
QRect fittedInto(QRect place, const QRect &room);

// Moves and shrinks `window` into its screen's room; nothing when it fits.
void keepOnScreen(QWidget &window);

} // namespace sirmon
