// The main window's recorder side end to end: its buttons, menus and
// messages, the link library's real worker, the simulated recorder and a
// real embedded database.
#include "core/dialogs.h"
#include "tests/support/programdir.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/appevents.h"
#include "core/writescope.h"
#include "link/kelvo.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_sharing.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "recorder/bluetoothapi.h"
#include "recorder/kelvotransport.h"
#include "recorder/recorderlink.h"
#include "recorder/qt/qtbluetoothapi.h"
#include "tests/link/linkfixture.h"
#include "tests/mainwin/e2e/recsimprogram.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <QToolButton>

using namespace sirmon;

namespace {

class FakeBluetooth : public BluetoothApi {
public:
    std::vector<BtDeviceInfo> seen;
    bool loadBluetoothApi() override { return true; }
    bool findBluetoothRadio() override { return true; }
    std::vector<BtDeviceInfo> inquiry() override { return seen; }
    std::uint64_t pickDevice() override { return 0; }
};

// The places of later windows record what reaches them; the patient list
// is the test's own.
class DeviceWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    QStringList calls;
    int loadPatientList(int Mode) override
    {
        calls << QStringLiteral("LoadPatientList %1").arg(Mode);
        return 0;
    }
    void showSelectedPatient() override
    {
        calls << "PaciensLBClick";
        recordingList->clear();
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select code from ecg where patientcode=? order by ekgdate"),
                                   {patientCodeEdit->text().toInt()});
        for (; q.isValid(); q.next()) {
            auto *item = new QListWidgetItem(q.value(0).toString(), recordingList);
            item->setData(Qt::UserRole, q.value(0).toInt());
        }
    }
    void openSelectedRecordings() override
    {
        calls << QStringLiteral("EkgLBDblClick %1").arg(recordingList->currentItem() ? recordingList->currentItem()->data(Qt::UserRole).toInt() : -1);
    }
    void startRealtimeMeasurement(RealtimeKind kind) override
    {
        const char *name = kind == RealtimeKind::Screening ? "screening"
                           : kind == RealtimeKind::Server  ? "server"
                                                           : "ordinary";
        calls << QStringLiteral("realtimebtnClick %1").arg(QLatin1String(name));
    }
    void stressLinkLost() override { calls << "StressLinkLost"; }
    // The post-start places, with the link's state and ProgramStarted then.
    void extendDatabaseFiles() override { calls << QStringLiteral("grow link=%1 started=%2").arg(linkUp()).arg(ProgramStarted); }
    void checkProgramUpdate() override { calls << QStringLiteral("update link=%1 started=%2").arg(linkUp()).arg(ProgramStarted); }
    void showPreferences() override { calls << QStringLiteral("preferences link=%1").arg(linkUp()); }
};

class MainWindowDeviceTest : public ::testing::Test, protected mainwintest::RecsimProgram {
protected:
    void SetUp() override
    {
        TitleText = QStringLiteral("Vistu teszt");
        start(QStringLiteral("mainformdevice"), {});
        ASSERT_FALSE(HasFatalFailure());
        form = std::make_unique<DeviceWindow>(QStringList{});
        ASSERT_TRUE(form->databaseOpened());
        form->device().setBluetoothApi(&bt);
        {
            WriteScope w(*appDatabase);
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
            w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype) values (7, ?, 6)"),
                      {QDateTime(QDate(2011, 4, 5), QTime(14, 30, 15))});
            w.commit();
        }
        form->patientCodeEdit->setText(QStringLiteral("7"));
        auto *item = new QListWidgetItem(QStringLiteral("Kiss Anna"), form->patientList);
        item->setData(Qt::UserRole, 7);
        form->patientList->setCurrentItem(item);
        ASSERT_EQ(rec->cmd("uid 7"), "ok");
        ASSERT_EQ(rec->cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
        ASSERT_EQ(rec->cmd("rec add 1 0x2D0AE7CF 41"), "ok 2");
    }
    void TearDown() override
    {
        form.reset();
        stop();
    }
    bool any(const QString &text) const
    {
        for (const auto &r : shown)
            if (r.text == text)
                return true;
        return false;
    }
    QString iniValue(const QString &section, const QString &key)
    {
        return IniFile(prog + QStringLiteral("ekg_2.ini")).readString(section, key, QStringLiteral("<none>"));
    }

    FakeBluetooth bt;
    std::unique_ptr<DeviceWindow> form;
};

} // namespace

