/*
 * Chooses where a file dialog opens: the wanted path made absolute when its folder exists,
 * otherwise the home folder, keeping only the proposed file name.
 */
#include "core/dialogstart.h"

#include <QDir>
#include <QFileInfo>

namespace sirmon {

QString dialogStart(const QString &wanted)
{
    const QString home = QDir::homePath();
    if (wanted.trimmed().isEmpty())
        return home;
    const QFileInfo info(wanted);
    // A relative path would be read against the working directory.
    if (info.isRelative())
        return info.fileName().isEmpty() ? home : QDir(home).filePath(info.fileName());
    if (info.isDir())
        return QDir::cleanPath(info.absoluteFilePath());
    if (info.absoluteDir().exists())
        return QDir::cleanPath(info.absoluteFilePath());
    // A missing folder keeps just the name: /gone/a.vpd becomes home/a.vpd.
    return info.fileName().isEmpty() ? home : QDir(home).filePath(info.fileName());
}

} // namespace sirmon
