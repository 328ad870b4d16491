// The ergometer's serial link: the queue of commands that wait for an answer
// (resent every 200 ms until answered or given up), direct commands, the
// receive buffer and the reply parsers of the Lode text protocol and the
// Ergoline P10. Runs on the window thread; waits keep events flowing.
#pragma once
#include "stress/ergoport.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class QTimer;

namespace sirmon {

// A queued command's place, valid while its entry has not been reused.
struct ErgoTicket
{
    int index = -1;
    std::uint32_t generation = 0;
    bool valid() const { return index >= 0; }
};

class ErgoLink
{
public:
    static constexpr int queueSize = 16;
    static constexpr int MaxCommandLength = 30;
    static constexpr int BufferSize = 1023;
    static constexpr int Ack = 6;
    // An ergometer answers a command within this or not at all; a reply
    // later than that cannot be told from the answer to a newer command.
    static constexpr int ReplyLimitMs = 1000;

    // `timer`: the 200-ms resend timer; its owner connects its timeout to
    // timerTick(). The link switches it on and off.
    ErgoLink(ErgoLine &port, QTimer &timer);

    // The ergometer kind whose replies are parsed (ErgoType).
    int ergoType = 0;
    ErgoLinkStatus ergoComStatus;
    // Debug lines ("sto:", "out:", "in:" ...); unset: none.
    std::function<void(const QString &)> debugLine;

    ErgoLine &port() { return m_port; }
    // Opens the port anew: nothing the line or the link held from before
    // (late answers to an earlier session) is taken for an answer now.
    bool openPort(const QString &name, int baud);
    // -1 when the port is closed (nothing sent) or for a direct send; the
    // entry's index for a queued one, whose ticket goes to `ticket`. A full
    // queue refuses the command (-1, one log line).
    int sendErgoCommand(const QByteArray &command, bool queued, int maxSends, ErgoTicket *ticket = nullptr);
    // The answer that the ticket's command got: Ack, or 0 (none yet, or the
    // entry was reused).
    int result(const ErgoTicket &ticket) const;
    // Every 200 ms while commands wait: resend the head or give it up.
    void timerTick();
    // The port's data-available event.
    void dataAvailable();
    // How the commands that were still queued when the port was to close ended.
    enum class FlushOutcome
    {
        NothingPending,
        Acknowledged,   // the last one was acknowledged
        GivenUp,        // the last one got no acknowledgement within its sends
        TimedOut,       // commands still waited when the limit passed
    };
    // Before the port closes: waits until every queued command has been
    // answered or has spent its sends, reading and resending itself (also
    // while the program ends and no event loop runs). Bounded by the sends
    // left (200 ms apart) and a margin for a late reply.
    FlushOutcome flushQueue();
    // The text of the last command queued (empty when none).
    QByteArray lastQueued() const;
    // Head and tail to 0, every command text cleared.
    void clearQueue();
    void clearBuffer() { m_fill = 0; }
    int pending() const { return (m_tail - m_head + queueSize) % queueSize; }
    int head() const { return m_head; }
    int tail() const { return m_tail; }

private:
    struct Entry
    {
        QByteArray text;
        int sendCount = 0;
        int maxSends = 0;
        int result = 0;
        std::uint32_t generation = 0;
    };
    // A Lode command written and not answered yet: the entry it was written
    // for (a direct command has none), its reply code, when it went out.
    struct Written
    {
        ErgoTicket entry;
        QByteArray code;
        std::int64_t ms = 0;
    };
    // `entry`: the queue entry written (-1: a direct command).
    void writeCommand(const QByteArray &command, const char *tag, int entry = -1);
    // The Lode's answer `data` is the answer to the oldest command written
    // that takes an answer of its kind (the ergometer answers in turn, so
    // older ones went unanswered); none when no command waits for it.
    std::optional<Written> takeAnswered(const QByteArray &data);
    void debug(const char *tag, const QByteArray &command, bool withTick);
    void handleLine(const QByteArray &line);
    void handleLode(const QByteArray &line);
    void handleP10(const QByteArray &line);
    void advanceHead();
    void resendOrNext(const char *resendTag, const char *nextTag);
    void startTimer();
    void portError(const QString &text);

    ErgoLine &m_port;
    QTimer &m_timer;
    std::mutex m_lock;
    std::array<Entry, queueSize> m_queue{};
    int m_head = 0;
    int m_tail = 0;
    std::array<char, BufferSize> m_buffer{};
    int m_fill = 0;
    std::deque<Written> m_written;
    bool m_receiving = false;
    bool m_fullLogged = false;
    std::int64_t m_lastWriteMs = 0;   // steady clock of the last write
    char m_p10Asked = 0;   // the P10's blood-pressure question awaiting its answer ('O', 'U')
};

// A line for the debug memo: control characters as "0x" and two hex digits.
QString printableErgoText(const QByteArray &bytes);

} // namespace sirmon