TEST_F(MainWindowDeviceTest, DownloadFromTheButton)
{
    DeviceWindow &f = *form;
    f.downloadButton->setEnabled(true);
    f.gdtTimer->start();
    f.downloadButton->click();
    EXPECT_EQ(rec->cmd("received"), "ok AT.ST|AT.DIR|AT.GET 7,0x2D0AE7CF");
    const QString code = appDatabase->queryValue(QStringLiteral("select code from ecg where ekgdate=?"),
                                         {QDateTime(QDate(2011, 4, 5), QTime(14, 31, 15))});
    ASSERT_FALSE(code.isEmpty());
    // The link-state message of the first open reaches the stress seam too.
    f.calls.removeAll(QStringLiteral("StressLinkLost"));
    EXPECT_EQ(f.calls, (QStringList{"LoadPatientList 0", "PaciensLBClick", "EkgLBDblClick " + code}));
    EXPECT_FALSE(f.gdtTimer->isActive());
    // The recorder is online: F2, F4 and "Terh" are usable at once.
    EXPECT_TRUE(f.downloadButton->isEnabled());
    EXPECT_TRUE(f.realtimeButton->isEnabled());
    EXPECT_TRUE(f.stressTestButton->isEnabled());
    ProgressDialog &p = f.progressDialog();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.totalBar->maximum(), 2);
    EXPECT_EQ(p.totalBar->value(), 2);
    EXPECT_EQ(p.currentBar->value(), 100);
    EXPECT_EQ(f.statusPanel[1]->text(), "Vistu3 Pet ONLINE (#12345)");
    EXPECT_TRUE(f.statusPanel[0]->text().isEmpty());
    EXPECT_FALSE(any(MessageTable[MessageId::NoNewRecord]));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text, MessageTable[MessageId::EcgTransferPatient] + "Kiss Anna");

    // Again from the menu entry: nothing new, message NoNewRecord closing itself.
    shown.clear();
    f.device().downloadAction->trigger();
    EXPECT_TRUE(any(MessageTable[MessageId::NoNewRecord]));
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select count(*) from ecg")), "2");
}

// Connecting ("Kapcsolat") brings the recorder online: the measurement
// buttons of the selected patient, and the menu's download entry beside its
// button, are usable without another click.
TEST_F(MainWindowDeviceTest, ConnectingMakesTheMeasurementButtonsUsable)
{
    DeviceWindow &f = *form;
    ASSERT_EQ(f.patientList->selectedItems().size(), 1);
    for (QToolButton *b : {f.realtimeButton, f.downloadButton, f.stressTestButton})
        b->setEnabled(false);
    f.device().downloadAction->setEnabled(false);
    f.device().testConnectionAction->trigger();
    ASSERT_TRUE(recorderLink().linkUp);
    EXPECT_TRUE(f.realtimeButton->isEnabled());
    EXPECT_TRUE(f.downloadButton->isEnabled());
    EXPECT_TRUE(f.device().downloadAction->isEnabled());
    EXPECT_TRUE(f.stressTestButton->isEnabled());
}

// A database error while storing: the button and its menu entry both come
// back; nothing half-stored stays.
TEST_F(MainWindowDeviceTest, DatabaseErrorDuringADownloadEnablesBothEntriesAgain)
{
    DeviceWindow &f = *form;
    {
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("create exception e_no_store 'no store'"));
        w.commit();
    }
    {
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("create trigger t_no_store for ecg before insert as begin exception e_no_store; end"));
        w.commit();
    }
    f.downloadButton->setEnabled(true);
    f.device().downloadAction->setEnabled(true);
    f.downloadButton->click();
    EXPECT_TRUE(f.downloadButton->isEnabled());
    EXPECT_TRUE(f.device().downloadAction->isEnabled());
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select count(*) from ecg")), "1");
    EXPECT_FALSE(recorderLink().deviceBusy);
    EXPECT_FALSE(QApplication::overrideCursor());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().type, DialogType::Error);
}

