// recsim: a simulated recorder for the link library's tests and for hand use.
//
//   recsim --listen unix:PATH|tcp:127.0.0.1:PORT|pty:LINK [--transcript FILE]
//
// As a recorder it answers AT.ST, AT.DIR, AT.GET, AT.MON0/1/2, AT.OFF,
// AT.UDATA<n> and AT.SETUSER<n> from its own state (uid, slot, rec, newfw),
// streams real-time packets (wave, timescale, mark, limit; streamed counts them) and takes faults for the
// next occurrence (delay, error, silence, longline, announce, corrupt,
// drop-after, quiet, trailer, noheader, gap, burst, dir-count, dir-hangup, unsolicited;
// clean-gets <n> lets the next n GETs pass the blob faults by).
// `AT.UPLOAD <n>,"<name>"` takes the next n bytes raw, then AT.TRANSFEROK;
// `uploads` reports what came.
// `legacy on` adds the older recorder family: binary frames at a line start,
// answered with reply packets beside the text answers (legacy.h).
// Prints "ready <endpoint>", then takes one command per line on standard input
// and answers each with one line, "ok ..." or "err <text>". End of input ends it.
// Everything runs in one poll loop that never blocks: the listener, the one
// connection, standard input and timers.
#include "tools/recsim/legacy.h"
#include "tools/recsim/pattern.h"
#include "tools/recsim/stream.h"
#include "tools/recsim/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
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

    // --- The recorder's own state ---
    Actions recorderReply(const std::string &line);
    Actions statusReply(const std::string &line);
    Actions dirReply(const std::string &line);
    Actions getReply(const std::string &line);
    Actions blobActions(std::string blob);
    std::string makeBlob(uint32_t stamp, uint8_t flags) const;
    void startStream(bool collection);
    void stopStream();
    void produceStream();
    std::string packet(bool last, uint8_t lowBits);
    int64_t streamWake() const;
    bool pty_ = false;
    bool openPty();
    std::string ptyLink_;
    int ptySlaveKeep_ = -1;

    struct Recording {
        int slot = 1;
        uint32_t stamp = 0;
        uint8_t flags = 0;
        std::string file;
    };
    long uid_ = 1;
    bool newfw_ = false;
    std::map<int, std::pair<int, std::string>> slots_;   // slot -> (status, name)
    std::vector<Recording> recs_;
    std::optional<Recording> recLast_;
    std::vector<std::string> receivedLines_;
    std::vector<int64_t> receivedTimes_;
    // Raw uploads: the file after its command line, then the end line.
    struct Upload {
        std::string name;
        long size = 0;
        std::string bytes;
        int64_t command = 0;
        std::vector<int64_t> runs;   // each byte run after a pause of 500 ms or more
        int64_t lastByte = 0;
        int64_t end = -1;
        long errors = 0;
    };
    std::vector<Upload> uploads_;
    long uploadRemaining_ = 0;
    bool uploadAwaitsEnd_ = false;
    long uploadErrors_ = 0;       // lines that belong to no upload step
    void takeUploadBytes();
    bool uploadLine(const std::string &line);
    LegacyRecorder legacy_;

    // Faults, each for the next occurrence.
    std::map<std::string, int> delay_;
    std::map<std::string, bool> error_;   // with echo
    std::set<std::string> silence_;
    int longline_ = 0;
    std::optional<std::string> announce_;
    std::optional<std::pair<size_t, uint8_t>> corrupt_;
    std::optional<size_t> dropAfter_;
    std::optional<std::pair<size_t, int>> quiet_;
    std::optional<std::string> trailer_;
    std::optional<long> dirCount_;
    bool dirHangup_ = false;
    bool noheader_ = false;
    long cleanGets_ = 0;   // GETs still answered without the blob faults
    template <class M> bool takeFault(M &m, const std::string &line, typename M::mapped_type *value);

    // The real-time stream.
    enum class Wave { Flat, Counter, Sine, Ecg, EcgCounter } wave_ = Wave::Flat;
    bool streaming_ = false;
    bool collecting_ = false;
    int64_t t0_ = 0;            // when packet 0 was due
    uint64_t k_ = 0;            // packets sent
    uint64_t streamed_ = 0;     // packets since the last AT.MON1, a collection's included
    uint64_t limit_ = UINT64_MAX; // the stream goes quiet after this many packets
    double timescale_ = 1.0;
    std::array<int64_t, 8> sent_{};   // running values as the program rebuilds them
    std::map<uint64_t, uint8_t> marks_;
    std::vector<std::array<int32_t, 8>> ecg_;
    uint64_t collectPackets_ = 500;
    uint64_t collectEnd_ = 0;
    int analysisMs_ = 0;
    std::string analysisOutcome_ = "ok";
    int64_t analysisDue_ = -1;
    int64_t lastBatch_ = 0;
};

