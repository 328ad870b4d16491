// The program update through the real main window against a loopback update
// folder: which versions are offered, the signed install, its refusals and
// time limits.
#include "mainwindowfixture.h"
#include "tests/update/updatefixture.h"
#include "tests/support/loopbackhttp.h"
#include "tests/support/windowsystem.h"
#include "tests/support/waitedtimes.h"

#include "core/closesignals.h"
#include "core/dialogs.h"
#include "core/gdtrequest.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/startup.h"
#include "core/texttables.h"
#include "core/ui/versionview.h"
#include "core/versioninfo.h"
#include "mainwin/ui/progressdialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace sirmon;
using testenv::HttpBehaviour;
using testenv::HttpRoute;

namespace {

ProgramVersionInfo runningVersion(int major, int minor, int release, int build)
{
    ProgramVersionInfo v;
    v.major = major, v.minor = minor, v.release = release, v.build = build;
    return v;
}

} // namespace

class ProgramUpdateTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        setProgramVersionInfo(runningVersion(2, 1, 0, 37));
        writeIni();
        bin = testenv::freshDir(QStringLiteral("bin")) + QLatin1Char('/');
        ASSERT_TRUE(testenv::writeProgram(bin + QStringLiteral("Sirmon"), v1));
        makeForm({});
        ProgramUpdateUrl = server.baseUrl() + QStringLiteral("/up");
        UpdateForAll = false;
        BTSerial = 123456;
        UpdateKey = keys.publicHex();
        serve("2.1.0.38", v2);
    }

    void TearDown() override
    {
        setProgramVersionInfo(std::nullopt);
        ProgramUpdateUrl = BuiltInUpdateUrl;
        UpdateForAll = false;
        UpdateKey.clear();
        MainWindowDbTest::TearDown();
    }

    // The update folder offers `version` with `program`, signed with the test key.
    void serve(const QByteArray &version, const QByteArray &program, const QByteArray &serials = "  123456 ; clinic A\r\n")
    {
        server.route("/up/Info2.iNi", serials);
        server.route("/up/Info.iNi", "[Main]\r\nVersion=" + version + "\r\n");
        server.route("/up/Sirmon.exe", program);
        server.route("/up/Sirmon.exe.sig", keys.sign(program));
    }

    // The window as a start with `arguments` has it.
    void makeForm(const QStringList &arguments)
    {
        form.reset();
        MainWindowSeams seams;
        seams.programFile = bin + QStringLiteral("Sirmon");
        form = std::make_unique<TestMainWindow>(arguments, seams);
        ASSERT_TRUE(form->databaseOpened());
    }

    // The folder's program file is `bytes`, signed with the test key.
    void serveSigned(const QByteArray &bytes)
    {
        server.route("/up/Sirmon.exe", bytes);
        server.route("/up/Sirmon.exe.sig", keys.sign(bytes));
    }

    QString program() const { return form->programFilePath(); }
    QStringList folder() const { return QDir(bin).entryList(QDir::Files, QDir::Name); }
    QStringList messages() const
    {
        QStringList out;
        for (const DialogRequest &d : dialogs)
            out << d.text;
        return out;
    }

    const QByteArray v1 = testenv::versionProgram("v1", "2.1.0.37");
    const QByteArray v2 = testenv::versionProgram("v2", "2.1.0.38");
    testenv::UpdateKeyPair keys;
    testenv::LoopbackHttpServer server;
    QString bin;
};

