// The firmware update window, the recorder's slot windows and the debug
// upload from the main window: the link library's real worker, the
// simulated recorder (its older-family mode for the update, a second one on
// a pseudo-terminal for the upload) and a real embedded database.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/windowpos.h"
#include "core/writescope.h"
#include "link/kelvo.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_firmware.h"
#include "mainwin/ui/userslotdialogs.h"
#include "mainwin/ui/firmwareupdatedialog.h"
#include "recorder/bluetoothapi.h"
#include "recorder/recorderlink.h"
#include "tests/link/linkfixture.h"
#include "tests/mainwin/e2e/recsimprogram.h"
#include "tests/support/waitedtimes.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QTimer>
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

// Builds `size` bytes where byte i is (start + i) % 256, so the contents wrap every 256 bytes; for
// example pattern(3, 254) gives FE FF 00. The expected frame texts below depend on this layout.
QByteArray pattern(qsizetype size, int start = 0)
{
    QByteArray b(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((start + i) % 256);
    return b;
}

// The zlib CRC-32 of the bytes as eight upper-case hex digits, zero-padded (0x1A2B becomes
// "00001A2B"). This is the form the simulator's flash and upload reports use.
QString crcOf(const QByteArray &b)
{
    return QStringLiteral("%1").arg(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())), 8, 16,
                                    QLatin1Char('0')).toUpper();
}

QStringList itemTexts(const QListWidget *list)
{
    QStringList t;
    for (int i = 0; i < list->count(); ++i)
        t << list->item(i)->text();
    return t;
}

// Runs the main window against the simulated recorder that RecsimProgram starts. Each test drives
// a window by replacing the firmware part's modal runner with a lambda that clicks its buttons and
// checks the result before returning a dialog result.
class FirmwareDialogTest : public ::testing::Test, protected mainwintest::RecsimProgram {
protected:
    void SetUp() override
    {
        DebugMode = false;
        // RecsimProgram::start is a helper, so its fatal assertions return only from itself; the
        // next line stops SetUp before a MainWindow is built on a failed start.
        start(QStringLiteral("mainformfirmware"), {});
        ASSERT_FALSE(HasFatalFailure());
        form = std::make_unique<MainWindow>(QStringList{});
        ASSERT_TRUE(form->databaseOpened());
        // The Bluetooth layer gets the member below, whose every step succeeds with no devices.
        form->device().setBluetoothApi(&bt);
    }
    void TearDown() override
    {
        // The window goes first, while the upload simulator and the main simulator are still
        // running; the simulators are stopped only after it.
        form.reset();
        pty.reset();
        stop();
    }
    MainWindowFirmware &firmware() { return form->firmware(); }
    RecorderLink &link() { return recorderLink(); }
    std::string cmd(const std::string &c) { return rec->cmd(c); }
    // Writes the bytes under the test's root directory and returns the full path, which the update
    // window and the upload chooser are then given. A failed open is only reported, and the path
    // is still returned.
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(root + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto &r : shown)
            t << r.text;
        return t;
    }
    // The debug memo split into lines with the empty ones dropped, so an upload's log can be
    // compared as a list.
    QStringList memo() const { return form->debugMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The update window from its menu item: `modules` opened, the update run.
    void runUpdate(const QStringList &modules, const std::function<void(FirmwareUpdateDialog &)> &check,
                   bool largeBlocks = true, const std::function<void(FirmwareUpdateDialog &)> &beforeWrite = {})
    {
        // Zero acknowledgement pauses keep the block stream fast. The 1000-ms identify pause is
        // kept, because the first test measures it before each switch frame.
        firmware().limits.largeAckDelayMs = 0;
        firmware().limits.smallAckDelayMs = 0;
        firmware().limits.largeIdentifyMs = 1000;
        // The hook runs as the dialog is prepared: the file chooser returns `modules` and, for
        // small blocks, the large-block choice is answered with false.
        firmware().prepareUpdateDialog = [&](FirmwareUpdateDialog &f) {
            f.chooseModuleFiles = [&] { return modules; };
            if (!largeBlocks)
                f.update().largeBlocksChosen = [] { return false; };
        };
        bool shownModal = false;
        // Takes the place of the modal loop. Open loads the modules, the optional hook arms a
        // watcher, and Write runs the update. Any posted events are processed before the check
        // sees the finished window.
        firmware().runModal = [&](QDialog &d) {
            shownModal = true;
            auto &f = dynamic_cast<FirmwareUpdateDialog &>(d);
            EXPECT_EQ(f.windowTitle(), QStringLiteral("Vistu szoftverfrissítés"));
            f.openButton->click();
            if (beforeWrite)
                beforeWrite(f);
            f.writeButton->click();
            QCoreApplication::processEvents();
            check(f);
            return int(DialogResult::Ok);
        };
        // Throws if the window shown is not the update dialog; shownModal proves the menu item
        // reached the runner at all.
        firmware().firmwareUpdateAction->trigger();
        EXPECT_TRUE(shownModal);
    }
    // The slot window from its menu item.
    void slotWindow(const std::function<void(RecorderUserDialog &)> &check)
    {
        bool shownModal = false;
        // Same pattern as runUpdate: the cast throws unless the menu item opened the recorder's
        // slot dialog.
        firmware().runModal = [&](QDialog &d) {
            shownModal = true;
            check(dynamic_cast<RecorderUserDialog &>(d));
            return int(DialogResult::Ok);
        };
        firmware().recorderPatientsAction->trigger();
        EXPECT_TRUE(shownModal);
    }
    void pickWindow(const std::function<void(ComputerUserDialog &)> &check)
    {
        bool shownModal = false;
        // The patient-list item must open the computer-side dialog. A test checks that the runner
        // is never reached while the recorder is busy.
        firmware().runModal = [&](QDialog &d) {
            shownModal = true;
            check(dynamic_cast<ComputerUserDialog &>(d));
            return int(DialogResult::Ok);
        };
        firmware().sendPatientListAction->trigger();
        EXPECT_TRUE(shownModal);
    }
    // Connects and expects exactly one status query. Each "received" query returns only what
    // arrived since the previous one, so later checks see only their own traffic. The messages
    // shown while connecting are dropped.
    void connectRecorder()
    {
        ASSERT_TRUE(form->connectDevice());
        ASSERT_EQ(cmd("received"), "ok AT.ST");
        shown.clear();
    }

    // Declared before `form`, so it is destroyed after the window that was handed its address.
    NoBluetooth bt;
    std::unique_ptr<MainWindow> form;
    std::unique_ptr<linktest::Recsim> pty;
};

} // namespace

