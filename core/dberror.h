// The database layer's error: the driver's message, raised by every query helper.
#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

class QSqlError;

namespace sirmon {

class DbError : public std::exception
{
public:
    explicit DbError(QString message, int sqlCode = 0)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_sqlCode(sqlCode) {}
    // The driver's own text (database text, else driver text).
    static DbError fromSql(const QSqlError &error, const QString &context = {});

    const QString &message() const noexcept { return m_message; }
    // The database's SQL code, 0 when the error did not come from it.
    int sqlCode() const noexcept { return m_sqlCode; }
    // Another transaction holds a newer version of the row (update conflict,
    // lock conflict, deadlock).
    bool isConflict() const noexcept { return m_sqlCode == -913; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_sqlCode = 0;
};

} // namespace sirmon
