// recsim: a simulated recorder for the link library's tests and for hand use.
//
//   recsim --listen unix:PATH|tcp:127.0.0.1:PORT|pty:LINK [--transcript FILE]
//
// As a recorder it answers AT.ST, AT.DIR, AT.GET, AT.MON0/1/2, AT.OFF (after
// which it takes no link until `listen`, or `poweron after <ms>` later),
// AT.UDATA<n> and AT.SETUSER<n> from its own state (uid, slot, rec, newfw),
// streams real-time packets (wave, timescale, mark, limit; streamed counts them) and takes faults for the
// next occurrence (delay, error, silence, longline, announce, corrupt,
// drop-after, quiet, trailer, noheader, gap, burst, dir-count, dir-hangup, unsolicited;
// clean-gets <n> lets the next n GETs pass the blob faults by).
// `AT.UPLOAD <n>,"<name>"` takes the next n bytes raw, then AT.TRANSFEROK;
// `uploads` reports what came.
// `legacy on` adds the older recorder family: binary frames at a line start,
// answered with reply packets beside the text answers (legacy.h);
// `legacy text off` leaves the text lines unanswered, as its older generation does.
// Prints "ready <endpoint>", then takes one command per line on standard input
// and answers each with one line, "ok ..." or "err <text>". End of input ends it.
// Everything runs in one poll loop that never blocks: the listener, the one
// connection, standard input and timers.
#include "tools/recsim/legacy.h"
#include "tools/recsim/pattern.h"
#include "tools/recsim/stream.h"
#include "tools/recsim/tokens.h"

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

// Milliseconds on the monotonic clock; pauses, deadlines, the stream and transcript stamps all use
// this one time base.
int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes one reply line to standard output, looping over partial writes and retrying on EINTR; on
// any other failure the rest of the line is dropped silently.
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

// printf-style formatting into a 512-byte buffer, so longer results are cut; the attribute lets
// the compiler check the arguments.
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
    // Bytes sends `data`, Pause holds the whole queue for `ms`, Close hangs up, and Reset hangs up
    // with a reset. Closing clears the queue, so nothing after a Close or Reset is ever reached.
    enum Kind { Bytes, Pause, Close, Reset } kind = Bytes;
    std::string data;
    int ms = 0;
};
using Actions = std::vector<Action>;

Action bytes(std::string data) { return Action{Action::Bytes, std::move(data), 0}; }

// A command that answers later: `check` returns the reply once it has one;
// at the deadline `timeout` gives it.
struct Pending {
    // Polled on every loop pass; nullopt means still waiting. `timeout` runs only once the
    // deadline has passed with check still waiting.
    std::function<std::optional<std::string>()> check;
    std::function<std::string()> timeout;
    int64_t deadline = 0;
};

using Args = std::vector<Token>;
// runCommand writes `now` at once unless `pending` is set, in which case the reply comes later
// from the wait.
struct Reply {
    std::string now;                  // the reply, when the command is done at once
    std::optional<Pending> pending;   // or the wait that gives it
};

// Holds one endpoint and at most one connection. start must succeed before run, which loops until
// standard input ends.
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

    std::string m_endpoint;
    bool m_tcp = false;
    std::string m_path;
    uint16_t m_port = 0;
    int m_listenFd = -1;
    int m_conn = -1;
    FILE *m_transcript = nullptr;

    // While holding, the listener has backlog 0 and is not polled, so a filler connection occupies
    // the only slot.
    bool m_holding = false;
    std::vector<int> m_fillers;
    // Local ports of the fillers, so acceptOne recognises and closes them if they are accepted
    // later.
    std::set<uint16_t> m_fillerPorts;

    // With the recorder off, only the `on` overrides are answered.
    bool m_recorder = true;
    // Status-line fields in order, addressed 1-based by `set`. Field 5 is the state, reset to 0 by
    // MON1/MON2 and set by the analysis; field 6 is the selected slot that AT.DIR lists.
    std::vector<std::string> m_fields{"\"Vistu\"", "0x0102", "0x0203", "12345", "0", "1", "0", "130"};
    // Exact incoming line mapped to raw answer bytes; each override stays until replaced.
    std::map<std::string, std::string> m_overrides;
    std::map<std::string, std::function<Reply(const Args &)>> m_commands;

    std::deque<Action> m_outgoing;
    // How much of the front Bytes action has already been written.
    size_t m_outOffset = 0;
    // Zero when no pause is running; otherwise writing resumes at this time.
    int64_t m_pauseUntil = 0;
    bool m_chunked = false;
    int m_chunkMin = 1, m_chunkMax = 1, m_chunkMs = 0;
    // A fixed seed makes the random chunk sizes repeat from run to run.
    Pattern m_random{0x5EED};

    bool m_stalled = false;
    std::string m_lineBuffer;
    // Every received byte, capped at 64 MiB, waiting for `expect` and `checkpat` to consume it.
    std::string m_unread;

    long m_accepts = 0;
    unsigned long long m_rx = 0, m_tx = 0;
    uint32_t m_rxCrc = 0, m_txCrc = 0;
    std::string m_ended; // "eof" or "reset" once the peer ended the connection

    std::string m_stdinBuffer;
    // Complete command lines not yet run; they run one at a time behind any pending wait.
    std::deque<std::string> m_stdinLines;
    bool m_stdinEof = false;
    std::optional<Pending> m_pending;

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
    bool m_pty = false;
    bool openPty();
    std::string m_ptyLink;
    // Our own descriptor on the pty's slave side, kept open across openPty calls until the next
    // one replaces it.
    int m_ptySlaveKeep = -1;

    struct Recording {
        int slot = 1;
        uint32_t stamp = 0;
        uint8_t flags = 0;
        std::string file;
    };
    long m_uid = 1;
    // New firmware ends MON0 with a marked packet instead of OK and marks collection packets.
    bool m_newfw = false;
    std::map<int, std::pair<int, std::string>> m_slots;   // slot -> (status, name)
    std::vector<Recording> m_recs;
    // The recording that a bare AT.GET returns, set by `rec last`.
    std::optional<Recording> m_recLast;
    std::vector<std::string> m_receivedLines;
    // Arrival time of each line in m_receivedLines, same index.
    std::vector<int64_t> m_receivedTimes;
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
    std::vector<Upload> m_uploads;
    // Raw bytes still owed to the current upload; while above zero, incoming data is file content,
    // not lines.
    long m_uploadRemaining = 0;
    // Set once the file bytes are complete, until AT.TRANSFEROK arrives.
    bool m_uploadAwaitsEnd = false;
    long m_uploadErrors = 0;       // lines that belong to no upload step
    void takeUploadBytes();
    bool uploadLine(const std::string &line);
    LegacyRecorder m_legacy;

    // Faults, each for the next occurrence.
    std::map<std::string, int> m_delay;
    // Keyed by command prefix; the value says whether the echo precedes ERROR.
    std::map<std::string, bool> m_error;   // with echo
    std::set<std::string> m_silence;
    int m_longline = 0;
    std::optional<std::string> m_announce;
    // Blob offset and the byte XORed into it.
    std::optional<std::pair<size_t, uint8_t>> m_corrupt;
    std::optional<size_t> m_dropAfter;
    // Blob offset and the pause in ms inserted there.
    std::optional<std::pair<size_t, int>> m_quiet;
    std::optional<std::string> m_trailer;
    // Replaces the count in the next AT.DIR header; the listed lines are unchanged.
    std::optional<long> m_dirCount;
    bool m_dirHangup = false;
    bool m_noheader = false;
    long m_cleanGets = 0;   // GETs still answered without the blob faults
    template <class M> bool takeFault(M &m, const std::string &line, typename M::mapped_type *value);

    // The real-time stream.
    enum class Wave { Flat, Counter, Sine, Ecg, EcgCounter } m_wave = Wave::Flat;
    bool m_streaming = false;
    bool m_collecting = false;
    // The count of packets due is derived from this anchor; timescale, gap and burst move it.
    int64_t m_firstPacketDue = 0;    // when packet 0 was due
    uint64_t m_packetsSent = 0;
    uint64_t m_streamed = 0;         // packets since the last AT.MON1, a collection's included
    // Packets beyond this count are never produced, while the stream still counts as running.
    uint64_t m_limit = UINT64_MAX;   // the stream goes quiet after this many packets
    double m_timescale = 1.0;
    std::array<int64_t, 8> m_sent{};   // running values as the program rebuilds them
    // Packet index within the run mapped to status bits ORed into that packet once.
    std::map<uint64_t, uint8_t> m_marks;
    std::vector<std::array<int32_t, 8>> m_ecg;
    // Packets in a MON2 collection; read when the collection starts.
    uint64_t m_collectPackets = 500;
    uint64_t m_collectEnd = 0;
    int m_analysisMs = 0;
    std::string m_analysisOutcome = "ok";
    // Time when the analysis finishes and sets the state field; -1 when none is due.
    int64_t m_analysisDue = -1;
    // `poweron after MS`: switched off by AT.OFF, it is switched on again
    // this long after, as a user does with a real recorder; -1 never.
    int m_powerOnMs = -1;
    int64_t m_powerOnDue = -1;
    // Time of the last stream batch; batches are at least 10 ms apart.
    int64_t m_lastBatch = 0;
};