// ---------------------------------------------------------------- the update window

TEST_F(FirmwareDialogTest, LargeModulesAreHandedOverOneAfterAnother)
{
    // "flash expect" registers the module files the simulator compares against; it answers with
    // how many it took.
    ASSERT_EQ(cmd("legacy on"), "ok");
    const QByteArray m1 = pattern(1024), m2 = pattern(2048, 7), m3 = pattern(64, 200);
    const QStringList modules{file("a.bin", m1), file("b.bin", m2), file("c.bin", m3)};
    // Three modules of 1024, 2048 and 64 bytes, each a different pattern, so a swapped or shifted
    // block shows in the CRCs.
    ASSERT_EQ(cmd("flash expect " + modules.join(' ').toStdString()), "ok 3");

    runUpdate(modules, [&](FirmwareUpdateDialog &f) {
        // The recorder answered AT.ST: the large writer, the real pause before each switch.
        EXPECT_EQ(cmd("legacy frames"), "ok 233*16 234 233*32 234 233 234");
        // Frame 2 is the third 64-byte block of a.bin, bytes 128–191 of pattern(1024). The prefix
        // ends in 80, the loop appends 81 through BF, and 92 closes the expected text.
        QString third = QStringLiteral("ok AA55E94300026080");
        for (int b = 0x81; b <= 0xBF; ++b)
            third += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_EQ(cmd("legacy frame 2"), (third + QStringLiteral("92")).toStdString());
        // Frames run 0–15 (module 1), 16 (switch), 17–48, 49, 50, 51. Each pair therefore names a
        // module's last block and the switch frame right after it.
        for (const auto &[lastBlock, identify] : {std::pair{15, 16}, {48, 49}, {50, 51}}) {
            EXPECT_EQ(cmd("legacy frame " + std::to_string(identify)), "ok AA55EA0016");
            // substr(3) drops "ok " from the reply. The remainder is the milliseconds between the
            // simulator's reads of the two frames, which the 1000-ms identify pause should set.
            const int ms = std::stoi(cmd("legacy frametime " + std::to_string(lastBlock) + " " +
                                         std::to_string(identify)).substr(3));
            // Times of the simulator's reads: a busy machine may delay one.
            EXPECT_GE(ms, 950);
            EXPECT_LT(ms, 1000 + sirmon::testtiming::SchedulingSlackMs);
        }
        // 1024/64 = 16, 2048/64 = 32 and 64/64 = 1 blocks, each written whole and equal to its
        // file.
        EXPECT_EQ(cmd("flash report"),
                  QStringLiteral("ok modules=3 outside=0 | 1 blocks=16 bytes=1024 crc=%1 equal | 2 blocks=32 "
                                 "bytes=2048 crc=%2 equal | 3 blocks=1 bytes=64 crc=%3 equal")
                      .arg(crcOf(m1), crcOf(m2), crcOf(m3)).toStdString());
        EXPECT_EQ(f.totalBar->maximum(), 300);
        const QStringList log = f.logLines();
        // The first seven lines: the online test, module 1's burn, download, start, offline switch
        // and hand-over line, and then module 2's burn beginning.
        EXPECT_EQ(log.mid(0, 7), (QStringList{"<b>Vistu online teszt", "<b>Modul égetése...</b>",
                                              "<b> Letöltés: a.bin", " Programozás indítása",
                                              " <b>OFFLINE-ba kapcsolás</b>",
                                              "<b> File letöltés sikeres, nézze meg a Vistu-n az eredményt",
                                              "<b>Modul égetése...</b>"}));
        // With large blocks each module is handed over, and the burn-OK line never appears.
        EXPECT_FALSE(log.contains("<b>Modul programozása OK</b>"));
        // Log markup is turned into formatting: "<b>" becomes a bold font and is stripped from the
        // item's text.
        EXPECT_TRUE(f.logList->item(0)->font().bold());
        EXPECT_EQ(f.logList->item(0)->text(), QStringLiteral("Vistu online teszt"));
    });
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::FileDownloadedCheckRecorder]});
    EXPECT_FALSE(link().deviceBusy);

    // The recorder says nothing after module 1: it was handed over, yet
    // module 2 cannot follow and none of it goes out.
    ASSERT_EQ(cmd("legacy clear"), "ok");
    ASSERT_EQ(cmd("flash expect"), "ok 0");
    ASSERT_EQ(cmd("legacy silent 234"), "ok");
    shown.clear();
    runUpdate(modules, [&](FirmwareUpdateDialog &f) {
        // Only module 1's sixteen blocks and its switch went out; module 2 was never started.
        EXPECT_EQ(cmd("legacy frames"), "ok 233*16 234");
        EXPECT_EQ(f.logLines().last(), QStringLiteral("<c:red>Modul programozása HIBÁS"));
        // "<c:red>" in a log line shows as a red item.
        EXPECT_EQ(f.logList->item(f.logList->count() - 1)->foreground().color(), QColor(Qt::red));
    });
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::FileDownloadFailed]});

    // A burn error the recorder reports stops the update at once.
    ASSERT_EQ(cmd("legacy silent 234 from 100000"), "ok");
    // The switch frame is now answered with a burn result that reports an error. That result alone
    // must stop the run after module 1.
    ASSERT_EQ(cmd("legacy result 234 93"), "ok");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    shown.clear();
    runUpdate(modules, [&](FirmwareUpdateDialog &) { EXPECT_EQ(cmd("legacy frames"), "ok 233*16 234"); });
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::FlashChecksum]});
}