bool startsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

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
    } else if (endpoint.rfind("pty:", 0) == 0) {
        pty_ = true;
        ptyLink_ = endpoint.substr(4);
        if (ptyLink_.empty())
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
    if (pty_ ? !openPty() : !openListener())
        return false;
    registerCommands();
    writeLine("ready " + (tcp_ ? format("tcp:127.0.0.1:%u", port_) : spec_));
    return true;
}

// A serial line: a pty in raw mode before anyone opens its slave, published
// under the link name. Our own slave descriptor keeps the master from hanging
// up while the program has the port closed.
bool Simulator::openPty()
{
    if (ptySlaveKeep_ >= 0)
        close(ptySlaveKeep_);
    ptySlaveKeep_ = -1;
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        if (m >= 0)
            close(m);
        return false;
    }
    termios t{};
    tcgetattr(m, &t);
    cfmakeraw(&t);
    tcsetattr(m, TCSANOW, &t);
    const char *name = ptsname(m);
    ptySlaveKeep_ = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    unlink(ptyLink_.c_str());
    if (!name || symlink(name, ptyLink_.c_str()) != 0) {
        close(m);
        return false;
    }
    conn_ = m;
    ++accepts_;
    rx_ = tx_ = 0;
    unread_.clear();
    lineBuffer_.clear();
    ended_.clear();
    log("accept", name);
    return true;
}

