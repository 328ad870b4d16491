// The command channel and reply parser against the simulated recorder, through
// the link library's real worker: bytes on the wire, replies, transfers and
// the faults that must neither hang the parser nor mis-file a reply.
#include "recorder/commandtable.h"
#include "tests/recorder/e2e/recsimfixture.h"
#include "tests/support/realrecording.h"
#include "tests/support/waitedtimes.h"

#include <QElapsedTimer>

#ifndef RECSIM_ECG_FILE
// When the build gives no recording path, the name is empty and the real-ECG test's open fails on
// it.
#define RECSIM_ECG_FILE ""
#endif

using namespace sirmon;
using rectest::RecsimLinkTest;

namespace {
// Bytes the recorder received so far, as recsim's counters tell.
std::string rxOf(const std::string &stats)
{
    // Returns the " rx=" token up to the next space, leading space included, so two snapshots
    // compare as plain strings.
    const auto at = stats.find(" rx=");
    return stats.substr(at, stats.find(' ', at + 1) - at);
}
} // namespace

TEST_F(RecsimLinkTest, CommandBytesAndPendingList)
{
    open();
    // With the simulated recorder turned off, no reply pops the pending list while it fills.
    ASSERT_EQ(cmd("recorder off"), "ok");
    ASSERT_TRUE(link->sendCommandByIndex(CmdStatus, true));
    EXPECT_EQ(cmd("expect 41542E53540D0A 2000"), "ok");
    EXPECT_EQ(link->pendingCommands.count(), 1);
    EXPECT_EQ(link->pendingCommands.entry(1).index, 0);
    EXPECT_EQ(link->pendingCommands.entry(1).phase, 0);

    ASSERT_TRUE(link->sendCommand(CmdUserData, QStringLiteral("AT.UDATA") + "3", true));
    EXPECT_EQ(cmd("expect \"AT.UDATA3\\r\\n\" 2000"), "ok");

    // Eight more sends bring the pending list to its cap of ten.
    for (int i = 2; i < 10; ++i)
        ASSERT_TRUE(link->sendCommandByIndex(CmdStatus, true));
    EXPECT_EQ(cmd("expect \"AT.ST\\r\\nAT.ST\\r\\nAT.ST\\r\\nAT.ST\\r\\nAT.ST\\r\\nAT.ST\\r\\nAT.ST\\r\\nAT.ST\\r\\n\" 2000"), "ok");
    // The recorder's received-byte count is taken before the refused sends; it must be unchanged
    // after 200 ms of pumping.
    const std::string before = rxOf(cmd("stats"));
    EXPECT_FALSE(link->sendCommandByIndex(CmdStatus, true));
    EXPECT_FALSE(link->sendCommandByIndex(CmdMonitorStop, false));
    pumpFor(200);
    EXPECT_EQ(rxOf(cmd("stats")), before);
    EXPECT_EQ(logCount("Send failed (maxmsgcnt)"), 2);
    EXPECT_EQ(link->pendingCommands.count(), 10);

    // No link at all.
    link->pendingCommands.clear();
    link->recorderStatus.connected = 1;
    btClose();
    // Waits for the library to report link state 1, which this test treats as no link.
    ASSERT_TRUE(until([] { return btIsOpened() == 1; }));
    EXPECT_FALSE(link->sendCommandByIndex(CmdStatus, true));
    EXPECT_EQ(link->recorderStatus.connected, 0);
    EXPECT_EQ(logCount("Not connected"), 1);
}

TEST_F(RecsimLinkTest, StatusReplyFillsTheRecord)
{
    open();
    ASSERT_EQ(cmd("set state 7").rfind("ok", 0), 0u);
    ASSERT_EQ(cmd("set slot 2").rfind("ok", 0), 0u);
    ASSERT_TRUE(link->sendCommandByIndex(CmdStatus, true));
    ASSERT_TRUE(until([&] { return link->recorderStatus.connected == 1; }));
    const RecorderState &s = link->recorderStatus;
    EXPECT_EQ(s.versionWord, 258);
    EXPECT_EQ(s.firmwareVersion, 515);
    EXPECT_EQ(s.serialNumber, 12345);
    EXPECT_EQ(s.deviceState, 7);
    EXPECT_EQ(s.userSlot, 2);
    EXPECT_EQ(s.modelCode, 130);
    // The link copies the status serial number into btSerial as well.
    EXPECT_EQ(link->btSerial, 12345);
    EXPECT_EQ(link->pendingCommands.count(), 0);

    // Another product's status line: not connected, and its OK does not wait.
    link->recorderStatus.connected = 0;
    // A status word other than "Vistu" must leave the link disconnected, while its OK is still
    // read and not left in the ring.
    ASSERT_EQ(cmd("set word VISTU").rfind("ok", 0), 0u);
    ASSERT_TRUE(link->sendCommandByIndex(CmdStatus, true));
    ASSERT_TRUE(until([&] { return link->receiveRing.count() == 0 && logCount("Read1line:\"OK\"") >= 2; }));
    pumpFor(100);
    EXPECT_EQ(link->recorderStatus.connected, 0);
    EXPECT_FALSE(holdsCompleteLine());
}