TEST_F(FirmwareDialogTest, TheOlderGenerationIsKnownByItsSilenceToTheTextProtocol)
{
    // A recorder that answers only the identify frame is of the older
    // generation: sixteen-byte blocks addressed by byte, then its burn result.
    ASSERT_EQ(cmd("legacy on"), "ok");
    // The simulator stops answering text commands, so the status query gets no reply.
    ASSERT_EQ(cmd("legacy text off"), "ok");
    const QByteArray m1 = pattern(48);
    const QStringList modules{file("m1.bin", m1)};
    ASSERT_EQ(cmd("flash expect " + modules[0].toStdString()), "ok 1");
    runUpdate(modules, [&](FirmwareUpdateDialog &f) {
        // Two status queries unanswered, then the identify frame answered.
        EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST");
        // The identify frame comes first here. Then 48/16 = 3 small blocks and one switch frame
        // follow.
        EXPECT_EQ(cmd("legacy frames"), "ok 234 233*3 234");
        // Frame 3 is the last sixteen-byte block, bytes 32–47 of pattern(48), which appear as 20
        // through 2F before the final 0C.
        EXPECT_EQ(cmd("legacy frame 3"), "ok AA55E913002060202122232425262728292A2B2C2D2E2F0C");
        EXPECT_EQ(cmd("flash report"),
                  QStringLiteral("ok modules=1 outside=0 | 1 blocks=3 bytes=48 crc=%1 equal").arg(crcOf(m1)).toStdString());
        EXPECT_EQ(f.logLines().last(), QStringLiteral("<b>Modul programozása OK</b>"));
    });
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::BurnSucceeded]});
    // After the update the program still counts the recorder as the older protocol, and the link
    // stays up.
    EXPECT_FALSE(form->newProtocol());
    EXPECT_TRUE(link().linkUp);

    // The same recorder answering the text protocol is of the current one.
    ASSERT_EQ(cmd("legacy text on"), "ok");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    const QByteArray m2 = pattern(128, 5);
    const QStringList large{file("m2.bin", m2)};
    ASSERT_EQ(cmd("flash expect " + large[0].toStdString()), "ok 1");
    shown.clear();
    // 128 bytes are two 64-byte blocks, so the text answer makes the update use large blocks
    // again.
    runUpdate(large, [&](FirmwareUpdateDialog &) { EXPECT_EQ(cmd("legacy frames"), "ok 233*2 234"); });
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::FileDownloadedCheckRecorder]});
    EXPECT_TRUE(form->newProtocol());
}

TEST_F(FirmwareDialogTest, ACurrentRecorderThatMissedOneStatusAnswerGetsLargeBlocks)
{
    // One status answer lost at the update's connection: the recorder is
    // asked again, not identified by the older family's frame.
    ASSERT_EQ(cmd("legacy on"), "ok");
    // Only one status answer is withheld, as the test's comment says.
    ASSERT_EQ(cmd("silence AT.ST"), "ok");
    const QByteArray m = pattern(128, 5);
    const QStringList modules{file("m.bin", m)};
    ASSERT_EQ(cmd("flash expect " + modules[0].toStdString()), "ok 1");
    runUpdate(modules, [&](FirmwareUpdateDialog &) {
        // The second status query, answered, is what identifies the recorder; no identify frame is
        // sent.
        EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST");
        EXPECT_EQ(cmd("legacy frames"), "ok 233*2 234");
        EXPECT_EQ(cmd("flash report"),
                  QStringLiteral("ok modules=1 outside=0 | 1 blocks=2 bytes=128 crc=%1 equal").arg(crcOf(m)).toStdString());
    });
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::FileDownloadedCheckRecorder]});
    EXPECT_TRUE(form->newProtocol());
    // Its model and serial number stay known; the hand-over leaves the link
    // to the recorder, so the status bar says offline until it is back.
    EXPECT_EQ(deviceModelName(form->linkOpener().deviceType), QStringLiteral("Vistu3 Pet"));
    EXPECT_TRUE(form->statusPanel[1]->text().endsWith(QStringLiteral("(#12345)"))) << form->statusPanel[1]->text().toStdString();
}

TEST_F(FirmwareDialogTest, ACurrentRecorderFallenSilentIsNeverWrittenInSmallBlocks)
{
    // It answered the text protocol when it was connected; now four status
    // answers in a row are lost (two on the open link, two on the link made
    // anew), while it still answers the older family's identify frame.
    ASSERT_EQ(cmd("legacy on"), "ok");
    // Connecting first makes newProtocol true. The text protocol is switched off only afterwards.
    connectRecorder();
    ASSERT_TRUE(form->newProtocol());
    ASSERT_EQ(cmd("legacy text off"), "ok");
    const QStringList modules{file("m.bin", pattern(48))};
    ASSERT_EQ(cmd("flash expect " + modules[0].toStdString()), "ok 1");
    runUpdate(modules, [&](FirmwareUpdateDialog &f) {
        // Four status queries without an answer stop the update before any frame is sent.
        EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST|AT.ST|AT.ST");
        // Not a frame went out: no identify, no block, no switch.
        EXPECT_EQ(cmd("legacy frames"), "ok ");
        EXPECT_EQ(cmd("flash report"), "ok modules=0 outside=0");
        EXPECT_EQ(f.logLines(), QStringList{"<c:red>Vistu online teszt"});
    });
    EXPECT_EQ(texts(), QStringList{"Vistu OFFLINE!!!!"});
    EXPECT_TRUE(form->statusPanel[1]->text().startsWith(QStringLiteral("Vistu offline")))
        << form->statusPanel[1]->text().toStdString();
}

