// Commands queued while the worker is busy, link failures, hung opens and the
// library's unload.
#include "tests/link/linkfixture.h"
#include "tests/support/waitedtimes.h"
#include "tools/recsim/pattern.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here because the child processes spawned below get a filtered copy of this process's
// environment.
extern char **environ;

using namespace linktest;

namespace {

// The held open and the commands queued behind it report to different logs, so each side's
// callbacks can be counted separately.
OpenLog openLog;
void onOpen(int result) { openLog.add(result); }
OpenLog openLogB;
void onOpenB(int result) { openLogB.add(result); }

// Holds the worker inside a callback until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Set by the worker thread inside the callback; `waitEntered` waits on it from the test
    // thread.
    bool entered = false;
    // Never reset, so only the first `enterAndWait` in the process blocks; later ones return at
    // once.
    bool released = false;
    // Sets `entered` and notifies before blocking, so a waiting `waitEntered` wakes. Both waits
    // share one condition variable, hence `notify_all`.
    void enterAndWait()
    {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return released; });
    }
    // False when the worker has not reached the gate within `limit`.
    bool waitEntered(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
};
Gate gate;
// Records the result before blocking, so `openLog` already holds it while the worker is held.
void onOpenHeld(int result)
{
    openLog.add(result);
    gate.enterAndWait();
}

ReceiveLog rx;
// Appends under `rx.mutex`, then re-arms after the lock is released, so the mutex is not held
// across the library call.
void onReceive(void *buffer, int count)
{
    {
        std::lock_guard lock(rx.mutex);
        rx.data.append(static_cast<const char *>(buffer), size_t(count));
        rx.sizes.push_back(count);
        rx.cv.notify_all();
    }
    // `rearm` defaults to true; clearing it leaves the callback with one delivery.
    if (rx.rearm)
        btReceive(rx.buffer, rx.length, onReceive);
}

// -1 means the nested `btOpen` has not returned yet; the test polls until either value changes.
std::atomic<int> nestedResult{-1};
std::atomic<long long> nestedMicros{-1};
void onOpenNested(int result)
{
    openLog.add(result);
    const auto t0 = Clock::now();
    // A blocking open with no callback, made from the worker's own callback. The test expects 0
    // within 50 ms rather than a wait on its own queued work.
    nestedResult = btOpen(kAddress, 0, 0, nullptr);
    nestedMicros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
}

// Its socket name in `TwoQueuedOpensReachTheirOwnRecorders` is these bytes reversed, as with
// `kAddress` and `kAddressText`.
const unsigned char kAddressB[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

} // namespace

// A close and an open queued while the worker sits in a callback both run once
// it returns; nothing waits for a further signal.
TEST_F(LinkTest, CommandsQueuedDuringACallbackAllRun)
{
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpenHeld), 1);
    ASSERT_TRUE(gate.waitEntered(2s));
    // Both this close and the next open are queued while the worker is still held in `onOpenHeld`.
    btClose();
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpenB), 1);
    // Timed from the release, so the limit measures only how long the queued commands take once
    // the worker is free.
    const auto t0 = Clock::now();
    gate.release();
    ASSERT_TRUE(openLogB.waitCount(1, 1s));
    EXPECT_EQ(openLogB.results[0], 1);
    EXPECT_LT(openLogB.times[0] - t0, 1s);
    // Two accepts: the held open and the reopen after the queued close.
    EXPECT_EQ(rec->cmd("wait accept 2 1000"), "ok accepts=2");
    // In these tests `btIsOpened()` yields 0 while the link is open and 1 once it is closed.
    EXPECT_EQ(btIsOpened(), 0);
    btClose();
    EXPECT_EQ(rec->cmd("wait eof 1000"), "ok eof");
    EXPECT_TRUE(eventually([] { return btIsOpened() == 1; }, 1s));
}

