// The whole live path with real threads: the link library's worker delivers
// the simulated recorder's packets into the receive ring while one plain std
// thread plays the user-interface thread (parser, input ring, signal path).
// No event loop and no Qt threads, so ThreadSanitizer sees every access.
#include "link/kelvo.h"
#include "recorder/commandtable.h"
#include "recorder/kelvotransport.h"
#include "recorder/recorderlink.h"
#include "recorder/signalpath.h"
#include "tests/link/linkfixture.h"

#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace sirmon;
using Clock = std::chrono::steady_clock;

namespace {

std::mutex m;
std::condition_variable cv;
bool notice = false;
int opened = -1;

void onOpen(int r)
{
    std::lock_guard<std::mutex> lock(m);
    opened = r;
    cv.notify_all();
}

// What the parser does to windows, as the user-interface thread sees it.
class CountingEffects : public RecorderWindowEffects {
public:
    std::function<void()> onDrop;
    int drops = 0;
    void showPacketDropped() override
    {
        ++drops;
        if (onDrop)
            onDrop();
    }
};

class SignalStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        rec = std::make_unique<linktest::Recsim>("unix:" + dir.path() + "/66:55:44:33:22:11.sock");
        setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
        ASSERT_EQ(rec->cmd("wave counter"), "ok");
        link.setTransport(&transport);
        link.setEffects(&effects);
        link.setNotifier([] {
            std::lock_guard<std::mutex> lock(m);
            notice = true;
            cv.notify_all();
        });
        path->resetRings(SignalPath::maxFrames);
        static const unsigned char address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        btOpen(address, 4096, 4096, &onOpen);
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [] { return opened != -1; }));
        ASSERT_EQ(opened, 1);
        lock.unlock();
        armKelvoReceive(link);
    }
    void TearDown() override
    {
        btClose();
        for (int i = 0; i < 200 && btIsOpened() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stopKelvoReceive();
    }

    // One turn of the user-interface thread: wait for a notice (or a short
    // while), parse what arrived.
    void service()
    {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(20), [] { return notice; });
            notice = false;
        }
        link.serviceInput();
    }
    // The AppEvent::EcgData handler's loop.
    void consume()
    {
        InputRingBuffer &in = link.inputRing;
        while (path->processInputBlock(in.data(), in.pos, in.count)) {
        }
    }
    // Frames of the run whose lead I (the counter) does not follow the one
    // before it by exactly one, by index.
    std::vector<int> jumps() const
    {
        std::vector<int> at;
        for (int i = 0; i < path->rawCount(); ++i) {
            const RawFrame &f = path->raw(i);
            const std::int32_t before = i == 0 ? 0 : path->raw(i - 1).w[1];
            if (f.w[0] != 0x80 || f.w[1] != before + 1 || f.w[2] != 0 || f.w[8] != 0 ||
                path->processed(i).c[0] != f.w[1])
                at.push_back(i);
        }
        return at;
    }

    linktest::TempDir dir;
    std::unique_ptr<linktest::Recsim> rec;
    RecorderLink link;
    KelvoTransport transport;
    CountingEffects effects;
    std::unique_ptr<SignalPath> path = std::make_unique<SignalPath>();
};

} // namespace

TEST_F(SignalStream, EveryFrameOnceInOrderThroughTheSignalPath)
{
    constexpr int Frames = 60000;   // two minutes of recording, time-scaled
    ASSERT_EQ(rec->cmd("timescale 20"), "ok");
    ASSERT_EQ(rec->cmd("chunks 1 600"), "ok");
    ASSERT_EQ(rec->cmd("limit " + std::to_string(Frames)), "ok");

    bool sent = false, streamed = false, finished = false;
    std::thread ui([&] {
        sent = link.sendCommandByIndex(CmdMonitorStart, true);
        const auto deadline = Clock::now() + std::chrono::seconds(90);
        while (Clock::now() < deadline) {
            service();
            streamed = streamed || link.recorderStatus.streaming;
            consume();
            if (path->rawCount() >= Frames) {
                finished = true;
                break;
            }
        }
    });
    ui.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(streamed);
    ASSERT_TRUE(finished) << path->rawCount() << " frames";
    EXPECT_EQ(path->rawCount(), Frames);
    EXPECT_EQ(path->processedCount(), Frames);
    EXPECT_EQ(jumps(), std::vector<int>{});
    EXPECT_EQ(effects.drops, 0);
}

TEST_F(SignalStream, FullInputRingDropsTheNextFrame)
{
    constexpr int Frames = 20000;
    ASSERT_EQ(rec->cmd("timescale 20"), "ok");
    ASSERT_EQ(rec->cmd("limit " + std::to_string(Frames)), "ok");

    // Five values left over ahead of the frames: 14,562 frames then make
    // 131,063 values held, one more than the ring takes before dropping.
    link.inputRing.count = 5;
    int heldAtFirstDrop = -1;
    effects.onDrop = [&] {
        if (heldAtFirstDrop < 0)
            heldAtFirstDrop = link.inputRing.count;
    };
    bool finished = false;
    std::thread ui([&] {
        link.sendCommandByIndex(CmdMonitorStart, true);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        bool consuming = false;
        while (Clock::now() < deadline) {
            service();
            // The window sleeps until the ring overflows, then catches up.
            if (!consuming && effects.drops > 0) {
                consuming = true;
                link.inputRing.consume(5);
            }
            if (consuming)
                consume();
            if (consuming && path->rawCount() + link.inputRing.count / 9 + effects.drops >= Frames) {
                consume();
                finished = true;
                break;
            }
        }
    });
    ui.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(heldAtFirstDrop, 131063);
    ASSERT_GE(effects.drops, 1);
    // The frames before the overflow, then a gap of exactly the dropped
    // ones, then every later frame in order.
    EXPECT_EQ(jumps(), std::vector<int>{14562});
    ASSERT_GT(path->rawCount(), 14562);
    EXPECT_EQ(path->raw(14561).w[1], 14562);
    EXPECT_EQ(path->raw(14562).w[1], 14563 + effects.drops);
}
