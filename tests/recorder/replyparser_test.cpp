/*
 * Drives the recorder link's reply parser through LinkFixture. send queues a command as pending,
 * and deliver hands bytes to the link and lets it parse them; place only puts bytes in, for
 * processBuffer or a later step to parse. Each reply is filed against the pending command and
 * written to recorderStatus, dirMemo, the transfer state or, while streaming, the input ring, and
 * a finished command leaves pendingCommands. The tests check that replies reach the right command
 * and that announced blobs pass through untouched. They also check that after any fault no
 * complete line waits and the next status exchange still works.
 */
#include "core/textutil.h"
#include "recorder/commandtable.h"
#include "tests/recorder/linkfixture.h"
#include "tests/support/waitedtimes.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sirmon;
using rectest::LinkFixture;

namespace {
// A status reply made of the echo, the quoted product word, then fields that land in versionWord
// 258, firmwareVersion 515, serialNumber 12345, deviceState 7, userSlot 2 and, last, modelCode
// 130.
const QByteArray StatusReply = "AT.ST\r\n\"Vistu\",258,515,12345,7,2,0,130\r\nOK\r\n";
// A directory reply made of the echo, the 5,2 line and two entries; only the 5,2 line and the
// first entry, whose fifth field is ABCD, end up in dirMemo.
const QByteArray DirReply = "AT.DIR\r\n5,2\r\n1,8192,0x2D0AE78F,0,ABCD\r\n2,8192,0x2D0AE7CF,0,ABC\r\nOK\r\n";

// connected is cleared first, so a 1 afterwards proves this status exchange was parsed; the helper
// runs after each fault to show the link still works.
void expectStatusHandled(LinkFixture &f)
{
    f.link->recorderStatus.connected = 0;
    f.send(CmdStatus);
    f.deliver(StatusReply);
    EXPECT_EQ(f.link->recorderStatus.connected, 1);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
    EXPECT_FALSE(f.holdsCompleteLine());
}
} // namespace

TEST(ReplyParser, StatusReply)
{
    LinkFixture f;
    f.send(CmdStatus);
    f.deliver(StatusReply);
    const RecorderState &st = f.link->recorderStatus;
    EXPECT_EQ(st.versionWord, 258);
    EXPECT_EQ(st.firmwareVersion, 515);
    EXPECT_EQ(st.serialNumber, 12345);
    EXPECT_EQ(st.deviceState, 7);
    EXPECT_EQ(st.userSlot, 2);
    EXPECT_EQ(st.modelCode, 130);
    EXPECT_EQ(f.link->btSerial, 12345);
    EXPECT_EQ(st.connected, 1);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
}

TEST(ReplyParser, StatusReplyInHex)
{
    LinkFixture f;
    f.send(CmdStatus);
    // Fields written in hex read the same: 0x0102 is 258 and 0x0203 is 515.
    f.deliver("AT.ST\r\n\"Vistu\",0x0102,0x0203,12345,7,2,0,130\r\nOK\r\n");
    EXPECT_EQ(f.link->recorderStatus.versionWord, 258);
    EXPECT_EQ(f.link->recorderStatus.firmwareVersion, 515);
}

TEST(ReplyParser, WrongProductWordIsNotARecorder)
{
    LinkFixture f;
    f.send(CmdStatus);
    // The product word is compared case for case, so VISTU is not taken: connected stays 0 and the
    // command stays pending, though the OK line is taken off the ring.
    f.deliver("AT.ST\r\n\"VISTU\",258,515,12345,7,2,0,130\r\nOK\r\n");
    EXPECT_EQ(f.link->recorderStatus.connected, 0);
    EXPECT_EQ(f.link->receiveRing.count(), 0u);   // its OK consumed at once
    EXPECT_EQ(f.link->pendingCommands.count(), 1);
}

