// recsim: a simulated recorder for the link library's tests and for hand use.
//
//   recsim --listen unix:PATH|tcp:127.0.0.1:PORT [--transcript FILE]
//
// Prints "ready <endpoint>", then takes one command per line on standard input
// and answers each with one line, "ok ..." or "err <text>". End of input ends it.
// Everything runs in one poll loop that never blocks: the listener, the one
// connection, standard input and timers.
#include "tools/recsim/pattern.h"
#include "tools/recsim/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace sirmon::recsim {

namespace {

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void writeLine(const std::string &text)
{
    std::string line = text + "\n";
    size_t off = 0;
    while (off < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// One step of an answer. Every byte the simulator sends goes through one queue
// of these, so chunking, pauses and closes act on all output alike.
struct Action {
    enum Kind { Bytes, Pause, Close, Reset } kind = Bytes;
    std::string data;
    int ms = 0;
};
using Actions = std::vector<Action>;

Action bytes(std::string data) { return Action{Action::Bytes, std::move(data), 0}; }

// A command that answers later: `check` returns the reply once it has one;
// at the deadline `timeout` gives it.
struct Pending {
    std::function<std::optional<std::string>()> check;
    std::function<std::string()> timeout;
    int64_t deadline = 0;
};

using Args = std::vector<Token>;
struct Reply {
    std::string now;                  // the reply, when the command is done at once
    std::optional<Pending> pending;   // or the wait that gives it
};

class Simulator {
public:
    bool start(const std::string &endpoint, const std::string &transcriptPath);
    int run();

private:
    // Listener and connection.
    bool openListener();
    void closeListener();
    void acceptOne();
    void closeConnection(const char *why);
    void resetConnection();
    void readConnection();
    void writeConnection();
    void received(const std::string &data);

    // Answers.
    void answerLine(const std::string &line);
    std::string statusLine() const;
    void queue(const Actions &actions);

    // Commands.
    void registerCommands();
    void registerRecorderLines();
    void runCommand(const std::string &line);
    std::optional<std::string> checkPending();
    void log(const char *dir, const std::string &data);

    std::string spec_;
    bool tcp_ = false;
    std::string path_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int conn_ = -1;
    FILE *transcript_ = nullptr;

    bool holding_ = false;
    std::vector<int> fillers_;
    std::set<uint16_t> fillerPorts_;

    bool recorder_ = true;
    std::vector<std::string> fields_{"\"Vistu\"", "0x0102", "0x0203", "12345", "0", "1", "0", "130"};
    std::map<std::string, std::string> overrides_;
    std::map<std::string, std::function<Actions()>> recorderLines_;
    std::map<std::string, std::function<Reply(const Args &)>> commands_;

    std::deque<Action> out_;
    size_t outOffset_ = 0;
    int64_t pauseUntil_ = 0;
    bool chunked_ = false;
    int chunkMin_ = 1, chunkMax_ = 1, chunkMs_ = 0;
    Pattern random_{0x5EED};

    bool stalled_ = false;
    std::string lineBuffer_;
    std::string unread_;

    long accepts_ = 0;
    unsigned long long rx_ = 0, tx_ = 0;
    uint32_t rxCrc_ = 0, txCrc_ = 0;
    std::string ended_; // "eof" or "reset" once the peer ended the connection

    std::string stdinBuffer_;
    std::deque<std::string> stdinLines_;
    bool stdinEof_ = false;
    std::optional<Pending> pending_;
};

void Simulator::log(const char *dir, const std::string &data)
{
    if (!transcript_)
        return;
    fprintf(transcript_, "%lld %s %s\n", (long long)nowMs(), dir, data.c_str());
    fflush(transcript_);
}

bool Simulator::start(const std::string &endpoint, const std::string &transcriptPath)
{
    spec_ = endpoint;
    if (endpoint.rfind("unix:", 0) == 0) {
        path_ = endpoint.substr(5);
        if (path_.empty() || path_.size() >= sizeof(sockaddr_un::sun_path))
            return false;
    } else if (endpoint.rfind("tcp:127.0.0.1:", 0) == 0) {
        tcp_ = true;
        const auto p = toNumber(endpoint.substr(14));
        if (!p || *p < 0 || *p > 65535)
            return false;
        port_ = uint16_t(*p);
    } else {
        return false;
    }
    if (!transcriptPath.empty()) {
        transcript_ = fopen(transcriptPath.c_str(), "w");
        if (!transcript_)
            return false;
    }
    if (!openListener())
        return false;
    registerCommands();
    registerRecorderLines();
    writeLine("ready " + (tcp_ ? format("tcp:127.0.0.1:%u", port_) : spec_));
    return true;
}

bool Simulator::openListener()
{
    if (listenFd_ >= 0)
        return true;
    const int fd = socket(tcp_ ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int r;
    if (tcp_) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (r == 0) {
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
    } else {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
        unlink(path_.c_str());
        r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (r < 0 || listen(fd, holding_ ? 0 : 16) < 0) {
        close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

// The socket file stays, so that connects are refused rather than not found.
void Simulator::closeListener()
{
    if (listenFd_ >= 0)
        close(listenFd_);
    listenFd_ = -1;
}

void Simulator::acceptOne()
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    if (tcp_ && peer.ss_family == AF_INET) {
        const uint16_t p = ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
        if (fillerPorts_.erase(p)) {
            close(fd); // one of our own queue fillers
            return;
        }
    }
    if (conn_ >= 0)
        closeConnection("replaced");
    conn_ = fd;
    ++accepts_;
    rx_ = tx_ = 0;
    rxCrc_ = txCrc_ = 0;
    unread_.clear();
    lineBuffer_.clear();
    ended_.clear();
    if (stalled_) {
        const int small = 1;
        setsockopt(conn_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    log("accept", std::to_string(accepts_));
}

void Simulator::closeConnection(const char *why)
{
    if (conn_ < 0)
        return;
    close(conn_);
    conn_ = -1;
    out_.clear();
    outOffset_ = 0;
    pauseUntil_ = 0;
    log("close", why);
}

void Simulator::resetConnection()
{
    if (conn_ < 0)
        return;
    if (tcp_) {
        const linger hard{1, 0};
        setsockopt(conn_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // A Unix socket closed with unread input resets its peer.
    closeConnection("reset");
}

void Simulator::readConnection()
{
    char buf[65536];
    const ssize_t n = recv(conn_, buf, sizeof buf, 0);
    if (n > 0) {
        received(std::string(buf, size_t(n)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    ended_ = n == 0 ? "eof" : "reset";
    log("end", ended_);
    closeConnection(ended_.c_str());
}

void Simulator::received(const std::string &data)
{
    if (transcript_)
        log("<", toHex(data));
    rx_ += data.size();
    rxCrc_ = crc32Update(rxCrc_, data.data(), data.size());
    if (unread_.size() < (64u << 20))
        unread_ += data;
    if (!recorder_ && overrides_.empty())
        return;
    lineBuffer_ += data;
    size_t pos;
    while ((pos = lineBuffer_.find("\r\n")) != std::string::npos) {
        const std::string line = lineBuffer_.substr(0, pos);
        lineBuffer_.erase(0, pos + 2);
        answerLine(line);
    }
    if (lineBuffer_.size() > 4096)
        lineBuffer_.clear();
}

void Simulator::answerLine(const std::string &line)
{
    if (auto it = overrides_.find(line); it != overrides_.end()) {
        queue({bytes(it->second)});
        return;
    }
    if (!recorder_)
        return;
    if (auto it = recorderLines_.find(line); it != recorderLines_.end()) {
        queue(it->second());
        return;
    }
    queue({bytes("ERROR\r\n")});
}

std::string Simulator::statusLine() const
{
    std::string s;
    for (size_t i = 0; i < fields_.size(); ++i)
        s += (i ? "," : "") + fields_[i];
    return s;
}

void Simulator::queue(const Actions &actions)
{
    if (conn_ < 0)
        return;
    for (const Action &a : actions)
        out_.push_back(a);
}

void Simulator::registerRecorderLines()
{
    recorderLines_["AT.ST"] = [this] { return Actions{bytes("AT.ST\r\n" + statusLine() + "\r\nOK\r\n")}; };
    recorderLines_["AT.OFF"] = [this] {
        // Switched off: it answers, drops the link and takes none until `listen`.
        closeListener();
        return Actions{bytes("AT.OFF\r\nOK\r\n"), Action{Action::Close, {}, 0}};
    };
}

void Simulator::writeConnection()
{
    while (conn_ >= 0 && !out_.empty()) {
        if (pauseUntil_ && nowMs() < pauseUntil_)
            return;
        pauseUntil_ = 0;
        Action &a = out_.front();
        if (a.kind == Action::Pause) {
            pauseUntil_ = nowMs() + a.ms;
            out_.pop_front();
            continue;
        }
        if (a.kind == Action::Close) {
            closeConnection("close");
            return;
        }
        if (a.kind == Action::Reset) {
            resetConnection();
            return;
        }
        size_t want = a.data.size() - outOffset_;
        if (chunked_) {
            const size_t span = size_t(chunkMax_ - chunkMin_ + 1);
            const size_t r = (size_t(random_.next()) | size_t(random_.next()) << 8 | size_t(random_.next()) << 16) % span;
            want = std::min(want, size_t(chunkMin_) + r);
        }
        const ssize_t n = send(conn_, a.data.data() + outOffset_, want, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            ended_ = "reset";
            log("end", ended_);
            closeConnection("write failed");
            return;
        }
        const char *sent = a.data.data() + outOffset_;
        if (transcript_)
            log(">", toHex(std::string(sent, size_t(n))));
        tx_ += size_t(n);
        txCrc_ = crc32Update(txCrc_, sent, size_t(n));
        outOffset_ += size_t(n);
        if (outOffset_ == a.data.size()) {
            out_.pop_front();
            outOffset_ = 0;
        }
        if (chunked_ && chunkMs_ > 0) {
            pauseUntil_ = nowMs() + chunkMs_;
            return;
        }
    }
}

namespace {
Reply ok(const std::string &text = "") { return Reply{text.empty() ? "ok" : "ok " + text, std::nullopt}; }
Reply err(const std::string &text) { return Reply{"err " + text, std::nullopt}; }
Reply later(int64_t ms, std::function<std::optional<std::string>()> check, std::function<std::string()> timeout)
{
    return Reply{{}, Pending{std::move(check), std::move(timeout), nowMs() + ms}};
}
std::optional<long long> numberArg(const Args &a, size_t i)
{
    return i < a.size() && !a[i].quoted ? toNumber(a[i].text) : std::nullopt;
}
// Bytes of tokens [from, to).
std::optional<std::string> bytesArg(const Args &a, size_t from, size_t to)
{
    if (from >= to || to > a.size())
        return std::nullopt;
    std::string out;
    for (size_t i = from; i < to; ++i) {
        auto b = tokenBytes(a[i]);
        if (!b)
            return std::nullopt;
        out += *b;
    }
    return out;
}
} // namespace

void Simulator::registerCommands()
{
    commands_["listen"] = [this](const Args &) { return openListener() ? ok() : err(strerror(errno)); };
    commands_["refuse"] = [this](const Args &) {
        closeListener();
        return ok();
    };
    commands_["hold"] = [this](const Args &a) -> Reply {
        if (!tcp_)
            return err("hold needs tcp");
        if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
            return err("usage: hold on|off");
        if (a[0].text == "off") {
            holding_ = false;
            for (int fd : fillers_)
                close(fd);
            fillers_.clear();
            if (listenFd_ >= 0)
                listen(listenFd_, 16);
            return ok();
        }
        if (listenFd_ < 0)
            return err("not listening");
        holding_ = true;
        // A backlog of 0 holds one connection; ours fills it, so the kernel
        // drops further handshakes and connects hang.
        listen(listenFd_, 0);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
        fillerPorts_.insert(ntohs(local.sin_port));
        fillers_.push_back(fd);
        return later(
            1000,
            [fd]() -> std::optional<std::string> {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 0) == 1)
                    return "ok";
                return std::nullopt;
            },
            [] { return std::string("err queue not filled"); });
    };
    commands_["recorder"] = [this](const Args &a) {
        if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
            return err("usage: recorder on|off");
        recorder_ = a[0].text == "on";
        return ok();
    };
    commands_["set"] = [this](const Args &a) {
        const auto field = numberArg(a, 0);
        if (!field || *field < 1 || *field > long(fields_.size()) || a.size() != 2)
            return err("usage: set <field 1..8> <value>");
        if (*field == 1) {
            fields_[0] = "\"" + a[1].text + "\"";
            return ok(statusLine());
        }
        const auto v = numberArg(a, 1);
        if (!v)
            return err("value must be a number");
        fields_[size_t(*field - 1)] = (*field == 2 || *field == 3) ? format("0x%04llX", *v) : std::to_string(*v);
        return ok(statusLine());
    };
    commands_["on"] = [this](const Args &a) {
        const auto answer = bytesArg(a, 1, a.size());
        if (a.size() < 2 || !answer)
            return err("usage: on <line> <bytes>");
        overrides_[a[0].text] = *answer;
        return ok();
    };
    commands_["send"] = [this](const Args &a) {
        const auto data = bytesArg(a, 0, a.size());
        if (!data)
            return err("usage: send <bytes>");
        if (conn_ < 0)
            return err("no connection");
        queue({bytes(*data)});
        return ok(std::to_string(data->size()));
    };
    commands_["sendpat"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), seed = numberArg(a, 1);
        if (!n || !seed || *n < 0 || a.size() != 2)
            return err("usage: sendpat <n> <seed>");
        if (conn_ < 0)
            return err("no connection");
        std::string data(size_t(*n), '\0');
        Pattern p{uint64_t(*seed)};
        p.fill(reinterpret_cast<uint8_t *>(data.data()), data.size());
        queue({bytes(std::move(data))});
        return ok(std::to_string(*n));
    };
    commands_["chunks"] = [this](const Args &a) {
        if (a.size() == 1 && a[0].text == "off") {
            chunked_ = false;
            return ok();
        }
        const auto mn = numberArg(a, 0), mx = numberArg(a, 1);
        const auto ms = a.size() > 2 ? numberArg(a, 2) : std::optional<long long>(0);
        if (!mn || !mx || !ms || *mn < 1 || *mx < *mn || *ms < 0 || a.size() > 3)
            return err("usage: chunks <min> <max> [<ms>]|off");
        chunked_ = true;
        chunkMin_ = int(*mn);
        chunkMax_ = int(*mx);
        chunkMs_ = int(*ms);
        return ok();
    };
    commands_["stall"] = [this](const Args &) {
        stalled_ = true;
        if (conn_ >= 0) {
            const int small = 1;
            setsockopt(conn_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        return ok();
    };
    commands_["drain"] = [this](const Args &) {
        stalled_ = false;
        return ok();
    };
    commands_["close"] = [this](const Args &) {
        if (conn_ < 0)
            return err("no connection");
        queue({Action{Action::Close, {}, 0}});
        return ok();
    };
    commands_["reset"] = [this](const Args &) {
        if (conn_ < 0)
            return err("no connection");
        resetConnection();
        return ok();
    };
    commands_["expect"] = [this](const Args &a) {
        const auto ms = a.empty() ? std::nullopt : numberArg(a, a.size() - 1);
        const auto want = a.size() < 2 ? std::nullopt : bytesArg(a, 0, a.size() - 1);
        if (!ms || !want)
            return err("usage: expect <bytes> <ms>");
        const std::string w = *want;
        return later(
            *ms,
            [this, w]() -> std::optional<std::string> {
                const size_t n = std::min(w.size(), unread_.size());
                if (unread_.compare(0, n, w, 0, n) != 0)
                    return "err mismatch got " + toHex(unread_.substr(0, w.size()));
                if (unread_.size() < w.size())
                    return std::nullopt;
                unread_.erase(0, w.size());
                return std::string("ok");
            },
            [this] { return "err timeout got " + toHex(unread_.substr(0, 256)); });
    };
    commands_["checkpat"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), seed = numberArg(a, 1), ms = numberArg(a, 2);
        if (!n || !seed || !ms || *n < 0 || a.size() != 3)
            return err("usage: checkpat <n> <seed> <ms>");
        auto pattern = std::make_shared<Pattern>(uint64_t(*seed));
        auto checked = std::make_shared<long long>(0);
        const long long total = *n;
        return later(
            *ms,
            [this, pattern, checked, total]() -> std::optional<std::string> {
                size_t i = 0;
                for (; i < unread_.size() && *checked < total; ++i, ++*checked) {
                    if (uint8_t(unread_[i]) != pattern->next()) {
                        unread_.erase(0, i);
                        return format("err mismatch at %lld", *checked);
                    }
                }
                unread_.erase(0, i);
                if (*checked == total)
                    return std::string("ok");
                return std::nullopt;
            },
            [checked] { return format("err timeout after %lld", *checked); });
    };
    commands_["wait"] = [this](const Args &a) {
        const auto ms = numberArg(a, a.size() - 1);
        if (a.size() == 3 && a[0].text == "accept" && ms) {
            const auto k = numberArg(a, 1);
            if (!k)
                return err("usage: wait accept <k> <ms>");
            const long want = long(*k);
            return later(
                *ms,
                [this, want]() -> std::optional<std::string> {
                    if (accepts_ >= want)
                        return format("ok accepts=%ld", accepts_);
                    return std::nullopt;
                },
                [this] { return format("err timeout accepts=%ld", accepts_); });
        }
        if (a.size() == 2 && a[0].text == "eof" && ms) {
            return later(
                *ms,
                [this]() -> std::optional<std::string> {
                    if (!ended_.empty())
                        return "ok " + ended_;
                    return std::nullopt;
                },
                [] { return std::string("err timeout"); });
        }
        return err("usage: wait accept <k> <ms> | wait eof <ms>");
    };
    commands_["stats"] = [this](const Args &) {
        size_t queued = 0;
        for (const Action &a : out_)
            queued += a.data.size();
        return ok(format("accepts=%ld connected=%d rx=%llu tx=%llu rxcrc=%08X txcrc=%08X queued=%zu unread=%zu",
                         accepts_, conn_ >= 0 ? 1 : 0, rx_, tx_, rxCrc_, txCrc_, queued - outOffset_,
                         unread_.size()));
    };
    commands_["sleep"] = [](const Args &a) {
        const auto ms = numberArg(a, 0);
        if (!ms)
            return err("usage: sleep <ms>");
        return later(*ms, [] { return std::optional<std::string>(); }, [] { return std::string("ok"); });
    };
}

void Simulator::runCommand(const std::string &line)
{
    log("cmd", line);
    const auto tokens = tokenize(line);
    if (!tokens) {
        writeLine("err bad quoting");
        return;
    }
    if (tokens->empty() || tokens->front().text[0] == '#')
        return;
    const auto it = commands_.find(tokens->front().text);
    if (it == commands_.end() || tokens->front().quoted) {
        writeLine("err unknown command " + tokens->front().text);
        return;
    }
    Reply reply = it->second(Args(tokens->begin() + 1, tokens->end()));
    if (reply.pending)
        pending_ = std::move(reply.pending);
    else
        writeLine(reply.now);
}

std::optional<std::string> Simulator::checkPending()
{
    if (!pending_)
        return std::nullopt;
    if (auto r = pending_->check())
        return r;
    if (nowMs() >= pending_->deadline)
        return pending_->timeout();
    return std::nullopt;
}

int Simulator::run()
{
    for (;;) {
        // Commands run one at a time: a waiting one holds back those after it.
        for (;;) {
            if (pending_) {
                if (auto r = checkPending()) {
                    pending_.reset();
                    writeLine(*r);
                } else {
                    break;
                }
            }
            if (stdinLines_.empty())
                break;
            const std::string line = stdinLines_.front();
            stdinLines_.pop_front();
            runCommand(line);
        }
        if (stdinEof_ && stdinLines_.empty() && !pending_)
            return 0;

        pollfd fds[3];
        int n = 0, iStdin = -1, iListen = -1, iConn = -1;
        if (!stdinEof_) {
            iStdin = n;
            fds[n++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (listenFd_ >= 0 && !holding_) {
            iListen = n;
            fds[n++] = {listenFd_, POLLIN, 0};
        }
        const int64_t now = nowMs();
        bool paused = pauseUntil_ && now < pauseUntil_;
        if (conn_ >= 0) {
            short ev = stalled_ ? 0 : POLLIN;
            if (!out_.empty() && !paused)
                ev |= POLLOUT;
            if (ev) { // a stalled, hung-up connection must not wake the loop
                iConn = n;
                fds[n++] = {conn_, ev, 0};
            }
        }
        int64_t wake = -1;
        auto soonest = [&](int64_t at) { wake = (wake < 0 || at < wake) ? at : wake; };
        if (paused)
            soonest(pauseUntil_);
        if (pending_)
            soonest(std::min(pending_->deadline, now + 5)); // waits re-check often
        const int timeout = wake < 0 ? -1 : int(std::max<int64_t>(0, wake - now));
        if (poll(fds, nfds_t(n), timeout) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (iStdin >= 0 && fds[iStdin].revents) {
            char buf[4096];
            const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
            if (r <= 0) {
                stdinEof_ = true;
                if (!stdinBuffer_.empty())
                    stdinLines_.push_back(stdinBuffer_);
            } else {
                stdinBuffer_.append(buf, size_t(r));
                size_t pos;
                while ((pos = stdinBuffer_.find('\n')) != std::string::npos) {
                    std::string line = stdinBuffer_.substr(0, pos);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    stdinLines_.push_back(line);
                    stdinBuffer_.erase(0, pos + 1);
                }
            }
        }
        if (iListen >= 0 && (fds[iListen].revents & POLLIN))
            acceptOne();
        if (iConn >= 0 && conn_ >= 0 && fds[iConn].fd == conn_) {
            if (fds[iConn].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!stalled_)
                    readConnection();
            }
        }
        if (conn_ >= 0)
            writeConnection();
    }
}

} // namespace

} // namespace sirmon::recsim

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    std::string endpoint, transcript;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--listen" && i + 1 < argc)
            endpoint = argv[++i];
        else if (a == "--transcript" && i + 1 < argc)
            transcript = argv[++i];
        else {
            fprintf(stderr, "usage: recsim --listen unix:PATH|tcp:127.0.0.1:PORT [--transcript FILE]\n");
            return 2;
        }
    }
    sirmon::recsim::Simulator sim;
    if (endpoint.empty() || !sim.start(endpoint, transcript)) {
        fprintf(stderr, "recsim: cannot listen on '%s': %s\n", endpoint.c_str(), strerror(errno));
        return 1;
    }
    return sim.run();
}
