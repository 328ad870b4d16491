#include "core/pumpwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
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

// The user's input as the window system delivers it to a window.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// Holds the user's input for the loop of one wait. Qt's own way, a loop that
// excludes user input, keeps the window system's close request with the
// clicks (it counts as user input on every platform), so a close would wait
// out the whole wait; here only the input is held and the close goes through.
class InputHold : public QObject
{
public:
    InputHold(int level, const InputTaker &takesInput) : m_level(level), m_takesInput(takesInput)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *receiver, QEvent *e) override
    {
        // A window opened inside the wait runs a loop of its own and takes its input.
        if (!e->spontaneous() || !receiver->isWindowType() || !isUserInput(e->type())
            || QThread::currentThread()->loopLevel() != m_level)
            return false;
        if (m_takesInput && m_takesInput(receiver))
            return false;
        // Taken by the window as far as shortcuts go, so no menu item fires either.
        e->accept();
        return true;
    }

private:
    const int m_level;
    const InputTaker &m_takesInput;
};

} // namespace

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

bool pumpUntil(const std::function<bool()> &done, int ms, PumpInput input, const InputTaker &takesInput)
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
        std::optional<InputHold> hold;
        if (input == PumpInput::Hold)
            hold.emplace(level, takesInput);
        loop.exec();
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
