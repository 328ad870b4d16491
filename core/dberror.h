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
    explicit DbError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    // The driver's own text (database text, else driver text).
    static DbError fromSql(const QSqlError &error, const QString &context = {});

    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace sirmon
