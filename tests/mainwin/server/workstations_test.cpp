// Several workstations on one Firebird server: a real server on loopback,
// started once for this test program, each test on a database of its own made
// by tools/create-database.sh through the server.
#include "core/databasestart.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/writescope.h"
#include "archive/archivedb.h"
#include "archive/archivemerge.h"
#include "archive/archivewriter.h"
#include "mainwin/patientstore.h"
#include "recorder/rawstore.h"
#include "tests/mainwin/server/testrecording.h"
#include "tests/support/fbserver.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sirmon;
using testenv::FirebirdServer;

namespace {

// The one server shared by every test, made by `server()` and deleted by
// `ServerEnvironment::TearDown` once all tests have run.
FirebirdServer *gServer = nullptr;

class ServerEnvironment : public ::testing::Environment
{
public:
    // Runs once, after the last test of the program, so the server outlives each single test.
    void TearDown() override
    {
        delete gServer;
        gServer = nullptr;
    }
};
// Registering the environment while statics are initialised is enough for it to be torn down. The
// variable itself is never read.
[[maybe_unused]] ::testing::Environment *const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The one server of this program, started at first use and again after a test
// that stopped it.
FirebirdServer &server()
{
    // The server is made on first use. Any test that stopped or killed it gets it started again on
    // its next call here.
    if (!gServer)
        gServer = new FirebirdServer;
    if (!gServer->running()) {
        // `EXPECT` rather than `ASSERT`, since this function returns a reference. Callers check
        // `running()` themselves.
        EXPECT_TRUE(gServer->start()) << gServer->error().toStdString();
    }
    return *gServer;
}

const QString kPassword = QLatin1String(FirebirdServer::Password);

// A workstation's program folder with its own settings file.
QString programDir(const QString &fbdb, const QString &password = kPassword)
{
    // The folder is passed to the workstation program as its first argument. The settings file
    // gives the connection string, the password and a doctor name, with CRLF line ends.
    const QString dir = testenv::freshDir(QStringLiteral("ws"));
    QFile ini(dir + QStringLiteral("/ekg_2.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Main]\r\nFBDB=%1\r\nFBPassword=%2\r\n[Orvos]\r\nNev=Dr. Szerver\r\n")
                  .arg(fbdb, password)
                  .toUtf8());
    return dir;
}

// A workstation process, driven line by line.
class Workstation
{
public:
    explicit Workstation(const QStringList &args)
    {
        // Keeps stderr apart from the protocol lines read from stdout. `errors()` reads it only to
        // explain a failure.
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        p_.start(QStringLiteral(WORKSTATION_PATH), args);
    }
    // Kills a workstation still running when a test returns early, so no child process outlives
    // it.
    ~Workstation()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    // The next line of the workstation's own output; empty when none came within `ms`.
    QString line(int ms = 60000)
    {
        // Polls in 100 ms steps. It returns an empty string after `ms` or once the process has
        // ended with nothing left to read. Lines without the "ws: " mark are skipped, and "ws:
        // stored 3 17" yields "stored 3 17".
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (!p_.canReadLine()) {
                if (t.elapsed() > ms || (p_.state() == QProcess::NotRunning && !p_.bytesAvailable()))
                    return {};
                p_.waitForReadyRead(100);
            }
            const QString l = QString::fromUtf8(p_.readLine()).trimmed();
            if (l.startsWith(QLatin1String("ws: ")))
                return l.mid(4);
        }
    }
    void send(const char *text) { p_.write(QByteArray(text) + '\n'); p_.waitForBytesWritten(5000); }
    // Closing stdin ends any wait for a line in the child. It returns the exit code, or -1 if the
    // child crashed or did not end within 60 s.
    int finish()
    {
        p_.closeWriteChannel();
        if (!p_.waitForFinished(60000))
            return -1;
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }
    QString errors() { return QString::fromUtf8(p_.readAllStandardError()); }

private:
    QProcess p_;
};

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the server. A failed start ends the test here.
        ASSERT_TRUE(server().running());
        // The schema script runs through the server once; each test gets a copy
        // of what it made, taken while no attachment has it open.
        static const QString made = server().createDatabase(QStringLiteral("template.fdb"));
        ASSERT_FALSE(made.isEmpty());
        fbdb = freshDatabase();
        ASSERT_FALSE(fbdb.isEmpty());
        // Records every dialog instead of showing it, so tests can check how many came and what
        // they say. `TearDown` puts the previous handler back.
        oldHandler = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return int(DialogResult::Ok);
        });
    }
    void TearDown() override { setDialogHandler(oldHandler); }

    static QString freshDatabase()
    {
        // Counts across all tests, so each copy gets a new file: vistu1.fdb, vistu2.fdb and so on.
        // A failed copy yields an empty string, which `SetUp` rejects.
        static int n = 0;
        const QString path = server().dataDir() + QStringLiteral("/vistu%1.fdb").arg(++n);
        if (!QFile::copy(server().dataDir() + QStringLiteral("/template.fdb"), path))
            return {};
        return server().connectionString(path);
    }

    // A database object set up for this test's file but not opened. `started()` is the one that
    // runs the program's start.
    std::unique_ptr<Database> module(const QString &password = kPassword)
    {
        auto dm = std::make_unique<Database>(DbSettings{fbdb, password, QStringLiteral("Dr. Szerver")});
        dm->setPatientSqlTexts();
        return dm;
    }
    std::unique_ptr<Database> started()
    {
        auto dm = module();
        EXPECT_TRUE(startDatabase(*dm));
        return dm;
    }
    // Every patient differs only in its family name, which the tests use to tell them apart.
    static PatientInput patient(const QString &name)
    {
        PatientInput p;
        p.name = name;
        p.firstName = QStringLiteral("Anna");
        p.mother = QStringLiteral("Minta Mária");
        p.born = QDate(1961, 5, 4);
        return p;
    }

    QString fbdb;
    std::vector<DialogRequest> dialogs;
    DialogHandler oldHandler;
};

} // namespace

