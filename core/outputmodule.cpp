/*
 * Loads the output module's shared library once, on first use, and steps a key-driven ergometer's
 * load toward its target by pressing the up or down key. stepTowardTarget reads the current and
 * target load from the key thread and presses through the module. It then records the new current
 * load and sleeps the press and pause times.
 */
#include "core/outputmodule.h"

#include "core/ergometerkeythread.h"

#include <dlfcn.h>

namespace sirmon {

DlOutputModule::~DlOutputModule()
{
    if (m_handle)
        dlclose(m_handle);
}

void DlOutputModule::load()
{
    // call_once loads the library a single time even when init and setOutputs race from two
    // threads; a failed load is not retried.
    std::call_once(m_loaded, [this] {
        if (m_path.isEmpty())
            return;
        m_handle = dlopen(m_path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        m_init = reinterpret_cast<InitFn>(dlsym(m_handle, "InitMbee"));
        m_set = reinterpret_cast<SetFn>(dlsym(m_handle, "SetOutputs"));
    });
}

bool DlOutputModule::init()
{
    load();
    // A module that cannot take outputs is of no use, whatever it says.
    return m_init && m_set && m_init() != 0;
}

bool DlOutputModule::setOutputs(std::int32_t outputs)
{
    load();
    if (!m_set)
        return false;
    m_set(outputs);
    return true;
}

void stepTowardTarget(ErgometerKeyThread &thread, OutputModule &module, const KeyPressTimes &times,
                      const std::function<void(const QString &)> &log)
{
    while (!thread.terminated()) {
        const int current = thread.currentLoad();
        // Division truncates to whole 5 W steps. With current 100 and target 137, delta is 35, so
        // a long press moves to 125. Short presses for 10 and then 5 follow, reaching 135. The
        // remaining 2 becomes 0 and the loop ends.
        const int delta = ((thread.targetLoad() - current) / 5) * 5;
        if (delta == 0)
            return;
        const int sign = delta > 0 ? 1 : -1;
        const int key = delta > 0 ? 1 : 2;
        const bool longPress = delta >= 25 || delta <= -25;
        if (!module.setOutputs(key)) {
            if (log)
                log(QStringLiteral("output module missing: load key not pressed"));
            return;
        }
        thread.setCurrentLoad(current + sign * (longPress ? 25 : 5));
        const bool held = thread.sleep(longPress ? times.longMs : times.shortMs);
        // The key is released even when the sleep was cut short by the thread ending.
        module.setOutputs(0);
        if (!held || !thread.sleep(times.pauseMs))
            return;
    }
}

} // namespace sirmon
