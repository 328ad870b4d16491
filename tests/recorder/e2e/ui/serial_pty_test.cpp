// The infrared recorder's serial line end to end: QSerialPort on a pty that
// the simulated recorder publishes.
#include "core/dialogs.h"
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/commandtable.h"
#include "recorder/deviceoperations.h"
#include "recorder/linkopen.h"
#include "recorder/recorderlink.h"
#include "recorder/qt/qtseriallink.h"
#include "tests/link/linkfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Records what the opener and the device operations report. It counts link-state posts and ergo
// reconnects and keeps the last status text and pressed flag. gdtTimer starts true, so a test can
// see it being stopped.
class Host : public LinkHost, public DeviceHost {
public:
    int linkStates = 0, ergoReconnects = 0;
    QString status;
    bool pressed = false;
    bool gdtTimer = true;
    void postLinkState() override { ++linkStates; }
    void postErgoReconnect() override { ++ergoReconnects; }
    void showDeviceStatus(const QString &text, bool press, bool) override
    {
        status = text;
        pressed = press;
    }
    void setGdtTimer(bool running) override { gdtTimer = running; }
};

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        // Bluetooth is turned off so the opener takes the serial route to the pty that the
        // simulator publishes at `line`.
        UseBluetooth = false;
        line = tmp.path() + QStringLiteral("/ttyVistu");
        rec = std::make_unique<linktest::Recsim>("pty:" + line.toStdString());
        // Every dialog is recorded in `shown` and answered with `answer`. The previous handler is
        // kept so that TearDown can put it back.
        dialogsBefore = setDialogHandler([this](const DialogRequest &r) {
            shown.push_back(r);
            return answer;
        });
        // The opener gets no Bluetooth API, only the serial link, and irPort names the pty.
        opener = std::make_unique<LinkOpener>(link, host, nullptr, &serial);
        opener->irPort = line;
        ops = std::make_unique<DeviceOperations>(*opener, dm, host);
    }
    void TearDown() override
    {
        // Objects are torn down in reverse order of dependence: operations, then the opener, then
        // the port, and only then the simulator that owns the pty.
        ops.reset();
        opener.reset();
        serial.close();
        rec.reset();
        setDialogHandler(dialogsBefore);
    }
    std::string cmd(const std::string &c) { return rec->cmd(c); }
    bool shownText(const QString &t) const
    {
        for (const auto &r : shown)
            if (r.text == t)
                return true;
        return false;
    }

    QTemporaryDir tmp;
    QString line;
    std::unique_ptr<linktest::Recsim> rec;
    RecorderLink link;
    QtSerialLink serial;
    Host host;
    Database dm{DbSettings{}};
    std::unique_ptr<LinkOpener> opener;
    std::unique_ptr<DeviceOperations> ops;
    std::vector<DialogRequest> shown;
    int answer = DialogResult::Ok;
    DialogHandler dialogsBefore;
};

} // namespace

TEST_F(SerialTest, ConnectCheckAndHangUp)
{
    ASSERT_TRUE(opener->connectDevice());
    EXPECT_EQ(host.status, "Vistu3 Pet ONLINE");
    EXPECT_EQ(cmd("received"), "ok AT.ST");
    EXPECT_TRUE(serial.port().isOpen());
    EXPECT_EQ(serial.port().baudRate(), 115200);
    EXPECT_EQ(serial.port().flowControl(), QSerialPort::NoFlowControl);

    // Open and answering: nothing is sent.
    EXPECT_EQ(opener->openLink(false), 0);
    // Gives any stray traffic time to reach the simulator. "received" had just reported AT.ST and
    // now reports only "ok", so it empties its record and nothing was sent since.
    pumpFor(100);
    EXPECT_EQ(cmd("received"), "ok");

    // The line hangs up while exercise streaming runs.
    ops->startExerciseStreaming();
    ASSERT_TRUE(pumpUntil([this] { return link.recorderStatus.exerciseStreaming != 0; }, 2000));
    // Collection and analysis state is set by hand so the checks below can see the hang-up clear
    // it; collectionStartTick goes back to -1.
    link.collectionSent = true;
    link.collectionStartTick = 1234;
    link.analysisRunning = true;
    const int states = host.linkStates;
    // The reply can carry more after "ok", so only its first two characters are compared.
    ASSERT_EQ(cmd("pty-drop").substr(0, 2), "ok");
    ASSERT_TRUE(pumpUntil([this] { return !serial.isOpen(); }, 3000));
    EXPECT_FALSE(link.linkUp);
    EXPECT_EQ(link.recorderStatus.connected, 0);
    EXPECT_EQ(link.recorderStatus.exerciseStreaming, 0);
    EXPECT_EQ(link.recorderStatus.streaming, 0);
    EXPECT_FALSE(link.analysisRunning);
    EXPECT_FALSE(link.collectionSent);
    EXPECT_EQ(link.collectionStartTick, -1);
    // The hang-up causes exactly one link-state post and one ergo reconnect.
    EXPECT_EQ(host.linkStates, states + 1);
    EXPECT_EQ(host.ergoReconnects, 1);

    // The next connection opens the line published anew.
    cmd("received");
    ASSERT_TRUE(opener->connectDevice());
    EXPECT_EQ(cmd("received"), "ok AT.ST");
}

