// The preferences' ergometer test, receive log and port scan against the
// simulated ergometer on a pty (COM1; COM2..COM8 name no device), and the
// key-driven kind against the fake output module.
#include "core/dialogs.h"
#include "core/outputmodule.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/floatspinedit.h"
#include "mainwin/ui/preferencesdialog.h"
#include "tests/core/fakeoutputmodule/fakemodule.h"
#include "tests/stress/support/ergosimfixture.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

class PreferencesErgoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        setDialogHandler([this](const DialogRequest &r) {
            shown.push_back(r);
            return firstButtonResult(r.buttons);
        });
        link = tmp.path() + QStringLiteral("/ttyErgo");
        seams.ergoPortName = [this](int n) {
            return n == 1 ? link : tmp.path() + QStringLiteral("/nincs%1").arg(n);
        };
    }
    void TearDown() override { setDialogHandler({}); }

    std::unique_ptr<PreferencesDialog> dialog(int kind, int id = 5, OutputModule *module = nullptr)
    {
        PreferencesContext context;
        context.outputModule = module;
        auto d = std::make_unique<PreferencesDialog>(seams, context);
        d->ergometerCombo->setCurrentIndex(kind);
        d->ergometerPortCombo->setCurrentIndex(0);
        d->ergometerIdEdit->setValue(float(id));
        return d;
    }

    QStringList memoLines(const PreferencesDialog &d) const
    {
        return d.scanLog->toPlainText().split(QLatin1Char('\n'));
    }

    QTemporaryDir tmp;
    QString link;
    PreferencesSeams seams;
    std::vector<DialogRequest> shown;
};

// `expected` appear in `lines` in this order (others may come between).
::testing::AssertionResult inOrder(const QStringList &lines, const QStringList &expected)
{
    qsizetype at = 0;
    for (const QString &e : expected) {
        at = lines.indexOf(e, at);
        if (at < 0)
            return ::testing::AssertionFailure() << "missing or out of order: " << e.toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// The line settings the simulator sees while the probe waits for its first answer.
class LineWhileAsking
{
public:
    explicit LineWhileAsking(ergotest::Ergosim &sim)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, &sim] {
            if (m_text.empty() && !sim.commands().empty())
                m_text = sim.cmd("termios");
        });
        m_poll.start(10);
    }
    const std::string &text() const { return m_text; }

private:
    QTimer m_poll;
    std::string m_text;
};

} // namespace

// A Lode that answers its address passes at once; the line is 8N1 at the
// chosen rate.
TEST_F(PreferencesErgoTest, LodeAnswersItsAddress)
{
    for (const int kind : {ErgoLode, ErgoLode38K4}) {
        SCOPED_TRACE(kind);
        shown.clear();
        ergotest::Ergosim sim(link, "--lode 5");
        ASSERT_EQ(sim.cmd("ident 1"), "ok");
        auto d = dialog(kind);
        LineWhileAsking line(sim);
        d->testButton->click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "ID:5:   Kész");
        EXPECT_EQ(shown[0].type, DialogType::Information);
        EXPECT_EQ(sim.commands(), std::vector<QByteArray>{"5,RS"});
        EXPECT_EQ(line.text(), std::string("ok speed=") + (kind == ErgoLode ? "9600" : "38400")
                                          + " CS8=1 PARENB=0 CSTOPB=0 CRTSCTS=0 IXON=0 ICRNL=0 ICANON=0 OPOST=0");
        EXPECT_FALSE(d->ergometerPort->isOpen());
    }
}

// Another address answering, or none: two asks on a reopened port, then 9.
TEST_F(PreferencesErgoTest, LodeWrongAddressOrSilenceFailsAfterTwoAttempts)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silence" : "address 6");
        shown.clear();
        ergotest::Ergosim sim(link, "--lode 5");
        if (silent) {
            ASSERT_EQ(sim.cmd("silence RS"), "ok");
        } else {
            // Each ask gets "6,1".
            ASSERT_EQ(sim.cmd("reply RS 362C310D -1"), "ok");
        }
        auto d = dialog(ErgoLode);
        d->testButton->click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, MessageTable[MessageId::ConnectionError]);
        EXPECT_EQ(shown[0].type, DialogType::Error);
        const std::vector<ergotest::Received> got = sim.received();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, "5,RS\r");
        EXPECT_EQ(got[1].bytes, "5,RS\r");
        // The first attempt waited its 200 ms for the answer before the second
        // ask. The times are the simulator's reads, late by however long a loaded
        // machine keeps it from reading: the gap can come out a little short of
        // the wait, and an ask again at once stays far below it.
        EXPECT_GE(got[1].ms - got[0].ms, 150);
    }
}

