// Patients and recordings written straight into a fresh test database, a second
// connection standing for another program on the same database, and DDL for
// fault-injecting triggers.
#pragma once
#include "tests/core/dbtestutil.h"

#include "core/writescope.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

class PatientDbTest : public DbTest
{
protected:
    void TearDown() override
    {
        if (QSqlDatabase::contains(QStringLiteral("other"))) {
            QSqlDatabase::database(QStringLiteral("other"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }
        DbTest::TearDown();
    }

    struct P
    {
        QString name, first;
        QString mother = QStringLiteral("Anya");
        std::optional<QDate> born;
        QString sex;
        double height = 0, weight = 0;
        QString doctor, diagnosis;
    };

    qint32 addPatient(const P &p)
    {
        sirmon::WriteScope w(*dm);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into patient (name, keresztnev, mother, born, sex, height, weight, doctor, "
                           "diagnosis) values (?,?,?,?,?,?,?,?,?) returning CODE"),
            {p.name, p.first, p.mother,
             p.born ? QVariant(QDateTime(*p.born, QTime(0, 0))) : QVariant(QMetaType(QMetaType::QDateTime)),
             p.sex.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(p.sex),
             p.height, p.weight, p.doctor, p.diagnosis.toUtf8()});
        w.commit();
        return code;
    }

    qint32 addPatient(const QString &name, const QString &first)
    {
        P p;
        p.name = name;
        p.first = first;
        return addPatient(p);
    }

    // The default recording is filler: enough for the lists, which never
    // parse it; a test that opens, exports or imports the recording passes
    // one a window can show.
    qint32 addEcg(qint32 patient, const QDateTime &when, const QString &comment = {}, qint32 kutyuid = 0,
                  int kind = 6, const QByteArray &recording = QByteArray(16, '\1'))
    {
        sirmon::WriteScope w(*dm);
        const qint32 code = w.insertReturningKey(
            QStringLiteral("insert into ecg (patientcode, ekgdate, comment, kutyuid, ekgtype, ekg) "
                           "values (?,?,?,?,?,?) returning CODE"),
            {patient, when, comment.toUtf8(), kutyuid, kind, recording});
        w.commit();
        return code;
    }

    // Runs DDL (a trigger, an exception) and commits it.
    void ddl(const QString &statement)
    {
        sirmon::WriteScope w(*dm);
        w.execSql(statement);
        w.commit();
    }

    // A trigger that refuses to delete the recording `code`.
    void failDeleteOfEcg(qint32 code)
    {
        ddl(QStringLiteral("create exception E_TEST_FAIL 'refused by the test'"));
        ddl(QStringLiteral("create trigger ECG_BD_TEST for ECG before delete as begin "
                           "if (old.code = %1) then exception E_TEST_FAIL; end").arg(code));
    }

    QSqlDatabase other()
    {
        if (QSqlDatabase::contains(QStringLiteral("other")))
            return QSqlDatabase::database(QStringLiteral("other"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("other"));
        db.setDatabaseName(path);
        db.setUserName(QStringLiteral("sysdba"));
        db.setPassword(QStringLiteral("quillbox7"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    // Inserts a patient through the other connection and commits.
    void otherInserts(const QString &name, const QString &first)
    {
        QSqlDatabase db = other();
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into patient (name, keresztnev) values (?, ?)")));
        q.addBindValue(name);
        q.addBindValue(first);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        q.finish();
        ASSERT_TRUE(db.commit());
    }

    QString value(const QString &sql, const sirmon::SqlArgs &args = {}) { return dm->queryValue(sql, args); }
};