TEST(UpdateVersions, OfferedOnlyWhenTheLastPartIsGreaterAsTextAndByNumber)
{
    struct Case { const char *offered, *current; bool asked; };
    const Case cases[] = {
        {"2.5.13", "2.5.12", true},  {"2.6.1", "2.5.12", false},      {"2.5.10", "2.5.9", false},
        {"3", "2", false},           {"2.1.0.38", "2.1.0.37", true},  {"2.1.0.37", "2.1.0.37", false},
        {"2.1.0.36", "2.1.0.37", false}, {"", "2.1.0.37", false},
        // Greater as text only: an older build is never offered.
        {"2.1.0.9", "2.1.0.38", false},  {"2.1.0.9b", "2.1.0.9a", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(versionOffered(QString::fromLatin1(c.offered), QString::fromLatin1(c.current)), c.asked)
            << c.offered << " against " << c.current;
}

TEST_F(ProgramUpdateTest, OfferedToListedRecordersOrEveryoneAndComparedWithTheVersionLabel)
{
    TestMainWindow &f = *form;
    EXPECT_EQ(f.versionView->infoText(), QStringLiteral("2.1.0.37"));
    EXPECT_TRUE(f.versionView->isHidden());

    struct Case { qint32 serial; bool forAll; QByteArray offered; bool infoAsked; bool asked; };
    const Case cases[] = {
        {123456, false, "2.1.0.38", true, true},     // listed, with a comment after ';'
        {1234567, false, "2.1.0.38", false, false},  // not listed: the version is never asked for
        {1234567, true, "2.1.0.38", true, true},     // everyone may update
        {123456, false, "2.1.1.0", true, false},     // more than the last part differs
        {123456, false, "2.1.0.37", true, false},    // the same version
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial);
        SCOPED_TRACE(c.offered.constData());
        serve(c.offered, v2);
        BTSerial = c.serial;
        UpdateForAll = c.forAll;
        dialogs.clear();
        answers = {DialogResult::No};
        const qsizetype before = server.requests().size();
        f.checkProgramUpdate();
        QList<QByteArray> asked;
        for (qsizetype i = before; i < server.requests().size(); ++i)
            asked << server.requests()[i].path;
        QList<QByteArray> expected{"/up/Info2.iNi"};
        if (c.infoAsked)
            expected << "/up/Info.iNi";
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(messages(), c.asked ? QStringList{MessageTable[MessageId::OfferUpdate]} : QStringList{});
        EXPECT_EQ(testenv::runProgram(program()), "v1");
    }
    // The program's own headers, and no cookie.
    const testenv::HttpRequestSeen &r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.value("user-agent"), "Vistu");
    EXPECT_FALSE(r.headers.contains("cookie"));
}

TEST_F(ProgramUpdateTest, ChannelWordSendsTheRequestsToTheAlternativeFolder)
{
    IniFile(prog + QStringLiteral("ekg_2.ini")).writeString(QStringLiteral("Main"), QStringLiteral("UP"), QStringLiteral("FA"));
    ProgramUpdateUrl = BuiltInUpdateUrl;
    UpdateForAll = false;
    readEarlySettings();
    EXPECT_EQ(ProgramUpdateUrl, AlternativeUpdateUrl);
    EXPECT_TRUE(UpdateForAll);
    // The placeholder host is reached through the loopback server as a proxy,
    // which sees the whole address asked for.
    form->httpClient->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
    server.route(AlternativeUpdateUrl.toLatin1() + "/Info2.iNi", "999\r\n");
    BTSerial = 1;
    form->checkProgramUpdate();
    ASSERT_GE(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, AlternativeUpdateUrl.toLatin1() + "/Info2.iNi");
    EXPECT_EQ(server.requests()[1].path, AlternativeUpdateUrl.toLatin1() + "/Info.iNi");
}

TEST_F(ProgramUpdateTest, SignedProgramIsInstalledAndTheWindowRestartsIt)
{
    TestMainWindow &f = *form;
    answers = {DialogResult::Yes, DialogResult::Ok};
    f.checkProgramUpdate();
    EXPECT_EQ(messages(), (QStringList{MessageTable[MessageId::OfferUpdate], MessageTable[MessageId::UpdateInstalled]}));
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].type, DialogType::Information);
    EXPECT_EQ(testenv::runProgram(program()), "v2");
    EXPECT_EQ(testenv::runProgram(program() + ".bak"), "v1");
    EXPECT_EQ(testenv::fileMode(program()), 0755);
    EXPECT_EQ(folder(), (QStringList{"Sirmon", "Sirmon.bak"}));
    EXPECT_TRUE(UpdateInstalled);
    EXPECT_TRUE(UpdateRestart);
    EXPECT_EQ(f.closeRequests, 1);
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/up/Info2.iNi", "/up/Info.iNi", "/up/Sirmon.exe", "/up/Sirmon.exe.sig"}));

    // The close lets the window go at once, writes the restart and leaves
    // the new file to the program's end.
    f.closeForReal = true;
    f.MainWindow::closeMainWindow();
    EXPECT_EQ(IniFile(prog + QStringLiteral("ekg_2.ini")).readString(QStringLiteral("Main"), QStringLiteral("UpdateRestart"), {}),
              QStringLiteral("1"));
    ASSERT_TRUE(f.restartAfterEnd());
    EXPECT_EQ(f.restartAfterEnd()->program, program());
}