// The P10 identifies itself with a "V"; anything else fails twice over.
TEST_F(PreferencesErgoTest, ErgolineP10Identification)
{
    {
        ergotest::Ergosim sim(link, "--p10");
        ASSERT_EQ(sim.cmd("ident V2.1"), "ok");
        auto d = dialog(ErgoP10);
        LineWhileAsking line(sim);
        d->testButton->click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Ergoline SW V2.1\r:   Kész");
        EXPECT_EQ(shown[0].type, DialogType::Information);
        EXPECT_EQ(sim.commands(), std::vector<QByteArray>{"I"});
        EXPECT_EQ(line.text(), "ok speed=4800 CS8=1 PARENB=0 CSTOPB=0 CRTSCTS=0 IXON=0 ICRNL=0 ICANON=0 OPOST=0");
    }
    shown.clear();
    {
        ergotest::Ergosim sim(link, "--p10");
        ASSERT_EQ(sim.cmd("ident X1.0"), "ok");
        auto d = dialog(ErgoP10);
        d->testButton->click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, MessageTable[MessageId::ConnectionError]);
        EXPECT_EQ(sim.commands(), (std::vector<QByteArray>{"I", "I"}));
    }
    // P1 and P4 are not asked.
    shown.clear();
    for (const int kind : {ErgoP1, ErgoP4}) {
        auto d = dialog(kind);
        d->testButton->click();
    }
    EXPECT_TRUE(shown.empty());
}

// The key-driven kind asks the output module once; a module that did not
// load (missing, or without SetOutputs) is never asked.
TEST_F(PreferencesErgoTest, OutputModuleTest)
{
    struct Case
    {
        const char *path;
        const char *init;
        MessageId message;
        int initCalls;
    };
    const Case cases[] = {
        {FAKE_OUTPUT_MODULE, "1", MessageId::Done, 1},
        {FAKE_OUTPUT_MODULE, "0", MessageId::ConnectionError, 1},
        {"", "1", MessageId::ConnectionError, 0},
        {FAKE_OUTPUT_MODULE_NOSET, "1", MessageId::ConnectionError, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.init);
        shown.clear();
        setenv("FAKE_MBEE_INIT", c.init, 1);
        faketest::FakeModuleLog log(*c.path ? c.path : FAKE_OUTPUT_MODULE);
        ASSERT_TRUE(log.loaded());
        log.reset();
        DlOutputModule module{QString::fromLocal8Bit(c.path)};
        auto d = dialog(ErgoX1, 5, &module);
        d->testButton->click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, MessageTable[c.message]);
        EXPECT_EQ(shown[0].type, c.message == MessageId::Done ? DialogType::Information : DialogType::Error);
        EXPECT_EQ(log.initCalls(), c.initCalls);
    }
    unsetenv("FAKE_MBEE_INIT");
}

// What comes in is kept up to 1,023 bytes and all of it logged, 8 bytes a line.
TEST_F(PreferencesErgoTest, ReceiveBufferKeeps1023BytesAndLogsEveryByte)
{
    ergotest::Ergosim sim(link, "--p10");
    auto d = dialog(ErgoP10);
    d->ergometerPort->setPortName(link);
    ASSERT_TRUE(d->ergometerPort->open(QIODevice::ReadWrite));
    QByteArray sent;
    for (int i = 0; i < 1100; ++i)
        sent.append(char('A' + i % 26));
    ASSERT_EQ(sim.cmd("send " + sent.toHex().toStdString()), "ok");
    QByteArray logged;
    const auto collect = [&] {
        logged.clear();
        for (const QString &line : memoLines(*d))
            if (line.startsWith(QStringLiteral("recvd: ")))
                logged += QByteArray::fromHex(line.mid(7).toLatin1());
        return logged.size() >= sent.size();
    };
    ASSERT_TRUE(pumpUntil(collect, 5000));
    EXPECT_EQ(logged, sent);
    EXPECT_EQ(d->probe().received(), sent.left(1023));
    for (const QString &line : memoLines(*d))
        if (line.startsWith(QStringLiteral("recvd: ")))
            EXPECT_LE(line.mid(7).split(QLatin1Char(' ')).size(), 8) << line.toStdString();
    EXPECT_TRUE(memoLines(*d).contains(QStringLiteral("recvd: 41 42 43 44 45 46 47 48")));
}

