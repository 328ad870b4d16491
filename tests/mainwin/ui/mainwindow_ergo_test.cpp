// The main window's ergometer: its serial port named by [ERGO] Device, the
// resend timer's hook, the debug memo, the output module named by
// [ERGO] OutputModule with the key thread, and the debug menu's module items.
#include "mainwindowfixture.h"

#include "core/ergometerkeythread.h"
#include "core/pumpwait.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "tests/core/fakeoutputmodule/fakemodule.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/support/waitedtimes.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>

using namespace sirmon;
using ergotest::monotonicMs;

namespace {

class MainWindowErgoTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        setenv("FAKE_MBEE_INIT", "1", 1);
    }
    void writeErgoIni(const QByteArray &ergo, bool debug = false)
    {
        writeIni(QByteArray(debug ? "Debug=1\r\n" : "") + "[ERGO]\r\n" + ergo);
    }
    faketest::FakeModuleLog log{FAKE_OUTPUT_MODULE};
};

} // namespace

// A Lode on the line the Device key names: the program's port and timer hook
// ask it, the memo shows the exchange, the port stays open for the test.
TEST_F(MainWindowErgoTest, LodeOnTheNamedLine)
{
    QTemporaryDir tmp;
    const QString line = tmp.path() + QStringLiteral("/ttyErgo");
    ergotest::Ergosim sim(line, "--lode 3");
    writeErgoIni("Type=0\r\nID=3\r\nDevice=" + line.toUtf8() + "\r\n", true);
    TestMainWindow &f = create();
    EXPECT_TRUE(f.connectErgometer());
    EXPECT_TRUE(f.m_ergoConnected);
    EXPECT_TRUE(f.ergometerPort->isOpen());
    // A loaded machine may answer the first ask after its resend.
    std::vector<QByteArray> asked = sim.commands();
    while (asked.size() > 5 && asked[1] == "3,RS")
        asked.erase(asked.begin());
    EXPECT_EQ(asked, (std::vector<QByteArray>{"3,RS", "3,TR", "3,TR", "3,BM", "3,BM"}));
    const QString memo = f.debugMemo->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("out:3,RS0x0D"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("in:3,7"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("jout:3,TR0x0D"))) << memo.toStdString();
    // A queued command through the window goes out and is resent by its timer.
    ASSERT_EQ(sim.cmd("silence *"), "ok");
    ASSERT_EQ(sim.cmd("clear"), "ok");
    EXPECT_GE(f.ergo().link().sendErgoCommand("3,RM\r", true, 2), 0);
    EXPECT_TRUE(pumpUntil([&] { return !f.ergometerTimer->isActive(); }, 2000));
    EXPECT_EQ(sim.commands(), (std::vector<QByteArray>{"3,RM", "3,RM"}));
    EXPECT_TRUE(dialogs.empty());
}

// X1: the module named in the settings is ready; a load change steps the
// keys; the window closed during a long press releases the key at once.
TEST_F(MainWindowErgoTest, KeyThreadEndsWithTheWindow)
{
    writeErgoIni("Type=5\r\nOutputModule=" + QByteArray(FAKE_OUTPUT_MODULE) + "\r\n");
    TestMainWindow &f = create();
    ASSERT_TRUE(log.loaded());
    EXPECT_TRUE(f.connectErgometer());
    ASSERT_TRUE(BicycleThread);
    EXPECT_EQ(BicycleThread->currentLoad(), 25);
    // A press as long as a minute: the close can only end it early by waking
    // the thread, however busy the machine is.
    f.ergo().keyTimes.longMs = 60000;
    log.reset();
    f.ergo().control().setErgometerLoad(100);
    ASSERT_TRUE(pumpUntil([&] { return !log.events().empty(); }, 2000)) << "the first key press";
    const std::int64_t t0 = monotonicMs();
    f.runCloseSteps();
    const std::int64_t closed = monotonicMs() - t0;
    EXPECT_EQ(BicycleThread, nullptr);
    const auto e = log.events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].value, 1);
    EXPECT_EQ(e[1].value, 0);
    // The key is let go while the window closes, and the close waits for it.
    EXPECT_LE(e[1].ms - t0, closed);
    EXPECT_LT(closed, 30000) << "the close sat out the press";
}

// The debug menu's module items, and the connection, with a module that is
// ready, one that is not and one without SetOutputs.
TEST_F(MainWindowErgoTest, ModuleItems)
{
    struct Case
    {
        const char *module;
        const char *init;
        bool ready;
    } cases[] = {
        {FAKE_OUTPUT_MODULE, "1", true},
        {FAKE_OUTPUT_MODULE, "0", false},
        {FAKE_OUTPUT_MODULE_NOSET, "1", false},
        {"", "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.init);
        setenv("FAKE_MBEE_INIT", c.init, 1);
        writeErgoIni("Type=5\r\nOutputModule=" + QByteArray(c.module) + "\r\n", true);
        TestMainWindow &f = create();
        MainWindowErgo &ergo = f.ergo();
        // Long presses longer than a short one could last on a busy machine.
        ergo.keyTimes = {1600, 20, 20};
        dialogs.clear();
        log.reset();
        ergo.initOutputModuleAction->trigger();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, QLatin1String(c.ready ? "Success" : "ERROR"));
        EXPECT_EQ(dialogs[0].type, c.ready ? DialogType::Information : DialogType::Error);
        for (QAction *a : {ergo.loadUp25Action, ergo.loadDown25Action, ergo.loadUp5Action, ergo.loadDown5Action})
            a->trigger();
        const auto e = log.events();
        if (c.ready) {
            ASSERT_EQ(e.size(), 8u);
            const std::int32_t keys[] = {1, 0, 2, 0, 1, 0, 2, 0};
            const int held[] = {1600, 1600, 20, 20};
            for (size_t i = 0; i < 8; i += 2) {
                EXPECT_EQ(e[i].value, keys[i]);
                EXPECT_EQ(e[i + 1].value, 0);
                EXPECT_TRUE(testtiming::lasted(e[i + 1].ms - e[i].ms, held[i / 2])) << i;
            }
        } else if (qstrcmp(c.module, FAKE_OUTPUT_MODULE) != 0) {
            EXPECT_TRUE(e.empty());
        }
        dialogs.clear();
        EXPECT_EQ(f.connectErgometer(), c.ready);
        EXPECT_EQ(dialogTexts(), c.ready ? QStringList() : QStringList{MessageTable[MessageId::ErgometerNotConnected]});
        form.reset();
    }
}
