/*
 * Drives the program's start sequence with hooks that only record their names, so the order of
 * steps, the start message posted to the main window and the dialogs can be checked without a real
 * window or database. Each test gets its own program folder, its own XDG folders and a private
 * runtime folder through environment variables. Settings and text tables are reset, and a dialog
 * handler records every request and answers No. Other tests cover the splash fade curve, the
 * settings read early, language files, and handing a second start's arguments over to a running
 * instance.
 */
#include "core/codepage.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/instancechannel.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/startup.h"
#include "core/texttables.h"
#include "tests/support/testenv.h"
#include "tests/support/waitedtimes.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLockFile>
#include <QTimer>

using namespace sirmon;

namespace {

// Receives the start message as the main window would.
class EventSink : public QObject
{
public:
    // Types of the custom events received, in the order they arrived.
    std::vector<int> events;
    bool event(QEvent *e) override
    {
        // Only type numbers of 2000 or more are kept, which leaves out Qt's built-in events
        // delivered to the object.
        if (int(e->type()) >= 2000)
            events.push_back(int(e->type()));
        return QObject::event(e);
    }
};

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testenv::freshDir(QStringLiteral("prog"));
        qputenv("SIRMON_PROGRAM_DIR", dir.toLocal8Bit());
        const QString xdg = testenv::freshDir(QStringLiteral("xdg"));
        // Pointing every XDG variable into the fresh folder keeps the test away from the user's
        // own data and config.
        for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
            qputenv(v, (xdg + QLatin1Char('/') + QLatin1String(v)).toLocal8Bit());
        const QString run = testenv::freshDir(QStringLiteral("run"));
        // The runtime folder is made owner-only, as XDG_RUNTIME_DIR expects.
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
        resetSettingsGlobals();
        resetTextTables();
        initProgramDir(QString());
        TitleText = BuiltInTitle;
        WindowTitle = TitleText;
        ProgramUpdateUrl = BuiltInUpdateUrl;
        UpdateForAll = false;
        // Answering No instead of showing a dialog lets a test count the requests and read their
        // text and timeout afterwards. TearDown puts the earlier handler back.
        oldDialogs = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return int(DialogResult::No);
        });
    }
    void TearDown() override { setDialogHandler(oldDialogs); }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The start with hooks that only record their order.
    int runStart(QStringList args = {})
    {
        StartupHooks h;
        // note builds a hook that appends its name to steps, so the joined list shows the order of
        // calls.
        auto note = [this](const char *name) { return [this, name] { steps << QLatin1String(name); }; };
        h.initApplication = note("initApplication");
        h.createDataModule = note("createDataModule");
        // The start message is posted to the sink, which receives it as the main window would.
        h.createMainWindow = [this] {
            steps << QStringLiteral("createMainForm");
            return &sink;
        };
        h.createPatientFilterDialog = note("createPatientFilterDialog");
        h.createSplash = note("createSplash");
        h.createFamilyDialog = note("createFamilyDialog");
        h.createMeasSourceForm = note("createMeasSourceForm");
        h.showSplash = note("showSplash");
        h.setSplashTransPercent = [this](int p) { fade.push_back(p); };
        h.closeSplash = note("closeSplash");
        h.openDatabase = note("openDatabase");
        h.upgradeDbEcgLastMod = note("upgradeDbEcgLastMod");
        h.upgradeDbDownloadTable = note("upgradeDbDownloadTable");
        h.fillMissingPatientHeaders = note("fillMissingPatientHeaders");
        h.loadPatientList = note("loadPatientList");
        h.createStatusForm = note("createStatusForm");
        h.createProgressForm = note("createProgressForm");
        h.createProgressFormSmall = note("createProgressFormSmall");
        h.createUploadProgressForm = note("createUploadProgressForm");
        h.selectFirstPatient = note("selectFirstPatient");
        h.setPatientSqlTexts = note("setPatientSqlTexts");
        h.runEventLoop = [this] {
            steps << QStringLiteral("runEventLoop");
            // Delivering the posted events here, instead of running a loop, puts the start message
            // into sink.events before runStart returns.
            QCoreApplication::sendPostedEvents(&sink);
            return 0;
        };
        return runStartSequence({QStringLiteral("/opt/vistu/Sirmon"), args, splashHoldMs}, h);
    }

    QString dir;
    QStringList steps;
    std::vector<int> fade;
    EventSink sink;
    int splashHoldMs = 0;
    std::vector<DialogRequest> dialogs;
    DialogHandler oldDialogs;
};

TEST(SplashFade, TranslucencyFallsTo0Within1500ms)
{
    // Translucency starts at 90 at 0 ms and falls to 0 by 1500 ms. For example, 25 ms gives 88,
    // 1483 ms gives 1 and 1499 ms gives 0. The largest quint32 still gives 0 and does not wrap
    // around.
    const std::pair<quint32, int> cases[] = {{0, 90}, {25, 88}, {75, 86}, {125, 82}, {1500, 0}, {2000, 0},
                                             {16, 89}, {1499, 0}, {1483, 1}, {0xffffffffu, 0}};
    for (const auto &[e, want] : cases)
        EXPECT_EQ(splashTransPercent(e), want) << "e = " << e;
}

