/*
 * Fits a window's geometry into the free part of its screen. keepOnScreen passes screenRoom's
 * result to fittedInto and sets the geometry only when the result differs.
 */
#include "core/ui/screenfit.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace sirmon {

QRect screenRoom(const QWidget &window)
{
    const QScreen *s = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!s)
        return window.geometry();
    // Before the window manager has framed the window its frame is not
    // known: leave room for a usual one.
    const QRect g = window.geometry(), f = window.frameGeometry();
    // Each side's frame thickness is the gap between the frame rectangle and the client rectangle
    // on that side.
    QMargins frame(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    if (frame.isNull())
        frame = QMargins(8, 32, 8, 8);
    return s->availableGeometry().marginsRemoved(frame);
}

QRect fittedInto(QRect place, const QRect &room)
{
    place.setSize(place.size().boundedTo(room.size()));
    // Example: room 0..1919, place 1000 wide at left 1500: the left bound is 1920 - 1000 = 920, so
    // the place moves left to 920.
    place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() + 1 - place.width())));
    place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() + 1 - place.height())));
    return place;
}

void keepOnScreen(QWidget &window)
{
    const QRect g = fittedInto(window.geometry(), screenRoom(window));
    if (g != window.geometry())
        window.setGeometry(g);
}

} // namespace sirmon
