// The setup wizard's page flow and its recorder connection test, apart from
// its window: which page shows, which buttons work, and how the recorder is
// tried.
#pragma once
#include <functional>

namespace sirmon {

class FirstRunFlow
{
public:
    static constexpr int PageCount = 7;
    // Reaching this page (counted from 0) runs the connection test.
    static constexpr int ConnectionPage = 5;

    int page() const { return m_page; }
    // The progress bar follows the page.
    int gauge() const { return m_page; }
    bool backEnabled() const { return m_back; }
    bool nextEnabled() const { return m_next; }
    bool finishEnabled() const { return m_finish; }
    bool okShown() const { return m_ok; }
    bool errorShown() const { return m_error; }

    // "Vissza".
    void back();
    // "Tovább" and "Befejez"; true when this step reached the connection page.
    bool forward();
    // Before the recorder is tried: no result shown.
    void connectionStarted();
    // The last page with the result of the test.
    void connectionResult(bool connected);

private:
    int m_page = 0;
    bool m_back = false;
    bool m_next = true;
    bool m_finish = false;
    bool m_ok = false;
    bool m_error = false;
};

// The recorder is tried after 100 ms, tried once more after 300 ms when it
// is not connected, and its state taken 200 ms later. `wait` keeps window
// messages handled. Returns the state then.
struct ConnectionTestSteps
{
    std::function<void(int ms)> wait;
    std::function<void()> connect;
    std::function<bool()> connected;
};
bool runConnectionTestSteps(const ConnectionTestSteps &steps);

} // namespace sirmon
