/*
 * Tests startDatabase on data modules that it opens itself. It checks the upgrade of an older
 * schema that lacks ECG.LASTMOD and the LETOLT table, the dialogs the start shows, rollback when a
 * commit fails, the report when opening fails, the filling of missing patient headers, and the
 * ensure mode of the create-database script. Older schemas are made by running DDL through isql on
 * a fresh database. Commit failures are staged through the module's beforeCommit hook, which
 * throws DbError. Schema results are read from the Firebird rdb$ system tables.
 */
#include "dbtestutil.h"

#include "core/databasestart.h"
#include "core/writescope.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace sirmon;

namespace {

// Removes both the column and the table, so the start has to perform the whole upgrade.
const QString kOlder = QStringLiteral("alter table ecg drop lastmod;\ndrop table letolt;\ncommit;\n");

// The relation's format number is compared before and after a second start to show that the ECG
// table was not altered.
QString ecgFormat(Database &dm)
{
    return dm.queryValue(QStringLiteral("select rdb$format from rdb$relations where rdb$relation_name='ECG'"));
}

// Returns one "NAME typecode" entry per column, in field-position order. The loop ends once the
// query no longer stands on a valid row.
QStringList columns(Database &dm, const QString &table)
{
    QStringList out;
    for (QSqlQuery q = dm.openSql(QStringLiteral(
             "select trim(rf.rdb$field_name) || ' ' || f.rdb$field_type from rdb$relation_fields rf "
             "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
             "where rf.rdb$relation_name=? order by rf.rdb$field_position"), {table});
         q.isValid(); q.next())
        out << q.value(0).toString().trimmed();
    return out;
}

} // namespace

class DbStartTest : public DbTest
{
protected:
    // The data module is opened by the start itself here.
    void SetUp() override
    {
        DbTest::SetUp();
        // Drops the fixture's already opened module, so each test works only with the modules it
        // creates.
        dm.reset();
    }
    // Unlike DbTest::openModule, this sets no doctor name and leaves the module unopened.
    std::unique_ptr<Database> module(const QString &fbdb)
    {
        DbSettings s;
        s.fbdb = fbdb;
        return std::make_unique<Database>(s);
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto &d : dialogs)
            t << d.text;
        return t;
    }
};

TEST_F(DbStartTest, OlderFileIsUpgradedOnceAndTheUserToldOnce)
{
    ASSERT_EQ(testenv::runIsql(path, kOlder), "");
    {
        auto m = module(path);
        ASSERT_TRUE(startDatabase(*m));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, "Db v2.1 upgrade sikeres");
        EXPECT_EQ(dialogs[0].type, DialogType::Information);
        EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok));
        EXPECT_TRUE(columns(*m, "ECG").contains("LASTMOD 35"));  // 35: TIMESTAMP
        // The list follows the field positions in LETOLT.
        EXPECT_EQ(columns(*m, "LETOLT"), (QStringList{"FILENAME 37", "DOWNLOADED 12", "STATUS 8", "CSTATUS 37"}));
        // The primary key is made of two columns: FILENAME, then DOWNLOADED.
        EXPECT_EQ(m->queryValue(QStringLiteral(
                      "select list(trim(s.rdb$field_name)) from rdb$relation_constraints c join rdb$index_segments s "
                      "on s.rdb$index_name = c.rdb$index_name where c.rdb$relation_name='LETOLT' "
                      "and c.rdb$constraint_type='PRIMARY KEY'")),
                  "FILENAME,DOWNLOADED");
        // The new column takes writes at once.
        WriteScope w(*m);
        w.execSql(QStringLiteral("insert into ecg (patientcode, lastmod) values (1, current_timestamp)"));
        w.commit();
    }
    dialogs.clear();
    auto again = module(path);
    // The module is opened before the start so the format can be read first. The start must then
    // work on a module that is already open.
    again->open();
    const QString format = ecgFormat(*again);
    ASSERT_TRUE(startDatabase(*again));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(ecgFormat(*again), format);  // no DDL ran
}

