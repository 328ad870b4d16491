#include "link/genio.h"

#include <cerrno>
#include <ctime>
#include <sys/socket.h>

namespace sirmon::kelvo {

int64_t tickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void genIoSetup(GenIo &io, void *buffer, int length, bool write)
{
    io.buffer = static_cast<unsigned char *>(buffer);
    io.length = length;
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
    if (bytes == 0)
        return (io.flags & IoSerialPort) ? StepComplete : StepFailed;
    if (io.done >= io.length)
        return StepComplete;
    return (io.flags & IoPartialCompletes) ? StepPartial : StepContinue;
}

static int issue(GenIo &io)
{
    const size_t want = size_t(io.length - io.done);
    ssize_t n;
    do {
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
    std::lock_guard lock(mutex_);
    blocks_.clear();
    io_ = GenIo{};
    io_.handle = handle;
    io_.timeoutMs = timeoutMs;
    io_.flags = IoWrite;
    state_ = Idle;
}

bool Writer::enqueue(const void *data, int length)
{
    if (!data || length <= 0)
        return false;
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::vector<unsigned char> copy(bytes, bytes + length);
    std::lock_guard lock(mutex_);
    if (state_ == Closed)
        return false;
    // Blocks queued behind others are taken by the worker as it finishes them.
    const bool wasEmpty = blocks_.empty();
    blocks_.push_back(std::move(copy));
    return wasEmpty;
}

int Writer::step()
{
    std::lock_guard lock(mutex_);
    return stepLocked();
}

int Writer::stepLocked()
{
    if (state_ == Closed)
        return StepClosed;
    for (;;) {
        if (state_ == Idle) {
            if (blocks_.empty())
                return StepPending;
            genIoSetup(io_, blocks_.front().data(), int(blocks_.front().size()), true);
            state_ = Writing;
        }
        const int r = genIoStep(io_);
        if (r == StepTimeout || r == StepFailed || r == StepClosed)
            return r;
        if (r == StepPending || r == StepPartial)
            return StepPending;
        // The front block went out whole: the next one starts at once.
        state_ = Idle;
        blocks_.pop_front();
        if (blocks_.empty())
            return StepComplete;
    }
}

void Writer::flushAndClose()
{
    std::lock_guard lock(mutex_);
    if (state_ != Closed && io_.handle >= 0) {
        int r;
        do {
            r = stepLocked();
        } while (r == StepComplete && !blocks_.empty());
    }
    blocks_.clear();
    io_ = GenIo{};
    state_ = Closed;
}

bool Writer::waitsForSocket()
{
    std::lock_guard lock(mutex_);
    return state_ == Writing && io_.ioState == IoPending;
}

} // namespace sirmon::kelvo
