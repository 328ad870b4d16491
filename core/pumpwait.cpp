#include "core/pumpwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace sirmon {

namespace {

std::atomic<bool> g_ending{false};
std::mutex g_loopsLock;
std::vector<QEventLoop *> g_loops;

constexpr int CheckMs = 10;

// A loop of a wait under way, known while it runs so that endAllWaits can end it.
class RegisteredLoop
{
public:
    explicit RegisteredLoop(QEventLoop &loop) : m_loop(loop)
    {
        std::lock_guard lock(g_loopsLock);
        g_loops.push_back(&m_loop);
    }
    ~RegisteredLoop()
    {
        std::lock_guard lock(g_loopsLock);
        g_loops.erase(std::remove(g_loops.begin(), g_loops.end(), &m_loop), g_loops.end());
    }
    RegisteredLoop(const RegisteredLoop &) = delete;
    RegisteredLoop &operator=(const RegisteredLoop &) = delete;

private:
    QEventLoop &m_loop;
};

} // namespace

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

bool pumpUntil(const std::function<bool()> &done, int ms, PumpInput input)
{
    QDeadlineTimer deadline(ms < 0 ? 0 : ms, Qt::PreciseTimer);
    if (done())
        return true;
    if (!QCoreApplication::instance()) {
        // No loop to pump: sleep in small steps so that callers on plain
        // threads still see the deadline.
        while (!deadline.hasExpired() && !g_ending.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(deadline.remainingTime(), CheckMs)));
            if (done())
                return true;
        }
        return done();
    }
    if (g_ending.load() || deadline.hasExpired())
        return done();

    // One loop for the whole wait: it sleeps until an event comes, the check
    // timer asks `done()`, or the deadline passes.
    QEventLoop loop;
    bool result = false;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setSingleShot(true);
    const int level = QThread::currentThread()->loopLevel() + 1;
    const auto rearm = [&] {
        const qint64 left = deadline.remainingTime();
        check.start(int(left < 0 ? CheckMs : qMin<qint64>(left, CheckMs)));
    };
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        // A wait nested inside this one runs first; `done()` is asked here
        // only, as before the nested wait began.
        if (QThread::currentThread()->loopLevel() > level) {
            rearm();
            return;
        }
        if (done()) {
            result = true;
            loop.quit();
        } else if (deadline.hasExpired() || g_ending.load()) {
            loop.quit();
        } else {
            rearm();
        }
    });
    rearm();
    {
        const RegisteredLoop registered(loop);
        // While the application quits a loop returns -1 at once: the wait is
        // over then, never retried in a spin.
        loop.exec(input == PumpInput::Hold ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }
    return result || done();
}

void endAllWaits()
{
    g_ending.store(true);
    std::lock_guard lock(g_loopsLock);
    for (QEventLoop *loop : g_loops)
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool programEnding() { return g_ending.load(); }

void resumeWaits() { g_ending.store(false); }

} // namespace sirmon