TEST_F(StartupTest, StepsRunInOrderAndTheStartMessageFollowsTheSettings)
{
    struct Case { const char *ini; int message; };
    // With no file the start counts as a first run. A file without Configured gives StartupDone.
    // Configured=0 gives FirstRun, unless READ_ONLY=1 is also set, in which case no message is
    // posted. Configured=1 with READ_ONLY=1 still gives StartupDone.
    const Case cases[] = {
        {nullptr, AppEvent::FirstRun},
        {"[Main]\r\nLang=1\r\n", AppEvent::StartupDone},
        {"[Main]\r\nConfigured=0\r\nREAD_ONLY=1\r\n", 0},
        {"[Main]\r\nConfigured=0\r\n", AppEvent::FirstRun},
        {"[Main]\r\nConfigured=1\r\nREAD_ONLY=1\r\n", AppEvent::StartupDone},
    };
    for (const Case &c : cases) {
        QFile::remove(dir + QStringLiteral("/ekg_2.ini"));
        if (c.ini)
            writeFile(QStringLiteral("ekg_2.ini"), c.ini);
        resetSettingsGlobals();
        steps.clear();
        sink.events.clear();
        EXPECT_EQ(runStart(), 0);
        const std::vector<int> want = c.message ? std::vector<int>{c.message} : std::vector<int>{};
        EXPECT_EQ(sink.events, want) << (c.ini ? c.ini : "no file");
    }
    // steps is cleared in each pass, so this checks the order of the last case.
    EXPECT_EQ(steps.join(QLatin1Char(' ')),
              QStringLiteral("initApplication createDataModule createMainForm createPatientFilterDialog "
                             "createSplash createFamilyDialog createMeasSourceForm showSplash openDatabase "
                             "upgradeDbEcgLastMod upgradeDbDownloadTable fillMissingPatientHeaders "
                             "loadPatientList createStatusForm createProgressForm createProgressFormSmall "
                             "createUploadProgressForm closeSplash selectFirstPatient setPatientSqlTexts "
                             "runEventLoop"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Vistu"));
    EXPECT_EQ(HelpFileName, QStringLiteral("Dezidoza.vez"));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(StartupTest, SplashIsHeldAndFaded)
{
    // The program's own hold: the database steps eat into it, and on a loaded
    // machine a shorter one left room for a single fade step.
    splashHoldMs = 3000;
    QElapsedTimer clock;
    clock.start();
    runStart();
    // The start lasts at least the hold, even though the database steps run during it.
    EXPECT_GE(clock.elapsed(), 3000);
    // At least three values means the fade moved more than once. The values never rise, and the
    // last one ends below 70.
    ASSERT_GE(fade.size(), 3u);
    EXPECT_EQ(fade.front(), 90);   // set before the fade starts
    for (size_t i = 1; i < fade.size(); ++i)
        EXPECT_LE(fade[i], fade[i - 1]);
    EXPECT_LT(fade.back(), 90 - 20);
}

TEST_F(StartupTest, EarlySettings)
{
    // A 120-character title is kept whole, including the characters past 99.
    const QByteArray longTitle = QByteArray(99, 'T') + QByteArray(21, 'x');
    writeFile(QStringLiteral("ekg_2.ini"),
              "[Main]\r\nTitle=" + longTitle + "\r\nUP=fa\r\nLang=99\r\nREAD_ONLY=1\r\nUpdateRestart=0\r\n"
              "GDTTimeOut=20\r\n");
    readEarlySettings();
    EXPECT_EQ(TitleText, QString::fromLatin1(longTitle));
    EXPECT_TRUE(UpdateForAll);
    // UP=fa turns UpdateForAll on and selects the alternative update address.
    EXPECT_EQ(ProgramUpdateUrl, AlternativeUpdateUrl);
    EXPECT_EQ(LanguageIndex, 99);
    EXPECT_TRUE(ReadOnlyMode);
    EXPECT_FALSE(UpdateRestart);
    // readEarlySettings leaves GDTTimeOut at its reset value even though the file gives 20.
    EXPECT_EQ(GDTTimeOut, 5);   // the settings proper come later
    // A language index out of range reads no file.
    const auto before = MessageTable;
    // No language file name exists for index 99, so the table stays as it was.
    loadMessageTexts();
    EXPECT_EQ(MessageTable, before);

    ProgramUpdateUrl = BuiltInUpdateUrl;
    UpdateForAll = false;
    writeFile(QStringLiteral("ekg_2.ini"), "[Main]\r\nUP=beta\r\n");
    readEarlySettings();
    EXPECT_FALSE(UpdateForAll);
    // Any other UP value is appended to the built-in address and leaves UpdateForAll off.
    EXPECT_EQ(ProgramUpdateUrl, BuiltInUpdateUrl + QStringLiteral("beta"));
}

TEST_F(StartupTest, LanguageFileReplacesOnlyItsMessages)
{
    // Only entries under [Messages] count, so 132 under [Other] is ignored. The Windows-1250 bytes
    // for 131 must come back as Unicode.
    writeFile(QStringLiteral("magyar.ini"),
              "[Other]\r\n132=no\r\n[Messages]\r\n131=" + encodeText(u"Már fut", CodePage::Windows1250) + "\r\n");
    loadMessageTexts();
    const auto changed = MessageTable;
    // Resetting afterwards gives the built-in table to compare every other entry against.
    resetTextTables();
    for (int n = 1; n <= MessageCount; ++n) {
        if (n == 131)
            EXPECT_EQ(changed[MessageId(n)], QStringLiteral("Már fut"));
        else
            EXPECT_EQ(changed[MessageId(n)], MessageTable[MessageId(n)]) << n;
    }
}

TEST_F(StartupTest, UpdateRestartGoesOnWhenThePreviousInstanceHasGone)
{
    InstanceChannel previous(BuiltInTitle);
    ASSERT_TRUE(previous.tryLock());
    // The timer fires only while the wait processes events, so the wait has to keep the event loop
    // running.
    QTimer::singleShot(1200, [&] { previous.unlock(); });
    InstanceChannel self(BuiltInTitle);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitForUpdateRestart(self));
    // At least 1450 ms, yet far under the 10 s limit: the wait notices the released lock within a
    // bounded delay instead of timing out.
    EXPECT_GE(clock.elapsed(), 1450);
    EXPECT_LT(clock.elapsed(), 6000) << "the start sat out its 10 s though the previous program had gone";
}

TEST_F(StartupTest, UpdateRestartGivesUpAndActsAsSecondInstance)
{
    // UpdateRestart=1 makes the start wait for the previous instance. That instance keeps its lock
    // here, so the start gives up after about 10 s.
    writeFile(QStringLiteral("ekg_2.ini"), "[Main]\r\nUpdateRestart=1\r\nGDTTimeOut=20\r\n");
    InstanceChannel previous(BuiltInTitle);
    ASSERT_TRUE(previous.tryLock());
    ASSERT_TRUE(previous.listen());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runStart(), 0);
    EXPECT_GE(clock.elapsed(), 9900);
    EXPECT_LE(clock.elapsed(), 10000 + sirmon::testtiming::SchedulingSlackMs);
    // Having given up, it acts as a second instance: no start step runs, and a single dialog,
    // timed to 5 seconds, says the program is already running.
    EXPECT_TRUE(steps.isEmpty());   // no window of its own
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Vistu már fut!!!\n") + SecondInstanceHint);
    EXPECT_EQ(dialogs[0].seconds, 5);
}

TEST_F(StartupTest, SecondStartHandsOverOnlyExactPrefixes)
{
    InstanceChannel running(BuiltInTitle);
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());
    std::vector<QByteArray> received;
    InstanceRequestHandler old =
        setInstanceRequestHandler([&](quint32, const QByteArray &b) { received.push_back(b); });

    EXPECT_EQ(runStart({QStringLiteral("DGSM=/tmp/r.vsg")}), 0);
    pumpUntil([&] { return !received.empty(); }, 2000);
    ASSERT_EQ(received.size(), 1u);
    // The 16 bytes are the argument's 15 characters followed by a terminating zero byte.
    EXPECT_EQ(received[0], QByteArray("DGSM=/tmp/r.vsg", 16));
    EXPECT_TRUE(dialogs.empty());

    // A path relative to the second start's folder reaches the running
    // program, whose folder is another, as a whole path.
    const QString here = QDir::currentPath();
    const QString folder = testenv::freshDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir::setCurrent(folder));
    const QString cwd = QDir::currentPath();
    for (const QString &arg : {QStringLiteral("DGSM=rec.vsg"), QStringLiteral("DUMP=sub/a.vpd")}) {
        received.clear();
        EXPECT_EQ(runStart({arg}), 0);
        pumpUntil([&] { return !received.empty(); }, 2000);
        ASSERT_EQ(received.size(), 1u) << arg.toStdString();
        // A relative path after the five-character prefix becomes cwd plus that path, in file-name
        // encoding, with a zero byte at the end.
        EXPECT_EQ(received[0], QFile::encodeName(arg.left(5) + cwd + QLatin1Char('/') + arg.mid(5)) + '\0');
    }
    ASSERT_TRUE(QDir::setCurrent(here));

    // The prefix check is case-sensitive, so Dump= is not handed over. Instead the start shows one
    // timed error dialog with only an OK button and opens no window.
    EXPECT_EQ(runStart({QStringLiteral("Dump=/tmp/a.vpd")}), 0);
    pumpFor(200);
    // The count is still one, the request left from the last loop pass, so nothing new arrived.
    EXPECT_EQ(received.size(), 1u);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok));
    EXPECT_TRUE(dialogs[0].timed);
    EXPECT_TRUE(steps.isEmpty());
    setInstanceRequestHandler(old);
}

} // namespace
