/*
 * Wraps one write transaction on a Database. The constructor starts the transaction and keeps the
 * generation number that startWrite returns, and each method checks that this generation is still
 * the open write. commit marks the scope done, and destroying the scope rolls back only its own
 * still-active transaction.
 */
#include "core/writescope.h"

namespace sirmon {

WriteScope::WriteScope(Database &dm) : m_db(dm)
{
    m_generation = m_db.startWrite();
}

WriteScope::~WriteScope()
{
    // Only our own transaction: a later writer may already have dropped it and
    // started its own.
    if (active())
        m_db.rollbackIfActive();
}

bool WriteScope::active() const
{
    // A later startWrite changes the generation, so this scope stops being active even if m_done
    // was never set.
    return !m_done && m_db.m_inWrite && m_db.m_writeGeneration == m_generation;
}

void WriteScope::requireActive() const
{
    if (!active())
        throw DbError(QStringLiteral("The write transaction is no longer active"));
}

QSqlQuery WriteScope::setSql(const QString &sql)
{
    requireActive();
    return m_db.prepare(m_db.writeDb(), sql);
}

void WriteScope::exec(QSqlQuery &query)
{
    requireActive();
    m_db.exec(query, {});
}

QSqlQuery WriteScope::execSql(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = setSql(sql);
    m_db.exec(q, args);
    return q;
}

qint32 WriteScope::execReturningKey(QSqlQuery &query)
{
    exec(query);
    // The key is the first column of the first row; finish releases the query's result before it
    // is returned.
    if (!query.next() || query.value(0).isNull())
        throw DbError(QStringLiteral("The insert returned no key"));
    const qint32 key = query.value(0).toInt();
    query.finish();
    return key;
}

qint32 WriteScope::insertReturningKey(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = setSql(sql);
    m_db.exec(q, args);
    if (!q.next() || q.value(0).isNull())
        throw DbError(QStringLiteral("The insert returned no key"));
    const qint32 key = q.value(0).toInt();
    q.finish();
    return key;
}

QString WriteScope::queryValue(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = execSql(sql, args);
    q.next();
    const QString value = firstColumnText(q);
    q.finish();
    return value;
}

void WriteScope::commit()
{
    requireActive();
    // m_done is set before commitWrite, so the destructor does not roll back again if commitWrite
    // throws.
    m_done = true;
    m_db.commitWrite();
}

bool patientExists(WriteScope &w, qint32 code)
{
    // An empty first column means no row was found.
    return !w.queryValue(QStringLiteral("select code from patient where code=?"), {code}).isEmpty();
}

} // namespace sirmon
