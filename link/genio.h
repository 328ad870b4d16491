// Non-blocking reader and writer of the link's socket.
//
// Each transfer is advanced in steps that never block; the step codes tell the
// worker what happened, as the callers of the engine expect them.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace sirmon::kelvo {

enum StepCode : int {
    StepComplete = 0,
    StepTimeout = 1,
    StepFailed = 2,   // error or end of file
    StepClosed = 3,   // writer only
    StepPending = 4,  // would block, or nothing to do
    StepPartial = 5,  // some bytes, and partial transfers complete the request
    StepContinue = 6, // internal: issue the rest
};

enum IoFlag : unsigned {
    IoPartialCompletes = 1u,
    IoSerialPort = 2u, // a zero-byte read is not end of file
    IoWrite = 4u,
};

enum IoState : int { IoNew = 0, IoRunning = 1, IoPending = 2 };

// Monotonic milliseconds.
int64_t tickMs();

struct GenIo {
    int handle = -1;
    int timeoutMs = 2000;
    int ioState = IoNew;
    unsigned char *buffer = nullptr;
    int length = 0;
    int done = 0;
    int64_t startTick = 0;
    unsigned flags = 0;
};

void genIoSetup(GenIo &io, void *buffer, int length, bool write);
// Judges one call's outcome: `bytes` transferred, or `error` (errno) when it failed.
int genIoEval(GenIo &io, bool succeeded, int bytes, int error);
// Advances the transfer as far as it goes without blocking. A transfer that
// would block keeps its start tick, so a pending one times out after
// `timeoutMs` without progress.
int genIoStep(GenIo &io);

// The write queue. Its blocks are copies owned by the queue; everything is
// guarded by `mutex`, which is held only for non-blocking calls.
class Writer {
public:
    enum State { Idle = 0, Writing = 1, Closed = 2 };

    // Ready for a freshly opened socket, with an empty queue.
    void init(int handle, int timeoutMs);
    // Queues a copy; nothing when closed or empty. True when the worker must
    // be woken: the queue was empty.
    bool enqueue(const void *data, int length);
    int step();
    // Writes what the socket takes now, without waiting, then frees the rest
    // and closes the writer.
    void flushAndClose();
    bool waitsForSocket();

private:
    int stepLocked();

    std::mutex m_mutex;
    GenIo m_io;
    std::deque<std::vector<unsigned char>> m_blocks;
    State m_state = Closed;
};

} // namespace sirmon::kelvo
