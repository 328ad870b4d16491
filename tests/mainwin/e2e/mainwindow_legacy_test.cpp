// The older recorder family from the main window: its menu items and the
// operations behind them, the link library's real worker, the simulated
// recorder in its older-family mode and a real embedded database.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "link/kelvo.h"
#include "mainwin/legacyoperations.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_firmware.h"
#include "mainwin/ui/mainwindow_legacy.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "recorder/bluetoothapi.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "stress/ui/stressfeature.h"
#include "tests/link/linkfixture.h"
#include "tests/mainwin/e2e/recsimprogram.h"
#include "tests/support/programdir.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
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

// 8192 bytes, byte i = (i + 1 + shift) mod 251.
QByteArray referenceBytes(int size = LegacyReferenceSize, int shift = 0)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i + 1 + shift) % 251);
    return b;
}

QString crcOf(const QByteArray &b)
{
    return QStringLiteral("%1").arg(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())), 8, 16,
                                    QLatin1Char('0')).toUpper();
}

class LegacyMenuTest : public ::testing::Test, protected mainwintest::RecsimProgram {
protected:
    void SetUp() override
    {
        DebugMode = false;
        start(QStringLiteral("mainformlegacy"), {});
        ASSERT_FALSE(HasFatalFailure());
        form = std::make_unique<MainWindow>(QStringList{});
        ASSERT_TRUE(form->databaseOpened());
        form->device().setBluetoothApi(&bt);
        {
            WriteScope w(*appDatabase);
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
            w.commit();
        }
        form->patientCodeEdit->setText(QStringLiteral("7"));
        form->recordingList->setSelectionMode(QAbstractItemView::ExtendedSelection);
        legacy().openViewerHook = [this](const QByteArray &b) { viewed.push_back(b); };
        form->realtime().startHook = [this] { realtimeStarts.push_back(form->recorderTypeSwitch->isChecked()); };
        ASSERT_EQ(rec->cmd("legacy on"), "ok");
        ASSERT_EQ(rec->cmd("legacy users 2 5 255 255"), "ok");
        // The waits for an answer keep their own length, so that a busy
        // machine's late answer is no resend or failure; a test that waits
        // one out shortens it there.
        LegacyLimits &l = recorderLink().legacyLimit;
        l.afterConnectMs = 10;
        // The transcripts are read whole: no try is resent for an answer
        // that comes late only because the machine is busy.
        l.identifyTryMs = l.identifyTotalMs;
        l.selectUserTryMs = l.selectUserTotalMs;
        l.eraseTryMs = l.eraseTotalMs;
        l.verifyTryMs = l.verifyTotalMs;
    }
    void TearDown() override
    {
        form.reset();
        stop();
    }
    MainWindowLegacy &legacy() { return form->legacy(); }
    LegacyOperations &ops() { return form->legacyOperations(); }
    RecorderLink &link() { return recorderLink(); }
    std::string cmd(const std::string &c) { return rec->cmd(c); }

    qint32 addRecording(int kind, const char *referencia, const QByteArray &ekg)
    {
        static int minute = 0;
        const QDateTime at(QDate(2012, 3, 4), QTime(10, ++minute, 0));
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, referencia, ekg) values (7, ?, ?, ?, ?)"),
                  {at, kind, QString::fromLatin1(referencia), ekg});
        w.commit();
        return appDatabase->queryValue(QStringLiteral("select code from ecg where ekgdate = ?"), {at}).toInt();
    }
    void select(const QList<qint32> &codes)
    {
        form->recordingList->clear();
        for (qint32 c : codes) {
            auto *item = new QListWidgetItem(QString::number(c), form->recordingList);
            item->setData(Qt::UserRole, c);
            item->setSelected(true);
        }
    }
    // Connected, and the users read by an identify.
    void connectAndIdentify()
    {
        ASSERT_TRUE(form->connectDevice());
        ASSERT_TRUE(form->legacyLink()->sendCommandWait(1000, 250, LegacyCmd::Identify, {}));
        ASSERT_EQ(cmd("legacy clear"), "ok");
        shown.clear();
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto &r : shown)
            t << r.text;
        return t;
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(root + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }

    // The status window's user fields, read and the window closed as soon as
    // it is up (it comes only after the link check's wait).
    void readStatusWindow(QStringList &userState)
    {
        userState.clear();
        statusWatch.disconnect();
        QObject::connect(&statusWatch, &QTimer::timeout, [&userState] {
            if (auto *s = qobject_cast<RecorderStatusDialog *>(QApplication::activeModalWidget())) {
                for (QLabel *l :
                     {s->firstUserModeLabel, s->firstUserCountLabel, s->secondUserModeLabel, s->secondUserCountLabel})
                    userState << l->text();
                s->closeStatus();
            }
        });
        statusWatch.start(50);
    }

    NoBluetooth bt;
    QTimer statusWatch;
    std::unique_ptr<MainWindow> form;
    std::vector<QByteArray> viewed;
    std::vector<bool> realtimeStarts;
};

} // namespace

