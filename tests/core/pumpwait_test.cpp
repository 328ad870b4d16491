#include "core/pumpwait.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTimer>

using namespace sirmon;

TEST(PumpWait, KeepsTimersRunningWhileWaiting)
{
    int fired = 0;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { ++fired; });
    t.start(20);
    QElapsedTimer clock;
    clock.start();
    pumpFor(210);
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_GE(fired, 5);
}

TEST(PumpWait, UntilReturnsAsSoonAsTheConditionHolds)
{
    bool flag = false;
    QTimer::singleShot(50, [&] { flag = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(pumpUntil([&] { return flag; }, 2000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(pumpUntil([] { return false; }, 30));
}
