// Work that must still be done when the process ends past its windows: the
// window system's connection broke and the toolkit ends the process (exit)
// from inside the event loop, so no window closes and no close step runs.
#pragma once
#include <functional>

namespace sirmon {

// A task owed at such an exit while the object lives (a stress test under
// load, for one). It must work without the event loop and without windows:
// when it runs every wait returns at once and no dialog is shown. It runs
// before anything made before the task is destroyed by the exit.
class ExitTask
{
public:
    explicit ExitTask(std::function<void()> run);
    ~ExitTask();
    ExitTask(const ExitTask &) = delete;
    ExitTask &operator=(const ExitTask &) = delete;

private:
    friend void runExitTasks();
    std::function<void()> m_run;
};

// Ends every wait, then runs the tasks that live, the newest first. Runs
// once (the process's exit calls it): later calls, and calls while no task
// lives, do nothing.
void runExitTasks();

} // namespace sirmon