TEST_F(LegacyMenuTest, ViewerBindingSelectsUserAndReadsTheUsersFromTheRecorder)
{
    ASSERT_TRUE(form->connectDevice());
    LegacyLink *bound = form->legacyLink();
    ASSERT_NE(bound, nullptr);
    EXPECT_FALSE(bound->legacyUserState().known);

    EXPECT_TRUE(bound->sendCommandWait(1000, 250, LegacyCmd::Identify, {}));
    const LegacyUserState u = bound->legacyUserState();
    EXPECT_TRUE(u.known);
    EXPECT_EQ((std::array{u.user1Mode, u.user1Count, u.user2Mode, u.user2Count}), (std::array{2, 5, 255, 255}));
    EXPECT_TRUE(link().linkUp);

    // The main window's user selection, with its real limits; the dump box
    // shows the frame.
    form->dumpCheck->setChecked(true);
    ASSERT_EQ(cmd("legacy clear"), "ok");
    EXPECT_TRUE(form->setLegacyMode(1));
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55E301021A");
    EXPECT_TRUE(form->debugMemo->toPlainText().contains("Sent: AA 55 E3 01 02 1A"));

    // A negative answer is a failure through the binding too.
    ASSERT_EQ(cmd("legacy nak 228 1000"), "ok");
    EXPECT_FALSE(bound->sendCommandWait(300, 100, LegacyCmd::Erase, {}));

    // The status window shows what the recorder reported.
    QStringList userState;
    readStatusWindow(userState);
    // A command never answered is forgotten.
    link().legacyPendingCmd = LegacyCmd::StartAnalysis;
    form->device().statusAction->trigger();
    EXPECT_EQ(userState, (QStringList{"2", "5", "255", "-"}));
    EXPECT_EQ(link().legacyPendingCmd, 0);
}

TEST_F(LegacyMenuTest, ARecorderWithoutTheTextProtocolAnswersByItsIdentify)
{
    // The status menu: the text query unanswered, the identify frame
    // answered, the user state shown from that reply.
    ASSERT_EQ(cmd("legacy text off"), "ok");
    QStringList userState;
    readStatusWindow(userState);
    form->device().statusAction->trigger();
    // Asked twice: one lost answer would not tell the generations apart.
    EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST");
    EXPECT_EQ(cmd("legacy frames"), "ok 234");
    EXPECT_EQ(userState, (QStringList{"2", "5", "255", "-"}));
    EXPECT_EQ(texts(), QStringList{});
    EXPECT_TRUE(link().linkUp);
    EXPECT_FALSE(form->newProtocol());

    // A current recorder slow to answer the status query is not taken for
    // the older one: its late text is no identify reply, and the radio's
    // second attempt finds it current.
    ASSERT_EQ(cmd("legacy text on"), "ok");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    ASSERT_EQ(cmd("delay AT.ST 2300"), "ok");
    shown.clear();
    EXPECT_TRUE(form->connectDevice());
    EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST");
    EXPECT_EQ(cmd("legacy frames"), "ok 234");
    EXPECT_TRUE(form->newProtocol());
    const QString current = form->linkOpener().deviceStatusText();
    EXPECT_TRUE(current.startsWith(QStringLiteral("Vistu3"))) << current.toStdString();

    // Having answered the text protocol, it is never taken for the older
    // one in this run, however often its status answer is lost.
    ASSERT_EQ(cmd("legacy text off"), "ok");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    cmd("received");
    EXPECT_FALSE(form->connectDevice());
    EXPECT_EQ(cmd("received"), "ok AT.ST|AT.ST|AT.ST|AT.ST");
    EXPECT_EQ(cmd("legacy frames"), "ok ");
    EXPECT_TRUE(form->newProtocol());

    // An older recorder opened after it, at its own address, shows none of
    // its model and number.
    linktest::Recsim older("unix:" + root.toStdString() + "/01:00:00:00:00:02.sock");
    ASSERT_EQ(older.cmd("legacy on"), "ok");
    ASSERT_EQ(older.cmd("legacy text off"), "ok");
    BTAddr = {0x02, 0, 0, 0, 0, 0x01, 0};
    EXPECT_TRUE(form->connectDevice());
    EXPECT_EQ(older.cmd("legacy frames"), "ok 234");
    EXPECT_FALSE(form->newProtocol());
    EXPECT_EQ(form->linkOpener().deviceStatusText(), QStringLiteral("Vistu ONLINE (#0)"));

    // Neither answered: the link is closed and the user is told.
    ASSERT_EQ(older.cmd("legacy clear"), "ok");
    shown.clear();
    ASSERT_EQ(older.cmd("legacy silent 234"), "ok");
    readStatusWindow(userState);
    form->device().statusAction->trigger();
    EXPECT_EQ(userState, QStringList{});
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::RecorderConnectionLost]});
    EXPECT_FALSE(link().linkUp);
}

