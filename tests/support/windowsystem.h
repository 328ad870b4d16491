// Input and requests as the platform plugin hands them to Qt on behalf of the
// window system: queued, and handled by whatever event loop runs next, so a
// wait that holds the user's input meets them as it would meet the user's.
#pragma once
#include <Qt>

class QWidget;

namespace testenv {

// The window system's close request for `window` (the title bar's close,
// Alt+F4 through the window manager).
void windowSystemClose(QWidget *window);
// A left click at the middle of `widget`, as the mouse gives it to its window.
void windowSystemClick(QWidget *widget);
// A key pressed and released in `window`'s focus.
void windowSystemKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace testenv
