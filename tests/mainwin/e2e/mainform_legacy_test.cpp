// The older recorder family from the main window: its menu items and the
// operations behind them, the link library's real worker, the simulated
// recorder in its older-family mode and a real embedded database.
#include "core/dialogs.h"
#include "core/dm1.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/writescope.h"
#include "link/kelvo.h"
#include "mainwin/legacyoperations.h"
#include "mainwin/ui/mainform.h"
#include "mainwin/ui/mainform_device.h"
#include "mainwin/ui/mainform_legacy.h"
#include "mainwin/ui/progressform.h"
#include "mainwin/ui/statuszform.h"
#include "recorder/bluetoothapi.h"
#include "recorder/recorderlink.h"
#include "tests/link/linkfixture.h"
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
#include <QTimer>
#include <QToolButton>
#include <zlib.h>

using namespace sirmon;

namespace {

// Stands in for the system Bluetooth layer: loading and the radio check both succeed, an inquiry
// never finds a device and pickDevice returns 0, so the connection has to go through the address
// configured in the ini file.
class NoBluetooth : public BluetoothApi {
public:
    bool LoadBluetoothApi() override { return true; }
    bool FindBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return {}; }
    std::uint64_t pickDevice() override { return 0; }
};

// 8192 bytes, byte i = (i + 1) mod 251.
QByteArray referenceBytes(int size = LegacyReferenceSize)
{
    QByteArray b(size, 0);
    // For example, byte 0 is 1, byte 249 is 250, byte 250 wraps to 0 and byte 251 is 1 again.
    for (int i = 0; i < size; ++i)
        b[i] = char((i + 1) % 251);
    return b;
}

QString crcOf(const QByteArray &b)
{
    // zlib CRC-32 seeded with 0, written as eight zero-padded uppercase hex digits so it can be
    // compared with the checksum in the simulator's "legacy image" reply; an empty array gives
    // 00000000.
    return QStringLiteral("%1").arg(crc32(0, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())), 8, 16,
                                    QLatin1Char('0')).toUpper();
}

class LegacyFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testenv::freshDir(QStringLiteral("mainformlegacy"));
        prog = root + QStringLiteral("/prog/");
        qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
        testenv::useProgramDir(prog);
        ReadOnlyMode = false;
        DebugMode = false;
        LogLevel = 0;
        // Every dialog request is recorded in shown; self-closing (timed) dialogs answer mrOk, and
        // any other dialog returns answer, so a test sets answer before an action to pick the
        // user's reply.
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            shown.push_back(r);
            return r.timed ? int(mrOk) : answer;
        });
        // The socket name is the configured BTaddr 0123456789AB with its six bytes in reverse
        // order.
        rec = std::make_unique<linktest::Recsim>("unix:" + root.toStdString() + "/AB:89:67:45:23:01.sock");
        // Builds "unix:<root>/%A.sock" by prefixing the scheme after the path is joined.
        setenv("KELVO_ENDPOINT", (root.toStdString() + "/%A.sock").insert(0, "unix:").c_str(), 1);
        const QString db = testenv::freshDatabase();
        QFile f(prog + QStringLiteral("ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The ini uses CRLF line ends; FBDB points at the folder of the fresh database, Bluetooth
        // is on with a fixed address and the automatic search is off.
        f.write("[Main]\r\nFBDB=" + QFileInfo(db).absolutePath().toUtf8() +
                "\r\nBT=1\r\nBTaddr=0123456789AB\r\nBTAutoSearch=0\r\nBTSer=\r\n[COM]\r\nW4C=2000\r\nW4C2=0\r\n");
        f.close();
        dm1 = new Tdm1(DbSettings{FBDB, FBPassword, DoctorName});
        form = std::make_unique<TMainForm>(QStringList{});
        // A failed ASSERT here ends SetUp, so the Bluetooth stub and the patient row are only set
        // up when the database opened.
        ASSERT_TRUE(form->databaseOpened());
        form->device().setBluetoothApi(&bt);
        {
            WriteScope w(*dm1);
            // Patient 7 has to exist because addRecording stores every recording under patientcode
            // 7, and dbe_code selects that patient.
            w.ExecSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
            w.Commit();
        }
        form->dbe_code->setText(QStringLiteral("7"));
        // Extended selection lets select() mark several rows at once, which the "two rows" case
        // needs.
        form->EkgLB->setSelectionMode(QAbstractItemView::ExtendedSelection);
        legacy().OpenViewerHook = [this](const QByteArray &b) { viewed.push_back(b); };
        form->StartRealtimeHook = [this] { realtimeStarts.push_back(form->VistuTipusSw->isChecked()); };
        ASSERT_EQ(rec->cmd("legacy on"), "ok");
        // The simulator answers an identify with these user modes and counts: user 1 mode 2 with 5
        // recordings, user 2 with 255 in both fields.
        ASSERT_EQ(rec->cmd("legacy users 2 5 255 255"), "ok");
        // Waits shortened where a test waits them out.
        LegacyLimits &l = recorderLink().LegacyLimit;
        l.blockAckMs = 100;
        l.analysisMs = 300;
        l.memoryRoundMs = 300;
        l.afterConnectMs = 10;
    }
    void TearDown() override
    {
        // The form is destroyed before the link is closed and the simulator goes, and the short
        // pump lets queued events finish before rec is reset.
        form.reset();
        btClose();
        linktest::eventually([] { return btIsOpened() == 1; }, std::chrono::seconds(2));
        pumpFor(20);
        rec.reset();
        delete dm1;
        dm1 = nullptr;
        setDialogHandler(oldDialogs);
        qunsetenv("SIRMON_PROGRAM_DIR");
    }
    MainFormLegacy &legacy() { return form->legacy(); }
    LegacyOperations &ops() { return form->legacyOperations(); }
    RecorderLink &link() { return recorderLink(); }
    std::string cmd(const std::string &c) { return rec->cmd(c); }

    qint32 addRecording(int kind, const char *referencia, const QByteArray &ekg)
    {
        // The static counter survives between calls, so each recording gets its own ekgdate (first
        // call 10:01:00, next 10:02:00), and the select by ekgdate below finds exactly that row's
        // code.
        static int minute = 0;
        const QDateTime at(QDate(2012, 3, 4), QTime(10, ++minute, 0));
        WriteScope w(*dm1);
        w.ExecSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, referencia, ekg) values (7, ?, ?, ?, ?)"),
                  {at, kind, QString::fromLatin1(referencia), ekg});
        w.Commit();
        return dm1->QueryValue(QStringLiteral("select code from ecg where ekgdate = ?"), {at}).toInt();
    }
    void select(const QList<qint32> &codes)
    {
        // The list is rebuilt from the given codes; each item keeps its code under Qt::UserRole
        // and is selected, just as the form's own list would hold it.
        form->EkgLB->clear();
        for (qint32 c : codes) {
            auto *item = new QListWidgetItem(QString::number(c), form->EkgLB);
            item->setData(Qt::UserRole, c);
            item->setSelected(true);
        }
    }
    // Connected, and the users read by an identify.
    void connectAndIdentify()
    {
        ASSERT_TRUE(form->ConnectDevice());
        ASSERT_TRUE(form->legacyLink()->sendCommandWait(1000, 250, LegacyCmd::Identify, {}));
        // Clearing the simulator's frame record and the dialog log afterwards leaves only the
        // frames and messages of the operation under test.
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

    QString root, prog;
    std::unique_ptr<linktest::Recsim> rec;
    NoBluetooth bt;
    std::vector<DialogRequest> shown;
    int answer = mrOk;
    DialogHandler oldDialogs;
    std::unique_ptr<TMainForm> form;
    std::vector<QByteArray> viewed;
    std::vector<bool> realtimeStarts;
};

} // namespace

