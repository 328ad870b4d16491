// The exports, the real Bluetooth open, and open / exchange / close against the
// simulated recorder.
#include "tests/link/linkfixture.h"
#include "tools/recsim/pattern.h"

#include <cstdio>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace linktest;

namespace {

// openLog keeps the results, times and threads of open callbacks, so tests can wait for them and
// check them.
OpenLog openLog;
void onOpen(int result) { openLog.add(result); }

ReceiveLog rx;
// Appends each delivery under the log's lock, notes its size and time and wakes waiters. When
// rearm is set it arms the next read after the lock is released, so deliveries keep coming into
// the same buffer.
void onReceive(void *buffer, int count)
{
    {
        std::lock_guard lock(rx.mutex);
        rx.data.append(static_cast<const char *>(buffer), size_t(count));
        rx.sizes.push_back(count);
        rx.times.push_back(Clock::now());
        rx.cv.notify_all();
    }
    if (rx.rearm)
        btReceive(rx.buffer, rx.length, onReceive);
}

int testValue = 0;
void onTest(int value) { testValue = value; }

// The full reply to AT.ST as the simulated recorder sends it, with the echoed command first.
const char kStatusAnswer[] = "AT.ST\r\n\"Vistu\",0x0102,0x0203,12345,0,1,0,130\r\nOK\r\n";

} // namespace

TEST(LinkExports, ExactlyTheSixNames)
{
    // nm -D --defined-only lists the library's defined dynamic symbols. The last field of each
    // line, after trimming the newline and blanks, is the name, and the set must equal the six
    // exports.
    FILE *p = popen(("nm -D --defined-only " + std::string(KELVO_LIB_PATH)).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == ' '))
            l.pop_back();
        names.insert(l.substr(l.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"btOpen", "btClose", "btSend", "btReceive", "btTest", "btIsOpened"}));
}

TEST(LinkExports, TestExportAndNothingBeforeAnOpen)
{
    // btTest returns a value computed from its two arguments and passes the same value to the
    // callback when one is given: 3, 4 give 10, and -2, 1 give -3.
    EXPECT_EQ(btTest(3, 4, onTest), 10);
    EXPECT_EQ(testValue, 10);
    EXPECT_EQ(btTest(-2, 1, nullptr), -3);
    // btIsOpened answers 1 while no link is open and 0 once one is; reads and sends on a closed
    // link return 0.
    EXPECT_EQ(btIsOpened(), 1);
    unsigned char buf[16];
    EXPECT_EQ(btReceive(buf, sizeof buf, onReceive), 0);
    EXPECT_EQ(btSend("AT.ST\r\n", 7), 0);
}

// No endpoint override: the real Bluetooth socket. Without Bluetooth in the
// kernel (CI) the socket itself is refused.
TEST(LinkBluetooth, RealOpenFailsCleanly)
{
    Traces::instance();
    // Without KELVO_ENDPOINT the link opens a real Bluetooth socket. The probe finds whether the
    // kernel supports one, which changes the expected traces and the wait.
    unsetenv("KELVO_ENDPOINT");
    const int probe = socket(AF_BLUETOOTH, SOCK_STREAM, 3);
    const bool haveBluetooth = probe >= 0;
    if (probe >= 0)
        close(probe);
    const size_t mark = Traces::instance().size();
    const auto t0 = Clock::now();
    // With a callback btOpen returns 1 at once and reports the outcome later; it must not wait for
    // the connection.
    EXPECT_EQ(btOpen(kAddress, 4096, 4096, onOpen), 1);
    EXPECT_LT(Clock::now() - t0, 5000ms) << "the open waited for the connection";
    // A real adapter may try to connect for a long time, so the wait is longer than without
    // Bluetooth.
    ASSERT_TRUE(openLog.waitCount(1, haveBluetooth ? 11500ms : 2000ms));
    EXPECT_GE(Traces::instance().waitFor("device open callback 0", 2s, int(mark)), 0);
    // A short pause lets a second, unwanted callback show up before the log is checked.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(openLog.mutex);
        EXPECT_EQ(openLog.results, std::vector<int>{0});
        EXPECT_NE(openLog.threads[0], std::this_thread::get_id());
    }
    auto lines = Traces::instance().lines();
    lines.erase(lines.begin(), lines.begin() + long(mark));
    if (!haveBluetooth) {
        // Error 97 is the Linux errno for an address family the kernel does not support.
        EXPECT_TRUE(inOrder(lines, {"btOpen entry", "btOpen: enqueuing open command...", "btInit entry",
                                    "socket error 97", "init error!", "device open callback 0"}));
    } else {
        EXPECT_TRUE(inOrder(lines, {"btOpen entry", "btInit entry", "init error!", "device open callback 0"}));
    }
    EXPECT_EQ(btIsOpened(), 1);
    unsigned char buf[16];
    EXPECT_EQ(btReceive(buf, sizeof buf, onReceive), 0);
    EXPECT_EQ(btSend("AT.ST\r\n", 7), 0);
    if (!haveBluetooth) {
        // Without a callback it waits for its own open and returns its result.
        EXPECT_EQ(btOpen(kAddress, 4096, 4096, nullptr), 0);
    }
    EXPECT_EQ(btTest(3, 4, onTest), 10);
    EXPECT_EQ(testValue, 10);
}