TEST_F(LegacyMenuTest, ReferenceUploadWritesTheRowToTheReferenceArea)
{
    connectAndIdentify();
    const QByteArray ref = referenceBytes();
    select({addRecording(12, "T", ref)});
    legacy().writeReferenceBackAction->trigger();

    EXPECT_EQ(cmd("legacy frames"), "ok 233*512 230");
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55E9130000C00000030405060708090A0B0C0D0E0F10BF");
    EXPECT_EQ(cmd("legacy frame 511"), "ok AA55E91300F0DF9192939495969798999A9B9C9D9E9FA0AD");
    EXPECT_EQ(cmd("legacy frame 512"), "ok AA55E602D37BCA");
    QByteArray stored = ref;
    stored[0] = stored[1] = 0;
    EXPECT_EQ(cmd("legacy image"), QStringLiteral("ok writes=512 min=C000 max=DFFF ref=%1 prog=00000000 low=0 bad=0")
                                       .arg(crcOf(stored)).toStdString());
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::ReferenceDownloaded]});
    EXPECT_EQ(form->smallProgressDialog().currentBar->value(), 100);
    EXPECT_EQ(form->smallProgressDialog().windowTitle(), MessageTable[MessageId::WritingBackReference]);
    EXPECT_FALSE(form->smallProgressDialog().isVisible());
}

