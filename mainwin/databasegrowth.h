// Database growth: a secondary database file once the database outgrew its files.
#pragma once
#include <QString>
#include <optional>

namespace sirmon {

class Database;

struct GrowthThresholds
{
    double bytesPerFile = 2000000000.0;  // the database is given one more file per this many bytes
    qint64 pagesPerFile = 500000;        // file n starts at page n times this
};

// What the growth rule reads from the database.
struct DatabaseFileState
{
    qint64 nextFile = -1;      // count of rdb$files + 1; -1 when not a number
    qint64 sizeBytes = -1;     // mon$pages * mon$page_size; -1 when not a number
    qint64 pages = 0;          // mon$pages
    qint64 highestStart = 0;   // highest rdb$file_start
    QString folder;            // folder of the database file, ending in '/'
};

// A decimal text as a number; -1 when it is not one.
qint64 numberOrMinusOne(const QString &text);

// "alter database add file '<folder>Vistu_<n>.dbf' starting at page <p>" when
// the database has outgrown its files, nothing otherwise. The start page is
// past every page in use and past every file's start, so the engine takes it.
std::optional<QString> growthStatement(const DatabaseFileState &state, const GrowthThresholds &t = {});

// Reads the state, and adds the file in a write of its own with only the
// write connection attached (the engine takes a new file only from the
// database's sole attachment). A refusal is logged and rolled back; nothing
// is shown. Returns the statement run, empty when none ran or it failed.
QString growDatabaseFiles(Database &dm, const GrowthThresholds &t = {});

} // namespace sirmon