TEST_F(LegacyFormTest, ViewerBindingSelectsUserAndReadsTheUsersFromTheRecorder)
{
    ASSERT_TRUE(form->ConnectDevice());
    LegacyLink *bound = form->legacyLink();
    ASSERT_NE(bound, nullptr);
    // The user slots stay unknown until an identify has been answered over this link.
    EXPECT_FALSE(bound->legacyUserState().known);

    EXPECT_TRUE(bound->sendCommandWait(1000, 250, LegacyCmd::Identify, {}));
    const LegacyUserState u = bound->legacyUserState();
    EXPECT_TRUE(u.known);
    EXPECT_EQ((std::array{u.user1Mode, u.user1Count, u.user2Mode, u.user2Count}), (std::array{2, 5, 255, 255}));
    EXPECT_TRUE(link().LinkUp);

    // The main window's user selection, with its real limits; the dump box
    // shows the frame.
    form->cb_dump->setChecked(true);
    ASSERT_EQ(cmd("legacy clear"), "ok");
    // With the dump box checked, the frame that is sent is also logged in Memo1 as spaced hex
    // after "Sent:".
    EXPECT_TRUE(form->SetLegacyMode(1));
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55E301021A");
    EXPECT_TRUE(form->Memo1->toPlainText().contains("Sent: AA 55 E3 01 02 1A"));

    // A negative answer is a failure through the binding too.
    ASSERT_EQ(cmd("legacy nak 228 1000"), "ok");
    EXPECT_FALSE(bound->sendCommandWait(300, 100, LegacyCmd::Erase, {}));

    // The status window shows what the recorder reported.
    QStringList userState;
    // The timer fires inside the modal status window's own event loop: it reads the four labels
    // and closes the window so that trigger() returns. A count of 255 is shown as "-", while a
    // mode of 255 is shown as it is.
    QTimer::singleShot(200, [&] {
        if (auto *s = qobject_cast<TStatuszForm *>(QApplication::activeModalWidget())) {
            for (QLabel *l : {s->U1Mode, s->U1DB, s->u2mode, s->u2db})
                userState << l->text();
            s->ExitBtnClick();
        }
    });
    form->device().Sttusz1->trigger();
    EXPECT_EQ(userState, (QStringList{"2", "5", "255", "-"}));
}

