// The face the printouts and the stress drawings are laid out in.
#pragma once
#include <QFont>
#include <QStringList>

namespace sirmon {

// Arial's widths. Liberation Sans has them and tools/install-deps.sh installs it; asked for by
// its own name first, because "Arial" alone becomes whatever face the machine maps that name
// to (Nimbus Sans where Ghostscript's fonts are installed), and a report's lines and page
// breaks would then depend on the machine.
inline void setArialFamily(QFont &font)
{
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
}

inline QFont arialFont(int pointSize)
{
    QFont font;
    setArialFamily(font);
    font.setPointSize(pointSize);
    return font;
}

} // namespace sirmon
