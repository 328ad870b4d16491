#define KELVO_BUILD
#include "link/kelvo.h"

#include "link/device.h"
#include "link/genio.h"
#include "link/trace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace sirmon::kelvo {

namespace {

enum CommandType { CmdNone = 0, CmdOpen = 1, CmdClose = 2, CmdQuit = 3 };
enum LinkState { LinkClosed = 0, LinkCoolDown = 1, LinkOpen = 2 };
enum WakeReason { WakeCommand = 0, WakeIo = 1, WakeTimeout = 5, WakeFailed = 8 };
constexpr int LinkFailed = 18;
constexpr int BluetoothIoTimeoutMs = 2000;
constexpr auto OpenWaitLimit = std::chrono::seconds(12);
constexpr auto StopWaitLimit = std::chrono::milliseconds(500);

// Where a btOpen without callback sleeps until its own command is done.
struct OpenWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int result = 0;
};

// Everything an open needs travels in its command, so that a later btOpen
// cannot change what an earlier, still queued one connects to.
struct Command {
    int type = CmdNone;
    DeviceDescriptor device;
    std::string endpoint;
    KelvoOpenCallback callback = nullptr;
    std::shared_ptr<OpenWaiter> waiter;
};

struct Context {
    std::thread thread;
    std::atomic<std::thread::id> workerId{};
    int commandEvent = -1; // id 0: a command was queued
    int ioEvent = -1;      // id 1: btSend or btReceive has work for the worker

    std::mutex cmdMutex;
    std::deque<Command> commands;
    std::atomic<bool> quit{false};
    std::atomic<int> state{LinkClosed};
    std::atomic<bool> opened{false};

    // Worker only.
    int sliceMs = 1000;
    int socket = -1;
    GenIo reader;

    Writer writer;

    // The armed read: the caller's buffer and callback, and whether a device is
    // open to read from. A close disarms, so that only the buffer armed last is
    // ever written.
    std::mutex readMutex;
    bool deviceOpen = false;
    void *armedBuffer = nullptr;
    int armedLength = 0;
    KelvoReceiveCallback receiveCallback = nullptr;

    std::mutex endMutex;
    std::condition_variable endCv;
    bool workerEnded = false;
};

// Never freed while a worker may still use it: see commStop.
Context *ctx = nullptr;