TEST(LinkBluetooth, EndpointOtherThanUnixOrLoopbackIsRefused)
{
    Traces::instance();
    // A non-loopback address, an unknown scheme, an empty socket path and a port above 65535 are
    // each refused with error 22 before any connection.
    for (const char *endpoint : {"tcp:10.0.0.1:80", "pipe:/tmp/x", "unix:", "tcp:127.0.0.1:99999"}) {
        setenv("KELVO_ENDPOINT", endpoint, 1);
        const size_t mark = Traces::instance().size();
        EXPECT_EQ(btOpen(kAddress, 0, 0, nullptr), 0) << endpoint;
        EXPECT_GE(Traces::instance().waitFor("connect error 22", 1s, int(mark)), 0) << endpoint;
    }
}

TEST_F(LinkTest, OpenExchangeClose)
{
    const size_t mark = Traces::instance().size();
    const auto t0 = Clock::now();
    // The callback must arrive within a second, on another thread, with result 1, after which
    // btIsOpened reports 0, the open state.
    EXPECT_EQ(btOpen(kAddress, 4096, 4096, onOpen), 1);
    ASSERT_TRUE(openLog.waitCount(1, 1s));
    EXPECT_LT(openLog.times[0] - t0, 1s);
    EXPECT_EQ(openLog.results[0], 1);
    EXPECT_NE(openLog.threads[0], std::this_thread::get_id());
    EXPECT_EQ(btIsOpened(), 0);
    EXPECT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    // The traces come through a pipe read by another thread: wait for the last.
    EXPECT_GE(Traces::instance().waitFor("device open callback 1", 1s, int(mark)), 0);
    auto lines = Traces::instance().lines();
    lines.erase(lines.begin(), lines.begin() + long(mark));
    EXPECT_TRUE(inOrder(lines, {"btOpen entry", "btOpen: enqueuing open command...", "btInit entry",
                                "successful init", "device open callback 1"}));

    // Arming a read returns 1 on an open link; the AT.ST command then brings the whole status
    // reply.
    EXPECT_EQ(btReceive(rx.buffer, rx.length, onReceive), 1);
    EXPECT_EQ(btSend("AT.ST\r\n", 7), 0);
    ASSERT_TRUE(rx.waitBytes(strlen(kStatusAnswer), 2s));
    EXPECT_EQ(rx.snapshot(), kStatusAnswer);

    // A plain peer sees exactly what was sent, in order; an empty send is nothing.
    EXPECT_EQ(rec->cmd("recorder off"), "ok");
    EXPECT_EQ(rec->cmd("expect \"AT.ST\\r\\n\" 1000"), "ok");
    btSend("AT.ST\r\n", 7);
    btSend("AT.DIR\r\n", 8);
    btSend("AT.XX", 0);
    btSend(nullptr, 5);
    EXPECT_EQ(rec->cmd("expect 41542E53540D0A41542E4449520D0A 2000"), "ok");
    EXPECT_EQ(rec->cmd("sleep 200"), "ok");
    EXPECT_NE(rec->cmd("stats").find("rx=22 "), std::string::npos);
    EXPECT_NE(rec->cmd("stats").find("unread=0"), std::string::npos);

    const size_t closeMark = Traces::instance().size();
    // btClose finishes in the background: the state flips to closed, the peer sees end of file and
    // a later read is refused.
    btClose();
    EXPECT_TRUE(eventually([] { return btIsOpened() == 1; }, 1s));
    EXPECT_EQ(rec->cmd("wait eof 1000"), "ok eof");
    EXPECT_GE(Traces::instance().waitFor("port closed", 1s, int(closeMark)), 0);
    EXPECT_EQ(btReceive(rx.buffer, rx.length, onReceive), 0);
}

