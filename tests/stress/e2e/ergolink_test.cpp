// The ergometer's serial link end to end: the program's port on a pty that the
// simulated ergometer publishes, the command queue with its resends, the Lode
// and P10 parsers, and the connection of each ergometer kind.
#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "stress/ergobplink.h"
#include "stress/ergocontrol.h"
#include "stress/ergolink.h"
#include "stress/qt/qtergoport.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/support/waitedtimes.h"

#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace sirmon;
using ergotest::monotonicMs;

namespace {

class ErgoLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        ErgoId = 1;
        timer.setInterval(200);
        QObject::connect(&timer, &QTimer::timeout, [this] { link.timerTick(); });
        link.debugLine = [this](const QString &l) { memo << l; };
        ctl.devicePath = tmp.path() + QStringLiteral("/ttyErgo");
        previous = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back({monotonicMs(), r.text});
            return int(DialogResult::Ok);
        });
    }
    void TearDown() override
    {
        port.close();
        setDialogHandler(previous);
    }
    // The simulator of `mode` and ErgoType `type`.
    void start(int type, const std::string &mode)
    {
        ErgoType = type;
        link.ergoType = type;
        sim = std::make_unique<ergotest::Ergosim>(ctl.devicePath, mode);
    }
    bool openLine(int baud = 9600) { return port.open(ctl.devicePath, baud); }
    std::string cmd(const std::string &c) { return sim->cmd(c); }
    // Received command texts (without CR) and their times from `t0`.
    std::vector<std::pair<QByteArray, std::int64_t>> sent(std::int64_t t0)
    {
        std::vector<std::pair<QByteArray, std::int64_t>> out;
        for (const auto &r : sim->received())
            out.push_back({r.bytes.chopped(1), r.ms - t0});
        return out;
    }
    std::vector<QByteArray> texts()
    {
        return sim->commands();
    }
    ErgoTicket queue(const QByteArray &c, int sends)
    {
        ErgoTicket t;
        link.sendErgoCommand(c, true, sends, &t);
        return t;
    }

    QTemporaryDir tmp;
    QSerialPort serial;
    QtErgoPort port{&serial};
    QTimer timer;
    ErgoLink link{port, timer};
    ErgoControl ctl{link, nullptr, {}};
    std::unique_ptr<ergotest::Ergosim> sim;
    QStringList memo;
    std::vector<std::pair<std::int64_t, QString>> dialogs;
    DialogHandler previous;
};

} // namespace

// A silent Lode: the identification three times 200 ms apart, then 157 at 450 ms.
TEST_F(ErgoLinkTest, SilentLodeFailsAfterThreeAsks)
{
    start(0, "--lode 1");
    ASSERT_EQ(cmd("silence *"), "ok");
    const std::int64_t t0 = monotonicMs();
    EXPECT_FALSE(ctl.connectErgometer());
    const auto s = sent(t0);
    ASSERT_EQ(s.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].first, "1,RS");
        EXPECT_TRUE(testtiming::onSchedule(s[i].second, 200 * std::int64_t(i))) << i;
    }
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].second, MessageTable[MessageId::ErgometerNotConnected]);
    EXPECT_EQ(dialogs[0].second, QStringLiteral("Ergométer nincs csatlakoztatva!"));
    EXPECT_TRUE(testtiming::onSchedule(dialogs[0].first - t0, 450));
    EXPECT_FALSE(port.isOpen());
    // Nothing is written to the closed line afterwards.
    pumpFor(500);
    EXPECT_EQ(sent(t0).size(), 3u);
    EXPECT_EQ(link.pending(), 0);
}

// An answering Lode at both speeds: TR and BM twice each, 150 ms apart; the
// line raw 8N1 without flow control.
TEST_F(ErgoLinkTest, AnsweringLodeIsPreparedAtItsSpeed)
{
    for (const auto &[type, speed] : {std::pair{0, "9600"}, std::pair{1, "38400"}}) {
        SCOPED_TRACE(type);
        start(type, "--lode 1");
        const std::int64_t t0 = monotonicMs();
        EXPECT_TRUE(ctl.connectErgometer());
        EXPECT_TRUE(dialogs.empty());
        auto s = sent(t0);
        // A loaded machine may answer the first ask after its resend.
        while (s.size() > 5 && s[1].first == "1,RS")
            s.erase(s.begin());
        ASSERT_EQ(s.size(), 5u);
        const char *want[] = {"1,RS", "1,TR", "1,TR", "1,BM", "1,BM"};
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(s[i].first, want[i]) << i;
        EXPECT_LE(s[1].second - s[0].second, 100);
        for (size_t i = 2; i < 5; ++i)
            EXPECT_GE(s[i].second - s[i - 1].second, 150) << i;
        EXPECT_EQ(cmd("termios"), std::string("ok speed=") + speed
                                      + " CS8=1 PARENB=0 CSTOPB=0 CRTSCTS=0 IXON=0 ICRNL=0 ICANON=0 OPOST=0");
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(link.ergoComStatus.id, QStringLiteral("7"));
        port.close();
        sim.reset();
    }
}