// The session ends the program while "update installed" is up: the new
// program is in place, so this one's end still starts it.
TEST_F(ProgramUpdateTest, ACloseSignalWhileTheInstalledNoticeIsUpStillStartsTheNewProgram)
{
    TestMainWindow &f = *form;
    f.closeForReal = true;
    ASSERT_TRUE(installCloseSignals([&f] { f.closeOnSignal(); }));
    setDialogHandler([&](const DialogRequest &r) {
        dialogs.push_back(r);
        if (r.text != MessageTable[MessageId::UpdateInstalled])
            return int(DialogResult::Yes);
        // The notice's own loop handles the signal while it is up.
        ::kill(::getpid(), SIGTERM);
        EXPECT_TRUE(pumpUntil([&f] { return f.closed(); }, 10000)) << "the signal never closed the window";
        return int(DialogResult::Ok);
    });
    f.checkProgramUpdate();
    removeCloseSignals();
    resumeWaits();
    EXPECT_EQ(messages(), (QStringList{MessageTable[MessageId::OfferUpdate], MessageTable[MessageId::UpdateInstalled]}));
    EXPECT_EQ(testenv::runProgram(program()), "v2");
    ASSERT_TRUE(f.restartAfterEnd()) << "the installed program would not be started";
    EXPECT_EQ(f.restartAfterEnd()->program, program());
    EXPECT_EQ(IniFile(prog + QStringLiteral("ekg_2.ini")).readString(QStringLiteral("Main"), QStringLiteral("UpdateRestart"), {}),
              QStringLiteral("1"));
}

TEST_F(ProgramUpdateTest, UpdateAtStartLeavesTheCommandLineToTheRestartedProgram)
{
    // A practice system's GDT start; its folder holds no request, so serving
    // it tells so (and closes the window).
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "update installed" : "no update");
        serve(installed ? "2.1.0.38" : "2.1.0.37", v2);
        makeForm({QStringLiteral("GDT")});
        // After the window read its settings.
        GDTDir = testenv::freshDir(QStringLiteral("gdt"));
        UpdateEnabled = true;
        UpdateKey = keys.publicHex();
        BTSerial = 123456;
        ReadOnlyMode = true;  // no recorder connect at this start
        dialogs.clear();
        answers = {DialogResult::Yes, DialogResult::Ok};
        form->finishStartup();
        if (installed) {
            // Served by the restarted program, not by this one as well.
            EXPECT_EQ(messages(), (QStringList{MessageTable[MessageId::OfferUpdate], MessageTable[MessageId::UpdateInstalled]}))
                << messages().join(QLatin1Char('|')).toStdString();
            form->closeForReal = true;
            form->MainWindow::closeMainWindow();
            ASSERT_TRUE(form->restartAfterEnd());
            EXPECT_EQ(form->restartAfterEnd()->program, program());
            EXPECT_EQ(form->restartAfterEnd()->arguments, QStringList{QStringLiteral("GDT")});
        } else {
            // Asked, nothing newer offered: the request is served here.
            EXPECT_EQ(server.paths().last(), "/up/Info.iNi");
            EXPECT_EQ(messages(), QStringList{MessageTable[MessageId::GdtFolderMissing]});
        }
    }
    UpdateEnabled = false;
    ReadOnlyMode = false;
}