// After a failed open the cool-down holds nothing back.
TEST_F(LinkTest, RefusedOpenThenImmediateRetry)
{
    ASSERT_EQ(rec->cmd("refuse"), "ok");
    // Trace lines before `mark` are ignored, so lines from earlier activity cannot satisfy the
    // wait.
    const size_t mark = Traces::instance().size();
    EXPECT_EQ(openAndWait(onOpen, openLog), 0);
    EXPECT_GE(Traces::instance().waitFor("connect error 111", 1s, int(mark)), 0);
    ASSERT_EQ(rec->cmd("listen"), "ok");
    const auto t0 = Clock::now();
    btClose();
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpen), 1);
    ASSERT_TRUE(openLog.waitCount(2, 1s));
    EXPECT_EQ(openLog.results[1], 1);
    // The retry's callback must arrive within 100 ms of the close, which leaves no room for a
    // delay after the failure.
    EXPECT_LT(openLog.times[1] - t0, 100ms);
    // One accept only, because the refused attempt never reached an accept.
    EXPECT_EQ(rec->cmd("wait accept 1 100"), "ok accepts=1");
}

// Each open connects to its own address, in the order asked.
TEST_F(LinkTest, TwoQueuedOpensReachTheirOwnRecorders)
{
    // The `%A` in `KELVO_ENDPOINT` turns `kAddressB` into this socket name, so this recorder
    // receives the second queued open.
    Recsim recB("unix:" + dir.path() + "/06:05:04:03:02:01.sock");
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpenHeld), 1);
    ASSERT_TRUE(gate.waitEntered(2s));
    // Opening A while A is already open still counts as an open: `rec` expects two accepts.
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpenB), 1); // A again
    ASSERT_EQ(btOpen(kAddressB, 0, 0, onOpenB), 1);
    gate.release();
    ASSERT_TRUE(openLogB.waitCount(2, 2s));
    EXPECT_EQ(openLogB.results, (std::vector<int>{1, 1}));
    EXPECT_EQ(rec->cmd("wait accept 2 1000"), "ok accepts=2");
    // Opening B ends the link to A, so A's recorder sees end of input.
    EXPECT_EQ(rec->cmd("wait eof 1000"), "ok eof");
    EXPECT_EQ(recB.cmd("wait accept 1 1000"), "ok accepts=1");
    // The link is now open to B, which is closed last.
    EXPECT_EQ(btIsOpened(), 0);
    btClose();
    EXPECT_EQ(recB.cmd("wait eof 1000"), "ok eof");
}

TEST_F(LinkTest, OpenWithoutCallbackInsideACallbackReturnsAtOnce)
{
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpenNested), 1);
    ASSERT_TRUE(eventually([] { return nestedResult.load() != -1; }, 2s));
    // The nested open returns 0 at once instead of waiting for its own queued open to finish.
    EXPECT_EQ(nestedResult.load(), 0);
    EXPECT_LT(nestedMicros.load(), 50000);
    // Its open still runs: a second accept, and the link is open.
    EXPECT_EQ(rec->cmd("wait accept 2 1000"), "ok accepts=2");
    EXPECT_TRUE(eventually([] { return btIsOpened() == 0; }, 1s));
}

// The peer ends the link while a read is armed: the link closes at once, the
// opened flag with it, and the next open reconnects.
TEST_F(LinkTest, PeerEndingTheLinkClosesIt)
{
    // Two passes: the peer closes normally, then with unread input so that its close becomes a
    // reset.
    for (const char *how : {"close", "reset"}) {
        SCOPED_TRACE(how);
        ASSERT_EQ(openAndWait(onOpen, openLog), 1);
        ASSERT_EQ(rec->cmd("recorder off"), "ok");
        ASSERT_EQ(btReceive(rx.buffer, rx.length, onReceive), 1);
        if (std::string(how) == "reset") {
            // Unread input at the peer turns its close into a reset.
            ASSERT_EQ(rec->cmd("stall"), "ok");
            std::string hundred(100, 'x');
            btSend(hundred.data(), 100);
            ASSERT_EQ(rec->cmd("sleep 100"), "ok");
        }
        const size_t mark = Traces::instance().size();
        const auto t0 = Clock::now();
        ASSERT_EQ(rec->cmd(how), "ok");
        // Closed within 100 ms of the peer's end; the elapsed time is printed on failure.
        EXPECT_TRUE(eventually([] { return btIsOpened() == 1; }, 100ms)) << msSince(t0) << " ms";
        const int eof = Traces::instance().waitFor("eof cleanup", 1s, int(mark));
        EXPECT_GE(eof, 0);
        // The io-error close must be traced after the eof cleanup line.
        EXPECT_GT(Traces::instance().waitFor("port closed due to io error", 1s, int(mark)), eof);
        // Arming a read on the closed link returns 0.
        EXPECT_EQ(btReceive(rx.buffer, rx.length, onReceive), 0);
        // Restores the recorder before the next pass or the final open.
        ASSERT_EQ(rec->cmd("drain"), "ok");
        ASSERT_EQ(rec->cmd("recorder on"), "ok");
    }
    EXPECT_EQ(openAndWait(onOpen, openLog), 1);
    // Three accepts: one per pass plus the open just above.
    EXPECT_EQ(rec->cmd("wait accept 3 1000"), "ok accepts=3");
}