TEST_F(ServerTest, TwoWorkstationsStoreRecordingsAtOnceWithoutLossOrCollision)
{
    // Recordings stored by each of the two workstations, so 400 rows in all.
    constexpr int kEach = 200;
    auto dm = started();
    PatientStore store(*dm);
    QList<qint32> patients;
    QStringList codeArgs;
    // Ten patients. Recording `i` of either writer goes to `patients[i % 10]`, as `store()` in the
    // workstation does.
    for (int i = 0; i < 10; ++i) {
        patients << store.insertPatient(patient(QStringLiteral("Beteg%1").arg(i)));
        codeArgs << QString::number(patients.back());
    }

    // Two processes with folders of their own but the same database. Both must say "ready" before
    // either gets "go", so their stores start together.
    Workstation a(QStringList{programDir(fbdb), "store", "1", QString::number(kEach)} + codeArgs);
    Workstation b(QStringList{programDir(fbdb), "store", "2", QString::number(kEach)} + codeArgs);
    ASSERT_EQ(a.line(), "ready") << a.errors().toStdString();
    ASSERT_EQ(b.line(), "ready") << b.errors().toStdString();
    a.send("go");
    b.send("go");

    // What each writer says it stored, by key.
    QMap<qint32, std::pair<int, int>> reported;
    // Indexed by writer number 1 or 2; slot 0 stays unused. `reported` maps each key to its writer
    // and recording index.
    QList<qint32> keysOf[3];
    for (auto [ws, writer] : {std::pair{&a, 1}, std::pair{&b, 2}}) {
        // Reads all of a's lines first, while b's wait in its pipe. Any line other than "stored"
        // fails here, including a "failed" line or the empty string after a timeout.
        for (QString l = ws->line(); l != QLatin1String("done"); l = ws->line()) {
            const QStringList f = l.split(QLatin1Char(' '));
            ASSERT_EQ(f.value(0), "stored") << "workstation " << writer << ": " << l.toStdString();
            const qint32 key = f.value(2).toInt();
            EXPECT_FALSE(reported.contains(key)) << "key " << key << " given twice";
            reported[key] = {writer, f.value(1).toInt()};
            keysOf[writer] << key;
        }
    }
    // Each sees the other's rows on its next read.
    a.send("refresh");
    b.send("refresh");
    // Each workstation counts 400 rows on its next read, so the other's commits are visible to it.
    EXPECT_EQ(a.line(), QStringLiteral("seen %1").arg(2 * kEach));
    EXPECT_EQ(b.line(), QStringLiteral("seen %1").arg(2 * kEach));
    EXPECT_EQ(a.finish(), 0) << a.errors().toStdString();
    EXPECT_EQ(b.finish(), 0) << b.errors().toStdString();
    ASSERT_EQ(keysOf[1].size(), kEach);
    ASSERT_EQ(keysOf[2].size(), kEach);
    // The writes really ran at the same time: their keys interleave.
    EXPECT_LT(keysOf[1].front(), keysOf[2].back());
    EXPECT_LT(keysOf[2].front(), keysOf[1].back());

    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg")).toInt(), 2 * kEach);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(distinct code) from ecg")).toInt(), 2 * kEach);
    int rows = 0;
    // Every row must belong to a reported key, with that writer's comment, that index's patient
    // and the exact bytes `testRecording` rebuilds.
    for (QSqlQuery q = dm->openSql(QStringLiteral("select code, patientcode, comment, ekg from ecg")); q.isValid();
         q.next(), ++rows) {
        const qint32 key = q.value(0).toInt();
        ASSERT_TRUE(reported.contains(key)) << "row " << key << " that no writer stored";
        const auto [writer, index] = reported[key];
        EXPECT_EQ(memoText(q.value(2)), servertest::testRecordingComment(writer, index));
        EXPECT_EQ(q.value(1).toInt(), patients[index % patients.size()]);
        EXPECT_TRUE(q.value(3).toByteArray() == servertest::testRecording(writer, index))
            << "blob of workstation " << writer << " recording " << index;
    }
    EXPECT_EQ(rows, 2 * kEach);
}

