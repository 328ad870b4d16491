// Throughput and latency of the link library over a Unix socket, against a
// plain socketpair moving the same bytes in the same chunks.
//
//   build/bench/link_bench
#include "link/kelvo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// 64 MiB per throughput run in 4 KiB chunks, so 16,384 chunks.
constexpr size_t kTotal = 64u << 20;
constexpr size_t kChunk = 4096;
const unsigned char kAddress[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// The peer's side: a listener where the library's endpoint points.
struct Peer {
    std::string dir;
    int listener = -1;

    // Makes a unique temp directory, binds a listener named after kAddress in reverse byte order,
    // and points KELVO_ENDPOINT at that directory, overwriting any existing value; a failed bind
    // or listen aborts.
    Peer()
    {
        char pattern[] = "/tmp/kelvo-bench-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string path = dir + "/66:55:44:33:22:11.sock";
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strcpy(a.sun_path, path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 64) != 0)
            abort();
        setenv("KELVO_ENDPOINT", ("unix:" + dir + "/%A.sock").c_str(), 1);
    }
    ~Peer()
    {
        close(listener);
        unlink((dir + "/66:55:44:33:22:11.sock").c_str());
        rmdir(dir.c_str());
    }
};

Peer &peer()
{
    // A function-local static, so the listener and the environment variable exist before the first
    // open and are torn down at exit.
    static Peer p;
    return p;
}

std::mutex openMutex;
std::condition_variable openCv;
// Counts finished open callbacks; openLink waits for this count to pass the value it saw before
// its own btOpen.
int openResults = 0;
// The result code is ignored; only the callback's arrival counts.
void onOpen(int)
{
    std::lock_guard lock(openMutex);
    ++openResults;
    openCv.notify_all();
}

// Opens the link and returns the peer's end of it.
int openLink()
{
    const int listener = peer().listener; // sets the endpoint before the first open
    int before;
    {
        std::lock_guard lock(openMutex);
        before = openResults;
    }
    // The count is read before btOpen, so a callback that fires at once is not missed; accept
    // takes the peer end, then the wait ensures the library side has finished opening too.
    btOpen(kAddress, 4096, 4096, onOpen);
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::unique_lock lock(openMutex);
    openCv.wait(lock, [&] { return openResults > before; });
    return fd;
}

void closeLink(int fd)
{
    btClose();
    while (btIsOpened() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    close(fd);
}

void writeAll(int fd, const unsigned char *p, size_t n)
{
    while (n) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; any error or
        // zero-byte send aborts.
        const ssize_t w = send(fd, p, std::min(n, kChunk), MSG_NOSIGNAL);
        if (w <= 0)
            abort();
        p += w;
        n -= size_t(w);
    }
}

