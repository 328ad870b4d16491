// The ergometer key-stepping thread: sleeps on its event until a load change
// wakes it or it is told to end. What a wake does (key presses towards the
// target load) is the ergometer control's; until then a wake does nothing.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sirmon {

// Guards ErgometerKeyThread's target load. Created by the main window at its
// creation and freed at its close, after the thread has ended.
extern std::unique_ptr<std::mutex> ErgoLoadLock;

class ErgometerKeyThread
{
public:
    static constexpr int minLoad = 25;

    // Starts the thread at once, loads at 25 W, its event not signalled.
    ErgometerKeyThread();
    // Ends and joins the thread when that has not happened yet.
    ~ErgometerKeyThread();
    ErgometerKeyThread(const ErgometerKeyThread &) = delete;
    ErgometerKeyThread &operator=(const ErgometerKeyThread &) = delete;

    // Sets the event (it stays set until the thread has taken it).
    void wake();
    // Asks the thread to end; it ends at its next look at the flag, so wake
    // it too. A key press under way ends early (see Sleep).
    void terminate();
    // Waits for the thread to end. Call after Terminate and Wake.
    void waitFor();
    bool terminated() const;
    bool finished() const;
    // Sleeps `ms` milliseconds on the thread; returns early, false, once
    // Terminate has been called (a key press must not hold the close).
    bool sleep(int ms);

    void setCurrentLoad(int w);
    // Inside ErgoLoadLock when it exists.
    void setTargetLoad(int w);
    int currentLoad() const { return m_currentLoad.load(); }
    int targetLoad() const { return m_targetLoad.load(); }

    // One evaluation of the loads, run on the thread after each wake.
    // Empty: nothing is pressed.
    void setStep(std::function<void(ErgometerKeyThread &)> step);
    // Test seam: runs on the thread just before it ends.
    void setOnExit(std::function<void()> onExit);

    // How many times the thread has woken from its event.
    int wakes() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_event = false;
    bool m_terminated = false;
    bool m_finished = false;
    int m_wakes = 0;
    std::function<void(ErgometerKeyThread &)> m_step;
    std::function<void()> m_onExit;
    std::atomic<int> m_currentLoad{minLoad};
    std::atomic<int> m_targetLoad{minLoad};
    std::thread m_thread;
};

// The program's one key-stepping thread, from the main window's creation to
// its close; null outside that time.
extern ErgometerKeyThread *BicycleThread;

} // namespace sirmon
