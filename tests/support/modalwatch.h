// A bound on every modal window of a widget test.
#pragma once
#include <QObject>
#include <chrono>
#include <memory>

namespace testenv {

// A test drives a modal window from a timer and waits in the window's own loop for it to
// close; a step that fails before closing it would hold the test, and CTest, forever. Once a
// modal window has stayed open for `limit`, the running test fails with a message naming the
// window, and the window is closed so that the test ends. The test main keeps one for the
// whole run; the watch ends with the returned object.
std::unique_ptr<QObject> watchModalWindows(std::chrono::milliseconds limit);

} // namespace testenv
