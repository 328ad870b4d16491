// The simulated ergometer as a child process on a pty, driven by its command
// lines, and what it received, parsed.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace ergotest {

// CLOCK_MONOTONIC in ms, the clock of ergosim's "received" times.
std::int64_t monotonicMs();

struct Received
{
    std::int64_t ms;
    QByteArray bytes;   // with its CR
};

class Ergosim
{
public:
    // `mode` "--lode 1" or "--p10"; the line is published as `link`.
    Ergosim(const QString &link, const std::string &mode);
    ~Ergosim();
    Ergosim(const Ergosim &) = delete;
    Ergosim &operator=(const Ergosim &) = delete;

    std::string cmd(const std::string &line, int limitMs = 10000);
    std::vector<Received> received();
    // Only the command texts, without their CR.
    std::vector<QByteArray> commands();
    const QString &link() const { return m_link; }

private:
    std::string readLine(int limitMs);
    QString m_link;
    int m_pid = -1, m_in = -1, m_out = -1;
    std::string m_buffer;
};

} // namespace ergotest
