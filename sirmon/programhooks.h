// What a build of the program adds around its start. The program a practice
// installs adds nothing (shippedhooks.cpp); the test build (testhooks.cpp)
// lets tests of the built program drive it from its environment.
#pragma once

class QApplication;
class QWidget;

namespace sirmon {

struct MainWindowSeams;

// Right after the application object is made.
void programHooksAtStart(QApplication &app);
// The main window's seams, before the window is made.
void programHooksSeams(MainWindowSeams &seams);
// The main window shows and the event loop is about to run.
void programHooksAtEventLoop(QWidget *window);
// After the program's ordered end.
void programHooksAtEnd(QApplication &app);

} // namespace sirmon
