/*
 * Turns driver errors into DbError and binds typed values to the named placeholders of a
 * QSqlQuery. Nulls are bound with their column's type through typedNull. Memo text goes in as
 * UTF-8 bytes, and memoText turns the bytes read back into a QString, so the two sides must stay
 * paired.
 */
#include "core/dbparams.h"
#include "core/dberror.h"

#include <QSqlError>

namespace sirmon {

// Takes the first non-empty text of database text, driver text and combined text, then prefixes
// any context as "context: text". toInt gives 0 for a native code that is empty or not a number.
DbError DbError::fromSql(const QSqlError &error, const QString &context)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return DbError(text, error.nativeErrorCode().toInt());
}

QVariant typedNull(FieldType type)
{
    switch (type) {
    // A QVariant made from a QMetaType alone is null but keeps its type, so the driver binds a
    // null of that type.
    case FieldType::Integer: return QVariant(QMetaType(QMetaType::Int));
    case FieldType::Float: return QVariant(QMetaType(QMetaType::Double));
    case FieldType::DateTime: return QVariant(QMetaType(QMetaType::QDateTime));
    case FieldType::Blob: return QVariant(QMetaType(QMetaType::QByteArray));
    case FieldType::String:
    case FieldType::Memo: break;
    }
    // String and Memo both fall through to a null string.
    return QVariant(QMetaType(QMetaType::QString));
}

void setParamNull(QSqlQuery &query, const QString &name, FieldType type)
{
    query.bindValue(name, typedNull(type));
}

void setParamString(QSqlQuery &query, const QString &name, FieldType type, const QString &value)
{
    // Memo columns take the text as UTF-8 bytes, which is how they are read back.
    if (type == FieldType::Memo)
        query.bindValue(name, value.toUtf8());
    else
        query.bindValue(name, value);
}

void setParamInteger(QSqlQuery &query, const QString &name, FieldType, qint32 value)
{
    query.bindValue(name, value);
}

void setParamFloat(QSqlQuery &query, const QString &name, FieldType, double value)
{
    query.bindValue(name, value);
}

void setParamDateTime(QSqlQuery &query, const QString &name, FieldType, const QDateTime &value)
{
    query.bindValue(name, value);
}

void setParamBlob(QSqlQuery &query, const QString &name, const QByteArray &value)
{
    query.bindValue(name, value);
}

QString memoText(const QVariant &value)
{
    if (value.isNull())
        return {};
    // Bytes are decoded as UTF-8; any other type goes through toString.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace sirmon
