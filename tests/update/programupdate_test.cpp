// The program update's install, window-free: killed at each step in a child
// process, the program's path holds the whole old or the whole new program.
#include "tests/update/updatefixture.h"
#include "tests/support/loopbackhttp.h"
#include "tests/support/testenv.h"

#include "core/pumpwait.h"
#include "update/programupdate.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace sirmon;
using testenv::HttpBehaviour;
using testenv::HttpRoute;

namespace {

class InstallInterruption : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = testenv::freshDir(QStringLiteral("bin")) + QLatin1Char('/');
        program = bin + QStringLiteral("Sirmon");
        ASSERT_TRUE(testenv::writeProgram(program, v1));
        server.route("/up/Sirmon.exe", v2);
        server.route("/up/Sirmon.exe.sig", keys.sign(v2));
    }

    // Runs the child installer; its output (the outcome), empty when it was killed.
    QByteArray install(int killAtStep = -1)
    {
        QProcess child;
        child.start(QStringLiteral(UPDATE_CHILD_PATH),
                    {program, server.baseUrl() + QStringLiteral("/up"), keys.publicHex(), QString::number(killAtStep)});
        // The server answers from this process's event loop.
        EXPECT_TRUE(pumpUntil([&] { return child.state() == QProcess::NotRunning; }, 30000));
        if (child.exitStatus() != QProcess::NormalExit)
            return {};
        // The outcome is the child's last line; libraries may print before it.
        return child.readAllStandardOutput().trimmed().split('\n').last();
    }

    // The program's path holds a whole program that runs: "v1" or "v2".
    QByteArray whole()
    {
        QFile f(program);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes == v1 || bytes == v2);
        EXPECT_EQ(testenv::fileMode(program), 0755);
        return testenv::runProgram(program);
    }

    const QByteArray v1 = testenv::versionProgram("v1", "2.1.0.37");
    const QByteArray v2 = testenv::versionProgram("v2", "2.1.0.38");
    testenv::UpdateKeyPair keys;
    testenv::LoopbackHttpServer server;
    QString bin, program;
};

} // namespace

TEST_F(InstallInterruption, KilledAtAnyStepLeavesAWholeProgramAndTheNextRunSucceeds)
{
    struct Case { InstallStep step; const char *runs; };
    const Case cases[] = {
        {InstallStep::Downloading, "v1"},
        {InstallStep::Verified, "v1"},
        {InstallStep::Linked, "v1"},
        {InstallStep::Renamed, "v2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.step));
        ASSERT_TRUE(testenv::writeProgram(program, v1));
        EXPECT_EQ(install(int(c.step)), QByteArray());
        EXPECT_EQ(whole(), c.runs);
        EXPECT_EQ(install(), QByteArray::number(int(InstallOutcome::Installed)));
        EXPECT_EQ(whole(), "v2");
        EXPECT_EQ(testenv::runProgram(program + ".bak"), c.runs);
        EXPECT_FALSE(QFile::exists(program + ".new"));
    }
}

TEST_F(InstallInterruption, ServerClosingMidBodyInstallsNothing)
{
    server.route("/up/Sirmon.exe", HttpRoute{200, v2, HttpBehaviour::CloseAfter, v2.size() / 2});
    EXPECT_EQ(install(), QByteArray::number(int(InstallOutcome::DownloadFailed)));
    EXPECT_EQ(whole(), "v1");
    EXPECT_EQ(QDir(bin).entryList(QDir::Files), QStringList{"Sirmon"});
    // A body longer than announced is cut to the announced length: not what was signed.
    server.route("/up/Sirmon.exe", HttpRoute{200, v2, HttpBehaviour::LongerThanAnnounced, 10});
    EXPECT_EQ(install(), QByteArray::number(int(InstallOutcome::Refused)));
    EXPECT_EQ(whole(), "v1");
    server.route("/up/Sirmon.exe", v2);
    EXPECT_EQ(install(), QByteArray::number(int(InstallOutcome::Installed)));
    EXPECT_EQ(whole(), "v2");
}

TEST(UpdateLists, SerialsAndVersionAsTheFilesWriteThem)
{
    const QStringList serials = updateTextLines("111\r\n  123456 ; clinic A\r\n;123457\r\n1234567");
    EXPECT_TRUE(serialListed(serials, 123456));
    EXPECT_TRUE(serialListed(serials, 111));
    EXPECT_FALSE(serialListed(serials, 123457));
    EXPECT_FALSE(serialListed(serials, 12345));
    EXPECT_TRUE(serialListed(serials, 1234567));
    EXPECT_FALSE(serialListed(updateTextLines("1234567\n"), 123456));
    EXPECT_EQ(offeredVersion(updateTextLines("[Main]\r\nName=x\r\nversion =  2.1.0.38 \r\n")), QStringLiteral("2.1.0.38"));
    EXPECT_EQ(offeredVersion(updateTextLines("Versions=1\n")), QString());
}

TEST(UpdateVersions, InstalledOnlyWhenNewerByItsNumbers)
{
    // What the offer lets through by its character comparison must still be
    // newer field by field; a field that is no number never is.
    struct Case { const char *carried, *current; bool greater; };
    const Case cases[] = {
        {"2.1.0.9", "2.1.0.38", false},  {"2.1.0.38", "2.1.0.9", true},   {"2.1.0.39", "2.1.0.38", true},
        {"2.1.0.38", "2.1.0.38", false}, {"2.1.0.038", "2.1.0.38", false}, {"2.1.0.0100", "2.1.0.99", true},
        {"2.1.1", "2.1.0.5", true},      {"2.1.0", "2.1.0.0", false},      {"2.1.0.1", "2.1.0", true},
        {"2.1.0.9a", "2.1.0.8", false},  {"2.1..9", "2.1.0.8", false},     {"", "2.1.0.8", false},
        {"2.1.0.9", "x", false},         {"12345678901234567890.1", "12345678901234567889.9", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(versionNumbersGreater(QString::fromLatin1(c.carried), QString::fromLatin1(c.current)), c.greater)
            << c.carried << " against " << c.current;

    // The install's check, in the program's language: a text comparison alone
    // would let 2.1.0.9 pass over 2.1.0.38, the numbers do not.
    EXPECT_EQ(versionRefusalText(QStringLiteral("2.1.0.9"), {QStringLiteral("2.1.0.9"), QStringLiteral("2.1.0.38")}),
              QStringLiteral("a(z) 2.1.0.9 verzió nem újabb a futó 2.1.0.38 verziónál"));
    EXPECT_EQ(versionRefusalText(QStringLiteral("2.1.0.39"), {QStringLiteral("2.1.0.39"), QStringLiteral("2.1.0.38")}),
              QString());
}