TEST_F(ServerTest, ArchiveImportOnOneWorkstationWhileAnotherStores)
{
    // Three archived patients with 20 recordings each, while the workstation stores 100.
    constexpr int kArchived = 3, kEachArchived = 20, kStored = 100;
    // The archive, exported from another practice's database on the server.
    const QString tmp = testenv::freshDir(QStringLiteral("tmp"));
    const QString file = testenv::freshDir(QStringLiteral("archive")) + QStringLiteral("/export.vpd");
    {
        // The source is another fresh copy on the same server, opened with `open()` rather than
        // the program's start.
        Database source(DbSettings{freshDatabase(), kPassword, {}});
        source.open();
        source.setPatientSqlTexts();
        PatientStore sourceStore(source);
        ArchiveExportRequest req;
        for (int p = 0; p < kArchived; ++p) {
            const qint32 code = sourceStore.insertPatient(patient(QStringLiteral("Archivalt%1").arg(p)));
            req.patientCodes << code;
            // Writers 10 to 12 make bytes unlike writer 3's. Start times one minute apart let the
            // index be read back from `ekgdate`.
            for (int i = 0; i < kEachArchived; ++i)
                ASSERT_TRUE(storeRawRecordingRow(source, code, servertest::testRecording(10 + p, i), 30,
                                                 QDateTime(QDate(2025, 1, 1), QTime(9, 0)).addSecs(60 * i))
                                .ok);
        }
        req.mode = ArchiveExportRequest::Patients;
        req.target = file;
        req.tempDir = tmp;
        DbArchiveSource src(source);
        const ArchiveExportResult exported = exportArchive(src, req, VolumeHooks::defaults());
        ASSERT_TRUE(exported.ok) << exported.detail.toStdString();
        ASSERT_EQ(exported.recordingsWritten, kArchived * kEachArchived);
    }

    auto dm = started();
    PatientStore store(*dm);
    const qint32 own = store.insertPatient(patient(QStringLiteral("Helyi")));
    // Writer 3 stores all its recordings for the one local patient, so the rows can later be split
    // by `patientcode`.
    Workstation other({programDir(fbdb), "store", "3", QString::number(kStored), QString::number(own)});
    ASSERT_EQ(other.line(), "ready") << other.errors().toStdString();
    other.send("go");
    // The import starts only after the first store is reported, so the two overlap. That is why
    // `stored` below starts at 1.
    ASSERT_TRUE(other.line().startsWith(QStringLiteral("stored 0 ")));  // the stores are under way

    DbArchiveStore target(*dm);
    ArchiveImporter importer(target);
    const bool imported = importer.importFile(file, tmp, VolumeHooks::defaults());
    int stored = 1;
    for (QString l = other.line(); l != QLatin1String("done"); l = other.line()) {
        ASSERT_TRUE(l.startsWith(QStringLiteral("stored "))) << l.toStdString();
        ++stored;
    }
    other.send("refresh");
    EXPECT_EQ(other.line().startsWith(QStringLiteral("seen ")), true);
    EXPECT_EQ(other.finish(), 0) << other.errors().toStdString();

    // Both complete here (they touch different rows); a failed import would
    // have to leave none of its rows.
    EXPECT_TRUE(imported) << importer.failureDetail().toStdString();
    EXPECT_EQ(stored, kStored);
    // 60 archived rows if the import succeeded, and none if it failed.
    const int archivedRows = imported ? kArchived * kEachArchived : 0;
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg where patientcode=?"), {own}).toInt(), kStored);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from ecg where patientcode<>?"), {own}).toInt(),
              archivedRows);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from patient")).toInt(), 1 + (imported ? kArchived : 0));
    // No recording twice: each archived one once by patient, date and content.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from (select distinct patientcode, ekgdate from ecg "
                                            "where patientcode<>?)"),
                             {own})
                  .toInt(),
              archivedRows);
    // Each imported row must hold the blob its source index gave it.
    for (QSqlQuery q = dm->openSql(QStringLiteral("select p.name, e.ekgdate, e.ekg from ecg e join patient p "
                                                  "on p.code=e.patientcode where e.patientcode<>?"),
                                   {own});
         q.isValid(); q.next()) {
        // "Archivalt" has nine characters, so `mid(9)` of "Archivalt2" gives 2. Minutes since
        // 09:00 give the index, so 09:05 gives 5.
        const int p = q.value(0).toString().mid(9).toInt();
        const int i = int(QDateTime(QDate(2025, 1, 1), QTime(9, 0)).secsTo(q.value(1).toDateTime()) / 60);
        EXPECT_TRUE(q.value(2).toByteArray() == servertest::testRecording(10 + p, i)) << p << "/" << i;
    }
}

