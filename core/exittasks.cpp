#include "core/exittasks.h"

#include "core/pumpwait.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sirmon {

namespace {

// Made before main and so gone only after every exit handler the program
// registers: the list is still there when the exit runs it.
std::vector<ExitTask *> g_tasks;
bool g_ran = false;

} // namespace

ExitTask::ExitTask(std::function<void()> run) : m_run(std::move(run))
{
    g_tasks.push_back(this);
    // An exit destroys what was made after its handler was registered before
    // it runs the handler: registered anew with each task, the tasks run
    // while everything made before the task still stands.
    std::atexit(runExitTasks);
}

ExitTask::~ExitTask()
{
    g_tasks.erase(std::remove(g_tasks.begin(), g_tasks.end(), this), g_tasks.end());
}

void runExitTasks()
{
    if (g_ran || g_tasks.empty())
        return;
    g_ran = true;
    endAllWaits();
    const std::vector<ExitTask *> tasks = g_tasks;
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
        if (std::find(g_tasks.begin(), g_tasks.end(), *it) != g_tasks.end() && (*it)->m_run)
            (*it)->m_run();
}

} // namespace sirmon
