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
        m_db.RollbackIfActive();
}

bool WriteScope::active() const
{
    return !m_done && m_db.m_inWrite && m_db.m_writeGeneration == m_generation;
}

void WriteScope::requireActive() const
{
    if (!active())
        throw DbError(QStringLiteral("The write transaction is no longer active"));
}

QSqlQuery WriteScope::SetSql(const QString &sql)
{
    requireActive();
    return m_db.prepare(m_db.writeDb(), sql);
}

void WriteScope::Exec(QSqlQuery &query)
{
    requireActive();
    m_db.exec(query, {});
}

QSqlQuery WriteScope::ExecSql(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = SetSql(sql);
    m_db.exec(q, args);
    return q;
}

qint32 WriteScope::ExecReturningKey(QSqlQuery &query)
{
    Exec(query);
    if (!query.next() || query.value(0).isNull())
        throw DbError(QStringLiteral("The insert returned no key"));
    const qint32 key = query.value(0).toInt();
    query.finish();
    return key;
}

qint32 WriteScope::InsertReturningKey(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = SetSql(sql);
    m_db.exec(q, args);
    if (!q.next() || q.value(0).isNull())
        throw DbError(QStringLiteral("The insert returned no key"));
    const qint32 key = q.value(0).toInt();
    q.finish();
    return key;
}

QString WriteScope::QueryValue(const QString &sql, const SqlArgs &args)
{
    QSqlQuery q = ExecSql(sql, args);
    q.next();
    const QString value = FirstColumnText(q);
    q.finish();
    return value;
}

void WriteScope::Commit()
{
    requireActive();
    m_done = true;
    m_db.commitWrite();
}

} // namespace sirmon