TEST(ReplyParser, AnnouncedLengthLeavesTheBlobAlone)
{
    LinkFixture f;
    f.send(CmdGet);
    // The blob holds CR LF, a NUL and 0x80, bytes that would otherwise end a line or look like
    // stream data.
    QByteArray blob(8192, 'b');
    blob[10] = '\r';
    blob[11] = '\n';
    blob[12] = 0;
    blob[13] = char(0x80);
    f.link->recorderStatus.streaming = 1;   // even a streaming flag must not touch it
    // 0x00002000 announces 8192 bytes; they and the OK behind them are held for the download
    // instead of parsed, and the GET is no longer pending.
    f.deliver("AT.GET 1,0x2D0AE78F\r\nSENDING,0x00002000\r\n" + blob + "OK\r\n");
    EXPECT_EQ(f.link->recorderStatus.expectedLength, 8192);
    EXPECT_EQ(f.link->transferState(), TransferState::Announced);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
    EXPECT_EQ(f.held(), blob + "OK\r\n");
    EXPECT_EQ(f.link->inputRing.count, 0);

    // The download takes it; parsing resumes at once.
    f.link->recorderStatus.streaming = 0;
    f.send(CmdStatus);
    f.place(StatusReply);
    QByteArray got(8192, 0);
    EXPECT_EQ(f.link->takeTransferBytes(reinterpret_cast<std::uint8_t *>(got.data()), 5000), 5000u);
    // Asking for 9000 bytes yields the 3192 left; the transfer is then complete and the queued
    // status reply is parsed without more input.
    EXPECT_EQ(f.link->takeTransferBytes(reinterpret_cast<std::uint8_t *>(got.data()) + 5000, 9000), 3192u);
    EXPECT_EQ(got, blob);
    EXPECT_EQ(f.link->transferState(), TransferState::Complete);
    EXPECT_EQ(f.link->recorderStatus.connected, 1);
    EXPECT_EQ(f.link->receiveRing.count(), 0u);
}

TEST(ReplyParser, BadAnnouncedLengthsAreRejected)
{
    // These are rejected: non-hex text, zero, 0x00010001, all F, a sign, a second 0x and too few
    // digits. A rejection sets expectedLength to -1 and ends the command.
    for (const char *len : {"ZZ", "00000000", "00010001", "FFFFFFFF", "-0000001", "0x001000", "0001"}) {
        SCOPED_TRACE(len);
        LinkFixture f;
        f.send(CmdGet);
        f.deliver(QByteArray("AT.GET 1,0x1\r\nSENDING,0x") + len + "\r\n");
        EXPECT_EQ(f.link->recorderStatus.expectedLength, -1);
        EXPECT_EQ(f.link->transferState(), TransferState::Rejected);
        EXPECT_EQ(f.link->pendingCommands.count(), 0);
    }
    LinkFixture ok;
    ok.send(CmdGet);
    // 0x00010000, which is 65536, is taken, even with no echo line before it.
    ok.deliver("SENDING,0x00010000\r\n");
    EXPECT_EQ(ok.link->recorderStatus.expectedLength, 65536);

    LinkFixture refused;
    refused.send(CmdGet);
    // ERROR in place of SENDING ends the command as Refused.
    refused.deliver("ERROR\r\n");
    EXPECT_EQ(refused.link->transferState(), TransferState::Refused);
    EXPECT_EQ(refused.link->pendingCommands.count(), 0);
}

TEST(ReplyParser, Directory)
{
    LinkFixture f;
    f.send(CmdDir);
    f.deliver(DirReply);
    EXPECT_EQ(f.link->dirMemo, (QStringList{"5,2", "1,8192,0x2D0AE78F,0,ABCD"}));
    EXPECT_EQ(f.link->pendingCommands.count(), 0);
    EXPECT_EQ(f.link->receiveRing.count(), 0u);
}