TEST_F(LinkTest, SwitchedOffRecorderRefusesUntilListening)
{
    ASSERT_EQ(openAndWait(onOpen, openLog), 1);
    ASSERT_EQ(btReceive(rx.buffer, rx.length, onReceive), 1);
    const size_t mark = Traces::instance().size();
    btSend("AT.OFF\r\n", 8);
    // 12 bytes: the 8-byte command echoed back, then the 4 bytes of "OK\r\n".
    ASSERT_TRUE(rx.waitBytes(12, 1s));
    EXPECT_EQ(rx.snapshot(), "AT.OFF\r\nOK\r\n");
    EXPECT_TRUE(eventually([] { return btIsOpened() == 1; }, 500ms));
    EXPECT_GE(Traces::instance().waitFor("port closed due to io error", 1s, int(mark)), 0);
    EXPECT_EQ(openAndWait(onOpen, openLog), 0);
    // A second refused open shows that the refusal lasts until the recorder listens again.
    EXPECT_EQ(openAndWait(onOpen, openLog), 0);
    ASSERT_EQ(rec->cmd("listen"), "ok");
    EXPECT_EQ(openAndWait(onOpen, openLog), 1);
}

// A peer that stops reading fails the link after 2 s without progress; what it
// got is a clean prefix of what was sent.
TEST_F(LinkTest, StalledPeerTimesTheWriterOut)
{
    ASSERT_EQ(openAndWait(onOpen, openLog), 1);
    ASSERT_EQ(rec->cmd("recorder off"), "ok");
    ASSERT_EQ(rec->cmd("stall"), "ok");
    // 64 chunks of 4096 bytes, 262144 bytes in all, filled from pattern seed 42.
    std::vector<uint8_t> data(64 * 4096);
    sirmon::recsim::Pattern(42).fill(data.data(), data.size());
    const auto t0 = Clock::now();
    for (int i = 0; i < 64; ++i)
        btSend(data.data() + i * 4096, 4096);
    ASSERT_TRUE(eventually([] { return btIsOpened() == 1; }, 5s));
    const auto failedAfter = msSince(t0);
    // The failure must come about 2 s after the sends began, inside a 1900 to 3500 ms window.
    EXPECT_GE(failedAfter, 1900);
    EXPECT_LE(failedAfter, 3500);
    ASSERT_EQ(rec->cmd("drain"), "ok");
    // Only checks that the reply starts with "ok".
    ASSERT_EQ(rec->cmd("wait eof 2000").rfind("ok", 0), 0u);
    const std::string stats = rec->cmd("stats");
    const size_t at = stats.find(" rx=");
    ASSERT_NE(at, std::string::npos);
    // Reads the number that follows " rx=" in the stats reply: the byte count the recorder
    // received.
    const long long got = atoll(stats.c_str() + at + 4);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 64 * 4096);
    // Those `got` bytes must match pattern seed 42 from its start: a clean prefix, with no gaps or
    // reordering.
    EXPECT_EQ(rec->cmd("checkpat " + std::to_string(got) + " 42 1000"), "ok");
}

