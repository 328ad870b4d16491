/*
 * Decides whether the database needs one more secondary file, and adds it. growDatabaseFiles reads
 * the file count, size and page figures through single-value queries, and lets growthStatement
 * judge them. Only when a file is due does it ask for the database's path and build the final
 * statement. It runs that statement in a write of its own while the read connection is closed,
 * logs the outcome and returns it.
 */
#include "mainwin/databasegrowth.h"
#include "core/debuglog.h"
#include "core/database.h"
#include "core/writescope.h"

#include <QFileInfo>
#include <algorithm>

namespace sirmon {

qint64 numberOrMinusOne(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

std::optional<QString> growthStatement(const DatabaseFileState &s, const GrowthThresholds &t)
{
    if (s.nextFile < 0 || s.sizeBytes < 0)
        return std::nullopt;
    // With the defaults and no secondary file yet (nextFile 1), a 2.5e9-byte database gives 1.25,
    // so file 1 is added; at exactly 2e9 bytes 1 < 1 fails and nothing is added.
    if (!(double(s.nextFile) < double(s.sizeBytes) / t.bytesPerFile))
        return std::nullopt;
    // For example, nextFile 1 with 600,000 pages in use and no file start gives max(500000,
    // 600001, 1) = 600001.
    const qint64 start = std::max({s.nextFile * t.pagesPerFile, s.pages + 1, s.highestStart + 1});
    QString folder = s.folder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // DDL takes no parameters: the quote is doubled inside the literal.
    folder.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("alter database add file '%1Vistu_%2.dbf' starting at page %3")
        .arg(folder)
        .arg(s.nextFile)
        .arg(start);
}

QString growDatabaseFiles(Database &dm, const GrowthThresholds &t)
{
    QString statement;
    try {
        DatabaseFileState s;
        s.nextFile = numberOrMinusOne(dm.queryValue(QStringLiteral("select count(*)+1 from rdb$files")));
        s.sizeBytes = numberOrMinusOne(dm.queryValue(QStringLiteral("select mon$pages*mon$page_size from mon$database")));
        s.pages = std::max<qint64>(0, numberOrMinusOne(dm.queryValue(QStringLiteral("select mon$pages from mon$database"))));
        s.highestStart = std::max<qint64>(
            0, numberOrMinusOne(dm.queryValue(QStringLiteral("select coalesce(max(rdb$file_start), 0) from rdb$files"))));
        // The database name is asked for only once this first check says a file is due; the check
        // runs again with the folder filled in.
        const std::optional<QString> probe = growthStatement(s, t);
        if (!probe)
            return {};
        const QString name = dm.queryValue(QStringLiteral("select mon$database_name from mon$database")).trimmed();
        s.folder = QFileInfo(name).absolutePath() + QLatin1Char('/');
        statement = *growthStatement(s, t);
        dm.withReadConnectionClosed([&] {
            WriteScope write(dm);
            write.execSql(statement);
            write.commit();
        });
        writeDebugLog(QStringLiteral("database file added: ") + statement);
        return statement;
    } catch (const std::exception &e) {
        writeDebugLog(QStringLiteral("database file not added (%1): %2").arg(statement, QString::fromUtf8(e.what())));
    }
    return {};
}

} // namespace sirmon
