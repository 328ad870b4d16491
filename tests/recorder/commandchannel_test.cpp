/*
 * Exercises RecorderLink's command channel through LinkFixture's fake transport and log capture.
 * Sends write the command bytes and may queue them in pendingCommands, which is capped at ten.
 * readLine pulls CR LF lines out of receiveRing while skipping empty lines, binary packets and
 * overlong lines. onBtReceive copies deliveries into that ring: it wraps at the end, writes a
 * trace above the log level and holds a delivery whole when the ring is full. Each test builds its
 * own fixture, but the LogLevel set near the end is global.
 */
#include "recorder/commandtable.h"
#include "recorder/tracebytes.h"
#include "tests/recorder/linkfixture.h"

#include <gtest/gtest.h>

using namespace sirmon;
using rectest::LinkFixture;

TEST(CommandChannel, SendWritesCommandAndQueuesIt)
{
    LinkFixture f;
    ASSERT_TRUE(f.link->sendCommandByIndex(CmdStatus, true));
    // The written bytes must be exactly the CmdStatus table text; nothing is added or left pending
    // on the wire.
    EXPECT_EQ(f.transport.written, QByteArray("\x41\x54\x2E\x53\x54\x0D\x0A"));
    EXPECT_EQ(f.link->pendingCommands.count(), 1);
    // Live entries are numbered from 1, so the first queued command sits at entry 1, with index 0
    // (CmdStatus) and phase 0.
    EXPECT_EQ(f.link->pendingCommands.entry(1).index, 0);
    EXPECT_EQ(f.link->pendingCommands.entry(1).phase, 0);

    f.transport.written.clear();
    // The command text is the CommandTable entry with the argument "3" appended, and the link adds
    // CR LF, as the next check shows.
    ASSERT_TRUE(f.link->sendCommand(CmdUserData, QString::fromLatin1(CommandTable[CmdUserData].data()) + "3", true));
    EXPECT_EQ(f.transport.written, QByteArray("AT.UDATA3\r\n"));
    EXPECT_EQ(f.link->pendingCommands.entry(2).index, CmdUserData);

    // An unqueued send leaves the list alone.
    ASSERT_TRUE(f.link->sendCommandByIndex(CmdCollect, false));
    // Still two: the CmdStatus and CmdUserData entries queued above.
    EXPECT_EQ(f.link->pendingCommands.count(), 2);

    // Stepping removes the oldest entry and shifts the rest down; the removed one stays readable
    // at entry 0, as the checks below rely on.
    f.link->stepMsgBuf();
    EXPECT_EQ(f.link->pendingCommands.count(), 1);
    EXPECT_EQ(f.link->pendingCommands.entry(0).index, CmdStatus);   // the one just answered
    EXPECT_EQ(f.link->pendingCommands.entry(1).index, CmdUserData);
    EXPECT_EQ(f.logCount("StepMsgBuf:1"), 1);
}

TEST(CommandChannel, TenPendingRefusesEverySend)
{
    LinkFixture f;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(f.link->sendCommandByIndex(CmdStatus, true));
    f.transport.written.clear();
    // With ten pending, both a queued and an unqueued send are refused before any byte is written,
    // and each refusal logs once.
    EXPECT_FALSE(f.link->sendCommandByIndex(CmdStatus, true));
    EXPECT_FALSE(f.link->sendCommandByIndex(CmdMonitorStop, false));
    EXPECT_TRUE(f.transport.written.isEmpty());
    EXPECT_EQ(f.link->pendingCommands.count(), 10);
    EXPECT_EQ(f.logCount("Send failed (maxmsgcnt)"), 2);
}

TEST(CommandChannel, NoLinkClearsConnected)
{
    LinkFixture f;
    // With the transport down, the send fails before queuing and also clears the connected flag.
    f.transport.up = false;
    f.link->recorderStatus.connected = 1;
    EXPECT_FALSE(f.link->sendCommandByIndex(CmdStatus, true));
    EXPECT_EQ(f.link->recorderStatus.connected, 0);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
    EXPECT_TRUE(f.transport.written.isEmpty());
    EXPECT_EQ(f.logCount("Not connected"), 1);

    // A link built with no transport must refuse too, not dereference a missing one.
    RecorderLink bare;   // no transport at all
    EXPECT_FALSE(bare.sendCommandByIndex(CmdStatus, true));
}

