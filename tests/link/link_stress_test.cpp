// Many open / exchange / close cycles with other threads calling in, and bulk
// traffic both ways at once. Run under ThreadSanitizer too.
#include "tests/link/linkfixture.h"
#include "tools/recsim/pattern.h"

#include <atomic>
#include <random>

using namespace linktest;

namespace {

OpenLog openLog;
void onOpen(int result) { openLog.add(result); }

// The reply the recorder is expected to give, byte for byte, to each "AT.ST\r\n" command.
const std::string kStatusAnswer = "AT.ST\r\n\"Vistu\",0x0102,0x0203,12345,0,1,0,130\r\nOK\r\n";

ReceiveLog rx;
// Re-arms unconditionally, so a read stays armed for the rest of the link's life.
void onReceive(void *buffer, int count)
{
    {
        std::lock_guard lock(rx.mutex);
        rx.data.append(static_cast<const char *>(buffer), size_t(count));
        rx.cv.notify_all();
    }
    btReceive(rx.buffer, rx.length, onReceive);
}

// Bulk receive: read lengths vary from 1 to 4096.
std::mutex bulkMutex;
std::condition_variable bulkCv;
// Seed 2, matching the "sendpat ... 2" the recorder sends, so each received byte is checked
// against the next pattern byte.
sirmon::recsim::Pattern bulkExpected(2);
size_t bulkReceived = 0;
// `SIZE_MAX` means no mismatch yet; otherwise it holds the stream offset of the first wrong byte.
size_t bulkMismatch = SIZE_MAX;
unsigned char bulkBuffer[4096];
std::mt19937 bulkRandom(99);
void onBulk(void *buffer, int count)
{
    int next;
    {
        std::lock_guard lock(bulkMutex);
        const auto *p = static_cast<const uint8_t *>(buffer);
        for (int i = 0; i < count; ++i, ++bulkReceived)
            if (p[i] != bulkExpected.next() && bulkMismatch == SIZE_MAX)
                bulkMismatch = bulkReceived;
        // A length from 1 to 4096 for the next read, never more than `bulkBuffer` holds; the fixed
        // seed makes the lengths repeatable.
        next = int(bulkRandom() % 4096) + 1;
        bulkCv.notify_all();
    }
    // Re-armed after the lock is released, as in `onReceive`.
    btReceive(bulkBuffer, next, onBulk);
}

// Each buffered answer is the same canned text: the stream must be copies of
// it, the last one possibly cut by the close.
bool onlyStatusAnswers(const std::string &data)
{
    // Byte `i` is compared with byte `i % size` of the canned text, so a cut-off last copy still
    // passes; empty data passes too.
    for (size_t i = 0; i < data.size(); ++i)
        if (data[i] != kStatusAnswer[i % kStatusAnswer.size()])
            return false;
    return true;
}

} // namespace

TEST_F(LinkTest, ManyCyclesWithConcurrentCallers)
{
    constexpr int cycles = 200;
    // Settle the descriptors this process keeps (trace pipe, recorder pipes).
    const int fdsBefore = openDescriptorCount();
    std::atomic<bool> stop{false};
    // Calls the library at random from a second thread throughout the cycles, whether the link is
    // open or not.
    std::thread noise([&] {
        std::mt19937 random(7);
        while (!stop) {
            switch (random() % 4) {
            case 0: btSend("AT.ST\r\n", 7); break;
            case 1: btReceive(rx.buffer, rx.length, onReceive); break;
            // A length of -1 or 0: a send that carries nothing.
            case 2: btSend("AT.ST\r\n", int(random() % 2) - 1); break; // nothing
            default: (void)btIsOpened(); break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        }
    });
    for (int i = 0; i < cycles; ++i) {
        {
            std::lock_guard lock(rx.mutex);
            rx.data.clear();
        }
        ASSERT_EQ(openAndWait(onOpen, openLog, 5s), 1) << "cycle " << i;
        ASSERT_EQ(btReceive(rx.buffer, rx.length, onReceive), 1);
        btSend("AT.ST\r\n", 7);
        ASSERT_TRUE(rx.waitBytes(kStatusAnswer.size(), 5s)) << "cycle " << i;
        btClose();
        // Each cycle waits until the link reports closed before the next open.
        ASSERT_TRUE(eventually([] { return btIsOpened() == 1; }, 2s)) << "cycle " << i;
        EXPECT_TRUE(onlyStatusAnswers(rx.snapshot())) << "cycle " << i;
    }
    stop = true;
    noise.join();
    {
        std::lock_guard lock(openLog.mutex);
        // Exactly one open callback per cycle; the noise thread never opens.
        EXPECT_EQ(openLog.results.size(), size_t(cycles));
    }
    EXPECT_EQ(rec->cmd("wait accept " + std::to_string(cycles) + " 5000"),
              "ok accepts=" + std::to_string(cycles));
    // Every cycle's descriptors must be released: the count returns to its value before the loop.
    EXPECT_TRUE(eventually([&] { return openDescriptorCount() == fdsBefore; }, 2s))
        << openDescriptorCount() << " != " << fdsBefore;
}

TEST_F(LinkTest, BulkBothWaysAtOnce)
{
    // 10 MiB in each direction.
    constexpr size_t total = 10u << 20;
    ASSERT_EQ(openAndWait(onOpen, openLog), 1);
    ASSERT_EQ(rec->cmd("recorder off"), "ok");
    ASSERT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    ASSERT_EQ(btReceive(bulkBuffer, 4096, onBulk), 1);
    ASSERT_EQ(rec->cmd("chunks 1 65536"), "ok");
    ASSERT_EQ(rec->cmd("sendpat " + std::to_string(total) + " 2"), "ok " + std::to_string(total));

    std::thread sender([&] {
        std::vector<uint8_t> data(total);
        sirmon::recsim::Pattern(1).fill(data.data(), data.size());
        std::mt19937 random(3);
        for (size_t off = 0; off < total;) {
            // Sends from 1 to 8192 bytes each, until all of `total` has been sent.
            const size_t n = std::min<size_t>(total - off, random() % 8192 + 1);
            btSend(data.data() + off, int(n));
            off += n;
        }
    });
    // The recorder checks the whole stream against pattern seed 1; the reply limit is raised to
    // 100 s for the volume.
    EXPECT_EQ(rec->cmd("checkpat " + std::to_string(total) + " 1 90000", 100s), "ok");
    sender.join();
    std::unique_lock lock(bulkMutex);
    EXPECT_TRUE(bulkCv.wait_for(lock, 60s, [&] { return bulkReceived >= total; }));
    EXPECT_EQ(bulkReceived, total);
    EXPECT_EQ(bulkMismatch, SIZE_MAX);
    // Still open after 10 MiB each way.
    EXPECT_EQ(btIsOpened(), 0);
}