TEST_F(ErgoLinkTest, LodeWithANegativeStateIsNotFound)
{
    start(0, "--lode 1");
    ASSERT_EQ(cmd("ident -1"), "ok");
    EXPECT_FALSE(ctl.connectErgometer());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].second, MessageTable[MessageId::ErgometerNotConnected]);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(texts(), std::vector<QByteArray>{"1,RS"});
}

// The P10: an identification with a V prepares it, another is refused.
TEST_F(ErgoLinkTest, P10ConnectsOnlyWithAVersion)
{
    start(4, "--p10");
    EXPECT_TRUE(ctl.connectErgometer());
    EXPECT_EQ(texts(), (std::vector<QByteArray>{"I", "F", "F", "A000", "A000", "L000", "L000", "W000", "W000", "s",
                                                 "s"}));
    EXPECT_EQ(cmd("termios"), "ok speed=4800 CS8=1 PARENB=0 CSTOPB=0 CRTSCTS=0 IXON=0 ICRNL=0 ICANON=0 OPOST=0");
    EXPECT_TRUE(dialogs.empty());
    ASSERT_EQ(cmd("clear"), "ok");
    ASSERT_EQ(cmd("ident ERR"), "ok");
    EXPECT_FALSE(ctl.connectErgometer());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].second, MessageTable[MessageId::ErgometerNotConnected]);
    EXPECT_EQ(texts(), std::vector<QByteArray>{"I"});
}

// Kinds without a data link, or without a ready output module: no port, nothing sent.
TEST_F(ErgoLinkTest, KindsWithoutALink)
{
    start(2, "--lode 1");
    for (int type : {2, 3}) {
        ErgoType = type;
        EXPECT_FALSE(ctl.connectErgometer()) << type;
        EXPECT_FALSE(port.isOpen());
        ctl.setErgometerLoad(100);
        ctl.pollErgometer();
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(texts().empty());
    // X1 without any module.
    ErgoType = 5;
    EXPECT_FALSE(ctl.connectErgometer());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].second, MessageTable[MessageId::ErgometerNotConnected]);
}

// Two queued commands against a silent ergometer: each written up to its
// count, 200 ms apart, the second only after the first is given up.
TEST_F(ErgoLinkTest, QueueResendsThenGivesUp)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("silence *"), "ok");
    const std::int64_t t0 = monotonicMs();
    queue("1,SP50\r", 2);
    queue("1,RM\r", 1);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 2000));
    const std::int64_t emptied = monotonicMs() - t0;
    ASSERT_TRUE(pumpUntil([this] { return !timer.isActive(); }, 2000));
    const std::int64_t stopped = monotonicMs() - t0;
    const auto s = sent(t0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].first, "1,SP50");
    EXPECT_EQ(s[1].first, "1,SP50");
    EXPECT_EQ(s[2].first, "1,RM");
    EXPECT_TRUE(testtiming::onSchedule(s[0].second, 0));
    EXPECT_TRUE(testtiming::onSchedule(s[1].second, 200));
    EXPECT_TRUE(testtiming::onSchedule(s[2].second, 400));
    EXPECT_TRUE(testtiming::onSchedule(emptied, 600));
    EXPECT_TRUE(testtiming::onSchedule(stopped, 800));
}

// A refused load is written again at once; the accepted one lets the next go.
TEST_F(ErgoLinkTest, NakResendsAckMovesOn)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("nak SP 1"), "ok");
    ASSERT_EQ(cmd("silence RM"), "ok");
    // A tick far off: what comes before it came of the answers alone.
    timer.setInterval(5000);
    const std::int64_t t0 = monotonicMs();
    const ErgoTicket sp = queue("1,SP50\r", 2);
    queue("1,RM\r", 1);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 20000));
    const auto s = sent(t0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].first, "1,SP50");
    EXPECT_EQ(s[1].first, "1,SP50");
    EXPECT_EQ(s[2].first, "1,RM");
    EXPECT_LT(s[1].second - s[0].second, 2500);   // right after the NAK, not at the tick
    EXPECT_LT(s[2].second - s[1].second, 2500);   // right after the ACK
    EXPECT_EQ(link.result(sp), ErgoLink::Ack);
}