// rfind at position 0 only tests the prefix, without searching the rest of the string.
bool startsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// Flushed after every line so the transcript can be read while the simulator runs.
void Simulator::log(const char *dir, const std::string &data)
{
    if (!m_transcript)
        return;
    fprintf(m_transcript, "%lld %s %s\n", (long long)nowMs(), dir, data.c_str());
    fflush(m_transcript);
}

// Parses the endpoint, opens it and prints the ready line. Commands are registered only after the
// endpoint opens, so "ready" means peers can connect.
bool Simulator::start(const std::string &endpoint, const std::string &transcriptPath)
{
    m_endpoint = endpoint;
    if (endpoint.rfind("unix:", 0) == 0) {
        m_path = endpoint.substr(5);
        // The path must fit in sun_path with its terminating NUL.
        if (m_path.empty() || m_path.size() >= sizeof(sockaddr_un::sun_path))
            return false;
    } else if (endpoint.rfind("pty:", 0) == 0) {
        m_pty = true;
        m_ptyLink = endpoint.substr(4);
        if (m_ptyLink.empty())
            return false;
    } else if (endpoint.rfind("tcp:127.0.0.1:", 0) == 0) {
        m_tcp = true;
        // Port 0 is allowed: openListener then reads the port the kernel chose, and the ready line
        // prints that port.
        const auto p = toNumber(endpoint.substr(14));
        if (!p || *p < 0 || *p > 65535)
            return false;
        m_port = uint16_t(*p);
    } else {
        return false;
    }
    if (!transcriptPath.empty()) {
        m_transcript = fopen(transcriptPath.c_str(), "w");
        if (!m_transcript)
            return false;
    }
    // A pty is opened directly as the connection; other endpoints get a listener.
    if (m_pty ? !openPty() : !openListener())
        return false;
    registerCommands();
    writeLine("ready " + (m_tcp ? format("tcp:127.0.0.1:%u", m_port) : m_endpoint));
    return true;
}

// A serial line: a pty in raw mode before anyone opens its slave, published
// under the link name. Our own slave descriptor keeps the master from hanging
// up while the program has the port closed.
bool Simulator::openPty()
{
    // A fresh pty replaces the previous kept slave descriptor.
    if (m_ptySlaveKeep >= 0)
        close(m_ptySlaveKeep);
    m_ptySlaveKeep = -1;
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        if (m >= 0)
            close(m);
        return false;
    }
    // Raw mode is set on the master before the program opens the slave, so the program finds the
    // port already raw.
    termios t{};
    tcgetattr(m, &t);
    cfmakeraw(&t);
    tcsetattr(m, TCSANOW, &t);
    const char *name = ptsname(m);
    m_ptySlaveKeep = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    // Non-blocking, like the sockets, for the poll loop.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    // Any old link of that name is removed first, so symlink does not fail on a stale entry.
    unlink(m_ptyLink.c_str());
    if (!name || symlink(name, m_ptyLink.c_str()) != 0) {
        close(m);
        return false;
    }
    // The master is itself the connection. It counts as an accept, so `wait accept` works for a
    // pty as well.
    m_conn = m;
    ++m_accepts;
    m_rx = m_tx = 0;
    m_unread.clear();
    m_lineBuffer.clear();
    m_ended.clear();
    log("accept", name);
    return true;
}

bool Simulator::openListener()
{
    // A serial recorder switched on again publishes a fresh line.
    if (m_pty)
        return m_conn >= 0 || openPty();
    // Already listening: a second `listen` or power-on changes nothing.
    if (m_listenFd >= 0)
        return true;
    const int fd = socket(m_tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int r;
    if (m_tcp) {
        const int one = 1;
        // SO_REUSEADDR lets a restarted simulator bind a port that was just in use.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        // Bound to the loopback address only.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (r == 0) {
            socklen_t len = sizeof a;
            // With port 0, read back the port the kernel assigned.
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
            m_port = ntohs(a.sin_port);
        }
    } else {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, m_path.c_str(), m_path.size() + 1);
        // A leftover socket file from an earlier run would make bind fail.
        unlink(m_path.c_str());
        r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    // While holding, a reopened listener also gets backlog 0.
    if (r < 0 || listen(fd, m_holding ? 0 : 16) < 0) {
        close(fd);
        return false;
    }
    m_listenFd = fd;
    return true;
}

// The socket file stays, so that connects are refused rather than not found.
void Simulator::closeListener()
{
    if (m_listenFd >= 0)
        close(m_listenFd);
    m_listenFd = -1;
}

