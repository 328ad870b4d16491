#include "core/closesignals.h"
#include "core/debuglog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace sirmon {

namespace {

// Every way a session or a terminal ends a program: logout and `kill`
// (TERM), Ctrl+C (INT), a closed terminal or a dropped remote session (HUP),
// Ctrl+\ (QUIT). Each would otherwise end it on the spot, a stress test's
// patient under load and the test lost.
constexpr int closeSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A signal handler may only write to a pipe; the notifier reads it on the
// user-interface thread.
int g_pipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_notifier;
std::function<void()> g_onClose;
bool g_fired = false;

extern "C" void onCloseSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : closeSignals)
        sigaction(signal, &sa, nullptr);
}

} // namespace

bool installCloseSignals(std::function<void()> onClose)
{
    removeCloseSignals();
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        writeDebugLog(QStringLiteral("close signals not taken over"));
        return false;
    }
    g_onClose = std::move(onClose);
    g_fired = false;
    g_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier.get(), &QSocketNotifier::activated, [] {
        char buf[64];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (g_fired)
            return;
        g_fired = true;
        writeDebugLog(QStringLiteral("close signal received"));
        if (g_onClose)
            g_onClose();
    });
    setHandler(onCloseSignal);
    return true;
}

void removeCloseSignals()
{
    if (g_pipe[0] < 0)
        return;
    setHandler(SIG_DFL);
    g_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_onClose = {};
}

// A handler, not SIG_IGN: a program started from here (the restart after an
// update) gets the default action back at its exec.
extern "C" void swallowSignal(int) {}

void ignoreCloseSignals()
{
    removeCloseSignals();
    setHandler(swallowSignal);
}

} // namespace sirmon
