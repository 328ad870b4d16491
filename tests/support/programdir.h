// A test's own program folder, as a fresh start of the program finds it.
#pragma once
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"

#include <QCoreApplication>
#include <QDir>

namespace testenv {

// Points the program folder at `dir` (made when missing) and puts every
// setting and text table back to its built-in value.
inline void useProgramDir(const QString &dir)
{
    QDir().mkpath(dir);
    qputenv("SIRMON_PROGRAM_DIR", dir.toLocal8Bit());
    sirmon::initProgramDir(QCoreApplication::applicationFilePath());
    sirmon::resetSettingsGlobals();
    sirmon::resetTextTables();
}

} // namespace testenv
