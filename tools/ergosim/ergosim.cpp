// ergosim: a simulated bicycle ergometer on a serial line, for the program's
// tests and for hand use.
//
//   ergosim --pty LINK (--lode ADDR | --p10)
//
// It publishes a pseudo-terminal in raw mode under LINK (a symbolic link to
// the slave) and answers the program's CR-terminated commands as the ergometer
// would: a Lode answers "<addr>,<data>" (ACK for SP, BS, BM, BQ; its state for
// RS; the pedal rate for RM; the blood-pressure fields for BR; nothing for TR),
// a P10 answers "I" with its identification, "D" with "n<rpm>", "O" and "U"
// with the systolic and diastolic pressure in three digits ("O125", "U085";
// 999 while it has none), nothing else.
// Prints "ready <LINK>", then takes one command per line on standard input and
// answers each with one line, "ok ..." or "err <text>":
//   ack <cmd> [n]          the next n (default: every) replies to cmd are ACK
//   nak <cmd> [n]          ... are NAK (0x15)
//   silence <cmd> [n]      the next n (default: every) cmd get no reply; "*" is every command
//   delay <cmd> <ms>       replies to cmd leave after ms
//   reply <cmd> <hex> [n]  the next n (default 1; -1: every) replies to cmd are these bytes (no CR added)
//   bp <sys> <dia> <f3> <flag>   the blood pressure that BR, O and U report
//   rpm <n>                the pedal rate
//   ident <text>           the Lode's RS state or the P10's identification
//   send <hex>             writes the bytes now
//   lf on|off              replies end with CR LF
//   received               every command line so far: "ok <ms>:<hex> ..." (monotonic ms)
//   clear                  forgets the received lines
//   termios                the line settings the program made on the slave
// End of input ends it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

long long nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> unhex(const std::string &text)
{
    if (text.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        char *end = nullptr;
        const std::string pair = text.substr(i, 2);
        const long v = strtol(pair.c_str(), &end, 16);
        if (*end)
            return std::nullopt;
        out += char(v);
    }
    return out;
}

void say(const std::string &line)
{
    const std::string text = line + "\n";
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + off, text.size() - off);
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0)
            off += size_t(n);
    }
}

// How a command is answered: counts of -1 mean "every time".
struct Rule
{
    int ack = 0, nak = 0, silence = 0;
    int delayMs = 0;
    std::optional<std::string> reply;
    int replies = 0;
};

struct Pending
{
    long long due;
    std::string bytes;
};

class Ergometer
{
public:
    Ergometer(std::string link, bool p10, std::string address)
        : m_link(std::move(link)), m_p10(p10), m_address(std::move(address)), m_ident(p10 ? "V1.0" : "7")
    {
    }

    bool open()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return false;
        const char *name = ptsname(m_master);
        if (!name)
            return false;
        // Raw before the program can open it; our own slave descriptor keeps
        // the line up while the program has it closed and lets us read back
        // the settings it made.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave < 0)
            return false;
        termios t{};
        tcgetattr(m_slave, &t);
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        unlink(m_link.c_str());
        return symlink(name, m_link.c_str()) == 0;
    }

    ~Ergometer()
    {
        if (!m_link.empty())
            unlink(m_link.c_str());
    }

    void run()
    {
        say("ready " + m_link);
        std::string input;
        for (;;) {
            int timeout = -1;
            if (!m_pending.empty()) {
                long long soonest = m_pending.front().due;
                for (const Pending &p : m_pending)
                    soonest = std::min(soonest, p.due);
                timeout = int(std::max(0LL, soonest - nowMs()));
            }
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_master, POLLIN, 0}};
            const int r = poll(fds, 2, timeout);
            if (r < 0 && errno != EINTR)
                return;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buf[512];
                const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
                if (n <= 0)
                    return;
                input.append(buf, size_t(n));
                size_t pos;
                while ((pos = input.find('\n')) != std::string::npos) {
                    std::string line = input.substr(0, pos);
                    input.erase(0, pos + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    say(command(line));
                }
            }
            if (fds[1].revents & POLLIN)
                readLine();
            flushDue();
        }
    }

