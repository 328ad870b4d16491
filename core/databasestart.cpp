#include "core/databasestart.h"
#include "core/dbsql.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/writescope.h"

#include <optional>

namespace sirmon {
namespace {

bool present(Database &dm, const QString &checkSql, const QString &field)
{
    return dm.queryValue(checkSql).trimmed() == field;
}

// Runs one DDL statement in its own write. A failing statement raises at once;
// a failing commit is judged by what the system tables say afterwards, since a
// schema change that did not land would break every later write that needs it.
// Returns true when this call made the change.
bool upgrade(Database &dm, const QString &checkSql, const QString &field, const QString &ddl)
{
    if (present(dm, checkSql, field))
        return false;
    std::optional<DbError> commitError;
    {
        WriteScope w(dm);
        w.execSql(ddl);
        try {
            w.commit();
        } catch (const DbError &e) {
            commitError = e;
        }
    }
    if (!present(dm, checkSql, field)) {
        const QString why = commitError ? commitError->message()
                                        : QStringLiteral("the change is not in the database");
        writeDebugLog(QStringLiteral("schema upgrade failed: ") + ddl + QStringLiteral(": ") + why);
        throw DbError(why);
    }
    return true;
}

} // namespace

void checkDatabaseCharacterSet(Database &dm)
{
    QString set = dm.queryValue(dbsql::DatabaseCharacterSet).trimmed();
    if (set.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) != 0) {
        if (set.isEmpty())
            set = QStringLiteral("NONE");
        throw DbError(QStringLiteral("The database %1 has the character set %2; the program needs one made with "
                                     "character set UTF8 (tools/create-database.sh), or its texts would be misread. "
                                     "Carry the data over into such a database first.")
                          .arg(dm.databaseName(), set));
    }
    // Without the name collation names would sort by code point (Ö after Z) and
    // filters would tell Á from A: refuse rather than show a silently wrong list.
    QString collation = dm.queryValue(dbsql::PatientNameCollation).trimmed();
    if (collation.compare(QLatin1String("NAME_HU"), Qt::CaseInsensitive) == 0)
        return;
    if (collation.isEmpty())
        collation = QStringLiteral("none");
    throw DbError(QStringLiteral("The database %1 orders patient names by the collation %2; the program needs "
                                 "the Hungarian collation NAME_HU that tools/create-database.sh creates. "
                                 "Carry the data over into such a database first.")
                      .arg(dm.databaseName(), collation));
}

void upgradeEcgLastModified(Database &dm)
{
    upgrade(dm, dbsql::EcgLastModPresent, QStringLiteral("LASTMOD"), dbsql::AddEcgLastMod);
}

void upgradeDownloadTable(Database &dm)
{
    if (upgrade(dm, dbsql::DownloadTablePresent, QStringLiteral("FILENAME"), dbsql::CreateDownloadTable))
        showMessageDlg(QStringLiteral("Db v2.1 upgrade sikeres"), DialogType::Information, DialogButton::Ok);
}

bool startDatabase(Database &dm)
{
    try {
        dm.open();
        checkDatabaseCharacterSet(dm);
        upgradeEcgLastModified(dm);
        upgradeDownloadTable(dm);
        dm.fillMissingPatientHeaders();
        return true;
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("database start failed: ") + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return false;
    }
}

} // namespace sirmon