// A send just before a close still goes out, then the peer sees the end.
TEST_F(LinkTest, SendThenCloseDeliversTheSend)
{
    ASSERT_EQ(openAndWait(onOpen, openLog), 1);
    ASSERT_EQ(rec->cmd("recorder off"), "ok");
    btSend("AT.OFF\r\n", 8);
    btClose();
    EXPECT_EQ(rec->cmd("expect \"AT.OFF\\r\\n\" 1000"), "ok");
    EXPECT_EQ(rec->cmd("wait eof 1000"), "ok eof");
    // The trailing space keeps a longer count such as 80 from matching.
    EXPECT_NE(rec->cmd("stats").find("rx=8 "), std::string::npos);
}

namespace {

// A recorder on loopback TCP whose accept queue is kept full: connects hang.
class HeldLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created first, so fd 1 is redirected before the library writes any traces.
        Traces::instance();
        // Port 0 lets the system pick one; `port()` reads it back from the endpoint the recorder
        // printed.
        rec = std::make_unique<Recsim>("tcp:127.0.0.1:0");
        setenv("KELVO_ENDPOINT", ("tcp:127.0.0.1:" + std::to_string(rec->port())).c_str(), 1);
        ASSERT_EQ(rec->cmd("hold on"), "ok");
    }
    std::unique_ptr<Recsim> rec;
};

} // namespace

TEST_F(HeldLinkTest, HungOpenTimesOut)
{
    const size_t mark = Traces::instance().size();
    const auto t0 = Clock::now();
    // A return of 1 only accepts the command; the hung connect is reported later through the
    // callback with 0.
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpen), 1);
    ASSERT_TRUE(openLog.waitCount(1, 12s));
    EXPECT_EQ(openLog.results[0], 0);
    // Elapsed time of the callback since the call, compared with 10000 ms by `lasted`.
    EXPECT_TRUE(sirmon::testtiming::lasted(
        std::chrono::duration_cast<std::chrono::milliseconds>(openLog.times[0] - t0).count(), 10000));
    EXPECT_GE(Traces::instance().waitFor("connect error 110", 1s, int(mark)), 0);
}

TEST_F(HeldLinkTest, HungOpenWithoutCallbackReturnsZero)
{
    const auto t0 = Clock::now();
    // With no callback `btOpen` blocks and returns the open's own result, here after the connect
    // times out.
    EXPECT_EQ(btOpen(kAddress, 0, 0, nullptr), 0);
    EXPECT_TRUE(sirmon::testtiming::lasted(msSince(t0), 10000));
}

TEST_F(HeldLinkTest, CloseAbortsAHungOpen)
{
    const size_t mark = Traces::instance().size();
    ASSERT_EQ(btOpen(kAddress, 0, 0, onOpen), 1);
    // Gives the connect time to start hanging before the close.
    std::this_thread::sleep_for(200ms);
    const auto t0 = Clock::now();
    btClose();
    ASSERT_TRUE(openLog.waitCount(1, 5s));
    EXPECT_EQ(openLog.results[0], 0);
    // The close must end the hung open well before its 10 s timeout.
    EXPECT_LT(openLog.times[0] - t0, 5000ms) << "the close waited for the hung open's 10 s";
    EXPECT_GE(Traces::instance().waitFor("connect error 125", 1s, int(mark)), 0);
}

namespace {

// The child program: loads the library, returns from main when told.
struct Child {
    int pid = -1;
    // Write end of the child's standard input.
    int in = -1;
    // Read end of the child's standard output and standard error.
    int out = -1;
    std::string output;

