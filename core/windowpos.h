// Where a window keeps its place: Top, Left, Height and Width in its own
// section of the settings file.
#pragma once
#include <QString>
#include <QStringView>

namespace sirmon {

struct WindowPos
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowPos &, const WindowPos &) = default;
};

class IniFile;

// The place stored in `section`; each missing or malformed key keeps the value
// of `current`.
WindowPos readWindowPos(QStringView section, const WindowPos &current);
WindowPos readWindowPos(const IniFile &ini, QStringView section, const WindowPos &current);

// Stores the place in `section`; false when it could not be written.
bool writeWindowPos(QStringView section, const WindowPos &pos);
// The same into `ini`, for a window that stores more keys in one write.
void writeWindowPos(IniFile &ini, QStringView section, const WindowPos &pos);

} // namespace sirmon
