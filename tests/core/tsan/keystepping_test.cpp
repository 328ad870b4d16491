// The key thread pressing the load keys of a key-driven ergometer through the
// output module loaded from a shared library (the fake records each output
// change with its time).
#include "core/ergometerkeythread.h"
#include "core/outputmodule.h"
#include "fakeoutputmodule/fakemodule.h"
#include "../../support/waitedtimes.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace sirmon;
using namespace std::chrono_literals;

namespace {

std::int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

template <typename P>
bool waitFor(P done, std::chrono::milliseconds limit = 15000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class KeyStepping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("FAKE_MBEE_INIT", "1", 1);
        ASSERT_TRUE(log.loaded());
        log.reset();
        ErgoLoadLock = std::make_unique<std::mutex>();
    }
    void TearDown() override { ErgoLoadLock.reset(); }
    // The thread steps with `times` through the module at `path`.
    void start(const KeyPressTimes &times, const char *path = FAKE_OUTPUT_MODULE)
    {
        module = std::make_unique<DlOutputModule>(QString::fromLatin1(path));
        thread = std::make_unique<ErgometerKeyThread>();
        thread->setStep([this, times](ErgometerKeyThread &t) {
            stepTowardTarget(t, *module, times, [this](const QString &) { ++logLines; });
            ++stepsDone;
        });
    }
    void moveTo(int target)
    {
        const int before = stepsDone;
        thread->setTargetLoad(target);
        thread->wake();
        ASSERT_TRUE(waitFor([&] { return stepsDone > before; }));
    }

    faketest::FakeModuleLog log{FAKE_OUTPUT_MODULE};
    std::unique_ptr<DlOutputModule> module;
    std::unique_ptr<ErgometerKeyThread> thread;
    std::atomic<int> stepsDone{0};
    std::atomic<int> logLines{0};
};

} // namespace

// Real key times: three long presses up from 25 to 100 W, two short ones
// down to 90 W, each released and followed by the pause.
TEST_F(KeyStepping, PressesWithTheRealDurations)
{
    start(KeyPressTimes{});
    ASSERT_TRUE(module->init());
    moveTo(100);
    moveTo(90);
    const auto e = log.events();
    ASSERT_EQ(e.size(), 10u);
    const std::int32_t keys[] = {1, 0, 1, 0, 1, 0, 2, 0, 2, 0};
    for (size_t i = 0; i < e.size(); ++i)
        EXPECT_EQ(e[i].value, keys[i]) << i;
    // Under a second late at most: a short press must not pass for a long one.
    const auto held = [&](size_t i, std::int64_t ms) { return testtiming::lasted(e[i + 1].ms - e[i].ms, ms, 1000); };
    for (size_t i = 0; i < 6; i += 2) {
        EXPECT_TRUE(held(i, 1700)) << i;
        EXPECT_TRUE(held(i + 1, 200)) << i;   // pause (the last one before the wake)
    }
    for (size_t i = 6; i < 10; i += 2)
        EXPECT_TRUE(held(i, 200)) << i;
    EXPECT_TRUE(held(7, 200));
    EXPECT_EQ(thread->currentLoad(), 90);
}

// Less than 5 W away, or a target below the 25-W floor: nothing is pressed.
TEST_F(KeyStepping, NoPressForLessThanFiveWatts)
{
    start(KeyPressTimes{20, 5, 5});
    moveTo(27);
    moveTo(0);
    EXPECT_TRUE(log.events().empty());
    EXPECT_EQ(thread->currentLoad(), 25);
    EXPECT_EQ(thread->targetLoad(), 25);
}

// The close during a long press: released at once, the thread ends at once.
// The press lasts a minute, so only the wake can end it early, however busy
// the machine.
TEST_F(KeyStepping, EndDuringALongPressReleasesTheKey)
{
    start(KeyPressTimes{60000, 200, 200});
    thread->setTargetLoad(200);
    thread->wake();
    ASSERT_TRUE(waitFor([&] { return !log.events().empty(); })) << "the first key press";
    const std::int64_t t0 = nowMs();
    thread->terminate();
    thread->wake();
    thread->waitFor();
    const std::int64_t joined = nowMs() - t0;
    const auto e = log.events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].value, 1);
    EXPECT_EQ(e[1].value, 0);
    EXPECT_LE(e[1].ms - t0, joined);
    EXPECT_LT(joined, 30000) << "the thread sat out the press";
}

// Without SetOutputs the module is not ready and a step only logs.
TEST_F(KeyStepping, ModuleWithoutOutputsIsNotReady)
{
    start(KeyPressTimes{20, 5, 5}, FAKE_OUTPUT_MODULE_NOSET);
    EXPECT_FALSE(module->init());
    moveTo(100);
    EXPECT_EQ(logLines, 1);
    EXPECT_EQ(thread->currentLoad(), 25);
    DlOutputModule missing(QStringLiteral("/nonexistent/libmb.so"));
    EXPECT_FALSE(missing.init());
    EXPECT_FALSE(missing.setOutputs(1));
    setenv("FAKE_MBEE_INIT", "0", 1);
    DlOutputModule refusing(QString::fromLatin1(FAKE_OUTPUT_MODULE));
    EXPECT_FALSE(refusing.init());
}

// The window thread moves the target every 7 ms while the thread steps.
TEST_F(KeyStepping, TargetChangesWhileStepping)
{
    start(KeyPressTimes{3, 1, 1});
    for (int i = 0; i < 150; ++i) {
        thread->setTargetLoad(25 + (i * 37) % 300);
        thread->wake();
        std::this_thread::sleep_for(7ms);
    }
    thread->setTargetLoad(150);
    thread->wake();
    ASSERT_TRUE(waitFor([&] { return thread->currentLoad() == 150; }));
    thread->terminate();
    thread->wake();
    thread->waitFor();
    const auto e = log.events();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().value, 0);
}