// Each step places bytes (unparsed) and expects what readLine returns.
TEST(CommandChannel, ReadLineTable)
{
    // An empty expected line means readLine found no complete line yet and must be called again
    // after more bytes arrive.
    struct Step {
        QByteArray bytes;
        QString line;
    };
    // A 9-byte binary packet led by 0x80 that carries CR LF and NUL inside; the parser must skip
    // it whole and not end a line at its CR LF.
    const QByteArray packet = QByteArray("\x80", 1) + QByteArray("\x0D\x0A\x00\x81\x82\x83\x84\x85", 8);
    // 98 characters is the longest line readLine returns; a 99-character line is dropped up to its
    // CR LF.
    const QByteArray l98(98, 'a'), l99(99, 'b');
    const std::vector<std::pair<const char *, std::vector<Step>>> cases = {
        {"split line", {{"OK", ""}, {"\r\n", "OK"}}},
        {"empty lines skipped", {{"\r\n\r\nAT.ST\r\n", "AT.ST"}}},
        {"header ends the call", {{QByteArray("\x00\xFF\xFFOK\r\n", 7), ""}, {"", "OK"}}},
        {"packet dropped", {{packet + "OK\r\n", "OK"}}},
        {"partial packet waits", {{packet.left(5), ""}, {packet.mid(5) + "OK\r\n", "OK"}}},
        {"98 characters", {{l98 + "\r\n", QString::fromLatin1(l98)}}},
        {"99 characters dropped", {{l99 + "\r\nOK\r\n", "OK"}}},
        {"CR LF split after an overlong line", {{l99 + "\r", ""}, {"\nOK\r\n", "OK"}}},
        {"overlong line ended much later", {{l99 + "x", ""}, {QByteArray(300, 'z'), ""}, {"\r\nOK\r\n", "OK"}}},
    };
    // Cases cover the 00 FF FF header that ends the call with OK still unread, a packet split
    // after 5 bytes, and an overlong line whose end arrives in a later delivery.
    for (const auto &[name, steps] : cases) {
        SCOPED_TRACE(name);
        LinkFixture f;
        for (const Step &s : steps) {
            f.place(s.bytes);
            EXPECT_EQ(f.link->readLine(), s.line);
        }
        // Every case must leave the ring fully consumed, dropped bytes included.
        EXPECT_EQ(f.link->receiveRing.count(), 0u);
    }
}

TEST(CommandChannel, DeliveryWrapsAtTheRingEnd)
{
    LinkFixture f;
    // Puts the ring 2 bytes before its 131072-byte end, so the 6 delivered bytes wrap after "OK".
    f.link->receiveRing.reposition(131070);
    const QByteArray in("OK\r\nXY");
    f.link->onBtReceive(reinterpret_cast<const std::uint8_t *>(in.constData()), std::int32_t(in.size()));
    EXPECT_EQ(f.logStartsWith(" Circle : "), 1);
    EXPECT_EQ(f.link->readLine(), "OK");
    EXPECT_EQ(f.link->receiveRing.count(), 2u);
    // The read position moves 4 bytes from 131070, so 131074 wraps to 2, and "XY" is left.
    EXPECT_EQ(f.link->receiveRing.head(), 2u);
    EXPECT_EQ(f.held(), QByteArray("XY"));
}

TEST(CommandChannel, DeliveryTrace)
{
    LinkFixture f;
    const QByteArray in("OK\r\n");
    f.link->onBtReceive(reinterpret_cast<const std::uint8_t *>(in.constData()), 4);
    // The trace shows each byte as two hex digits, then a printable form with CR and LF escaped.
    EXPECT_EQ(f.logCount(QStringLiteral("4F4B0D0A OK\\r\\n")), 1);
    // printableByte shows NUL as \0, other unprintable bytes as a dot, and printable ones as they
    // are.
    EXPECT_EQ(printableByte(0), "\\0");
    EXPECT_EQ(printableByte(7), ".");
    EXPECT_EQ(printableByte('A'), "A");

    // Nothing is formatted above the log level.
    LinkFixture quiet;
    // LogLevel is a global, so the fixture built before it, quiet, has its delivery judged at
    // level 2.
    LogLevel = 2;
    quiet.link->onBtReceive(reinterpret_cast<const std::uint8_t *>(in.constData()), 4);
    EXPECT_EQ(quiet.logStartsWith("4F4B"), 0);
}

