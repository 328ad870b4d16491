// The built program ended from outside in the middle of a stress test (the
// session's or the terminal's signals): the program runs as a user starts it,
// against the simulated recorder and the simulated Lode, clicked through its
// windows by the test build's steps; what the ergometer received after the
// ending is what counts.
#include "core/database.h"
#include "core/pumpwait.h"
#include "core/writescope.h"
#include "tests/link/linkfixture.h"
#include "tests/stress/support/ergosimfixture.h"
#include "tests/stress/support/restinganalysis.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <iterator>

using namespace sirmon;

namespace {

class StressCloseProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = testenv::freshDir(QStringLiteral("stressclose"));
        prog = root + QStringLiteral("/prog");
        ASSERT_TRUE(QDir().mkpath(prog));
        ergoLine = root + QStringLiteral("/ttyErgo");
        ergosim = std::make_unique<ergotest::Ergosim>(ergoLine, "--lode 1");
        rec = std::make_unique<linktest::Recsim>("unix:" + root.toStdString() + "/AB:89:67:45:23:01.sock");
        for (const char *line : {"newfw off", "wave ecg", "timescale 4", "collect 1000", "analysis 3000"})
            ASSERT_EQ(rec->cmd(line), "ok") << line;
        const QString analysis = stresstest::restingAnalysisFile(root, 1);
        ASSERT_FALSE(analysis.isEmpty());
        ASSERT_EQ(rec->cmd("rec last 40 " + analysis.toStdString()), "ok");

        database = testenv::freshDatabase();
        {
            // One patient, selected at the start: the stress button is his.
            Database db(DbSettings{database, QStringLiteral("quillbox7"), {}});
            db.open();
            WriteScope w(db);
            w.execSql(QStringLiteral("insert into patient (name, keresztnev, born) values (?,?,?)"),
                      {QStringLiteral("Terhelt"), QStringLiteral("Tamás"), QDate(1960, 3, 4)});
            w.commit();
        }
        QFile ini(prog + QStringLiteral("/ekg_2.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nConfigured=1\r\nLog=1\r\nFBDB=" + QFileInfo(database).absolutePath().toUtf8()
                  + "\r\nBT=1\r\nBTaddr=0123456789AB\r\nBTAutoSearch=0\r\nBTSer=\r\nGIDA=1\r\nAutoPowerOff=0\r\n"
                    "[COM]\r\nW4C=2000\r\nW4C2=0\r\n[ERGO]\r\nType=0\r\nID=1\r\nDevice="
                  + ergoLine.toUtf8() + "\r\n");
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
        rec.reset();
        ergosim.reset();
    }

