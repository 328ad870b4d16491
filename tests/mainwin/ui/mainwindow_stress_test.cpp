// The stress test from the main window: the editor preset from the selected
// patient, the ergometer's answer, the window's run with the link's stress
// effects routed to it, and the buttons afterwards.
#include "mainwindowfixture.h"

#include "core/debuglog.h"
#include "core/pumpwait.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "recorder/recorderlink.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/ui/stresstestwindow.h"
#include "stress/ui/stressfeature.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/support/waitedtimes.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

using namespace sirmon;

namespace {

// Records each driver call by name into the list that `calls` points at, so `calls` must be set
// before any call. `initOutputModule` can be made to throw and always returns false, and
// `connectErgometer` answers with `answers`.
struct FakeErgometer : ErgometerDriver
{
    QStringList *calls = nullptr;
    bool answers = false;
    bool mbeeThrows = false;
    bool initOutputModule() override
    {
        *calls << "initOutputModule";
        // Lets a test check that a throwing output-module start does not stop the editor, the
        // connection or the window from following.
        if (mbeeThrows)
            throw std::runtime_error("no module");
        return false;
    }
    bool connectErgometer() override
    {
        *calls << "ConnectErgometer";
        // False here makes the ergometer silent: the first test expects no window after it and
        // `m_ergoConnected` left false.
        return answers;
    }
};

// Keeps a copy of the bytes and the demo flag it is seeded with, so a test can compare them with
// the recording it expects. It always returns 75.
struct SeedRecorder : BeatAnalyser
{
    QByteArray seeded;
    bool demo = false;
    int seed(const std::uint8_t *a, int size, bool isDemo) override
    {
        // Copies exactly `size` bytes from `a`, so the demo test can check both the length (65536)
        // and the content.
        seeded = QByteArray(reinterpret_cast<const char *>(a), size);
        demo = isDemo;
        return 75;
    }
};

// Stands in for the recorder device: it never connects and never receives a recording, and it
// reports the new protocol. Streaming and power calls do nothing.
struct NullDevice : StressDevice
{
    bool connectDevice() override { return false; }
    bool connected() const override { return false; }
    bool newProtocol() const override { return true; }
    void startExerciseStreaming() override {}
    void stopStreaming() override {}
    void startDeviceCollection() override {}
    void sendStatusQuery() override {}
    bool receiveRecording() override { return false; }
    // Points at a zero-filled 65536-byte buffer, so anything read from it is all zeros.
    const std::uint8_t *recordingBuffer() const override { return buffer.data(); }
    void powerOffDevice() override {}
    void resetRtpDecoder() override {}
    std::array<std::uint8_t, 65536> buffer{};
};

// Opens a main window on one selected patient and routes every modal dialog through `runModal`.
// Calls from the editor, the ergometer and the stress window go into `calls` in order, and each
// test then compares them.
class MainWindowStressTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        // Connects the fake ergometer to this fixture's call list before any test runs. Without it
        // `*calls` would dereference null.
        ergometer.calls = &calls;
    }

    // A selected patient born 1950-02-01, "today" 2024-05-06.
    TestMainWindow &open(const QByteArray &ini = "GIDA=1\r\n")
    {
        P p;
        p.name = QStringLiteral("Kovács");
        p.first = QStringLiteral("Béla");
        p.born = QDate(1950, 2, 1);
        addPatient(p);
        writeIni(ini);
        TestMainWindow &f = create();
        // At this fixed time the patient is 74, and the target heart rate the editor shows in the
        // tests is 146, which is 220 − 74.
        f.clockSeam = [] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); };
        f.loadPatientList(0);
        f.selectFirstPatient();
        // These seams swap in the fakes. A test may reset one to null or point it elsewhere after
        // `open`.
        f.stress().seams.ergometer = &ergometer;
        f.stress().seams.device = &device;
        // The editor dialog logs "editor <target HR> <ergometer index>" and is rejected when
        // `editorOk` is false; otherwise it is filled in and confirmed. The stress window logs
        // "window", runs the test's `window` callback and is rejected. Any other dialog is
        // rejected.
        f.stress().seams.runModal = [this, &f](QDialog &d) {
            if (auto *editor = qobject_cast<ProtocolEditorDialog *>(&d)) {
                calls << "editor " + editor->targetHrEdit->text() + " "
                             + QString::number(editor->ergometerBox->currentIndex());
                if (!editorOk)
                    return int(QDialog::Rejected);
                editor->nameEdit->setText(QStringLiteral("Bruce"));
                if (editor->targetHrEdit->text() == QLatin1String("0"))
                    editor->targetHrEdit->setText(QStringLiteral("150"));   // no birth date known
                // Three-minute blood pressure and ST index 1 become `bloodPressureEvery == 3` and
                // `stPoint == 20` in the program the window test checks.
                editor->bpEveryMinutesRadio->setChecked(true);
                editor->bpMinutesSpin->setValue(3);
                editor->stPointBox->setCurrentIndex(1);
                // Returns the dialog's own result, so a confirm that did not accept still reads as
                // a cancel.
                editor->confirm();
                return editor->result();
            }
            if (auto *w = qobject_cast<StressTestWindow *>(&d)) {
                calls << "window";
                window(f, *w);
                // The window is rejected after the callback so the modal run ends and the main
                // window can restore its buttons.
                w->reject();
                return w->result();
            }
            return int(QDialog::Rejected);
        };
        return f;
    }

    FakeErgometer ergometer;
    NullDevice device;
    QStringList calls;
    // False makes the editor cancel, which ends the stress start before the ergometer is
    // contacted.
    bool editorOk = true;
    // Runs inside the modal stress window. Tests replace it to inspect or drive that window while
    // it is open.
    std::function<void(TestMainWindow &, StressTestWindow &)> window = [](TestMainWindow &, StressTestWindow &) {};

    // A demo replay file and the patient "Ergo1" whose first recording seeds it.
    QByteArray demoIni(const QByteArray &analysis)
    {
        // The replay file holds 1000 × 36 = 36000 zero bytes.
        const QString replay = testenv::freshDir(QStringLiteral("demo")) + QStringLiteral("/replay.dmp");
        QFile out(replay);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(1000 * 36, char(0)));
        ergo1 = addPatient(QStringLiteral("Ergo1"), QStringLiteral("Demo"));
        WriteScope w(*dm);
        // A type-7 recording dated 2020 for Ergo1. The demo test adds a later one and expects this
        // earlier one to be used.
        w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg) values (?,?,?,?)"),
                  {ergo1, QDateTime(QDate(2020, 1, 1), QTime(8, 0)), 7, analysis});
        w.commit();
        // The ini fragment turns the demo on and points it at the replay file. Callers prepend or
        // append their own keys.
        return "ERGODEMO=1\r\nDMPFileName=" + replay.toUtf8() + "\r\n";
    }
    qint32 ergo1 = 0;
};

} // namespace