// Takes one pending connection, discards it if it is one of our fillers, and otherwise makes it
// the only connection.
void Simulator::acceptOne()
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    if (m_tcp && peer.ss_family == AF_INET) {
        const uint16_t p = ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
        if (m_fillerPorts.erase(p)) {
            close(fd); // one of our own queue fillers
            return;
        }
    }
    // A new peer replaces the old connection; the old one is closed along with its queued output.
    if (m_conn >= 0)
        closeConnection("replaced");
    m_conn = fd;
    ++m_accepts;
    // Byte counts and CRCs are per connection, as `stats` reports them.
    m_rx = m_tx = 0;
    m_rxCrc = m_txCrc = 0;
    m_unread.clear();
    m_lineBuffer.clear();
    m_ended.clear();
    // A stalled simulator gives every new connection a tiny receive buffer too, so the peer's
    // sends back up quickly.
    if (m_stalled) {
        const int small = 1;
        setsockopt(m_conn, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    log("accept", std::to_string(m_accepts));
}

// Queued output and any running pause are dropped, so nothing meant for the old link reaches the
// next one.
void Simulator::closeConnection(const char *why)
{
    if (m_conn < 0)
        return;
    close(m_conn);
    m_conn = -1;
    // A hung-up serial line is gone from its name until it is published anew.
    if (m_pty)
        unlink(m_ptyLink.c_str());
    m_outgoing.clear();
    m_outOffset = 0;
    m_pauseUntil = 0;
    log("close", why);
}

void Simulator::resetConnection()
{
    if (m_conn < 0)
        return;
    if (m_tcp) {
        // A zero linger time makes close send a TCP reset instead of an orderly end.
        const linger hard{1, 0};
        setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // A Unix socket closed with unread input resets its peer.
    closeConnection("reset");
}

// One read of up to 64 KiB per poll wake-up; the rest waits for the next pass.
void Simulator::readConnection()
{
    char buf[65536];
    const ssize_t n = m_pty ? ::read(m_conn, buf, sizeof buf) : recv(m_conn, buf, sizeof buf, 0);
    if (n > 0) {
        received(std::string(buf, size_t(n)));
        return;
    }
    // EAGAIN, EINTR and a pty's EIO leave the connection open and retry later.
    if (n < 0 && (errno == EAGAIN || errno == EINTR || (m_pty && errno == EIO)))
        return;
    // Zero bytes means the peer ended the connection, an error means a reset; `wait eof` reports
    // which.
    m_ended = n == 0 ? "eof" : "reset";
    log("end", m_ended);
    closeConnection(m_ended.c_str());
}

// Counts and logs every received byte, keeps it for the expect commands, then splits it into
// frames, upload bytes or command lines.
void Simulator::received(const std::string &data)
{
    if (m_transcript)
        log("<", toHex(data));
    m_rx += data.size();
    m_rxCrc = crc32Update(m_rxCrc, data.data(), data.size());
    // Past 64 MiB, further bytes are no longer kept for expect and checkpat.
    if (m_unread.size() < (64u << 20))
        m_unread += data;
    // With the recorder off and no overrides, nothing is parsed; bytes are only counted and kept.
    if (!m_recorder && m_overrides.empty())
        return;
    m_lineBuffer += data;
    size_t pos;
    if (m_legacy.on && m_recorder) {
        // Frames of the older family stand at a line start, beside the lines.
        for (;;) {
            const auto len = LegacyRecorder::frameLength(m_lineBuffer);
            // nullopt means the buffer might still become a frame, so wait for more bytes.
            if (!len)
                break;
            if (*len > 0) {
                if (m_lineBuffer.size() < *len)
                    break;
                const std::string frame = m_lineBuffer.substr(0, *len);
                m_lineBuffer.erase(0, *len);
                const LegacyRecorder::Answer a = m_legacy.handle(frame);
                // Answer parts go out in order: the stray packet, the pause, the reply, then the
                // hang-up.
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
            // Not a frame: the buffer holds a text line, and an incomplete line waits. Uploads are
            // not parsed on this path.
            if ((pos = m_lineBuffer.find("\r\n")) == std::string::npos)
                break;
            const std::string line = m_lineBuffer.substr(0, pos);
            m_lineBuffer.erase(0, pos + 2);
            answerLine(line);
        }
        // A buffer this long without a line end is discarded whole.
        if (m_lineBuffer.size() > 4096)
            m_lineBuffer.clear();
        return;
    }
    for (;;) {
        // Raw upload bytes are taken before line splitting, so a CR LF inside the file is never
        // read as a line end.
        takeUploadBytes();
        if (m_uploadRemaining > 0 || (pos = m_lineBuffer.find("\r\n")) == std::string::npos)
            break;
        const std::string line = m_lineBuffer.substr(0, pos);
        m_lineBuffer.erase(0, pos + 2);
        if (!uploadLine(line))
            answerLine(line);
    }
    if (m_lineBuffer.size() > 4096)
        m_lineBuffer.clear();
}

// Moves buffered bytes into the current upload, up to the announced size. Runs are offsets from
// the command: arrivals at 2001 ms and, after a one-second gap, at 3002 ms record runs 2001,3002.
void Simulator::takeUploadBytes()
{
    if (m_uploadRemaining <= 0 || m_lineBuffer.empty())
        return;
    Upload &u = m_uploads.back();
    const int64_t now = nowMs();
    if (u.runs.empty() || now - u.lastByte >= 500)
        u.runs.push_back(now - u.command);
    u.lastByte = now;
    // Bytes past the announced size stay in the buffer as following lines.
    const size_t n = std::min(size_t(m_uploadRemaining), m_lineBuffer.size());
    u.bytes += m_lineBuffer.substr(0, n);
    m_lineBuffer.erase(0, n);
    m_uploadRemaining -= long(n);
    if (m_uploadRemaining == 0)
        m_uploadAwaitsEnd = true;
}

// The upload's own lines; false for a line the recorder answers as usual.
bool Simulator::uploadLine(const std::string &line)
{
    // "AT.UPLOAD 25000,"f.bin"" gives size 25000 and name f.bin. A malformed command counts in
    // m_uploadErrors and is swallowed without an answer.
    if (startsWith(line, "AT.UPLOAD ")) {
        m_receivedLines.push_back(line);
        m_receivedTimes.push_back(nowMs());
        const std::string args = line.substr(10);
        const size_t comma = args.find(',');
        const auto n = comma == std::string::npos ? std::nullopt : toNumber(args.substr(0, comma));
        const std::string name = comma == std::string::npos ? "" : args.substr(comma + 1);
        if (!n || *n < 0 || name.size() < 2 || name.front() != '"' || name.back() != '"') {
            ++m_uploadErrors;
            return true;
        }
        Upload u;
        u.name = name.substr(1, name.size() - 2);
        u.size = long(*n);
        u.command = nowMs();
        m_uploads.push_back(u);
        m_uploadRemaining = long(*n);
        // A zero-byte upload goes straight to waiting for its end line.
        m_uploadAwaitsEnd = m_uploadRemaining == 0;
        return true;
    }
    if (!m_uploadAwaitsEnd)
        return false;
    m_receivedLines.push_back(line);
    m_receivedTimes.push_back(nowMs());
    Upload &u = m_uploads.back();
    // Only AT.TRANSFEROK ends the upload and gets OK. Any other line counts against the upload and
    // goes unanswered, and the upload keeps waiting.
    if (line == "AT.TRANSFEROK") {
        u.end = nowMs() - u.command;
        m_uploadAwaitsEnd = false;
        queue({bytes("OK\r\n")});
    } else {
        ++u.errors;
    }
    return true;
}

// Records every line before deciding on an answer, so `received` also lists lines that got none.
void Simulator::answerLine(const std::string &line)
{
    m_receivedLines.push_back(line);
    m_receivedTimes.push_back(nowMs());
    // An override matches the exact line and wins over the recorder, even when the recorder is off
    // or legacy text is off.
    if (auto it = m_overrides.find(line); it != m_overrides.end()) {
        queue({bytes(it->second)});
        return;
    }
    if (!m_recorder || (m_legacy.on && m_legacy.textless))
        return;
    queue(recorderReply(line));
}

std::string Simulator::statusLine() const
{
    std::string s;
    for (size_t i = 0; i < m_fields.size(); ++i)
        s += (i ? "," : "") + m_fields[i];
    return s;
}

// Without a connection the actions are discarded; nothing is saved for a later link.
void Simulator::queue(const Actions &actions)
{
    if (m_conn < 0)
        return;
    for (const Action &a : actions)
        m_outgoing.push_back(a);
}

// A fault set for a command applies to the next line that begins with it.
template <class M>
bool Simulator::takeFault(M &m, const std::string &line, typename M::mapped_type *value)
{
    // A fault set for "AT.GET" also matches "AT.GET 1,0x…". When several keys match, the first in
    // map order is taken, and only it is consumed.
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
    // "AT.UDATA3" gives slot 3, while "AT.UDATA12" is out of range and gives -1.
    const auto n = toNumber(line.substr(at));
    return n && *n >= 1 && *n <= 9 ? int(*n) : -1;
}
} // namespace

// Applies the armed faults in a fixed order, then builds the answer. Most answers echo the line,
// add their text and end with OK.
Actions Simulator::recorderReply(const std::string &line)
{
    const std::string echo = line + "\r\n";
    Actions out;
    int ms = 0;
    // The delay comes first, so even a silenced answer still queues its pause.
    if (takeFault(m_delay, line, &ms))
        out.push_back(Action{Action::Pause, {}, ms});
    for (auto it = m_silence.begin(); it != m_silence.end(); ++it) {
        if (line.rfind(*it, 0) == 0) {
            m_silence.erase(it);
            return out;
        }
    }
    // The long line goes out ahead of whatever answer follows, including an ERROR fault.
    if (m_longline > 0) {
        out.push_back(bytes(std::string(size_t(m_longline), 'L') + "\r\n"));
        m_longline = 0;
    }
    bool withEcho = false;
    if (takeFault(m_error, line, &withEcho)) {
        out.push_back(bytes((withEcho ? echo : std::string()) + "ERROR\r\n"));
        return out;
    }

    if (line == "AT.ST") {
        out.push_back(bytes(echo + statusLine() + "\r\nOK\r\n"));
    } else if (line == "AT.OFF") {
        // Switched off: it answers, drops the link and takes none until
        // `listen`, or until `poweron after` switches it on again.
        stopStream();
        // The listener closes before OK and the hang-up go out, so reconnects are refused until
        // `listen` or the power-on timer.
        closeListener();
        if (m_powerOnMs >= 0)
            m_powerOnDue = nowMs() + m_powerOnMs;
        out.push_back(bytes(echo + "OK\r\n"));
        out.push_back(Action{Action::Close, {}, 0});
    } else if (line == "AT.DIR") {
        for (Action &a : dirReply(line))
            out.push_back(std::move(a));
    } else if (line == "AT.GET" || startsWith(line, "AT.GET ")) {
        for (Action &a : getReply(line))
            out.push_back(std::move(a));
    } else if (line == "AT.MON1") {
        m_fields[4] = "0";
        m_analysisDue = -1;
        out.push_back(bytes(echo + "OK\r\n"));
        // The three-byte stream header is sent unless `noheader` was armed; that fault lasts for
        // one MON1 only.
        if (!m_noheader)
            out.push_back(bytes(std::string("\x00\xFF\xFF", 3)));
        m_noheader = false;
        // Queued here, before startStream, so the echo and header lead the first packet; the
        // cleared list returns nothing more.
        queue(out);
        out.clear();
        startStream(false);
    } else if (line == "AT.MON0") {
        // New firmware answers MON0 only with a final packet whose low bits are 2; otherwise
        // streaming stops and OK follows.
        if (m_newfw && m_streaming) {
            // The stream ends with a packet that carries the stop mark.
            std::string last = packet(true, 2);
            m_streaming = false;
            out.push_back(bytes(last));
        } else {
            stopStream();
            out.push_back(bytes(echo + "OK\r\n"));
        }
    } else if (line == "AT.MON2") {
        // No text: the collection's packets are the answer.
        m_fields[4] = "0";
        m_analysisDue = -1;
        startStream(true);
    } else if (startsWith(line, "AT.UDATA")) {
        const int n = slotAfter(line, 8);
        if (n < 0) {
            out.push_back(bytes("ERROR\r\n"));
        } else {
            const auto it = m_slots.find(n);
            const int status = it == m_slots.end() ? 0 : it->second.first;
            const std::string name = it == m_slots.end() ? "" : it->second.second;
            // Unknown slots answer status 0 and an empty name: "3,0x00,0,0,0,0,0,""".
            out.push_back(bytes(echo + format("%d,0x%02X,0,0,0,0,0,\"%s\"", n, status & 0xFF, name.c_str()) +
                                "\r\nOK\r\n"));
        }
    } else if (startsWith(line, "AT.SETUSER")) {
        const int n = slotAfter(line, 10);
        if (n < 0) {
            out.push_back(bytes("ERROR\r\n"));
        } else {
            // Field 6 is the selected slot, which AT.DIR then lists.
            m_fields[5] = std::to_string(n);
            out.push_back(bytes(echo + "OK\r\n"));
        }
    } else {
        // Unknown lines get ERROR without an echo.
        out.push_back(bytes("ERROR\r\n"));
    }
    return out;
}

Actions Simulator::dirReply(const std::string &line)
{
    std::string text = line + "\r\n";
    // The recordings belong to the selected slot.
    const int slot = atoi(m_fields[5].c_str());
    std::vector<const Recording *> mine;
    for (const Recording &r : m_recs)
        if (r.slot == slot)
            mine.push_back(&r);
    // `dir-count` changes only the header count; the lines still list the real recordings.
    const long n = m_dirCount ? *m_dirCount : long(mine.size());
    m_dirCount.reset();
    text += format("%ld,%ld\r\n", m_uid, n);
    if (m_dirHangup) {
        // The count, then the recorder is gone.
        m_dirHangup = false;
        // The hang-up follows the count line, and no recording lines or OK are sent.
        return {bytes(text), Action{Action::Close, {}, 0}};
    }
    int idx = 1;
    for (const Recording *rp : mine) {
        const Recording &r = *rp;
        // File-backed recordings list size 0; others take the size their flags imply.
        const size_t size = r.file.empty() ? recordingSizeForFlags(r.flags) : 0;
        // Field 5 is a check word; only its length matters to the program.
        text += format("%d,%zu,0x%08X,%02X,%04X\r\n", idx, size, r.stamp, r.flags, (r.stamp ^ 0x5A5Au) & 0xFFFF);
        ++idx;
    }
    text += "OK\r\n";
    return {bytes(text)};
}

// Builds a blob of the size its flags imply: the flags byte, a zero, the stamp little-endian in
// bytes 2..5, then i % 251 filler. For example, byte 6 is 6, byte 251 is 0 and byte 300 is 49.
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
    // Packs local time with years since 2000 from bit 26, month 1..12 from bit 22, day from bit
    // 17, hour from bit 12, minute from bit 6 and seconds in the low six bits.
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
        // A bare GET needs a recording set by `rec last`.
        if (!m_recLast)
            return {bytes("ERROR\r\n")};
        if (m_recLast->file.empty()) {
            blob = makeBlob(m_recLast->stamp, m_recLast->flags);
        } else {
            // File-backed recordings are read anew on every GET; a read failure answers ERROR.
            auto data = readFile(m_recLast->file);
            if (!data)
                return {bytes("ERROR\r\n")};
            blob = *data;
        }
    } else {
        // "AT.GET <uid>,0x<stamp>"
        const std::string args = line.substr(7);
        // In "AT.GET 1,0x0000ABCD", the uid must equal m_uid and the stamp must be exactly "0x"
        // plus eight hex digits. Otherwise `end` stays null or points at junk, and nothing
        // matches.
        const size_t comma = args.find(',');
        const auto uid = comma == std::string::npos ? std::nullopt : toNumber(args.substr(0, comma));
        const std::string st = comma == std::string::npos ? "" : args.substr(comma + 1);
        char *end = nullptr;
        const unsigned long stamp = st.size() == 10 && startsWith(st, "0x") ? strtoul(st.c_str() + 2, &end, 16) : 0;
        const Recording *found = nullptr;
        // The loop keeps the last recording with that stamp, in any slot.
        if (uid && *uid == m_uid && end && *end == 0)
            for (const Recording &r : m_recs)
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
    // A clean GET leaves the announce and blob faults armed for a later GET.
    if (m_cleanGets > 0) {
        // This one goes out as stored; the blob faults wait for a later GET.
        --m_cleanGets;
        return {bytes(line + "\r\n" + format("SENDING,0x%08X\r\n", unsigned(blob.size())) + blob)};
    }
    // `announce` replaces the eight hex digits with any text up to 16 characters; the blob keeps
    // its real length.
    const std::string length = m_announce ? *m_announce : format("%08X", unsigned(blob.size()));
    m_announce.reset();
    Actions out{bytes(line + "\r\nSENDING,0x" + length + "\r\n")};
    for (Action &a : blobActions(std::move(blob)))
        out.push_back(std::move(a));
    return out;
}

// The blob with the faults set for it: corrupted, cut short, paused, trailed.
Actions Simulator::blobActions(std::string blob)
{
    // A corrupt offset past the blob's end changes nothing, but the fault is still used up.
    if (m_corrupt) {
        if (m_corrupt->first < blob.size())
            blob[m_corrupt->first] = char(uint8_t(blob[m_corrupt->first]) ^ m_corrupt->second);
        m_corrupt.reset();
    }
    Actions out;
    // The blob is cut to n bytes and nothing follows; the trailer is discarded, while a quiet
    // fault stays armed for a later GET.
    if (m_dropAfter) {
        blob.resize(std::min(blob.size(), *m_dropAfter));
        m_dropAfter.reset();
        m_trailer.reset();
        out.push_back(bytes(blob));
        return out;
    }
    // An offset at or past the end sends the blob whole, and the quiet fault is still consumed.
    if (m_quiet && m_quiet->first < blob.size()) {
        out.push_back(bytes(blob.substr(0, m_quiet->first)));
        out.push_back(Action{Action::Pause, {}, m_quiet->second});
        out.push_back(bytes(blob.substr(m_quiet->first)));
    } else {
        out.push_back(bytes(blob));
    }
    m_quiet.reset();
    if (m_trailer) {
        out.push_back(bytes(*m_trailer + "\r\n"));
        m_trailer.reset();
    }
    return out;
}

// ---------------------------------------------------------------- stream

void Simulator::startStream(bool collection)
{
    // A collection keeps m_streamed running, so MON1 followed by MON2 counts both runs. Packet
    // numbering and the anchor restart now.
    m_streaming = true;
    m_collecting = collection;
    if (!collection)
        m_streamed = 0;
    m_firstPacketDue = nowMs();
    m_lastBatch = m_firstPacketDue;
    m_packetsSent = 0;
    m_sent.fill(0);
    // The collection length is fixed from `collect` at this moment; later changes apply to the
    // next collection.
    m_collectEnd = m_collectPackets;
}

// Packets already queued still go out; only production stops.
void Simulator::stopStream()
{
    m_streaming = false;
    m_collecting = false;
}

// One packet: the codes that bring the running values nearest to the
// waveform's next frame, the error carried into the next packet.
std::string Simulator::packet(bool last, uint8_t lowBits)
{
    std::array<int64_t, 8> target{};
    // `k` is the packet's index in the run; waveforms and marks use it.
    const uint64_t k = m_packetsSent;
    switch (m_wave) {
    case Wave::Flat:
        break;
    case Wave::Counter:
        target[0] = int64_t(k + 1);
        break;
    case Wave::Sine:
        // Amplitude 102.4 with a period of 500 packets, and lane l shifted by l/8 of a period:
        // packet 125 on lane 0 targets round(102.4 * sin(π/2)) = 102.
        for (int l = 0; l < 8; ++l)
            target[size_t(l)] = int64_t(std::nearbyint(102.4 * std::sin(2 * M_PI * (double(k) / 500.0 + l / 8.0))));
        break;
    case Wave::Ecg:
    case Wave::EcgCounter:
        // The loaded table repeats every m_ecg.size() packets; an empty table leaves the targets
        // flat.
        if (!m_ecg.empty())
            for (int l = 0; l < 8; ++l)
                target[size_t(l)] = m_ecg[k % m_ecg.size()][size_t(l)];
        if (m_wave == Wave::EcgCounter)
            target[0] = int64_t(k + 1);
        break;
    }
    std::string p(9, '\0');
    // Bit 7 is set on every status byte; the low bits and a one-shot mark are ORed in.
    uint8_t status = 0x80 | lowBits;
    if (auto it = m_marks.find(k); it != m_marks.end()) {
        status |= it->second;
        m_marks.erase(it);
    }
    p[0] = char(status);
    for (int l = 0; l < 8; ++l) {
        // Counter uses fixed codes whatever the target. Other waves pick the code closest to the
        // difference, and m_sent advances by the code's table value, so rounding errors carry into
        // the next packet.
        const uint8_t code =
            m_wave == Wave::Counter ? (l == 0 ? 129 : 128) : encodeDelta(target[size_t(l)] - m_sent[size_t(l)]);
        m_sent[size_t(l)] += codeTable()[code];
        p[size_t(l) + 1] = char(code);
    }
    ++m_packetsSent;
    ++m_streamed;
    (void)last;
    return p;
}

// Packets fall due every 2 ms of stream time and go out in 10 ms batches.
void Simulator::produceStream()
{
    // Produces every packet that has fallen due since the last batch and queues them as one Bytes
    // action.
    if (!m_streaming || m_conn < 0)
        return;
    const int64_t now = nowMs();
    // Batches are at least 10 ms apart, however often the loop wakes.
    if (now - m_lastBatch < 10)
        return;
    m_lastBatch = now;
    // Due packets are elapsed ms times timescale over 2, capped by `limit`. After 100 ms at scale
    // 1.0, 50 are due; with limit 30 production stops at 30 while m_streaming stays true.
    const auto due =
        std::min(m_limit, uint64_t(std::max<double>(0, double(now - m_firstPacketDue) * m_timescale / 2.0)));
    std::string batch;
    while (m_streaming && m_packetsSent < due) {
        if (m_collecting) {
            // With collect 500, the packet with index 499 ends the collection.
            const bool end = m_packetsSent + 1 >= m_collectEnd;
            // New firmware marks collection packets 1 and the last one 3; old firmware leaves the
            // low bits 0.
            batch += packet(end, m_newfw ? (end ? 3 : 1) : 0);
            if (end) {
                stopStream();
                // With `analysis never`, no result is ever due and the state field stays 0.
                if (m_analysisOutcome != "never")
                    m_analysisDue = now + m_analysisMs;
            }
        } else {
            batch += packet(false, 0);
        }
    }
    if (!batch.empty())
        queue({bytes(batch)});
}

// While streaming, the loop wakes every 10 ms, even after `limit` has stopped production.
int64_t Simulator::streamWake() const
{
    if (!m_streaming)
        return -1;
    return m_lastBatch + 10;
}

// Drains the queue in order until the socket would block, a pause starts or the connection ends.
void Simulator::writeConnection()
{
    while (m_conn >= 0 && !m_outgoing.empty()) {
        if (m_pauseUntil && nowMs() < m_pauseUntil)
            return;
        m_pauseUntil = 0;
        Action &a = m_outgoing.front();
        if (a.kind == Action::Pause) {
            // A pause starts when it reaches the front of the queue, not when it was queued.
            m_pauseUntil = nowMs() + a.ms;
            m_outgoing.pop_front();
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
        // With chunking, three random bytes make a 24-bit number taken mod the span. For `chunks 1
        // 3` the span is 3 and each write is 1 to 3 bytes, or fewer at the end of the data.
        size_t want = a.data.size() - m_outOffset;
        if (m_chunked) {
            const size_t span = size_t(m_chunkMax - m_chunkMin + 1);
            const size_t r =
                (size_t(m_random.next()) | size_t(m_random.next()) << 8 | size_t(m_random.next()) << 16) % span;
            want = std::min(want, size_t(m_chunkMin) + r);
        }
        // Sockets use MSG_NOSIGNAL; pty writes rely on main ignoring SIGPIPE.
        const ssize_t n = m_pty ? ::write(m_conn, a.data.data() + m_outOffset, want)
                               : send(m_conn, a.data.data() + m_outOffset, want, MSG_NOSIGNAL);
        if (n < 0) {
            // EAGAIN means the kernel buffer is full; the rest goes at the next POLLOUT.
            if (errno == EAGAIN || errno == EINTR)
                return;
            m_ended = "reset";
            log("end", m_ended);
            closeConnection("write failed");
            return;
        }
        const char *sent = a.data.data() + m_outOffset;
        // The transcript logs the bytes actually written, chunk by chunk.
        if (m_transcript)
            log(">", toHex(std::string(sent, size_t(n))));
        m_tx += size_t(n);
        m_txCrc = crc32Update(m_txCrc, sent, size_t(n));
        m_outOffset += size_t(n);
        if (m_outOffset == a.data.size()) {
            m_outgoing.pop_front();
            m_outOffset = 0;
        }
        // With a chunk delay, every chunk is followed by a pause, and the loop returns so poll
        // sleeps until it ends.
        if (m_chunked && m_chunkMs > 0) {
            m_pauseUntil = nowMs() + m_chunkMs;
            return;
        }
    }
}

namespace {
Reply ok(const std::string &text = "") { return Reply{text.empty() ? "ok" : "ok " + text, std::nullopt}; }
Reply err(const std::string &text) { return Reply{"err " + text, std::nullopt}; }
// The deadline counts from when the command runs.
Reply later(int64_t ms, std::function<std::optional<std::string>()> check, std::function<std::string()> timeout)
{
    return Reply{{}, Pending{std::move(check), std::move(timeout), nowMs() + ms}};
}
std::optional<long long> numberArg(const Args &a, size_t i)
{
    // Quoted tokens are never numbers, so "12" in quotes is rejected.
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

// Maps each command name to a handler. A handler gets the tokens after the name and answers at
// once or with a wait.
void Simulator::registerCommands()
{
    // A failing socket call leaves errno for the error text; on a pty, this publishes a new line
    // if none is connected.
    m_commands["listen"] = [this](const Args &) { return openListener() ? ok() : err(strerror(errno)); };
    // `after` only arms a timer that the next AT.OFF starts; `never` also cancels a timer already
    // running. At most one hour.
    m_commands["poweron"] = [this](const Args &a) -> Reply {
        if (a.size() == 1 && a[0].text == "never") {
            m_powerOnMs = -1;
            m_powerOnDue = -1;
            return ok();
        }
        const auto ms = numberArg(a, 1);
        if (a.size() != 2 || a[0].text != "after" || !ms || *ms < 0 || *ms > 3600000)
            return err("usage: poweron after <ms> | poweron never");
        m_powerOnMs = int(*ms);
        return ok();
    };
    // The socket file stays, so connects are refused rather than not found.
    m_commands["refuse"] = [this](const Args &) {
        closeListener();
        return ok();
    };
    m_commands["hold"] = [this](const Args &a) -> Reply {
        if (!m_tcp)
            return err("hold needs tcp");
        if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
            return err("usage: hold on|off");
        // Turning hold off closes the fillers and restores the normal backlog.
        if (a[0].text == "off") {
            m_holding = false;
            for (int fd : m_fillers)
                close(fd);
            m_fillers.clear();
            if (m_listenFd >= 0)
                listen(m_listenFd, 16);
            return ok();
        }
        if (m_listenFd < 0)
            return err("not listening");
        // run stops polling the listener while holding, so the filler is never accepted.
        m_holding = true;
        // A backlog of 0 holds one connection; ours fills it, so the kernel
        // drops further handshakes and connects hang.
        listen(m_listenFd, 0);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The non-blocking connect completes once the kernel queues it; its port is recorded so
        // acceptOne can close it if it is accepted later.
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
        m_fillerPorts.insert(ntohs(local.sin_port));
        m_fillers.push_back(fd);
        // Answers ok once the filler's connect has completed (it becomes writable), or an error
        // after one second.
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
    m_commands["recorder"] = [this](const Args &a) {
        if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
            return err("usage: recorder on|off");
        m_recorder = a[0].text == "on";
        return ok();
    };
    m_commands["set"] = [this](const Args &a) {
        // Fields 1..8 may be named; field 7 has no name and needs its number.
        static const std::map<std::string, long long> names = {
            {"word", 1}, {"version", 2}, {"firmware", 3}, {"serial", 4}, {"state", 5}, {"slot", 6}, {"model", 8}};
        const auto named = a.empty() ? names.end() : names.find(a[0].text);
        const auto field = named != names.end() ? std::optional<long long>(named->second) : numberArg(a, 0);
        if (!field || *field < 1 || *field > long(m_fields.size()) || a.size() != 2)
            return err("usage: set <field 1..8> <value>");
        if (*field == 1) {
            m_fields[0] = "\"" + a[1].text + "\"";
            return ok(statusLine());
        }
        const auto v = numberArg(a, 1);
        if (!v)
            return err("value must be a number");
        // Fields 2 and 3 are printed as four hex digits: `set version 258` gives 0x0102.
        m_fields[size_t(*field - 1)] = (*field == 2 || *field == 3) ? format("0x%04llX", *v) : std::to_string(*v);
        return ok(statusLine());
    };
    // The first token is the exact line; the rest are joined as answer bytes.
    m_commands["on"] = [this](const Args &a) {
        const auto answer = bytesArg(a, 1, a.size());
        if (a.size() < 2 || !answer)
            return err("usage: on <line> <bytes>");
        m_overrides[a[0].text] = *answer;
        return ok();
    };
    m_commands["send"] = [this](const Args &a) {
        const auto data = bytesArg(a, 0, a.size());
        if (!data)
            return err("usage: send <bytes>");
        if (m_conn < 0)
            return err("no connection");
        queue({bytes(*data)});
        return ok(std::to_string(data->size()));
    };
    // Sends n bytes of the seeded pattern; `checkpat` with the same seed verifies them on the way
    // back.
    m_commands["sendpat"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), seed = numberArg(a, 1);
        if (!n || !seed || *n < 0 || a.size() != 2)
            return err("usage: sendpat <n> <seed>");
        if (m_conn < 0)
            return err("no connection");
        std::string data(size_t(*n), '\0');
        Pattern p{uint64_t(*seed)};
        p.fill(reinterpret_cast<uint8_t *>(data.data()), data.size());
        queue({bytes(std::move(data))});
        return ok(std::to_string(*n));
    };
    m_commands["chunks"] = [this](const Args &a) {
        if (a.size() == 1 && a[0].text == "off") {
            m_chunked = false;
            return ok();
        }
        const auto mn = numberArg(a, 0), mx = numberArg(a, 1);
        // The delay between chunks defaults to 0; chunking then applies to every later write.
        const auto ms = a.size() > 2 ? numberArg(a, 2) : std::optional<long long>(0);
        if (!mn || !mx || !ms || *mn < 1 || *mx < *mn || *ms < 0 || a.size() > 3)
            return err("usage: chunks <min> <max> [<ms>]|off");
        m_chunked = true;
        m_chunkMin = int(*mn);
        m_chunkMax = int(*mx);
        m_chunkMs = int(*ms);
        return ok();
    };
    // Reading stops, and the current socket gets a tiny receive buffer so the peer's writes back
    // up.
    m_commands["stall"] = [this](const Args &) {
        m_stalled = true;
        if (m_conn >= 0) {
            const int small = 1;
            setsockopt(m_conn, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        return ok();
    };
    m_commands["drain"] = [this](const Args &) {
        // Reading resumes, but a receive buffer already shrunk stays small.
        m_stalled = false;
        return ok();
    };
    m_commands["close"] = [this](const Args &) {
        if (m_conn < 0)
            return err("no connection");
        // Queued behind pending output, so what was answered still goes out first.
        queue({Action{Action::Close, {}, 0}});
        return ok();
    };
    m_commands["reset"] = [this](const Args &) {
        if (m_conn < 0)
            return err("no connection");
        // Immediate, dropping whatever is still queued.
        resetConnection();
        return ok();
    };
    m_commands["expect"] = [this](const Args &a) {
        // The last token is the timeout, and the rest are the expected bytes.
        const auto ms = a.empty() ? std::nullopt : numberArg(a, a.size() - 1);
        const auto want = a.size() < 2 ? std::nullopt : bytesArg(a, 0, a.size() - 1);
        if (!ms || !want)
            return err("usage: expect <bytes> <ms>");
        const std::string w = *want;
        return later(
            *ms,
            [this, w]() -> std::optional<std::string> {
                // Only the part that has arrived is compared: a wrong byte fails at once, while a
                // short match waits. Matched bytes are consumed.
                const size_t n = std::min(w.size(), m_unread.size());
                if (m_unread.compare(0, n, w, 0, n) != 0)
                    return "err mismatch got " + toHex(m_unread.substr(0, w.size()));
                if (m_unread.size() < w.size())
                    return std::nullopt;
                m_unread.erase(0, w.size());
                return std::string("ok");
            },
            [this] { return "err timeout got " + toHex(m_unread.substr(0, 256)); });
    };
    m_commands["checkpat"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), seed = numberArg(a, 1), ms = numberArg(a, 2);
        if (!n || !seed || !ms || *n < 0 || a.size() != 3)
            return err("usage: checkpat <n> <seed> <ms>");
        // Shared pointers keep the generator and count across checks, since the closure is copied
        // into Pending.
        auto pattern = std::make_shared<Pattern>(uint64_t(*seed));
        auto checked = std::make_shared<long long>(0);
        const long long total = *n;
        return later(
            *ms,
            [this, pattern, checked, total]() -> std::optional<std::string> {
                size_t i = 0;
                // Checks as many new bytes as have arrived and consumes them; a mismatch reports
                // the byte's index in the whole sequence.
                for (; i < m_unread.size() && *checked < total; ++i, ++*checked) {
                    if (uint8_t(m_unread[i]) != pattern->next()) {
                        m_unread.erase(0, i);
                        return format("err mismatch at %lld", *checked);
                    }
                }
                m_unread.erase(0, i);
                if (*checked == total)
                    return std::string("ok");
                return std::nullopt;
            },
            [checked] { return format("err timeout after %lld", *checked); });
    };
    m_commands["wait"] = [this](const Args &a) {
        const auto ms = numberArg(a, a.size() - 1);
        if (a.size() == 3 && a[0].text == "accept" && ms) {
            const auto k = numberArg(a, 1);
            if (!k)
                return err("usage: wait accept <k> <ms>");
            // Counts every accept since start (pty opens included), not just new ones.
            const long want = long(*k);
            return later(
                *ms,
                [this, want]() -> std::optional<std::string> {
                    if (m_accepts >= want)
                        return format("ok accepts=%ld", m_accepts);
                    return std::nullopt;
                },
                [this] { return format("err timeout accepts=%ld", m_accepts); });
        }
        if (a.size() == 2 && a[0].text == "eof" && ms) {
            return later(
                *ms,
                [this]() -> std::optional<std::string> {
                    // m_ended is cleared by each new connection, so this waits for the current
                    // peer's end.
                    if (!m_ended.empty())
                        return "ok " + m_ended;
                    return std::nullopt;
                },
                [] { return std::string("err timeout"); });
        }
        return err("usage: wait accept <k> <ms> | wait eof <ms>");
    };
    m_commands["streamed"] = [this](const Args &) {
        return ok(format("%llu", (unsigned long long)m_streamed));
    };
    m_commands["stats"] = [this](const Args &) {
        size_t queued = 0;
        for (const Action &a : m_outgoing)
            queued += a.data.size();
        // `queued` counts unsent bytes, leaving out the part of the front action already written.
        return ok(format("accepts=%ld connected=%d rx=%llu tx=%llu rxcrc=%08X txcrc=%08X queued=%zu unread=%zu",
                         m_accepts, m_conn >= 0 ? 1 : 0, m_rx, m_tx, m_rxCrc, m_txCrc, queued - m_outOffset,
                         m_unread.size()));
    };
    // --- The recorder's contents ---
    m_commands["uid"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || a.size() != 1)
            return err("usage: uid <n>");
        m_uid = long(*n);
        return ok();
    };
    m_commands["newfw"] = [this](const Args &a) {
        if (a.size() != 1 || (a[0].text != "on" && a[0].text != "off"))
            return err("usage: newfw on|off");
        m_newfw = a[0].text == "on";
        return ok();
    };
    m_commands["slot"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), st = numberArg(a, 1);
        if (!n || !st || *n < 1 || *n > 9 || a.size() != 3 || a[2].text.size() > 60)
            return err("usage: slot <1..9> <status> <name>");
        m_slots[int(*n)] = {int(*st), a[2].text};
        return ok();
    };
    m_commands["rec"] = [this](const Args &a) -> Reply {
        auto hex = [](const std::string &t) -> std::optional<unsigned long> {
            std::string d = startsWith(t, "0x") ? t.substr(2) : t;
            char *end = nullptr;
            const unsigned long v = strtoul(d.c_str(), &end, 16);
            // The hex helper takes "0x1F" or "1F"; an empty string or trailing junk is rejected.
            if (d.empty() || *end)
                return std::nullopt;
            return v;
        };
        if (a.size() == 1 && a[0].text == "clear") {
            m_recs.clear();
            m_recLast.reset();
            return ok();
        }
        if (!a.empty() && a[0].text == "last" && (a.size() == 2 || a.size() == 3)) {
            const auto flags = hex(a[1].text);
            if (!flags || *flags > 255)
                return err("usage: rec last <flags> [<file>]");
            // Slot 1, with the stamp taken from the local time now.
            m_recLast = Recording{1, packedNow(), uint8_t(*flags), a.size() == 3 ? a[2].text : ""};
            return ok();
        }
        if (!a.empty() && a[0].text == "add" && (a.size() == 4 || a.size() == 5)) {
            const auto slot = numberArg(a, 1);
            const auto stamp = hex(a[2].text), flags = hex(a[3].text);
            if (!slot || !stamp || !flags || *flags > 255 || *stamp > 0xFFFFFFFFul)
                return err("usage: rec add <slot> <stamp> <flags> [<file>]");
            m_recs.push_back(Recording{int(*slot), uint32_t(*stamp), uint8_t(*flags), a.size() == 5 ? a[4].text : ""});
            return ok(std::to_string(m_recs.size()));
        }
        return err("usage: rec add <slot> <stamp> <flags> [<file>] | rec last <flags> [<file>] | rec clear");
    };
    m_commands["received"] = [this](const Args &a) {
        // "received times": each line after the milliseconds since the first.
        const bool times = a.size() == 1 && a[0].text == "times";
        std::string all;
        for (size_t i = 0; i < m_receivedLines.size(); ++i) {
            all += all.empty() ? "" : "|";
            // Times are relative to the first line in this report; the lists are cleared
            // afterwards.
            if (times)
                all += std::to_string(m_receivedTimes[i] - m_receivedTimes[0]) + " ";
            all += m_receivedLines[i];
        }
        m_receivedLines.clear();
        m_receivedTimes.clear();
        return ok(all);
    };
    m_commands["uploads"] = [this](const Args &) {
        // "f.bin size=25000 crc=... cmd=0 runs=2001,3002 end=5004 errors=0 | ..."
        std::string out = format("errors=%ld", m_uploadErrors);
        for (const Upload &u : m_uploads) {
            std::string runs;
            for (int64_t t : u.runs)
                runs += (runs.empty() ? "" : ",") + std::to_string(t);
            // The cmd field is always 0 because runs and end count from the command; end is -1
            // until AT.TRANSFEROK arrives.
            out += format(" | %s size=%zu crc=%08X cmd=0 runs=%s end=%lld errors=%ld", u.name.c_str(), u.bytes.size(),
                          crc32Update(0, u.bytes.data(), u.bytes.size()), runs.c_str(), (long long)u.end, u.errors);
        }
        return ok(out);
    };

    // --- The stream ---
    m_commands["wave"] = [this](const Args &a) {
        if (a.empty())
            return err("usage: wave flat|counter|sine|ecg|ecgcounter [<file>]");
        const std::string w = a[0].text;
        if (w == "flat")
            m_wave = Wave::Flat;
        else if (w == "counter")
            m_wave = Wave::Counter;
        else if (w == "sine")
            m_wave = Wave::Sine;
        else if (w == "ecg" || w == "ecgcounter") {
            // Without a path, the ECG file fixed at build time is used.
            const std::string path = a.size() > 1 ? a[1].text : std::string(RECSIM_ECG_FILE);
            if (!loadEcg(path, m_ecg))
                return err("cannot read " + path);
            m_wave = w == "ecg" ? Wave::Ecg : Wave::EcgCounter;
        } else
            return err("unknown wave " + w);
        return ok();
    };
    m_commands["timescale"] = [this](const Args &a) {
        const double f = a.size() == 1 ? atof(a[0].text.c_str()) : 0;
        if (f <= 0)
            return err("usage: timescale <factor>");
        // Keep the packets already sent: the new scale counts from now.
        const int64_t now = nowMs();
        m_timescale = f;
        // The anchor moves so the packets already sent are exactly due now: 1000 sent at factor 2
        // puts it 1000 ms back, and 1000 * 2 / 2 = 1000.
        m_firstPacketDue = now - int64_t(double(m_packetsSent) * 2.0 / f);
        return ok();
    };
    // The stream goes quiet after packet n of a run, as if the recorder
    // stalled, so that a test knows exactly how many frames came.
    m_commands["limit"] = [this](const Args &a) {
        if (a.size() == 1 && a[0].text == "off") {
            m_limit = UINT64_MAX;
            return ok();
        }
        const auto n = numberArg(a, 0);
        if (!n || *n < 0 || a.size() != 1)
            return err("usage: limit <packets>|off");
        m_limit = uint64_t(*n);
        return ok();
    };
    m_commands["mark"] = [this](const Args &a) {
        const auto frame = numberArg(a, 0), bits = numberArg(a, 1);
        if (!frame || !bits || *frame < 0 || *bits < 0 || *bits > 3)
            return err("usage: mark <frame> <bits 1..3>");
        // The bits go into that packet of the next run's numbering, once.
        m_marks[uint64_t(*frame)] = uint8_t(*bits);
        return ok();
    };
    m_commands["collect"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 1)
            return err("usage: collect <packets>");
        m_collectPackets = uint64_t(*n);
        return ok();
    };
    m_commands["analysis"] = [this](const Args &a) {
        const auto ms = numberArg(a, 0);
        if (a.size() == 1 && a[0].text == "never") {
            m_analysisOutcome = "never";
            return ok();
        }
        if (!ms || *ms < 0 || a.size() > 2 || (a.size() == 2 && a[1].text != "fail"))
            return err("usage: analysis <ms> [fail] | analysis never");
        m_analysisMs = int(*ms);
        // After the collection ends and this many ms pass, `fail` sets state 4 and success sets 7.
        m_analysisOutcome = a.size() == 2 ? "fail" : "ok";
        return ok();
    };
    m_commands["gap"] = [this](const Args &a) {
        const auto ms = numberArg(a, 0);
        if (!ms || *ms < 0)
            return err("usage: gap <ms>");
        // Moving the anchor forward means the gap's packets are never caught up.
        m_firstPacketDue += *ms;   // the packets due meanwhile are simply later
        m_lastBatch = nowMs() + *ms;
        return ok();
    };
    m_commands["burst"] = [this](const Args &a) {
        const double sec = a.size() == 1 ? atof(a[0].text.c_str()) : 0;
        if (sec <= 0)
            return err("usage: burst <seconds>");
        // Stream time moves back by the burst: `burst 2` at scale 1.0 makes 1000 extra packets
        // due. lastBatch 0 lets produceStream send them at once.
        m_firstPacketDue -= int64_t(sec * 1000.0 / m_timescale);
        m_lastBatch = 0;
        produceStream();
        return ok();
    };

    // --- Faults: each for its next occurrence ---
    m_commands["delay"] = [this](const Args &a) {
        const auto ms = numberArg(a, 1);
        if (a.size() != 2 || !ms || *ms < 0)
            return err("usage: delay <cmd> <ms>");
        // Keyed by command prefix; the pause precedes the next matching answer.
        m_delay[a[0].text] = int(*ms);
        return ok();
    };
    m_commands["error"] = [this](const Args &a) {
        if (a.empty() || a.size() > 2 || (a.size() == 2 && a[1].text != "echo"))
            return err("usage: error <cmd> [echo]");
        m_error[a[0].text] = a.size() == 2;
        return ok();
    };
    m_commands["silence"] = [this](const Args &a) {
        if (a.size() != 1)
            return err("usage: silence <cmd>");
        m_silence.insert(a[0].text);
        return ok();
    };
    m_commands["longline"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 1 || *n > 100000)
            return err("usage: longline <n>");
        m_longline = int(*n);
        return ok();
    };
    m_commands["unsolicited"] = [this](const Args &a) {
        if (a.size() != 1)
            return err("usage: unsolicited <text>");
        if (m_conn < 0)
            return err("no connection");
        // Goes out after what is queued, so always between two packets.
        queue({bytes(a[0].text + "\r\n")});
        return ok();
    };
    m_commands["announce"] = [this](const Args &a) {
        if (a.size() != 1 || a[0].text.size() > 16)
            return err("usage: announce <hex8|text>");
        m_announce = a[0].text;
        return ok();
    };
    m_commands["corrupt"] = [this](const Args &a) {
        const auto off = numberArg(a, 0);
        // The XOR value is one byte as tokenBytes reads it; any other length is a usage error.
        const auto x = a.size() == 2 ? tokenBytes(a[1]) : std::nullopt;
        if (!off || *off < 0 || !x || x->size() != 1)
            return err("usage: corrupt <offset> <xor hex byte>");
        m_corrupt = std::make_pair(size_t(*off), uint8_t((*x)[0]));
        return ok();
    };
    m_commands["drop-after"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 0)
            return err("usage: drop-after <n>");
        m_dropAfter = size_t(*n);
        return ok();
    };
    m_commands["quiet"] = [this](const Args &a) {
        const auto n = numberArg(a, 0), ms = numberArg(a, 1);
        if (!n || !ms || *n < 0 || *ms < 0)
            return err("usage: quiet <n> <ms>");
        m_quiet = std::make_pair(size_t(*n), int(*ms));
        return ok();
    };
    m_commands["trailer"] = [this](const Args &a) {
        if (a.size() != 1)
            return err("usage: trailer <text>");
        m_trailer = a[0].text;
        return ok();
    };
    m_commands["clean-gets"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n || *n < 0)
            return err("usage: clean-gets <n>");
        m_cleanGets = long(*n);
        return ok();
    };
    m_commands["noheader"] = [this](const Args &) {
        m_noheader = true;
        return ok();
    };
    m_commands["dir-hangup"] = [this](const Args &) {
        m_dirHangup = true;
        return ok();
    };
    m_commands["dir-count"] = [this](const Args &a) {
        const auto n = numberArg(a, 0);
        if (!n)
            return err("usage: dir-count <n>");
        m_dirCount = long(*n);
        return ok();
    };
    m_commands["pty-drop"] = [this](const Args &) {
        if (!m_pty)
            return err("not a pty");
        // Hangs up the pty and publishes a fresh one under the same link name.
        closeConnection("pty-drop");
        return openPty() ? ok(m_ptyLink) : err(strerror(errno));
    };

    m_commands["legacy"] = [this](const Args &a) { return Reply{m_legacy.command(a), std::nullopt}; };
    m_commands["flash"] = [this](const Args &a) { return Reply{m_legacy.flashCommand(a), std::nullopt}; };

    m_commands["sleep"] = [](const Args &a) {
        const auto ms = numberArg(a, 0);
        if (!ms)
            return err("usage: sleep <ms>");
        // The check never succeeds, so the timeout supplies "ok" after the given time.
        return later(*ms, [] { return std::optional<std::string>(); }, [] { return std::string("ok"); });
    };
}