TEST_F(SerialTest, PowerOffStatusAndStreamingCommands)
{
    // No: nothing sent, the GDT timer runs again.
    answer = DialogResult::No;
    // Answering No stops the command before the port is ever opened.
    ops->switchOffRecorder();
    EXPECT_TRUE(shownText(MessageTable[MessageId::ConfirmSwitchOffRecorder]));
    EXPECT_TRUE(host.gdtTimer);
    EXPECT_FALSE(serial.isOpen());

    // Yes: connected first, then AT.OFF while the line still counts as
    // connected; the recorder answers and hangs up.
    answer = DialogResult::Yes;
    ops->switchOffRecorder();
    EXPECT_FALSE(host.gdtTimer);
    ASSERT_TRUE(pumpUntil([this] { return !serial.isOpen(); }, 3000));
    const std::string got = cmd("received");
    // rfind(…, 0) == 0 is a starts-with test. The search from position 6 skips the first AT.ST,
    // which starts at 3 in "ok AT.ST", so it checks that no second status query followed.
    EXPECT_EQ(got.rfind("ok AT.ST|AT.OFF", 0), 0u) << got;
    EXPECT_EQ(got.find("AT.ST", 6), std::string::npos) << got;

    // Switched off, the line gone: message ConnectionError and no AT.OFF.
    shown.clear();
    ops->powerOffDevice();
    // With the recorder off, the ConnectionError text is shown with "(0)" appended.
    EXPECT_TRUE(shownText(MessageTable[MessageId::ConnectionError] + "(0)"));
    ASSERT_EQ(cmd("listen").substr(0, 2), "ok");
    EXPECT_EQ(cmd("received"), "ok");

    // Device types on the serial line: no serial number shown.
    ASSERT_TRUE(opener->connectDevice());
    struct Row {
        int type;
        const char *text;
        bool pressed;
    };
    // Type 14 gets no name, only " ONLINE". Only types 2, 4, 5 and 7 set the pressed flag.
    const Row rows[] = {{11, "Vistu3 Med ONLINE", false}, {14, " ONLINE", false}, {2, "Vistu HOME ONLINE", true},
                        {4, "Vistu Family ONLINE", true}, {5, "Vistu2 HOME ONLINE", true},
                        {7, "Vistu2 Family ONLINE", true}, {8, "Vistu2 PET ONLINE", false}};
    for (const Row &r : rows) {
        opener->deviceType = r.type;
        opener->showDeviceStatus();
        EXPECT_EQ(host.status, r.text) << r.type;
        EXPECT_EQ(host.pressed, r.pressed) << r.type;
    }

    // The stop of streaming waits in the pending list only on the serial
    // line of older firmware.
    for (bool bt : {false, true})
        for (bool newFw : {false, true}) {
            // All four route and firmware combinations are tried. Only the serial route with older
            // firmware leaves exactly one pending command.
            UseBluetooth = bt;
            link.newFirmware = newFw;
            link.pendingCommands.clear();
            ops->stopStreaming();
            EXPECT_EQ(link.pendingCommands.count(), !bt && !newFw ? 1 : 0) << bt << newFw;
        }
    // UseBluetooth is global, so the serial setting is restored after the loop.
    UseBluetooth = false;
}
