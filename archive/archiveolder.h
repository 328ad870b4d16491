// The oldest archive layout, uncompressed and without a version text, read by
// the debug-mode "Import" button: every patient is added anew, its name
// marked with a leading "_".
#pragma once
#include <QString>

namespace sirmon {

class Database;

struct OlderImportResult
{
    bool ok = false;
    QString error;  // what and where, when !ok; nothing was stored then
    int patients = 0;
    int recordings = 0;
};

// Reads the whole file and stores it in one write transaction of `dm`.
OlderImportResult importOlderLayout(Database &dm, const QString &fileName);

} // namespace sirmon
