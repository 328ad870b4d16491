// The receive ring and parser with a delivering thread, as the link worker
// drives them: plain std threads, no event loop, so ThreadSanitizer sees
// every access.
#include "recorder/commandtable.h"
#include "recorder/recorderlink.h"
#include "recorder/samplexpansion.h"

#include <gtest/gtest.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace sirmon;

namespace {

class NullTransport : public LinkTransport {
public:
    bool isUp() const override { return true; }
    void send(const QByteArray &) override {}
};

// Packet k: status 0x80 + 4*(k mod 32); lead I counts up (code 129), the
// others follow a fixed pattern of codes.
std::array<std::uint8_t, 9> makePacket(std::uint32_t k)
{
    std::array<std::uint8_t, 9> p{};
    p[0] = std::uint8_t(0x80 + 4 * (k % 32));
    p[1] = 129;
    for (int lead = 1; lead < 8; ++lead)
        p[std::size_t(lead) + 1] = std::uint8_t((k * 37u + std::uint32_t(lead) * 11u) % 256u);
    return p;
}

// The real-time window's part: takes the frames as soon as they are announced.
class DrainingWindow : public RecorderWindowEffects {
public:
    std::function<void()> drain;
    int dropped = 0;
    bool realtimeWindowExists() const override { return true; }
    void postToRealtimeWindow(QEvent::Type) override { drain(); }
    void showPacketDropped() override { ++dropped; }
};

const char StatusReply[] = "AT.ST\r\n\"Vistu\",258,515,12345,7,2,0,130\r\nOK\r\n";

} // namespace

TEST(RingThreads, EveryFrameOnceInOrder)
{
    constexpr std::uint32_t Packets = 30000;   // 60 s at 500 packets a second
    RecorderLink link;
    NullTransport transport;
    link.setTransport(&transport);
    link.recorderStatus.streaming = 1;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(link.sendCommandByIndex(CmdStatus, true));

    // The stream as the recorder sends it: a header, packets, and now and
    // then a status reply or an unsolicited line between two packets.
    std::vector<std::uint8_t> stream = {0x00, 0xFF, 0xFF};
    for (std::uint32_t k = 0; k < Packets; ++k) {
        const auto p = makePacket(k);
        stream.insert(stream.end(), p.begin(), p.end());
        if (k % 10000 == 5000)
            stream.insert(stream.end(), StatusReply, StatusReply + sizeof StatusReply - 1);
        if (k % 7000 == 3)
            for (const char c : std::string_view("9,9\r\n"))
                stream.push_back(std::uint8_t(c));
    }

    std::mutex m;
    std::condition_variable cv;
    bool armed = true, notice = false, producerDone = false;
    link.setRearm([&] {
        std::lock_guard<std::mutex> lock(m);
        armed = true;
        cv.notify_all();
    });
    link.setNotifier([&] {
        std::lock_guard<std::mutex> lock(m);
        notice = true;
        cv.notify_all();
    });

    std::array<std::int32_t, 8> expected{};
    std::uint32_t frames = 0;
    bool inOrder = true;
    DrainingWindow window;
    window.drain = [&] {
        InputRingBuffer &in = link.inputRing;
        while (in.count >= 9) {
            const auto p = makePacket(frames);
            for (int lead = 0; lead < 8; ++lead)
                expected[std::size_t(lead)] += SampleExpansionTable[p[std::size_t(lead) + 1]];
            inOrder = inOrder && in.at(0) == p[0];
            for (int lead = 0; lead < 8; ++lead)
                inOrder = inOrder && in.at(lead + 1) == expected[std::size_t(lead)];
            in.consume(9);
            ++frames;
        }
    };
    link.setEffects(&window);
    std::mutex logMutex;
    int fullRing = 0;
    link.setLogSink([&](int, const QString &text) {
        std::lock_guard<std::mutex> lock(logMutex);
        fullRing += text == QLatin1String("bt buffer full");
    });
    std::thread worker([&] {
        std::mt19937 rng(7);
        std::uniform_int_distribution<std::size_t> chunk(1, 600);
        std::size_t pos = 0;
        while (pos < stream.size()) {
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return armed; });
                armed = false;
            }
            const std::size_t n = std::min(chunk(rng), stream.size() - pos);
            std::memcpy(link.btReceiveBuffer(), stream.data() + pos, n);
            pos += n;
            link.onBtReceive(link.btReceiveBuffer(), std::int32_t(n));
        }
        std::lock_guard<std::mutex> lock(m);
        producerDone = true;
        cv.notify_all();
    });

    // Let the worker fill the ring first, so that a delivery must be held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool done;
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return notice || producerDone; });
            notice = false;
            done = producerDone;
        }
        link.serviceInput();
        window.drain();
        if ((done && link.receiveRing.count() == 0 && link.heldDeliveryBytes() == 0) ||
            std::chrono::steady_clock::now() > deadline)
            break;
    }
    worker.join();
    EXPECT_EQ(frames, Packets);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(window.dropped, 0);
    EXPECT_GE(fullRing, 1);
    EXPECT_EQ(link.recorderStatus.connected, 1);
    EXPECT_EQ(link.pendingCommands.count(), 0);
}
