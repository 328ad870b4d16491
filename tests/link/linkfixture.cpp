/*
 * Shared helpers for the link library's tests. `Traces` redirects fd 1 into a pipe, and a detached
 * thread echoes what arrives to the real standard output and splits it into lines for `waitFor`
 * and `count`. `Recsim` spawns the simulated recorder and drives it by writing command lines to
 * its stdin and reading one reply line per command. `LinkTest::SetUp` creates the trace capture
 * first, then a recorder on a unix socket in a temporary folder, and points the library at that
 * folder through `KELVO_ENDPOINT`. `TearDown` closes the link, waits for it to report closed and
 * then stops the recorder.
 */
#include "tests/link/linkfixture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace linktest {

Traces &Traces::instance()
{
    static Traces *traces = new Traces; // outlives every test and the library's own exit traces
    return *traces;
}

Traces::Traces()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    // Flushed first, so output buffered before the redirect still reaches the real standard
    // output.
    fflush(stdout);
    // The echo copy takes an fd of 3 or above and is close-on-exec, so spawned processes do not
    // inherit it.
    m_echoFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(fds[1], STDOUT_FILENO);
    // Fd 1 is now the only write end, so the pump sees end of file only if fd 1 is closed.
    close(fds[1]);
    m_readFd = fds[0];
    std::thread([this] { pump(); }).detach();
}

void Traces::pump()
{
    std::string partial;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(m_readFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // Echoes raw bytes at once; a trailing line without a newline stays in `partial` until the
        // rest arrives.
        [[maybe_unused]] ssize_t w = write(m_echoFd, buf, size_t(n));
        partial.append(buf, size_t(n));
        size_t pos;
        std::lock_guard lock(m_mutex);
        while ((pos = partial.find('\n')) != std::string::npos) {
            m_lines.push_back(partial.substr(0, pos));
            partial.erase(0, pos + 1);
        }
        m_wake.notify_all();
    }
}

std::vector<std::string> Traces::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

size_t Traces::size()
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

int Traces::waitFor(const std::string &line, std::chrono::milliseconds limit, int from)
{
    std::unique_lock lock(m_mutex);
    int found = -1;
    m_wake.wait_for(lock, limit, [&] {
        // Rescans from `from` on every wake; a negative `from` counts as 0. `found` remains -1
        // when the limit passes.
        for (size_t i = size_t(std::max(from, 0)); i < m_lines.size(); ++i) {
            if (m_lines[i] == line) {
                found = int(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

int Traces::count(const std::string &line)
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto &l : m_lines)
        n += l == line;
    return n;
}

bool inOrder(const std::vector<std::string> &lines, const std::vector<std::string> &wanted)
{
    size_t w = 0;
    for (const auto &l : lines)
        if (w < wanted.size() && l == wanted[w])
            ++w;
    return w == wanted.size();
}

std::string recsimPath() { return RECSIM_PATH; }
std::string childPath() { return LINK_CHILD_PATH; }

int openDescriptorCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        // Skips the "." and ".." entries.
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1; // the listing's own descriptor
}

Recsim::Recsim(const std::string &endpoint)
{
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string path = recsimPath();
    std::vector<char *> argv = {const_cast<char *>(path.c_str()), const_cast<char *>("--listen"),
                                const_cast<char *>(endpoint.c_str()), nullptr};
    // The recorder inherits this process's whole environment.
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
    // The recorder's first line must be "ready <endpoint>"; the text after the 6-character prefix
    // is kept.
    const std::string ready = readLine(10s);
    if (ready.rfind("ready ", 0) == 0)
        m_endpoint = ready.substr(6);
    else
        ADD_FAILURE() << "recsim did not start: '" << ready << "'";
}

Recsim::~Recsim()
{
    close(m_toChild); // end of input ends it
    if (m_pid > 0) {
        int status = 0;
        // Waits up to 200 × 10 ms, 2 s in all, for the recorder to exit on its own before killing
        // it.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    close(m_fromChild);
}

int Recsim::port() const
{
    const size_t colon = m_endpoint.rfind(':');
    return atoi(m_endpoint.c_str() + colon + 1);
}

std::string Recsim::readLine(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Bytes after a returned line stay in `m_buffer` for the next call; on a timeout or end of
        // file "" is returned.
        const size_t pos = m_buffer.find('\n');
        if (pos != std::string::npos) {
            std::string line = m_buffer.substr(0, pos);
            m_buffer.erase(0, pos + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return "";
        pollfd p{m_fromChild, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(m_fromChild, buf, sizeof buf);
        if (n <= 0)
            return "";
        m_buffer.append(buf, size_t(n));
    }
}

std::string Recsim::cmd(const std::string &line, std::chrono::milliseconds limit)
{
    const std::string text = line + "\n";
    // A short or failed write returns "" without reading a reply.
    if (write(m_toChild, text.data(), text.size()) != ssize_t(text.size()))
        return "";
    return readLine(limit);
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/kelvo-test-XXXXXX";
    if (!mkdtemp(pattern))
        abort();
    m_path = pattern;
}

TempDir::~TempDir()
{
    nftw(
        m_path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void OpenLog::add(int result)
{
    std::lock_guard lock(mutex);
    results.push_back(result);
    threads.push_back(std::this_thread::get_id());
    times.push_back(Clock::now());
    cv.notify_all();
}

bool OpenLog::waitCount(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return results.size() >= n; });
}

bool ReceiveLog::waitBytes(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return data.size() >= n; });
}

std::string ReceiveLog::snapshot()
{
    std::lock_guard lock(mutex);
    return data;
}

bool eventually(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void LinkTest::SetUp()
{
    Traces::instance();
    rec = std::make_unique<Recsim>("unix:" + socketPath());
    // The library replaces `%A` with the address text, so `kAddress` resolves to `socketPath()`.
    setenv("KELVO_ENDPOINT", ("unix:" + dir.path() + "/%A.sock").c_str(), 1);
}

void LinkTest::TearDown()
{
    btClose();
    // Waits for the close to finish before the recorder is stopped.
    eventually([] { return btIsOpened() == 1; }, 2s);
    rec.reset();
}

int LinkTest::openAndWait(KelvoOpenCallback cb, OpenLog &log, std::chrono::milliseconds limit)
{
    size_t before;
    {
        std::lock_guard lock(log.mutex);
        // The result count is taken before the open, so the value returned is this open's result
        // rather than an earlier one; -1 means no callback came within `limit`.
        before = log.results.size();
    }
    EXPECT_EQ(btOpen(kAddress, 4096, 4096, cb), 1);
    if (!log.waitCount(before + 1, limit))
        return -1;
    std::lock_guard lock(log.mutex);
    return log.results[before];
}

} // namespace linktest