// A real-time start asked for while a download waits on the recorder does
// not run in the middle of it, neither the recorder's own nor the user's
// (F2, the server measurement).
TEST_F(MainWindowDeviceTest, DownloadIsBusyForItsWholeRun)
{
    DeviceWindow &f = *form;
    ASSERT_EQ(rec->cmd("delay \"AT.GET 7,0x2D0AE7CF\" 1500"), "ok");
    f.sharing().seams.runServerLookup = [&f](ServerMeasurementDialog &) {
        f.calls << QStringLiteral("server lookup");
        return int(DialogResult::Ok);
    };
    bool busyInWait = false;
    QTimer::singleShot(1000, &f, [&] {
        busyInWait = recorderLink().deviceBusy;
        postAppEvent(&f, AppEvent::StartRealtime, 0);
        f.realtimeButton->setEnabled(true);
        f.realtimeButton->click();
        f.serverMeasurementButton->setEnabled(true);
        f.serverMeasurementButton->click();
    });
    f.calls.clear();
    shown.clear();
    f.downloadButton->setEnabled(true);
    f.downloadButton->click();
    EXPECT_TRUE(busyInWait);
    for (const QString &call : f.calls)
        EXPECT_FALSE(call.startsWith(QStringLiteral("realtimebtnClick")) || call == QStringLiteral("server lookup"))
            << call.toStdString();
    int refused = 0;
    for (const auto &r : shown)
        refused += r.text == QString::fromUtf8(DeviceBusyText);
    EXPECT_EQ(refused, 2);
    EXPECT_FALSE(recorderLink().deviceBusy);
    EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select count(*) from ecg")), "2");
}

// A patient deleted while a download stores recordings for it: no recording
// may stay behind without its patient. From this window the deletion waits
// for the download's end; deleted elsewhere meanwhile, the download stops.
TEST_F(MainWindowDeviceTest, NoRecordingOutlivesItsPatientDeletedDuringADownload)
{
    DeviceWindow &f = *form;
    f.show();
    const auto rowsOfPatient = [] {
        return appDatabase->queryValue(QStringLiteral("select count(*) from ecg where patientcode=7")).toInt();
    };
    // As a user does: back in the main window (the download's progress
    // window was on top), the patient list, "Töröl", and Yes if asked.
    const auto deleteFromTheWindow = [this, &f] {
        answer = DialogResult::Yes;   // to "irreversibly delete all data", if asked
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&f] { return f.isActiveWindow(); }, 5000)) << "the main window active";
        f.recordingList->clearSelection();
        f.patientList->setFocus();
        f.deleteButton->click();
    };
    const auto deleteElsewhere = [] {
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("delete from patient where code=7"));
        w.execSql(QStringLiteral("delete from ecg where patientcode=7"));
        w.commit();
    };
    struct Case {
        const char *what;
        std::function<void()> deletePatient;
        QStringList said;   // after the transfer question
        int rowsAfterDownload;
    };
    const Case cases[] = {
        {"the window's own button", deleteFromTheWindow, {QString::fromUtf8(DeviceBusyText)}, 4},
        {"another workstation", deleteElsewhere, {MessageTable[MessageId::NoSuchPatient]}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rec->cmd("rec clear"), "ok");
        ASSERT_EQ(rec->cmd("rec add 1 0x2D0AE78F 00"), "ok 1");
        for (const char *stamp : {"0x2D0AE7CF", "0x2D0AE80F", "0x2D0AE84F"})
            ASSERT_EQ(rec->cmd(std::string("rec add 1 ") + stamp + " 00").substr(0, 2), "ok");
        {
            WriteScope w(*appDatabase);
            w.execSql(QStringLiteral("update or insert into patient (code, name) values (7, 'Kiss') matching (code)"));
            w.execSql(QStringLiteral("delete from ecg where patientcode=7"));
            w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype) values (7, ?, 6)"),
                      {QDateTime(QDate(2011, 4, 5), QTime(14, 30, 15))});
            w.commit();
        }
        ASSERT_EQ(rowsOfPatient(), 1);
        f.patientCodeEdit->setText(QStringLiteral("7"));
        f.patientList->setCurrentRow(0);
        // Once the first new recording is stored (the second step of the
        // download), the patient is deleted while the next one comes.
        bool deleted = false;
        QObject::connect(f.progressDialog().totalBar, &QProgressBar::valueChanged, &f, [&](int value) {
            if (value == 2 && !deleted) {
                deleted = true;
                QTimer::singleShot(0, &f, c.deletePatient);
            }
        });
        answer = DialogResult::Ok;
        shown.clear();
        f.downloadButton->setEnabled(true);
        f.downloadButton->click();
        QObject::disconnect(f.progressDialog().totalBar, nullptr, &f, nullptr);
        QStringList said;
        for (const auto &r : shown)
            said << r.text;
        ASSERT_TRUE(deleted) << said.join(QLatin1Char('|')).toStdString();
        ASSERT_FALSE(said.isEmpty());
        EXPECT_EQ(said.mid(1).join(QLatin1Char('|')).toStdString(), c.said.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(rowsOfPatient(), c.rowsAfterDownload);
        // Deleted now from the window, the patient takes everything with it.
        deleteFromTheWindow();
        EXPECT_EQ(rowsOfPatient(), 0);
        EXPECT_EQ(appDatabase->queryValue(QStringLiteral("select count(*) from patient where code=7")), "0");
    }
}

