// Test helpers of the link library: trace capture from fd 1, the simulated
// recorder as a child process, and callback recorders.
//
// The library's state is process-wide, so every case runs in its own process
// (one CTest test per case); nothing here forks without exec.
#pragma once

#include "link/kelvo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline const unsigned char kAddress[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
inline const char kAddressText[] = "66:55:44:33:22:11";

// Lines written to fd 1 (the library's traces), captured for the whole process
// and echoed to the real standard output.
class Traces {
public:
    static Traces &instance();
    std::vector<std::string> lines();
    // Waits until `line` appears at index >= from; its index or -1.
    int waitFor(const std::string &line, std::chrono::milliseconds limit, int from = 0);
    int count(const std::string &line);
    size_t size();

private:
    Traces();
    void pump();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::string> m_lines;
    int m_readFd = -1;
    int m_echoFd = -1;
};

// True when `wanted` appear in `lines` in this order (others may lie between).
bool inOrder(const std::vector<std::string> &lines, const std::vector<std::string> &wanted);

// The simulated recorder as a child process, driven by its command lines.
class Recsim {
public:
    // `endpoint` "unix:PATH" or "tcp:127.0.0.1:0".
    explicit Recsim(const std::string &endpoint);
    ~Recsim();
    Recsim(const Recsim &) = delete;
    Recsim &operator=(const Recsim &) = delete;

    // One command, its reply line ("" when none came in time).
    std::string cmd(const std::string &line, std::chrono::milliseconds limit = 20s);
    const std::string &endpoint() const { return m_endpoint; } // as it printed it
    int port() const;

private:
    std::string readLine(std::chrono::milliseconds limit);
    int m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_buffer;
    std::string m_endpoint;
};

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

std::string recsimPath();
std::string childPath();
int openDescriptorCount();

// Results of open callbacks with the thread each ran on.
struct OpenLog {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> results;
    std::vector<std::thread::id> threads;
    std::vector<Clock::time_point> times;
    void add(int result);
    bool waitCount(size_t n, std::chrono::milliseconds limit);
};

// Deliveries of a receive callback that re-arms itself.
struct ReceiveLog {
    std::mutex mutex;
    std::condition_variable cv;
    std::string data;
    std::vector<int> sizes;
    std::vector<Clock::time_point> times;
    bool rearm = true;
    unsigned char buffer[4096];
    int length = 4096;
    bool waitBytes(size_t n, std::chrono::milliseconds limit);
    std::string snapshot();
};

// Polls `done` until true or the limit passes.
bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit);

// The common case: a recorder on unix:DIR/66:55:44:33:22:11.sock and the
// library pointed at it.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string socketPath() const { return dir.path() + "/" + kAddressText + ".sock"; }
    // btOpen with a callback, waiting for its result.
    int openAndWait(KelvoOpenCallback cb, OpenLog &log, std::chrono::milliseconds limit = 2s);

    TempDir dir;
    std::unique_ptr<Recsim> rec;
};

} // namespace linktest
