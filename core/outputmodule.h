// The digital-output module that presses the load keys of a key-driven
// ergometer, and the key thread's stepping toward the wanted load.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sirmon {

class ErgometerKeyThread;

// Output bits: 1 the load-up key, 2 the load-down key, 0 all released.
class OutputModule
{
public:
    virtual ~OutputModule() = default;
    // True when the module is ready.
    virtual bool init() = 0;
    // Holds `outputs` until the next call; false when there is no module to
    // take them (nothing pressed).
    virtual bool setOutputs(std::int32_t outputs) = 0;
};

// The module as a shared library exporting `int InitMbee(void)` (nonzero:
// ready) and `void SetOutputs(int32_t)`, loaded on first use from `path`.
// A missing file or symbol makes the module "not ready". Safe to use from
// the key thread and the window's thread at once.
class DlOutputModule : public OutputModule
{
public:
    explicit DlOutputModule(QString path) : m_path(std::move(path)) {}
    ~DlOutputModule() override;
    DlOutputModule(const DlOutputModule &) = delete;
    DlOutputModule &operator=(const DlOutputModule &) = delete;

    bool init() override;
    bool setOutputs(std::int32_t outputs) override;
    const QString &path() const { return m_path; }

private:
    using InitFn = int (*)();
    using SetFn = void (*)(std::int32_t);
    void load();

    QString m_path;
    std::once_flag m_loaded;
    void *m_handle = nullptr;
    InitFn m_init = nullptr;
    SetFn m_set = nullptr;
};

// How long the keys are held: a long press moves the load 25 W, a short one 5 W.
struct KeyPressTimes
{
    int longMs = 1700;
    int shortMs = 200;
    int pauseMs = 200;
};

// One wake of the key thread: presses keys until less than 5 W separate the
// thread's current load from its target, or the thread is told to end (a
// press under way is then released at once). `log` gets one line when the
// module takes no outputs.
void stepTowardTarget(ErgometerKeyThread &thread, OutputModule &module, const KeyPressTimes &times,
                      const std::function<void(const QString &)> &log);

} // namespace sirmon
