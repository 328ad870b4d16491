// A stand-in for the ergometer's digital-output module: it records every
// output change with the monotonic time in ms, and answers InitMbee as the
// environment variable FAKE_MBEE_INIT says ("0": not ready). Built a second
// time without SetOutputs (FAKE_MBEE_NO_SETOUTPUTS).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

struct Event
{
    std::int64_t ms;
    std::int32_t value;
};

std::mutex lock;
std::vector<Event> events;
std::atomic<int> initCalls{0};

std::int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int InitMbee(void)
{
    initCalls.fetch_add(1);
    const char *answer = getenv("FAKE_MBEE_INIT");
    return answer && strcmp(answer, "0") == 0 ? 0 : 1;
}

#ifndef FAKE_MBEE_NO_SETOUTPUTS
__attribute__((visibility("default"))) void SetOutputs(std::int32_t outputs)
{
    std::lock_guard guard(lock);
    events.push_back({nowMs(), outputs});
}
#endif

// The test's side: how many changes, and one of them.
__attribute__((visibility("default"))) int FakeMbeeEventCount(void)
{
    std::lock_guard guard(lock);
    return int(events.size());
}

__attribute__((visibility("default"))) int FakeMbeeEvent(int i, std::int64_t *ms, std::int32_t *value)
{
    std::lock_guard guard(lock);
    if (i < 0 || i >= int(events.size()))
        return 0;
    *ms = events[size_t(i)].ms;
    *value = events[size_t(i)].value;
    return 1;
}

__attribute__((visibility("default"))) void FakeMbeeReset(void)
{
    std::lock_guard guard(lock);
    events.clear();
    initCalls.store(0);
}

// How often InitMbee was called since the last reset.
__attribute__((visibility("default"))) int FakeMbeeInitCount(void)
{
    return initCalls.load();
}
}
