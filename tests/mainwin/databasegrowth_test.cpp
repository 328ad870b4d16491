// Database growth: the rule that decides on a new database file, and the real
// embedded database given its files with both of the program's connections open.
#include "tests/support/patientfixture.h"

#include "mainwin/databasegrowth.h"

#include <QFileInfo>

using namespace sirmon;

// Each DatabaseFileState holds, in order: a file count, a size in bytes, a page count, the last
// file's start page and a folder. The new file's number is the file count. Its start page is the
// largest of count × 500000, the page count + 1 and the last start + 1. With 4 KiB pages, 4.5e9 /
// 4096 = 1098632, so the file starts at 1098633. With 8 KiB pages the rule's 1000000 wins.
TEST(GrowthRule, StatementForOutgrownDatabases)
{
    constexpr qint64 GB = 1000000000;
    struct Case { const char *name; DatabaseFileState state; std::optional<QString> statement; };
    const Case cases[] = {
        {"one file of 2.5 GB", {1, 2500 * GB / 1000, 2500 * GB / 1000 / 8192, 0, "/d/db/"},
         "alter database add file '/d/db/Vistu_1.dbf' starting at page 500000"},
        {"one file of 1.5 GB", {1, 1500 * GB / 1000, 1500 * GB / 1000 / 8192, 0, "/d/db/"}, std::nullopt},
        {"two files, 4.5 GB in 8 KiB pages", {2, 4500 * GB / 1000, 4500 * GB / 1000 / 8192, 500000, "/d/db/"},
         "alter database add file '/d/db/Vistu_2.dbf' starting at page 1000000"},
        {"two files, 4.5 GB in 4 KiB pages", {2, 4500 * GB / 1000, 4500 * GB / 1000 / 4096, 500000, "/d/db/"},
         "alter database add file '/d/db/Vistu_2.dbf' starting at page 1098633"},
        {"a file started past the rule's page", {2, 4500 * GB / 1000, 10, 1200000, "/d/db/"},
         "alter database add file '/d/db/Vistu_2.dbf' starting at page 1200001"},
        {"a quote in the folder", {1, 2500 * GB / 1000, 10, 0, "/d/o'k/"},
         "alter database add file '/d/o''k/Vistu_1.dbf' starting at page 500000"},
        {"a folder without its slash", {1, 2500 * GB / 1000, 10, 0, "/d/db"},
         "alter database add file '/d/db/Vistu_1.dbf' starting at page 500000"},
        {"no file count", {-1, 2500 * GB / 1000, 10, 0, "/d/db/"}, std::nullopt},
        {"no size", {1, -1, 10, 0, "/d/db/"}, std::nullopt},
    };
    // A value of nullopt means no file is to be added.
    for (const Case &c : cases)
        EXPECT_EQ(growthStatement(c.state), c.statement) << c.name;

    // Parses to 64 bits: 2500000000 is past the 32-bit range. Any text that is not a number, and
    // the empty string, gives -1.
    EXPECT_EQ(numberOrMinusOne(QStringLiteral("42")), 42);
    EXPECT_EQ(numberOrMinusOne(QStringLiteral("2500000000")), 2500000000LL);
    EXPECT_EQ(numberOrMinusOne(QStringLiteral("abc")), -1);
    EXPECT_EQ(numberOrMinusOne(QString()), -1);
}

class DatabaseGrowth : public PatientDbTest
{
protected:
    // The database size in bytes, taken from the monitoring table as pages × page size.
    qint64 size() { return dm->queryValue(QStringLiteral("select mon$pages*mon$page_size from mon$database")).toLongLong(); }
    // The secondary files in start order, as "filename@startpage" without their folders.
    QStringList files()
    {
        QStringList out;
        QSqlQuery q = dm->openSql(QStringLiteral("select trim(rdb$file_name), rdb$file_start from rdb$files order by rdb$file_start"));
        // The loop reads rows for as long as the query sits on one.
        for (; q.isValid(); q.next())
            out << QFileInfo(q.value(0).toString()).fileName() + QLatin1Char('@') + q.value(1).toString();
        return out;
    }
};

TEST_F(DatabaseGrowth, RealDatabaseGetsItsFilesOneByOne)
{
    // Built the way the statement names the folder, with a trailing slash, so the expected text
    // can be compared exactly.
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    // Scaled down: one more file per two thirds of today's size.
    GrowthThresholds t;
    // Today's size is 1.5 × bytesPerFile with one file, so one file is due.
    t.bytesPerFile = double(size()) / 1.5;
    // This patient is written before the growth, so the test can check that it survives.
    const qint32 before = addPatient(QStringLiteral("Elő"), QStringLiteral("Ádám"));

    EXPECT_EQ(growDatabaseFiles(*dm, t),
              QStringLiteral("alter database add file '%1Vistu_1.dbf' starting at page 500000").arg(folder));
    EXPECT_EQ(files(), QStringList{"Vistu_1.dbf@500000"});
    // Both connections work on afterwards.
    EXPECT_FALSE(dm->inWriteTransaction());
    const qint32 after = addPatient(QStringLiteral("Utó"), QStringLiteral("Éva"));
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code = ?"), {after}), QStringLiteral("Utó"));
    EXPECT_EQ(dm->queryValue(QStringLiteral("select name from patient where code = ?"), {before}), QStringLiteral("Elő"));

    // The next start: the database has not grown past two files' worth.
    dm.reset();
    dm = openModule(path);
    EXPECT_EQ(growDatabaseFiles(*dm, t), QString());
    EXPECT_EQ(files(), QStringList{"Vistu_1.dbf@500000"});

    // Grown: the second file starts past the first.
    t.bytesPerFile = double(size()) / 2.5;
    EXPECT_EQ(growDatabaseFiles(*dm, t),
              QStringLiteral("alter database add file '%1Vistu_2.dbf' starting at page 1000000").arg(folder));
    EXPECT_EQ(files(), (QStringList{"Vistu_1.dbf@500000", "Vistu_2.dbf@1000000"}));
    // A write after the second file is added still succeeds.
    addEcg(after, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    EXPECT_EQ(count(QStringLiteral("ecg")), 1);
}

// While a second attachment is open, growDatabaseFiles returns an empty string. No file is added,
// no dialog is shown, no write transaction is left open, and the database still takes writes.
TEST_F(DatabaseGrowth, RefusedFileLeavesTheDatabaseAsItWas)
{
    // Another attachment (a second workstation) keeps the engine from adding the file.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("other"));
    other.setDatabaseName(path);
    other.setUserName(QStringLiteral("sysdba"));
    other.setPassword(dm->settings().fbPassword);
    ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
    GrowthThresholds t;
    t.bytesPerFile = double(size()) / 1.5;
    // The same threshold adds a file in the test above, so the refusal comes only from the other
    // attachment.
    EXPECT_EQ(growDatabaseFiles(*dm, t), QString());
    EXPECT_EQ(files(), QStringList{});
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(dm->inWriteTransaction());
    addPatient(QStringLiteral("Még"), QStringLiteral("Ír"));
    EXPECT_EQ(count(QStringLiteral("patient")), 1);
}
