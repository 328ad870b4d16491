// Typed query parameters and the decoding of memo columns. Values always travel
// as bound parameters, never inside the statement text.
#pragma once
#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace sirmon {

// Positional values for the '?' placeholders of a statement, in order.
using SqlArgs = QVariantList;

enum class FieldType { String, Integer, Float, DateTime, Memo, Blob };

// A null of the given type (binds as a typed null).
QVariant typedNull(FieldType type);

// `name` is the placeholder as written in the statement, e.g. ":aname".
void setParamNull(QSqlQuery &query, const QString &name, FieldType type);
void setParamString(QSqlQuery &query, const QString &name, FieldType type, const QString &value);
void setParamInteger(QSqlQuery &query, const QString &name, FieldType type, qint32 value);
void setParamFloat(QSqlQuery &query, const QString &name, FieldType type, double value);
void setParamDateTime(QSqlQuery &query, const QString &name, FieldType type, const QDateTime &value);
void setParamBlob(QSqlQuery &query, const QString &name, const QByteArray &value);

// Text of a memo (text blob) column: the driver hands blobs over as bytes,
// stored as UTF-8.
QString memoText(const QVariant &value);

} // namespace sirmon
