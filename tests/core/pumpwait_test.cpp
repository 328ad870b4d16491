#include "core/pumpwait.h"
#include "core/dialogs.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTimer>
#include <QCoreApplication>
#include <ctime>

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
    // How often depends on the machine's load; that they fire at all is the wait's.
    EXPECT_GE(fired, 1);
}

TEST(PumpWait, UntilReturnsAsSoonAsTheConditionHolds)
{
    bool flag = false;
    QTimer::singleShot(50, [&] { flag = true; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(pumpUntil([&] { return flag; }, 10000));
    EXPECT_LT(clock.elapsed(), 5000) << "the wait sat out its limit";
    EXPECT_FALSE(pumpUntil([] { return false; }, 30));
}

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

TEST(PumpWait, SleepsWhileItWaits)
{
    const double cpu = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(pumpUntil([] { return false; }, 400));
    const qint64 wall = clock.elapsed();
    EXPECT_GE(wall, 400);
    EXPECT_LT(threadCpuMs() - cpu, double(wall) / 4) << "the wait kept the processor busy instead of sleeping";
}

TEST(PumpWait, QuittingApplicationEndsAWaitAtOnce)
{
    // The window's close quits the application from inside a wait: every
    // loop returns at once from then on, and a wait must not spin through
    // its limit.
    qint64 waited = -1;
    double cpu = -1;
    QTimer::singleShot(0, [&] {
        QCoreApplication::exit(0);
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        pumpFor(10000);
        waited = clock.elapsed();
        cpu = threadCpuMs() - cpuBefore;
    });
    QCoreApplication::exec();
    ASSERT_GE(waited, 0) << "the wait inside the quitting loop never ran";
    EXPECT_LT(waited, 5000) << "the wait sat out its limit";
    EXPECT_LT(cpu, 500);
}

TEST(PumpWait, EndedWaitsReturnNowAndLaterOnesAtOnce)
{
    // A wait nested in another, both under way when the end comes.
    bool innerDone = false;
    qint64 inner = -1;
    QTimer::singleShot(50, [&] {
        QElapsedTimer clock;
        clock.start();
        innerDone = pumpUntil([] { return false; }, 20000);
        inner = clock.elapsed();
    });
    QTimer::singleShot(150, [] { endAllWaits(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(pumpUntil([] { return false; }, 20000));
    EXPECT_LT(clock.elapsed(), 10000) << "the outer wait sat out its limit";
    EXPECT_GE(inner, 0) << "the nested wait never ran";
    EXPECT_LT(inner, 10000) << "the nested wait sat out its limit";
    EXPECT_FALSE(innerDone);
    EXPECT_TRUE(programEnding());

    // Later waits return at once; a condition that holds is still told.
    clock.restart();
    pumpFor(10000);
    EXPECT_LT(clock.elapsed(), 5000) << "a wait after the end sat out its limit";
    EXPECT_TRUE(pumpUntil([] { return true; }, 2000));
    // Nobody is asked while the program ends: a question answers as closed unread.
    int asked = 0;
    const DialogHandler previous = setDialogHandler([&](const DialogRequest &) {
        ++asked;
        return int(DialogResult::Yes);
    });
    EXPECT_EQ(showMessageDlg(QStringLiteral("Error during server update, try again?"), DialogType::Error, DialogButton::Yes | DialogButton::No),
              DialogResult::Cancel);
    EXPECT_EQ(asked, 0);

    resumeWaits();
    EXPECT_EQ(showMessageDlg(QStringLiteral("again?"), DialogType::Error, DialogButton::Yes | DialogButton::No), DialogResult::Yes);
    setDialogHandler(previous);
    clock.restart();
    pumpFor(100);
    EXPECT_GE(clock.elapsed(), 100);
}