TEST_F(LegacyMenuTest, ReferenceFailuresSayWhyAndStop)
{
    connectAndIdentify();
    // Each reference that must arrive whole has bytes of its own: the
    // recorder's reference area then shows what this very write left there.
    const QByteArray first = referenceBytes(), second = referenceBytes(LegacyReferenceSize, 7),
                     third = referenceBytes(LegacyReferenceSize, 13);
    const qint32 ref = addRecording(12, "T", first);
    const qint32 refAfterResends = addRecording(12, "T", second);
    const qint32 refRefused = addRecording(12, "T", third);
    const qint32 plain = addRecording(12, "F", first);
    const qint32 shortRef = addRecording(12, "T", referenceBytes(4000));
    struct Row {
        const char *what;
        QList<qint32> selected;
        std::vector<std::string> faults;
        bool allEmpty;
        bool result;
        QString message;
        std::string frames;                  // the whole transcript, where no wait decides it
        const char *framesHave = nullptr;    // a run the transcript must hold
        const QByteArray *whole = nullptr;   // the reference the recorder must now hold
        int lastBlock = -1;                  // the block it gave up on: nothing after it
    };
    const Row rows[] = {
        {"block 5 refused nine times", {ref}, {"legacy nak 233 9 from 5"}, false, false, MessageTable[MessageId::ConnectionError],
         "", nullptr, nullptr, 5},
        {"block 5 refused eight times", {refAfterResends}, {"legacy nak 233 8 from 5"}, false, true,
         MessageTable[MessageId::ReferenceDownloaded], "", " 230", &second},
        // Unanswered: only a verify answered after the recorder identified
        // itself again counts as written.
        {"verify answered after the identify", {ref}, {"legacy silent 230 until 234"}, false, true,
         MessageTable[MessageId::ReferenceDownloaded], "", " 234 230"},
        {"no verify answer even after the identify", {ref}, {"legacy silent 230"}, false, false, MessageTable[MessageId::ReferenceDownloadFailed],
         "", " 234 230"},
        {"no verify answer, no identify answer", {ref}, {"legacy silent 230", "legacy silent 234"}, false, false,
         MessageTable[MessageId::ReferenceDownloadFailed]},
        {"no verify answer, recorder empty", {ref}, {"legacy silent 230"}, true, false, MessageTable[MessageId::SwitchOnAndCheckReference]},
        {"checksum refused", {refRefused}, {"legacy result 230 92"}, false, false, MessageTable[MessageId::IncomingMemoryChecksum],
         "", " 230", &third},
        {"not a reference", {plain}, {}, false, false, MessageTable[MessageId::SelectedNotReference], "ok "},
        {"two rows", {ref, plain}, {}, false, false, MessageTable[MessageId::TooManyRecordsMax1], "ok "},
        {"short reference", {shortRef}, {}, false, false, MessageTable[MessageId::SelectedNotReference], "ok "},
    };
    // An unanswered verify costs its whole wait; an answered one ends the
    // wait when its answer comes, however late the machine lets it be read.
    link().legacyLimit.verifyTotalMs = 1000;
    link().legacyLimit.verifyTryMs = 500;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(cmd(r.allEmpty ? "legacy users 255 255 255 255" : "legacy users 2 5 255 255"), "ok");
        ASSERT_TRUE(form->legacyLink()->sendCommandWait(1000, 250, LegacyCmd::Identify, {}));
        ASSERT_EQ(cmd("legacy clear"), "ok");
        cmd("received");
        for (const std::string &f : r.faults)
            ASSERT_EQ(cmd(f), "ok");
        shown.clear();
        select(r.selected);
        EXPECT_EQ(ops().writeBackReference(), r.result);
        EXPECT_EQ(texts(), QStringList{r.message});
        const std::string frames = cmd("legacy frames");
        if (!r.frames.empty())
            EXPECT_EQ(frames, r.frames);
        if (r.framesHave)
            EXPECT_NE(frames.find(r.framesHave), std::string::npos) << frames;
        if (r.whole) {
            QByteArray stored = *r.whole;
            stored[0] = stored[1] = 0;
            const std::string image = cmd("legacy image");
            EXPECT_NE(image.find(" ref=" + crcOf(stored).toStdString() + " "), std::string::npos) << image;
        }
        if (r.lastBlock >= 0) {
            // Given up there: no later block, no verify.
            EXPECT_EQ(frames.find("230"), std::string::npos) << frames;
            const quint32 at = LegacyReferenceAddress + quint32(LegacyBlockSize * r.lastBlock);
            const std::string last = "ok " + QStringLiteral("AA55E91300%1%2")
                                                  .arg(at & 0xFF, 2, 16, QLatin1Char('0'))
                                                  .arg(at >> 8, 2, 16, QLatin1Char('0'))
                                                  .toUpper()
                                                  .toStdString();
            EXPECT_EQ(cmd("legacy frame -1").substr(0, last.size()), last);
        }
        // A silent verify is followed by a connection check.
        if (!r.faults.empty() && r.faults[0].rfind("legacy silent 230", 0) == 0)
            EXPECT_EQ(cmd("received"), "ok AT.ST");
        // Clears the faults.
        ASSERT_EQ(cmd("legacy silent 230 from 1000000"), "ok");
        ASSERT_EQ(cmd("legacy silent 234 from 1000000"), "ok");
    }
}