    explicit Child(const char *mode)
    {
        int toChild[2], fromChild[2];
        // `O_CLOEXEC` keeps these ends out of other spawned processes. The `dup2` targets in the
        // child do not carry the flag, so its fds 0, 1 and 2 stay open across exec.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        // Standard error joins the same pipe, so the child's "child: ..." lines arrive in `output`
        // alongside the library's traces on standard output.
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
        const std::string path = childPath();
        char *argv[] = {const_cast<char *>(path.c_str()), const_cast<char *>(mode), nullptr};
        // ThreadSanitizer lingers a second at exit by default; the exit is what is timed here.
        std::vector<std::string> env;
        // Copies every variable except `TSAN_OPTIONS`, which is re-added once below with
        // `atexit_sleep_ms=0` appended to any existing value.
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "TSAN_OPTIONS=", 13) != 0)
                env.emplace_back(*e);
        const char *tsan = getenv("TSAN_OPTIONS");
        env.push_back(std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") + " atexit_sleep_ms=0");
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // On failure `pid` stays -1, so the destructor and `returnFromMain` send no signal to it.
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copies of the child's ends are closed, so `out` reads end of file once the
        // child exits.
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(in);
        close(out);
    }
    // Reads output until `text` shows up or the limit passes.
    bool waitOutput(const std::string &text, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{out, POLLIN, 0};
            // A timeout or an interrupted poll loops back, and the deadline is checked again.
            if (poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(out, buf, sizeof buf);
            // End of file or a read error ends the wait with whatever output has already arrived.
            if (n <= 0)
                return output.find(text) != std::string::npos;
            output.append(buf, size_t(n));
        }
        return true;
    }
    // Tells main to return; the exit status, or -1 when it did not end in time.
    int returnFromMain(std::chrono::milliseconds limit, long long &tookMs)
    {
        const auto t0 = Clock::now();
        // Any input line makes the child's `main` return.
        [[maybe_unused]] ssize_t w = write(in, "q\n", 2);
        int status = 0;
        // Polls the exit without blocking every 5 ms until `limit`; on a timeout `pid` stays set,
        // so the destructor kills it.
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (Clock::now() - t0 > limit)
                return -1;
            std::this_thread::sleep_for(5ms);
        }
        // The child has been reaped, so the destructor must not signal this pid again.
        pid = -1;
        tookMs = msSince(t0);
        // Waits for a marker the test never expects, so this reads remaining output until end of
        // file or for 200 ms.
        waitOutput("\x01", 200ms); // collect what is left
        // A death by signal is mapped to 128 plus the signal number, so it never equals the 0 the
        // tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

} // namespace

TEST_F(HeldLinkTest, UnloadDuringAHungOpen)
{
    Child child("open");
    // The library's "btInit entry" trace shows that it has loaded and the open toward the held
    // recorder is under way.
    ASSERT_TRUE(child.waitOutput("btInit entry", 2s)) << child.output;
    std::this_thread::sleep_for(100ms);
    long long took = 0;
    // A hung open left alone would hold the unload for its 10 s.
    EXPECT_EQ(child.returnFromMain(8s, took), 0) << child.output;
    // Well under the hung open's 10 s: the unload must not wait for it.
    EXPECT_LT(took, 5000);
    // No "opened" line at all means the open callback never ran after main returned.
    EXPECT_EQ(child.output.find("opened"), std::string::npos) << "no callback after quit";
}

TEST_F(LinkTest, UnloadWithTheLinkOpen)
{
    Child child("open");
    ASSERT_TRUE(child.waitOutput("child: opened 1", 2s)) << child.output;
    EXPECT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    long long took = 0;
    EXPECT_EQ(child.returnFromMain(3s, took), 0) << child.output;
    EXPECT_LT(took, 1000);
    EXPECT_EQ(rec->cmd("wait eof 1000"), "ok eof");
}

TEST_F(LinkTest, UnloadWhileACallbackRuns)
{
    Child child("receive");
    ASSERT_TRUE(child.waitOutput("child: opened 1", 2s)) << child.output;
    EXPECT_EQ(rec->cmd("wait accept 1 1000"), "ok accepts=1");
    // One byte from the recorder fires the child's read, whose callback then sleeps 3 s.
    ASSERT_EQ(rec->cmd("send 00"), "ok 1");
    ASSERT_TRUE(child.waitOutput("child: in callback", 2s)) << child.output;
    long long took = 0;
    EXPECT_EQ(child.returnFromMain(3s, took), 0) << child.output;
    // Under 1500 ms, less than the callback's 3 s sleep, so the unload does not wait for the
    // callback to finish.
    EXPECT_LT(took, 1500);
    // The child's output must contain this trace text.
    EXPECT_NE(child.output.find("WaitForSingleObject error"), std::string::npos) << child.output;
}