// A module cut off midway: the update says so, and the status bar says what
// became of the link.
TEST_F(FirmwareDialogTest, AModuleCutOffMidwayLeavesTheStatusBarOffline)
{
    ASSERT_EQ(cmd("legacy on"), "ok");
    // 64 × 20 = 1280 bytes, twenty large blocks, so both faults fall inside the block stream.
    const QStringList modules{file("a.bin", pattern(64 * 20))};
    // Each fault leaves the link down, so every round connects again.
    for (const char *fault : {"legacy close 233 10", "legacy nak 233 9 from 10"}) {
        SCOPED_TRACE(fault);
        connectRecorder();
        ASSERT_TRUE(form->statusPanel[1]->text().contains(QStringLiteral("ONLINE")));
        ASSERT_EQ(cmd("legacy clear"), "ok");
        ASSERT_EQ(cmd(fault), "ok");
        runUpdate(modules, [&](FirmwareUpdateDialog &) {
            const std::string frames = cmd("legacy frames");
            // No switch frame may follow a module that was cut off.
            EXPECT_EQ(frames.find("234"), std::string::npos) << frames;
        });
        EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::FileDownloadFailed]});
        EXPECT_FALSE(link().linkUp);
        EXPECT_TRUE(form->statusPanel[1]->text().startsWith(QStringLiteral("Vistu offline")))
            << form->statusPanel[1]->text().toStdString();
        // Empties the query list so the next round's connectRecorder sees only its own status
        // query.
        cmd("received");
    }
}

TEST_F(FirmwareDialogTest, LeavingAfterAModuleWasWrittenStopsBeforeTheNextAndSaysSo)
{
    ASSERT_EQ(cmd("legacy on"), "ok");
    const QByteArray m1 = pattern(48), m2 = pattern(64, 3);
    const QStringList modules{file("a.bin", m1), file("b.bin", m2)};
    ASSERT_EQ(cmd("flash expect " + modules.join(' ').toStdString()), "ok 2");
    runUpdate(
        modules,
        [&](FirmwareUpdateDialog &f) {
            // The first module went out whole and was burnt; the second never began.
            EXPECT_EQ(cmd("legacy frames"), "ok 233*3 234");
            EXPECT_EQ(cmd("flash report"),
                      QStringLiteral("ok modules=1 outside=0 | 1 blocks=3 bytes=48 crc=%1 equal").arg(crcOf(m1)).toStdString());
            const QStringList log = f.logLines();
            EXPECT_TRUE(log.contains(QStringLiteral("<b>Modul programozása OK</b>"))) << log.join('|').toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("<c:red>Modul programozása HIBÁS"))) << log.join('|').toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral(" Letöltés: b.bin"))) << log.join('|').toStdString();
            // The stop message is the only red line; the first module's success is not marked as a
            // failure.
            EXPECT_EQ(log.filter(QStringLiteral("<c:red>")), QStringList{QStringLiteral("<c:red>") + FlashStoppedText});
        },
        false, [](FirmwareUpdateDialog &f) {
            // Kilépés while the recorder burns the first module.
            auto *watch = new QTimer(&f);
            QObject::connect(watch, &QTimer::timeout, &f, [&f] {
                if (f.logLines().contains(QStringLiteral(" Várakozás az égetés végére")))
                    f.exitButton->click();
            });
            watch->start(0);
        });
    EXPECT_EQ(texts(), QStringList{FlashStoppedText});
    EXPECT_FALSE(link().deviceBusy);
}

TEST_F(FirmwareDialogTest, LeavingDuringTheUpdateStopsItBetweenBlocks)
{
    ASSERT_EQ(cmd("legacy on"), "ok");
    // 64 × 64 = 4096 bytes: 64 large blocks or 4096/16 = 256 small ones. This is the upper bound
    // checked below.
    const QStringList modules{file("a.bin", pattern(64 * 64)), file("b.bin", pattern(1024, 3))};
    for (bool large : {true, false}) {
        SCOPED_TRACE(large ? "large blocks" : "small blocks");
        ASSERT_EQ(cmd("legacy clear"), "ok");
        ASSERT_EQ(cmd("flash expect"), "ok 0");
        shown.clear();
        int result = -1;
        runUpdate(
            modules,
            [&](FirmwareUpdateDialog &f) {
                // Kilépés a few blocks in: the rest of the module, the switch
                // to it and the second module never go out.
                const std::string frames = cmd("legacy frames");
                // The frame summary must be a single "233*N" run: no second run, no switch frame
                // and nothing of module 2.
                ASSERT_EQ(frames.substr(0, 7), "ok 233*") << frames;
                EXPECT_EQ(frames.find(' ', 3), std::string::npos) << frames;
                // Exit is clicked once the bar reaches 3, so at least three blocks went out and
                // fewer than the whole module.
                const int blocks = std::stoi(frames.substr(7));
                EXPECT_GE(blocks, 3);
                EXPECT_LT(blocks, large ? 64 : 256);
                // Only the first module was reached in the flash report.
                EXPECT_EQ(cmd("flash report").substr(0, 29), "ok modules=1 outside=0 | 1 bl");
                // The module cut off midway failed; the update says it was stopped.
                const QStringList log = f.logLines();
                EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QStringLiteral("<c:red>Modul programozása HIBÁS"),
                                                                QStringLiteral("<c:red>") + FlashStoppedText}));
                // The dialog's own result is read inside the check, while the dialog still exists;
                // the runner's Ok return is a separate value.
                result = f.result();
            },
            large, [](FirmwareUpdateDialog &f) {
                // Polls the current module's bar on each event-loop pass and leaves after the
                // third block.
                auto *watch = new QTimer(&f);
                QObject::connect(watch, &QTimer::timeout, &f, [&f] {
                    if (f.currentBar->value() >= 3)
                        f.exitButton->click();
                });
                watch->start(0);
            });
        EXPECT_EQ(texts(), QStringList{FlashStoppedText});
        EXPECT_EQ(result, int(DialogResult::Cancel));
        EXPECT_FALSE(link().deviceBusy);
    }
}

