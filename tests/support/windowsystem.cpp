/*
 * Injects close requests, left clicks and key presses through QWindowSystemInterface with
 * asynchronous delivery. Each one waits in Qt's window-system queue until an event loop processes
 * it, and every call targets the widget's top-level QWindow.
 */
#include "tests/support/windowsystem.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace testenv {

namespace {

using Queued = QWindowSystemInterface::AsynchronousDelivery;

QWindow *windowOf(QWidget *widget)
{
    QWidget *top = widget->window();
    // winId() creates the native window if there is none yet, so windowHandle() has a window to
    // return.
    top->winId();  // a window the platform knows
    return top->windowHandle();
}

} // namespace

void windowSystemClose(QWidget *window)
{
    QWindowSystemInterface::handleCloseEvent<Queued>(windowOf(window));
}

void windowSystemClick(QWidget *widget)
{
    QWindow *window = windowOf(widget);
    const QPointF local = widget->mapTo(widget->window(), widget->rect().center());
    const QPointF global = widget->mapToGlobal(widget->rect().center());
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    // On release the held-button state is NoButton, while LeftButton names the button that
    // changed.
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
}

void windowSystemKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWindow *w = windowOf(window);
    QWindowSystemInterface::handleKeyEvent<Queued>(w, QEvent::KeyPress, key, modifiers);
    QWindowSystemInterface::handleKeyEvent<Queued>(w, QEvent::KeyRelease, key, modifiers);
}

} // namespace testenv
