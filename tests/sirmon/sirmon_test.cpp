#include "core/codepage.h"
#include "core/database.h"
#include "core/writescope.h"
#include "archive/archivedb.h"
#include "archive/archivewriter.h"
#include "core/instancechannel.h"
#include "core/globals.h"
#include "core/pumpwait.h"
#include "core/startup.h"
#include "core/texttables.h"
#include "core/versioninfo.h"
#include "tests/support/fbserver.h"
#include "tests/support/loopbackhttp.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"
#include "tests/update/updatefixture.h"
#include "tests/sirmon/virtualdisplay.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>

#include <unistd.h>

using namespace sirmon;

namespace {

const QString kTitle = QStringLiteral("Vistu ECG system. Tavrix Ltd");

// The processes running the program file at `path`.
QList<qint64> processesOf(const QString &path)
{
    QList<qint64> pids;
    const QByteArray wanted = QFile::encodeName(path);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")).constData(),
                                     target, sizeof target);
        if (n > 0 && QByteArray(target, int(n)) == wanted)
            pids << pid;
    }
    return pids;
}

// A close on the session's signal ends the program within this, on a busy
// machine too: well under the 15 s an unanswering update server holds a
// request, and within the few seconds a shutdown waits before it kills.
constexpr qint64 CloseOnSignalMs = 10000;

