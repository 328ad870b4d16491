/*
 * Runs the database module against a real database set up by the DbTest fixture. The tests cover
 * new keys taken through RETURNING, that every module statement prepares, and WriteScope's rule
 * that only a commit makes writes visible while any failure rolls back. Extra QIBASE connections
 * stand in for other workstations to provoke update conflicts and interleaved generator use. The
 * plain tests cover how server addresses and database folder names are interpreted.
 */
#include "dbtestutil.h"

#include "core/dbsql.h"
#include "core/writescope.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <thread>

using namespace sirmon;

namespace {

// Each table has a <name>_txt column, a <name>_id key and a gen_<name>_id generator, as the
// statements in the loop below assume.
const QStringList kVocabularies = {"SPORTAG", "PATPANASZ", "ECGPANASZ", "GYOGYSZER", "BETEGGRP",
                                   "BETEGDIAG", "DGRITMUS", "DGDEPOL", "DGREPOL", "ECGDIAG"};

// A connection of its own, as another workstation's program would hold.
QSqlDatabase otherConnection(const QString &path, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("sysdba"));
    db.setPassword(QStringLiteral("quillbox7"));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
}

} // namespace

TEST_F(DbTest, NewKeysComeFromTheGeneratorsAndReturningGivesThem)
{
    qint32 patient = 0, ecg = 0;
    {
        WriteScope w(*dm);
        patient = w.insertReturningKey(QStringLiteral("insert into patient (name) values (?) returning CODE"),
                                       {QStringLiteral("Kiss")});
        // Read inside the same transaction and with no other writer, the generator still equals
        // the returned key; the test further down shows when it does not.
        EXPECT_EQ(w.queryValue(dbsql::PatientGeneratorValue).toInt(), patient);
        ecg = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgtype, lastmod) values (?, ?, ?) returning CODE"),
            {patient, 6, QDateTime::currentDateTime()});
        EXPECT_EQ(w.queryValue(dbsql::EcgGeneratorValue).toInt(), ecg);
        for (const QString &v : kVocabularies) {
            const qint32 id = w.insertReturningKey(
                QStringLiteral("insert into %1 (%1_txt) values (?) returning %1_id").arg(v), {QStringLiteral("szöveg")});
            EXPECT_GT(id, 0) << v.toStdString();
            EXPECT_EQ(w.queryValue(QStringLiteral("select gen_id(gen_%1_id, 0) from rdb$database").arg(v)).toInt(), id);
        }
        w.commit();
    }
    EXPECT_GT(patient, 0);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {patient}), "Kiss");
    EXPECT_EQ(dm->queryValue(QStringLiteral("select patientcode from ecg where code=?"), {ecg}).toInt(), patient);

    // The patient insert of the start, with every named parameter typed.
    dm->setPatientSqlTexts();
    EXPECT_TRUE(dm->patientInsSql.endsWith(QStringLiteral(" returning CODE")));
    WriteScope w(*dm);
    QSqlQuery ins = w.setSql(dm->patientInsSql);
    // Every named parameter is set with its type, the null ones included.
    for (const char *p : {":abecenev", ":abecenev2", ":adoctor", ":agdt_id", ":aheader", ":akeresztnev",
                          ":amother", ":asex", ":ataj"})
        setParamNull(ins, QString::fromLatin1(p), FieldType::String);
    setParamString(ins, ":aname", FieldType::String, QStringLiteral("Nagy"));
    setParamDateTime(ins, ":aborn", FieldType::DateTime, QDateTime(QDate(1980, 1, 2), QTime(0, 0)));
    setParamNull(ins, ":acomment", FieldType::Memo);
    setParamNull(ins, ":adiagnosis", FieldType::Memo);
    setParamFloat(ins, ":aheight", FieldType::Float, 180.5);
    setParamNull(ins, ":aweight", FieldType::Float);
    setParamInteger(ins, ":akutyuid", FieldType::Integer, 3);
    setParamNull(ins, ":akutyuprofile", FieldType::Integer);
    const qint32 second = w.execReturningKey(ins);
    w.commit();
    // No other patient insert happened in between, so the generator moved on by exactly one.
    EXPECT_EQ(second, patient + 1);
    EXPECT_EQ(dm->patientHeightText(second), "180");  // 180.5: halves to even
}

