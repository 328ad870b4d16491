// Databases for tests: each one fresh from the project's schema script.
#pragma once
#include <QString>

namespace testenv {

// A new database built from sql/schema.sql, in a fresh folder of its own,
// named `fileName`. Returns its path. Fails the test when it cannot be made.
QString freshDatabase(const QString &fileName = QStringLiteral("VISTU_0.DBF"));

// Runs an isql-fb script (statements ending in ';') against a database;
// returns isql's output, empty on success.
QString runIsql(const QString &databasePath, const QString &script);

} // namespace testenv
