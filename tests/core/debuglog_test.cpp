#include "core/debuglog.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <thread>

using namespace sirmon;

namespace {

class DebugLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProgramDir = testenv::freshDir(QStringLiteral("log")) + QLatin1Char('/');
        LogLevel = 0;
        setDebugLogWriteFault({});
    }
    void TearDown() override
    {
        closeDebugLog();
        setDebugLogWriteFault({});
    }
    static QByteArray contents()
    {
        QFile f(debugLogPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_F(DebugLogTest, WritesTickTabTextCrLfUpToTheLevel)
{
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/vstlog[0-9]{12}\\.log$"))
                    .match(debugLogPath()).hasMatch()) << debugLogPath().toStdString();
    EXPECT_TRUE(debugLogPath().startsWith(ProgramDir));
    writeDebugLog(QStringLiteral("detail"), 1);
    EXPECT_TRUE(contents().isEmpty());
    writeDebugLog(QStringLiteral("abc"), 0);
    const QByteArray text = contents();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\tabc\\r\\n$"))
                    .match(QString::fromUtf8(text)).hasMatch()) << text.toStdString();
    LogLevel = 2;
    writeDebugLog(QStringLiteral("Ő level 2"), 2);
    EXPECT_TRUE(contents().endsWith("\tŐ level 2\r\n"));
}

TEST_F(DebugLogTest, OpeningEmptiesTheFileOfTheSameMinute)
{
    // The file's name holds the minute: a minute that turns between the two
    // opens takes another attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        openDebugLog();
        const QString first = debugLogPath();
        writeDebugLog(QStringLiteral("first start"));
        closeDebugLog();
        openDebugLog();
        if (debugLogPath() == first) {
            EXPECT_TRUE(contents().isEmpty());
            return;
        }
        closeDebugLog();
    }
    FAIL() << "the minute turned at every attempt";
}

TEST_F(DebugLogTest, TwoThreadsWriteWholeLines)
{
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    auto writer = [](char tag) {
        for (int i = 0; i < 10000; ++i)
            writeDebugLog(QStringLiteral("%1-%2").arg(QLatin1Char(tag)).arg(i));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    closeDebugLog();
    const QList<QByteArray> lines = contents().split('\n');
    ASSERT_EQ(lines.size(), 20001);   // the last piece after the final LF is empty
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression whole(QStringLiteral("^[0-9]+\\t[ab]-[0-9]+\\r$"));
    int nextA = 0, nextB = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        ASSERT_TRUE(whole.match(line).hasMatch()) << "line " << i << ": " << line.toStdString();
        // Each thread's lines keep their order.
        const QString tail = line.section(QLatin1Char('\t'), 1).chopped(1);
        int &next = tail.startsWith(QLatin1Char('a')) ? nextA : nextB;
        EXPECT_EQ(tail.mid(2).toInt(), next);
        ++next;
    }
}

TEST_F(DebugLogTest, FailedWriteClosesTheLogWithoutThrowing)
{
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    writeDebugLog(QStringLiteral("before"));
    setDebugLogWriteFault([] { return true; });
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("lost")));
    EXPECT_FALSE(LogOpen);
    setDebugLogWriteFault({});
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("after")));
    EXPECT_TRUE(contents().endsWith("\tbefore\r\n"));
    EXPECT_NO_THROW(closeDebugLog());
    EXPECT_NO_THROW(closeDebugLog());
}

TEST_F(DebugLogTest, FullDiskClosesTheLog)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // The log's name holds the minute: point this minute's and the next one's
    // names at a device that fails every write with "no space left".
    const QDateTime now = QDateTime::currentDateTime();
    for (int m = 0; m < 2; ++m)
        QFile::link(QStringLiteral("/dev/full"),
                    ProgramDir + QStringLiteral("vstlog")
                        + now.addSecs(60 * m).toString(QStringLiteral("yyyyMMddhhmm"))
                        + QStringLiteral(".log"));
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("disk full")));
    EXPECT_FALSE(LogOpen);
}

TEST_F(DebugLogTest, UnwritableFolderLeavesTheLogClosed)
{
    ProgramDir = testenv::freshDir(QStringLiteral("log")) + QStringLiteral("/missing/");
    EXPECT_NO_THROW(openDebugLog());
    EXPECT_FALSE(LogOpen);
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("nothing")));
}

} // namespace