TEST_F(FirmwareDialogTest, SmallModuleThroughTheWindowIsBurntAndLogged)
{
    ASSERT_EQ(cmd("legacy on"), "ok");
    const QStringList modules{file("m1.bin", pattern(48))};
    ASSERT_EQ(cmd("flash expect " + modules[0].toStdString()), "ok 1");
    runUpdate(
        modules,
        [&](FirmwareUpdateDialog &f) {
            // Three sixteen-byte blocks of m1.bin and one switch frame.
            EXPECT_EQ(cmd("legacy frames"), "ok 233*3 234");
            EXPECT_EQ(f.logLines(),
                      (QStringList{"<b>Vistu online teszt", "<b>Modul égetése...</b>", "<b> Letöltés: m1.bin",
                                   " Programozás indítása", " <b>OFFLINE-ba kapcsolás</b>",
                                   "<b> Várakozás az égetés végére", "<b>Modul programozása OK</b>"}));
            // Three blocks: three progress messages, each a step of both bars.
            EXPECT_EQ(f.currentBar->value(), 3);
            EXPECT_EQ(f.totalBar->value(), 3);
        },
        false);
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::BurnSucceeded]});

    // Nothing listed; a recorder that does not answer.
    shown.clear();
    // No files chosen: the update refuses before anything is sent.
    runUpdate({}, [](FirmwareUpdateDialog &) {}, false);
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::NoUpdateFileLoaded]});
    shown.clear();
    // The simulator refuses new connections and closes the current one. pumpFor(100) lets the
    // program see the link drop before the next update tries the online test.
    ASSERT_EQ(cmd("refuse"), "ok");
    ASSERT_EQ(cmd("close"), "ok");
    pumpFor(100);
    runUpdate(modules, [](FirmwareUpdateDialog &f) { EXPECT_EQ(f.logLines(), QStringList{"<c:red>Vistu online teszt"}); },
              false);
    EXPECT_EQ(texts(), QStringList{"Vistu OFFLINE!!!!"});

    // The window keeps its place in [flash].
    firmware().runModal = [](QDialog &d) {
        d.show();
        d.move(40, 50);
        d.resize(600, 420);
        dynamic_cast<FirmwareUpdateDialog &>(d).exitButton->click();
        return int(DialogResult::Cancel);
    };
    firmware().firmwareUpdateAction->trigger();
    const WindowPos kept = readWindowPos(u"flash", {});
    EXPECT_EQ((std::array{kept.left, kept.top, kept.width, kept.height}), (std::array{40, 50, 600, 420}));
}

// ---------------------------------------------------------------- slots

TEST_F(FirmwareDialogTest, SlotWindowListsNamesAndSelectsBySlotNumber)
{
    // Slot 2 is empty, slot 4 starts with a non-ASCII byte, and slot 5 has a CR LF inside its
    // name. Slot 3 is selected on the recorder.
    for (const char *c : {"slot 1 0 KOVACS", "slot 2 254 \"\"", "slot 3 1 NAGY", "slot 4 0 \"\\x08BEL\"",
                          "slot 5 0 \"AB\\x0D\\x0ACD\"", "set slot 3"})
        ASSERT_EQ(cmd(c).substr(0, 2), "ok") << c;
    connectRecorder();
    slotWindow([&](RecorderUserDialog &f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Készülékfelhasználó választása"));
        const QStringList items = itemTexts(f.slotList);
        // The list always shows nine slots; the simulator answers the ones that were not set as
        // well.
        ASSERT_EQ(items.size(), 9);
        // A name the recorder's line end cut short shows what arrived.
        EXPECT_EQ(items.mid(0, 6), (QStringList{"1. KOVACS", "2. - - - - - -", "3. - - - - - -", "4. ÁBEL", "5. AB",
                                                "6. "}));
        // Only row 2, slot 3 (the recorder's selected slot), is bold.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(f.slotList->item(i)->font().bold(), i == 2) << i;
        // Opening the window checks the status twice, then reads slots 1 to 9 in order.
        EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST|AT.UDATA1|AT.UDATA2|AT.UDATA3|AT.UDATA4|AT.UDATA5|AT.UDATA6|"
                                   "AT.UDATA7|AT.UDATA8|AT.UDATA9");

        // Nothing selected: slot 0, which the recorder refuses.
        f.slotList->clearSelection();
        f.selectButton->click();
        std::string r = cmd("received");
        // Slot 0 is sent as SETUSER0. After the refusal the window checks the status again, and no
        // command is left pending.
        EXPECT_EQ(r.substr(0, 22), "ok AT.SETUSER0|AT.ST|A");
        EXPECT_EQ(link().pendingCommands.count(), 0);
        f.slotList->setCurrentRow(4);
        f.selectButton->click();
        // Selecting row 4 sends SETUSER5, then the status check and a full reread, which moves the
        // bold marking to slot 5.
        EXPECT_EQ(cmd("received"), "ok AT.SETUSER5|AT.ST|AT.ST|AT.UDATA1|AT.UDATA2|AT.UDATA3|AT.UDATA4|AT.UDATA5|"
                                   "AT.UDATA6|AT.UDATA7|AT.UDATA8|AT.UDATA9");
        EXPECT_TRUE(f.slotList->item(4)->font().bold());
    });
    // None of this showed a message.
    EXPECT_TRUE(shown.empty());

    pickWindow([&](ComputerUserDialog &f) {
        // The computer-side window reads the same slot list; here slot 3 shows its name.
        f.readRecorderListButton->click();
        EXPECT_EQ(itemTexts(f.chosenPatientsList).mid(0, 3), (QStringList{"1. KOVACS", "2. - - - - - -", "3. NAGY"}));
        EXPECT_EQ(cmd("received").substr(0, 24), "ok AT.UDATA1|AT.UDATA2|A");
    });
}