void signal(int fd)
{
    if (fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t r;
    do {
        r = ::write(fd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void drain(int fd)
{
    uint64_t count;
    ssize_t r;
    do {
        r = ::read(fd, &count, sizeof count);
    } while (r < 0 && errno == EINTR);
}

bool onWorker()
{
    return ctx && ctx->workerId.load() == std::this_thread::get_id();
}

bool commEnqueueCmd(Command command)
{
    if (!ctx)
        return false;
    {
        std::lock_guard lock(ctx->cmdMutex);
        if (ctx->commandEvent < 0)
            return false;
        if (command.type == CmdQuit)
            ctx->quit = true;
        else
            ctx->commands.push_back(std::move(command));
    }
    signal(ctx->commandEvent);
    return true;
}

std::optional<Command> commDequeueCmd()
{
    std::lock_guard lock(ctx->cmdMutex);
    if (ctx->commands.empty())
        return std::nullopt;
    Command command = std::move(ctx->commands.front());
    ctx->commands.pop_front();
    return command;
}

// Ends the link. Sends queued before the close go out as far as the socket
// takes them without waiting; the rest is dropped.
void closeDevice()
{
    if (ctx->socket < 0)
        return;
    ctx->writer.flushAndClose();
    {
        std::lock_guard lock(ctx->readMutex);
        ctx->deviceOpen = false;
        ctx->armedBuffer = nullptr;
        ctx->receiveCallback = nullptr;
    }
    ::close(ctx->socket);
    ctx->socket = -1;
    ctx->reader = GenIo{};
}

void openCallback(const Command &command, int result)
{
    trace("device open callback %d", result);
    ctx->opened = result != 0;
    if (command.waiter) {
        std::lock_guard lock(command.waiter->mutex);
        command.waiter->result = result;
        command.waiter->done = true;
        command.waiter->cv.notify_all();
    } else if (command.callback && !ctx->quit) {
        command.callback(result);
    }
}

int openDevice(const Command &command)
{
    if (command.device.type != 1) {
        // Serial links are never built by any export.
        trace("unhandled device type");
        return -1;
    }
    return btInit(command.device, command.endpoint, OpenAbort{ctx->commandEvent, &ctx->quit});
}

void runOpen(const Command &command)
{
    const int fd = openDevice(command);
    if (fd >= 0) {
        ctx->socket = fd;
        ctx->reader = GenIo{};
        ctx->reader.handle = fd;
        ctx->reader.timeoutMs = BluetoothIoTimeoutMs;
        ctx->reader.flags = IoPartialCompletes;
        ctx->writer.init(fd, BluetoothIoTimeoutMs);
        {
            std::lock_guard lock(ctx->readMutex);
            ctx->deviceOpen = true;
            ctx->armedBuffer = nullptr;
            ctx->receiveCallback = nullptr;
        }
        ctx->state = LinkOpen;
        trace("successful init");
        openCallback(command, 1);
    } else {
        trace("init error!");
        openCallback(command, 0);
        ctx->state = LinkCoolDown;
        ctx->sliceMs = 200;
    }
}

// Runs every queued command in order; a quit stops at once.
void runCommands()
{
    while (!ctx->quit) {
        std::optional<Command> command = commDequeueCmd();
        if (!command)
            return;
        if (command->type == CmdOpen) {
            // An open always ends the current link and any cool-down.
            closeDevice();
            ctx->state = LinkClosed;
            runOpen(*command);
        } else if (command->type == CmdClose && ctx->state == LinkOpen) {
            closeDevice();
            ctx->state = LinkClosed;
            ctx->opened = false;
            trace("port closed");
        }
    }
}

// The armed read, one non-blocking receive into the caller's buffer. The
// callback runs after the lock is released.
int serviceRead(void *&buffer, int &count, KelvoReceiveCallback &callback)
{
    std::lock_guard lock(ctx->readMutex);
    if (!ctx->armedBuffer || !ctx->deviceOpen)
        return StepPending;
    genIoSetup(ctx->reader, ctx->armedBuffer, ctx->armedLength, false);
    const int r = genIoStep(ctx->reader);
    if (r == StepComplete || r == StepPartial) {
        buffer = ctx->armedBuffer;
        count = ctx->reader.done;
        callback = ctx->receiveCallback;
        ctx->armedBuffer = nullptr;
        ctx->receiveCallback = nullptr;
    }
    return r;
}

// The writer first, then the armed read. LinkFailed when the link must close.
int serviceIo()
{
    bool failed = false;
    const int w = ctx->writer.step();
    if (w == StepTimeout || w == StepFailed || w == StepClosed)
        failed = true;
    // A callback that re-arms is served again at once while bytes are waiting,
    // a bounded number of times so that commands are not kept waiting.
    for (int round = 0; !failed && round < 64; ++round) {
        void *buffer = nullptr;
        int count = 0;
        KelvoReceiveCallback callback = nullptr;
        const int r = serviceRead(buffer, count, callback);
        if (r == StepComplete || r == StepPartial) {
            if (callback && !ctx->quit)
                callback(buffer, count);
            if (ctx->quit || ctx->state != LinkOpen)
                break;
        } else if (r == StepFailed || r == StepClosed || r == StepTimeout) {
            trace("eof cleanup");
            failed = true;
        } else {
            break;
        }
    }
    if (!failed)
        return 0;
    closeDevice();
    return LinkFailed;
}

int waitEvents()
{
    pollfd fds[3];
    int n = 0;
    fds[n++] = {ctx->commandEvent, POLLIN, 0};
    fds[n++] = {ctx->ioEvent, POLLIN, 0};
    if (ctx->state == LinkOpen && ctx->socket >= 0) {
        // The socket is listed only while something waits for it, lest a hung
        // up socket wake the worker without end.
        short events = 0;
        {
            std::lock_guard lock(ctx->readMutex);
            if (ctx->armedBuffer)
                events |= POLLIN;
        }
        if (ctx->writer.waitsForSocket())
            events |= POLLOUT;
        if (events)
            fds[n++] = {ctx->socket, events, 0};
    }
    int r;
    do {
        r = ::poll(fds, nfds_t(n), ctx->sliceMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        trace("wait failed : %d", errno);
        return WakeFailed;
    }
    if (r == 0)
        return WakeTimeout;
    int reason = WakeIo;
    if (fds[1].revents & POLLIN)
        drain(ctx->ioEvent);
    if (fds[0].revents & POLLIN) {
        drain(ctx->commandEvent);
        reason = WakeCommand;
    }
    return reason;
}

void commThread()
{
    ctx->workerId = std::this_thread::get_id();
    trace("commThread running");
    for (;;) {
        const int r = waitEvents();
        if (r == WakeFailed) {
            trace("exiting due to event error!!!");
            break;
        }
        if (ctx->quit)
            break;
        runCommands();
        if (ctx->quit)
            break;
        switch (ctx->state.load()) {
        case LinkClosed:
            break;
        case LinkCoolDown:
            if (r == WakeTimeout)
                ctx->state = LinkClosed;
            break;
        case LinkOpen:
            if (serviceIo() == LinkFailed) {
                ctx->state = LinkClosed;
                ctx->opened = false;
                trace("port closed due to io error");
            }
            break;
        default:
            trace("Unhandled state %d", ctx->state.load());
            break;
        }
    }
    closeDevice();
    ctx->state = LinkClosed;
    ctx->opened = false;
    // Opens that still wait for their result get a failure, not a hang.
    while (std::optional<Command> command = commDequeueCmd()) {
        if (command->waiter) {
            std::lock_guard lock(command->waiter->mutex);
            command->waiter->done = true;
            command->waiter->cv.notify_all();
        }
    }
    std::lock_guard lock(ctx->endMutex);
    ctx->workerEnded = true;
    ctx->endCv.notify_all();
}

bool commStart()
{
    ctx = new Context;
    ctx->commandEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ctx->commandEvent < 0) {
        trace("CreateEvent error");
        trace("command list init error");
        return false;
    }
    ctx->ioEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ctx->ioEvent < 0) {
        trace("CreateEvent error");
        trace("command list init error");
        return false;
    }
    try {
        ctx->thread = std::thread(commThread);
    } catch (...) {
        trace("CreateThread error");
        return false;
    }
    return true;
}

void commStop()
{
    if (!ctx || !ctx->thread.joinable())
        return;
    Command quit;
    quit.type = CmdQuit;
    commEnqueueCmd(std::move(quit));
    bool ended;
    {
        std::unique_lock lock(ctx->endMutex);
        ended = ctx->endCv.wait_for(lock, StopWaitLimit, [] { return ctx->workerEnded; });
    }
    if (!ended) {
        // The worker is stuck in a caller's callback: leave it everything it
        // may still touch and let the process end around it.
        trace("WaitForSingleObject error");
        ctx->thread.detach();
        return;
    }
    ctx->thread.join();
    std::lock_guard lock(ctx->cmdMutex);
    ctx->commands.clear();
    ::close(ctx->commandEvent);
    ::close(ctx->ioEvent);
    ctx->commandEvent = -1;
    ctx->ioEvent = -1;
}

void wakeForIo()
{
    std::lock_guard lock(ctx->cmdMutex);
    if (ctx->ioEvent >= 0)
        signal(ctx->ioEvent);
}

__attribute__((constructor)) void libraryLoad()
{
    if (!commStart())
        _exit(1); // the program cannot run without its link worker
}

__attribute__((destructor)) void libraryUnload()
{
    commStop();
}

} // namespace

} // namespace sirmon::kelvo

using namespace sirmon::kelvo;

KELVO_API int btOpen(const unsigned char *address, int, int, KelvoOpenCallback callback)
{
    trace("btOpen entry");
    if (!address)
        return 0;
    Command command;
    command.type = CmdOpen;
    command.device.type = 1;
    for (int i = 0; i < 6; ++i)
        command.device.address[i] = address[i];
    command.device.sendBuffer = 256;
    command.device.secondSize = 256;
    if (const char *endpoint = getenv("KELVO_ENDPOINT"))
        command.endpoint = endpoint;
    command.callback = callback;
    const bool wait = !callback && !onWorker();
    std::shared_ptr<OpenWaiter> waiter;
    if (wait) {
        waiter = std::make_shared<OpenWaiter>();
        command.waiter = waiter;
    }
    trace("btOpen: enqueuing open command...");
    if (!ctx || ctx->quit || !commEnqueueCmd(std::move(command)))
        return callback ? 1 : 0;
    if (callback)
        return 1;
    if (!waiter)
        return 0; // called from a callback: the worker cannot wait for itself
    std::unique_lock lock(waiter->mutex);
    if (!waiter->cv.wait_for(lock, OpenWaitLimit, [&] { return waiter->done; }))
        return 0;
    return waiter->result;
}

KELVO_API void btClose(void)
{
    if (!ctx)
        return;
    ctx->opened = false;
    Command close;
    close.type = CmdClose;
    commEnqueueCmd(std::move(close));
}

KELVO_API int btSend(const void *data, int length)
{
    if (!ctx || !data || length <= 0 || !ctx->opened || ctx->quit)
        return 0;
    if (ctx->writer.enqueue(data, length))
        wakeForIo();
    return 0;
}

KELVO_API int btReceive(void *buffer, int length, KelvoReceiveCallback callback)
{
    if (!ctx || !buffer || length <= 0 || !ctx->opened || ctx->quit)
        return 0;
    {
        std::lock_guard lock(ctx->readMutex);
        if (!ctx->deviceOpen)
            return 1;
        ctx->armedBuffer = buffer;
        ctx->armedLength = length;
        ctx->receiveCallback = callback;
    }
    if (!onWorker()) // the worker looks at the armed read after each callback
        wakeForIo();
    return 1;
}

KELVO_API int btTest(int a, int b, KelvoTestCallback callback)
{
    const int value = 2 * a + b;
    if (callback)
        callback(value);
    return value;
}

KELVO_API int btIsOpened(void)
{
    return (ctx && ctx->state == LinkOpen) ? 0 : 1;
}