// The start's update check waits for a server that says nothing, under its
// busy window. A close from the window system (the title bar's close, Alt+F4)
// ends it at once and serves nothing: the practice system's request stays for
// the next start (no patient made, no answer written). The busy window's
// cancel ends only the check: the start goes on and serves the request.
TEST_F(ProgramUpdateTest, TheStartsUpdateCheckEndsAtOnceOnACloseOrOnItsCancel)
{
    struct Case { const char *way; bool closes; };
    for (const Case &c : {Case{"the window system's close", true}, Case{"the busy window's cancel", false}}) {
        SCOPED_TRACE(c.way);
        makeForm({QStringLiteral("GDT")});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Its own limits far off: only the close or the cancel ends the wait soon.
        form->updateLimits.idleMs = 60000;
        form->updateLimits.smallFileTotalMs = 60000;
        GDTDir = testenv::freshDir(QStringLiteral("gdt"));
        const QString request = GDTDir + QStringLiteral("/vstedv.GDT");
        {
            QFile f(request);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("01380006302\r\n014810000083\r\n01330004711\r\n0133101Kiss\r\n0133102Anna\r\n017310301021950\r\n");
        }
        UpdateEnabled = true;
        UpdateKey = keys.publicHex();
        BTSerial = 123456;
        ReadOnlyMode = true;  // no recorder connect at this start
        server.route("/up/Info2.iNi", HttpRoute{200, "123456\r\n", HttpBehaviour::SilentAfterAccept});
        const qsizetype asked = server.requests().size();
        QString shown;
        UploadProgressDialog &busy = form->uploadProgressDialog();
        dialogs.clear();
        bool busyOverTheNotice = false;
        setDialogHandler([&](const DialogRequest &r) {
            dialogs.push_back(r);
            busyOverTheNotice = busyOverTheNotice || busy.isVisible();
            return firstButtonResult(r.buttons);
        });
        bool acted = false;
        QTimer actor;
        actor.setInterval(20);
        QObject::connect(&actor, &QTimer::timeout, [&] {
            // Once the busy window is up and the server has the request.
            if (acted || !busy.isVisible() || server.requests().size() <= asked)
                return;
            acted = true;
            shown = busy.textLabel->text();
            if (c.closes)
                testenv::windowSystemClose(form.get());
            else
                testenv::windowSystemClick(busy.cancelButton);
        });
        actor.start();
        QElapsedTimer t;
        t.start();
        form->finishStartup();
        actor.stop();
        EXPECT_TRUE(acted) << "the busy window never showed while the check waited";
        EXPECT_EQ(shown, QStringLiteral("Programfrissítés keresése..."));
        EXPECT_LT(t.elapsed(), 30000) << "the check sat out its own limit";
        EXPECT_FALSE(busy.isVisible());
        EXPECT_FALSE(busyOverTheNotice) << "the busy window, on top, hid what the close said";
        EXPECT_EQ(form->closed(), c.closes);
        EXPECT_TRUE(ProgramStarted);
        if (c.closes) {
            EXPECT_TRUE(QFile::exists(request));
            EXPECT_FALSE(QFile::exists(GDTDir + QStringLiteral("/edvvst.gdt")));
            EXPECT_EQ(value(QStringLiteral("select count(*) from patient where gdt_id = '4711'")), QStringLiteral("0"));
            // Only the close's own notice; nothing of the request.
            EXPECT_EQ(messages(), QStringList{MessageTable[MessageId::CheckRecorderSwitchOff]})
                << messages().join(QLatin1Char('|')).toStdString();
        } else {
            // Served: read, deleted and answered (read-only here, so refused).
            EXPECT_FALSE(QFile::exists(request));
            EXPECT_EQ(messages(), QStringList{MessageTable[MessageId::GdtDatabaseReadOnly]})
                << messages().join(QLatin1Char('|')).toStdString();
        }
        UpdateEnabled = false;
        ReadOnlyMode = false;
    }
}