// A full ring holds the Bluetooth delivery unarmed; the consumer takes it
// over once there is room, and nothing is lost.
TEST(CommandChannel, FullRingHoldsDelivery)
{
    LinkFixture f;
    int notices = 0, rearms = 0;
    f.link->setNotifier([&] { ++notices; });
    f.link->setRearm([&] { ++rearms; });
    f.link->pendingCommands.push(CmdStatus);   // the query the held reply answers

    QByteArray filler(RecorderLink::btReceiveSize, 'x');
    std::uint8_t *buf = f.link->btReceiveBuffer();
    std::uint32_t fed = 0;
    // Feeds whole chunks only while another one fits, so the ring ends almost full and the next
    // delivery cannot fit.
    while (f.link->receiveRing.freeSpace() >= std::uint32_t(filler.size())) {
        std::memcpy(buf, filler.constData(), std::size_t(filler.size()));
        f.link->onBtReceive(buf, std::int32_t(filler.size()));
        fed += std::uint32_t(filler.size());
    }
    EXPECT_EQ(notices, 1);   // one outstanding notice at most
    const int rearmsBefore = rearms;
    const QByteArray last = "AT.ST\r\n\"Vistu\",1,2,3,4,5,6,7\r\nOK\r\n";
    std::memcpy(buf, last.constData(), std::size_t(last.size()));
    // This delivery does not fit, so it is held whole rather than split, and Bluetooth reception
    // is not rearmed.
    f.link->onBtReceive(buf, std::int32_t(last.size()));
    EXPECT_EQ(f.link->heldDeliveryBytes(), std::uint32_t(last.size()));
    EXPECT_EQ(rearms, rearmsBefore);   // not armed while held
    EXPECT_EQ(f.logCount("bt buffer full"), 1);

    // The consumer drains the filler (as an overlong line) and takes the
    // held delivery over; its reply then answers the pending status query,
    // which only the held bytes can do.
    f.link->serviceInput();
    EXPECT_EQ(f.link->heldDeliveryBytes(), 0u);
    EXPECT_EQ(rearms, rearmsBefore + 1);
    EXPECT_EQ(f.link->receiveRing.count(), 0u);
    EXPECT_EQ(f.link->recorderStatus.connected, 1);
    // The serial number 3 comes from the held status line, so the reply was not lost.
    EXPECT_EQ(f.link->recorderStatus.serialNumber, 3);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
    // Shows the ring was filled close to its 131072-byte capacity before the hold.
    EXPECT_GT(fed, 120000u);
}

TEST(CommandChannel, SerialPathTakesOnlyWhatFits)
{
    LinkFixture f;
    f.link->pendingCommands.push(0);
    f.link->pendingCommands.oldest().index = CmdUpload;   // a command whose sender reads itself
    QByteArray big(131072 + 100, 'y');
    const std::uint32_t taken = f.link->appendToReceiveRing(
        reinterpret_cast<const std::uint8_t *>(big.constData()), std::uint32_t(big.size()));
    // The serial path takes up to the free space, 131072 of the 131172 bytes, and holds nothing
    // back.
    EXPECT_EQ(taken, 131072u);
    // Once the ring is full, nothing more is taken.
    EXPECT_EQ(f.link->appendToReceiveRing(reinterpret_cast<const std::uint8_t *>(big.constData()), 100), 0u);
}

TEST(CommandChannel, ResetLinkInputForgetsEverything)
{
    LinkFixture f;
    int rearms = 0;
    f.link->setRearm([&] { ++rearms; });
    f.send(CmdGet);
    // The announced length 0x10 is 16 bytes, so the 8 delivered next leave the transfer Announced.
    f.deliver("AT.GET 1,0x2D0AE78F\r\nSENDING,0x00000010\r\n");
    f.deliver(QByteArray(8, '\x80'));   // half the blob
    ASSERT_EQ(f.link->transferState(), TransferState::Announced);
    f.link->recorderStatus.streaming = 1;
    f.link->rtpLeadValues[3] = 77;
    f.send(CmdStatus);
    // The reset empties the ring and the pending list, returns the transfer to Idle and zeroes the
    // lead values.
    f.link->resetLinkInput();
    EXPECT_EQ(f.link->receiveRing.count(), 0u);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
    EXPECT_EQ(f.link->transferState(), TransferState::Idle);
    EXPECT_EQ(f.link->rtpLeadValues[3], 0);

    // The next reply is handled at once.
    f.link->recorderStatus.streaming = 0;
    f.send(CmdStatus);
    f.deliver("AT.ST\r\n\"Vistu\",1,2,3,4,5,6,7\r\nOK\r\n");
    EXPECT_EQ(f.link->recorderStatus.connected, 1);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
}