TEST_F(LegacyFormTest, ReferenceUploadWritesTheRowToTheReferenceArea)
{
    connectAndIdentify();
    const QByteArray ref = referenceBytes();
    select({addRecording(12, "T", ref)});
    legacy().Referenciavisszairas1->trigger();

    // Expected: 512 data frames of one kind, then one closing frame; 512 frames of 16 bytes fill
    // 8192 bytes, from C000 to DFFF.
    EXPECT_EQ(cmd("legacy frames"), "ok 233*512 230");
    EXPECT_EQ(cmd("legacy frame 0"), "ok AA55E9130000C00000030405060708090A0B0C0D0E0F10BF");
    EXPECT_EQ(cmd("legacy frame 511"), "ok AA55E91300F0DF9192939495969798999A9B9C9D9E9FA0AD");
    EXPECT_EQ(cmd("legacy frame 512"), "ok AA55E602D37BCA");
    QByteArray stored = ref;
    // The checksum the image should report is taken over the reference with its first two bytes
    // zeroed, since that is what the expected image holds.
    stored[0] = stored[1] = 0;
    EXPECT_EQ(cmd("legacy image"), QStringLiteral("ok writes=512 min=C000 max=DFFF ref=%1 prog=00000000 low=0 bad=0")
                                       .arg(crcOf(stored)).toStdString());
    EXPECT_EQ(texts(), QStringList{MessageTable[53]});
    EXPECT_EQ(form->progressFormSmall().CurrentPb->value(), 100);
    EXPECT_EQ(form->progressFormSmall().windowTitle(), MessageTable[42]);
    EXPECT_FALSE(form->progressFormSmall().isVisible());
}

TEST_F(LegacyFormTest, ReferenceFailuresSayWhyAndStop)
{
    connectAndIdentify();
    const qint32 ref = addRecording(12, "T", referenceBytes());
    const qint32 plain = addRecording(12, "F", referenceBytes());
    const qint32 shortRef = addRecording(12, "T", referenceBytes(4000));
    struct Row {
        const char *what;
        QList<qint32> selected;
        std::vector<std::string> faults;
        bool allEmpty;
        bool result;
        QString message;
        std::string frames;
    };
    // Block 5 refused nine times stops after 14 frames (blocks 0-4, then nine tries), while eight
    // refusals still finish after 512+8=520 frames. A silent verify counts as a failure only when
    // the recorder reports every user slot as 255.
    const Row rows[] = {
        {"block 5 refused nine times", {ref}, {"legacy nak 233 9 from 5"}, false, false, MessageTable[9],
         "ok 233*14"},
        {"block 5 refused eight times", {ref}, {"legacy nak 233 8 from 5"}, false, true, MessageTable[53],
         "ok 233*520 230"},
        {"checksum refused", {ref}, {"legacy result 230 92"}, false, false, MessageTable[5], "ok 233*512 230"},
        {"no verify answer, recorder empty", {ref}, {"legacy silent 230"}, true, false, MessageTable[55], ""},
        {"no verify answer", {ref}, {"legacy silent 230"}, false, true, MessageTable[53], ""},
        {"not a reference", {plain}, {}, false, false, MessageTable[52], "ok "},
        {"two rows", {ref, plain}, {}, false, false, MessageTable[51], "ok "},
        {"short reference", {shortRef}, {}, false, false, MessageTable[52], "ok "},
    };
    // Shortened so that the silent-verify rows give up after 300 ms in total, at 100 ms a try.
    link().LegacyLimit.verifyTotalMs = 300;
    link().LegacyLimit.verifyTryMs = 100;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The users are set and read again for each row, because the outcome of a silent verify
        // depends on them.
        ASSERT_EQ(cmd(r.allEmpty ? "legacy users 255 255 255 255" : "legacy users 2 5 255 255"), "ok");
        ASSERT_TRUE(form->legacyLink()->sendCommandWait(1000, 250, LegacyCmd::Identify, {}));
        ASSERT_EQ(cmd("legacy clear"), "ok");
        // Reading the transcript empties it, so the connection check below sees only this row's
        // traffic.
        cmd("received");
        for (const std::string &f : r.faults)
            ASSERT_EQ(cmd(f), "ok");
        shown.clear();
        select(r.selected);
        EXPECT_EQ(ops().WriteBackReference(), r.result);
        EXPECT_EQ(texts(), QStringList{r.message});
        // An empty frames string means the frame count is not checked for that row.
        if (!r.frames.empty())
            EXPECT_EQ(cmd("legacy frames"), r.frames);
        // A silent verify is followed by a connection check.
        if (std::string(r.faults.empty() ? "" : r.faults[0]) == "legacy silent 230")
            EXPECT_EQ(cmd("received"), "ok AT.ST");
        // The rows share one connection, so each row's fault is cleared before the next row
        // begins.
        ASSERT_EQ(cmd("legacy silent 230 from 1000000"), "ok");   // clears the fault
    }
}