TEST_F(LegacyMenuTest, MenuFlowsAskEraseAndSelectAsTheRecorderStands)
{
    connectAndIdentify();
    ASSERT_EQ(form->linkOpener().deviceType, 12);
    select({addRecording(12, "T", referenceBytes())});

    // Writing the reference: No leaves the recorder alone.
    answer = DialogResult::No;
    legacy().loadAsReferenceAction->trigger();
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::RecorderNotEmptyOverwrite]});
    EXPECT_EQ(cmd("legacy frames"), "ok 234");
    // Yes: erased, user 1 selected, written, verified, switched off.
    answer = DialogResult::Yes;
    shown.clear();
    cmd("received");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    legacy().loadAsReferenceAction->trigger();
    EXPECT_EQ(texts(), (QStringList{MessageTable[MessageId::RecorderNotEmptyOverwrite], MessageTable[MessageId::ReferenceDownloaded]}));
    EXPECT_EQ(cmd("legacy frames"), "ok 234 228 227 233*512 230");
    // The switch-off goes out through the link's own thread: it may reach
    // the recorder a moment after the menu item returned.
    std::string lines = cmd("received");
    EXPECT_EQ(lines.substr(0, 8), "ok AT.ST");
    EXPECT_TRUE(pumpUntil(
        [&] {
            if (lines.find("AT.OFF") == std::string::npos)
                lines += cmd("received");
            return lines.find("AT.OFF") != std::string::npos;
        },
        5000))
        << lines;
    EXPECT_TRUE(form->statusPanel[0]->text().isEmpty());
    ASSERT_EQ(cmd("listen"), "ok");

    // Erasing: an empty recorder is left alone.
    struct EraseRow {
        const char *users;
        const char *fault;
        QStringList messages;
        const char *frames;
    };
    const EraseRow erases[] = {
        {"legacy users 255 0 255 0", nullptr, {MessageTable[MessageId::RecorderEmpty]}, "ok 234"},
        {"legacy users 2 5 255 255", nullptr, {MessageTable[MessageId::ConfirmEraseRecorder], MessageTable[MessageId::RecordsDeleted]}, "ok 234 227 228"},
        {"legacy users 2 5 255 255", "legacy silent 228", {MessageTable[MessageId::ConfirmEraseRecorder], MessageTable[MessageId::DeleteRecordsFailed]}, nullptr},
    };
    link().legacyLimit.eraseLongTotalMs = 300;
    for (const EraseRow &r : erases) {
        SCOPED_TRACE(r.users);
        ASSERT_EQ(cmd(r.users), "ok");
        connectAndIdentify();
        if (r.fault)
            ASSERT_EQ(cmd(r.fault), "ok");
        legacy().eraseRecorderAction->trigger();
        EXPECT_EQ(texts(), r.messages);
        if (r.frames)
            EXPECT_EQ(cmd("legacy frames"), r.frames);
    }
    ASSERT_EQ(cmd("legacy silent 228 from 1000000"), "ok");

    // Replacing the old reference: only an unused recorder, erased when it
    // holds a count of 0, then the real-time start with the switch down.
    struct ReplaceRow {
        const char *users;
        bool realtimeEnabled;
        QStringList messages;
        const char *frames;
        size_t starts;
    };
    const ReplaceRow replaces[] = {
        {"legacy users 2 0 255 255", true, {MessageTable[MessageId::SwitchOnAndGoOnlineReady]}, "ok 234 228 227", 1},
        {"legacy users 2 5 255 255", true, {MessageTable[MessageId::SwitchOnAndGoOnlineReady], MessageTable[MessageId::RecorderNotEmptyPlayBack]}, "ok 234", 0},
        {"legacy users 2 0 255 255", false, {MessageTable[MessageId::NoPatientSelected]}, "ok ", 0},
    };
    answer = DialogResult::Ok;
    for (const ReplaceRow &r : replaces) {
        SCOPED_TRACE(r.users);
        ASSERT_EQ(cmd(r.users), "ok");
        connectAndIdentify();
        form->recorderTypeSwitch->setChecked(false);
        form->realtimeButton->setEnabled(r.realtimeEnabled);
        realtimeStarts.clear();
        legacy().swapOldReferenceAction->trigger();
        EXPECT_EQ(texts(), r.messages);
        EXPECT_EQ(cmd("legacy frames"), r.frames);
        ASSERT_EQ(realtimeStarts.size(), r.starts);
        if (r.starts)
            EXPECT_TRUE(realtimeStarts[0]);
    }

    // Accepting the patient as the reference: its header in command 231.
    shown.clear();
    const QString header = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    form->patientHeaderEdit->setText(header);
    legacy().acceptReferenceAction->trigger();
    EXPECT_EQ(texts(), QStringList{"Referencia elfogadva"});
    const QByteArray frame = QByteArray::fromHex("AA55E720" + header.toLatin1());
    quint32 sum = 0;
    for (int i = 2; i < frame.size(); ++i)
        sum += quint8(frame[i]);
    const QByteArray want = frame + QByteArray(1, char((0x100 - sum % 256) % 256));
    EXPECT_EQ(cmd("legacy frame 0"), "ok " + want.toHex().toUpper().toStdString());
    EXPECT_EQ(cmd("legacy header"), "ok " + header.toStdString());
}

TEST_F(LegacyMenuTest, ReplacingTheReferenceErasesOnlyWhatTheRecorderReportsNow)
{
    // Five recordings on the recorder; the program either never read its
    // users or read them before the recordings were made.
    struct Row {
        const char *what;
        const char *usersReadBefore;
    };
    const Row rows[] = {{"users never read", nullptr}, {"users read while unused", "legacy users 2 0 255 255"}};
    answer = DialogResult::Ok;
    form->realtimeButton->setEnabled(true);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.usersReadBefore) {
            ASSERT_EQ(cmd(r.usersReadBefore), "ok");
            connectAndIdentify();
            ASSERT_EQ(link().LegacyUserState.user1Count, 0);
        }
        ASSERT_EQ(cmd("legacy users 2 5 255 255"), "ok");
        ASSERT_EQ(cmd("legacy clear"), "ok");
        shown.clear();
        realtimeStarts.clear();
        legacy().swapOldReferenceAction->trigger();
        EXPECT_EQ(texts(), (QStringList{MessageTable[MessageId::SwitchOnAndGoOnlineReady], MessageTable[MessageId::RecorderNotEmptyPlayBack]}));
        EXPECT_EQ(cmd("legacy frames"), "ok 234");
        EXPECT_EQ(cmd("legacy users"), "ok 2 5 255 255");
        EXPECT_TRUE(realtimeStarts.empty());
    }
    // A recorder that does not say what it holds is not erased either.
    ASSERT_EQ(cmd("legacy users 2 0 255 255"), "ok");
    ASSERT_EQ(cmd("legacy silent 234"), "ok");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    shown.clear();
    legacy().swapOldReferenceAction->trigger();
    EXPECT_EQ(texts(), (QStringList{MessageTable[MessageId::SwitchOnAndGoOnlineReady], MessageTable[MessageId::RecorderConnectionLost]}));
    EXPECT_EQ(cmd("legacy frames").find("228"), std::string::npos);
    EXPECT_EQ(cmd("legacy users"), "ok 2 0 255 255");
    EXPECT_TRUE(realtimeStarts.empty());
}

