#include "stress/ergolink.h"

#include "core/debuglog.h"
#include "core/pumpwait.h"
#include "recorder/recorderstatus.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>

namespace sirmon {

namespace {

// A whole non-negative or negative decimal number, or nothing.
bool toNumber(const QByteArray &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// The Lode command's reply code: the two characters after its first comma.
QByteArray replyCode(const QByteArray &command)
{
    const int comma = command.indexOf(',');
    return comma < 0 ? QByteArray() : command.mid(comma + 1, 2);
}

// The Lode's data of a reply: the text after its first comma, at most 100
// characters.
QByteArray lodeData(const QByteArray &line)
{
    const int comma = line.indexOf(',');
    return (comma < 0 ? line : line.mid(comma + 1)).left(100);
}

// What a Lode answers to a command: an acknowledgement (or a refusal) of a
// setting, a number (state, pedal rate), the blood-pressure fields, or
// nothing (TR).
enum class LodeAnswer { None, Ack, Number, Fields };

LodeAnswer answerTo(const QByteArray &code)
{
    if (code == "SP" || code == "BS" || code == "BM" || code == "BQ")
        return LodeAnswer::Ack;
    if (code == "RM" || code == "RS")
        return LodeAnswer::Number;
    if (code == "BR")
        return LodeAnswer::Fields;
    return LodeAnswer::None;
}

LodeAnswer kindOf(const QByteArray &data)
{
    int v = 0;
    if (toNumber(data, v))
        return LodeAnswer::Number;
    if (data.count(',') >= 3)
        return LodeAnswer::Fields;
    return LodeAnswer::Ack;   // an ACK, or a refusal in any other form
}

} // namespace

QString printableErgoText(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out += QStringLiteral("0x") + QString::asprintf("%02X", unsigned(u));
        else
            out += QChar::fromLatin1(c);
    }
    return out;
}

ErgoLink::ErgoLink(ErgoLine &port, QTimer &timer) : m_port(port), m_timer(timer)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_port.onDataReady = [this] { dataAvailable(); };
    m_port.onError = [this](const QString &text) { portError(text); };
}

void ErgoLink::debug(const char *tag, const QByteArray &text, bool withTick)
{
    if (!debugLine)
        return;
    QString line = QString::fromLatin1(tag) + printableErgoText(text);
    if (qstrcmp(tag, "in:") != 0)
        line += QLatin1Char(' ') + QString::number(m_head) + QLatin1Char(' ') + QString::number(m_tail);
    if (withTick)
        line += QLatin1Char(' ') + QString::number(steadyTickMs());
    debugLine(line);
}

void ErgoLink::writeCommand(const QByteArray &command, const char *tag, int entry)
{
    debug(tag, command, true);
    m_lastWriteMs = steadyTickMs();
    if (!m_port.isOpen())
        return;
    m_port.write(command);
    // Every Lode answer looks alike ("1,ACK"): which command it answers is
    // known only from what was written and in which order.
    if (ergoType != 0 && ergoType != 1)
        return;
    const QByteArray code = replyCode(command);
    if (answerTo(code) == LodeAnswer::None)
        return;
    while (!m_written.empty() && m_lastWriteMs - m_written.front().ms > ReplyLimitMs)
        m_written.pop_front();
    const ErgoTicket written = entry >= 0 ? ErgoTicket{entry, m_queue[size_t(entry)].generation} : ErgoTicket{};
    m_written.push_back({written, code, m_lastWriteMs});
}

std::optional<ErgoLink::Written> ErgoLink::takeAnswered(const QByteArray &data)
{
    const std::int64_t now = steadyTickMs();
    while (!m_written.empty() && now - m_written.front().ms > ReplyLimitMs)
        m_written.pop_front();
    const LodeAnswer kind = kindOf(data);
    const auto answered = std::find_if(m_written.begin(), m_written.end(),
                                       [&](const Written &w) { return answerTo(w.code) == kind; });
    if (answered == m_written.end())
        return std::nullopt;
    const Written w = *answered;
    m_written.erase(m_written.begin(), answered + 1);
    return w;
}

bool ErgoLink::openPort(const QString &name, int baud)
{
    if (!m_port.open(name, baud))
        return false;
    m_fill = 0;
    m_written.clear();
    m_p10Asked = 0;
    return true;
}

void ErgoLink::startTimer()
{
    // Enabling a running timer leaves its count alone.
    if (!m_timer.isActive())
        m_timer.start();
}

