/*
 * Exercises the debug log through its free functions. SetUp points the global ProgramDir at a
 * fresh folder, sets LogLevel to 0 and clears any write fault. Each test opens the log with
 * openDebugLog, writes with writeDebugLog and reads the file back through debugLogPath, and
 * TearDown closes it. The global LogOpen tells whether the log is open, and a failed write or an
 * unusable folder must clear it without throwing. setDebugLogWriteFault injects write failures and
 * is cleared both before and after each test, so a fault set in one test never reaches the next.
 */
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace sirmon;

namespace {

class DebugLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trailing slash matters: log names are built as ProgramDir followed by "vstlog…", and
        // the tests check that debugLogPath() starts with ProgramDir.
        ProgramDir = testenv::freshDir(QStringLiteral("log")) + QLatin1Char('/');
        // With level 0 only messages of level 0 are written. A message of a higher level is
        // dropped until a test raises LogLevel to at least that level.
        LogLevel = 0;
        setDebugLogWriteFault({});
    }
    void TearDown() override
    {
        // Closing here runs even when an ASSERT ended the test early, so no open log carries over
        // into the next test's folder.
        closeDebugLog();
        setDebugLogWriteFault({});
    }
    // Reads the whole current log file. The open is checked with EXPECT, so a missing file fails
    // the test but still returns an empty array.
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
    // The name is "vstlog", twelve digits and ".log", placed directly in ProgramDir.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/vstlog[0-9]{12}\\.log$"))
                    .match(debugLogPath()).hasMatch()) << debugLogPath().toStdString();
    EXPECT_TRUE(debugLogPath().startsWith(ProgramDir));
    // Level 1 is above LogLevel 0, so nothing reaches the file.
    writeDebugLog(QStringLiteral("detail"), 1);
    EXPECT_TRUE(contents().isEmpty());
    writeDebugLog(QStringLiteral("abc"), 0);
    const QByteArray text = contents();
    // A line is a run of tick digits, a tab, the text and CRLF. Only the digits are checked, not
    // the tick's value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\tabc\\r\\n$"))
                    .match(QString::fromUtf8(text)).hasMatch()) << text.toStdString();
    LogLevel = 2;
    // Non-ASCII text must come out as UTF-8 bytes, because the expected suffix is a UTF-8 literal.
    writeDebugLog(QStringLiteral("Ő level 2"), 2);
    EXPECT_TRUE(contents().endsWith("\tŐ level 2\r\n"));
}

TEST_F(DebugLogTest, OpeningEmptiesTheFileOfTheSameMinute)
{
    // The file's name holds the minute: a minute that turns between the two
    // opens takes another attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // If the path is the same after the close and reopen, the second open must have emptied
        // the file rather than appended to it.
        openDebugLog();
        const QString first = debugLogPath();
        writeDebugLog(QStringLiteral("first start"));
        closeDebugLog();
        openDebugLog();
        if (debugLogPath() == first) {
            EXPECT_TRUE(contents().isEmpty());
            return;
        }
        // Closes before retrying, so the loop never opens the log twice without a close in
        // between.
        closeDebugLog();
    }
    FAIL() << "the minute turned at every attempt";
}

TEST_F(DebugLogTest, TwoThreadsWriteWholeLines)
{
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    // Each thread writes 10,000 numbered lines at the default level, tagged 'a' or 'b'.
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
    // 20,000 lines, each ending in LF, split into 20,001 pieces.
    ASSERT_EQ(lines.size(), 20001);   // the last piece after the final LF is empty
    EXPECT_TRUE(lines.last().isEmpty());
    // A whole line has exactly one tick, one tab, one tag with its number, and the CR left over
    // from splitting on LF. Fragments of the two threads run together would fail this pattern.
    const QRegularExpression whole(QStringLiteral("^[0-9]+\\t[ab]-[0-9]+\\r$"));
    int nextA = 0, nextB = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        ASSERT_TRUE(whole.match(line).hasMatch()) << "line " << i << ": " << line.toStdString();
        // Each thread's lines keep their order.
        const QString tail = line.section(QLatin1Char('\t'), 1).chopped(1);
        int &next = tail.startsWith(QLatin1Char('a')) ? nextA : nextB;
        // The tail, for example "a-17", is what remains after dropping the tick and the CR. mid(2)
        // gives 17, which must equal that thread's next expected index.
        EXPECT_EQ(tail.mid(2).toInt(), next);
        ++next;
    }
}

