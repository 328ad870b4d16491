#include "mainwin/windowpos.h"
#include "core/globals.h"
#include "core/inifile.h"

namespace sirmon {

QString dialogSettingsFile()
{
    return ProgramDir + QStringLiteral("ekg_2.ini");
}

WindowPos readWindowPos(QStringView section, const WindowPos &current)
{
    const IniFile ini(dialogSettingsFile());
    WindowPos pos;
    pos.top = ini.readInteger(section, u"Top", current.top);
    pos.left = ini.readInteger(section, u"Left", current.left);
    pos.height = ini.readInteger(section, u"Height", current.height);
    pos.width = ini.readInteger(section, u"Width", current.width);
    return pos;
}

bool writeWindowPos(QStringView section, const WindowPos &pos)
{
    // The INI layer cannot write yet; once it can, the four keys go here
    // (Top, Left, Height, Width, in that order) as one batch.
    Q_UNUSED(section);
    Q_UNUSED(pos);
    return false;
}

} // namespace sirmon
