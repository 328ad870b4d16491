// The test's view of the fake output module loaded from `path`.
#pragma once
#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace faketest {

// One recorded output change: the module's monotonic time in milliseconds and the output value it
// was given.
struct OutputEvent
{
    std::int64_t ms;
    std::int32_t value;
};

class FakeModuleLog
{
public:
    // RTLD_LOCAL keeps the module's symbols out of the global namespace, so they are reached only
    // through dlsym here. A failed load leaves every function pointer null.
    explicit FakeModuleLog(const std::string &path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (m_handle) {
            m_count = reinterpret_cast<int (*)()>(dlsym(m_handle, "FakeMbeeEventCount"));
            m_event = reinterpret_cast<int (*)(int, std::int64_t *, std::int32_t *)>(dlsym(m_handle, "FakeMbeeEvent"));
            m_reset = reinterpret_cast<void (*)()>(dlsym(m_handle, "FakeMbeeReset"));
            m_initCount = reinterpret_cast<int (*)()>(dlsym(m_handle, "FakeMbeeInitCount"));
        }
    }
    ~FakeModuleLog()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // FakeMbeeInitCount is not required, so a module built without it still counts as loaded.
    bool loaded() const { return m_count && m_event && m_reset; }
    std::vector<OutputEvent> events() const
    {
        std::vector<OutputEvent> out;
        // Indices whose lookup fails are skipped, so the list can come out shorter than the count.
        for (int i = 0, n = m_count(); i < n; ++i) {
            OutputEvent e{};
            if (m_event(i, &e.ms, &e.value))
                out.push_back(e);
        }
        return out;
    }
    void reset() { m_reset(); }
    // Calls of InitMbee since the last reset.
    int initCalls() const { return m_initCount ? m_initCount() : -1; }

private:
    // Null when dlopen failed. The destructor closes the handle only when it is set.
    void *m_handle;
    int (*m_count)() = nullptr;
    int (*m_event)(int, std::int64_t *, std::int32_t *) = nullptr;
    void (*m_reset)() = nullptr;
    int (*m_initCount)() = nullptr;
};

} // namespace faketest