TEST_F(DbTest, EveryStatementOfTheModulePrepares)
{
    dm->setPatientSqlTexts();
    const QStringList reads = {
        dbsql::PatientNames, dbsql::PatientByCode, dbsql::PatientChooser, dbsql::EcgsOfPatient,
        dbsql::EcgBlob, dbsql::OneEcg, dbsql::PatientGeneratorValue, dbsql::EcgGeneratorValue,
        dbsql::EcgCodeByDeviceId, dbsql::PatientHeight, dbsql::PatientWeight, dbsql::EcgLastModPresent,
        dbsql::DownloadTablePresent, dbsql::PatientsWithoutHeader,
        // the tag lookups' statements
        "select sportag_txt from sportag where sportag_id in (select sportag_id from ecg_sport where ecg_code=?) order by sportag_txt",
        "select dgrepol_txt from dgrepol where dgrepol_id in (select dgrepol_id from ecg_dgrepol where ecg_code=?) order by dgrepol_txt",
        "select count(*) from patient_sport where sportag_id=?",
        "select count(*) from pat_patpanasz where patpanasz_id=?",
        "select kidcode, user1, alpha5 from patient",
        "select kidheight,kidweight,suspall,suspdep,susprep,susprit,ecgdoctor,lazas,fajdalom,kontroll,szivbeteg,"
        "egeszseges,rend_kezelt,kiduserdef1,traininghours,egyebpanasz,kutyupatid,kutyuekgdate from ecg",
        "select filename, downloaded, status, cstatus from letolt",
    };
    // Read statements are prepared directly; write statements are prepared inside a WriteScope.
    // Each DbError is recorded rather than thrown on, so one run reports every statement that
    // fails.
    for (const QString &sql : reads)
        EXPECT_NO_THROW(dm->setSql(sql)) << sql.toStdString();
    const QStringList writes = {dm->patientInsSql, dm->patientModSql, dbsql::EcgInsert, dbsql::SetPatientHeader,
                                dbsql::AddEcgLastMod, dbsql::CreateDownloadTable};
    WriteScope w(*dm);
    for (const QString &sql : writes) {
        try {
            w.setSql(sql);
        } catch (const DbError &e) {
            ADD_FAILURE() << sql.toStdString() << ": " << e.what();
        }
    }
}