TEST_F(LinkTest, OpenWithoutCallbackWaitsForItsResult)
{
    EXPECT_EQ(btOpen(kAddress, 0, 0, nullptr), 1);
    EXPECT_EQ(btIsOpened(), 0);
    EXPECT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    // After the simulator refuses, a second blocking open reports 0 and the link counts as closed.
    EXPECT_EQ(rec->cmd("refuse"), "ok");
    EXPECT_EQ(btOpen(kAddress, 0, 0, nullptr), 0);
    EXPECT_EQ(btIsOpened(), 1);
}

// Deliveries come as soon as bytes arrive, at most the armed length, and never
// while no read is armed.
TEST_F(LinkTest, DeliveriesFollowTheArmedRead)
{
    ASSERT_EQ(openAndWait(onOpen, openLog), 1);
    ASSERT_EQ(rec->cmd("recorder off"), "ok");
    ASSERT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    // No read is armed while the 10000 bytes seeded with 7 are sent, so nothing may be delivered
    // in 150 ms.
    rx.rearm = false;
    ASSERT_EQ(rec->cmd("sendpat 10000 7"), "ok 10000");
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(rx.snapshot().empty()); // nothing armed yet
    rx.rearm = true;
    ASSERT_EQ(btReceive(rx.buffer, rx.length, onReceive), 1);
    ASSERT_TRUE(rx.waitBytes(10000, 3s));
    std::string expected(10000, '\0');
    sirmon::recsim::Pattern(7).fill(reinterpret_cast<uint8_t *>(expected.data()), expected.size());
    std::lock_guard lock(rx.mutex);
    EXPECT_EQ(rx.data, expected);
    // 10000 bytes over deliveries of at most 4096 need at least three of them, none empty or
    // longer than that.
    EXPECT_GE(rx.sizes.size(), 3u);
    for (int s : rx.sizes) {
        EXPECT_GE(s, 1);
        EXPECT_LE(s, 4096);
    }
}

TEST_F(LinkTest, TrickledBytesArriveAtOnce)
{
    ASSERT_EQ(openAndWait(onOpen, openLog), 1);
    ASSERT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    ASSERT_EQ(btReceive(rx.buffer, rx.length, onReceive), 1);
    ASSERT_EQ(rec->cmd("chunks 1 1 5"), "ok");
    ASSERT_EQ(rec->cmd("send \"0123456789abcdefghij\""), "ok 20");
    ASSERT_TRUE(rx.waitBytes(20, 2s));
    EXPECT_EQ(rx.snapshot(), "0123456789abcdefghij");
    ASSERT_EQ(rec->cmd("stats").find("tx=20 ") != std::string::npos, true);
    // Each byte went out alone about 5 ms apart; none may wait for the next
    // or for the reader's one-second slice.
    std::lock_guard lock(rx.mutex);
    // Twenty bytes trickled one at a time must come in at least ten deliveries, each within 500 ms
    // of the one before.
    EXPECT_GE(rx.sizes.size(), 10u);
    for (size_t i = 1; i < rx.times.size(); ++i)
        EXPECT_LT(rx.times[i] - rx.times[i - 1], 500ms);
}
