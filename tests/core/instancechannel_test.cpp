/*
 * Tests the single-instance channel. The first instance takes a lock file and listens on a local
 * socket. A later start fails to take the lock and sends its argument as a frame. The running
 * instance checks each frame, calls the activate handler and then the request handler, and logs
 * and drops malformed frames. Frames are a little-endian id and length followed by a
 * zero-terminated payload. Each test points XDG_RUNTIME_DIR at a new folder so lock and socket
 * paths are its own. The fixture records every request, restores the previous handlers afterwards,
 * and some tests exercise the fallback folder and stale locks.
 */
#include "core/debuglog.h"
#include "core/globals.h"
#include "core/instancechannel.h"
#include "core/pumpwait.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>

using namespace sirmon;

namespace {

const QString kTitle = QStringLiteral("Vistu ECG system. Tavrix Ltd");

class InstanceChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", testenv::freshDir(QStringLiteral("run")).toLocal8Bit());
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        openDebugLog();
        // Each setter returns the handler it replaces, which TearDown puts back. The handlers
        // append 'h' or 'a' to order, so a test can see which ran first.
        oldHandler = setInstanceRequestHandler([this](quint32 id, const QByteArray &bytes) {
            received.push_back({id, bytes});
            order += QLatin1Char('h');
        });
        oldActivate = setInstanceActivateHandler([this] { order += QLatin1Char('a'); });
    }
    void TearDown() override
    {
        setInstanceRequestHandler(oldHandler);
        setInstanceActivateHandler(oldActivate);
        closeDebugLog();
    }
    static QByteArray log()
    {
        QFile f(debugLogPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    std::vector<std::pair<quint32, QByteArray>> received;
    QString order;
    InstanceRequestHandler oldHandler;
    InstanceActivateHandler oldActivate;
};

TEST_F(InstanceChannelTest, SecondStartHandsTheArgumentWithItsZeroOver)
{
    InstanceChannel running(kTitle);
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());

    InstanceChannel second(kTitle);
    EXPECT_FALSE(second.tryLock());
    // The explicit length keeps the terminating zero. The receiver must get all 16 bytes
    // unchanged.
    const QByteArray arg("DUMP=/tmp/a.vpd", 16);   // with its terminating zero
    ASSERT_EQ(arg.size(), 16);
    EXPECT_TRUE(second.send(InstanceRequestId, arg));
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, 3000));
    // The handler receives the id the sender used, 9999 here.
    EXPECT_EQ(received[0].first, 9999u);
    EXPECT_EQ(received[0].second, arg);
    EXPECT_EQ(order, QStringLiteral("ah"));   // the window comes forward first

    // The lock goes with the instance.
    running.unlock();
    // After unlock the lock is free, and the second channel can take it.
    EXPECT_TRUE(second.tryLock());
}

TEST_F(InstanceChannelTest, SendRetriesUntilTheInstanceListens)
{
    InstanceChannel running(kTitle);
    ASSERT_TRUE(running.tryLock());
    // listen runs 600 ms late. send's 3000 ms limit leaves time for it to retry until it connects.
    QTimer::singleShot(600, [&] { running.listen(); });
    InstanceChannel second(kTitle);
    EXPECT_TRUE(second.send(InstanceRequestId, QByteArray("DGSM=x.vsg", 11), 3000));
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, 3000));
    EXPECT_EQ(received[0].second, QByteArray("DGSM=x.vsg", 11));
}

TEST_F(InstanceChannelTest, NobodyListeningGivesUp)
{
    InstanceChannel second(kTitle);
    // With no listener, send gives up after its 300 ms and returns false.
    EXPECT_FALSE(second.send(InstanceRequestId, QByteArray("DUMP=a", 7), 300));
}