TEST_F(FirmwareDialogTest, SlotTimeOutKeepsTheLaterSlotsInStep)
{
    // Nine named slots, so a lost reply would show as missing or shifted names.
    for (int n = 1; n <= 9; ++n)
        ASSERT_EQ(cmd("slot " + std::to_string(n) + " 0 NAME" + std::to_string(n)), "ok");
    connectRecorder();
    // The reply comes 2.5 s late: after the slot's 1-s wait, however busy
    // the machine, yet within the link check's own wait.
    ASSERT_EQ(cmd("delay AT.UDATA4 2500"), "ok");
    slotWindow([&](RecorderUserDialog &f) {
        EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::ConnectionError]});
        EXPECT_EQ(itemTexts(f.slotList), (QStringList{"1. NAME1", "2. NAME2", "3. NAME3"}));
        // The link check follows the slot's time-out and its late reply.
        const QString r = QString::fromStdString(cmd("received times"));
        // mid(3) drops "ok "; each entry is a time, a space and the command.
        const QStringList lines = r.mid(3).split('|');
        // Two status queries, slots 1 to 4, and the link check: seven entries.
        ASSERT_EQ(lines.size(), 7) << r.toStdString();
        EXPECT_TRUE(lines[5].endsWith(" AT.UDATA4"));
        EXPECT_TRUE(lines[6].endsWith(" AT.ST"));
        // The link check went out at least 900 ms after slot 4's query, after the slot's time-out,
        // and before the 2.5-s late reply.
        const int wait = lines[6].section(' ', 0, 0).toInt() - lines[5].section(' ', 0, 0).toInt();
        EXPECT_GE(wait, 900);
        EXPECT_LT(wait, 2500) << "the check waited for the late reply";
        pumpFor(200);

        // Refreshing reads all nine slots again, each with its own name, so the late reply did not
        // shift later slots.
        f.refreshButton->click();
        QStringList all;
        for (int n = 1; n <= 9; ++n)
            all << QStringLiteral("%1. NAME%1").arg(n);
        EXPECT_EQ(itemTexts(f.slotList), all);
        cmd("received");
        f.slotList->setCurrentRow(4);
        f.selectButton->click();
        EXPECT_EQ(cmd("received").substr(0, 17), "ok AT.SETUSER5|AT");
    });
}

TEST_F(FirmwareDialogTest, SurveyCountsEachUsedSlotAndGoesBackToTheSelectedOne)
{
    // Slots 1 and 3 have flag 0 and names, while the other named slots carry other flags. Slot 2
    // is selected, and two records go into slot 1.
    for (const char *c : {"slot 1 0 KOVACS", "slot 2 254 \"\"", "slot 3 0 NAGY", "slot 4 254 \"\"",
                          "slot 5 1 X", "slot 6 254 \"\"", "slot 7 254 \"\"", "slot 8 2 Y", "slot 9 254 \"\"",
                          "set slot 2", "rec add 1 5A000001 01", "rec add 1 5A000002 01"})
        ASSERT_TRUE(cmd(c).rfind("ok", 0) == 0) << c;
    connectRecorder();
    pickWindow([&](ComputerUserDialog &f) {
        f.surveyButton->click();
        // Only slots 1 and 3 are surveyed, with their record counts written as the code formats
        // them (no space before "in" or "files").
        EXPECT_EQ(f.surveyLog->toPlainText(), "\"KOVACS\"in slot 1 has 2files\n\"NAGY\"in slot 3 has 0files");
        // Each surveyed slot is selected and listed with DIR. After slot 9 the survey selects slot
        // 2 again and checks the status.
        EXPECT_EQ(cmd("received"), "ok AT.ST|AT.UDATA1|AT.SETUSER1|AT.DIR|AT.UDATA2|AT.UDATA3|AT.SETUSER3|AT.DIR|"
                                   "AT.UDATA4|AT.UDATA5|AT.UDATA6|AT.UDATA7|AT.UDATA8|AT.UDATA9|AT.SETUSER2|AT.ST");
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(link().recorderStatus.userSlot, 2);

        // The directory of slot 3 does not come: the recorder still goes back.
        f.surveyLog->clear();
        // Slot 1 is given flag 1, so only slot 3 is surveyed, and its directory gets no answer.
        ASSERT_EQ(cmd("slot 1 1 KOVACS"), "ok");
        ASSERT_EQ(cmd("silence AT.DIR"), "ok");
        f.surveyButton->click();
        EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::ConnectionError]});
        // After the lost directory reply the survey goes straight back to slot 2; slots 4 to 9 are
        // not read.
        EXPECT_EQ(cmd("received"), "ok AT.ST|AT.UDATA1|AT.UDATA2|AT.UDATA3|AT.SETUSER3|AT.DIR|AT.SETUSER2|AT.ST");
        EXPECT_EQ(link().recorderStatus.userSlot, 2);
        EXPECT_TRUE(f.surveyLog->toPlainText().isEmpty());

        // The way back refused.
        shown.clear();
        ASSERT_EQ(cmd("error AT.SETUSER2"), "ok");
        f.surveyButton->click();
        EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::ConnectionError]});
        // A refused return to slot 2 is logged after the survey line and also shows the connection
        // error.
        EXPECT_EQ(f.surveyLog->toPlainText(), "\"NAGY\"in slot 3 has 0files\nslot restore failed");
    });
}

