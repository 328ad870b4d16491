/*
 * Runs one worker thread that waits on a manual-reset event guarded by a mutex, and on each wake
 * copies the installed step and runs it outside the lock. A termination request wins over a
 * pending wake; the thread then runs the exit hook and marks itself finished. Both load setters
 * clamp to minLoad.
 */
#include "core/ergometerkeythread.h"

#include <chrono>

namespace sirmon {

// When null, setTargetLoad writes the target without locking.
std::unique_ptr<std::mutex> ErgoLoadLock;
ErgometerKeyThread *BicycleThread = nullptr;

ErgometerKeyThread::ErgometerKeyThread()
{
    // Every member is set before the thread can look at one.
    m_thread = std::thread([this] { run(); });
}

// terminate sets the flag and wake notifies the waiting loop, then the join; waitFor skips the
// join when called on the thread itself, since a thread cannot join itself.
ErgometerKeyThread::~ErgometerKeyThread()
{
    terminate();
    wake();
    waitFor();
}

void ErgometerKeyThread::run()
{
    std::function<void()> onExit;
    for (;;) {
        std::function<void(ErgometerKeyThread &)> step;
        {
            std::unique_lock lock(m_mutex);
            // The predicate absorbs spurious wakeups; termination is checked first, so an event
            // still pending is dropped once terminate has been called.
            m_wake.wait(lock, [this] { return m_event || m_terminated; });
            if (m_terminated) {
                onExit = m_onExit;
                break;
            }
            // Manual-reset event: taken here, so a wake during a step is not lost.
            m_event = false;
            ++m_wakes;
            // Copied under the lock, so setStep may replace the step while this copy runs.
            step = m_step;
        }
        if (step)
            step(*this);
    }
    if (onExit)
        onExit();
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

void ErgometerKeyThread::setStep(std::function<void(ErgometerKeyThread &)> step)
{
    std::lock_guard lock(m_mutex);
    m_step = std::move(step);
}

void ErgometerKeyThread::setOnExit(std::function<void()> onExit)
{
    std::lock_guard lock(m_mutex);
    m_onExit = std::move(onExit);
}

void ErgometerKeyThread::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_event = true;
    }
    m_wake.notify_all();
}

void ErgometerKeyThread::terminate()
{
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_wake.notify_all();
}

void ErgometerKeyThread::waitFor()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool ErgometerKeyThread::terminated() const
{
    std::lock_guard lock(m_mutex);
    return m_terminated;
}

bool ErgometerKeyThread::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool ErgometerKeyThread::sleep(int ms)
{
    std::unique_lock lock(m_mutex);
    // wait_for with a predicate returns true once terminated, so sleep returns false early; a
    // full, uninterrupted sleep returns true.
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_terminated; });
}

int ErgometerKeyThread::wakes() const
{
    std::lock_guard lock(m_mutex);
    return m_wakes;
}

void ErgometerKeyThread::setCurrentLoad(int w)
{
    // e.g. setCurrentLoad(10) stores 25.
    m_currentLoad = w < minLoad ? minLoad : w;
}

void ErgometerKeyThread::setTargetLoad(int w)
{
    const int v = w < minLoad ? minLoad : w;
    if (ErgoLoadLock) {
        std::lock_guard lock(*ErgoLoadLock);
        m_targetLoad = v;
    } else {
        m_targetLoad = v;
    }
}

} // namespace sirmon
