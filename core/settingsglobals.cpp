#include "core/settingsglobals.h"

namespace sirmon {

int LanguageIndex = 1;
bool ReadOnlyMode = false;
bool UpdateRestart = false;
int GDTTimeOut = 5;
bool VistaMode = false;
int LogLevel = 0;
bool Configured = false;

void resetSettingsGlobals()
{
    LanguageIndex = 1;
    ReadOnlyMode = false;
    UpdateRestart = false;
    GDTTimeOut = 5;
    VistaMode = false;
    LogLevel = 0;
    Configured = false;
}

} // namespace sirmon