int ErgoLink::sendErgoCommand(const QByteArray &command, bool queued, int maxSends, ErgoTicket *ticket)
{
    if (ticket)
        *ticket = {};
    if (!m_port.isOpen())
        return -1;
    if (!queued) {
        // The P10's blood-pressure questions are direct: their answers are
        // taken only while one is asked.
        if (ergoType == 4 && (command.startsWith('O') || command.startsWith('U')))
            m_p10Asked = command.at(0);
        writeCommand(command, "jout:");
        pumpFor(40);
        return -1;
    }
    int index;
    bool written = false;
    {
        std::lock_guard lock(m_lock);
        if (pending() >= queueSize - 1) {
            // Overwriting the oldest would make the queue look empty.
            if (!m_fullLogged)
                writeDebugLog(QStringLiteral("ergo queue full"), 0);
            m_fullLogged = true;
            return -1;
        }
        m_fullLogged = false;
        const bool wasEmpty = pending() == 0;
        index = m_tail;
        Entry &e = m_queue[size_t(index)];
        e.text = command.left(MaxCommandLength);
        e.sendCount = 0;
        e.maxSends = maxSends;
        e.result = 0;
        ++e.generation;
        if (ticket)
            *ticket = {index, e.generation};
        m_tail = (m_tail + 1) % queueSize;
        debug("sto:", e.text, false);
        if (wasEmpty) {
            e.sendCount = 1;
            writeCommand(e.text, "out:", index);
            written = true;
        }
    }
    // The resend count runs from the write, not from the end of the pause after it.
    startTimer();
    if (written)
        pumpFor(40);
    return index;
}

int ErgoLink::result(const ErgoTicket &ticket) const
{
    if (!ticket.valid() || ticket.index >= queueSize)
        return 0;
    const Entry &e = m_queue[size_t(ticket.index)];
    return e.generation == ticket.generation ? e.result : 0;
}

QByteArray ErgoLink::lastQueued() const
{
    return m_queue[size_t((m_tail + queueSize - 1) % queueSize)].text;
}

ErgoLink::FlushOutcome ErgoLink::flushQueue()
{
    if (pending() == 0 || !m_port.isOpen())
        return FlushOutcome::NothingPending;
    const int lastIndex = (m_tail + queueSize - 1) % queueSize;
    const ErgoTicket last{lastIndex, m_queue[size_t(lastIndex)].generation};
    // Every pending command is given up once its sends are spent, so the
    // queue is empty by then whatever the ergometer answers.
    int sendsLeft = 0;
    for (int i = m_head; i != m_tail; i = (i + 1) % queueSize) {
        const Entry &e = m_queue[size_t(i)];
        sendsLeft += std::max(1, e.maxSends - (i == m_head ? e.sendCount - 1 : 0));
    }
    constexpr int ResendMs = 200;
    constexpr int LateReplyMs = 1000;
    // The port is read and the head resent here, not by the event loop: a
    // program that the session is ending has no loop left to run, and its
    // final 0 W must still reach the ergometer and be answered.
    m_timer.stop();
    const QDeadlineTimer deadline(sendsLeft * ResendMs + LateReplyMs);
    while (pending() > 0 && m_port.isOpen() && !deadline.hasExpired()) {
        const std::int64_t untilResend = m_lastWriteMs + ResendMs - steadyTickMs();
        if (untilResend <= 0) {
            timerTick();
            continue;
        }
        if (m_port.waitForReadyRead(int(std::min<std::int64_t>(untilResend, deadline.remainingTime()))))
            dataAvailable();
    }
    m_timer.stop();
    if (pending() > 0)
        return FlushOutcome::TimedOut;   // out of time, or the port failed meanwhile
    return result(last) == Ack ? FlushOutcome::Acknowledged : FlushOutcome::GivenUp;
}

void ErgoLink::clearQueue()
{
    std::lock_guard lock(m_lock);
    m_head = m_tail = 0;
    for (Entry &e : m_queue) {
        e.text.clear();
        e.sendCount = e.maxSends = e.result = 0;
        ++e.generation;   // a ticket of before answers nothing
    }
}

void ErgoLink::resendOrNext(const char *resendTag, const char *nextTag)
{
    Entry &h = m_queue[size_t(m_head)];
    if (h.sendCount < h.maxSends) {
        ++h.sendCount;
        writeCommand(h.text, resendTag, m_head);
        return;
    }
    m_head = (m_head + 1) % queueSize;
    if (pending() > 0) {
        Entry &n = m_queue[size_t(m_head)];
        n.sendCount = 1;
        writeCommand(n.text, nextTag, m_head);
    }
}

void ErgoLink::timerTick()
{
    if (pending() == 0) {
        m_timer.stop();
        return;
    }
    resendOrNext("toutr:", "toutn:");
}

void ErgoLink::portError(const QString &text)
{
    writeDebugLog(QStringLiteral("ergometer port: ") + text + QStringLiteral(", closed"), 0);
    m_port.close();
}

void ErgoLink::dataAvailable()
{
    // A reply handled inside a wait of ours reads its bytes after it.
    if (m_receiving)
        return;
    m_receiving = true;
    while (m_port.isOpen() && m_port.bytesAvailable() > 0) {
        if (m_fill >= BufferSize)
            m_fill = 0;   // no CR in a whole buffer: the text is dropped
        const QByteArray bytes = m_port.read(BufferSize - m_fill);
        if (bytes.isEmpty())
            break;
        std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + m_fill);
        m_fill += int(bytes.size());
        for (;;) {
            const char *begin = m_buffer.data();
            const char *cr = std::find(begin, begin + m_fill, '\r');
            if (cr == begin + m_fill)
                break;
            const QByteArray line(begin, int(cr - begin));
            const int used = int(cr - begin) + 1;
            std::copy(begin + used, begin + m_fill, m_buffer.begin());
            m_fill -= used;
            debug("in:", line, false);
            handleLine(line);
        }
    }
    m_receiving = false;
}