// The flush before the port closes while the program ends (the session's
// close signal ends every wait and no event loop runs): the queued commands
// still go out one after the other, a refused one is resent, and a silent
// ergometer is given up within the bound of their sends.
TEST_F(ErgoLinkTest, FlushWhileTheProgramEndsSendsEveryCommandInTurn)
{
    struct Case
    {
        const char *name;
        const char *fault;
        ErgoLink::FlushOutcome outcome;
        std::vector<QByteArray> received;
    };
    const Case cases[] = {
        {"answering", nullptr, ErgoLink::FlushOutcome::Acknowledged, {"1,BQ", "1,SP75", "1,SP0"}},
        {"one refusal", "nak SP 1", ErgoLink::FlushOutcome::Acknowledged, {"1,BQ", "1,SP75", "1,SP75", "1,SP0"}},
        {"silent", "silence *", ErgoLink::FlushOutcome::GivenUp, {"1,BQ", "1,SP75", "1,SP75", "1,SP0", "1,SP0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(0, "--lode 1");
        ASSERT_TRUE(openLine());
        if (c.fault) {
            ASSERT_EQ(cmd(c.fault), "ok");
        }
        // As a test's stop queues them while the program ends: only the
        // first is written, the pause after it returns at once.
        endAllWaits();
        queue("1,BQ\r", 1);
        queue("1,SP75\r", 2);
        queue("1,SP0\r", 2);
        ASSERT_GT(link.pending(), 1);
        const std::int64_t t0 = monotonicMs();
        const ErgoLink::FlushOutcome outcome = link.flushQueue();
        const std::int64_t took = monotonicMs() - t0;
        resumeWaits();
        EXPECT_EQ(int(outcome), int(c.outcome));
        EXPECT_EQ(link.pending(), 0);
        // Five sends 200 ms apart and the margin for a late reply at most.
        EXPECT_LT(took, 5 * 200 + 1000 + testtiming::SchedulingSlackMs);
        EXPECT_EQ(texts(), c.received);
        port.close();
        sim.reset();
    }
}

// An ergometer that answers 300 ms late: commands are resent before their
// answers come, so the line carries late answers to earlier commands. Each
// answer counts only for its own command: the close waits for the last load's
// own answer (not the late one of the load before it, nor of the connection's
// BM), and the next connection finds the ergometer with late answers of the
// last session still on their way or left in the line.
TEST_F(ErgoLinkTest, LateAnswersCountOnlyForTheirOwnCommand)
{
    start(0, "--lode 1");
    ASSERT_EQ(cmd("delay * 300"), "ok");
    ASSERT_TRUE(ctl.connectErgometer());
    // A test's stop, queued as the window queues it, then the close's wait.
    queue("1,BQ\r", 1);
    queue("1,SP75\r", 2);
    queue("1,SP0\r", 2);
    const ErgoLink::FlushOutcome outcome = link.flushQueue();
    const std::int64_t flushed = monotonicMs();
    EXPECT_EQ(int(outcome), int(ErgoLink::FlushOutcome::Acknowledged));
    const std::vector<ergotest::Received> r = sim->received();
    const auto lastLoad = std::find_if(r.begin(), r.end(), [](const ergotest::Received &c) { return c.bytes == "1,SP0\r"; });
    ASSERT_NE(lastLoad, r.end());
    EXPECT_GE(flushed - lastLoad->ms, 300) << "0 W counted as answered before its own answer could come";
    port.close();

    // At once: the answers to the resends are still on their way.
    EXPECT_TRUE(ctl.connectErgometer()) << "with late answers on their way";
    EXPECT_EQ(link.ergoComStatus.id, QStringLiteral("7"));
    port.close();
    // A state left in the line by an earlier session's identification.
    ASSERT_EQ(cmd("send " + QByteArray("1,-1\r").toHex().toStdString()), "ok");
    EXPECT_TRUE(ctl.connectErgometer()) << "with an earlier answer left in the line";
    EXPECT_EQ(link.ergoComStatus.id, QStringLiteral("7"));
    EXPECT_TRUE(dialogs.empty()) << dialogs.front().second.toStdString();
}

// The queue holds 15 pending commands: the 16th is refused, nothing is lost.
TEST_F(ErgoLinkTest, FullQueueRefusesTheSixteenth)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("silence *"), "ok");
    for (int i = 1; i <= 15; ++i)
        EXPECT_GE(link.sendErgoCommand("1,SP" + QByteArray::number(i) + "\r", true, 1), 0) << i;
    EXPECT_EQ(link.sendErgoCommand("1,SP16\r", true, 1), -1);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 5000));
    std::vector<QByteArray> want;
    for (int i = 1; i <= 15; ++i)
        want.push_back("1,SP" + QByteArray::number(i));
    // The last command can still be on its way to the simulator when the link's
    // queue is empty.
    pumpUntil([&] { return texts().size() >= want.size(); }, 5000);
    EXPECT_EQ(texts(), want) << "what the simulated ergometer received";
}

