// Recorder link library: a Bluetooth RFCOMM link driven by one worker thread.
//
// Every export only records a request and wakes the worker; results come back
// through callbacks that run on the worker thread. Callbacks may call any export.
#pragma once

#if defined(KELVO_BUILD)
#define KELVO_API extern "C" __attribute__((visibility("default")))
#else
#define KELVO_API extern "C"
#endif

// Result of an open: 1 the link is open, 0 the open failed.
typedef void (*KelvoOpenCallback)(int result);
// `count` bytes were read into `buffer`, the buffer given to the last btReceive.
// The read is disarmed before the call: call btReceive again for more.
typedef void (*KelvoReceiveCallback)(void *buffer, int count);
typedef void (*KelvoTestCallback)(int value);

// Opens the link to the recorder whose address is `address` (6 bytes, least
// significant first); the two sizes are ignored. With a callback: returns 1 at
// once, the result follows through the callback. Without: waits for the open
// (at most 12 s) and returns its result, or 0 at once when it cannot wait.
KELVO_API int btOpen(const unsigned char *address, int readSize, int writeSize,
                     KelvoOpenCallback callback);
// Drops the link; the worker closes it later.
KELVO_API void btClose(void);
// Queues a copy of the bytes while the link is open. Always returns 0.
KELVO_API int btSend(const void *data, int length);
// Arms the one outstanding read into `buffer`, replacing an armed one.
// Returns 1 while the link is open, 0 otherwise (then nothing is armed).
KELVO_API int btReceive(void *buffer, int length, KelvoReceiveCallback callback);
// 2*a + b, also passed to the callback when one is given.
KELVO_API int btTest(int a, int b, KelvoTestCallback callback);
// Inverted: 1 while the link is NOT open, 0 while it is.
KELVO_API int btIsOpened(void);
