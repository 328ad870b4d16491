// Shared set-up of the viewer tests: a fresh database, generated recordings and
// a recorder of dialogs.
#pragma once
#include "core/dialogs.h"
#include "core/database.h"
#include "core/writescope.h"
#include "tests/support/testdb.h"
#include "tools/recgen/recordingwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <vector>

namespace viewertest {

// Generates the sample recording for the given kind, size and variant and copies its bytes into a
// QByteArray. A failed write is a non-fatal test failure that carries the generator's error, and
// the test goes on with whatever bytes came back.
inline QByteArray recording(int kind, std::size_t size = 0, int variant = 0)
{
    const recgen::WriteResult w = recgen::writePlannedRecording(recgen::sampleSpec(kind, size, variant));
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// Works like recording(), but for a plan the test edited first, such as sampleSpec() with its
// answer fields changed.
inline QByteArray fromSpec(const recgen::RecordingSpec &plan)
{
    const recgen::WriteResult w = recgen::writePlannedRecording(plan);
    EXPECT_TRUE(w.ok()) << w.error;
    return QByteArray(reinterpret_cast<const char *>(w.bytes.data()), qsizetype(w.bytes.size()));
}

// A recording's time: nine in the morning of the day.
inline QDateTime atNine(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(9, 0)); }

// Gives a view of the array's bytes, not a copy, so it stays valid only while the array lives
// unchanged.
inline std::span<const std::uint8_t> bytes(const QByteArray &a)
{
    return {reinterpret_cast<const std::uint8_t *>(a.constData()), std::size_t(a.size())};
}

class ViewerDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = testenv::freshDatabase();
        ASSERT_FALSE(path.isEmpty());
        // Every dialog that the code under test raises is recorded and answered at once, so no
        // test waits on one. The answer is the test's own if one is set, else the first button's
        // result.
        oldHandler = sirmon::setDialogHandler([this](const sirmon::DialogRequest &r) {
            dialogs.push_back(r);
            return answer ? answer(r) : sirmon::firstButtonResult(r.buttons);
        });
        sirmon::DbSettings s;
        s.fbdb = path;
        dm = std::make_unique<sirmon::Database>(s);
        dm->open();
        sirmon::WriteScope w(*dm);
        // This is the one patient of each test, and insertEcg files rows under it unless told
        // otherwise.
        patient = w.insertReturningKey(
            QStringLiteral("insert into patient (name, keresztnev) values (?, ?) returning code"),
            {QStringLiteral("Kiss"), QStringLiteral("Anna")});
        w.commit();
    }
    void TearDown() override
    {
        // The handler set in SetUp captures this fixture and must not outlive it, so the previous
        // handler is put back here, after the database is released.
        dm.reset();
        sirmon::setDialogHandler(oldHandler);
    }

    // Inserts and commits one ecg row. Both flags are stored as "T" or "F", and a negative
    // patientCode stands for the fixture's patient.
    void insertEcg(qint32 code, const QDateTime &date, int type, const QByteArray &blob, bool reference = false,
                   bool pc = false, const QString &comment = {}, qint32 patientCode = -1)
    {
        sirmon::WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into ecg (code, patientcode, ekgdate, ekgtype, ekg, referencia, pc, comment) "
                                 "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                  {code, patientCode < 0 ? patient : patientCode, date, type, blob,
                   reference ? QStringLiteral("T") : QStringLiteral("F"), pc ? QStringLiteral("T") : QStringLiteral("F"),
                   comment});
        w.commit();
    }


    QString path;
    std::unique_ptr<sirmon::Database> dm;
    qint32 patient = 0;
    // Holds each dialog request in the order it was raised, for the test to inspect after the
    // call.
    std::vector<sirmon::DialogRequest> dialogs;
    // Optional; a test sets it before the call to choose the result that each dialog returns.
    std::function<int(const sirmon::DialogRequest &)> answer;
    sirmon::DialogHandler oldHandler;
};

// Pages the engine fetched for the given attachments, read by the database's
// own monitoring from a connection of its own: a statement run on any of
// them fetches pages, so an unchanged sum means none ran.
class AttachmentWatch
{
public:
    // The connection name is fixed, so only one watch can be open at a time. The local handle ends
    // with the constructor, and later calls look the connection up by name.
    AttachmentWatch(const QString &path, QList<qint64> attachments) : m_ids(std::move(attachments))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("monitor"));
        db.setDatabaseName(path);
        db.setUserName(QStringLiteral("sysdba"));
        db.setPassword(QStringLiteral("quillbox7"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~AttachmentWatch()
    {
        // The temporary handle ends with this statement, so no handle is left when removeDatabase
        // drops the connection.
        QSqlDatabase::database(QStringLiteral("monitor")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("monitor"));
    }
    // Call this before and after an operation and compare the two sums. Each id must be a live
    // attachment; otherwise its query finds no row, the test fails non-fatally and that id adds 0.
    qint64 fetches() const
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("monitor"));
        // A fresh transaction takes a fresh monitoring snapshot.
        db.transaction();
        qint64 sum = 0;
        {
            // The query lives in this block so that it is gone before the commit ends the
            // transaction.
            QSqlQuery q(db);
            for (qint64 id : m_ids) {
                q.prepare(QStringLiteral("select i.mon$page_fetches from mon$attachments a join mon$io_stats i "
                                         "on i.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = ?"));
                q.addBindValue(id);
                EXPECT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
                sum += q.value(0).toLongLong();
            }
        }
        db.commit();
        return sum;
    }

private:
    QList<qint64> m_ids;
};

} // namespace viewertest