TEST_F(DbTest, WritesAreSeenOnlyAfterCommit)
{
    const QString ins = QStringLiteral("insert into patient (name) values (?)");
    {
        WriteScope w(*dm);
        w.execSql(ins, {QStringLiteral("A")});
        EXPECT_TRUE(dm->inWriteTransaction());
        // count reads outside the open write transaction, so the uncommitted row is not visible
        // yet.
        EXPECT_EQ(count("patient"), 0);
        w.commit();
        EXPECT_FALSE(dm->inWriteTransaction());
    }
    EXPECT_EQ(count("patient"), 1);

    // A failure between the statement and the commit leaves nothing behind.
    try {
        WriteScope w(*dm);
        w.execSql(ins, {QStringLiteral("B")});
        // Unwinding destroys the scope without a commit, which rolls the insert back.
        throw std::runtime_error("failure before commit");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(dm->inWriteTransaction());
    EXPECT_EQ(count("patient"), 1);

    // A write left open is dropped by the next writer, never committed.
    auto left = std::make_unique<WriteScope>(*dm);
    left->execSql(ins, {QStringLiteral("Left open")});
    {
        WriteScope next(*dm);
        // Opening the next writer deactivates the left one, and its later commit throws instead of
        // committing. Destroying it afterwards must leave the next writer's transaction open.
        EXPECT_FALSE(left->active());
        next.execSql(ins, {QStringLiteral("Next")});
        EXPECT_THROW(left->commit(), DbError);
        EXPECT_TRUE(next.active());
        left.reset();  // must not touch the next writer's transaction
        EXPECT_TRUE(dm->inWriteTransaction());
        next.commit();
    }
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from patient where name=?"), {"Left open"}), "0");
    EXPECT_EQ(dm->queryValue(QStringLiteral("select count(*) from patient where name=?"), {"Next"}), "1");

    // A failing statement raises the driver's message; the write is rolled back.
    try {
        WriteScope w(*dm);
        w.execSql(ins, {QStringLiteral("C")});
        w.execSql(QStringLiteral("insert into no_such_table (x) values (1)"));
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NO_SUCH_TABLE"), Qt::CaseInsensitive)) << e.what();
    }
    // Row C went down with the failed statement, so only A and Next remain.
    EXPECT_EQ(count("patient"), 2);
}

// The other connection updates the row and keeps its transaction open for about 700 ms. This
// scope's update of the same row waits for it, then fails with a conflict once the other side
// commits. The TAJ change made earlier in this scope is rolled back too, so the row shows the
// other writer's name with the original TAJ.
TEST_F(DbTest, ConcurrentUpdateWaitsThenFailsWithoutHalfAWrite)
{
    qint32 code;
    {
        WriteScope w(*dm);
        code = w.insertReturningKey(QStringLiteral("insert into patient (name, taj) values (?, ?) returning code"),
                                    {QStringLiteral("Eredeti"), QStringLiteral("1")});
        w.commit();
    }
    std::atomic<bool> holding{false};
    std::thread other([&] {
        {
            QSqlDatabase db = otherConnection(path, QStringLiteral("other_writer"));
            db.transaction();
            QSqlQuery q(db);
            q.prepare(QStringLiteral("update patient set name=? where code=?"));
            q.addBindValue(QStringLiteral("Másik"));
            q.addBindValue(code);
            EXPECT_TRUE(q.exec());
            // Set only after the other update has run, so the main thread's writes reach a row
            // that is already held.
            holding = true;
            QThread::msleep(700);
            q.finish();
            EXPECT_TRUE(db.commit());
            db.close();
        }
        // The inner block has already destroyed every handle to the connection, which must happen
        // before it is removed by name.
        QSqlDatabase::removeDatabase(QStringLiteral("other_writer"));
    });
    while (!holding)
        QThread::msleep(5);
    try {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("update patient set taj=? where code=?"), {QStringLiteral("2"), code});
        w.execSql(QStringLiteral("update patient set name=? where code=?"), {QStringLiteral("Enyém"), code});
        w.commit();
        ADD_FAILURE() << "the conflicting write went through";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("conflict"), Qt::CaseInsensitive)) << e.what();
    }
    other.join();
    EXPECT_FALSE(dm->inWriteTransaction());
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name || '/' || taj from patient where code=?"), {code}),
              QStringLiteral("Másik/1"));
}

TEST_F(DbTest, HeaderFillLeavesAPatientToTheWorkstationWritingItsHeader)
{
    qint32 busy = 0, free = 0;
    {
        WriteScope w(*dm);
        busy = w.insertReturningKey(QStringLiteral("insert into patient (name) values (?) returning code"),
                                    {QStringLiteral("Foglalt")});
        free = w.insertReturningKey(QStringLiteral("insert into patient (name) values (?) returning code"),
                                    {QStringLiteral("Szabad")});
        w.commit();
    }
    const QString theirs = QString(64, QLatin1Char('7'));
    // While another writer holds the busy row with its own header, filling missing headers must
    // not throw. It leaves that row to the other writer and gives the free row a 64-character
    // header of its own.
    testenv::whileAnotherWriterHolds(path, QStringLiteral("update patient set header=? where code=?"),
                                     {theirs, busy}, [&] { EXPECT_NO_THROW(dm->fillMissingPatientHeaders()); });
    EXPECT_EQ(dm->queryValue(QStringLiteral("select header from patient where code=?"), {busy}), theirs);
    const QString own = dm->queryValue(QStringLiteral("select header from patient where code=?"), {free});
    EXPECT_EQ(own.size(), 64);
    EXPECT_NE(own, theirs);
}