size_t readAll(int fd, size_t total)
{
    std::vector<unsigned char> buf(kChunk);
    size_t got = 0;
    while (got < total) {
        const ssize_t r = recv(fd, buf.data(), buf.size(), 0);
        // Stops on end of stream or error and returns the shorter count.
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

// Seconds for a socketpair to move kTotal bytes in kChunk writes between two
// threads, the sending end's buffer set like the library's sending end.
double socketpairSeconds(int sendBuffer)
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    // 0 leaves the kernel's default send buffer.
    if (sendBuffer > 0)
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    std::vector<unsigned char> data(kTotal, 0x5A);
    const auto t0 = Clock::now();
    // The reader thread starts after t0, so thread startup counts in the baseline just as it does
    // in the link runs.
    std::thread reader([&] { readAll(sv[1], kTotal); });
    writeAll(sv[0], data.data(), kTotal);
    reader.join();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    close(sv[0]);
    close(sv[1]);
    return s;
}

void BM_LinkSend(benchmark::State &state)
{
    std::vector<unsigned char> data(kTotal, 0xA5);
    for (auto _ : state) {
        const int fd = openLink();
        const auto t0 = Clock::now();
        std::thread reader([&] { readAll(fd, kTotal); });
        for (size_t off = 0; off < kTotal; off += kChunk)
            btSend(data.data() + off, int(kChunk));
        reader.join();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        closeLink(fd);
        // The baseline is measured after each link run; vs_socketpair below 1 means the link is
        // slower, for example a 0.2 s baseline over a 0.4 s link run gives 0.5.
        const double base = socketpairSeconds(256);
        // With manual time, only the transfer is reported; opening, closing and the baseline are
        // left out.
        state.SetIterationTime(s);
        state.counters["MiB_per_s"] = double(kTotal >> 20) / s;
        state.counters["vs_socketpair"] = base / s;
    }
}

std::mutex rxMutex;
std::condition_variable rxCv;
size_t rxBytes = 0;
unsigned char rxBuffer[kChunk];
// Each completed receive adds its count and re-arms btReceive on the same buffer, so reception
// continues without gaps; the data itself is discarded.
void onBulk(void *, int count)
{
    {
        std::lock_guard lock(rxMutex);
        rxBytes += size_t(count);
    }
    rxCv.notify_all();
    btReceive(rxBuffer, int(kChunk), onBulk);
}

void BM_LinkReceive(benchmark::State &state)
{
    std::vector<unsigned char> data(kTotal, 0x3C);
    for (auto _ : state) {
        const int fd = openLink();
        // Reset before the first btReceive, which starts the chain of receives that onBulk keeps
        // going.
        rxBytes = 0;
        btReceive(rxBuffer, int(kChunk), onBulk);
        const auto t0 = Clock::now();
        std::thread writer([&] { writeAll(fd, data.data(), kTotal); });
        {
            std::unique_lock lock(rxMutex);
            // Waits until at least kTotal bytes have been counted.
            rxCv.wait(lock, [] { return rxBytes >= kTotal; });
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        writer.join();
        closeLink(fd);
        const double base = socketpairSeconds(0);
        state.SetIterationTime(s);
        state.counters["MiB_per_s"] = double(kTotal >> 20) / s;
        state.counters["vs_socketpair"] = base / s;
    }
}

void percentiles(benchmark::State &state, std::vector<double> &us)
{
    // Sorts in place; with 10,000 samples, p50 is element 5,000 and p99 element 9,900.
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

std::atomic<int64_t> callbackAt{0};
unsigned char oneByte[16];
// Records when the callback ran and re-arms itself for the next byte.
void onOne(void *, int)
{
    callbackAt = Clock::now().time_since_epoch().count();
    btReceive(oneByte, sizeof oneByte, onOne);
}

void BM_LatencyPeerToCallback(benchmark::State &state)
{
    for (auto _ : state) {
        const int fd = openLink();
        btReceive(oneByte, sizeof oneByte, onOne);
        std::vector<double> us;
        for (int i = 0; i < 10000; ++i) {
            // Cleared before each send, so the spin below waits for this byte's callback only.
            callbackAt = 0;
            const auto t0 = Clock::now();
            const unsigned char b = 1;
            send(fd, &b, 1, MSG_NOSIGNAL);
            while (callbackAt.load() == 0) {
            }
            us.push_back(double(callbackAt.load() - t0.time_since_epoch().count()) / 1000.0);
        }
        closeLink(fd);
        percentiles(state, us);
    }
}

void BM_LatencySendToPeer(benchmark::State &state)
{
    for (auto _ : state) {
        const int fd = openLink();
        std::vector<double> us;
        for (int i = 0; i < 10000; ++i) {
            unsigned char b = 1;
            const auto t0 = Clock::now();
            // Times the round trip from btSend to the byte arriving at the peer's recv; a short
            // read aborts.
            btSend(&b, 1);
            if (recv(fd, &b, 1, 0) != 1)
                abort();
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        closeLink(fd);
        percentiles(state, us);
    }
}

void BM_LatencyOpen(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<double> us;
        for (int i = 0; i < 10000; ++i) {
            const auto t0 = Clock::now();
            // Each sample covers btOpen, the accept and the wait for the open callback; closing is
            // not timed.
            const int fd = openLink();
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            closeLink(fd);
        }
        percentiles(state, us);
    }
}

} // namespace

BENCHMARK(BM_LinkSend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkReceive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatencyPeerToCallback)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatencySendToPeer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatencyOpen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