TEST_F(ServerTest, ConcurrentEditOfOnePatientCommitsOneAndReportsTheConflict)
{
    auto dm = started();
    PatientStore store(*dm);
    const qint32 code = store.insertPatient(patient(QStringLiteral("Eredeti")));

    // The other workstation updates the same patient and then waits 1500 ms before its commit. It
    // prints "held" from `beforeCommit`, so its change is made but not yet committed.
    Workstation other({programDir(fbdb), "hold", QString::number(code), QStringLiteral("Másik"), "1500"});
    ASSERT_EQ(other.line(), "held") << other.errors().toStdString();
    QElapsedTimer t;
    t.start();
    // This update meets the uncommitted one and must fail with a conflict.
    try {
        store.updatePatient(code, patient(QStringLiteral("Enyém")));
        ADD_FAILURE() << "the second edit went through";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.isConflict()) << e.sqlCode();
        EXPECT_TRUE(e.message().contains(QStringLiteral("update conflicts with concurrent update"))) << e.what();
    }
    // It waited for the other's commit rather than failing at once.
    EXPECT_GE(t.elapsed(), 500);
    EXPECT_EQ(other.line(), "committed");
    EXPECT_EQ(other.finish(), 0) << other.errors().toStdString();
    // The failed update must leave no write transaction open on this connection.
    EXPECT_FALSE(dm->inWriteTransaction());
    const std::optional<PatientRecord> stored = store.readPatient(code);
    ASSERT_TRUE(stored);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {code}), "Másik");
    // The failed edit can be made again once the other is done.
    store.updatePatient(code, patient(QStringLiteral("Enyém")));
    // Once the other has committed, the same edit goes through.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {code}), "Enyém");
}

