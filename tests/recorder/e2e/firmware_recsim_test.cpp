// The firmware update's block writers and its run over the Bluetooth route:
// the link library's worker and the simulated recorder in its older-family
// mode, which keeps each module it was sent and compares it with the file.
#include "core/dialogs.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/firmwareupdate.h"
#include "recorder/linkopen.h"
#include "tests/recorder/e2e/recsimfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <zlib.h>

using namespace sirmon;

namespace {

class NoBluetooth : public BluetoothApi {
public:
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

// The update window's log as the update writes it.
struct LogHost : FirmwareHost {
    QStringList lines;
    std::vector<int> posted;
    void logAdd(const QString &line) override { lines << line; }
    void logBoldLast() override { mark(QStringLiteral("<b>")); }
    void logRedLast() override { mark(QStringLiteral("<c:red>")); }
    void mark(const QString &tag)
    {
        if (lines.isEmpty())
            lines << QString();
        lines.last().prepend(tag);
    }
    void logClear() override { lines.clear(); }
    void postProgress(int percent) override { posted.push_back(percent); }
};

QByteArray pattern(qsizetype size, int start = 0)
{
    QByteArray b(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((start + i) % 256);
    return b;
}

QString crcOf(const QByteArray &b)
{
    return QStringLiteral("%1").arg(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())), 8, 16,
                                    QLatin1Char('0')).toUpper();
}

class FirmwareTest : public rectest::RecsimLinkTest {
protected:
    void SetUp() override
    {
        RecsimLinkTest::SetUp();
        resetSettingsGlobals();
        resetTextTables();
        UseBluetooth = true;
        BTAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};
        BTAutoSearch = false;
        ComW4C = 2000;
        ComW4C2 = 0;
        opener = std::make_unique<LinkOpener>(*link, linkHost, &bt, nullptr);
        update = std::make_unique<FirmwareUpdate>(*opener, host);
        // Pauses shrunk; the waits that fail are waited out.
        FirmwareLimits &l = update->Limits;
        l.smallAckDelayMs = 0;
        l.largeAckDelayMs = 0;
        l.largeAckMs = 100;
        l.smallAckMs = 300;
        l.burnWaitMs = 300;
        l.largeIdentifyMs = 1000;
        l.largeSwitchPauseMs = 50;
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            boxes << r.text;
            return int(DialogResult::Ok);
        });
        ASSERT_EQ(cmd("legacy on"), "ok");
    }
    void TearDown() override
    {
        setDialogHandler(oldDialogs);
        update.reset();
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        stopKelvoReceive();
        pumpFor(20);
        opener.reset();
        RecsimLinkTest::TearDown();
    }
    // Connected, the frame log and the module record empty.
    void connect()
    {
        ASSERT_TRUE(opener->connectDevice());
        ASSERT_EQ(cmd("legacy clear"), "ok");
        ASSERT_EQ(cmd("flash expect"), "ok 0");
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(QString::fromStdString(dir.path()) + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    std::string expect(const QStringList &paths)
    {
        return cmd("flash expect " + paths.join(QLatin1Char(' ')).toStdString());
    }

    NoBluetooth bt;
    LinkHost linkHost;
    LogHost host;
    std::unique_ptr<LinkOpener> opener;
    std::unique_ptr<FirmwareUpdate> update;
    QStringList boxes;
    DialogHandler oldDialogs;
};

} // namespace

TEST_F(FirmwareTest, SizeGateRefusesWhatCannotBeWrittenWholeBeforeAnythingIsSent)
{
    struct Row {
        bool large;
        qsizetype size;
        int result;         // -1: written (checked below)
    };
    const Row rows[] = {
        {false, 1000, FlashResult::BadFile},
        {false, 65536, FlashResult::BadFile},
        {false, 65520, FlashResult::BadFile},   // its addresses would wrap onto low memory
        {false, 40976, FlashResult::BadFile},
        {false, 40960, FlashResult::Ok},
        {true, 1040, FlashResult::BadFile},     // 16 bytes would stay behind
        {true, 1024, FlashResult::HandedOver},
        {true, 2621504, FlashResult::BadFile},
    };
    connect();
    if (HasFatalFailure())
        return;
    for (const Row &r : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(r.large ? "large" : "small").arg(r.size).toStdString());
        const QByteArray bytes = pattern(r.size, 3);
        const QString path = file(QStringLiteral("m.bin"), bytes);
        ASSERT_EQ(expect({path}), "ok 1");
        ASSERT_EQ(cmd("legacy clear"), "ok");
        link->linkUp = true;
        const int result = r.large ? update->writeModuleLargeBlocks(path, {}) : update->writeModuleSmallBlocks(path, {});
        EXPECT_EQ(result, r.result);
        if (r.result == FlashResult::BadFile) {
            EXPECT_EQ(cmd("flash report"), "ok modules=0 outside=0");
            EXPECT_EQ(cmd("legacy frames"), "ok ");
            continue;
        }
        const qsizetype blocks = r.size / (r.large ? 64 : 16);
        EXPECT_EQ(cmd("legacy frames"), "ok 233*" + std::to_string(blocks) + " 234");
        EXPECT_EQ(cmd("flash report"), QStringLiteral("ok modules=1 outside=0 | 1 blocks=%1 bytes=%2 crc=%3 equal")
                                           .arg(blocks).arg(r.size).arg(crcOf(bytes)).toStdString());
        if (!r.large) {
            // The last block sits at the top of the address space.
            const std::string last = cmd("legacy frame -2");
            EXPECT_EQ(last.substr(0, 17), "ok AA55E91300F0FF");
        }
    }
    // Through the update run: message NotAProgramModule and nothing on the wire.
    ASSERT_EQ(cmd("legacy clear"), "ok");
    update->largeBlocksChosen = [] { return false; };
    EXPECT_EQ(update->run({file(QStringLiteral("short.bin"), pattern(1000))}), FlashResult::BadFile);
    EXPECT_EQ(boxes, QStringList{MessageTable[MessageId::NotAProgramModule]});
    EXPECT_EQ(cmd("legacy frames"), "ok ");
}

