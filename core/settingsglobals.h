// Globals of the settings file ekg_2.ini, each named after its key, with the
// built-in default. The main window reads and writes them; the windows read them.
#pragma once
#include <QString>

namespace sirmon {

extern int LanguageIndex;     // [Main] Lang
extern bool ReadOnlyMode;     // [Main] READ_ONLY
extern bool UpdateRestart;    // [Main] UpdateRestart
extern int GDTTimeOut;        // [Main] GDTTimeOut, seconds of self-closing dialogs
extern bool VistaMode;        // [Main] VISTA
extern int LogLevel;          // [Main] LogLevel
extern bool Configured;       // [Main] Configured, and false when the file was missing

// Restores every settings global to its built-in default.
void resetSettingsGlobals();

} // namespace sirmon