void Simulator::runCommand(const std::string &line)
{
    // Logged before parsing, so bad lines also show in the transcript.
    log("cmd", line);
    const auto tokens = tokenize(line);
    if (!tokens) {
        writeLine("err bad quoting");
        return;
    }
    // Lines whose first token starts with '#' are comments and get no reply.
    if (tokens->empty() || tokens->front().text[0] == '#')
        return;
    const auto it = m_commands.find(tokens->front().text);
    if (it == m_commands.end() || tokens->front().quoted) {
        writeLine("err unknown command " + tokens->front().text);
        return;
    }
    // Handlers get only the arguments after the command name.
    Reply reply = it->second(Args(tokens->begin() + 1, tokens->end()));
    if (reply.pending)
        m_pending = std::move(reply.pending);
    else
        writeLine(reply.now);
}

std::optional<std::string> Simulator::checkPending()
{
    if (!m_pending)
        return std::nullopt;
    // The check runs first, so a result ready at the deadline wins over the timeout.
    if (auto r = m_pending->check())
        return r;
    if (nowMs() >= m_pending->deadline)
        return m_pending->timeout();
    return std::nullopt;
}

// The single loop: run the queued commands, poll every descriptor with a timeout set by the next
// timer, then handle input, accepts, timers, stream and output.
int Simulator::run()
{
    for (;;) {
        // Commands run one at a time: a waiting one holds back those after it.
        for (;;) {
            // A command still waiting blocks the lines after it, so replies keep input order.
            if (m_pending) {
                if (auto r = checkPending()) {
                    m_pending.reset();
                    writeLine(*r);
                } else {
                    break;
                }
            }
            if (m_stdinLines.empty())
                break;
            const std::string line = m_stdinLines.front();
            m_stdinLines.pop_front();
            runCommand(line);
        }
        // Ends with exit code 0 once input is over, every line has run and no wait remains.
        if (m_stdinEof && m_stdinLines.empty() && !m_pending)
            return 0;

        pollfd fds[3];
        int n = 0, stdinIndex = -1, listenIndex = -1, connIndex = -1;
        if (!m_stdinEof) {
            stdinIndex = n;
            fds[n++] = {STDIN_FILENO, POLLIN, 0};
        }
        // A held listener is not polled, so the filler stays in the backlog.
        if (m_listenFd >= 0 && !m_holding) {
            listenIndex = n;
            fds[n++] = {m_listenFd, POLLIN, 0};
        }
        const int64_t now = nowMs();
        bool paused = m_pauseUntil && now < m_pauseUntil;
        if (m_conn >= 0) {
            // A stalled connection is not polled for input, so unread bytes pile up in the kernel.
            short ev = m_stalled ? 0 : POLLIN;
            if (!m_outgoing.empty() && !paused)
                ev |= POLLOUT;
            if (ev) { // a stalled, hung-up connection must not wake the loop
                connIndex = n;
                fds[n++] = {m_conn, ev, 0};
            }
        }
        int64_t wake = -1;
        auto soonest = [&](int64_t at) { wake = (wake < 0 || at < wake) ? at : wake; };
        if (paused)
            soonest(m_pauseUntil);
        if (const int64_t w = streamWake(); w >= 0)
            soonest(w);
        if (m_analysisDue >= 0)
            soonest(m_analysisDue);
        // With the old link still open, power-on polls no sooner than 20 ms ahead, waiting for the
        // link to close.
        if (m_powerOnDue >= 0)
            soonest(m_conn >= 0 ? std::max(m_powerOnDue, now + 20) : m_powerOnDue);
        if (m_pending)
            soonest(std::min(m_pending->deadline, now + 5)); // waits re-check often
        // -1 makes poll wait with no limit when no timer is set.
        const int timeout = wake < 0 ? -1 : int(std::max<int64_t>(0, wake - now));
        if (poll(fds, nfds_t(n), timeout) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (stdinIndex >= 0 && fds[stdinIndex].revents) {
            char buf[4096];
            const ssize_t r = read(STDIN_FILENO, buf, sizeof buf);
            // A read error also counts as end of input, and a final line without a newline still
            // runs.
            if (r <= 0) {
                m_stdinEof = true;
                if (!m_stdinBuffer.empty())
                    m_stdinLines.push_back(m_stdinBuffer);
            } else {
                m_stdinBuffer.append(buf, size_t(r));
                size_t pos;
                while ((pos = m_stdinBuffer.find('\n')) != std::string::npos) {
                    std::string line = m_stdinBuffer.substr(0, pos);
                    // A CR before the newline is stripped, so CRLF input works too.
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    m_stdinLines.push_back(line);
                    m_stdinBuffer.erase(0, pos + 1);
                }
            }
        }
        if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN))
            acceptOne();
        // The descriptor check skips a connection that acceptOne replaced during this pass.
        if (connIndex >= 0 && m_conn >= 0 && fds[connIndex].fd == m_conn) {
            // Hang-ups and errors are handled by readConnection, which then sees end of file or an
            // error.
            if (fds[connIndex].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!m_stalled)
                    readConnection();
            }
        }
        // Switched on again once the old link is gone: it listens anew.
        if (m_powerOnDue >= 0 && m_conn < 0 && nowMs() >= m_powerOnDue) {
            m_powerOnDue = -1;
            log("power", openListener() ? "on" : "on failed");
        }
        if (m_analysisDue >= 0 && nowMs() >= m_analysisDue) {
            // Field 5, the state: 4 after a failed analysis, 7 after a good one.
            m_fields[4] = m_analysisOutcome == "fail" ? "4" : "7";
            m_analysisDue = -1;
        }
        // New stream packets are queued and then written in the same pass.
        produceStream();
        if (m_conn >= 0)
            writeConnection();
    }
}

} // namespace

} // namespace sirmon::recsim

int main(int argc, char **argv)
{
    // Ignoring SIGPIPE makes writes to a closed pty or standard output return an error instead of
    // ending the process.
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
            // Exit code 2 for bad arguments; 1 when the endpoint cannot be opened.
            return 2;
        }
    }
    sirmon::recsim::Simulator sim;
    if (endpoint.empty() || !sim.start(endpoint, transcript)) {
        // errno comes from the call that failed in start.
        fprintf(stderr, "recsim: cannot listen on '%s': %s\n", endpoint.c_str(), strerror(errno));
        return 1;
    }
    return sim.run();
}
