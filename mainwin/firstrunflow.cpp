/*
 * Keeps the setup wizard's page number and button states, and runs the recorder connection test
 * through injected wait and connect steps.
 */
#include "mainwin/firstrunflow.h"

namespace sirmon {

void FirstRunFlow::back()
{
    if (m_page > 0)
        --m_page;
    if (m_page == 0)
        m_back = false;
    m_next = true;
}

bool FirstRunFlow::forward()
{
    m_back = true;
    const int before = m_page;
    if (m_page < PageCount - 1)
        ++m_page;
    // With 7 pages, Next turns off from page 5, the connection page, onward; connectionResult then
    // moves to page 6.
    if (m_page >= PageCount - 2)
        m_next = false;
    // True only for the step that moves onto page 5, never for one that stays where it was.
    return m_page != before && m_page == ConnectionPage;
}

void FirstRunFlow::connectionStarted()
{
    m_ok = false;
    m_error = false;
}

void FirstRunFlow::connectionResult(bool connected)
{
    m_page = PageCount - 1;
    m_ok = connected;
    m_error = !connected;
    m_next = false;
    m_finish = connected;
}

bool runConnectionTestSteps(const ConnectionTestSteps &steps)
{
    steps.wait(100);
    steps.connect();
    if (!steps.connected()) {
        steps.wait(300);
        steps.connect();
    }
    steps.wait(200);
    return steps.connected();
}

} // namespace sirmon
