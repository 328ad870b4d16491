// Shared test fixtures: a private temporary folder per test process.
#pragma once
#include <QString>

namespace testenv {

// Folder created once per test process and removed at its end; Firebird's lock
// and temporary files are kept here so that no machine state matters.
QString processTempDir();

// A fresh, empty folder below processTempDir().
QString freshDir(const QString &hint = QStringLiteral("t"));

// Folder of the source tree (for the schema script and shared data).
QString sourceDir();

} // namespace testenv