private:
    void readLine()
    {
        char buf[512];
        const ssize_t n = read(m_master, buf, sizeof buf);
        if (n <= 0)
            return;   // EIO while the program has the line closed
        m_line.append(buf, size_t(n));
        size_t pos;
        while ((pos = m_line.find('\r')) != std::string::npos) {
            const std::string cmd = m_line.substr(0, pos);
            m_line.erase(0, pos + 1);
            m_received.push_back({nowMs(), cmd + "\r"});
            answer(cmd);
        }
    }

    // The command's name: the Lode's code after the first comma, the P10's first letter.
    std::string code(const std::string &cmd) const
    {
        if (m_p10)
            return cmd.substr(0, 1);
        const size_t comma = cmd.find(',');
        return comma == std::string::npos ? std::string() : cmd.substr(comma + 1, 2);
    }

    static bool take(int &count)
    {
        if (count == 0)
            return false;
        if (count > 0)
            --count;
        return true;
    }

    void answer(const std::string &cmd)
    {
        const std::string c = code(cmd);
        Rule &all = m_rules["*"];
        Rule &rule = m_rules[c];
        if (take(all.silence) || take(rule.silence))
            return;
        std::string out;
        if (rule.reply && take(rule.replies)) {
            out = *rule.reply;
        } else if (take(rule.nak)) {
            out = lode("\x15");
        } else if (take(rule.ack)) {
            out = lode("\x06");
        } else {
            out = normal(c, cmd);
            if (out.empty())
                return;
        }
        m_pending.push_back({nowMs() + std::max(rule.delayMs, all.delayMs), out});
    }

    static std::string threeDigits(int v)
    {
        char text[16];
        snprintf(text, sizeof text, "%03d", v);
        return text;
    }

    std::string end() const { return m_crlfEndings ? "\r\n" : "\r"; }
    std::string lode(const std::string &data) const { return (m_p10 ? data : m_address + "," + data) + end(); }

    std::string normal(const std::string &c, const std::string &cmd) const
    {
        if (m_p10) {
            if (c == "I")
                return m_ident + end();
            if (c == "D")
                return "n" + std::to_string(m_rpm) + end();
            if (c == "O")
                return "O" + threeDigits(m_systolic) + end();
            if (c == "U")
                return "U" + threeDigits(m_diastolic) + end();
            return {};
        }
        if (cmd.compare(0, m_address.size() + 1, m_address + ",") != 0)
            return {};   // another bus address
        if (c == "SP" || c == "BS" || c == "BM" || c == "BQ")
            return lode("\x06");
        if (c == "RS")
            return lode(m_ident);
        if (c == "RM")
            return lode(std::to_string(m_rpm));
        if (c == "BR")
            return lode(std::to_string(m_systolic) + "," + std::to_string(m_diastolic) + ","
                        + std::to_string(m_thirdBpField) + "," + std::to_string(m_flag));
        return {};
    }

    void flushDue()
    {
        const long long now = nowMs();
        for (size_t i = 0; i < m_pending.size();) {
            if (m_pending[i].due <= now) {
                writeBytes(m_pending[i].bytes);
                m_pending.erase(m_pending.begin() + long(i));
            } else {
                ++i;
            }
        }
    }

    void writeBytes(const std::string &bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = write(m_master, bytes.data() + off, bytes.size() - off);
            if (n > 0)
                off += size_t(n);
            else if (errno == EAGAIN || errno == EINTR)
                usleep(1000);
            else
                return;
        }
    }

    std::string termiosText() const
    {
        termios t{};
        if (tcgetattr(m_slave, &t) != 0)
            return "err tcgetattr";
        const speed_t s = cfgetospeed(&t);
        const char *speed = s == B4800 ? "4800" : s == B9600 ? "9600" : s == B38400 ? "38400" : "other";
        std::ostringstream o;
        o << "ok speed=" << speed << " CS8=" << ((t.c_cflag & CSIZE) == CS8) << " PARENB=" << !!(t.c_cflag & PARENB)
          << " CSTOPB=" << !!(t.c_cflag & CSTOPB) << " CRTSCTS=" << !!(t.c_cflag & CRTSCTS)
          << " IXON=" << !!(t.c_iflag & IXON) << " ICRNL=" << !!(t.c_iflag & ICRNL)
          << " ICANON=" << !!(t.c_lflag & ICANON) << " OPOST=" << !!(t.c_oflag & OPOST);
        return o.str();
    }

    std::string command(const std::string &line)
    {
        std::istringstream in(line);
        std::vector<std::string> a;
        for (std::string w; in >> w;)
            a.push_back(w);
        if (a.empty())
            return "err empty";
        auto number = [&](size_t i, int fallback) -> std::optional<int> {
            if (i >= a.size())
                return fallback;
            char *end = nullptr;
            const long v = strtol(a[i].c_str(), &end, 10);
            if (*end)
                return std::nullopt;
            return int(v);
        };
        const std::string &w = a[0];
        if ((w == "ack" || w == "nak" || w == "silence") && (a.size() == 2 || a.size() == 3)) {
            const auto n = number(2, -1);
            if (!n)
                return "err count";
            Rule &r = m_rules[a[1]];
            (w == "ack" ? r.ack : w == "nak" ? r.nak : r.silence) = *n;
            return "ok";
        }
        if (w == "delay" && a.size() == 3) {
            const auto n = number(2, 0);
            if (!n)
                return "err ms";
            m_rules[a[1]].delayMs = *n;
            return "ok";
        }
        if (w == "reply" && (a.size() == 3 || a.size() == 4)) {
            const auto bytes = unhex(a[2]);
            if (!bytes)
                return "err hex";
            const auto n = number(3, 1);
            if (!n)
                return "err count";
            m_rules[a[1]].reply = *bytes;
            m_rules[a[1]].replies = *n;
            return "ok";
        }
        if (w == "send" && a.size() == 2) {
            const auto bytes = unhex(a[1]);
            if (!bytes)
                return "err hex";
            writeBytes(*bytes);
            return "ok";
        }
        if (w == "bp" && a.size() == 5) {
            const auto s = number(1, 0), d = number(2, 0), f = number(3, 0), g = number(4, 0);
            if (!s || !d || !f || !g)
                return "err numbers";
            m_systolic = *s, m_diastolic = *d, m_thirdBpField = *f, m_flag = *g;
            return "ok";
        }
        if (w == "rpm" && a.size() == 2) {
            const auto n = number(1, 0);
            if (!n)
                return "err number";
            m_rpm = *n;
            return "ok";
        }
        if (w == "ident" && a.size() == 2) {
            m_ident = a[1];
            return "ok";
        }
        if (w == "lf" && a.size() == 2) {
            m_crlfEndings = a[1] == "on";
            return "ok";
        }
        if (w == "received") {
            std::string out = "ok";
            for (const auto &[ms, bytes] : m_received)
                out += " " + std::to_string(ms) + ":" + hex(bytes);
            return out;
        }
        if (w == "clear") {
            m_received.clear();
            return "ok";
        }
        if (w == "termios")
            return termiosText();
        return "err unknown command";
    }

    std::string m_link;
    bool m_p10;
    std::string m_address;
    std::string m_ident;
    int m_master = -1, m_slave = -1;
    std::string m_line;
    std::vector<std::pair<long long, std::string>> m_received;
    std::map<std::string, Rule> m_rules;
    std::vector<Pending> m_pending;
    int m_systolic = 120, m_diastolic = 80, m_thirdBpField = 0, m_flag = 1, m_rpm = 60;
    bool m_crlfEndings = false;
};

} // namespace

int main(int argc, char **argv)
{
    std::string link, address;
    bool p10 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pty" && i + 1 < argc)
            link = argv[++i];
        else if (a == "--lode" && i + 1 < argc)
            address = argv[++i];
        else if (a == "--p10")
            p10 = true;
        else {
            fprintf(stderr, "usage: ergosim --pty LINK (--lode ADDR | --p10)\n");
            return 2;
        }
    }
    if (link.empty() || (address.empty() == !p10)) {
        fprintf(stderr, "usage: ergosim --pty LINK (--lode ADDR | --p10)\n");
        return 2;
    }
    Ergometer e(link, p10, address);
    if (!e.open()) {
        say("err cannot publish " + link);
        return 1;
    }
    e.run();
    return 0;
}