TEST(DbServerName, ServerOfTellsServerNamesFromLocalFiles)
{
    struct Case
    {
        const char *name;
        const char *host;  // nullptr: a local file
        quint16 port;
    };
    // Local paths, whether absolute, home-relative, relative or with a drive letter, name no
    // server. "host:path" gives the host on port 3050, as does a host followed by a service name.
    // A numeric "/port" sets the port, and brackets enclose an IPv6 host.
    const Case cases[] = {
        {"/home/orvos/vistu/VISTU_0.DBF", nullptr, 0},
        {"~/vistu/ujdb", nullptr, 0},
        {"relative/db.fdb", nullptr, 0},
        {"c:\\vistu\\ujdb", nullptr, 0},
        {"d:/vistu/ujdb", nullptr, 0},
        {"rendelo:/srv/vistu.fdb", "rendelo", 3050},
        {"192.168.1.5/3051:/srv/vistu.fdb", "192.168.1.5", 3051},
        {"szerver/gds_db:/srv/vistu.fdb", "szerver", 3050},
        {"[::1]/3052:/srv/vistu.fdb", "::1", 3052},
        {"server:c:\\data\\vistu.fdb", "server", 3050},
    };
    for (const Case &c : cases) {
        const std::optional<DbServerAddress> s = Database::serverOf(QString::fromUtf8(c.name));
        if (!c.host) {
            EXPECT_FALSE(s) << c.name;
            continue;
        }
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->host, QString::fromUtf8(c.host)) << c.name;
        EXPECT_EQ(s->port, c.port) << c.name;
    }
}

// Workstation B inserts and commits while A's insert is still open, so A's later read of the
// generator returns B's key; only the key from RETURNING is A's own.
TEST_F(DbTest, GeneratorReadAfterInsertGivesAnotherWritersKey)
{
    QSqlDatabase b = otherConnection(path, QStringLiteral("workstation_b"));
    {
        WriteScope a(*dm);
        const qint32 mine = a.insertReturningKey(
            QStringLiteral("insert into patient (name) values (?) returning CODE"), {QStringLiteral("A")});

        b.transaction();
        QSqlQuery q(b);
        q.prepare(QStringLiteral("insert into patient (name) values (?) returning CODE"));
        q.addBindValue(QStringLiteral("B"));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        const qint32 theirs = q.value(0).toInt();
        q.finish();
        ASSERT_TRUE(b.commit());

        EXPECT_NE(mine, theirs);
        // The old way of learning the new key would attach A's recordings to B's patient.
        EXPECT_EQ(a.queryValue(dbsql::PatientGeneratorValue).toInt(), theirs);
        a.commit();
        // A's row is committed under the key that RETURNING gave it.
        EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {mine}), "A");
    }
    // The connection is closed, the handle dropped, and only then is the connection name removed.
    b.close();
    b = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("workstation_b"));
}