TEST_F(MainWindowStressTest, EditorCancelOrSilentErgometerOpensNoWindow)
{
    TestMainWindow &f = open();
    ASSERT_TRUE(f.stressTestButton->isEnabled());
    editorOk = false;
    f.stressTestButton->click();
    // With the default ini the ergometer index is 0 and only the editor ran, because the cancel
    // stops everything after it.
    EXPECT_EQ(calls, (QStringList{"editor 146 0"}));
    // Nothing came of it: the measurement buttons follow the patient.
    EXPECT_TRUE(f.stressTestButton->isEnabled());
    EXPECT_TRUE(f.realtimeButton->isEnabled());

    calls.clear();
    editorOk = true;
    // The menu action takes the same path as the button. The fake ergometer does not answer, so no
    // window opens.
    f.stress().stressTestAction->trigger();
    EXPECT_EQ(calls, (QStringList{"editor 146 0", "ConnectErgometer"}));
    EXPECT_FALSE(f.m_ergoConnected);
    EXPECT_EQ(f.stress().testWindow(), nullptr);
    EXPECT_TRUE(f.stressTestButton->isEnabled());
    EXPECT_TRUE(f.realtimeButton->isEnabled());
}

TEST_F(MainWindowStressTest, OutputModuleFirstAndItsFailureIgnored)
{
    // With Type=5 the output module is started before the editor and the index shows 5. With the
    // default ini of the first test it is not started at all.
    TestMainWindow &f = open("GIDA=1\r\n[ERGO]\r\nType=5\r\n");
    ergometer.mbeeThrows = true;
    ergometer.answers = true;
    f.stress().startStressTest();
    // The throw from the output module is swallowed: the editor, the connection and the window
    // still follow.
    EXPECT_EQ(calls, (QStringList{"initOutputModule", "editor 146 5", "ConnectErgometer", "window"}));
}