// The built program in its own temporary program and XDG folders, with its
// dialogs and windows written to files instead of shown.
class SirmonProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testenv::freshDir(QStringLiteral("sirmon"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SIRMON_PROGRAM_DIR"), dir + QStringLiteral("/prog"));
        for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "HOME"})
            env.insert(QLatin1String(v), dir + QLatin1Char('/') + QLatin1String(v));
        const QString run = testenv::freshDir(QStringLiteral("run"));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        // The test's own channel must meet the program's.
        qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
        env.insert(QStringLiteral("SIRMON_DIALOG_RECORD"), dir + QStringLiteral("/dialogs.txt"));
        env.insert(QStringLiteral("SIRMON_WINDOW_REPORT"), dir + QStringLiteral("/windows.txt"));
        QDir().mkpath(dir + QStringLiteral("/prog"));
    }

    // The default FBDB, "~/vistu/ujdb", below the program's own HOME.
    void makeDefaultDatabase()
    {
        const QString folder = dir + QStringLiteral("/HOME/vistu/ujdb");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(testenv::freshDatabase(), folder + QStringLiteral("/VISTU_0.DBF")));
    }

    void writeIni(const QByteArray &bytes)
    {
        QFile f(dir + QStringLiteral("/prog/ekg_2.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString read(const char *name) const
    {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

    // Runs the program to its end while this process keeps handling events
    // (its channel must answer). Returns the exit code, -1 on a crash or hang.
    // The limit only tells a hang: a loaded machine may take long to start.
    int runProgram(const QStringList &args, int timeoutMs = 60000)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(SIRMON_EXECUTABLE), args);
        if (!p.waitForStarted(5000))
            return -1;
        if (!pumpUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString dir;
    QProcessEnvironment env;
};

// The program a practice installs reads none of the test build's hooks: a
// variable in its environment cannot make it answer every dialog with its
// first button ("Igen" to a delete), report its windows or close itself.
TEST(SirmonBuilds, ShippedProgramHasNoTestHooks)
{
    const char *hooks[] = {"SIRMON_DIALOG_RECORD", "SIRMON_WINDOW_REPORT", "SIRMON_TEST_QUIT_MS", "SIRMON_TEST_KEY",
                           "SIRMON_TEST_FREE_BYTES", "SIRMON_SCREENSHOT", "SIRMON_TEST_STEPS"};
    for (const auto &[path, shipped] : {std::pair{SIRMON_SHIPPED_EXECUTABLE, true}, std::pair{SIRMON_EXECUTABLE, false}}) {
        SCOPED_TRACE(path);
        QFile f(QString::fromLocal8Bit(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray program = f.readAll();
        for (const char *hook : hooks)
            EXPECT_EQ(program.contains(hook), !shipped) << hook;
    }
}

TEST_F(SirmonProcess, ShowsTheSplashThenTheMainWindowAndEndsCleanly)
{
    makeDefaultDatabase();
    env.insert(QStringLiteral("SIRMON_TEST_QUIT_MS"), QStringLiteral("300"));
    EXPECT_EQ(runProgram({}), 0);
    const QStringList lines = read("windows.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A first start (no settings file) opens the preferences after the start message.
    ASSERT_EQ(lines.size(), 5) << read("windows.txt").toStdString();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("show\tSplashForm\tVistu"),
                                            QStringLiteral("show\tMainForm\tVistu ECG system. Tavrix Ltd"),
                                            QStringLiteral("event\t2032")}));
    EXPECT_EQ(lines[4], QStringLiteral("show\tPreferencesDlg\tAlapbeállítások"));
    // The start made its small windows by the time the start message came.
    const QStringList windows = lines[3].split(QLatin1Char('\t')).value(1).split(QLatin1Char(' '));
    for (const char *name : {"SetPatientFilterdlg", "FamilyDlg", "MeasSourceForm", "StatuszForm", "ProgressForm",
                             "ProgressForm_small", "UploadProgressForm"})
        EXPECT_TRUE(windows.contains(QLatin1String(name))) << name;
    // The close query's one notice: the recorder may still be on.
    EXPECT_EQ(read("dialogs.txt"),
              QStringLiteral("show\tinformation\t4\t0\tEllenőrizze a Vistu-t! Kapcsolja ki manuálisan, ha szükséges.\n"));
    // The file types were registered in the temporary folders.
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/XDG_DATA_HOME/applications/vpdfile.desktop")));
    // The close wrote the settings.
    QFile ini(dir + QStringLiteral("/prog/ekg_2.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Configured=1"));
}

TEST(SirmonFile, NamesItsOwnVersionForTheUpdate)
{
    QFile f(QStringLiteral(SIRMON_EXECUTABLE));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(programFileVersion(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size()),
              versionInfoValue(programVersionInfo(), InfoCategory::Version));
}

TEST_F(SirmonProcess, F10ClosesTheProgramOnceTheStartHasEnded)
{
    makeDefaultDatabase();
    env.insert(QStringLiteral("SIRMON_TEST_KEY"), QStringLiteral("F10"));
    env.insert(QStringLiteral("SIRMON_TEST_KEY_MS"), QStringLiteral("300"));
    // Nothing else closes it: without the key the run times out.
    EXPECT_EQ(runProgram({}), 0);
    // The exit question, then the close query's notice; the close wrote the settings.
    EXPECT_EQ(read("dialogs.txt"),
              QStringLiteral("show\tconfirmation\t3\t0\tValóban kilép?\n"
                             "show\tinformation\t4\t0\tEllenőrizze a Vistu-t! Kapcsolja ki manuálisan, ha szükséges.\n"));
    EXPECT_TRUE(read("prog/ekg_2.ini").contains(QStringLiteral("Configured=1")));
}

TEST_F(SirmonProcess, SigtermClosesLikeTheCloseBoxPromptly)
{
    makeDefaultDatabase();
    // A drive short of space: the program keeps its reserve while it runs.
    env.insert(QStringLiteral("SIRMON_TEST_FREE_BYTES"), QStringLiteral("50000000"));
    const QString reserve = dir + QStringLiteral("/prog/vistu.tmp");
    for (const QString &signal : {QStringLiteral("TERM"), QStringLiteral("INT")}) {
        SCOPED_TRACE(signal.toStdString());
        QFile::remove(dir + QStringLiteral("/windows.txt"));
        QFile::remove(dir + QStringLiteral("/prog/ekg_2.ini"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(SIRMON_EXECUTABLE), {});
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(pumpUntil([&] { return read("windows.txt").contains(QStringLiteral("event\t")); }, 20000));
        ASSERT_TRUE(QFileInfo::exists(reserve));
        QElapsedTimer t;
        t.start();
        // Twice: the close runs once.
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-") + signal, QString::number(p.processId())});
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-") + signal, QString::number(p.processId())});
        ASSERT_TRUE(pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 2 * CloseOnSignalMs));
        EXPECT_LT(t.elapsed(), CloseOnSignalMs);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(reserve));
        const QString ini = read("prog/ekg_2.ini");
        EXPECT_TRUE(ini.contains(QStringLiteral("Configured=1")));
        EXPECT_EQ(ini.count(QStringLiteral("[Main]")), 1);
    }
    // Nobody was there to read a notice.
    EXPECT_EQ(read("dialogs.txt"), QString());
}

// The program's start waiting inside its update check: the update folder's
// host is reached through a local proxy that takes the request and then says
// nothing. Read-only: no recorder is looked for before the check.
class SirmonStalledUpdateCheck : public SirmonProcess
{
protected:
    void start(const QStringList &args, const QByteArray &mainKeys = {})
    {
        makeDefaultDatabase();
        const QByteArray serials = BuiltInUpdateUrl.toLatin1() + "/Info2.iNi";
        proxy.route(serials, testenv::HttpRoute{200, {}, testenv::HttpBehaviour::SilentAfterAccept});
        for (const char *v : {"http_proxy", "HTTP_PROXY"})
            env.insert(QLatin1String(v), proxy.baseUrl());
        env.remove(QStringLiteral("no_proxy"));
        env.remove(QStringLiteral("NO_PROXY"));
        writeIni("[Main]\r\nConfigured=1\r\nREAD_ONLY=1\r\nUpdateEnabled=1\r\nUpdateKey=" + QByteArray(64, 'a') + "\r\n"
                 + mainKeys);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(SIRMON_EXECUTABLE), args);
        ASSERT_TRUE(p.waitForStarted(5000));
        // Waiting: the server has the request and the busy window is up.
        ASSERT_TRUE(pumpUntil(
            [&] {
                return !proxy.requests().isEmpty()
                       && read("windows.txt").contains(QStringLiteral("show\tUploadProgressForm\t"));
            },
            20000))
            << "the update check never waited for the server";
        EXPECT_EQ(proxy.requests().first().path, serials);
    }
    // SIGTERM; how long the program took to end after it.
    qint64 terminate()
    {
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-TERM"), QString::number(p.processId())});
        if (!pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
            ADD_FAILURE() << "the program did not end";
            p.kill();
            p.waitForFinished(2000);
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        return t.elapsed();
    }
    testenv::LoopbackHttpServer proxy;
    // A practice system's request for a new examination.
    void writeGdtRequest()
    {
        gdt = dir + QStringLiteral("/gdt");
        ASSERT_TRUE(QDir().mkpath(gdt));
        QFile f(gdt + QStringLiteral("/vstedv.GDT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gdtRequest);
    }
    // Nothing of the request was served: it stays whole, unanswered, and no
    // patient was made of it.
    void expectGdtRequestKept()
    {
        QFile kept(gdt + QStringLiteral("/vstedv.GDT"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the request was taken";
        EXPECT_EQ(kept.readAll(), gdtRequest);
        EXPECT_FALSE(QFileInfo::exists(gdt + QStringLiteral("/edvvst.gdt")));
        Database db(DbSettings{dir + QStringLiteral("/HOME/vistu/ujdb"), QStringLiteral("quillbox7"), {}});
        db.open();
        EXPECT_EQ(db.queryValue(QStringLiteral("select count(*) from patient where gdt_id = '4711'")), QStringLiteral("0"));
    }

    QProcess p;
    QString gdt;
    const QByteArray gdtRequest =
        "01380006302\r\n014810000083\r\n01330004711\r\n0133101Kiss\r\n0133102Anna\r\n017310301021950\r\n";
};

TEST_F(SirmonStalledUpdateCheck, SigtermEndsTheProgramWithoutWaitingForTheServer)
{
    start({});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(terminate(), CloseOnSignalMs);
    // It ended through its close: the settings were written.
    EXPECT_TRUE(read("prog/ekg_2.ini").contains(QStringLiteral("UserSet=1")));
    EXPECT_EQ(read("dialogs.txt"), QString());
}

// Started by a practice system with "GDT": the session's close during the
// check serves nothing; the request stays for the next start.
TEST_F(SirmonStalledUpdateCheck, SigtermLeavesTheGdtRequestForTheNextStart)
{
    writeGdtRequest();
    start({QStringLiteral("GDT")}, "GDTDir=" + gdt.toUtf8() + "\r\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(terminate(), CloseOnSignalMs);
    expectGdtRequestKept();
    EXPECT_EQ(read("dialogs.txt"), QString());
}

// The title bar's close or Alt+F4 on a real display: the window manager sends
// the main window the display's close request while the start waits for the
// server. The wait does not hold it: the program ends through its close (the
// recorder notice said) and the request stays for the next start.
TEST_F(SirmonStalledUpdateCheck, AWindowManagersCloseEndsTheProgramAndLeavesTheGdtRequest)
{
    testenv::VirtualDisplay display;
    ASSERT_EQ(display.error(), QString());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    writeGdtRequest();
    start({QStringLiteral("GDT")}, "GDTDir=" + gdt.toUtf8() + "\r\n");
    ASSERT_FALSE(HasFatalFailure());
    std::uint32_t window = 0;
    ASSERT_TRUE(pumpUntil([&] { return (window = display.findWindow(BuiltInTitle.toUtf8())) != 0; }, 20000))
        << "the main window never showed on the display";
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(display.requestClose(window));
    ASSERT_TRUE(pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 2 * CloseOnSignalMs))
        << "the close did not end the program";
    EXPECT_LT(t.elapsed(), CloseOnSignalMs) << "the close waited for the server";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    expectGdtRequestKept();
    const QString dialogs = read("dialogs.txt");
    EXPECT_EQ(dialogs.count(QLatin1Char('\n')), 1) << dialogs.toStdString();
    EXPECT_TRUE(dialogs.contains(MessageTable[MessageId::CheckRecorderSwitchOff])) << dialogs.toStdString();
}

TEST_F(SirmonProcess, SigtermDuringTheStartClosesOnceTheWindowIsUp)
{
    makeDefaultDatabase();
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(SIRMON_EXECUTABLE), {});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The splash is up: the database is open, the list not yet shown.
    ASSERT_TRUE(pumpUntil([&] { return read("windows.txt").contains(QStringLiteral("SplashForm")); }, 20000));
    QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-TERM"), QString::number(p.processId())});
    ASSERT_TRUE(pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(read("prog/ekg_2.ini").contains(QStringLiteral("Configured=1")));
    // The database stayed the program's own until its close: no error was shown.
    EXPECT_EQ(read("dialogs.txt"), QString());
}

TEST_F(SirmonProcess, SettingsFileThatIsNoTextIsNeverWrittenInto)
{
    makeDefaultDatabase();
    // UTF-16 without its byte-order mark: not text this program can read.
    QByteArray before;
    for (const char c : QByteArray("[Main]\r\nFBDB=/nowhere\r\n"))
        before += QByteArray(1, c) + QByteArray(1, '\0');
    writeIni(before);
    env.insert(QStringLiteral("SIRMON_TEST_QUIT_MS"), QStringLiteral("300"));
    EXPECT_EQ(runProgram({}), 0);
    const QStringList lines = read("dialogs.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("show\terror\t"))) << lines[0].toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("\terror\t")).size(), 1) << read("dialogs.txt").toStdString();
    QFile ini(dir + QStringLiteral("/prog/ekg_2.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
}

TEST_F(SirmonProcess, WithoutItsDatabaseTheStartEndsAfterOneErrorDialog)
{
    env.insert(QStringLiteral("SIRMON_TEST_QUIT_MS"), QStringLiteral("300"));
    // Short of space: the reserve this start made goes with it.
    env.insert(QStringLiteral("SIRMON_TEST_FREE_BYTES"), QStringLiteral("50000000"));
    EXPECT_EQ(runProgram({}), 1);
    const QStringList lines = read("dialogs.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << read("dialogs.txt").toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("show\terror\t"))) << lines[0].toStdString();
    // Only the splash was shown; no settings were written at the end.
    EXPECT_FALSE(read("windows.txt").contains(QStringLiteral("MainForm")));
    QFile ini(dir + QStringLiteral("/prog/ekg_2.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("Configured="));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/prog/vistu.tmp")));
}

TEST_F(SirmonProcess, OnAServerDatabaseStartsAndAWrongPasswordEndsTheStartWithOneError)
{
    testenv::FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString fbdb = server.createDatabase(QStringLiteral("VISTU_0.DBF"));
    ASSERT_FALSE(fbdb.isEmpty());
    env.insert(QStringLiteral("SIRMON_TEST_QUIT_MS"), QStringLiteral("300"));

    writeIni(QStringLiteral("[Main]\r\nFBDB=%1\r\nFBPassword=%2\r\n")
                 .arg(fbdb, QLatin1String(testenv::FirebirdServer::Password))
                 .toUtf8());
    EXPECT_EQ(runProgram({}), 0);
    EXPECT_TRUE(read("windows.txt").contains(QStringLiteral("show\tMainForm")));
    EXPECT_FALSE(read("dialogs.txt").contains(QStringLiteral("\terror\t")));

    QFile::remove(dir + QStringLiteral("/dialogs.txt"));
    QFile::remove(dir + QStringLiteral("/windows.txt"));
    writeIni(QStringLiteral("[Main]\r\nFBDB=%1\r\nFBPassword=rossz-jelszo-42\r\n").arg(fbdb).toUtf8());
    EXPECT_EQ(runProgram({}), 1);
    const QStringList lines = read("dialogs.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << read("dialogs.txt").toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("show\terror\t"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("server 127.0.0.1"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("rossz-jelszo-42")));
    EXPECT_FALSE(read("windows.txt").contains(QStringLiteral("MainForm")));
}

TEST_F(SirmonProcess, SavesAPictureOfTheMainWindowWhenAsked)
{
    makeDefaultDatabase();
    env.insert(QStringLiteral("SIRMON_SCREENSHOT"), dir + QStringLiteral("/main.png"));
    env.insert(QStringLiteral("SIRMON_SCREENSHOT_MS"), QStringLiteral("300"));
    EXPECT_EQ(runProgram({}), 0);
    QFile png(dir + QStringLiteral("/main.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_TRUE(png.read(8).startsWith("\x89PNG"));
}

TEST_F(SirmonProcess, HandsAFileRequestToTheRunningInstance)
{
    InstanceChannel running(kTitle);
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());
    std::vector<std::pair<quint32, QByteArray>> received;
    setInstanceRequestHandler([&](quint32 id, const QByteArray &b) { received.push_back({id, b}); });

    EXPECT_EQ(runProgram({QStringLiteral("DUMP=/tmp/a.vpd")}), 0);
    pumpUntil([&] { return !received.empty(); }, 2000);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, 9999u);
    EXPECT_EQ(received[0].second, QByteArray("DUMP=/tmp/a.vpd", 16));
    EXPECT_EQ(read("windows.txt"), QString());
    EXPECT_EQ(read("dialogs.txt"), QString());
    setInstanceRequestHandler({});
}

TEST_F(SirmonProcess, OtherSecondStartsShowMessage131ForFiveSeconds)
{
    // The instance runs under a title equal to the program's in its first 99 characters.
    const QByteArray title = QByteArray(99, 'V') + QByteArray(21, 'a');
    InstanceChannel running(QString::fromLatin1(QByteArray(99, 'V') + QByteArray(21, 'b')));
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());
    std::vector<QByteArray> received;
    setInstanceRequestHandler([&](quint32, const QByteArray &b) { received.push_back(b); });

    writeIni("[Main]\r\nTitle=" + title + "\r\nGDTTimeOut=20\r\n");
    const QStringList cases[] = {{QStringLiteral("dump=/tmp/a.vpd")}, {}};
    for (const QStringList &args : cases) {
        QFile::remove(dir + QStringLiteral("/dialogs.txt"));
        EXPECT_EQ(runProgram(args), 0);
        EXPECT_EQ(read("dialogs.txt"), QStringLiteral("timed\terror\t4\t5\tVistu már fut!!!\n") + SecondInstanceHint + "\n");
        EXPECT_EQ(read("windows.txt"), QString());
    }
    pumpFor(100);
    EXPECT_TRUE(received.empty());
    setInstanceRequestHandler({});
}

TEST_F(SirmonProcess, LanguageFileChangesTheSecondInstanceNotice)
{
    InstanceChannel running(kTitle);
    ASSERT_TRUE(running.tryLock());
    QFile f(dir + QStringLiteral("/prog/magyar.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Messages]\r\n131=" + encodeText(u"Már fut", CodePage::Windows1250) + "\r\n");
    f.close();
    EXPECT_EQ(runProgram({}), 0);
    EXPECT_EQ(read("dialogs.txt"), QStringLiteral("timed\terror\t4\t5\tMár fut\n") + SecondInstanceHint + "\n");
}

TEST_F(SirmonProcess, FirstStartImportsTheArchiveItWasGivenAndKeepsRunning)
{
    // An archive of one patient with one recording, written from a database of its own.
    const QString archive = dir + QStringLiteral("/export.vpd");
    {
        Database source(DbSettings{testenv::freshDatabase(QStringLiteral("SOURCE.FDB")), QStringLiteral("quillbox7"), {}});
        source.open();
        ArchiveExportRequest req;
        {
            WriteScope w(source);
            const qint32 code = w.insertReturningKey(
                QStringLiteral("insert into patient (name, keresztnev, mother) values (?,?,?) returning code"),
                {QStringLiteral("Dömper"), QStringLiteral("Dániel"), QStringLiteral("Anya")});
            w.execSql(QStringLiteral("insert into ecg (patientcode, ekgdate, ekgtype, ekg) values (?,?,?,?)"),
                      {code, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)), 6, QByteArray(8192, '\x11')});
            w.commit();
            req.patientCodes = {code};
        }
        req.mode = ArchiveExportRequest::Patients;
        req.target = archive;
        req.tempDir = testenv::freshDir(QStringLiteral("archive-tmp"));
        DbArchiveSource src(source);
        const ArchiveExportResult written = exportArchive(src, req, VolumeHooks::defaults());
        ASSERT_TRUE(written.ok) << written.detail.toStdString();
    }
    makeDefaultDatabase();
    writeIni("[Main]\r\nConfigured=1\r\n");
    // Nothing but the test's quit closes it.
    const int quitMs = 4000;
    env.insert(QStringLiteral("SIRMON_TEST_QUIT_MS"), QString::number(quitMs));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(runProgram({QStringLiteral("DUMP=") + archive}, 60000), 0);
    EXPECT_GE(t.elapsed(), quitMs);
    const QStringList windows = read("windows.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(windows.contains(QStringLiteral("event\t2028"))) << read("windows.txt").toStdString();
    // The question (answered Yes, its first button), and no error.
    const QString dialogsSeen = read("dialogs.txt");
    EXPECT_TRUE(dialogsSeen.startsWith(QStringLiteral("show\tconfirmation\t")) && dialogsSeen.contains(archive))
        << dialogsSeen.toStdString();
    EXPECT_FALSE(dialogsSeen.contains(QStringLiteral("\terror\t"))) << dialogsSeen.toStdString();

    Database imported(DbSettings{dir + QStringLiteral("/HOME/vistu/ujdb"), QStringLiteral("quillbox7"), {}});
    imported.open();
    EXPECT_EQ(imported.queryValue(QStringLiteral("select count(*) from patient where name = ? and keresztnev = ?"),
                                  {QStringLiteral("Dömper"), QStringLiteral("Dániel")}),
              QStringLiteral("1"));
    QSqlQuery q = imported.openSql(QStringLiteral("select e.ekgdate, e.ekg from ecg e join patient p on p.code = e.patientcode "
                                                  "where p.name = ?"),
                                   {QStringLiteral("Dömper")});
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(0).toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    EXPECT_EQ(q.value(1).toByteArray(), QByteArray(8192, '\x11'));
}

TEST_F(SirmonProcess, TheProgramAnUpdateInstalledOpensItsDatabaseAndServesTheRequestLeftForIt)
{
    makeDefaultDatabase();
    // The program runs from a folder of its own, whose file the update replaces.
    const QString program = dir + QStringLiteral("/prog/Sirmon");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SIRMON_EXECUTABLE), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    // The update is this build with its version mark one build on, signed.
    QFile built(QStringLiteral(SIRMON_EXECUTABLE));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    QByteArray update = built.readAll();
    const QString running = versionInfoValue(programVersionInfo(), InfoCategory::Version);
    const QString last = running.section(QLatin1Char('.'), -1);
    const QString next = QString::number(last.toInt() + 1);
    if (next.size() != last.size())
        GTEST_SKIP() << "the build number " << last.toStdString() << " has no successor of its length";
    const QString newer = running.left(running.size() - last.size()) + next;
    const QByteArray mark = "@(#)Sirmon version " + running.toLatin1();
    const qsizetype at = update.indexOf(mark);
    ASSERT_GE(at, 0);
    update.replace(at, mark.size(), "@(#)Sirmon version " + newer.toLatin1());
    ASSERT_EQ(programFileVersion(reinterpret_cast<const uchar *>(update.constData()), update.size()), newer);
    testenv::UpdateKeyPair keys;

    // The update folder, for everyone, reached through a local proxy; it offers
    // the update to the first start only.
    testenv::LoopbackHttpServer proxy;
    const QByteArray base = AlternativeUpdateUrl.toLatin1();
    proxy.route(base + "/Info2.iNi", "1\r\n");
    proxy.route(base + "/Info.iNi", "[Main]\r\nVersion=" + newer.toLatin1() + "\r\n");
    proxy.route(base + "/Sirmon.exe", update);
    proxy.route(base + "/Sirmon.exe.sig", keys.sign(update));
    for (const char *v : {"http_proxy", "HTTP_PROXY"})
        env.insert(QLatin1String(v), proxy.baseUrl());
    env.remove(QStringLiteral("no_proxy"));
    env.remove(QStringLiteral("NO_PROXY"));

    // A practice system's request for a new examination, served by the
    // program the update starts.
    const QString gdt = dir + QStringLiteral("/gdt");
    ASSERT_TRUE(QDir().mkpath(gdt));
    const QByteArray request =
        QByteArray("01380006302\r\n014810000201\r\n0178315EKG_VST1\r\n0178316PRAXIS01\r\n01092062\r\n"
                   "014921802.10\r\n01330004711\r\n0183101")
        + QByteArray::fromHex("B57276A17A74FB728B") + "\r\n0213102" + QByteArray::fromHex("54816B947266A372A2678270")
        + "\r\n017310301021950\r\n01031102\r\n0123622165\r\n011362362\r\n0148402EKG00\r\n";
    ASSERT_EQ(request.size(), 201);
    {
        QFile f(gdt + QStringLiteral("/vstedv.GDT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(request);
    }
    // The recorder is looked for on a serial port that is not there: no wait.
    writeIni("[Main]\r\nConfigured=1\r\nBT=0\r\nUpdateEnabled=1\r\nUP=" + UpdateChannelWord.toLatin1()
             + "\r\nUpdateKey=" + keys.publicHex().toLatin1() + "\r\nGDTDir=" + gdt.toUtf8()
             + "\r\nGDTTimeOut=1\r\n");
    // The first program closes by itself once the update is installed; the
    // one it starts runs until the test ends it.
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program, {QStringLiteral("GDT")});
    ASSERT_TRUE(first.waitForStarted(5000));
    bool offeredOnce = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!offeredOnce && proxy.paths().contains(base + "/Sirmon.exe.sig")) {
                offeredOnce = true;
                proxy.route(base + "/Info2.iNi", testenv::HttpRoute{404, "no"});
            }
            return first.state() == QProcess::NotRunning;
        },
        // The download of a whole program file, on a loaded machine.
        120000))
        << "the updating program did not end";
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(offeredOnce);
    EXPECT_TRUE(QFile::exists(program + QStringLiteral(".bak")));
    // The first start installed and closed without serving the request.
    EXPECT_TRUE(QFile::exists(gdt + QStringLiteral("/vstedv.GDT")));
    EXPECT_TRUE(read("dialogs.txt").contains(MessageTable[MessageId::UpdateInstalled]));

    // The program it started runs the new file: it serves the request (the
    // request is gone), or fails to start (an error said).
    const QString kept = gdt + QStringLiteral("/vstedv.GDT");
    ASSERT_TRUE(pumpUntil(
        [&] { return read("dialogs.txt").contains(QStringLiteral("\terror\t")) || !QFile::exists(kept); },
        // Its start on a machine busy with the other end-to-end tests: more than 40 s has been seen.
        120000))
        << "the restarted program neither served the request nor failed";
    // The request is read and applied in one step: ended now, it has its patient.
    for (const qint64 pid : processesOf(program))
        QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-TERM"), QString::number(pid)});
    ASSERT_TRUE(pumpUntil([&] { return processesOf(program).isEmpty(); }, 60000)) << "the restarted program did not end";

    const QString dialogs = read("dialogs.txt");
    EXPECT_FALSE(dialogs.contains(QStringLiteral("\terror\t"))) << dialogs.toStdString();
    EXPECT_EQ(read("windows.txt").count(QStringLiteral("event\t2028")), 2) << read("windows.txt").toStdString();
    // The request was served once, by the updated program, into its database.
    EXPECT_FALSE(QFile::exists(kept));
    Database db(DbSettings{dir + QStringLiteral("/HOME/vistu/ujdb"), QStringLiteral("quillbox7"), {}});
    db.open();
    EXPECT_EQ(db.queryValue(QStringLiteral("select count(*) from patient where gdt_id = ?"), {QStringLiteral("4711")}),
              QStringLiteral("1"));
}

} // namespace
