/*
 * Runs the ergometer simulator as a child process whose stdin and stdout are pipes, and talks to
 * it one text line at a time. The constructor spawns it with the link and the mode's words as
 * arguments, then waits up to ten seconds for a line starting with "ready ". cmd writes one line
 * and reads the reply through readLine, which keeps bytes past the first newline in m_buffer for
 * the next call. received parses the reply to "received" into times and bytes, and commands drops
 * each entry's last byte. The destructor closes stdin, waits about two seconds for the child to
 * exit, then kills it.
 */
#include "tests/stress/support/ergosimfixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace ergotest {

std::int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds become ms and nanoseconds are truncated to ms: 3 s and 999,999,999 ns gives
    // 3999.
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Ergosim::Ergosim(const QString &link, const std::string &mode) : m_link(link)
{
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these ends out of the child; the dup2 actions give it copies on stdin and
    // stdout without that flag.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // The mode is split on whitespace, so "--lode 1" becomes two arguments after the link.
    std::vector<std::string> args = {ERGOSIM_PATH, "--pty", link.toStdString()};
    std::istringstream words(mode);
    for (std::string w; words >> w;)
        args.push_back(w);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // On failure m_pid stays -1, the destructor skips waiting, and the ready read below sees end
    // of file.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the child's ends here lets a read see end of file once the child has gone.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    const std::string ready = readLine(10000);
    if (ready.rfind("ready ", 0) != 0)
        ADD_FAILURE() << "ergosim did not start: '" << ready << "'";
}

Ergosim::~Ergosim()
{
    close(m_in);
    if (m_pid > 0) {
        int status = 0;
        // Up to 200 polls 10 ms apart before SIGKILL.
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_pid = -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    close(m_out);
}

std::string Ergosim::readLine(int limitMs)
{
    const std::int64_t deadline = monotonicMs() + limitMs;
    for (;;) {
        const size_t pos = m_buffer.find('\n');
        if (pos != std::string::npos) {
            std::string line = m_buffer.substr(0, pos);
            m_buffer.erase(0, pos + 1);
            return line;
        }
        const std::int64_t left = deadline - monotonicMs();
        if (left <= 0)
            return "";
        pollfd p{m_out, POLLIN, 0};
        // A timeout or interrupted poll just re-checks the deadline; a read of 0 or an error
        // returns empty, so callers cannot tell a timeout from an exit.
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0)
            return "";
        m_buffer.append(buf, size_t(n));
    }
}

std::string Ergosim::cmd(const std::string &line, int limitMs)
{
    const std::string text = line + "\n";
    // A short or failed write returns empty without reading.
    if (write(m_in, text.data(), text.size()) != ssize_t(text.size()))
        return "";
    return readLine(limitMs);
}

std::vector<Received> Ergosim::received()
{
    const std::string reply = cmd("received");
    std::vector<Received> out;
    std::istringstream words(reply);
    std::string w;
    words >> w;   // "ok"
    // Each further word is ms:hex, for example "12:4142" gives time 12 and two bytes; words
    // without a colon are skipped.
    while (words >> w) {
        const size_t colon = w.find(':');
        if (colon == std::string::npos)
            continue;
        out.push_back({std::stoll(w.substr(0, colon)),
                       QByteArray::fromHex(QByteArray::fromStdString(w.substr(colon + 1)))});
    }
    return out;
}

std::vector<QByteArray> Ergosim::commands()
{
    std::vector<QByteArray> out;
    for (const Received &r : received())
        out.push_back(r.bytes.chopped(1));
    return out;
}

} // namespace ergotest
