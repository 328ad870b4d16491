// Databases for tests: each one fresh from the project's schema script.
#pragma once
#include <QString>
#include <QVariantList>
#include <functional>

namespace testenv {

// A new database built from sql/schema.sql, in a fresh folder of its own,
// named `fileName`. Returns its path. Fails the test when it cannot be made.
QString freshDatabase(const QString &fileName = QStringLiteral("VISTU_0.DBF"));

// Runs an isql-fb script (statements ending in ';') against a database;
// returns isql's output, empty on success.
QString runIsql(const QString &databasePath, const QString &script);

// Another workstation's write: runs `sql` with `args` in a connection and
// transaction of its own on another thread, holds the changed row for `holdMs`
// while `meanwhile` runs on this thread, then commits it.
void whileAnotherWriterHolds(const QString &databasePath, const QString &sql, const QVariantList &args,
                             const std::function<void()> &meanwhile, int holdMs = 500);

} // namespace testenv