TEST_F(InstanceChannelTest, OnlyTheFirst99CharactersNameTheInstance)
{
    const QString base = QString(98, QLatin1Char('t'));
    // a, b and c share 98 't's. a and b agree up to the 99th character and differ only after it,
    // so they share a lock path. c differs at the 99th character and gets its own.
    const QString a = base + QStringLiteral("X") + QString(21, QLatin1Char('a'));
    const QString b = base + QStringLiteral("X") + QString(21, QLatin1Char('b'));
    const QString c = base + QStringLiteral("Y") + QString(21, QLatin1Char('a'));
    InstanceChannel ca(a), cb(b), cc(c);
    EXPECT_EQ(ca.lockPath(), cb.lockPath());
    EXPECT_NE(ca.lockPath(), cc.lockPath());
    ASSERT_TRUE(ca.tryLock());
    EXPECT_FALSE(cb.tryLock());
    EXPECT_TRUE(cc.tryLock());
    EXPECT_TRUE(ca.lockPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')));
}

TEST_F(InstanceChannelTest, MalformedFramesAreDroppedAndLogged)
{
    InstanceChannel running(kTitle);
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());
    // The header is 8 bytes: the id, then the payload length, both little-endian.
    auto header = [](quint32 id, quint32 len) {
        QByteArray h(8, '\0');
        qToLittleEndian<quint32>(id, h.data());
        qToLittleEndian<quint32>(len, h.data() + 4);
        return h;
    };
    struct Case { const char *name; QByteArray bytes; };
    // Each case breaks one rule. The id must be the request id. The length must lie between 1 and
    // 4096. The payload must end in a zero and arrive whole. The header must be complete, and
    // nothing may follow the frame.
    const Case cases[] = {
        {"wrong id", header(1234, 2) + QByteArray("a", 2)},
        {"zero length", header(9999, 0)},
        {"too long", header(9999, 4097) + QByteArray(4096, 'x') + QByteArray(1, '\0')},
        {"no zero", header(9999, 3) + QByteArray("abc")},
        {"short payload", header(9999, 10) + QByteArray("abc")},
        {"short header", QByteArray("\x0f\x27", 2)},
        {"trailing bytes", header(9999, 2) + QByteArray("a", 2) + QByteArray("zz")},
    };
    for (const Case &c : cases) {
        QLocalSocket s;
        s.connectToServer(running.socketPath());
        ASSERT_TRUE(s.waitForConnected(1000)) << c.name;
        s.write(c.bytes);
        s.waitForBytesWritten(1000);
        s.disconnectFromServer();
        // Pumping lets the listening side read and reject the frame before the check.
        pumpFor(100);
        EXPECT_TRUE(received.empty()) << c.name;
    }
    const QByteArray text = log();
    // Each of the seven cases must add exactly one "request dropped" line to the log.
    EXPECT_EQ(text.count("request dropped"), qsizetype(std::size(cases))) << text.toStdString();

    // The largest frame still passes.
    QByteArray big(InstanceMaxPayload - 1, 'p');
    big.append('\0');
    InstanceChannel second(kTitle);
    EXPECT_TRUE(second.send(InstanceRequestId, big));
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }, 3000));
    EXPECT_EQ(received[0].second.size(), 4096);
}

TEST_F(InstanceChannelTest, WithoutRuntimeDirAPrivateFolderIsUsed)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString tmp = testenv::freshDir(QStringLiteral("tmp"));
    qputenv("TMPDIR", tmp.toLocal8Bit());
    const QString folder = InstanceChannel::runtimeFolder();
    qunsetenv("TMPDIR");
    // Without XDG_RUNTIME_DIR, the folder is made under TMPDIR with a "sirmon-" name and mode
    // 0700.
    ASSERT_TRUE(folder.startsWith(tmp + QStringLiteral("/sirmon-"))) << folder.toStdString();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place is refused: the lock goes to the user's
    // own data folder, so a second instance still finds it.
    const QString tmp2 = testenv::freshDir(QStringLiteral("tmp"));
    const QString elsewhere = testenv::freshDir(QStringLiteral("elsewhere"));
    // A link at the uid-named path is refused. The folder falls back to
    // XDG_DATA_HOME/sirmon-instance, again with mode 0700, and the lock there still keeps a second
    // instance out.
    ASSERT_TRUE(QFile::link(elsewhere, tmp2 + QStringLiteral("/sirmon-") + QString::number(::getuid())));
    const QString data = testenv::freshDir(QStringLiteral("data"));
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    qputenv("TMPDIR", tmp2.toLocal8Bit());
    EXPECT_EQ(InstanceChannel::runtimeFolder(), data + QStringLiteral("/sirmon-instance"));
    {
        InstanceChannel first(kTitle);
        InstanceChannel second(kTitle);
        EXPECT_TRUE(first.tryLock());
        EXPECT_FALSE(second.tryLock());
        EXPECT_TRUE(first.lockPath().startsWith(data + QStringLiteral("/sirmon-instance/")));
    }
    ASSERT_EQ(::stat(QFile::encodeName(data + QStringLiteral("/sirmon-instance")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The environment is restored, unsetting XDG_DATA_HOME if it had no value before.
    qunsetenv("TMPDIR");
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

} // namespace

namespace {

TEST(InstanceChannelStale, LockOfADeadInstanceIsTakenOver)
{
    qputenv("XDG_RUNTIME_DIR", testenv::freshDir(QStringLiteral("run")).toLocal8Bit());
    // A process that has ended leaves its pid behind, as a crashed instance would.
    QProcess gone;
    // The started process ends at once and leaves a pid with no running process behind it.
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    InstanceChannel channel(QStringLiteral("Vistu ECG system. Tavrix Ltd"));
    QFile f(channel.lockPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The lock file names the ended pid and this host, so tryLock may take the lock over.
    f.write(QByteArray::number(deadPid) + "\nSirmon\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    f.close();
    EXPECT_TRUE(channel.tryLock());
}

} // namespace