TEST_F(FirmwareTest, SmallModuleGoesOutInSixteenByteBlocksAndIsBurnt)
{
    connect();
    if (HasFatalFailure())
        return;
    opener->newProtocol = false;
    const QByteArray bytes = pattern(48);
    const QString path = file(QStringLiteral("m1.bin"), bytes);
    ASSERT_EQ(expect({path}), "ok 1");
    std::vector<int> progress;
    EXPECT_EQ(update->writeModuleSmallBlocks(path, [&](int p) { progress.push_back(p); }), FlashResult::Ok);
    EXPECT_EQ(cmd("legacy frames"), "ok 233*3 234");
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55E913000060000102030405060708090A0B0C0D0E0F2C");
    EXPECT_EQ(cmd("legacy frame 1"), "ok AA55E913001060101112131415161718191A1B1C1D1E1F1C");
    EXPECT_EQ(cmd("legacy frame 2"), "ok AA55E913002060202122232425262728292A2B2C2D2E2F0C");
    EXPECT_EQ(cmd("legacy frame 3"), "ok AA55EA0016");
    EXPECT_EQ(progress, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(host.lines, (QStringList{"<b>", " Programozás indítása", " <b>OFFLINE-ba kapcsolás</b>",
                                       " Várakozás az égetés végére"}));
    EXPECT_TRUE(link->linkUp);
}

TEST_F(FirmwareTest, SmallModuleFailuresStopTheUpdateWithTheirMessage)
{
    struct Row {
        const char *name;
        const char *fault;      // recsim command before the run
        bool changeByte;        // the module differs from what recsim expects
        int result;
        MessageId message;
        const char *frames;
        bool secondAttempt;
    };
    const Row rows[] = {
        // The result override stays: its row comes last.
        {"checksum", nullptr, true, 5, MessageId::IncomingMemoryChecksum, "ok 233*3 234", false},
        {"no identify", "legacy silent 234", false, 8, MessageId::FlashProgrammingFailed, "ok 233*3 234*2", true},
        {"forbidden page", "legacy result 234 91", false, 6, MessageId::ForbiddenMemoryPage, "ok 233*3 234", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        connect();
        if (HasFatalFailure())
            return;
        QByteArray sent = pattern(48);
        QByteArray expected = sent;
        if (r.changeByte)
            expected[17] = char(expected[17] ^ 0x40);
        const QString m1 = file(QStringLiteral("m1.bin"), sent);
        const QString m2 = file(QStringLiteral("m2.bin"), pattern(32));
        const QString e1 = file(QStringLiteral("e1.bin"), expected);
        ASSERT_EQ(expect({e1, m2}), "ok 2");
        if (r.fault)
            ASSERT_EQ(cmd(r.fault), "ok");
        boxes.clear();
        update->largeBlocksChosen = [] { return false; };
        EXPECT_EQ(update->run({m1, m2}), r.result);
        EXPECT_EQ(boxes, QStringList{MessageTable[r.message]});
        EXPECT_EQ(cmd("legacy frames"), r.frames);   // module 2 not sent
        EXPECT_EQ(host.lines.contains(QStringLiteral(" Programozás 2. kísérlet")), r.secondAttempt);
        EXPECT_EQ(host.lines.last(), QStringLiteral("<c:red>") + MessageTable[MessageId::ModuleProgrammingFailed]);
        EXPECT_FALSE(host.lines.contains(QStringLiteral("<b>") + MessageTable[MessageId::ModuleProgrammingOk] + QStringLiteral("</b>")));
        // The silence ends for the next row.
        ASSERT_EQ(cmd("legacy silent 234 from 100000"), "ok");
    }
}

TEST_F(FirmwareTest, LargeModuleCutOffMidwayIsNotHandedOver)
{
    connect();
    if (HasFatalFailure())
        return;
    const QByteArray bytes = pattern(64 * 20);
    const QString path = file(QStringLiteral("big.bin"), bytes);

    // Nine refusals of block 10: its first send and eight resends.
    ASSERT_EQ(cmd("legacy nak 233 9 from 10"), "ok");
    EXPECT_EQ(update->writeModuleLargeBlocks(path, {}), FlashResult::NotAcknowledged);
    EXPECT_EQ(cmd("legacy frames"), "ok 233*19");

    // The link falls after ten blocks: the recorder holds exactly those.
    ASSERT_EQ(cmd("legacy clear"), "ok");
    ASSERT_EQ(cmd("flash expect"), "ok 0");
    ASSERT_EQ(cmd("legacy close 233 10"), "ok");
    EXPECT_EQ(update->writeModuleLargeBlocks(path, {}), FlashResult::NotAcknowledged);
    EXPECT_EQ(cmd("flash report"),
              QStringLiteral("ok modules=1 outside=0 | 1 blocks=10 bytes=640 crc=%1 open").arg(crcOf(bytes.left(640))).toStdString());
    // The next connect opens the link afresh.
    EXPECT_TRUE(opener->connectDevice());
    const std::string stats = cmd("stats");
    EXPECT_NE(stats.find("accepts=2 connected=1"), std::string::npos) << stats;
}

TEST_F(FirmwareTest, OneLostStatusAnswerLeavesACurrentRecorderCurrent)
{
    link->waits.statusMs = 500;
    // A current recorder that also answers the older family's frames loses
    // its answer to the first status query: the second is answered, and no
    // identify frame goes to it.
    ASSERT_EQ(cmd("silence AT.ST"), "ok");
    ASSERT_TRUE(opener->connectDevice());
    EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST");
    EXPECT_EQ(cmd("legacy frames"), "ok ");
    EXPECT_TRUE(opener->newProtocol);
    EXPECT_EQ(opener->deviceType, deviceTypeFromModel(link->recorderStatus.modelCode));
    EXPECT_NE(link->btSerial, 0);
    EXPECT_EQ(opener->deviceStatusText(),
              deviceModelName(opener->deviceType) + QStringLiteral(" ONLINE (#%1)").arg(link->btSerial));

    // Its update goes out in large blocks addressed by block, handed over.
    const QByteArray bytes = pattern(128, 5);
    const QString path = file(QStringLiteral("m.bin"), bytes);
    ASSERT_EQ(expect({path}), "ok 1");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    ASSERT_EQ(cmd("silence AT.ST"), "ok");
    EXPECT_EQ(update->run({path}), FlashResult::HandedOver);
    EXPECT_EQ(cmd("legacy frames"), "ok 233*2 234");
    EXPECT_EQ(cmd("flash report"),
              QStringLiteral("ok modules=1 outside=0 | 1 blocks=2 bytes=128 crc=%1 equal").arg(crcOf(bytes)).toStdString());
    EXPECT_EQ(boxes, QStringList{MessageTable[MessageId::FileDownloadedCheckRecorder]});
}

TEST_F(FirmwareTest, ARecorderThatAnsweredTheTextProtocolIsNeverTakenForTheOlderOneInTheSameRun)
{
    link->waits.statusMs = 500;
    ASSERT_TRUE(opener->connectDevice());
    ASSERT_TRUE(opener->newProtocol);
    ASSERT_EQ(cmd("received"), "ok AT.ST");
    ASSERT_EQ(cmd("legacy clear"), "ok");

    // The text protocol falls silent: two silences are a failed check, the
    // link is made anew inside the same open, and two more silences there are
    // a failed check too; the next open, on a closed link, makes it anew at
    // once. The identify frame, which this recorder answers as the older one
    // does, never goes out; nor does any of the update.
    ASSERT_EQ(cmd("legacy text off"), "ok");
    const QString path = file(QStringLiteral("m.bin"), pattern(48));
    ASSERT_EQ(expect({path}), "ok 1");
    for (const std::string &queries : {"ok AT.ST|AT.ST|AT.ST|AT.ST", "ok AT.ST|AT.ST"}) {
        SCOPED_TRACE(queries);
        boxes.clear();
        EXPECT_EQ(update->run({path}), FlashResult::NotAcknowledged);
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Vistu OFFLINE!!!!")});
        EXPECT_EQ(cmd("received"), queries);
        EXPECT_EQ(cmd("legacy frames"), "ok ");
        EXPECT_EQ(cmd("flash report"), "ok modules=0 outside=0");
        EXPECT_FALSE(link->linkUp);
        EXPECT_EQ(opener->deviceStatusText().left(13), QStringLiteral("Vistu offline"));
    }
    // Each open made the link anew once.
    const std::string stats = cmd("stats");
    EXPECT_NE(stats.find("accepts=3 "), std::string::npos) << stats;

    // Answering again, it is written in large blocks.
    ASSERT_EQ(cmd("legacy text on"), "ok");
    const QString large = file(QStringLiteral("l.bin"), pattern(128));
    ASSERT_EQ(expect({large}), "ok 1");
    EXPECT_EQ(update->run({large}), FlashResult::HandedOver);
    EXPECT_EQ(cmd("legacy frames"), "ok 233*2 234");
}