// The announced length decides what the parser leaves for the download.
TEST_F(RecsimLinkTest, AnnouncedLengths)
{
    ASSERT_EQ(cmd("uid 7"), "ok");
    ASSERT_EQ(cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
    open();
    ASSERT_TRUE(link->sendCommand(CmdGet, "AT.GET 7,0x2D0AE78F", true));
    // The parser stops at the announcement and leaves all 8192 announced bytes in the ring for the
    // download.
    ASSERT_TRUE(until([&] { return link->transferState() == TransferState::Announced && link->receiveRing.count() == 8192; }));
    EXPECT_EQ(link->recorderStatus.expectedLength, 8192);
    pumpFor(100);
    const QByteArray blob = held();
    ASSERT_EQ(blob.size(), 8192);   // untouched by the parser, CR LF, 00 and 80 included
    EXPECT_EQ(std::uint8_t(blob[2]), 0x8F);
    // CR LF or NUL inside the blob would trigger the line parser, so finding them here shows the
    // bytes were left raw.
    EXPECT_TRUE(blob.contains("\r\n") || blob.contains('\0'));
    std::vector<std::uint8_t> out(8192);
    EXPECT_EQ(link->takeTransferBytes(out.data(), 8192), 8192u);
    EXPECT_EQ(link->transferState(), TransferState::Complete);

    // Each malformed or out-of-range announced length must reject the transfer, set expectedLength
    // to -1 and still pop the GET.
    for (const char *bad : {"ZZ", "00000000", "00010001", "FFFFFFFF"}) {
        SCOPED_TRACE(bad);
        link->resetLinkInput();
        ASSERT_EQ(cmd(std::string("announce ") + bad), "ok");
        ASSERT_EQ(cmd("drop-after 0"), "ok");
        ASSERT_TRUE(link->sendCommand(CmdGet, "AT.GET 7,0x2D0AE78F", true));
        ASSERT_TRUE(until([&] { return link->transferState() == TransferState::Rejected; }));
        EXPECT_EQ(link->recorderStatus.expectedLength, -1);
        EXPECT_EQ(link->pendingCommands.count(), 0);
    }
    link->resetLinkInput();
    // An error reply to GET ends in Refused rather than Rejected.
    ASSERT_EQ(cmd("error AT.GET"), "ok");
    ASSERT_TRUE(link->sendCommand(CmdGet, "AT.GET 7,0x2D0AE78F", true));
    ASSERT_TRUE(until([&] { return link->transferState() == TransferState::Refused; }));
    EXPECT_EQ(link->pendingCommands.count(), 0);
}

// After each fault: no complete line is left waiting, and the next status
// reply is handled within 200 ms.
struct FaultCase {
    const char *name;
    std::function<void(RecsimLinkTest &)> run;
};

class RecsimFaults : public RecsimLinkTest {
public:
    // A fault passes only if no complete line waits unread and a new status reply connects within
    // 200 ms.
    void statusWithin200()
    {
        EXPECT_FALSE(holdsCompleteLine()) << held().toStdString();
        link->recorderStatus.connected = 0;
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(link->sendCommandByIndex(CmdStatus, true));
        EXPECT_TRUE(until([&] { return link->recorderStatus.connected == 1; }, 200)) << t.elapsed();
    }
    void stream()
    {
        ASSERT_TRUE(link->sendCommandByIndex(CmdMonitorStart, true));
        ASSERT_TRUE(until([&] { return link->recorderStatus.streaming == 1; }));
    }
    void stopStream()
    {
        ASSERT_TRUE(link->sendCommandByIndex(CmdMonitorStop, true));
        ASSERT_TRUE(until([&] { return link->recorderStatus.streaming == 0 && link->pendingCommands.count() == 0; }));
        // Pumps 50 ms more after the stop before the next step.
        pumpFor(50);
    }
};

TEST_F(RecsimFaults, UnsolicitedLineBeforeDirectory)
{
    ASSERT_EQ(cmd("uid 5"), "ok");
    ASSERT_EQ(cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
    ASSERT_EQ(cmd("rec add 1 0x2D0AE7CF 41"), "ok 2");
    open();
    ASSERT_EQ(cmd("unsolicited \"9,9\""), "ok");
    pumpFor(100);
    ASSERT_TRUE(link->sendCommandByIndex(CmdDir, true));
    ASSERT_TRUE(until([&] { return link->pendingCommands.count() == 0; }));
    // The stray "9,9" line must not land in the directory: only the header and the two record
    // lines do.
    ASSERT_EQ(link->dirMemo.size(), 3);
    EXPECT_EQ(link->dirMemo[0], "5,2");
    EXPECT_TRUE(link->dirMemo[1].startsWith("1,8192,0x2D0AE78F,"));
    EXPECT_TRUE(link->dirMemo[2].startsWith("2,16384,0x2D0AE7CF,"));
    statusWithin200();
}

TEST_F(RecsimFaults, UnsolicitedLineMidStream)
{
    ASSERT_EQ(cmd("wave counter"), "ok");
    open();
    stream();
    // With the counter wave, value 1 of each 9-value frame is lead I, counting packets from 1.
    ASSERT_TRUE(until([&] { return link->inputRing.count >= 9 * 50; }));
    ASSERT_EQ(cmd("unsolicited \"9,9\""), "ok");
    const std::int32_t at = link->inputRing.count;
    ASSERT_TRUE(until([&] { return link->inputRing.count >= at + 9 * 100; }));
    // Lead I counts packets: every frame arrived, in order.
    const InputRingBuffer &in = link->inputRing;
    for (std::int32_t f = 0; f < in.count / 9; ++f)
        ASSERT_EQ(in.at(f * 9 + 1), f + 1) << f;
    stopStream();
    statusWithin200();
}

TEST_F(RecsimFaults, OverlongLineInSmallPieces)
{
    open();
    // The recorder sends in small pieces, so the 300-character line reaches the parser across many
    // deliveries.
    ASSERT_EQ(cmd("chunks 1 7"), "ok");
    ASSERT_EQ(cmd("longline 300"), "ok");
    ASSERT_TRUE(link->sendCommandByIndex(CmdStatus, true));
    ASSERT_TRUE(until([&] { return link->recorderStatus.connected == 1; }, 3000));
    ASSERT_EQ(cmd("chunks off"), "ok");
    statusWithin200();
}

TEST_F(RecsimFaults, ErrorAfterEcho)
{
    open();
    struct Row {
        const char *fault;
        int index;
        QString text;
    };
    const Row rows[] = {{"error AT.MON1 echo", CmdMonitorStart, "AT.MON1"},
                        {"error AT.MON0 echo", CmdMonitorStop, "AT.MON0"},
                        {"error AT.SETUSER echo", CmdSetUser, "AT.SETUSER2"},
                        {"error AT.OFF echo", CmdOff, "AT.OFF"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fault);
        ASSERT_EQ(cmd(r.fault), "ok");
        ASSERT_TRUE(link->sendCommand(r.index, r.text, true));
        // After the error that follows each echo, the command must still leave the pending list,
        // and streaming stays 0.
        ASSERT_TRUE(until([&] { return link->pendingCommands.count() == 0; }));
        EXPECT_EQ(link->recorderStatus.streaming, 0);
        statusWithin200();
    }
}

TEST_F(RecsimFaults, OffRepliesArePoppedBeforeTheLinkCloses)
{
    open();
    link->recorderStatus.connected = 1;
    ASSERT_TRUE(link->sendCommandByIndex(CmdOff, true));
    ASSERT_TRUE(until([&] { return link->pendingCommands.count() == 0; }));
    // The OFF reply clears connected and is fully read before the link goes down.
    EXPECT_EQ(link->recorderStatus.connected, 0);
    EXPECT_FALSE(holdsCompleteLine());
    EXPECT_TRUE(until([] { return btIsOpened() == 1; }));   // the recorder dropped the link after
}

TEST_F(RecsimFaults, ShortCheckFieldEndsTheDirectory)
{
    // The record line ends in the short field "ABC"; the directory must stop there and keep only
    // the header line.
    ASSERT_EQ(cmd("on AT.DIR \"AT.DIR\\r\\n5,1\\r\\n1,8192,0x2D0AE78F,0,ABC\\r\\nOK\\r\\n\""), "ok");
    open();
    ASSERT_TRUE(link->sendCommandByIndex(CmdDir, true));
    ASSERT_TRUE(until([&] { return link->pendingCommands.count() == 0; }));
    pumpFor(50);
    EXPECT_EQ(link->dirMemo, QStringList{"5,1"});
    ASSERT_EQ(cmd("on AT.DIR \"\""), "ok");
    // The status reply is replaced with a "Vistu" line so that the closing check can connect
    // again.
    ASSERT_EQ(cmd("on AT.ST \"AT.ST\\r\\n\\\"Vistu\\\",1,1,1,0,1,0,130\\r\\nOK\\r\\n\""), "ok");
    statusWithin200();
}

TEST_F(RecsimFaults, ResetAfterHalfABlob)
{
    ASSERT_EQ(cmd("uid 7"), "ok");
    ASSERT_EQ(cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
    ASSERT_EQ(cmd("drop-after 4000"), "ok");
    open();
    ASSERT_TRUE(link->sendCommand(CmdGet, "AT.GET 7,0x2D0AE78F", true));
    // Resets with at least 4000 blob bytes waiting, which must all be discarded.
    ASSERT_TRUE(until([&] { return link->receiveRing.count() >= 4000; }));
    link->resetLinkInput();
    EXPECT_EQ(link->receiveRing.count(), 0u);
    EXPECT_EQ(link->transferState(), TransferState::Idle);
    statusWithin200();
}

TEST_F(RecsimLinkTest, ReadDeviceUser)
{
    QString text;
    EXPECT_FALSE(link->readDeviceUser(3, text));   // no link yet
    ASSERT_EQ(cmd("slot 3 0 TESZT"), "ok");
    open();
    ASSERT_TRUE(link->readDeviceUser(3, text));
    // On success the text holds the recorder's slot line, with the name still in its quotes.
    EXPECT_EQ(text, "3,0x00,0,0,0,0,0,\"TESZT\"");

    ASSERT_EQ(cmd("silence AT.UDATA"), "ok");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(link->readDeviceUser(3, text));
    // With AT.UDATA left unanswered, the read fails only after about 1000 ms.
    EXPECT_TRUE(sirmon::testtiming::lasted(t.elapsed(), 1000));
}

// The real recording as the recorder streams it: leads I, II, V1..V6 at 500/s
// and 102.4 units/mV, rebuilt by the program's decoder to within a code step.
TEST_F(RecsimLinkTest, RealEcgStreamAndMarks)
{
    FILE *f = fopen(RECSIM_ECG_FILE, "rb");
    REQUIRE_REAL_RECORDING(f, RECSIM_ECG_FILE);
    // The recording is 2000 samples of 12 int16 leads each, of which the test uses the first 1600.
    std::vector<std::int16_t> raw(12 * 2000);
    ASSERT_EQ(fread(raw.data(), 2, raw.size(), f), raw.size());
    fclose(f);
    ASSERT_EQ(cmd("wave ecg"), "ok");
    ASSERT_EQ(cmd("newfw on"), "ok");
    ASSERT_EQ(cmd("mark 700 1"), "ok");
    link->newFirmware = true;
    open();
    ASSERT_TRUE(link->sendCommandByIndex(CmdMonitorStart, true));
    ASSERT_TRUE(until([&] { return link->inputRing.count >= 9 * 800; }, 4000));
    EXPECT_EQ(link->recorderStatus.eventMark, 1);
    // Picks leads I, II and V1..V6 out of the recording's 12 columns.
    const int leads[8] = {0, 1, 6, 7, 8, 9, 10, 11};
    int worst = 0;
    for (int k = 0; k < 800; ++k)
        for (int l = 0; l < 8; ++l) {
            // Each streamed sample is the mean of two raw samples divided by 2000 to give mV. For
            // example, 200 and 210 give 0.1025 mV, which rounds to 10 at 102.4 units/mV.
            const double mv = (raw[size_t(2 * k * 12 + leads[l])] + raw[size_t((2 * k + 1) * 12 + leads[l])]) / 2.0 / 2000.0;
            // Value 0 of each frame is the status, so lead l sits at offset 1 + l.
            worst = std::max(worst, std::abs(link->inputRing.at(k * 9 + 1 + l) - int(std::lround(mv * 102.4))));
        }
    EXPECT_LE(worst, 2);
    // The stop request ends the stream with a stop-marked packet.
    ASSERT_TRUE(link->sendCommandByIndex(CmdMonitorStop, false));
    ASSERT_TRUE(until([&] { return link->recorderStatus.stopMark == 1; }));
    EXPECT_EQ(link->recorderStatus.streaming, 0);
}