// The scan asks every address of every port at the real pace and takes
// the one that answered.
TEST_F(PreferencesErgoTest, LodeScanFindsTheAnsweringAddress)
{
    ergotest::Ergosim sim(link, "--lode 3");
    ASSERT_EQ(sim.cmd("ident 7"), "ok");
    auto d = dialog(ErgoLode, 9);
    d->ergometerPortCombo->setCurrentIndex(5);
    d->scanButton->click();
    const QStringList lines = memoLines(*d);
    EXPECT_FALSE(d->scanLog->isHidden());
    const QString line22(22, QLatin1Char('='));
    EXPECT_TRUE(inOrder(lines, {"RS232: 9600,8,N,1", "Trying port COM1", "Port opened", "Sending status request",
                                "No answer, id=1", "No answer, id=2", "FOUND ID:3   STATE:7", "No answer, id=4",
                                "No answer, id=99", line22, "Trying port COM2", "Error opening port", line22,
                                "Trying port COM8", "Error opening port", line22, "Found lode ergometer",
                                "Port     : COM1", "Device ID: 3", "In state manual"}));
    EXPECT_EQ(lines.filter(QStringLiteral("Trying port")).size(), 8);
    EXPECT_EQ(d->ergometerPortCombo->currentIndex(), 0);
    EXPECT_EQ(d->ergometerIdEdit->text(), "3");
    EXPECT_EQ(sim.commands().size(), 99u);
    EXPECT_TRUE(shown.empty());
}

TEST_F(PreferencesErgoTest, P10ScanFindsThePort)
{
    ergotest::Ergosim sim(link, "--p10");
    ASSERT_EQ(sim.cmd("ident V1.0"), "ok");
    auto d = dialog(ErgoP10);
    d->ergometerPortCombo->setCurrentIndex(4);
    d->scanButton->click();
    const QStringList lines = memoLines(*d);
    EXPECT_TRUE(inOrder(lines, {"Trying port COM1", "Port opened", QString(22, QLatin1Char('=')), "Trying port COM2",
                                "Error opening port", "Found Ergoline P10 ergometer", "Port     : COM1"}));
    EXPECT_FALSE(lines.contains(QStringLiteral("No answer")));
    EXPECT_EQ(d->ergometerPortCombo->currentIndex(), 0);
    EXPECT_EQ(sim.commands(), std::vector<QByteArray>{"I"});
}

// A Lode state name for each state, "unknown" beyond.
TEST(LodeStates, Names)
{
    const QStringList names{"start menu", "menu", "select protocol", "program protocol", "delete protocol",
                            "not used", "system parameters", "manual", "terminal", "analog"};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(lodeStateName(i), names[i]);
    EXPECT_EQ(lodeStateName(10), "unknown");
    EXPECT_EQ(lodeStateName(-1), "unknown");
}

TEST(LodeAnswers, Parsing)
{
    struct Case
    {
        QByteArray reply;
        int address, state;
    };
    const Case cases[] = {
        {"5,1\r", 5, 1}, {"12,7", 12, 7}, {"5\r", -1, -1}, {"x,1\r", -1, 1}, {"5,y\r", 5, -1}, {",\r", -1, -1},
    };
    for (const Case &c : cases) {
        const LodeAnswer a = parseLodeAnswer(c.reply);
        EXPECT_EQ(a.address, c.address) << c.reply.toStdString();
        EXPECT_EQ(a.state, c.state) << c.reply.toStdString();
    }
}
