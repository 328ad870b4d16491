// The database at start: opened, its character set checked, the column and
// table that older databases lack added, every patient given a header.
#pragma once
#include "core/database.h"

namespace sirmon {

// Adds ECG.LASTMOD when missing. Raises DbError when the column is still
// missing afterwards (every recording insert writes it).
void upgradeEcgLastModified(Database &dm);
// Creates the table LETOLT when missing and tells the user once.
void upgradeDownloadTable(Database &dm);

// Raises DbError naming the character set when the database's default one is
// not UTF8, the one every text column is written and read in, or naming the
// collation when patient names lack the Hungarian one.
void checkDatabaseCharacterSet(Database &dm);

// Start step: open the database when it is not open, refuse one of another
// character set, run the upgrades, give every patient a header. On a database error shows the driver's message in an
// error dialog and returns false: the start must then end with a non-zero code.
bool startDatabase(Database &dm);

} // namespace sirmon
