#include "core/ergometerkeythread.h"

#include <chrono>

namespace sirmon {

std::unique_ptr<std::mutex> ErgoLoadLock;
ErgometerKeyThread *BicycleThread = nullptr;

ErgometerKeyThread::ErgometerKeyThread()
{
    // Every member is set before the thread can look at one.
    thread_ = std::thread([this] { Execute(); });
}

ErgometerKeyThread::~ErgometerKeyThread()
{
    Terminate();
    Wake();
    WaitFor();
}

void ErgometerKeyThread::Execute()
{
    std::function<void()> onExit;
    for (;;) {
        std::function<void(ErgometerKeyThread &)> step;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return event_ || terminated_; });
            if (terminated_) {
                onExit = onExit_;
                break;
            }
            // Manual-reset event: taken here, so a wake during a step is not lost.
            event_ = false;
            ++wakes_;
            step = step_;
        }
        if (step)
            step(*this);
    }
    if (onExit)
        onExit();
    std::lock_guard lock(mutex_);
    finished_ = true;
}

void ErgometerKeyThread::setStep(std::function<void(ErgometerKeyThread &)> step)
{
    std::lock_guard lock(mutex_);
    step_ = std::move(step);
}

void ErgometerKeyThread::setOnExit(std::function<void()> onExit)
{
    std::lock_guard lock(mutex_);
    onExit_ = std::move(onExit);
}

void ErgometerKeyThread::Wake()
{
    {
        std::lock_guard lock(mutex_);
        event_ = true;
    }
    cv_.notify_all();
}

void ErgometerKeyThread::Terminate()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    cv_.notify_all();
}

void ErgometerKeyThread::WaitFor()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool ErgometerKeyThread::Terminated() const
{
    std::lock_guard lock(mutex_);
    return terminated_;
}

bool ErgometerKeyThread::Finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool ErgometerKeyThread::Sleep(int ms)
{
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_; });
}

int ErgometerKeyThread::Wakes() const
{
    std::lock_guard lock(mutex_);
    return wakes_;
}

void ErgometerKeyThread::SetCurrentLoad(int w)
{
    currentLoad_ = w < MinLoad ? MinLoad : w;
}

void ErgometerKeyThread::SetTargetLoad(int w)
{
    const int v = w < MinLoad ? MinLoad : w;
    if (ErgoLoadLock) {
        std::lock_guard lock(*ErgoLoadLock);
        targetLoad_ = v;
    } else {
        targetLoad_ = v;
    }
}

} // namespace sirmon