TEST_F(LegacyMenuTest, OtherRecorderCommandsWaitForTheRunningOperation)
{
    connectAndIdentify();
    cmd("received");
    ASSERT_EQ(cmd("legacy analysis 800"), "ok");
    link().legacyLimit.analysisMs = 3000;
    // While the analysis is awaited, every other recorder command is refused.
    const std::vector<QAction *> others{form->device().downloadAction, form->device().testConnectionAction, form->device().statusAction,
                                        form->device().identityAction,   form->powerOffAction,      legacy().readMemoryAction,
                                        legacy().eraseRecorderAction, form->firmware().firmwareUpdateAction};
    bool fired = false;
    QTimer::singleShot(200, [&] {
        fired = true;
        EXPECT_TRUE(link().deviceBusy);
        for (QAction *a : others)
            a->trigger();
    });
    legacy().startAnalysisAction->trigger();
    ASSERT_TRUE(fired);
    QStringList want{"Analyzis started!"};
    for (size_t i = 0; i < others.size(); ++i)
        want << QString::fromUtf8(DeviceBusyText);
    want << "End of analyzis 0" << "End of analyzis, got answer";
    EXPECT_EQ(texts(), want);
    EXPECT_EQ(cmd("legacy frames"), "ok 236");
    EXPECT_EQ(cmd("received"), "ok");

    // Once it ended they run again.
    shown.clear();
    form->device().testConnectionAction->trigger();
    EXPECT_TRUE(texts().isEmpty()) << texts().join('|').toStdString();
    EXPECT_EQ(cmd("received"), "ok AT.ST");
}

TEST_F(LegacyMenuTest, NoMeasurementWindowOpensWhileAnOperationRuns)
{
    connectAndIdentify();
    ASSERT_EQ(cmd("legacy analysis 800"), "ok");
    link().legacyLimit.analysisMs = 3000;
    form->realtimeButton->setEnabled(true);
    form->stressTestButton->setEnabled(true);
    form->serverMeasurementButton->setEnabled(true);
    // Whatever window opens is named and closed, so that a fault ends the test.
    QStringList opened;
    QTimer windows;
    QObject::connect(&windows, &QTimer::timeout, [&opened] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            opened << d->objectName();
            d->reject();
        }
    });
    windows.start(50);
    const std::vector<std::pair<const char *, std::function<void()>>> starts{
        {"F2", [this] { form->realtimeButton->click(); }},
        {"Terh", [this] { form->stressTestButton->click(); }},
        {"Terheléses EKG", [this] { form->stress().stressTestAction->trigger(); }},
        {"server measurement", [this] { form->serverMeasurementButton->click(); }},
    };
    bool fired = false;
    QTimer::singleShot(200, [&] {
        fired = true;
        for (const auto &[what, start] : starts) {
            start();
            EXPECT_EQ(form->realtime().window(), nullptr) << what;
        }
    });
    legacy().startAnalysisAction->trigger();
    ASSERT_TRUE(fired);
    EXPECT_TRUE(opened.isEmpty()) << opened.join('|').toStdString();
    QStringList want{"Analyzis started!"};
    for (size_t i = 0; i < starts.size(); ++i)
        want << QString::fromUtf8(DeviceBusyText);
    want << "End of analyzis 0" << "End of analyzis, got answer";
    EXPECT_EQ(texts(), want);
    EXPECT_EQ(cmd("legacy frames"), "ok 236");
}

TEST_F(LegacyMenuTest, TypeSwitchStaysDownForTheRecordersThatNeedIt)
{
    form->recorderTypeSwitch->setEnabled(true);
    for (const auto &[type, staysDown] : {std::pair{2, true}, {4, true}, {12, false}, {3, false}}) {
        SCOPED_TRACE(type);
        form->linkOpener().deviceType = type;
        form->recorderTypeSwitch->setChecked(true);
        TypeSwitchChosen = false;
        form->recorderTypeSwitch->click();
        EXPECT_EQ(form->recorderTypeSwitch->isChecked(), staysDown);
        EXPECT_TRUE(TypeSwitchChosen);
    }
}