TEST_F(MainWindowStressTest, WindowRunsWithTheProtocolAndTheLinksEffects)
{
    // ID=7 becomes the program's `address` "7".
    TestMainWindow &f = open("GIDA=1\r\n[ERGO]\r\nID=7\r\n");
    ergometer.answers = true;
    bool checked = false;
    window = [&](TestMainWindow &m, StressTestWindow &w) {
        checked = true;
        EXPECT_EQ(m.stress().testWindow(), &w);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Vistu Zedu: Kovács Béla"));
        const ErgoProgram &p = w.program();
        EXPECT_EQ(p.name, QStringLiteral("Bruce"));
        EXPECT_EQ(p.targetHr, 146);
        EXPECT_EQ(p.loadStart, 25);
        EXPECT_EQ(p.stageInterval, 180);
        EXPECT_EQ(p.stPoint, 20);
        EXPECT_EQ(p.bloodPressureEvery, 3);
        EXPECT_EQ(p.address, QStringLiteral("7"));
        EXPECT_TRUE(w.autoBpCheck->isEnabled());
        // The link's stress effects reach this window: a second of exercise
        // frames is posted to it and drained by its analysis.
        RecorderLink &link = recorderLink();
        link.inputRing.clear();
        // The streaming flag is set so the posted frames are treated as exercise frames.
        link.recorderStatus.exerciseStreaming = 1;
        QByteArray frames;
        // 530 nine-byte frames (a 0x80 byte and eight bytes of 128) give 4770 bytes.
        for (int i = 0; i < 530; ++i)
            frames += QByteArray(1, char(0x80)) + QByteArray(8, char(128));
        link.appendToReceiveRing(reinterpret_cast<const std::uint8_t *>(frames.constData()),
                                 std::uint32_t(frames.size()));
        EXPECT_EQ(link.inputRing.count, 530 * 9);
        // The wait ends once at least 226 bytes are consumed, and the next check allows at most
        // 270 (4770 − 4500). So only part of the data is drained within the wait.
        EXPECT_TRUE(pumpUntil([&] { return link.inputRing.count <= 4544; }, 1000));
        EXPECT_GE(link.inputRing.count, 4500);
        m.stressCollectionStarted();
        EXPECT_TRUE(w.startProgressTimer->isActive());
        // Stopped here so the progress timer cannot fire after the window is gone.
        w.startProgressTimer->stop();
        m.stressLinkLost();
        EXPECT_EQ(w.linkGaugeColor(), StressTestWindow::gaugeRed);
        // The link is shared, so the ring and the streaming flag are reset for later tests.
        link.inputRing.clear();
        link.recorderStatus.exerciseStreaming = 0;
    };
    f.stressTestButton->click();
    EXPECT_TRUE(checked);
    // Once the modal run ends, the main window no longer holds the window.
    EXPECT_EQ(f.stress().testWindow(), nullptr);
    // The test is over: the measurement buttons follow the patient again.
    EXPECT_TRUE(f.stressTestButton->isEnabled());
}