TEST_F(ServerTest, ServerStoppedWhileIdleOrInTheMiddleOfAStore)
{
    auto dm = started();
    PatientStore store(*dm);
    const qint32 code = store.insertPatient(patient(QStringLiteral("Kiss")));
    const QString host = QStringLiteral("127.0.0.1");
    const QDateTime when(QDate(2026, 4, 1), QTime(10, 0));
    // Counts the patient's recordings through whichever connection is given.
    const auto rowsOfPatient = [&](Database &m) {
        return m.queryValue(QStringLiteral("select count(*) from ecg where patientcode=?"), {code}).toInt();
    };

    // Idle: the server goes away between two actions.
    server().stop();
    // The server was stopped just before, so this store must fail with an error naming the host
    // and within the connect time-out plus 5 s.
    QElapsedTimer t;
    t.start();
    RawStoreResult r = storeRawRecordingRow(*dm, code, servertest::testRecording(7, 0), 30, when);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(host)) << r.error.toStdString();
    EXPECT_LT(t.elapsed(), DbConnectTimeoutMs + 5000);
    // `server()` starts the server again. The same `Database` then stores without being reopened.
    ASSERT_TRUE(server().running());
    r = storeRawRecordingRow(*dm, code, servertest::testRecording(7, 1), 30, when);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // Stopped and started again between two actions: the next read and write
    // simply work on a new connection.
    server().stop();
    // Stopped and started again. The read and the store that follow must work on a new connection.
    ASSERT_TRUE(server().running());
    EXPECT_EQ(dm->patientNames().size(), 1);
    r = storeRawRecordingRow(*dm, code, servertest::testRecording(7, 4), 30, when);
    EXPECT_TRUE(r.ok) << r.error.toStdString();

    // In the middle of a store: the row is sent, the commit never arrives.
    dm->beforeCommit = [] { gServer->kill(); };
    // `beforeCommit` kills the server after the row is sent and before the commit, so the store
    // fails with a lost-connection error within 5 s. It is cleared right after, so later stores
    // commit normally.
    t.restart();
    r = storeRawRecordingRow(*dm, code, servertest::testRecording(7, 2), 30, when);
    dm->beforeCommit = nullptr;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("connection to the database server 127.0.0.1 was lost")))
        << r.error.toStdString();
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(dm->inWriteTransaction());

    ASSERT_TRUE(server().running());
    auto other = module();
    other->open();
    // Only recordings 1 and 4 were committed. Recording 0 failed with the server stopped, and
    // recording 2 lost its commit.
    EXPECT_EQ(rowsOfPatient(*other), 2) << "half a store is visible after the restart";
    // The next store of the same workstation works on a new connection.
    r = storeRawRecordingRow(*dm, code, servertest::testRecording(7, 3), 30, when);
    // The same workstation stores again after the lost commit, and another connection sees the new
    // row with its bytes.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(rowsOfPatient(*other), 3);
    EXPECT_TRUE(other->openSql(QStringLiteral("select ekg from ecg where code=?"), {r.code}).value(0).toByteArray()
                == servertest::testRecording(7, 3));
}

namespace {

// A loopback port whose listener never takes another connection: its queue
// is full, so a new connection gets no answer, as from a host that is down.
class SilentPort
{
public:
    SilentPort()
    {
        // Binding to port 0 lets the system pick a free port, read back with `getsockname`. A
        // backlog of 0 and three non-blocking connects that are never accepted fill the queue. The
        // 100 ms pause lets those connects settle first.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int &fd : fillers_) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        ::usleep(100000);
    }
    ~SilentPort()
    {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    // The connections that fill the listener's queue. They are closed with it in the destructor.
    int fillers_[3] = {-1, -1, -1};
    quint16 port_ = 0;
};

} // namespace

TEST_F(ServerTest, StartFailsWithOneClearErrorNamingTheServerWithinTheTimeOut)
{
    // The connect time-out set on each `Database` below. Each case must fail within it plus 2 s.
    constexpr int kTimeout = 1500;
    const QString path = fbdb.mid(fbdb.indexOf(QLatin1Char(':')) + 1);
    SilentPort silent;
    struct Case
    {
        const char *what;
        QString fbdb;
        QString password;
        QString says;
    };
    // A wrong password on the real database, a port nobody listens on, and the silent port.
    const Case cases[] = {
        {"wrong password", fbdb, QStringLiteral("nem-jo-jelszo"), QStringLiteral("user name and password")},
        {"closed port", QStringLiteral("127.0.0.1/%1:%2").arg(FirebirdServer::freePort()).arg(path), kPassword,
         QStringLiteral("refused")},
        {"no answer", QStringLiteral("127.0.0.1/%1:%2").arg(silent.port()).arg(path), kPassword,
         QStringLiteral("no answer within 2 s")},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        Database dm(DbSettings{c.fbdb, c.password, {}});
        dm.connectTimeoutMs = kTimeout;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(startDatabase(dm)) << c.what;
        EXPECT_LT(t.elapsed(), kTimeout + 2000) << c.what;
        // Each failure must give exactly one error dialog that names the server and the reason but
        // never the password, and must leave the database closed.
        ASSERT_EQ(dialogs.size(), 1u) << c.what;
        EXPECT_EQ(dialogs[0].type, DialogType::Error) << c.what;
        EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("server 127.0.0.1"))) << dialogs[0].text.toStdString();
        EXPECT_TRUE(dialogs[0].text.contains(c.says)) << dialogs[0].text.toStdString();
        EXPECT_FALSE(dialogs[0].text.contains(c.password)) << c.what;
        EXPECT_FALSE(dm.isOpen()) << c.what;
    }
}