TEST_F(DbStartTest, MissingColumnAloneIsAddedWithoutDialog)
{
    ASSERT_EQ(testenv::runIsql(path, QStringLiteral("alter table ecg drop lastmod;\ncommit;\n")), "");
    auto m = module(path);
    ASSERT_TRUE(startDatabase(*m));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(m->queryValue(QStringLiteral("select trim(rdb$field_name) from rdb$relation_fields "
                                           "where rdb$relation_name='ECG' and rdb$field_name='LASTMOD'")),
              "LASTMOD");
}

// Each case drops only one part of the schema. When LASTMOD is missing, LETOLT's four columns
// remain, giving 4. When LETOLT is missing, only LASTMOD remains, giving 1. Either count shows the
// failed upgrade left nothing behind.
TEST_F(DbStartTest, AFailedUpgradeCommitEndsTheStart)
{
    struct Case { QString older; const char *missing; const char *remaining; };
    const Case cases[] = {
        {QStringLiteral("alter table ecg drop lastmod;\ncommit;\n"), "LASTMOD", "4"},
        {QStringLiteral("drop table letolt;\ncommit;\n"), "LETOLT", "1"},
    };
    for (const Case &c : cases) {
        // Each case needs its own database, because the older schema differs per case.
        const QString db = testenv::freshDatabase();
        ASSERT_EQ(testenv::runIsql(db, c.older), "");
        dialogs.clear();
        auto m = module(db);
        m->beforeCommit = [] { throw DbError(QStringLiteral("commit refused by the test")); };
        EXPECT_FALSE(startDatabase(*m)) << c.missing;
        ASSERT_EQ(dialogs.size(), 1u) << c.missing;
        EXPECT_EQ(dialogs[0].type, DialogType::Error);
        EXPECT_EQ(dialogs[0].text, "commit refused by the test");
        // The failed commit must not leave a write transaction open.
        EXPECT_FALSE(m->inWriteTransaction());
        // The hook is cleared before the check so that later work on the module is not refused.
        m->beforeCommit = nullptr;
        EXPECT_EQ(m->queryValue(QStringLiteral("select count(*) from rdb$relation_fields where "
                                               "(rdb$relation_name='ECG' and rdb$field_name='LASTMOD') or "
                                               "rdb$relation_name='LETOLT'")),
                  c.remaining) << "nothing of the failed upgrade landed";
    }
}

TEST_F(DbStartTest, ADatabaseThatCannotBeOpenedIsReportedWithTheDriversMessage)
{
    const QString emptyFolder = testenv::freshDir(QStringLiteral("nodb"));
    // Both a folder with no database in it and a missing file must fail to open and produce a
    // single error dialog.
    for (const QString &fbdb : {emptyFolder, emptyFolder + QStringLiteral("/missing.fdb")}) {
        dialogs.clear();
        auto m = module(fbdb);
        EXPECT_FALSE(startDatabase(*m));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].type, DialogType::Error);
        EXPECT_FALSE(dialogs[0].text.isEmpty());
        EXPECT_FALSE(dialogs[0].text.contains(QStringLiteral("quillbox7")));
        EXPECT_FALSE(m->isOpen());
    }
}