    // The program as a user starts it, clicked through `steps`: on `display`
    // when one is set, else without one.
    void startProgram(const QStringList &steps)
    {
        QFile stepFile(root + QStringLiteral("/steps.txt"));
        ASSERT_TRUE(stepFile.open(QIODevice::WriteOnly));
        stepFile.write(steps.join(QLatin1Char('\n')).toUtf8());
        stepFile.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("SIRMON_PROGRAM_DIR"), prog);
        for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            env.insert(QLatin1String(v), root + QLatin1Char('/') + QLatin1String(v));
        const QString run = testenv::freshDir(QStringLiteral("run"));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("KELVO_ENDPOINT"), QStringLiteral("unix:") + root + QStringLiteral("/%A.sock"));
        env.insert(QStringLiteral("SIRMON_DIALOG_RECORD"), root + QStringLiteral("/dialogs.txt"));
        env.insert(QStringLiteral("SIRMON_TEST_STEPS"), stepFile.fileName());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(SIRMON_TESTABLE_EXECUTABLE), {});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    QString read(const QString &name) const
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::vector<QByteArray> commands() { return ergosim->commands(); }

    // Through the protocol editor to a test at 75 W that runs past its first
    // trend entry (10 s); the number of commands the ergometer had received.
    std::size_t runTestAtSeventyFiveWatts()
    {
        startProgram({QStringLiteral("click MainForm/TerhBtn"), QStringLiteral("set SetTerhForm/e_name Proba"),
                      QStringLiteral("set SetTerhForm/e_startw 75"), QStringLiteral("set SetTerhForm/e_maxw 0"),
                      QStringLiteral("set SetTerhForm/e_szivfreki 150"), QStringLiteral("click SetTerhForm/BitBtn3"),
                      QStringLiteral("click TerhelesForm/StartMonitorBtn"), QStringLiteral("press TerhelesForm/StartTerhBtn"),
                      QStringLiteral("click StartTerhelesForm/StartBtn")});
        if (HasFatalFailure())
            return 0;
        // The engine asks the pedal rate every second.
        const bool running = pumpUntil(
            [&] {
                const std::vector<QByteArray> c = commands();
                const auto load = std::find(c.begin(), c.end(), "1,SP75");
                return std::count(load, c.end(), QByteArray("1,RM")) >= 12;
            },
            120000);
        EXPECT_TRUE(running) << "the test never ran at 75 W";
        return running ? commands().size() : 0;
    }

    // Once the program has ended: since `before` the ergometer got the stop,
    // the load of the stop and 0 W, each answered and never resent, and the
    // stopped test was stored.
    void expectStoppedAndStored(std::size_t before)
    {
        const std::vector<QByteArray> all = commands();
        std::vector<QByteArray> after(all.begin() + qsizetype(std::min(before, all.size())), all.end());
        QByteArrayList stop;
        std::copy_if(after.begin(), after.end(), std::back_inserter(stop), [](const QByteArray &c) { return c != "1,RM"; });
        EXPECT_EQ(stop.join(' ').toStdString(), "1,BQ 1,SP75 1,SP0") << "what the simulated ergometer received";
        QString log;
        for (const QFileInfo &f : QDir(prog).entryInfoList({QStringLiteral("vstlog*.log")}))
            log += read(f.filePath());
        EXPECT_TRUE(log.contains(QStringLiteral("ergometer: last command 1,SP00x0D acknowledged before closing")))
            << log.right(3000).toStdString();
        Database db(DbSettings{database, QStringLiteral("quillbox7"), {}});
        db.open();
        EXPECT_EQ(db.queryValue(QStringLiteral("select count(*) from ecg where ekgtype = 22")), QStringLiteral("1"));
    }

    QString root, prog, ergoLine, database, display;
    std::unique_ptr<ergotest::Ergosim> ergosim;
    std::unique_ptr<linktest::Recsim> rec;
    QProcess program;
};

struct CloseSignal
{
    const char *name;
    int number;
};

void PrintTo(const CloseSignal &s, std::ostream *os)
{
    *os << "SIG" << s.name;
}

class StressCloseSignal : public StressCloseProcess, public ::testing::WithParamInterface<CloseSignal>
{
};

} // namespace

// At 75 W the session or the terminal ends the program (logout or `kill`, a
// closed terminal or dropped remote session, Ctrl+\): the test is stopped and
// stored as its stop button does, and the program ends cleanly.
TEST_P(StressCloseSignal, DuringATestBringsTheErgometerToZeroWatts)
{
    const std::size_t before = runTestAtSeventyFiveWatts();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(::kill(pid_t(program.processId()), GetParam().number), 0);
    ASSERT_TRUE(pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 15000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    expectStoppedAndStored(before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StressCloseSignal,
                         ::testing::Values(CloseSignal{"TERM", SIGTERM}, CloseSignal{"HUP", SIGHUP},
                                           CloseSignal{"QUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<CloseSignal> &info) { return std::string(info.param.name); });

// At 75 W the display server ends (a crashed or stopped X server, a remote
// display dropped): the window system's toolkit ends the program on its own,
// past every window's close. Before it is gone the ergometer gets the stop,
// the load of the stop and 0 W, and the test is stored; it ends without a
// crash.
TEST_F(StressCloseProcess, DisplayGoneDuringATestBringsTheErgometerToZeroWatts)
{
    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server picks a free display and names it once it takes connections.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000)) << "Xvfb did not start (tools/install-deps.sh installs it)";
    ASSERT_TRUE(pumpUntil([&] { return xvfb.canReadLine(); }, 30000)) << "Xvfb named no display";
    display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());

    const std::size_t before = runTestAtSeventyFiveWatts();
    ASSERT_FALSE(HasFailure());
    xvfb.terminate();
    ASSERT_TRUE(pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 30000))
        << "the program did not end when its display went away";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed on its way out";
    expectStoppedAndStored(before);
}