TEST_F(MainWindowDeviceTest, LinkMenusMessagesAndPowerOff)
{
    DeviceWindow &f = *form;
    // "Kapcsolat": the configured address, written back unchanged at close.
    ASSERT_NE(f.device().testConnectionAction, nullptr);
    EXPECT_EQ(f.device().testConnectionAction->text(), "Kapcsolat");
    f.device().testConnectionAction->trigger();
    EXPECT_EQ(rec->cmd("received"), "ok AT.ST");
    EXPECT_EQ(f.statusPanel[1]->text(), "Vistu3 Pet ONLINE (#12345)");
    EXPECT_TRUE(recorderLink().linkUp);
    EXPECT_FALSE(recorderLink().deviceBusy);

    // Status displays.
    ASSERT_EQ(rec->cmd("set state 7").substr(0, 2), "ok");
    f.device().identityAction->trigger();
    EXPECT_FALSE(any("0102 0203 12345 7"));   // the state comes with the next status reply
    ASSERT_TRUE(f.connectDevice());
    f.device().identityAction->trigger();
    EXPECT_TRUE(any("0102 0203 12345 7"));
    bool statusShown = false;
    QStringList userState;
    QTimer::singleShot(200, [&] {
        if (auto *s = qobject_cast<RecorderStatusDialog *>(QApplication::activeModalWidget())) {
            statusShown = true;
            for (QLabel *l :
                 {s->firstUserModeLabel, s->firstUserCountLabel, s->secondUserModeLabel, s->secondUserCountLabel})
                userState << l->text();
            s->closeStatus();
        }
    });
    f.device().statusAction->trigger();
    EXPECT_TRUE(statusShown);
    // The user slots were never read over this link.
    EXPECT_EQ(userState, (QStringList{"-", "-", "-", "-"}));

    // Messages: real-time start naming the screening start, an ordinary one, link state.
    QCoreApplication::sendPostedEvents(&f);
    f.calls.clear();
    postAppEvent(&f, AppEvent::StartRealtime, 1);
    postAppEvent(&f, AppEvent::StartRealtime, 0);
    postAppEvent(&f, AppEvent::LinkState);
    QCoreApplication::sendPostedEvents(&f);
    EXPECT_EQ(f.calls, (QStringList{"realtimebtnClick screening", "realtimebtnClick ordinary", "StressLinkLost"}));

    // Power-off item: No keeps the GDT timer running and sends nothing.
    rec->cmd("received");
    f.gdtTimer->start();
    answer = DialogResult::No;
    f.powerOffAction->trigger();
    EXPECT_TRUE(any(MessageTable[MessageId::ConfirmSwitchOffRecorder]));
    EXPECT_TRUE(f.gdtTimer->isActive());
    // The power-off message, Yes: three AT.OFF over Bluetooth, link down.
    answer = DialogResult::Yes;
    postAppEvent(&f, AppEvent::AskPowerOff);
    QCoreApplication::sendPostedEvents(&f);
    EXPECT_FALSE(recorderLink().linkUp);
    EXPECT_EQ(f.statusPanel[1]->text(), "Vistu offline (#12345)");
    std::string got;
    for (int i = 0; i < 100 && got.find("AT.OFF") == std::string::npos; ++i) {
        got += rec->cmd("received");
        pumpFor(20);
    }
    EXPECT_NE(got.find("AT.OFF"), std::string::npos);
    EXPECT_EQ(got.find("AT.ST"), std::string::npos);
    EXPECT_FALSE(QApplication::overrideCursor());

    f.close();
    EXPECT_EQ(iniValue("Main", "BTaddr"), "0123456789AB");
}