TEST_F(ProgramUpdateTest, UnsignedOrDamagedProgramIsRefusedAndTheOldOneStays)
{
    TestMainWindow &f = *form;
    testenv::UpdateKeyPair other;
    QByteArray changed = v2;
    changed[100] = changed[100] ^ 1;
    // The reason in the message's own language.
    const QString refused = QStringLiteral("Hiba a program frissítése során, régi verzió megtartva.\n");
    const QString missing = refused + QStringLiteral("hiányzik a program aláírása");
    const QString mismatch = refused + QStringLiteral("a program aláírása nem egyezik");
    struct Case { const char *name; std::function<void()> arrange; QString message; };
    const std::vector<Case> cases = {
        {"signature missing", [&] { server.route("/up/Sirmon.exe.sig", HttpRoute{404, "no"}); }, missing},
        {"signature too short", [&] { server.route("/up/Sirmon.exe.sig", keys.sign(v2).left(63)); }, missing},
        {"another key", [&] { server.route("/up/Sirmon.exe.sig", other.sign(v2)); }, mismatch},
        {"one byte changed", [&] { server.route("/up/Sirmon.exe", changed); }, mismatch},
        {"body cut short", [&] { server.route("/up/Sirmon.exe", v2.left(v2.size() / 2)); }, mismatch},
        // Signed, but not the offered newer version: an older build offered
        // as newer, one naming another version, one naming none.
        {"older signed build", [&] { serveSigned(testenv::versionProgram("v0", "2.1.0.36")); },
         refused + QStringLiteral("a letöltött program 2.1.0.36 verziójú, nem a felajánlott 2.1.0.38")},
        {"the running build", [&] { serveSigned(v1); },
         refused + QStringLiteral("a letöltött program 2.1.0.37 verziójú, nem a felajánlott 2.1.0.38")},
        {"another newer build", [&] { serveSigned(testenv::versionProgram("v3", "2.1.0.39")); },
         refused + QStringLiteral("a letöltött program 2.1.0.39 verziójú, nem a felajánlott 2.1.0.38")},
        {"no version mark", [&] { serveSigned("#!/bin/sh\necho v9\n"); },
         refused + QStringLiteral("a letöltött program nem nevezi meg a verzióját")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve("2.1.0.38", v2);
        UpdateKey = keys.publicHex();
        c.arrange();
        dialogs.clear();
        answers = {DialogResult::Yes, DialogResult::Ok};
        f.checkProgramUpdate();
        EXPECT_EQ(messages(), (QStringList{MessageTable[MessageId::OfferUpdate], c.message}));
        EXPECT_EQ(testenv::runProgram(program()), "v1");
        QFile p(program());
        ASSERT_TRUE(p.open(QIODevice::ReadOnly));
        EXPECT_EQ(p.readAll(), v1);
        EXPECT_EQ(folder(), QStringList{"Sirmon"});
        EXPECT_FALSE(UpdateInstalled);
        EXPECT_EQ(f.closeRequests, 0);
    }

    // No program file on the server: nothing installed, nothing said.
    serve("2.1.0.38", v2);
    UpdateKey = keys.publicHex();
    server.route("/up/Sirmon.exe", HttpRoute{404, "no"});
    dialogs.clear();
    answers = {DialogResult::Yes};
    f.checkProgramUpdate();
    EXPECT_EQ(messages(), QStringList{MessageTable[MessageId::OfferUpdate]});
    EXPECT_EQ(folder(), QStringList{"Sirmon"});
    EXPECT_EQ(testenv::runProgram(program()), "v1");
}

TEST_F(ProgramUpdateTest, AnOlderBuildWhoseNumberSortsHigherAsTextIsNotOffered)
{
    // Running 2.1.0.38; the folder offers a signed 2.1.0.9, which a character
    // comparison alone takes for newer.
    setProgramVersionInfo(runningVersion(2, 1, 0, 38));
    makeForm({});
    UpdateKey = keys.publicHex();
    BTSerial = 123456;
    serve("2.1.0.9", testenv::versionProgram("v9", "2.1.0.9"));
    answers = {DialogResult::Yes, DialogResult::Ok};
    form->checkProgramUpdate();
    EXPECT_EQ(messages(), QStringList{});
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/up/Info2.iNi", "/up/Info.iNi"}));
    EXPECT_EQ(testenv::runProgram(program()), "v1");
    EXPECT_EQ(folder(), QStringList{"Sirmon"});
    EXPECT_FALSE(UpdateInstalled);
}

TEST_F(ProgramUpdateTest, WithoutAKeyNothingIsLookedForOrAsked)
{
    for (const QString &key : {QString(), keys.publicHex().left(62) + QStringLiteral("zz")}) {
        SCOPED_TRACE(key.toStdString());
        UpdateKey = key;
        dialogs.clear();
        answers = {DialogResult::Yes, DialogResult::Ok};
        form->checkProgramUpdate();
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(testenv::runProgram(program()), "v1");
    }
}

TEST(UpdateVersionMark, ReadFromTheProgramFile)
{
    struct Case { QByteArray bytes; const char *version; };
    const Case cases[] = {
        {testenv::versionProgram("v2", "2.1.0.38"), "2.1.0.38"},
        // The prefix alone (the reading code's own text) is no mark; the next one counts.
        {QByteArray("x@(#)Sirmon version \0y@(#)Sirmon version 3.0.1.2\0@(#)Sirmon version 4.0.0.0", 75), "3.0.1.2"},
        {QByteArray("@(#)Sirmon version 2.1.0.4"), "2.1.0.4"},
        {QByteArray("@(#)Sirmon version x2.1"), ""},
        {QByteArray("no mark"), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(programFileVersion(reinterpret_cast<const uchar *>(c.bytes.constData()), c.bytes.size()),
                  QLatin1String(c.version))
            << c.bytes.left(40).constData();
}

TEST_F(ProgramUpdateTest, FailedRenameKeepsTheOldProgramAndItsBackup)
{
    form->installSeams.rename = [](const QString &, const QString &) { return false; };
    answers = {DialogResult::Yes, DialogResult::Ok};
    form->checkProgramUpdate();
    EXPECT_EQ(messages(), (QStringList{MessageTable[MessageId::OfferUpdate], MessageTable[MessageId::UpdateFailed]}));
    EXPECT_EQ(testenv::runProgram(program()), "v1");
    QFile bak(program() + ".bak");
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), v1);
    EXPECT_EQ(folder(), (QStringList{"Sirmon", "Sirmon.bak"}));
    EXPECT_FALSE(UpdateInstalled);
    EXPECT_EQ(form->closeRequests, 0);
}

// The program file is the long download: the busy window shows how far it
// got and its cancel ends it; a server that drips is ended by the total
// deadline even when nobody cancels. Either way the old program stays and
// nothing is said.
TEST_F(ProgramUpdateTest, ProgramDownloadShowsProgressAndEndsOnCancelOrDeadline)
{
    TestMainWindow &f = *form;
    f.updateLimits.programTotalMs = 2000;
    server.route("/up/Sirmon.exe", HttpRoute{200, {}, HttpBehaviour::Trickle, 0, 5});
    struct Case { const char *name; bool cancel; int atLeastMs; };
    for (const Case &c : {Case{"cancelled", true, 0}, Case{"dripping past the deadline", false, 2000}}) {
        SCOPED_TRACE(c.name);
        QStringList labels;
        UploadProgressDialog &busy = f.uploadProgressDialog();
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            if (!busy.isVisible() || !busy.textLabel->text().startsWith(QStringLiteral("Letöltés")))
                return;
            labels << busy.textLabel->text();
            if (c.cancel && labels.size() == 3)
                testenv::windowSystemClick(busy.cancelButton);
        });
        sample.start(150);
        dialogs.clear();
        answers = {DialogResult::Yes};
        QElapsedTimer t;
        t.start();
        f.checkProgramUpdate();
        EXPECT_LT(t.elapsed(), c.cancel ? 1500 : 4000);
        EXPECT_GE(t.elapsed(), c.atLeastMs);
        ASSERT_GE(labels.size(), 2) << "no progress shown";
        EXPECT_NE(labels.last(), labels.first()) << labels.join('|').toStdString();
        EXPECT_TRUE(labels.last().startsWith(QStringLiteral("Letöltés... "))) << labels.last().toStdString();
        EXPECT_EQ(messages(), QStringList{MessageTable[MessageId::OfferUpdate]});
        EXPECT_EQ(folder(), QStringList{"Sirmon"});
        EXPECT_EQ(testenv::runProgram(program()), "v1");
    }
}