TEST_F(MainWindowStressTest, GdtRunKeepsTheMeasuringButtons)
{
    TestMainWindow &f = open();
    // In GDT mode a cancelled editor must still leave both measuring buttons enabled.
    f.m_gdtMode = true;
    editorOk = false;
    f.stressTestButton->click();
    EXPECT_TRUE(f.stressTestButton->isEnabled());
    EXPECT_TRUE(f.realtimeButton->isEnabled());
}

TEST_F(MainWindowStressTest, MenuItemSitsInTheRecorderMenu)
{
    TestMainWindow &f = open();
    ASSERT_NE(f.stress().stressTestAction, nullptr);
    EXPECT_EQ(f.stress().stressTestAction->text(), QStringLiteral("Terheléses EKG"));
    EXPECT_TRUE(f.recorderMenu->actions().contains(f.stress().stressTestAction));
}

// The demo with an unanswering ergometer: the resting analysis comes from the
// first recording of the patient "Ergo1".
TEST_F(MainWindowStressTest, DemoReplaysWithErgo1sRecording)
{
    // Bytes of `i * 7` make the first recording distinguishable from the later all-9 one and from
    // zero padding.
    QByteArray first(14000, char(0));
    for (int i = 0; i < first.size(); ++i)
        first[i] = char(i * 7);
    const QByteArray ini = demoIni(first);
    {
        // A later recording of the same type and size. The checks below expect the seed to ignore
        // it.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg) values (?,?,?,?)"),
                  {ergo1, QDateTime(QDate(2021, 1, 1), QTime(8, 0)), 7, QByteArray(12288, char(9))});
        w.commit();
    }
    SeedRecorder beats;
    TestMainWindow &f = open("GIDA=1\r\n" + ini);
    f.stress().seams.beats = &beats;
    bool ran = false;
    window = [&](TestMainWindow &, StressTestWindow &w) {
        ran = true;
        EXPECT_FALSE(w.demoButton->isHidden());
        // A long interval keeps the timer from firing, so `replayDemoFrames` is driven by hand and
        // posts exactly 25 frames of 9 bytes.
        w.demoReplayTimer->setInterval(100000);
        w.startDemo(false);
        EXPECT_EQ(w.state(), StressState::Running);
        w.replayDemoFrames();
        EXPECT_EQ(recorderLink().inputRing.count, 25 * 9);
        w.stopTest();
        recorderLink().inputRing.clear();
    };
    // The start dialog is accepted and every other dialog goes to the fixture's handler, which is
    // captured by value before it is replaced.
    f.stress().seams.runModal = [this, &f, old = f.stress().seams.runModal](QDialog &d) {
        if (qobject_cast<StressStartDialog *>(&d))
            return int(QDialog::Accepted);
        return old(d);
    };
    ASSERT_TRUE(ErgoDemo);
    f.stress().stressTestAction->trigger();
    EXPECT_TRUE(ran) << calls.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(beats.demo);
    // The seed is 65536 bytes: the first 12288 bytes of the 2020 recording, then zeros. The rest
    // of the 14000 bytes is not used.
    ASSERT_EQ(beats.seeded.size(), 65536);
    EXPECT_EQ(beats.seeded.left(12288), first.left(12288));
    EXPECT_EQ(beats.seeded.mid(12288), QByteArray(65536 - 12288, char(0)));
}

