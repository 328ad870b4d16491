/*
 * Reads and writes a window's Top, Left, Height and Width in its section of the settings file. The
 * forms that take only a section open the settings file themselves and hand the work to the
 * IniFile forms.
 */
#include "core/windowpos.h"
#include "core/inifile.h"
#include "core/settingsfile.h"

namespace sirmon {

WindowPos readWindowPos(QStringView section, const WindowPos &current)
{
    return readWindowPos(IniFile(settingsFilePath()), section, current);
}

WindowPos readWindowPos(const IniFile &ini, QStringView section, const WindowPos &current)
{
    WindowPos pos;
    // Each key falls back on its own, so one bad key does not discard the other three.
    pos.top = ini.readInteger(section, u"Top", current.top);
    pos.left = ini.readInteger(section, u"Left", current.left);
    pos.height = ini.readInteger(section, u"Height", current.height);
    pos.width = ini.readInteger(section, u"Width", current.width);
    return pos;
}

bool writeWindowPos(QStringView section, const WindowPos &pos)
{
    IniFile ini(settingsFilePath());
    // The four keys are written in one batch, and the result of commitBatch is the function's
    // result.
    ini.beginBatch();
    writeWindowPos(ini, section, pos);
    return ini.commitBatch();
}

void writeWindowPos(IniFile &ini, QStringView section, const WindowPos &pos)
{
    ini.writeInteger(section, u"Top", pos.top);
    ini.writeInteger(section, u"Left", pos.left);
    ini.writeInteger(section, u"Height", pos.height);
    ini.writeInteger(section, u"Width", pos.width);
}

} // namespace sirmon
