/*
 * Drives non-blocking send and recv on a socket in resumable steps. genIoSetup points a GenIo at a
 * buffer, genIoStep issues calls until the transfer completes, would block or fails, and genIoEval
 * turns each call's outcome into a step code. Writer builds on this: a mutex-guarded queue of
 * owned copies whose front block feeds one GenIo at a time. init must precede step, and
 * flushAndClose leaves the writer Closed until the next init.
 */
#include "link/genio.h"

#include <cerrno>
#include <ctime>
#include <sys/socket.h>

namespace sirmon::kelvo {

int64_t tickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds plus the millisecond part of the nanoseconds; CLOCK_MONOTONIC ignores
    // wall-clock changes, so timeout differences never go backwards.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void genIoSetup(GenIo &io, void *buffer, int length, bool write)
{
    io.buffer = static_cast<unsigned char *>(buffer);
    io.length = length;
    // Only the write bit changes, so other flags such as IoPartialCompletes survive a new setup;
    // done is reset only when genIoStep starts the transfer.
    io.flags = write ? (io.flags | IoWrite) : (io.flags & ~IoWrite);
    io.ioState = IoNew;
}

int genIoEval(GenIo &io, bool succeeded, int bytes, int error)
{
    if (succeeded)
        io.done += bytes;
    if (!succeeded) {
        if (error == EAGAIN || error == EWOULDBLOCK) {
            io.ioState = IoPending;
            return StepPending;
        }
        return StepFailed;
    }
    // A zero return ends a stream socket's transfer as a failure; only a serial port treats it as
    // done.
    if (bytes == 0)
        return (io.flags & IoSerialPort) ? StepComplete : StepFailed;
    if (io.done >= io.length)
        return StepComplete;
    // Example: length 100 and a first call of 40 bytes gives StepPartial with IoPartialCompletes,
    // otherwise StepContinue, so genIoStep issues the remaining 60.
    return (io.flags & IoPartialCompletes) ? StepPartial : StepContinue;
}

static int issue(GenIo &io)
{
    const size_t want = size_t(io.length - io.done);
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE; a
        // call cut short by EINTR is simply reissued.
        n = (io.flags & IoWrite)
                ? ::send(io.handle, io.buffer + io.done, want, MSG_NOSIGNAL | MSG_DONTWAIT)
                : ::recv(io.handle, io.buffer + io.done, want, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? genIoEval(io, false, 0, errno) : genIoEval(io, true, int(n), 0);
}

int genIoStep(GenIo &io)
{
    int r;
    switch (io.ioState) {
    case IoNew:
        io.startTick = tickMs();
        io.done = 0;
        io.ioState = IoRunning;
        break;
    case IoPending:
        // A pending transfer with no progress for longer than timeoutMs (2000 ms for the link)
        // fails with StepTimeout before any further call.
        if (tickMs() - io.startTick > io.timeoutMs)
            return StepTimeout;
        // Retry without renewing the start tick: only progress renews it.
        io.ioState = IoRunning;
        r = issue(io);
        if (r != StepContinue)
            return r;
        break;
    case IoRunning:
        break;
    default:
        return StepPending;
    }
    do {
        io.startTick = tickMs();
        r = issue(io);
    } while (r == StepContinue);
    return r;
}

void Writer::init(int handle, int timeoutMs)
{
    std::lock_guard lock(m_mutex);
    m_blocks.clear();
    m_io = GenIo{};
    m_io.handle = handle;
    m_io.timeoutMs = timeoutMs;
    m_io.flags = IoWrite;
    m_state = Idle;
}

bool Writer::enqueue(const void *data, int length)
{
    if (!data || length <= 0)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::vector<unsigned char> copy(bytes, bytes + length);
    std::lock_guard lock(m_mutex);
    if (m_state == Closed)
        return false;
    // Blocks queued behind others are taken by the worker as it finishes them.
    const bool wasEmpty = m_blocks.empty();
    m_blocks.push_back(std::move(copy));
    // Only the change from empty to non-empty asks for a wake, so one wake covers a burst of
    // enqueues.
    return wasEmpty;
}

int Writer::step()
{
    std::lock_guard lock(m_mutex);
    return stepLocked();
}

int Writer::stepLocked()
{
    if (m_state == Closed)
        return StepClosed;
    for (;;) {
        if (m_state == Idle) {
            if (m_blocks.empty())
                return StepPending;
            // The GenIo points into the front vector's storage; deque push_back never moves
            // existing elements, and the front is popped only after it is fully written.
            genIoSetup(m_io, m_blocks.front().data(), int(m_blocks.front().size()), true);
            m_state = Writing;
        }
        const int r = genIoStep(m_io);
        if (r == StepTimeout || r == StepFailed || r == StepClosed)
            return r;
        // The writer never sets IoPartialCompletes, so a short write continues inside genIoStep; a
        // pending block stays at the front and resumes on the next step.
        if (r == StepPending || r == StepPartial)
            return StepPending;
        // The front block went out whole: the next one starts at once.
        m_state = Idle;
        m_blocks.pop_front();
        if (m_blocks.empty())
            return StepComplete;
    }
}

void Writer::flushAndClose()
{
    std::lock_guard lock(m_mutex);
    // stepLocked returns as soon as the socket would block, so the close never waits; whatever is
    // still queued is then freed.
    if (m_state != Closed && m_io.handle >= 0) {
        int r;
        do {
            r = stepLocked();
        } while (r == StepComplete && !m_blocks.empty());
    }
    m_blocks.clear();
    m_io = GenIo{};
    m_state = Closed;
}

bool Writer::waitsForSocket()
{
    std::lock_guard lock(m_mutex);
    return m_state == Writing && m_io.ioState == IoPending;
}

} // namespace sirmon::kelvo