TEST(ReplyParser, FirstLineErrorEndsEveryCommand)
{
    // ERROR as the first line ends any of these commands, and entry 0 still names the command that
    // was ended.
    for (int index : {0, 3, 4, 8, 9, 10, 11, 12, 21}) {
        SCOPED_TRACE(index);
        LinkFixture f;
        f.send(index);
        f.place("ERROR\r\n");
        EXPECT_TRUE(f.link->processBuffer());
        EXPECT_EQ(f.link->pendingCommands.count(), 0);
        EXPECT_EQ(f.link->pendingCommands.entry(0).index, index);
    }
}

TEST(ReplyParser, StreamingStartAndStop)
{
    LinkFixture f;
    f.link->recorderStatus.stopMark = 1;
    f.link->rtpLeadValues.fill(5);
    f.send(CmdMonitorStart);
    f.deliver("AT.MON1\r\nOK\r\n");
    EXPECT_EQ(f.link->recorderStatus.streaming, 1);
    EXPECT_EQ(f.link->recorderStatus.stopMark, 0);
    EXPECT_EQ(f.link->rtpLeadValues[0], 0);
    f.send(CmdMonitorStop);
    // The stream bytes ahead of the MON0 echo still reach the input ring as nine values, and the
    // stop brings one normalisation.
    f.deliver(QByteArray("\x00\xFF\xFF", 3) + QByteArray(9, char(0x81)) + "AT.MON0\r\nOK\r\n");
    EXPECT_EQ(f.link->inputRing.count, 9);
    EXPECT_EQ(f.link->recorderStatus.streaming, 0);
    EXPECT_EQ(f.effects.normalized, 1);
    EXPECT_EQ(f.link->pendingCommands.count(), 0);

    // The stress variant sets exerciseStreaming and leaves streaming at 0.
    f.send(CmdStressMonitorStart);
    f.deliver("AT.MON1\r\nOK\r\n");
    EXPECT_EQ(f.link->recorderStatus.exerciseStreaming, 1);
    EXPECT_EQ(f.link->recorderStatus.streaming, 0);
}

