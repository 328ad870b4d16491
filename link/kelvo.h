// Recorder link library: a Bluetooth RFCOMM link driven by one worker thread.
#pragma once

#if defined(KELVO_BUILD)
#define KELVO_API extern "C" __attribute__((visibility("default")))
#else
#define KELVO_API extern "C"
#endif