TEST_F(MainWindowDeviceTest, SimulatedRecorderOverTheEndpointWithoutBluetoothService)
{
    // The program's own Qt Bluetooth binding, with no system bus and so no
    // BlueZ to ask: the adapter check alone would fail the open.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/no-system-bus").toLocal8Bit());
    struct Restore { ~Restore() { qunsetenv("DBUS_SYSTEM_BUS_ADDRESS"); } } restore;
    {
        QtBluetoothApi probe;
        ASSERT_FALSE(probe.findBluetoothRadio()) << "this test needs a machine where no adapter answers";
    }
    DeviceWindow &f = *form;
    f.device().setBluetoothApi(nullptr);
    // Without the override the missing adapter still stops the open at once.
    const std::string endpoint = getenv("KELVO_ENDPOINT");
    unsetenv("KELVO_ENDPOINT");
    f.device().testConnectionAction->trigger();
    setenv("KELVO_ENDPOINT", endpoint.c_str(), 1);
    EXPECT_TRUE(any(MessageTable[MessageId::RecorderConnectionLost]));
    EXPECT_EQ(rec->cmd("stats").substr(0, 12), "ok accepts=0");
    EXPECT_FALSE(recorderLink().linkUp);

    shown.clear();
    ASSERT_EQ(rec->cmd("set model 131").substr(0, 2), "ok");
    ASSERT_EQ(rec->cmd("set serial 424242").substr(0, 2), "ok");
    f.device().testConnectionAction->trigger();
    EXPECT_EQ(rec->cmd("received"), "ok AT.ST");
    EXPECT_EQ(f.statusPanel[1]->text(), "Vistu3 Med ONLINE (#424242)");
    EXPECT_TRUE(recorderLink().linkUp);
    EXPECT_FALSE(any(MessageTable[MessageId::RecorderConnectionLost]));
}

TEST_F(MainWindowDeviceTest, FoundRecorderIsKeptAtOnce)
{
    DeviceWindow &f = *form;
    ASSERT_EQ(rec->cmd("refuse"), "ok");
    linktest::Recsim other("unix:" + root.toStdString() + "/01:00:00:00:00:01.sock");
    BTAddr.fill(0);
    BTAutoSearch = true;
    BTMode = 1;
    ComW4C = 300;
    f.linkOpener().btAddressConfigured = false;
    bt.seen = {{"Vistu1", 0x010000000001, true, false, false, 10}};
    ASSERT_TRUE(f.connectDevice());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(iniValue("Main", "BTaddr"), "010000000001");
}

TEST_F(MainWindowDeviceTest, ReadOnlyStartDoesNotConnect)
{
    ReadOnlyMode = true;
    form->connectRecorderAtStart();
    ReadOnlyMode = false;
    pumpFor(50);
    EXPECT_EQ(rec->cmd("received"), "ok");
    form->connectRecorderAtStart();
    EXPECT_EQ(rec->cmd("received"), "ok AT.ST");
}

