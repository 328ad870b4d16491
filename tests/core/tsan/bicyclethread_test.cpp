/*
 * Runs the ergometer key thread on its own: the step callback runs only after a wake and once per
 * wake; terminate followed by wake lets a step already under way finish before the thread ends and
 * the exit callback runs; both loads are held at 25 or above.
 */
#include "core/ergometerkeythread.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>

using namespace sirmon;
using namespace std::chrono_literals;

namespace {

// Polls done every millisecond until it holds or the limit runs out; false means the wait timed
// out.
template <typename P>
bool waitFor(P done, std::chrono::milliseconds limit = 2000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(BicycleThread, SleepsUntilWokenAndStepsOncePerWake)
{
    ErgometerKeyThread t;
    std::atomic<int> steps{0};
    t.setStep([&](ErgometerKeyThread &) { ++steps; });
    // The 50 ms pause gives a thread that steps without a wake time to show it.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(steps, 0) << "stepped without a wake";
    t.wake();
    ASSERT_TRUE(waitFor([&] { return steps == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(steps, 1) << "the event was not reset";
    EXPECT_EQ(t.wakes(), 1);
}

TEST(BicycleThread, EndsWhenToldAndFinishesAStepUnderWay)
{
    // The exit callback checks that ErgoLoadLock still exists when it runs, so the lock is made
    // before the thread starts and reset only after waitFor.
    ErgoLoadLock = std::make_unique<std::mutex>();
    ErgometerKeyThread t;
    std::atomic<bool> inStep{false}, stepDone{false}, lockAtExit{false};
    t.setStep([&](ErgometerKeyThread &) {
        inStep = true;
        // A key press: holds its outputs for a while.
        std::this_thread::sleep_for(100ms);
        stepDone = true;
    });
    t.setOnExit([&] { lockAtExit = ErgoLoadLock != nullptr; });
    t.wake();
    ASSERT_TRUE(waitFor([&] { return inStep.load(); }));
    const auto start = std::chrono::steady_clock::now();
    t.terminate();
    t.wake();
    t.waitFor();
    EXPECT_TRUE(stepDone);
    EXPECT_TRUE(t.finished());
    EXPECT_TRUE(lockAtExit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ErgoLoadLock.reset();
}

TEST(BicycleThread, LoadsNeverBelow25)
{
    ErgometerKeyThread t;
    EXPECT_EQ(t.currentLoad(), 25);
    EXPECT_EQ(t.targetLoad(), 25);
    t.setTargetLoad(10);
    EXPECT_EQ(t.targetLoad(), 25);
    t.setTargetLoad(150);
    EXPECT_EQ(t.targetLoad(), 150);
    t.setCurrentLoad(0);
    EXPECT_EQ(t.currentLoad(), 25);
    // Destroyed while sleeping: ends at once.
}
