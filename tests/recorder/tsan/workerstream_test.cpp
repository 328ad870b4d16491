// The real link worker delivering a time-scaled stream from the simulated
// recorder while this thread parses and sends: plain std threads, no event
// loop, so ThreadSanitizer sees every access of ring, notice and parser.
#include "link/kelvo.h"
#include "recorder/commandtable.h"
#include "recorder/kelvotransport.h"
#include "recorder/recorderlink.h"
#include "tests/link/linkfixture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace sirmon;

namespace {
// The mutex and condition variable guard notice and opened, which the worker's callbacks write and
// this thread reads; every access takes m, so ThreadSanitizer sees each one ordered.
std::mutex m;
std::condition_variable cv;
bool notice = false;
// Stays -1 until onOpen runs; the open wait below keys on that change and then demands a result of
// 1.
int opened = -1;
void onOpen(int r)
{
    std::lock_guard<std::mutex> lock(m);
    opened = r;
    cv.notify_all();
}
} // namespace

TEST(WorkerStream, EveryFrameOnceInOrder)
{
    constexpr std::int32_t Frames = 30000;   // 60 s at 500 packets a second
    linktest::TempDir dir;
    // The socket is named after the address passed to btOpen below, written from its last byte to
    // its first, and the endpoint pattern carries %A where that name goes.
    linktest::Recsim rec("unix:" + dir.path() + "/66:55:44:33:22:11.sock");
    setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
    ASSERT_EQ(rec.cmd("wave counter"), "ok");
    ASSERT_EQ(rec.cmd("timescale 20"), "ok");
    ASSERT_EQ(rec.cmd("chunks 1 600"), "ok");

    RecorderLink link;
    KelvoTransport transport;
    link.setTransport(&transport);
    // Called on the worker's thread when input arrives; setting notice under m wakes the service
    // wait early instead of at its 20 ms timeout.
    link.setNotifier([] {
        std::lock_guard<std::mutex> lock(m);
        notice = true;
        cv.notify_all();
    });
    static const unsigned char address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    btOpen(address, 4096, 4096, &onOpen);
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate also covers a callback that ran before this wait began.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [] { return opened != -1; }));
        ASSERT_EQ(opened, 1);
    }
    armKelvoReceive(link);

    std::int32_t frames = 0;
    bool inOrder = true;
    // Parses only whole 9-byte frames and leaves a partial one in the ring for the next pass; once
    // any check fails inOrder stays false, since && stops further updates.
    auto drain = [&] {
        InputRingBuffer &in = link.inputRing;
        while (in.count >= 9) {
            inOrder = inOrder && in.at(0) == 0x80 && in.at(1) == frames + 1;
            for (int lead = 2; lead < 9; ++lead)
                inOrder = inOrder && in.at(lead) == 0;
            in.consume(9);
            ++frames;
        }
    };
    // A timeout still services and drains, so data that arrived without a notice is not left
    // behind.
    auto service = [&](int ms) {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return notice; });
            notice = false;
        }
        link.serviceInput();
        drain();
    };

    ASSERT_TRUE(link.sendCommandByIndex(CmdMonitorStart, true));
    int statusSent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frames < Frames && std::chrono::steady_clock::now() < deadline) {
        service(20);
        // Replies mixed into the stream.
        if (link.recorderStatus.streaming && frames / 3000 > statusSent && link.pendingCommands.count() == 0) {
            ASSERT_TRUE(link.sendCommandByIndex(CmdStatus, true));
            ++statusSent;
        }
    }
    ASSERT_TRUE(link.sendCommandByIndex(CmdMonitorStop, true));
    // Servicing continues after the stop so trailing frames and the stop's reply are taken in; the
    // same 60 s deadline bounds it.
    while (link.recorderStatus.streaming && std::chrono::steady_clock::now() < deadline)
        service(20);
    EXPECT_GE(frames, Frames);
    EXPECT_TRUE(inOrder);
    // 30000 frames give ten chances at a status; requiring five leaves room for those skipped
    // while a command is pending.
    EXPECT_GE(statusSent, 5);
    EXPECT_EQ(link.recorderStatus.connected, 1);

    btClose();
    for (int i = 0; i < 200 && btIsOpened() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopKelvoReceive();
}