TEST_F(FirmwareDialogTest, PickWindowSearchesMovesAndWritesNothing)
{
    {
        // The rows are committed through WriteScope so the dialog's own queries see them.
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("insert into patient (code, name, keresztnev, taj, sex) values (11, 'ÁBEL', 'Anna', '111', 'N')"));
        w.execSql(QStringLiteral("insert into patient (code, name, keresztnev, taj, sex) values (12, 'KOVÁCS', 'Béla', '222', 'F')"));
        w.execSql(QStringLiteral("insert into patient (code, name, keresztnev, taj, sex) values (13, 'NAGY', 'Ede', '333', 'F')"));
        w.commit();
    }
    // The dialog takes its list from the main window's patient list, with each item's patient code
    // in Qt::UserRole.
    form->patientList->clear();
    for (const auto &[text, code] : {std::pair{"ÁBEL", 11}, {"KOVÁCS", 12}, {"NAGY", 13}}) {
        auto *item = new QListWidgetItem(QString::fromUtf8(text), form->patientList);
        item->setData(Qt::UserRole, code);
    }
    connectRecorder();
    pickWindow([&](ComputerUserDialog &f) {
        EXPECT_EQ(itemTexts(f.allPatientsList), (QStringList{"ÁBEL", "KOVÁCS", "NAGY"}));
        // Typing into the list is collected into the search field and starts a 200-ms search
        // timer.
        for (const char *k : {"k", "o", "v"}) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(k));
            QCoreApplication::sendEvent(f.allPatientsList, &key);
        }
        EXPECT_EQ(f.searchEdit->text(), QStringLiteral("kov"));
        EXPECT_TRUE(f.searchTimer->isActive());
        EXPECT_EQ(f.searchTimer->interval(), 200);
        // Called directly instead of waiting out the timer. It selects the first name matching
        // "kov" regardless of case and accent, and fills the detail labels from the database row.
        f.findSearchedPatient();
        ASSERT_NE(f.allPatientsList->currentItem(), nullptr);
        EXPECT_EQ(f.allPatientsList->currentItem()->text(), QStringLiteral("KOVÁCS"));
        EXPECT_EQ((QStringList{f.nameLabel->text(), f.firstNameLabel->text(), f.sexLabel->text(), f.tajLabel->text()}),
                  (QStringList{"KOVÁCS", "Béla", "F", "222"}));

        // Enter moves the current patient to the chosen list, carrying its code, and clears the
        // search text.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(f.allPatientsList, &enter);
        EXPECT_EQ(itemTexts(f.allPatientsList), (QStringList{"ÁBEL", "NAGY"}));
        EXPECT_EQ(itemTexts(f.chosenPatientsList), QStringList{"KOVÁCS"});
        EXPECT_TRUE(f.searchEdit->text().isEmpty());
        EXPECT_EQ(f.chosenPatientsList->item(0)->data(Qt::UserRole).toInt(), 12);

        f.chosenPatientsList->setCurrentRow(0);
        // The signal is emitted by hand. Double-clicking a chosen patient returns it to its place
        // in the full list, row 1, and makes it current.
        emit f.chosenPatientsList->itemDoubleClicked(f.chosenPatientsList->item(0));
        EXPECT_EQ(itemTexts(f.allPatientsList), (QStringList{"ÁBEL", "KOVÁCS", "NAGY"}));
        EXPECT_EQ(f.allPatientsList->currentRow(), 1);

        // Sending the list only shows a message; the recorder receives nothing.
        f.sendToRecorderButton->click();
        EXPECT_EQ(texts(), QStringList{"Na mit képzelsz, minden még nem működhet!"});
        EXPECT_EQ(cmd("received"), "ok");
    });

    // While the program waits on the recorder the slot items do nothing.
    bool opened = false;
    firmware().runModal = [&](QDialog &) {
        opened = true;
        return int(DialogResult::Ok);
    };
    // While the link is busy, both slot items return before opening a window or sending a command.
    link().deviceBusy = true;
    firmware().recorderPatientsAction->trigger();
    firmware().sendPatientListAction->trigger();
    link().deviceBusy = false;
    EXPECT_FALSE(opened);
    EXPECT_EQ(cmd("received"), "ok");
}

// ---------------------------------------------------------------- debug upload

class UploadTest : public FirmwareDialogTest {
protected:
    // Adds a second simulator on a pseudo-terminal under the root directory and routes the port
    // and file choosers to it, then connects the main recorder.
    void SetUp() override
    {
        FirmwareDialogTest::SetUp();
        // Nothing else runs if the base SetUp failed fatally.
        if (HasFatalFailure())
            return;
        line = root + QStringLiteral("/upload-pty");
        pty = std::make_unique<linktest::Recsim>("pty:" + line.toStdString());
        // portAsked counts how often an upload asks for a port; the tests show that only the
        // firmware upload asks.
        firmware().choosePort = [this] {
            ++portAsked;
            return line;
        };
        firmware().chooseUploadFile = [this] { return uploadPath; };
        connectRecorder();
    }
    void shrink()
    {
        FirmwareLimits &l = firmware().limits;
        l.uploadAfterCloseMs = 10;
        l.uploadAfterOpenMs = 50;
        l.uploadAfterCommandMs = 50;
        l.uploadPieceMs = 50;
        l.uploadReopenMs = 10;
    }
    // What the pseudo-terminal's recorder took: name, size and CRC.
    std::string upload(int index)
    {
        const std::string r = pty->cmd("uploads");
        size_t at = 0;
        for (int i = 0; i <= index; ++i)
            at = r.find(" | ", at == 0 ? 0 : at + 1);
        return at == std::string::npos ? std::string() : r.substr(at + 3, r.find(" cmd=", at) - at - 3);
    }
    // Reads the main simulator's connection state from its "stats" reply.
    bool bluetoothConnected() { return cmd("stats").find("connected=1") != std::string::npos; }

    QString line, uploadPath;
    int portAsked = 0;
};