TEST_F(DbTest, SmallReadHelpers)
{
    {
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into patient (code, name, height, weight) values (1, 'A', NULL, 70.4)"));
        w.execSql(QStringLiteral("insert into patient (code, name, height, weight) values (2, 'B', 172.6, -3.5)"));
        w.execSql(QStringLiteral("insert into ecg (code, patientcode, kutyuid) values (12, 1, 5)"));
        w.commit();
    }
    // A missing row and a NULL value both come back as an empty string; a missing device id gives
    // -1.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {99}), "");
    EXPECT_EQ(dm->queryValue(QStringLiteral("select height from patient where code=?"), {1}), "");
    EXPECT_EQ(dm->ecgCodeByDeviceId(999), -1);
    EXPECT_EQ(dm->ecgCodeByDeviceId(5), 12);

    struct Case { qint32 code; const char *height; const char *weight; };
    // The texts are whole numbers rounded half to even: 172.6 gives 173 and -3.5 gives -4. A NULL
    // value or a missing patient gives "0".
    for (const Case &c : {Case{1, "0", "70"}, Case{2, "173", "-4"}, Case{99, "0", "0"}}) {
        EXPECT_EQ(dm->patientHeightText(c.code), c.height) << c.code;
        EXPECT_EQ(dm->patientWeightText(c.code), c.weight) << c.code;
    }

    // openSql returns the query already on its first row, so the loop reads until the query is no
    // longer valid; an empty result is invalid at once.
    QSqlQuery q = dm->openSql(QStringLiteral("select code from patient where code > ? order by code"), {0});
    QList<int> codes;
    for (; q.isValid(); q.next())
        codes << q.value(0).toInt();
    EXPECT_EQ(codes, (QList<int>{1, 2}));
    EXPECT_FALSE(dm->openSql(QStringLiteral("select code from patient where code < 0")).isValid());

    QSqlQuery named = dm->setSql(dbsql::PatientByCode);
    setParamInteger(named, QStringLiteral(":acode"), FieldType::Integer, 2);
    dm->openQuery(named);
    ASSERT_TRUE(named.isValid());
    EXPECT_EQ(named.record().value(QStringLiteral("NAME")).toString(), "B");
    // Once its parameters are cleared, reopening the same prepared query finds no row.
    Database::clearParams(named);
    dm->openQuery(named);
    EXPECT_FALSE(named.isValid());
    named = QSqlQuery();

    const QList<PatientNameRow> names = dm->patientNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[1].code, 2);
    EXPECT_EQ(names[1].name, "B");

    EXPECT_THROW(dm->queryValue(QStringLiteral("select nothing from nowhere")), DbError);
    // Statements as the program writes them, with a closing ';'.
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?;"), {2}), "B");
    {
        WriteScope w(*dm);
        QSqlQuery held = w.execSql(QStringLiteral("update patient set name=? where code=?;"), {"BB", 2});
        EXPECT_EQ(held.numRowsAffected(), 1);
        w.commit();
    }
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code=?"), {2}), "BB");

    // After close the tag lookups return empty text without throwing, while queryValue throws a
    // DbError.
    dm->close();
    EXPECT_FALSE(dm->isOpen());
    using Lookup = QString (Database::*)(const QString &, int);
    for (Lookup f : {&Database::ecgSportTexts, &Database::ecgPatientComplaintTexts, &Database::ecgPatientGroupTexts,
                     &Database::ecgPatientDiagnosisTexts, &Database::ecgComplaintTexts, &Database::ecgDrugTexts,
                     &Database::ecgRhythmDiagnosisTexts, &Database::ecgDepolDiagnosisTexts,
                     &Database::ecgRepolDiagnosisTexts})
        EXPECT_EQ((dm.get()->*f)(QStringLiteral("12"), 255), "");
    EXPECT_THROW(dm->queryValue(QStringLiteral("select 1 from rdb$database")), DbError);
}