TEST_F(DebugLogTest, FailedWriteClosesTheLogWithoutThrowing)
{
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    writeDebugLog(QStringLiteral("before"));
    // A fault hook that returns true makes the next write fail as a device error would.
    setDebugLogWriteFault([] { return true; });
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("lost")));
    // One failed write is enough to close the log.
    EXPECT_FALSE(LogOpen);
    setDebugLogWriteFault({});
    // Writing to a closed log does nothing, so "after" never appears and the file still ends with
    // "before".
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("after")));
    EXPECT_TRUE(contents().endsWith("\tbefore\r\n"));
    EXPECT_NO_THROW(closeDebugLog());
    // A second close of an already closed log must be harmless as well.
    EXPECT_NO_THROW(closeDebugLog());
}

TEST_F(DebugLogTest, FullDiskClosesTheLog)
{
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    // Writes past a file-size limit fail as they do on a full disk.
    struct rlimit old{};
    // Saves the current limit so it can be restored. Only rlim_cur is lowered and rlim_max stays
    // as it was, so no privilege is needed.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tight = old;
    // The "disk full" line alone, with its tab and CRLF, is longer than 8 bytes, so the write
    // crosses the limit.
    tight.rlim_cur = 8;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("disk full")));
    // The limit and the signal disposition are restored before LogOpen is checked, so later tests
    // write normally.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(LogOpen);
}

// The log's name is known in advance: a link planted there, to a file of the
// user's or to one not there yet, is replaced by the log, never written
// through.
TEST_F(DebugLogTest, APlantedLinkIsReplacedNeverFollowed)
{
    const QString elsewhere = testenv::freshDir(QStringLiteral("elsewhere")) + QLatin1Char('/');
    struct Case { const char *what; const char *target; const char *before; };
    // In one case the link points at an existing file whose bytes must survive. In the other it
    // points at a path that must not be created.
    for (const Case &c : {Case{"a file of the user's", "notes.txt", "the user's own"}, Case{"no file yet", "new.txt", nullptr}}) {
        SCOPED_TRACE(c.what);
        const QString target = elsewhere + QLatin1String(c.target);
        if (c.before) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        // This minute's and the next one's names: the minute may turn meanwhile.
        const QDateTime now = QDateTime::currentDateTime();
        // Links are planted under both this minute's and the next minute's name, so whichever
        // minute openDebugLog sees, its name is already a link.
        for (int m = 0; m < 2; ++m) {
            const QString name = ProgramDir + QStringLiteral("vstlog")
                                 + now.addSecs(60 * m).toString(QStringLiteral("yyyyMMddhhmm")) + QStringLiteral(".log");
            // Any earlier entry of that name is removed first, since QFile::link does not
            // overwrite an existing one.
            QFile::remove(name);
            ASSERT_TRUE(QFile::link(target, name));
        }
        openDebugLog();
        ASSERT_TRUE(LogOpen);
        writeDebugLog(QStringLiteral("logged"));
        closeDebugLog();
        // After writing, the log path is a plain file and no longer the planted link.
        EXPECT_FALSE(QFileInfo(debugLogPath()).isSymLink());
        EXPECT_TRUE(contents().endsWith("\tlogged\r\n")) << contents().toStdString();
        // The link's target is untouched: it keeps its old bytes, or it still does not exist.
        if (c.before)
            EXPECT_EQ(testenv::fileBytes(target), QByteArray(c.before));
        else
            EXPECT_FALSE(QFileInfo::exists(target));
    }
}

TEST_F(DebugLogTest, UnwritableFolderLeavesTheLogClosed)
{
    // The "missing" subfolder does not exist, so the log cannot be created there.
    ProgramDir = testenv::freshDir(QStringLiteral("log")) + QStringLiteral("/missing/");
    EXPECT_NO_THROW(openDebugLog());
    EXPECT_FALSE(LogOpen);
    // With LogOpen false the write is dropped without an error.
    EXPECT_NO_THROW(writeDebugLog(QStringLiteral("nothing")));
}

} // namespace