TEST_F(DbStartTest, FillPassGivesHeadersOnlyWhereMissing)
{
    auto m = module(path);
    m->open();
    const QString readOnly(64, QLatin1Char('0'));
    const QString existing = QStringLiteral("00") + QString(60, QLatin1Char('A')) + QStringLiteral("20");
    struct Row { qint32 code; QVariant header; };
    // Rows 1 to 3 have a null, empty or short header and should be filled. Rows 4 (all zeros) and
    // 5 (already formed) must be left as they are.
    const Row rows[] = {{1, QVariant(QMetaType(QMetaType::QString))}, {2, QString("")},
                        {3, QString("HEADERHEADERHEADER")}, {4, readOnly}, {5, existing}};
    {
        WriteScope w(*m);
        for (const Row &r : rows)
            w.execSql(QStringLiteral("insert into patient (code, name, keresztnev, taj, becenev, header) "
                                     "values (?, ?, 'Anna', '123', 'AB', ?)"),
                      {r.code, QStringLiteral("Kiss%1").arg(r.code), r.header});
        w.commit();
    }
    ASSERT_TRUE(startDatabase(*m));
    // Only the fixed prefix and tail are pinned. The 40 hex digits in between may vary.
    const QRegularExpression wellFormed(QStringLiteral("^0000[0-9A-F]{40}00000000414220202020$"));
    QStringList made;
    for (qint32 code : {1, 2, 3}) {
        const QString h = m->queryValue(QStringLiteral("select header from patient where code=?"), {code});
        EXPECT_TRUE(wellFormed.match(h).hasMatch()) << code << " " << h.toStdString();
        made << h;
    }
    // Three distinct values show that each generated header is different.
    EXPECT_EQ(QSet<QString>(made.begin(), made.end()).size(), 3);
    EXPECT_EQ(m->queryValue(QStringLiteral("select header from patient where code=4")), readOnly);
    EXPECT_EQ(m->queryValue(QStringLiteral("select header from patient where code=5")), existing);

    // A second fill pass must not rewrite headers that were already given.
    m->fillMissingPatientHeaders();
    QStringList after;
    for (qint32 code : {1, 2, 3})
        after << m->queryValue(QStringLiteral("select header from patient where code=?"), {code});
    EXPECT_EQ(after, made);
}

TEST_F(DbStartTest, AFailingHeaderUpdateEndsTheStartAndKeepsTheRow)
{
    auto m = module(path);
    m->open();
    {
        WriteScope w(*m);
        w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Kiss')"));
        w.commit();
    }
    // The patient row has a null header. When the header update cannot commit, the start fails and
    // the row keeps its null header.
    m->beforeCommit = [] { throw DbError(QStringLiteral("disk full (test)")); };
    EXPECT_FALSE(startDatabase(*m));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "disk full (test)");
    m->beforeCommit = nullptr;
    EXPECT_EQ(m->queryValue(QStringLiteral("select coalesce(header, 'none') from patient where code=7")), "none");
}

TEST_F(DbStartTest, RunScriptCreatesTheConfiguredDatabaseOnlyWhenMissing)
{
    const QString folder = testenv::freshDir(QStringLiteral("ensure")) + QStringLiteral("/ujdb");
    auto ensure = [&] {
        QProcess p;
        p.start(QStringLiteral("bash"), {testenv::sourceDir() + QStringLiteral("/tools/create-database.sh"),
                                         QStringLiteral("--ensure"), QStringLiteral(" ") + folder + QStringLiteral(" ")});
        p.waitForFinished(60000);
        return p.exitCode();
    };
    ASSERT_EQ(ensure(), 0);
    // The file the script is expected to create inside the folder.
    const QString file = folder + QStringLiteral("/VISTU_0.DBF");
    ASSERT_TRUE(QFileInfo(file).isFile());
    {
        auto m = module(folder);
        ASSERT_TRUE(startDatabase(*m));
        EXPECT_TRUE(dialogs.empty());
        // A module pointed at the folder resolves to that file.
        EXPECT_EQ(m->databaseName(), file);
        WriteScope w(*m);
        w.execSql(QStringLiteral("insert into patient (name) values ('kept')"));
        w.commit();
    }
    // A second ensure run must keep the existing database. A count of 1 shows that the inserted
    // row survived.
    ASSERT_EQ(ensure(), 0);
    auto m = module(folder);
    m->open();
    EXPECT_EQ(m->queryValue(QStringLiteral("select count(*) from patient")), "1");
}
