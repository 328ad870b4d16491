#include "core/dbparams.h"
#include "core/dberror.h"

#include <QSqlError>

namespace sirmon {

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

QVariant TypedNull(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return QVariant(QMetaType(QMetaType::Int));
    case FieldType::Float: return QVariant(QMetaType(QMetaType::Double));
    case FieldType::DateTime: return QVariant(QMetaType(QMetaType::QDateTime));
    case FieldType::Blob: return QVariant(QMetaType(QMetaType::QByteArray));
    case FieldType::String:
    case FieldType::Memo: break;
    }
    return QVariant(QMetaType(QMetaType::QString));
}

void SetParamNull(QSqlQuery &query, const QString &name, FieldType type)
{
    query.bindValue(name, TypedNull(type));
}

void SetParamString(QSqlQuery &query, const QString &name, FieldType type, const QString &value)
{
    // Memo columns take the text as UTF-8 bytes, which is how they are read back.
    if (type == FieldType::Memo)
        query.bindValue(name, value.toUtf8());
    else
        query.bindValue(name, value);
}

void SetParamInteger(QSqlQuery &query, const QString &name, FieldType, qint32 value)
{
    query.bindValue(name, value);
}

void SetParamFloat(QSqlQuery &query, const QString &name, FieldType, double value)
{
    query.bindValue(name, value);
}

void SetParamDateTime(QSqlQuery &query, const QString &name, FieldType, const QDateTime &value)
{
    query.bindValue(name, value);
}

void SetParamBlob(QSqlQuery &query, const QString &name, const QByteArray &value)
{
    query.bindValue(name, value);
}

QString MemoText(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace sirmon