// A Lode that answers late, the window closed from its title bar mid-test: the
// test is stopped and the port stays open until the 0 W command is answered,
// so the ergometer is not left under load.
TEST_F(MainWindowStressTest, ClosingMidTestBringsTheLodeToZeroWatts)
{
    QTemporaryDir tmp;
    const QString line = tmp.path() + QStringLiteral("/ttyErgo");
    ergotest::Ergosim sim(line, "--lode 1");
    SeedRecorder beats;
    // The resting recording is 12288 bytes of 1. Its content is not checked here.
    const QByteArray ini = demoIni(QByteArray(12288, char(1)));
    // Log=1 turns on the debug log that is read at the end. Type=0 and ID=1 give the "1,SPnn"
    // commands the simulator records.
    TestMainWindow &f = open("GIDA=1\r\nLog=1\r\n" + ini + "[ERGO]\r\nType=0\r\nID=1\r\nDevice=" + line.toUtf8()
                           + "\r\n");
    // Null makes the main window use its own ergometer driver on the simulated serial line.
    f.stress().seams.ergometer = nullptr;   // the main window's own, on the simulated line
    f.stress().seams.beats = &beats;
    const auto sent = [&](const QByteArray &command) {
        const std::vector<QByteArray> c = sim.commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    };
    bool ran = false;
    f.stress().seams.runModal = [&, old = f.stress().seams.runModal](QDialog &d) {
        if (qobject_cast<StressStartDialog *>(&d))
            return int(QDialog::Accepted);
        auto *w = qobject_cast<StressTestWindow *>(&d);
        if (!w)
            return old(d);
        ran = true;
        // Late answers from here on: the identification before had its own time limit.
        EXPECT_TRUE(f.m_ergoConnected) << "the simulated Lode did not answer its identification";
        EXPECT_EQ(sim.cmd("delay * 300"), "ok");
        w->show();
        // No blood-pressure reading: one under way rightly keeps the test
        // running, and on a busy machine the close may come during one.
        w->autoBpCheck->setChecked(false);
        w->startDemo(false);
        EXPECT_EQ(w->state(), StressState::Running);
        // Waits up to 10 s for the 25 W start load to reach the simulator and for the window's
        // start steps to finish.
        EXPECT_TRUE(pumpUntil([&] { return sent("1,SP25") && !w->busy(); }, 10000))
            << "the start load never reached the ergometer, or the start's steps did not end";
        w->close();   // what the title bar's close button sends
        EXPECT_TRUE(w->isHidden()) << "the window refused to close";
        return w->result();
    };
    const QString log = debugLogPath();
    f.stress().stressTestAction->trigger();
    ASSERT_TRUE(ran);
    // The close must stop the test and bring the load back to 0 W before the port closes, so the
    // last command received is "1,SP0".
    EXPECT_FALSE(f.ergometerPort->isOpen());
    const std::vector<QByteArray> received = sim.commands();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), "1,SP0") << "last received: " << received.back().toStdString();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("ergometer: last command 1,SP00x0D acknowledged before closing"));
    recorderLink().inputRing.clear();
}

// An ergometer that stops answering: the final commands are given up after
// their resends, the port closes within that bound and the log says so.
TEST_F(MainWindowStressTest, SilentLodeAtTheCloseIsGivenUpAndLogged)
{
    QTemporaryDir tmp;
    const QString line = tmp.path() + QStringLiteral("/ttyErgo");
    ergotest::Ergosim sim(line, "--lode 1");
    writeIni("Log=1\r\n[ERGO]\r\nType=0\r\nID=1\r\nDevice=" + line.toUtf8() + "\r\n");
    TestMainWindow &f = create();
    // Connecting before the silence lets the identification succeed. `clear` then drops the
    // commands recorded so far.
    ASSERT_TRUE(f.connectErgometer());
    ASSERT_EQ(sim.cmd("silence *"), "ok");
    ASSERT_EQ(sim.cmd("clear"), "ok");
    ErgoControl &ergo = f.ergo().control();
    // Two loads are queued to the unanswering simulator, 50 W and then 0 W.
    ergo.setErgometerLoad(50);
    ergo.setErgometerLoad(0);
    const std::int64_t started = ergotest::monotonicMs();
    const QString log = debugLogPath();
    ergo.closePort();
    // Four sends 200 ms apart and the margin for a late reply.
    EXPECT_LT(ergotest::monotonicMs() - started, 4 * 200 + 1000 + testtiming::SchedulingSlackMs);
    EXPECT_FALSE(f.ergometerPort->isOpen());
    // Each command arrives twice before it is given up, and the 0 W command is the last one.
    EXPECT_EQ(sim.commands(), (std::vector<QByteArray>{"1,SP50", "1,SP50", "1,SP0", "1,SP0"}));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("ergometer: last command 1,SP00x0D not acknowledged after its resends"));
}