TEST_F(LegacyMenuTest, AnalysisAndMemoryRead)
{
    connectAndIdentify();
    // Acknowledged: the recorder's result, then the end of the wait.
    ASSERT_EQ(cmd("legacy analysis 150"), "ok");
    legacy().startAnalysisAction->trigger();
    EXPECT_EQ(cmd("legacy frames"), "ok 236");
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55EC0014");
    EXPECT_EQ(texts(), (QStringList{"Analyzis started!", "End of analyzis 0", "End of analyzis, got answer"}));
    // A data packet ahead of the answer is no answer.
    shown.clear();
    ASSERT_EQ(cmd("legacy stray 236"), "ok");
    legacy().startAnalysisAction->trigger();
    EXPECT_EQ(texts(), (QStringList{"Analyzis started!", "End of analyzis 0", "End of analyzis, got answer"}));
    // A failed analysis with no real-time window waiting.
    shown.clear();
    ASSERT_EQ(cmd("legacy result 236 05"), "ok");
    legacy().startAnalysisAction->trigger();
    EXPECT_EQ(texts(), (QStringList{"Analyzis started!", "End of analyzis 5", "End of analyzis, got answer"}));
    // No answer within the limit.
    shown.clear();
    ASSERT_EQ(cmd("legacy silent 236"), "ok");
    link().legacyLimit.analysisMs = 300;
    legacy().startAnalysisAction->trigger();
    EXPECT_EQ(texts(), (QStringList{"Analyzis started!", "End of analyzis, NO ANSWER within 30 sec"}));
    ASSERT_EQ(cmd("legacy silent 236 from 1000000"), "ok");

    // The memory read: 32 rounds, the viewer gets what the recorder holds.
    QByteArray memory(LegacyReferenceSize, 0);
    for (int i = 0; i < memory.size(); ++i)
        memory[i] = char((i * 13 + i / 256) & 0xFF);
    ASSERT_EQ(cmd("legacy memory " + file("memory.bin", memory).toStdString()), "ok 8192");
    ASSERT_EQ(cmd("legacy clear"), "ok");
    DebugMode = true;
    shown.clear();
    legacy().readMemoryAction->trigger();
    EXPECT_EQ(cmd("legacy frames"), "ok 235*32");
    EXPECT_EQ(cmd("legacy frame 31"), "ok AA55EB010014");
    EXPECT_TRUE(texts().isEmpty()) << texts().join('|').toStdString();
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0], memory);
    // The debug copy only in the private folder, for the user alone.
    QStringList copies;
    for (const QString &dir : {root, QDir::tempPath()}) {
        QDir d(dir);
        for (const QFileInfo &fi : d.entryInfoList({"ekg.tmp"}, QDir::Files))
            copies << fi.absoluteFilePath();
    }
    EXPECT_TRUE(copies.isEmpty()) << copies.join('|').toStdString();
    const QString found = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/debug/ekg.tmp";
    EXPECT_TRUE(found.startsWith(root + "/data/")) << found.toStdString();
    ASSERT_TRUE(QFileInfo::exists(found));
    QFile dump(found);
    EXPECT_EQ(dump.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                    | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), memory);

    // One packet lost: a partial memory is never shown.
    DebugMode = false;
    viewed.clear();
    shown.clear();
    ASSERT_EQ(cmd("legacy skip-packet 700"), "ok");
    link().legacyLimit.memoryRoundMs = 300;
    legacy().readMemoryAction->trigger();
    EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::ConnectionError] + " (d21)"});
    EXPECT_TRUE(viewed.empty());
}

