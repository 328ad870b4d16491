// The program's end while the simulated recorder keeps streaming, many times
// over: the link closes, the link's callbacks are detached the way the
// program's end does it, and the objects they reach are freed at once. Under
// the thread sanitizer a callback still running into a freed object, or a
// notifier changed under a running call, is a report; in any build a witness
// that outlives the run counts a notice still running when the detach
// returned and any notice after it.
#include "core/settingsglobals.h"
#include "link/kelvo.h"
#include "recorder/commandtable.h"
#include "recorder/kelvotransport.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"
#include "tests/link/linkfixture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace sirmon;

namespace {

// What the notifier reaches: the main window's device object in the program.
struct Receiver
{
    long notices = 0;   // written by the worker only, without a lock
};

// Outlives its run: what the notifier did around the detach.
struct Witness
{
    std::atomic<int> running{0};
    std::atomic<bool> detached{false};
    std::atomic<long> late{0};        // notices that began after the detach returned
    std::atomic<long> overlapping{0}; // a notice still running when it returned
};

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

TEST(ExitStream, EndingWhileTheRecorderStreamsLeavesNoCallbackBehind)
{
    const int runs = qEnvironmentVariableIsSet("SIRMON_EXIT_RUNS") ? qEnvironmentVariableIntValue("SIRMON_EXIT_RUNS")
                                                                   : 300;
    linktest::TempDir dir;
    linktest::Recsim rec("unix:" + dir.path() + "/66:55:44:33:22:11.sock");
    setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
    ASSERT_EQ(rec.cmd("wave counter"), "ok");
    ASSERT_EQ(rec.cmd("timescale 20"), "ok");
    UseBluetooth = true;
    linktest::Traces &traces = linktest::Traces::instance();
    LinkHost host;
    int streamed = 0;
    std::vector<std::unique_ptr<Witness>> witnesses;

    for (int run = 0; run < runs; ++run) {
        auto link = std::make_unique<RecorderLink>();
        auto receiver = std::make_unique<Receiver>();
        auto opener = std::make_unique<LinkOpener>(*link, host, nullptr, nullptr);
        Receiver *r = receiver.get();
        Witness *w = witnesses.emplace_back(std::make_unique<Witness>()).get();
        link->setNotifier([r, w] {
            ++w->running;
            if (w->detached.load()) {
                ++w->late;
            } else {
                ++r->notices;
                // Long enough for a detach that does not wait to overlap it.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            --w->running;
        });
        btOpen(linktest::kAddress, 4096, 4096, &LinkOpener::btOpenCallback);
        // Every fourth run ends while the open is under way: the open
        // callback then meets an opener that is going or gone.
        if (run % 4 != 3) {
            ASSERT_TRUE(waitFor([&] { return opener->btLinkUp.load(); }, std::chrono::seconds(5))) << "run " << run;
            armKelvoReceive(*link);
            ASSERT_TRUE(link->sendCommandByIndex(CmdMonitorStart, true));
            // Some frames in, more on their way.
            const bool flowing = waitFor(
                [&] {
                    link->serviceInput();
                    return link->inputRing.count >= 9 * (20 + run % 50);
                },
                std::chrono::seconds(5));
            ASSERT_TRUE(flowing) << "run " << run;
            ++streamed;
        }
        // The program's end, in its order.
        btClose();
        detachRecorderLink(*link);
        if (w->running.load() != 0)
            ++w->overlapping;
        w->detached = true;
        receiver.reset();
        opener.reset();
        link.reset();
        // This run's open has called back and its close is done before the
        // next run's opener is there to hear a callback.
        ASSERT_TRUE(waitFor([&] { return traces.count("device open callback 1") == run + 1; },
                            std::chrono::seconds(5))) << "run " << run;
        ASSERT_TRUE(waitFor([] { return btIsOpened() == 1; }, std::chrono::seconds(5)));
    }
    EXPECT_GE(streamed, runs / 2);
    long late = 0, overlapping = 0;
    for (const auto &w : witnesses) {
        late += w->late;
        overlapping += w->overlapping;
    }
    EXPECT_EQ(late, 0) << "notices after the detach returned";
    EXPECT_EQ(overlapping, 0) << "notices still running when the detach returned";
}