TEST_F(ServerTest, CreateScriptMakesAServerDatabaseTheProgramOpensAndEnsureKeepsIt)
{
    // Replaces the template copy with a database made by the creation script, so `started()` opens
    // that one.
    fbdb = server().createDatabase(QStringLiteral("scripted.fdb"));
    ASSERT_FALSE(fbdb.isEmpty());
    auto dm = started();
    // The schema's tables exist, and opening the database raised no dialog.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from rdb$relations where rdb$relation_name='LETOLT'")),
              "1");
    PatientStore store(*dm);
    store.insertPatient(patient(QStringLiteral("Megmarad")));
    EXPECT_TRUE(dialogs.empty());
    // The server database sorts names in Hungarian order, as the embedded one does.
    for (const char *name : {"Ürmös", "Őri", "Urbán", "Ádám", "Olga", "Ábrahám"})
        store.insertPatient(patient(QString::fromUtf8(name)));
    // Names must come back in Hungarian alphabetical order, accented letters beside their base
    // letters.
    QStringList order;
    for (const PatientNameRow &row : store.loadNames())
        order << row.name;
    EXPECT_EQ(order, QString::fromUtf8("Ábrahám Ádám Megmarad Olga Őri Urbán Ürmös").split(u' '));
    {
        // Leaves only the first patient, whose row must survive the `--ensure` run below.
        WriteScope w(*dm);
        w.execSql(QStringLiteral("delete from patient where name <> 'Megmarad'"));
        w.commit();
    }

    QProcess p;
    // The script takes the server password from the environment rather than from its arguments.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_PASSWORD"), kPassword);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {testenv::sourceDir() + QStringLiteral("/tools/create-database.sh"),
                                     QStringLiteral("--ensure"), fbdb});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient")), "Megmarad");

    // A server database that does not exist yet is created by --ensure.
    const QString fresh = server().connectionString(server().dataDir() + QStringLiteral("/ensured.fdb"));
    // The same run on a path with no database yet must create one that the program's start then
    // opens.
    p.start(QStringLiteral("bash"), {testenv::sourceDir() + QStringLiteral("/tools/create-database.sh"),
                                     QStringLiteral("--ensure"), fresh});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    Database other(DbSettings{fresh, kPassword, {}});
    EXPECT_TRUE(startDatabase(other));
}

// The schema as an older script made it: names without the Hungarian collation.
static QString schemaWithoutNameCollation()
{
    // Returns an empty string if the schema file cannot be read. Otherwise it drops each `CREATE
    // COLLATION` statement and each use of `NAME_HU`.
    QFile schema(testenv::sourceDir() + QStringLiteral("/sql/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        return {};
    QString script = QString::fromUtf8(schema.readAll());
    script.remove(QRegularExpression(QStringLiteral("CREATE COLLATION[^;]*;")));
    script.remove(QStringLiteral(" COLLATE NAME_HU"));
    return script;
}

// Databases the start must refuse rather than misread: another character set,
// and a UTF8 one whose names would sort by code point (an older script's).
TEST_F(ServerTest, DatabaseOfAnotherCharacterSetOrWithoutTheNameCollationIsRefusedAtStart)
{
    // A database to make on the server, its character set, and the words its single error dialog
    // must contain.
    struct Case
    {
        const char *file, *charset;
        QStringList named;   // what the one error names
    };
    const Case cases[] = {
        {"latin2.fdb", "WIN1250", {QStringLiteral("character set WIN1250"), QStringLiteral("UTF8")}},
        {"nocollation.fdb", "UTF8", {QStringLiteral("NAME_HU")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.clear();
        const QString conn = server().connectionString(server().dataDir() + QLatin1Char('/') + QLatin1String(c.file));
        // Creates the database in the case's character set with the altered schema. isql's output
        // must not start with "FAILED".
        const QString made = server().runIsql(
            {}, QStringLiteral("SET SQL DIALECT 3;\nCREATE DATABASE '%1' USER 'SYSDBA' PASSWORD '%2' "
                               "DEFAULT CHARACTER SET %3;\n")
                        .arg(conn, kPassword, QLatin1String(c.charset))
                + schemaWithoutNameCollation() + QStringLiteral("\nCOMMIT;\n"));
        ASSERT_FALSE(made.startsWith(QStringLiteral("FAILED"))) << made.toStdString();

        Database dm(DbSettings{conn, kPassword, {}});
        // The start must refuse the database with one dialog naming each word of the case, but
        // never the password.
        EXPECT_FALSE(startDatabase(dm));
        ASSERT_EQ(dialogs.size(), 1u);
        for (const QString &word : c.named)
            EXPECT_TRUE(dialogs[0].text.contains(word)) << dialogs[0].text.toStdString();
        EXPECT_FALSE(dialogs[0].text.contains(kPassword));
    }
}
