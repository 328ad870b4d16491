// A second start of the built program hands its file to the running window:
// this process holds the instance lock and runs the real main window on a
// test database; the program is started as a user's file manager would.
#include "tests/mainwin/ui/mainwindowfixture.h"

#include "core/debuglog.h"
#include "core/globals.h"
#include "core/instancechannel.h"
#include "core/pumpwait.h"
#include "mainwin/recordinglaunch.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QToolButton>

using namespace sirmon;

namespace {

class RecordingViewer : public RecordingLauncher
{
public:
    QList<qint32> viewed;
    void viewStored(const ViewerPatient &, const QList<qint32> &codes) override { viewed << codes; }
    void openLongRecording(qint32, bool) override {}
    void openExerciseRecording(qint32) override {}
};

QByteArray kind6Block(char fill)
{
    QByteArray b(8192, fill);
    b[0] = 0;
    b[1] = 0;
    b[2] = char(0x8F);
    b[3] = char(0xE7);
    b[4] = char(0x0A);
    b[5] = char(0x2D);
    b.replace(4001, 95, QByteArray(95, '\0'));     // no questionnaire
    b.replace(8048, 140, QByteArray(140, '\x01'));  // every statement, level 1
    return b;
}

} // namespace

class SecondStartTest : public MainWindowDbTest
{
protected:
    void SetUp() override
    {
        MainWindowDbTest::SetUp();
        run = testenv::freshDir(QStringLiteral("run"));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldRun = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
        files = testenv::freshDir(QStringLiteral("files")) + QLatin1Char('/');
    }
    void TearDown() override
    {
        setInstanceRequestHandler({});
        setInstanceActivateHandler({});
        qputenv("XDG_RUNTIME_DIR", oldRun);
        MainWindowDbTest::TearDown();
    }

    int runSecond(const QString &arg)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SIRMON_PROGRAM_DIR"), prog);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(SIRMON_EXECUTABLE), {arg});
        if (!p.waitForStarted(5000))
            return -1;
        if (!pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(files + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    QString run, files;
    QByteArray oldRun;
};

TEST_F(SecondStartTest, RecordingFileReachesTheRunningWindow)
{
    writeIni();
    TestMainWindow &f = create();
    RecordingViewer viewer;
    f.setRecordingLauncher(&viewer);
    f.loadPatientList(0);
    activate();
    // The program's built-in title, whatever an earlier test set.
    InstanceChannel running(QStringLiteral("Vistu ECG system. Tavrix Ltd"));
    ASSERT_TRUE(running.tryLock());
    ASSERT_TRUE(running.listen());

    const QString today = QStringLiteral("VS") + formatShortDate(QDate::currentDate());
    const QByteArray first = kind6Block('\x21');
    ASSERT_EQ(runSecond("DGSM=" + writeFile("a.vsg", first)), 0);
    ASSERT_TRUE(pumpUntil([&] { return value(QStringLiteral("select count(*) from ecg")).toInt() == 1; }, 5000));
    QSqlQuery q = dm->openSql(QStringLiteral("select p.name, e.ekgtype, e.ekgdate, e.ekg, e.code from ecg e "
                                             "join patient p on p.code = e.patientcode"));
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(q.value(0).toString(), today);
    EXPECT_EQ(q.value(1).toInt(), 6);
    EXPECT_EQ(q.value(2).toDateTime(), QDateTime(QDate(2011, 4, 5), QTime(14, 30, 15)));
    EXPECT_EQ(q.value(3).toByteArray(), first);
    pumpUntil([&] { return !viewer.viewed.isEmpty(); }, 2000);
    EXPECT_EQ(viewer.viewed, QList<qint32>{q.value(4).toInt()});
    EXPECT_FALSE(f.linkUp());

    // The same day: the same patient.
    ASSERT_EQ(runSecond("DGSM=" + writeFile("b.vsg", kind6Block('\x22'))), 0);
    ASSERT_TRUE(pumpUntil([&] { return value(QStringLiteral("select count(*) from ecg")).toInt() == 2; }, 5000));
    EXPECT_EQ(value(QStringLiteral("select count(*) from patient where name = ?"), {today}).toInt(), 1);

    // A patient being edited: the window comes to the front, nothing is
    // stored, and the debug log holds one line saying what was dropped.
    f.saveButton->show();
    openDebugLog();
    ASSERT_TRUE(LogOpen);
    const QString busyFile = writeFile("c.vsg", kind6Block('\x23'));
    ASSERT_EQ(runSecond("DGSM=" + busyFile), 0);
    pumpFor(1000);
    closeDebugLog();
    EXPECT_EQ(value(QStringLiteral("select count(*) from ecg")).toInt(), 2);
    EXPECT_TRUE(dialogs.empty());
    f.saveButton->hide();
    QFile log(debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << debugLogPath().toStdString();
    // The channel's receipt, then the window's one line for the drop; each
    // is the tick, a TAB and the text.
    QList<QByteArray> texts;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            texts << line.mid(line.indexOf('\t') + 1);
    const QByteArray request = "DGSM=" + QFile::encodeName(busyFile);
    EXPECT_EQ(texts, (QList<QByteArray>{"instance channel: request " + request + "\r",
                                        "Second start's request dropped, the program is busy: " + request + "\r"}));
}