bool Simulator::openListener()
{
    // A serial recorder switched on again publishes a fresh line.
    if (pty_)
        return conn_ >= 0 || openPty();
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
    // A hung-up serial line is gone from its name until it is published anew.
    if (pty_)
        unlink(ptyLink_.c_str());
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
    const ssize_t n = pty_ ? ::read(conn_, buf, sizeof buf) : recv(conn_, buf, sizeof buf, 0);
    if (n > 0) {
        received(std::string(buf, size_t(n)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR || (pty_ && errno == EIO)))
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
    if (legacy_.on && recorder_) {
        // Frames of the older family stand at a line start, beside the lines.
        for (;;) {
            const auto len = LegacyRecorder::frameLength(lineBuffer_);
            if (!len)
                break;
            if (*len > 0) {
                if (lineBuffer_.size() < *len)
                    break;
                const std::string frame = lineBuffer_.substr(0, *len);
                lineBuffer_.erase(0, *len);
                const LegacyRecorder::Answer a = legacy_.handle(frame);
                Actions out;
                if (!a.before.empty())
                    out.push_back(bytes(a.before));
                if (a.pauseMs > 0)
                    out.push_back(Action{Action::Pause, {}, a.pauseMs});
                if (!a.bytes.empty())
                    out.push_back(bytes(a.bytes));
                if (a.close)
                    out.push_back(Action{Action::Close, {}, 0});
                queue(out);
                continue;
            }
            if ((pos = lineBuffer_.find("\r\n")) == std::string::npos)
                break;
            const std::string line = lineBuffer_.substr(0, pos);
            lineBuffer_.erase(0, pos + 2);
            answerLine(line);
        }
        if (lineBuffer_.size() > 4096)
            lineBuffer_.clear();
        return;
    }
    for (;;) {
        takeUploadBytes();
        if (uploadRemaining_ > 0 || (pos = lineBuffer_.find("\r\n")) == std::string::npos)
            break;
        const std::string line = lineBuffer_.substr(0, pos);
        lineBuffer_.erase(0, pos + 2);
        if (!uploadLine(line))
            answerLine(line);
    }
    if (lineBuffer_.size() > 4096)
        lineBuffer_.clear();
}

void Simulator::takeUploadBytes()
{
    if (uploadRemaining_ <= 0 || lineBuffer_.empty())
        return;
    Upload &u = uploads_.back();
    const int64_t now = nowMs();
    if (u.runs.empty() || now - u.lastByte >= 500)
        u.runs.push_back(now - u.command);
    u.lastByte = now;
    const size_t n = std::min(size_t(uploadRemaining_), lineBuffer_.size());
    u.bytes += lineBuffer_.substr(0, n);
    lineBuffer_.erase(0, n);
    uploadRemaining_ -= long(n);
    if (uploadRemaining_ == 0)
        uploadAwaitsEnd_ = true;
}

// The upload's own lines; false for a line the recorder answers as usual.
bool Simulator::uploadLine(const std::string &line)
{
    if (startsWith(line, "AT.UPLOAD ")) {
        receivedLines_.push_back(line);
        receivedTimes_.push_back(nowMs());
        const std::string args = line.substr(10);
        const size_t comma = args.find(',');
        const auto n = comma == std::string::npos ? std::nullopt : toNumber(args.substr(0, comma));
        const std::string name = comma == std::string::npos ? "" : args.substr(comma + 1);
        if (!n || *n < 0 || name.size() < 2 || name.front() != '"' || name.back() != '"') {
            ++uploadErrors_;
            return true;
        }
        Upload u;
        u.name = name.substr(1, name.size() - 2);
        u.size = long(*n);
        u.command = nowMs();
        uploads_.push_back(u);
        uploadRemaining_ = long(*n);
        uploadAwaitsEnd_ = uploadRemaining_ == 0;
        return true;
    }
    if (!uploadAwaitsEnd_)
        return false;
    receivedLines_.push_back(line);
    receivedTimes_.push_back(nowMs());
    Upload &u = uploads_.back();
    if (line == "AT.TRANSFEROK") {
        u.end = nowMs() - u.command;
        uploadAwaitsEnd_ = false;
        queue({bytes("OK\r\n")});
    } else {
        ++u.errors;
    }
    return true;
}

void Simulator::answerLine(const std::string &line)
{
    receivedLines_.push_back(line);
    receivedTimes_.push_back(nowMs());
    if (auto it = overrides_.find(line); it != overrides_.end()) {
        queue({bytes(it->second)});
        return;
    }
    if (!recorder_)
        return;
    queue(recorderReply(line));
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

// A fault set for a command applies to the next line that begins with it.
template <class M>
bool Simulator::takeFault(M &m, const std::string &line, typename M::mapped_type *value)
{
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (line.rfind(it->first, 0) == 0) {
            if (value)
                *value = it->second;
            m.erase(it);
            return true;
        }
    }
    return false;
}

namespace {

// The slot number after a command name: 1..9, else -1.
int slotAfter(const std::string &line, size_t at)
{
    const auto n = toNumber(line.substr(at));
    return n && *n >= 1 && *n <= 9 ? int(*n) : -1;
}
} // namespace

Actions Simulator::recorderReply(const std::string &line)
{
    const std::string echo = line + "\r\n";
    Actions out;
    int ms = 0;
    if (takeFault(delay_, line, &ms))
        out.push_back(Action{Action::Pause, {}, ms});
    for (auto it = silence_.begin(); it != silence_.end(); ++it) {
        if (line.rfind(*it, 0) == 0) {
            silence_.erase(it);
            return out;
        }
    }
    if (longline_ > 0) {
        out.push_back(bytes(std::string(size_t(longline_), 'L') + "\r\n"));
        longline_ = 0;
    }
    bool withEcho = false;
    if (takeFault(error_, line, &withEcho)) {
        out.push_back(bytes((withEcho ? echo : std::string()) + "ERROR\r\n"));
        return out;
    }

    if (line == "AT.ST") {
        out.push_back(bytes(echo + statusLine() + "\r\nOK\r\n"));
    } else if (line == "AT.OFF") {
        // Switched off: it answers, drops the link and takes none until `listen`.
        stopStream();
        closeListener();
        out.push_back(bytes(echo + "OK\r\n"));
        out.push_back(Action{Action::Close, {}, 0});
    } else if (line == "AT.DIR") {
        for (Action &a : dirReply(line))
            out.push_back(std::move(a));
    } else if (line == "AT.GET" || startsWith(line, "AT.GET ")) {
        for (Action &a : getReply(line))
            out.push_back(std::move(a));
    } else if (line == "AT.MON1") {
        fields_[4] = "0";
        analysisDue_ = -1;
        out.push_back(bytes(echo + "OK\r\n"));
        if (!noheader_)
            out.push_back(bytes(std::string("\x00\xFF\xFF", 3)));
        noheader_ = false;
        queue(out);
        out.clear();
        startStream(false);
    } else if (line == "AT.MON0") {
        if (newfw_ && streaming_) {
            // The stream ends with a packet that carries the stop mark.
            std::string last = packet(true, 2);
            streaming_ = false;
            out.push_back(bytes(last));
        } else {
            stopStream();
            out.push_back(bytes(echo + "OK\r\n"));
        }
    } else if (line == "AT.MON2") {
        // No text: the collection's packets are the answer.
        fields_[4] = "0";
        analysisDue_ = -1;
        startStream(true);
    } else if (startsWith(line, "AT.UDATA")) {
        const int n = slotAfter(line, 8);
        if (n < 0) {
            out.push_back(bytes("ERROR\r\n"));
        } else {
            const auto it = slots_.find(n);
            const int status = it == slots_.end() ? 0 : it->second.first;
            const std::string name = it == slots_.end() ? "" : it->second.second;
            out.push_back(bytes(echo + format("%d,0x%02X,0,0,0,0,0,\"%s\"", n, status & 0xFF, name.c_str()) +
                                "\r\nOK\r\n"));
        }
    } else if (startsWith(line, "AT.SETUSER")) {
        const int n = slotAfter(line, 10);
        if (n < 0) {
            out.push_back(bytes("ERROR\r\n"));
        } else {
            fields_[5] = std::to_string(n);
            out.push_back(bytes(echo + "OK\r\n"));
        }
    } else {
        out.push_back(bytes("ERROR\r\n"));
    }
    return out;
}

Actions Simulator::dirReply(const std::string &line)
{
    std::string text = line + "\r\n";
    // The recordings belong to the selected slot.
    const int slot = atoi(fields_[5].c_str());
    std::vector<const Recording *> mine;
    for (const Recording &r : recs_)
        if (r.slot == slot)
            mine.push_back(&r);
    const long n = dirCount_ ? *dirCount_ : long(mine.size());
    dirCount_.reset();
    text += format("%ld,%ld\r\n", uid_, n);
    if (dirHangup_) {
        // The count, then the recorder is gone.
        dirHangup_ = false;
        return {bytes(text), Action{Action::Close, {}, 0}};
    }
    int idx = 1;
    for (const Recording *rp : mine) {
        const Recording &r = *rp;
        const size_t size = r.file.empty() ? recordingSizeForFlags(r.flags) : 0;
        // Field 5 is a check word; only its length matters to the program.
        text += format("%d,%zu,0x%08X,%02X,%04X\r\n", idx, size, r.stamp, r.flags, (r.stamp ^ 0x5A5Au) & 0xFFFF);
        ++idx;
    }
    text += "OK\r\n";
    return {bytes(text)};
}

std::string Simulator::makeBlob(uint32_t stamp, uint8_t flags) const
{
    std::string b(recordingSizeForFlags(flags), '\0');
    b[0] = char(flags);
    b[1] = 0;
    for (int i = 0; i < 4; ++i)
        b[size_t(2 + i)] = char((stamp >> (8 * i)) & 0xFF);
    for (size_t i = 6; i < b.size(); ++i)
        b[i] = char(i % 251);
    return b;
}

namespace {
std::optional<std::string> readFile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

// The recorder's packed local date-time of now.
uint32_t packedNow()
{
    const time_t t = time(nullptr);
    tm lt{};
    localtime_r(&t, &lt);
    return uint32_t(lt.tm_year - 100) << 26 | uint32_t(lt.tm_mon + 1) << 22 | uint32_t(lt.tm_mday) << 17 |
           uint32_t(lt.tm_hour) << 12 | uint32_t(lt.tm_min) << 6 | uint32_t(lt.tm_sec);
}
} // namespace

Actions Simulator::getReply(const std::string &line)
{
    std::string blob;
    if (line == "AT.GET") {
        if (!recLast_)
            return {bytes("ERROR\r\n")};
        if (recLast_->file.empty()) {
            blob = makeBlob(recLast_->stamp, recLast_->flags);
        } else {
            auto data = readFile(recLast_->file);
            if (!data)
                return {bytes("ERROR\r\n")};
            blob = *data;
        }
    } else {
        // "AT.GET <uid>,0x<stamp>"
        const std::string args = line.substr(7);
        const size_t comma = args.find(',');
        const auto uid = comma == std::string::npos ? std::nullopt : toNumber(args.substr(0, comma));
        const std::string st = comma == std::string::npos ? "" : args.substr(comma + 1);
        char *end = nullptr;
        const unsigned long stamp = st.size() == 10 && startsWith(st, "0x") ? strtoul(st.c_str() + 2, &end, 16) : 0;
        const Recording *found = nullptr;
        if (uid && *uid == uid_ && end && *end == 0)
            for (const Recording &r : recs_)
                if (r.stamp == stamp)
                    found = &r;
        if (!found)
            return {bytes("ERROR\r\n")};
        if (found->file.empty()) {
            blob = makeBlob(found->stamp, found->flags);
        } else {
            auto data = readFile(found->file);
            if (!data)
                return {bytes("ERROR\r\n")};
            blob = *data;
        }
    }
    if (cleanGets_ > 0) {
        // This one goes out as stored; the blob faults wait for a later GET.
        --cleanGets_;
        return {bytes(line + "\r\n" + format("SENDING,0x%08X\r\n", unsigned(blob.size())) + blob)};
    }
    const std::string length = announce_ ? *announce_ : format("%08X", unsigned(blob.size()));
    announce_.reset();
    Actions out{bytes(line + "\r\nSENDING,0x" + length + "\r\n")};
    for (Action &a : blobActions(std::move(blob)))
        out.push_back(std::move(a));
    return out;
}

// The blob with the faults set for it: corrupted, cut short, paused, trailed.
Actions Simulator::blobActions(std::string blob)
{
    if (corrupt_) {
        if (corrupt_->first < blob.size())
            blob[corrupt_->first] = char(uint8_t(blob[corrupt_->first]) ^ corrupt_->second);
        corrupt_.reset();
    }
    Actions out;
    if (dropAfter_) {
        blob.resize(std::min(blob.size(), *dropAfter_));
        dropAfter_.reset();
        trailer_.reset();
        out.push_back(bytes(blob));
        return out;
    }
    if (quiet_ && quiet_->first < blob.size()) {
        out.push_back(bytes(blob.substr(0, quiet_->first)));
        out.push_back(Action{Action::Pause, {}, quiet_->second});
        out.push_back(bytes(blob.substr(quiet_->first)));
    } else {
        out.push_back(bytes(blob));
    }
    quiet_.reset();
    if (trailer_) {
        out.push_back(bytes(*trailer_ + "\r\n"));
        trailer_.reset();
    }
    return out;
}

// ---------------------------------------------------------------- stream

void Simulator::startStream(bool collection)
{
    streaming_ = true;
    collecting_ = collection;
    if (!collection)
        streamed_ = 0;
    t0_ = nowMs();
    lastBatch_ = t0_;
    k_ = 0;
    sent_.fill(0);
    collectEnd_ = collectPackets_;
}

void Simulator::stopStream()
{
    streaming_ = false;
    collecting_ = false;
}

// One packet: the codes that bring the running values nearest to the
// waveform's next frame, the error carried into the next packet.
std::string Simulator::packet(bool last, uint8_t lowBits)
{
    std::array<int64_t, 8> target{};
    const uint64_t k = k_;
    switch (wave_) {
    case Wave::Flat:
        break;
    case Wave::Counter:
        target[0] = int64_t(k + 1);
        break;
    case Wave::Sine:
        for (int l = 0; l < 8; ++l)
            target[size_t(l)] = int64_t(std::nearbyint(102.4 * std::sin(2 * M_PI * (double(k) / 500.0 + l / 8.0))));
        break;
    case Wave::Ecg:
    case Wave::EcgCounter:
        if (!ecg_.empty())
            for (int l = 0; l < 8; ++l)
                target[size_t(l)] = ecg_[k % ecg_.size()][size_t(l)];
        if (wave_ == Wave::EcgCounter)
            target[0] = int64_t(k + 1);
        break;
    }
    std::string p(9, '\0');
    uint8_t status = 0x80 | lowBits;
    if (auto it = marks_.find(k); it != marks_.end()) {
        status |= it->second;
        marks_.erase(it);
    }
    p[0] = char(status);
    for (int l = 0; l < 8; ++l) {
        const uint8_t code = wave_ == Wave::Counter ? (l == 0 ? 129 : 128) : encodeDelta(target[size_t(l)] - sent_[size_t(l)]);
        sent_[size_t(l)] += codeTable()[code];
        p[size_t(l) + 1] = char(code);
    }
    ++k_;
    ++streamed_;
    (void)last;
    return p;
}

// Packets fall due every 2 ms of stream time and go out in 10 ms batches.
void Simulator::produceStream()
{
    if (!streaming_ || conn_ < 0)
        return;
    const int64_t now = nowMs();
    if (now - lastBatch_ < 10)
        return;
    lastBatch_ = now;
    const auto due = std::min(limit_, uint64_t(std::max<double>(0, double(now - t0_) * timescale_ / 2.0)));
    std::string batch;
    while (streaming_ && k_ < due) {
        if (collecting_) {
            const bool end = k_ + 1 >= collectEnd_;
            batch += packet(end, newfw_ ? (end ? 3 : 1) : 0);
            if (end) {
                stopStream();
                if (analysisOutcome_ != "never")
                    analysisDue_ = now + analysisMs_;
            }
        } else {
            batch += packet(false, 0);
        }
    }
    if (!batch.empty())
        queue({bytes(batch)});
}

int64_t Simulator::streamWake() const
{
    if (!streaming_)
        return -1;
    return lastBatch_ + 10;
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
        const ssize_t n = pty_ ? ::write(conn_, a.data.data() + outOffset_, want)
                               : send(conn_, a.data.data() + outOffset_, want, MSG_NOSIGNAL);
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
        static const std::map<std::string, long long> names = {
            {"word", 1}, {"version", 2}, {"firmware", 3}, {"serial", 4}, {"state", 5}, {"slot", 6}, {"model", 8}};
        const auto named = a.empty() ? names.end() : names.find(a[0].text);
        const auto field = named != names.end() ? std::optional<long long>(named->second) : numberArg(a, 0);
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
    commands_["streamed"] = [this](const Args &) {
        return ok(format("%llu", (unsigned long long)streamed_));
    };
    commands_["stats"] = [this](const Args &) {
        size_t queued = 0;
        for (const Action &a : out_)
            queued += a.data.size();
        return ok(format("accepts=%ld connected=%d rx=%llu tx=%llu rxcrc=%08X txcrc=%08X queued=%zu unread=%zu",
                         accepts_, conn_ >= 0 ? 1 : 0, rx_, tx_, rxCrc_, txCrc_, queued - outOffset_,
                         unread_.size()));
    };
    // --- The recorder's contents ---
    commands_["uid"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || a.size() != 1)
            return err("usage: uid <n>");
        uid_ = long(*n);
        return ok();
    };
    commands_["newfw"] = [this](const Args &a) {
        if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
            return err("usage: newfw on|off");
        newfw_ = a[0].text == "on";
        return ok();
    };
    commands_["slot"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), st = numberArg(a, 1);
        if (!n || !st || *n < 1 || *n > 9 || a.size() != 3 || a[2].text.size() > 60)
            return err("usage: slot <1..9> <status> <name>");
        slots_[int(*n)] = {int(*st), a[2].text};
        return ok();
    };
    commands_["rec"] = [this](const Args &a) -> Reply {
        auto hex = [](const std::string &t) -> std::optional<unsigned long> {
            std::string d = startsWith(t, "0x") ? t.substr(2) : t;
            char *end = nullptr;
            const unsigned long v = strtoul(d.c_str(), &end, 16);
            if (d.empty() || *end)
                return std::nullopt;
            return v;
        };
        if (a.size() == 1 && a[0].text == "clear") {
            recs_.clear();
            recLast_.reset();
            return ok();
        }
        if (!a.empty() && a[0].text == "last" && (a.size() == 2 || a.size() == 3)) {
            const auto flags = hex(a[1].text);
            if (!flags || *flags > 255)
                return err("usage: rec last <flags> [<file>]");
            recLast_ = Recording{1, packedNow(), uint8_t(*flags), a.size() == 3 ? a[2].text : ""};
            return ok();
        }
        if (!a.empty() && a[0].text == "add" && (a.size() == 4 || a.size() == 5)) {
            const auto slot = numberArg(a, 1);
            const auto stamp = hex(a[2].text), flags = hex(a[3].text);
            if (!slot || !stamp || !flags || *flags > 255 || *stamp > 0xFFFFFFFFul)
                return err("usage: rec add <slot> <stamp> <flags> [<file>]");
            recs_.push_back(Recording{int(*slot), uint32_t(*stamp), uint8_t(*flags), a.size() == 5 ? a[4].text : ""});
            return ok(std::to_string(recs_.size()));
        }
        return err("usage: rec add <slot> <stamp> <flags> [<file>] | rec last <flags> [<file>] | rec clear");
    };
    commands_["received"] = [this](const Args &a) {
        // "received times": each line after the milliseconds since the first.
        const bool times = a.size() == 1 && a[0].text == "times";
        std::string all;
        for (size_t i = 0; i < receivedLines_.size(); ++i) {
            all += all.empty() ? "" : "|";
            if (times)
                all += std::to_string(receivedTimes_[i] - receivedTimes_[0]) + " ";
            all += receivedLines_[i];
        }
        receivedLines_.clear();
        receivedTimes_.clear();
        return ok(all);
    };
    commands_["uploads"] = [this](const Args &) {
        // "f.bin size=25000 crc=... cmd=0 runs=2001,3002 end=5004 errors=0 | ..."
        std::string out = format("errors=%ld", uploadErrors_);
        for (const Upload &u : uploads_) {
            std::string runs;
            for (int64_t t : u.runs)
                runs += (runs.empty() ? "" : ",") + std::to_string(t);
            out += format(" | %s size=%zu crc=%08X cmd=0 runs=%s end=%lld errors=%ld", u.name.c_str(), u.bytes.size(),
                          crc32Update(0, u.bytes.data(), u.bytes.size()), runs.c_str(), (long long)u.end, u.errors);
        }
        return ok(out);
    };

    // --- The stream ---
    commands_["wave"] = [this](const Args &a) {
        if (a.empty())
            return err("usage: wave flat|counter|sine|ecg|ecgcounter [<file>]");
        const std::string w = a[0].text;
        if (w == "flat")
            wave_ = Wave::Flat;
        else if (w == "counter")
            wave_ = Wave::Counter;
        else if (w == "sine")
            wave_ = Wave::Sine;
        else if (w == "ecg" || w == "ecgcounter") {
            const std::string path = a.size() > 1 ? a[1].text : std::string(RECSIM_ECG_FILE);
            if (!loadEcg(path, ecg_))
                return err("cannot read " + path);
            wave_ = w == "ecg" ? Wave::Ecg : Wave::EcgCounter;
        } else
            return err("unknown wave " + w);
        return ok();
    };
    commands_["timescale"] = [this](const Args &a) {
        const double f = a.size() == 1 ? atof(a[0].text.c_str()) : 0;
        if (f <= 0)
            return err("usage: timescale <factor>");
        // Keep the packets already sent: the new scale counts from now.
        const int64_t now = nowMs();
        timescale_ = f;
        t0_ = now - int64_t(double(k_) * 2.0 / f);
        return ok();
    };
    // The stream goes quiet after packet n of a run, as if the recorder
    // stalled, so that a test knows exactly how many frames came.
    commands_["limit"] = [this](const Args &a) {
        if (a.size() == 1 && a[0].text == "off") {
            limit_ = UINT64_MAX;
            return ok();
        }
        const auto n = numberArg(a, 0);
        if (!n || *n < 0 || a.size() != 1)
            return err("usage: limit <packets>|off");
        limit_ = uint64_t(*n);
        return ok();
    };
    commands_["mark"] = [this](const Args &a) {
        const auto frame = numberArg(a, 0), bits = numberArg(a, 1);
        if (!frame || !bits || *frame < 0 || *bits < 0 || *bits > 3)
            return err("usage: mark <frame> <bits 1..3>");
        marks_[uint64_t(*frame)] = uint8_t(*bits);
        return ok();
    };
    commands_["collect"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 1)
            return err("usage: collect <packets>");
        collectPackets_ = uint64_t(*n);
        return ok();
    };
    commands_["analysis"] = [this](const Args &a) {
        const auto ms = numberArg(a, 0);
        if (a.size() == 1 && a[0].text == "never") {
            analysisOutcome_ = "never";
            return ok();
        }
        if (!ms || *ms < 0 || a.size() > 2 || (a.size() == 2 && a[1].text != "fail"))
            return err("usage: analysis <ms> [fail] | analysis never");
        analysisMs_ = int(*ms);
        analysisOutcome_ = a.size() == 2 ? "fail" : "ok";
        return ok();
    };
    commands_["gap"] = [this](const Args &a) {
        const auto ms = numberArg(a, 0);
        if (!ms || *ms < 0)
            return err("usage: gap <ms>");
        t0_ += *ms;   // the packets due meanwhile are simply later
        lastBatch_ = nowMs() + *ms;
        return ok();
    };
    commands_["burst"] = [this](const Args &a) {
        const double sec = a.size() == 1 ? atof(a[0].text.c_str()) : 0;
        if (sec <= 0)
            return err("usage: burst <seconds>");
        t0_ -= int64_t(sec * 1000.0 / timescale_);
        lastBatch_ = 0;
        produceStream();
        return ok();
    };

    // --- Faults: each for its next occurrence ---
    commands_["delay"] = [this](const Args &a) {
        const auto ms = numberArg(a, 1);
        if (a.size() != 2 || !ms || *ms < 0)
            return err("usage: delay <cmd> <ms>");
        delay_[a[0].text] = int(*ms);
        return ok();
    };
    commands_["error"] = [this](const Args &a) {
        if (a.empty() || a.size() > 2 || (a.size() == 2 && a[1].text != "echo"))
            return err("usage: error <cmd> [echo]");
        error_[a[0].text] = a.size() == 2;
        return ok();
    };
    commands_["silence"] = [this](const Args &a) {
        if (a.size() != 1)
            return err("usage: silence <cmd>");
        silence_.insert(a[0].text);
        return ok();
    };
    commands_["longline"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 1 || *n > 100000)
            return err("usage: longline <n>");
        longline_ = int(*n);
        return ok();
    };
    commands_["unsolicited"] = [this](const Args &a) {
        if (a.size() != 1)
            return err("usage: unsolicited <text>");
        if (conn_ < 0)
            return err("no connection");
        // Goes out after what is queued, so always between two packets.
        queue({bytes(a[0].text + "\r\n")});
        return ok();
    };
    commands_["announce"] = [this](const Args &a) {
        if (a.size() != 1 || a[0].text.size() > 16)
            return err("usage: announce <hex8|text>");
        announce_ = a[0].text;
        return ok();
    };
    commands_["corrupt"] = [this](const Args &a) {
        const auto off = numberArg(a, 0);
        const auto x = a.size() == 2 ? tokenBytes(a[1]) : std::nullopt;
        if (!off || *off < 0 || !x || x->size() != 1)
            return err("usage: corrupt <offset> <xor hex byte>");
        corrupt_ = std::make_pair(size_t(*off), uint8_t((*x)[0]));
        return ok();
    };
    commands_["drop-after"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 0)
            return err("usage: drop-after <n>");
        dropAfter_ = size_t(*n);
        return ok();
    };
    commands_["quiet"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), ms = numberArg(a, 1);
        if (!n || !ms || *n < 0 || *ms < 0)
            return err("usage: quiet <n> <ms>");
        quiet_ = std::make_pair(size_t(*n), int(*ms));
        return ok();
    };
    commands_["trailer"] = [this](const Args &a) {
        if (a.size() != 1)
            return err("usage: trailer <text>");
        trailer_ = a[0].text;
        return ok();
    };
    commands_["clean-gets"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 0)
            return err("usage: clean-gets <n>");
        cleanGets_ = long(*n);
        return ok();
    };
    commands_["noheader"] = [this](const Args &) {
        noheader_ = true;
        return ok();
    };
    commands_["dir-hangup"] = [this](const Args &) {
        dirHangup_ = true;
        return ok();
    };
    commands_["dir-count"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n)
            return err("usage: dir-count <n>");
        dirCount_ = long(*n);
        return ok();
    };
    commands_["pty-drop"] = [this](const Args &) {
        if (!pty_)
            return err("not a pty");
        closeConnection("pty-drop");
        return openPty() ? ok(ptyLink_) : err(strerror(errno));
    };

    commands_["legacy"] = [this](const Args &a) { return Reply{legacy_.command(a), std::nullopt}; };
    commands_["flash"] = [this](const Args &a) { return Reply{legacy_.flashCommand(a), std::nullopt}; };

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
        if (const int64_t w = streamWake(); w >= 0)
            soonest(w);
        if (analysisDue_ >= 0)
            soonest(analysisDue_);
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
        if (analysisDue_ >= 0 && nowMs() >= analysisDue_) {
            fields_[4] = analysisOutcome_ == "fail" ? "4" : "7";
            analysisDue_ = -1;
        }
        produceStream();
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
            fprintf(stderr, "usage: recsim --listen unix:PATH|tcp:127.0.0.1:PORT|pty:LINK [--transcript FILE]\n");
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