void ErgoLink::advanceHead()
{
    if (pending() > 0)
        m_head = (m_head + 1) % queueSize;
}

void ErgoLink::handleLine(const QByteArray &line)
{
    if (ergoType == 0 || ergoType == 1) {
        // Only the answer to the waiting command's own write moves it: a late
        // answer to a command answered or given up before, or to a direct
        // one, would otherwise pass for the answer to the next.
        const std::optional<Written> w = takeAnswered(lodeData(line));
        const Entry &h = m_queue[size_t(m_head)];
        if (!w || !w->entry.valid() || pending() == 0 || w->entry.index != m_head
            || w->entry.generation != h.generation) {
            if (!w || w->entry.valid())
                writeDebugLog(QStringLiteral("ergometer: answer to no waiting command ignored: ")
                                  + printableErgoText(line), 1);
            return;
        }
        m_timer.stop();
        handleLode(line);
    } else {
        m_timer.stop();
        if (ergoType == 4)
            handleP10(line);
    }
    // Common step: an answered command lets the next go at once, an
    // unaccepted one is written again or given up.
    if (pending() > 0) {
        resendOrNext("outr:", "outn:");
        m_timer.start();
    }
}

void ErgoLink::handleLode(const QByteArray &line)
{
    // The answer to the head's own write.
    Entry &h = m_queue[size_t(m_head)];
    const QByteArray code = replyCode(h.text);
    const QByteArray data = lodeData(line);
    ErgoLinkStatus &s = ergoComStatus;
    if (code == "SP" || code == "BS" || code == "BM" || code == "BQ") {
        if (!data.isEmpty() && data.at(0) == char(Ack)) {
            h.result = Ack;   // the caller reads it through its ticket
            advanceHead();
        }
    } else if (code == "RM") {
        int v = -1;
        if (toNumber(data, v) && v >= 0) {
            s.rpm = v;
            s.rpmAge = 0;
        }
        advanceHead();
    } else if (code == "RS") {
        int v = -1;
        if (toNumber(data, v) && v >= 0)
            s.id = QString::fromLatin1(data);
        advanceHead();
    } else if (code == "BR") {
        const QList<QByteArray> f = data.split(',');
        int sys = -1, dia = -1, f3 = -1;
        const bool numbers = f.size() >= 4 && toNumber(f[0], sys) && toNumber(f[1], dia) && toNumber(f[2], f3);
        const QByteArray flag = f.size() >= 4 ? f[3] : QByteArray();
        if (flag == "1" && numbers && sys >= 0 && dia >= 0 && f3 >= 0) {
            s.systolic = sys;
            s.diastolic = dia;
            s.bpStale = false;
        } else if (flag == "0" && s.bpStale) {
            s.systolic = s.diastolic = -1;
        }
        advanceHead();
    }
}

void ErgoLink::handleP10(const QByteArray &line)
{
    ErgoLinkStatus &s = ergoComStatus;
    const bool waiting = pending() > 0;
    char x = waiting && !m_queue[size_t(m_head)].text.isEmpty() ? m_queue[size_t(m_head)].text.at(0) : ' ';
    const char first = line.isEmpty() ? ' ' : line.at(0);
    if (x == ' ') {
        x = first;
    } else if (!line.isEmpty() && x != 'I') {
        if (first == 'O')
            x = 'O';
        else if (first == 'U')
            x = 'U';
        else if (first == 'n')
            x = 'D';
    }
    auto numberAfter = [&](int fallback) {
        int v = fallback;
        if (!toNumber(line.mid(1), v))
            v = fallback;
        return v;
    };
    if ((x == 'D' || x == 'n') && first == 'n') {
        const int v = numberAfter(-1);
        if (v >= 0) {
            s.rpm = v;
            s.rpmAge = 0;
        }
        advanceHead();
    } else if (x == 'I') {
        s.id = QString::fromLatin1(line);
        std::lock_guard lock(m_lock);
        advanceHead();
    } else if ((x == 'O' || x == 'U') && first == x && m_p10Asked != x) {
        writeDebugLog(QStringLiteral("ergometer: blood pressure nobody asked for ignored: ") + printableErgoText(line),
                      0);
    } else if (x == 'O' && first == 'O') {
        m_p10Asked = 0;
        const int v = numberAfter(999);
        advanceHead();
        if (v != 999) {
            s.systolic = v;
            sendErgoCommand("U\r", false, 1);
        }
    } else if (x == 'U' && first == 'U') {
        m_p10Asked = 0;
        const int v = numberAfter(999);
        if (v != 999)
            s.diastolic = v;
        advanceHead();
    }
}

} // namespace sirmon