TEST_F(ProgramUpdateTest, UnansweringServerEndsTheStartStepWithinItsLimits)
{
    // Limits far enough apart that a busy machine's lateness cannot make the
    // one pass for the other.
    form->updateLimits.idleMs = 1500;
    form->updateLimits.smallFileTotalMs = 5000;
    UpdateEnabled = true;
    ReadOnlyMode = true;  // no recorder connect at this start
    struct Case { const char *name; HttpRoute route; int limitMs; };
    const Case cases[] = {
        {"silent after accept", HttpRoute{200, "123456\r\n", HttpBehaviour::SilentAfterAccept}, 1500},
        {"stall after the headers", HttpRoute{200, "123456\r\n", HttpBehaviour::StallAfter, 0}, 1500},
        {"endless trickle", HttpRoute{200, {}, HttpBehaviour::Trickle, 0, 100}, 5000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/up/Info2.iNi", c.route);
        ProgramStarted = false;
        dialogs.clear();
        QElapsedTimer t;
        t.start();
        form->finishStartup();
        EXPECT_LT(t.elapsed(), c.limitMs + testtiming::SchedulingSlackMs);
        EXPECT_GE(t.elapsed(), c.limitMs - 50);
        EXPECT_TRUE(ProgramStarted);
        EXPECT_TRUE(dialogs.empty());
        // On a starved machine the limit may pass before the server has read
        // the request: a failure that says so, not a read past an empty list.
        const QList<QByteArray> paths = server.paths();
        ASSERT_FALSE(paths.isEmpty()) << "the server never read the request";
        EXPECT_EQ(paths.last(), "/up/Info2.iNi");
    }
    UpdateEnabled = false;
    ReadOnlyMode = false;
}