// The close of a GDT run writes the answer's length, switches the recorder
// off through the link library with the automatic Bluetooth search held off
// meanwhile, and tells the user to check the recorder.
TEST_F(MainWindowDeviceTest, GdtCloseSwitchesTheRecorderOffWithTheSearchHeld)
{
    DeviceWindow &f = *form;
    f.device().testConnectionAction->trigger();
    ASSERT_TRUE(recorderLink().linkUp);
    rec->cmd("received");
    const QString gdtDir = testenv::freshDir(QStringLiteral("gdt"));
    f.m_gdtMode = true;
    f.m_gdtPatientId = QStringLiteral("4711");
    f.m_gdtAnswerFile = gdtDir + QStringLiteral("/edvvst.gdt");
    ASSERT_TRUE(f.startGdtAnswer());
    BTAutoSearch = true;
    BTMode = 1;
    std::vector<bool> searchWhenSent;
    recorderLink().setLogSink([&](int, const QString &text) {
        // The send itself; the reply may be logged later, after the close.
        if (text.startsWith(QStringLiteral("Send ")) && text.contains(QStringLiteral("AT.OFF")))
            searchWhenSent.push_back(BTAutoSearch);
    });
    f.close();
    recorderLink().setLogSink(nullptr);
    EXPECT_TRUE(f.closed());
    ASSERT_EQ(searchWhenSent.size(), 1u);
    EXPECT_FALSE(searchWhenSent[0]);
    EXPECT_TRUE(BTAutoSearch);   // restored after the power-off
    EXPECT_TRUE(any(MessageTable[MessageId::CheckRecorderSwitchOff]));
    std::string got;
    for (int i = 0; i < 300 && got.find("AT.OFF") == std::string::npos; ++i) {
        got += rec->cmd("received");
        pumpFor(20);
    }
    EXPECT_NE(got.find("AT.OFF"), std::string::npos);
    QFile answer(f.m_gdtAnswerFile);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    const QByteArray bytes = answer.readAll();
    EXPECT_EQ(bytes.mid(20, 5).toInt(), bytes.size());
    BTAutoSearch = false;
}

TEST_F(MainWindowDeviceTest, LanguageTemplateSendsNothingToTheRecorder)
{
    ASSERT_TRUE(form->connectDevice());
    pumpFor(50);
    ASSERT_EQ(rec->cmd("received"), "ok AT.ST");
    shown.clear();
    form->makeLanguageButton->click();
    pumpFor(200);
    // Reading the transcript empties it: nothing reached the recorder since.
    EXPECT_EQ(rec->cmd("received"), "ok");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, QStringLiteral("Kesz - ready"));
    EXPECT_TRUE(QFileInfo::exists(prog + QStringLiteral("magyar.ini")));
}

// The start steps: growth, then the recorder (unless read-only), then the
// update check, then ProgramStarted; a first run only configures.
TEST_F(MainWindowDeviceTest, StartStepsConnectTheRecorderBetweenGrowthAndUpdate)
{
    DeviceWindow &f = *form;
    UpdateEnabled = true;
    const auto steps = [&f] {
        QStringList out;
        for (const QString &c : f.calls)
            if (c.startsWith("grow") || c.startsWith("update") || c.startsWith("preferences"))
                out << c;
        f.calls.clear();
        return out;
    };
    ProgramStarted = false;
    f.calls.clear();
    f.startFirstRun();
    EXPECT_EQ(steps(), QStringList{"preferences link=0"});
    EXPECT_TRUE(ProgramStarted);
    EXPECT_FALSE(f.linkUp());

    ProgramStarted = false;
    ReadOnlyMode = true;
    f.finishStartup();
    EXPECT_EQ(steps(), (QStringList{"grow link=0 started=0", "update link=0 started=0"}));
    EXPECT_FALSE(f.linkUp());
    ReadOnlyMode = false;

    ProgramStarted = false;
    f.finishStartup();
    EXPECT_EQ(steps(), (QStringList{"grow link=0 started=0", "update link=1 started=0"}));
    EXPECT_TRUE(ProgramStarted);
    EXPECT_TRUE(f.linkUp());
    EXPECT_TRUE(shown.empty());   // no argument: nothing more
    UpdateEnabled = false;
    ProgramStarted = false;
}
