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
        : message_(std::move(message)), utf8_(message_.toUtf8()), sqlCode_(sqlCode) {}
    // The driver's own text (database text, else driver text).
    static DbError fromSql(const QSqlError &error, const QString &context = {});

    const QString &message() const noexcept { return message_; }
    // The database's SQL code, 0 when the error did not come from it.
    int sqlCode() const noexcept { return sqlCode_; }
    // Another transaction holds a newer version of the row (update conflict,
    // lock conflict, deadlock).
    bool isConflict() const noexcept { return sqlCode_ == -913; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
    int sqlCode_ = 0;
};

} // namespace sirmon