TEST_F(LegacyMenuTest, ProgramFileUpload)
{
    connectAndIdentify();
    QByteArray program;
    for (int i = 0; i < 48; ++i)
        program.append(char(i));
    QString chosen = file("prog.bin", program);
    legacy().chooseFileHook = [&](bool) { return chosen; };
    legacy().sendProgramFileAction->trigger();
    EXPECT_FALSE(link().linkUp);
    // The identify goes out unawaited.
    pumpUntil([&] { return cmd("legacy frames") != "ok 233*3"; }, 2000);
    EXPECT_EQ(cmd("legacy frames"), "ok 233*3 234");
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55E913000060000102030405060708090A0B0C0D0E0F2C");
    EXPECT_EQ(cmd("legacy frame 1"), "ok AA55E913001060101112131415161718191A1B1C1D1E1F1C");
    EXPECT_EQ(cmd("legacy frame 2"), "ok AA55E913002060202122232425262728292A2B2C2D2E2F0C");
    EXPECT_EQ(cmd("legacy frame 3"), "ok AA55EA0016");
    // The recorder, switched to its program, answered the identify.
    EXPECT_TRUE(pumpUntil([&] { return link().linkUp; }, 1000));
    EXPECT_TRUE(texts().isEmpty());

    // A file whose blocks would wrap past $FFFF: refused whatever the protocol.
    chosen = file("big.bin", QByteArray(40976, 1));
    for (bool np : {false, true}) {
        connectAndIdentify();
        form->linkOpener().newProtocol = np;
        legacy().sendProgramFileAction->trigger();
        EXPECT_EQ(texts(), QStringList{MessageTable[MessageId::BadProgramFile]});
        EXPECT_EQ(cmd("legacy frames"), "ok ");
    }
    // A block never acknowledged: nine sends, then the upload ends.
    chosen = file("prog.bin", program);
    connectAndIdentify();
    form->debugCheck->setChecked(true);
    form->debugMemo->clear();
    ASSERT_EQ(cmd("legacy silent 233 from 1"), "ok");
    link().legacyLimit.blockAckMs = 100;
    legacy().sendProgramFileAction->trigger();
    EXPECT_EQ(cmd("legacy frames"), "ok 233*10");
    EXPECT_EQ(texts(), QStringList{"Error - exiting"});
    EXPECT_EQ(form->debugMemo->toPlainText().count("resend block:1"), 8);
    EXPECT_TRUE(link().linkUp);
    // Block 0 stored again over the first upload's.
    EXPECT_EQ(cmd("legacy image"), QStringLiteral("ok writes=4 min=6000 max=602F ref=B4293435 prog=%1 low=0 bad=0")
                                       .arg(crcOf(program)).toStdString());
}

TEST_F(LegacyMenuTest, DataFileUpload)
{
    connectAndIdentify();
    QString chosen;
    legacy().chooseFileHook = [&](bool) { return chosen; };
    QByteArray data;
    for (int i = 1; i <= 40; ++i)
        data.append(char(i));
    chosen = file("data.bin", data);

    form->linkOpener().newProtocol = false;
    legacy().sendDataFileAction->trigger();
    EXPECT_EQ(texts(), QStringList{"Ez nem egy online Vistu2!"});

    form->linkOpener().newProtocol = true;
    shown.clear();
    chosen = file("empty.bin", {});
    legacy().sendDataFileAction->trigger();
    EXPECT_EQ(texts(), QStringList{"Ures file"});
    EXPECT_EQ(cmd("legacy frames"), "ok ");

    // Larger than the opening frame's 32-bit size: refused before anything goes out.
    chosen = file("huge.bin", {});
    {
        QFile huge(chosen);
        ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
        ASSERT_TRUE(huge.resize(qint64(1) << 32));   // sparse: no disk taken
    }
    shown.clear();
    legacy().sendDataFileAction->trigger();
    EXPECT_EQ(texts(), QStringList{"Tul nagy file"});
    EXPECT_EQ(cmd("legacy frames"), "ok ");
    QFile::remove(chosen);

    chosen = file("data.bin", data);
    legacy().sendDataFileAction->trigger();
    EXPECT_EQ(cmd("legacy frames"), "ok 28*3");
    EXPECT_EQ(cmd("legacy frame 0"), "ok 2A1C010000000028BB");
    EXPECT_EQ(cmd("legacy frame 1"),
              "ok 2A1C22010102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20B1");
    EXPECT_EQ(cmd("legacy frame 2"), "ok 2A1C140321222324252627280000000000000000A9");
    EXPECT_EQ(cmd("legacy datafile"), "ok announced=40 size=48 crc=C321315D");

    // The last frame unanswered: ten repeats 70 ms apart.
    connectAndIdentify();
    ASSERT_EQ(cmd("legacy silent 28 from 2"), "ok");
    QElapsedTimer t;
    t.start();
    legacy().sendDataFileAction->trigger();
    EXPECT_GE(t.elapsed(), 11 * 70);
    EXPECT_EQ(cmd("legacy frames"), "ok 28*13");
    EXPECT_EQ(texts(), QStringList{"nincs utso blokkra valasz"});

    // No answer to the opening frame.
    connectAndIdentify();
    ASSERT_EQ(cmd("legacy silent 28"), "ok");
    t.restart();
    legacy().sendDataFileAction->trigger();
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_EQ(texts(), QStringList{"Error initializing download!"});
}
