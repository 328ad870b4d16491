// The ergometer queue's answers reach only their own entry, also when they
// come after the caller stopped waiting or after everything was given up.
// A line in memory stands in for the port so that this runs in the
// sanitizer builds; the pty tests drive the same link end to end.
#include "core/pumpwait.h"
#include "stress/ergolink.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

class MemoryLine : public ErgoLine
{
public:
    bool open(const QString &, int) override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    qint64 write(const QByteArray &bytes) override
    {
        written.push_back(bytes);
        return bytes.size();
    }
    QByteArray read(qint64 maxBytes) override
    {
        const QByteArray out = m_in.left(maxBytes);
        m_in.remove(0, out.size());
        return out;
    }
    qint64 bytesAvailable() const override { return m_in.size(); }
    bool waitForReadyRead(int) override { return !m_in.isEmpty(); }
    void reply(const QByteArray &bytes)
    {
        m_in += bytes;
        onDataReady();
    }
    std::vector<QByteArray> written;

private:
    bool m_open = true;
    QByteArray m_in;
};

} // namespace

TEST(ErgoQueue, AnswersLandOnlyInTheirEntry)
{
    MemoryLine line;
    QTimer timer;
    timer.setInterval(200);
    ErgoLink link(line, timer);
    QObject::connect(&timer, &QTimer::timeout, [&] { link.timerTick(); });
    ErgoTicket rm, bs;
    link.sendErgoCommand("1,RM\r", true, 1, &rm);
    {
        // A caller whose wait ends before the answer; its ticket outlives it.
        int cell = 0;
        link.sendErgoCommand("1,BS\r", true, 2, &bs);
        pumpUntil([&] { return (cell = link.result(bs)) != 0; }, 450);
        EXPECT_EQ(cell, 0);
    }
    ASSERT_EQ(line.written.size(), 3u);   // RM, then BS twice
    line.reply("1,\x06\r");
    EXPECT_EQ(link.result(bs), ErgoLink::Ack);
    EXPECT_EQ(link.result(rm), 0);
    EXPECT_EQ(link.pending(), 0);
    // Answers with nothing pending move and set nothing.
    for (int i = 0; i < 3; ++i)
        line.reply("1,\x06\r");
    EXPECT_EQ(link.head(), 2);
    EXPECT_EQ(link.tail(), 2);
    EXPECT_EQ(link.result(rm), 0);
    // Every entry used and answered in turn: a ticket sees its own answer
    // until its entry is reused, then none.
    std::vector<ErgoTicket> tickets(40);
    for (ErgoTicket &t : tickets) {
        link.sendErgoCommand("1,SP25\r", true, 1, &t);
        line.reply("1,\x06\r");
    }
    for (size_t i = 0; i < tickets.size(); ++i)
        EXPECT_EQ(link.result(tickets[i]), i + ErgoLink::queueSize < tickets.size() ? 0 : ErgoLink::Ack) << i;
    EXPECT_EQ(link.result(bs), 0);
}