// Blood-pressure results, one table: what a BR reply does to the status.
TEST_F(ErgoLinkTest, BloodPressureResults)
{
    struct Case
    {
        const char *bp;
        bool stale;
        int sys, dia;
        bool staleAfter;
    } cases[] = {
        {"bp 120 80 0 1", true, 120, 80, false},
        {"bp 120 80 0 0", true, -1, -1, true},
        {"bp 120 80 0 0", false, 100, 60, false},
        {"bp 120 80 -1 1", true, 100, 60, true},
    };
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bp);
        ASSERT_EQ(cmd(c.bp), "ok");
        link.ergoComStatus.systolic = 100;
        link.ergoComStatus.diastolic = 60;
        link.ergoComStatus.bpStale = c.stale;
        queue("1,BR\r", 1);
        ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000));
        EXPECT_EQ(link.ergoComStatus.systolic, c.sys);
        EXPECT_EQ(link.ergoComStatus.diastolic, c.dia);
        EXPECT_EQ(link.ergoComStatus.bpStale, c.staleAfter);
    }
    // A result nobody asked for is not taken, whatever it says, even when the
    // head position still holds the BR of sixteen commands ago.
    link.clearQueue();
    const ErgoTicket br = queue("1,BR\r", 1);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000));
    for (int i = 1; i < ErgoLink::queueSize; ++i) {
        queue("1,RM\r", 1);
        ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000)) << "RM " << i;
    }
    ASSERT_EQ(link.head(), br.index);
    link.ergoComStatus.systolic = link.ergoComStatus.diastolic = -1;
    link.ergoComStatus.bpStale = false;
    ASSERT_EQ(cmd("send " + QByteArray("1,135,85,0,1\r").toHex().toStdString()), "ok");
    pumpFor(150);
    EXPECT_EQ(link.ergoComStatus.systolic, -1);
    EXPECT_EQ(link.ergoComStatus.diastolic, -1);
}

// The blood-pressure readings' view of the link: a ticket follows its own
// command's answer, a reading reported by the ergometer is what they read.
TEST_F(ErgoLinkTest, BloodPressureViewOfTheLink)
{
    start(0, "--lode 1");
    ErgoBpLink bp(link);
    EXPECT_FALSE(bp.portOpen());
    EXPECT_EQ(bp.queueCommand("1,BS\r", 2), -1);   // closed: nothing sent
    ASSERT_TRUE(openLine());
    EXPECT_TRUE(bp.portOpen());
    EXPECT_EQ(bp.ergoType(), 0);

    ASSERT_EQ(cmd("nak BM"), "ok");
    const std::int64_t bm = bp.queueCommand("1,BM\r", 2);
    const std::int64_t bs = bp.queueCommand("1,BS\r", 2);
    ASSERT_GE(bm, 0);
    ASSERT_GE(bs, 0);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 2000));
    EXPECT_EQ(bp.ticketResult(bm), 0);
    EXPECT_EQ(bp.ticketResult(bs), BpErgometerLink::Ack);
    EXPECT_EQ(bp.ticketResult(-1), 0);

    ASSERT_EQ(cmd("bp 130 85 0 1"), "ok");
    bp.setReading(-1, -1);
    bp.setBpStale(true);
    bp.queueCommand("1,BR\r", 1);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000));
    EXPECT_EQ(bp.systolic(), 130);
    EXPECT_EQ(bp.diastolic(), 85);
    EXPECT_FALSE(bp.bpStale());

    // A direct command goes out at once, past the queue.
    bp.sendDirect("S\r");
    EXPECT_TRUE(pumpUntil([this] { return !texts().empty() && texts().back() == "S"; }, 1000));
}