// After each fault no complete line is left waiting and the next reply is
// handled at once.
TEST(ReplyParser, NoHangNoMisfiling)
{
    const QByteArray pkt = QByteArray(1, char(0x80)) + QByteArray(8, char(0x81));
    struct Case {
        const char *name;
        std::function<void(LinkFixture &)> run;
    };
    const std::vector<Case> cases = {
        {"unsolicited line, then AT.DIR",
         [&](LinkFixture &f) {
             // A line that arrives before any command is dropped and does not take the place of
             // the directory reply.
             f.deliver("9,9\r\n");
             f.send(CmdDir);
             f.deliver(DirReply);
             EXPECT_EQ(f.link->dirMemo, (QStringList{"5,2", "1,8192,0x2D0AE78F,0,ABCD"}));
         }},
        {"unsolicited line mid-stream",
         [&](LinkFixture &f) {
             f.link->recorderStatus.streaming = 1;
             // Each 9-byte packet gives nine values; the text line between the second and third
             // packets adds none, so the third packet starts at index 18.
             f.deliver(pkt + pkt + "9,9\r\n" + pkt);
             EXPECT_EQ(f.link->inputRing.count, 27);
             EXPECT_EQ(f.link->inputRing.at(18 + 1), 3);
             f.link->recorderStatus.streaming = 0;
         }},
        {"overlong line in small pieces",
         [&](LinkFixture &f) {
             f.send(CmdStatus);
             const QByteArray line = QByteArray(300, 'L') + "\r\n" + StatusReply;
             // The line arrives in chunks of 1 to 7 bytes in turn; the 300 L plus CR LF are the
             // 302 bytes the log reports dropped.
             for (int i = 0, n = 1; i < line.size(); i += n, n = n % 7 + 1)
                 f.deliver(line.mid(i, n));
             EXPECT_EQ(f.link->recorderStatus.connected, 1);
             EXPECT_EQ(f.logStartsWith("Read1line: dropped 302 bytes"), 1);
         }},
        {"ERROR after the echo of MON1, MON0, OFF, SETUSER",
         [&](LinkFixture &f) {
             const std::pair<int, const char *> cmds[] = {
                 {CmdMonitorStart, "AT.MON1"}, {CmdMonitorStop, "AT.MON0"}, {CmdOff, "AT.OFF"}, {CmdSetUser, "AT.SETUSER3"}};
             for (auto [index, echo] : cmds) {
                 f.send(index);
                 f.deliver(QByteArray(echo) + "\r\nERROR\r\n");
                 EXPECT_EQ(f.link->pendingCommands.count(), 0) << echo;
             }
         }},
        {"AT.OFF echo and OK in one delivery",
         [&](LinkFixture &f) {
             f.link->recorderStatus.connected = 1;
             f.send(CmdOff);
             f.deliver("AT.OFF\r\nOK\r\n");
             EXPECT_EQ(f.link->pendingCommands.count(), 0);
             EXPECT_EQ(f.link->recorderStatus.connected, 0);
         }},
        {"short field 5, then OK",
         [&](LinkFixture &f) {
             f.send(CmdDir);
             // The entry with the shorter fifth field ABC is not kept, and the OK still ends the
             // command.
             f.deliver("AT.DIR\r\n5,1\r\n1,8192,0x2D0AE78F,0,ABC\r\nOK\r\n");
             EXPECT_EQ(f.link->dirMemo, QStringList{"5,1"});
         }},
        {"reset after half a blob",
         [&](LinkFixture &f) {
             f.send(CmdGet);
             // 256 bytes are announced and 128 delivered; resetLinkInput drops the half blob, so
             // the status exchange that follows is parsed as text.
             f.deliver("AT.GET 1,0x1\r\nSENDING,0x00000100\r\n" + QByteArray(128, '\r'));
             f.link->resetLinkInput();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        c.run(f);
        EXPECT_FALSE(f.holdsCompleteLine());
        EXPECT_EQ(f.link->pendingCommands.count(), 0);
        expectStatusHandled(f);
    }
}

TEST(ReplyParser, UserSlots)
{
    LinkFixture f;
    QString text = "unchanged";
    // With linkUp false, nothing is written and the call returns false.
    EXPECT_FALSE(f.link->readDeviceUser(3, text));   // no link
    EXPECT_TRUE(f.transport.written.isEmpty());

    f.link->linkUp = true;
    // The fake device answers 20 ms after the command, from a timer, so readDeviceUser must keep
    // the event loop running while it waits.
    f.transport.onSend = [&](const QByteArray &cmd) {
        if (cmd == "AT.UDATA3\r\n")
            QTimer::singleShot(20, [&] { f.deliver("AT.UDATA3\r\n3,0x00,0,0,0,0,0,\"TESZT\"\r\nOK\r\n"); });
        else if (cmd == "AT.UDATA12\r\n")
            QTimer::singleShot(20, [&] { f.deliver("AT.UDATA12\r\nERROR\r\n"); });
    };
    EXPECT_TRUE(f.link->readDeviceUser(3, text));
    EXPECT_EQ(text, "3,0x00,0,0,0,0,0,\"TESZT\"");
    EXPECT_EQ(f.effects.busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.link->deviceBusy);

    QElapsedTimer t;
    t.start();
    // An ERROR reply ends the wait at once.
    EXPECT_FALSE(f.link->readDeviceUser(12, text));   // refused: no need to wait it out
    EXPECT_LT(t.elapsed(), 1000) << "the refusal sat out the wait";

    t.restart();
    // Slot 4 gets no answer, so the call fails after a wait of about a second and leaves the text
    // as it was.
    EXPECT_FALSE(f.link->readDeviceUser(4, text));    // silence
    EXPECT_TRUE(sirmon::testtiming::lasted(t.elapsed(), 1000));
    EXPECT_EQ(text, "3,0x00,0,0,0,0,0,\"TESZT\"");
}
