// The one way to write: a short transaction on the write connection. It drops
// a write left open before it, and rolls back unless commit() was reached.
#pragma once
#include "core/database.h"

namespace sirmon {

class WriteScope
{
public:
    explicit WriteScope(Database &dm);
    ~WriteScope();
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;

    // Runs a statement with its '?' values; returns it (rows affected, RETURNING).
    QSqlQuery execSql(const QString &sql, const SqlArgs &args = {});
    // An insert ending in "returning <key>": the key this very insert got.
    qint32 insertReturningKey(const QString &sql, const SqlArgs &args = {});
    // For named parameters: prepare, bind with SetParam*, then Exec/execReturningKey.
    QSqlQuery setSql(const QString &sql);
    void exec(QSqlQuery &query);
    qint32 execReturningKey(QSqlQuery &query);
    // Reads inside this write transaction.
    QString queryValue(const QString &sql, const SqlArgs &args = {});

    // Raises DbError when the commit fails; the write is rolled back then.
    void commit();
    bool active() const;

private:
    void requireActive() const;

    Database &m_db;
    quint64 m_generation = 0;
    bool m_done = false;
};

// Whether patient `code` has a row, read inside `w`'s transaction: every
// recording is written for a patient that is there, never for nobody.
bool patientExists(WriteScope &w, qint32 code);

} // namespace sirmon