// A refused BS is written again, then given up; its entry never holds an ACK.
TEST_F(ErgoLinkTest, RefusedMeasurementStartIsDropped)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("nak BS"), "ok");
    const ErgoTicket bs = queue("1,BS\r", 2);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000));
    EXPECT_EQ(texts(), (std::vector<QByteArray>{"1,BS", "1,BS"}));
    EXPECT_EQ(link.result(bs), 0);
}

// The caller of a BS waits 450 ms; the ACK comes later, when its entry has
// reached the head: it lands in the entry, the head moves on. An ACK after
// everything was given up sets and moves nothing.
TEST_F(ErgoLinkTest, LateAckLandsInItsEntry)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("silence RM"), "ok");
    ASSERT_EQ(cmd("delay BS 300"), "ok");
    const std::int64_t t0 = monotonicMs();
    queue("1,RM\r", 1);
    const ErgoTicket bs = queue("1,BS\r", 2);
    // The caller gives up.
    EXPECT_FALSE(pumpUntil([&] { return link.result(bs) == ErgoLink::Ack; }, 450 - int(monotonicMs() - t0)));
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000));
    const std::int64_t answered = monotonicMs() - t0;
    EXPECT_EQ(link.result(bs), ErgoLink::Ack);
    EXPECT_TRUE(testtiming::onSchedule(answered, 500));
    const auto s = sent(t0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].first, "1,BS");
    EXPECT_TRUE(testtiming::onSchedule(s[1].second, 200));
    EXPECT_EQ(s[2].first, "1,BS");   // its second write, before the first ACK came
    // ACKs with nothing pending: the second write's, then one more.
    const int head = link.head(), tail = link.tail();
    pumpFor(300);
    ASSERT_EQ(cmd("send 312C060D"), "ok");
    pumpFor(100);
    EXPECT_EQ(link.head(), head);
    EXPECT_EQ(link.tail(), tail);
    EXPECT_EQ(link.pending(), 0);
    EXPECT_EQ(link.result(bs), ErgoLink::Ack);
    // A new stress window empties the queue: an old ticket answers nothing.
    link.clearQueue();
    EXPECT_EQ(link.result(bs), 0);
}

// An ACK with nothing pending sets nothing, not even in the entry the head
// position still holds: here a BS given up sixteen commands ago.
TEST_F(ErgoLinkTest, AckWithAnEmptyQueueSetsNothing)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    link.clearQueue();
    ASSERT_EQ(cmd("nak BS 2"), "ok");
    const ErgoTicket bs = queue("1,BS\r", 2);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000)) << "the refused BS was never given up";
    for (int i = 1; i < ErgoLink::queueSize; ++i) {
        queue("1,SP25\r", 2);
        ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000)) << "SP " << i << " never answered";
    }
    ASSERT_EQ(link.head(), bs.index);
    ASSERT_EQ(link.result(bs), 0);
    pumpFor(250);   // a late second ACK of the last SP
    ASSERT_EQ(cmd("send 312C060D"), "ok");
    pumpFor(150);
    EXPECT_EQ(link.result(bs), 0);
    EXPECT_EQ(link.head(), bs.index);
    EXPECT_EQ(link.pending(), 0);
}

// The P10's replies, one table: a blood-pressure value is taken only as the
// answer to its question, never unasked; the pedal rate always.
TEST_F(ErgoLinkTest, P10Replies)
{
    start(4, "--p10");
    ASSERT_TRUE(openLine(4800));
    // The simulator keeps quiet: each case's line is the answer.
    ASSERT_EQ(cmd("silence O"), "ok");
    ASSERT_EQ(cmd("silence U"), "ok");
    struct Case
    {
        const char *ask;
        const char *reply;
        int sys, dia, rpm;
        bool asksDiastolic;
    } cases[] = {
        {"O", "O120", 120, 60, -1, true},
        {"O", "O999", 100, 60, -1, false},
        {"", "O120", 100, 60, -1, false},
        {"U", "U085", 100, 85, -1, false},
        {"", "U085", 100, 60, -1, false},
        {"", "n065", 100, 60, 65, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ask) + " " + c.reply);
        if (*c.ask)
            link.sendErgoCommand(QByteArray(c.ask) + "\r", false, 1);
        ASSERT_EQ(cmd("clear"), "ok");
        link.ergoComStatus.systolic = 100;
        link.ergoComStatus.diastolic = 60;
        link.ergoComStatus.rpm = -1;
        const std::int64_t t0 = monotonicMs();
        ASSERT_EQ(cmd("send " + QByteArray(c.reply).toHex().toStdString() + "0D"), "ok");
        pumpFor(150);
        EXPECT_EQ(link.ergoComStatus.systolic, c.sys);
        EXPECT_EQ(link.ergoComStatus.diastolic, c.dia);
        EXPECT_EQ(link.ergoComStatus.rpm, c.rpm);
        const auto s = sent(t0);
        if (c.asksDiastolic) {
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].first, "U");
            EXPECT_LE(s[0].second, 50);
        } else {
            EXPECT_TRUE(s.empty());
        }
    }
}