TEST_F(DbTest, TextsRoundTripAndQuotesNeedNoEscaping)
{
    dm->setPatientSqlTexts();
    const QString memo = QStringLiteral("első sor\r\nmásodik ő sor\r\n");
    const QStringList names = {QStringLiteral("Őze Zsófia"), QStringLiteral("Šťastná"), QStringLiteral("Иван"),
                               QStringLiteral("O'Brien")};
    QList<qint32> codes;
    // Each name goes into every string parameter and into both memos. Quotes and non-Latin letters
    // need no escaping because every value is bound, not pasted into the statement.
    for (const QString &name : names) {
        WriteScope w(*dm);
        QSqlQuery ins = w.setSql(dm->patientInsSql);
        for (const char *p : {":abecenev", ":abecenev2", ":adoctor", ":agdt_id", ":aheader", ":akeresztnev",
                              ":amother", ":asex", ":ataj"})
            setParamString(ins, QString::fromLatin1(p), FieldType::String, name);
        setParamString(ins, ":aname", FieldType::String, name);
        setParamNull(ins, ":aborn", FieldType::DateTime);
        setParamString(ins, ":acomment", FieldType::Memo, memo + name);
        setParamString(ins, ":adiagnosis", FieldType::Memo, name);
        setParamNull(ins, ":aheight", FieldType::Float);
        setParamNull(ins, ":aweight", FieldType::Float);
        setParamNull(ins, ":akutyuid", FieldType::Integer);
        setParamNull(ins, ":akutyuprofile", FieldType::Integer);
        codes << w.execReturningKey(ins);
        w.commit();
    }
    for (int i = 0; i < names.size(); ++i) {
        QSqlQuery q = dm->openSql(QStringLiteral("select name, mother, comment, diagnosis from patient where code=?"),
                                  {codes[i]});
        ASSERT_TRUE(q.isValid());
        EXPECT_EQ(q.value(0).toString(), names[i]);
        EXPECT_EQ(q.value(1).toString(), names[i]);
        EXPECT_EQ(memoText(q.value(2)), memo + names[i]);
        EXPECT_EQ(memoText(q.value(3)), names[i]);
        EXPECT_EQ(dm->queryValue(QStringLiteral("select code from patient where name=?"), {names[i]}).toInt(),
                  codes[i]);
    }
    // Memo binding through the plain '?' helpers: text arrives as UTF-8 too.
    {
        WriteScope w(*dm);
        // The comment is bound as UTF-8 bytes and the diagnosis as a QString; both read back as
        // the same text.
        w.execSql(QStringLiteral("update patient set comment=?, diagnosis=? where code=?"),
                  {memo.toUtf8(), memo, codes[0]});
        w.commit();
    }
    EXPECT_EQ(dm->queryValue(QStringLiteral("select comment from patient where code=?"), {codes[0]}), memo);
    EXPECT_EQ(dm->queryValue(QStringLiteral("select diagnosis from patient where code=?"), {codes[0]}), memo);
}

TEST(DatabaseName, FolderFileAndServerNames)
{
    const QString dir = testenv::freshDir(QStringLiteral("names"));
    const QString upper = dir + QStringLiteral("/upper");
    const QString lower = dir + QStringLiteral("/lower");
    const QString empty = dir + QStringLiteral("/empty");
    QDir().mkpath(upper);
    QDir().mkpath(lower);
    QDir().mkpath(empty);
    QFile(upper + QStringLiteral("/VISTU_0.DBF")).open(QIODevice::WriteOnly);
    QFile(lower + QStringLiteral("/vistu_0.dbf")).open(QIODevice::WriteOnly);
    struct Case { QString fbdb; QString expected; };
    // A folder holding the database file in either letter case resolves to that file with its real
    // case. Surrounding spaces and a trailing slash are trimmed, a folder without the file stays
    // as given, server names pass through trimmed, and a leading ~ expands to the home folder.
    const Case cases[] = {
        {upper, upper + "/VISTU_0.DBF"},
        {"  " + upper + "/  ", upper + "/VISTU_0.DBF"},
        {lower, lower + "/vistu_0.dbf"},
        {lower + "/", lower + "/vistu_0.dbf"},
        {" " + dir + "/some.fdb ", dir + "/some.fdb"},
        {empty, empty},
        {"localhost:/srv/v.fdb", "localhost:/srv/v.fdb"},
        {" server:/data/VISTU_0.DBF", "server:/data/VISTU_0.DBF"},
        {"~/vistu/ujdb", QDir::homePath() + "/vistu/ujdb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Database::databaseNameFor(c.fbdb), c.expected) << c.fbdb.toStdString();
    EXPECT_EQ(DbSettings().fbdb, "~/vistu/ujdb");
}

TEST_F(DbTest, AFolderHoldingTheDatabaseOpensIt)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Opening by the folder, even with spaces and a trailing slash, reaches the same database file
    // as the fixture.
    auto byFolder = openModule(" " + folder + "/ ");
    EXPECT_TRUE(byFolder->isOpen());
    EXPECT_EQ(byFolder->databaseName(), path);
}
