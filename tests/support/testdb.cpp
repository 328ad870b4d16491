#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>

namespace testenv {
namespace {

// The schema script runs once per build and schema: CTest starts every test in
// a process of its own, and running the script in each would cost more than
// most tests do. The template is named by a hash of the script and the schema,
// made under a name of its own and renamed into place, so that processes
// starting together never copy a half-made file; each test gets a copy.
QString templateDatabase()
{
    static const QString path = [] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const char *input : {"/tools/create-database.sh", "/sql/schema.sql"}) {
            QFile f(sourceDir() + QLatin1String(input));
            if (!f.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << f.fileName().toStdString();
                return QString();
            }
            hash.addData(f.readAll());
        }
        const QString dir = QStringLiteral(SIRMON_TEST_CACHE_DIR);
        const QString file = dir + QStringLiteral("/template-")
                             + QString::fromLatin1(hash.result().toHex().left(16)) + QStringLiteral(".fdb");
        const QFileInfo cached(file);
        if (cached.isFile() && !cached.isSymLink())
            return file;
        QDir().mkpath(dir);
        // Made beside the final name, under one of its own, then renamed into place.
        const QString staged = file + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        QFile::remove(staged);
        QProcess p;
        p.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/tools/create-database.sh"), staged});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ADD_FAILURE() << "create-database.sh failed: " << p.readAllStandardError().toStdString();
            QFile::remove(staged);
            return QString();
        }
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(file).constData()) != 0)
            return staged;   // this process uses its own; the next one tries again
        return file;
    }();
    return path;
}

} // namespace

QString freshDatabase(const QString &fileName)
{
    const QString tmpl = templateDatabase();
    const QString path = freshDir(QStringLiteral("db")) + QLatin1Char('/') + fileName;
    if (tmpl.isEmpty() || !QFile::copy(tmpl, path)) {
        ADD_FAILURE() << "cannot make a test database at " << path.toStdString();
        return QString();
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QString runIsql(const QString &databasePath, const QString &script)
{
    QProcess p;
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), databasePath});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    if (p.exitCode() != 0)
        return out.isEmpty() ? QStringLiteral("isql-fb failed") : out;
    return out;
}

void whileAnotherWriterHolds(const QString &databasePath, const QString &sql, const QVariantList &args,
                             const std::function<void()> &meanwhile, int holdMs)
{
    const QString name = QStringLiteral("other_writer");
    std::atomic<bool> holding{false};
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
            db.setDatabaseName(databasePath);
            db.setUserName(QStringLiteral("sysdba"));
            db.setPassword(QStringLiteral("quillbox7"));
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            db.transaction();
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &a : args)
                q.addBindValue(a);
            EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
            holding = true;
            QThread::msleep(holdMs);
            q.finish();
            EXPECT_TRUE(db.commit());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    while (!holding)
        QThread::msleep(5);
    meanwhile();
    other.join();
}

} // namespace testenv