// Loads on the P10: three digits, twice, 150 ms apart, at most 999 W.
TEST_F(ErgoLinkTest, P10Loads)
{
    start(4, "--p10");
    ASSERT_TRUE(openLine(4800));
    for (const auto &[watts, text] : {std::pair{75, "W075"}, std::pair{1200, "W999"}, std::pair{0, "W000"}}) {
        ASSERT_EQ(cmd("clear"), "ok");
        const std::int64_t t0 = monotonicMs();
        ctl.setErgometerLoad(watts);
        const auto s = sent(t0);
        ASSERT_EQ(s.size(), 2u) << watts;
        EXPECT_EQ(s[0].first, text);
        EXPECT_EQ(s[1].first, text);
        EXPECT_GE(s[1].second - s[0].second, 150);
    }
    ASSERT_EQ(cmd("clear"), "ok");
    ctl.setErgometerLoad(75);
    const auto raw = sim->received();
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].bytes, QByteArray::fromHex("573037350D"));
}

// A full buffer without a CR is dropped; the line after it still counts.
TEST_F(ErgoLinkTest, OverlongTextIsDropped)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("silence RM"), "ok");
    queue("1,RM\r", 3);
    ASSERT_EQ(cmd("send " + QByteArray(1100, 'A').toHex().toStdString() + "312C36320D"), "ok");
    ASSERT_TRUE(pumpUntil([this] { return link.ergoComStatus.rpm == 62; }, 1000));
    EXPECT_EQ(link.pending(), 0);
    // The debug memo shows control characters in hex.
    memo.clear();
    queue("1,SP50\r", 2);
    ASSERT_TRUE(pumpUntil([this] { return link.pending() == 0; }, 1000));
    EXPECT_TRUE(memo.contains(QStringLiteral("in:1,0x06"))) << memo.join(QLatin1Char('|')).toStdString();
    ASSERT_GE(memo.size(), 2);
    EXPECT_TRUE(memo[0].startsWith(QStringLiteral("sto:1,SP500x0D "))) << memo[0].toStdString();
    EXPECT_TRUE(memo[1].startsWith(QStringLiteral("out:1,SP500x0D "))) << memo[1].toStdString();
}

// Lines end only at CR: an LF after it is the next line's first byte.
TEST_F(ErgoLinkTest, LineFeedIsData)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    ASSERT_EQ(cmd("lf on"), "ok");
    ASSERT_EQ(cmd("rpm 70"), "ok");
    queue("1,RM\r", 1);
    ASSERT_TRUE(pumpUntil([this] { return link.ergoComStatus.rpm == 70; }, 1000));
    memo.clear();
    ASSERT_EQ(cmd("rpm 71"), "ok");
    queue("1,RM\r", 1);
    pumpFor(150);
    // The LF kept from the first reply heads the second line; its data
    // still begin after the comma.
    EXPECT_EQ(link.ergoComStatus.rpm, 71);
    EXPECT_TRUE(memo.contains(QStringLiteral("in:0x0A1,71"))) << memo.join(QLatin1Char('|')).toStdString();
}

// An unplugged line: the port closes, later sends return -1.
TEST_F(ErgoLinkTest, PortErrorClosesThePort)
{
    start(0, "--lode 1");
    ASSERT_TRUE(openLine());
    sim.reset();   // the pty's master goes: the line hangs up
    link.sendErgoCommand("1,RM\r", true, 1);
    pumpUntil([this] { return !port.isOpen(); }, 2000);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(link.sendErgoCommand("1,RM\r", true, 1), -1);
    EXPECT_EQ(link.sendErgoCommand("1,TR\r", false, 1), -1);
}