TEST_F(UploadTest, FirmwareUploadClosesTheLinkAndSendsThePiecesWithTheirPauses)
{
    // Among the debug controls.
    EXPECT_FALSE(form->uploadFirmwareButton->isVisibleTo(form.get()));
    form->showDebugControls(true);
    EXPECT_TRUE(form->uploadFirmwareButton->isVisibleTo(form.get()));
    EXPECT_TRUE(form->uploadMediaButton->isVisibleTo(form.get()));
    form->debugMemo->clear();
    const QByteArray bytes = pattern(25000, 5);
    uploadPath = file("f25000.bin", bytes);
    // The firmware upload asks for the port once, opens it at 115200 baud and closes the Bluetooth
    // link first.
    form->uploadFirmwareButton->click();
    EXPECT_EQ(portAsked, 1);
    EXPECT_EQ(form->bluetoothPort->baudRate(), 115200);
    EXPECT_FALSE(bluetoothConnected());
    EXPECT_FALSE(link().linkUp);
    pumpUntil([&] { return memo().contains("OK"); }, 2000);
    // 25000 bytes go out in 10000-byte pieces, 0–9999, 10000–19999 and 20000–24999, under the name
    // f.bin whatever the file is called.
    EXPECT_EQ(memo(), (QStringList{"closing BT PAN", "AT.UPLOAD 25000,\"f.bin\"", "sending data", "sending 0-9999",
                                   "sending 10000-19999", "sending 20000-24999", "data sent", "start prog", "OK"}));
    EXPECT_EQ(pty->cmd("received"), "ok AT.UPLOAD 25000,\"f.bin\"|AT.TRANSFEROK");
    const std::string r = pty->cmd("uploads");
    // The upload is whole and equal in CRC, followed by the transfer-complete command.
    const std::string head = "ok errors=0 | f.bin size=25000 crc=" + crcOf(bytes).toStdString() + " cmd=0";
    ASSERT_EQ(r.substr(0, head.size()), head) << r;
    // The pieces: 2 s after the command, then a second apart; the end line a
    // second after the last. The times are those of the simulator's reads,
    // each of which a busy machine may delay a little.
    const size_t runs = r.find("runs=");
    int t[4] = {};
    // The three piece times and the end time, in milliseconds.
    ASSERT_EQ(sscanf(r.c_str() + runs, "runs=%d,%d,%d end=%d", &t[0], &t[1], &t[2], &t[3]), 4) << r;
    // The first piece comes about two seconds after the upload command.
    EXPECT_GE(t[0], 1900);
    EXPECT_LT(t[0], 2400);
    for (int i = 1; i < 4; ++i) {
        // Each later piece, and the end line, comes about a second after the one before.
        EXPECT_GE(t[i] - t[i - 1], 900) << i;
        EXPECT_LT(t[i] - t[i - 1], 1400) << i;
    }
    EXPECT_NE(r.find("errors=0", runs), std::string::npos);
}

TEST_F(UploadTest, UploadSizesAndTheMediaUpload)
{
    shrink();
    // Too large: refused before the link is touched.
    form->debugMemo->clear();
    // 131073 bytes are refused before any port is asked for or the link is closed.
    uploadPath = file("big.bin", pattern(131073));
    form->uploadFirmwareButton->click();
    EXPECT_EQ(memo(), QStringList{"file too large"});
    EXPECT_TRUE(bluetoothConnected());
    EXPECT_EQ(portAsked, 0);

    // The media upload without a port chosen yet sends nothing.
    form->debugMemo->clear();
    uploadPath = file("m.bin", pattern(100));
    form->uploadMediaButton->click();
    // The media upload does not ask for a port; with none chosen yet, reopening fails and nothing
    // is sent.
    EXPECT_EQ(memo(), (QStringList{"reopen port", "Opn comport failed"}));
    EXPECT_TRUE(bluetoothConnected());
    EXPECT_EQ(pty->cmd("received"), "ok");

    struct Row {
        qsizetype size;
        QStringList pieces;
    };
    // 20000 bytes make two full pieces, and a single byte makes the piece 0–0.
    const Row rows[] = {{20000, {"sending 0-9999", "sending 10000-19999"}}, {1, {"sending 0-0"}}};
    int index = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.size);
        form->debugMemo->clear();
        const QByteArray bytes = pattern(r.size, 9);
        uploadPath = file("u.bin", bytes);
        form->uploadFirmwareButton->click();
        pumpUntil([&] { return memo().contains("OK"); }, 2000);
        QStringList want{"closing BT PAN", QStringLiteral("AT.UPLOAD %1,\"f.bin\"").arg(r.size), "sending data"};
        want << r.pieces << "data sent" << "start prog" << "OK";
        EXPECT_EQ(memo(), want);
        // Each firmware upload adds one entry to the pseudo-terminal's list, in order.
        EXPECT_EQ(upload(index++), QStringLiteral("f.bin size=%1 crc=%2").arg(r.size).arg(crcOf(bytes)).toStdString());
    }

    // The media upload keeps the link and the port's settings.
    ASSERT_TRUE(form->connectDevice());
    form->bluetoothPort->setBaudRate(57600);
    form->debugMemo->clear();
    const QByteArray media = pattern(300, 1);
    uploadPath = file("media.bin", media);
    form->uploadMediaButton->click();
    pumpUntil([&] { return memo().contains("OK"); }, 2000);
    EXPECT_EQ(memo(), (QStringList{"reopen port", "AT.UPLOAD 300,\"m.bin\"", "sending data", "sending 0-299",
                                   "data sent", "start prog", "OK"}));
    EXPECT_TRUE(bluetoothConnected());
    // The media upload reopens the port chosen earlier, keeps its 57600 baud and leaves the link
    // up. It does not ask for a port again, so the count stays at the two firmware uploads.
    EXPECT_EQ(form->bluetoothPort->baudRate(), 57600);
    EXPECT_EQ(portAsked, 2);
    EXPECT_EQ(upload(index), QStringLiteral("m.bin size=300 crc=%1").arg(crcOf(media)).toStdString());
}

TEST_F(UploadTest, ALineThatFailsMidUploadEndsItAsAFailure)
{
    shrink();
    form->debugMemo->clear();
    uploadPath = file("f25000.bin", pattern(25000, 5));
    // The line goes away after the first piece.
    bool dropped = false;
    QTimer watch;
    // Runs on each event-loop pass and drops the pseudo-terminal once, right after the first piece
    // is logged.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dropped && memo().contains("sending 0-9999")) {
            dropped = true;
            pty->cmd("pty-drop");
        }
    });
    watch.start(0);
    form->uploadFirmwareButton->click();
    watch.stop();
    // The drop must have happened before the click returned. After it, the upload logs the write
    // failure and never reports the data sent or starts the program.
    ASSERT_TRUE(dropped);
    const QStringList lines = memo();
    EXPECT_TRUE(lines.contains("write failed")) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains("data sent")) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains("start prog")) << lines.join('|').toStdString();
}
