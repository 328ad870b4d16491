#include "mainwin/diskreserve.h"
#include "core/globals.h"

#include <QFile>
#include <QFileInfo>

namespace sirmon {

QString diskReservePath()
{
    return ProgramDir + QStringLiteral("vistu.tmp");
}

DiskReserveResult createDiskReserve(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {false, f.errorString()};
    const char zero = 0;
    if (!f.seek(DiskReserveThreshold) || f.write(&zero, 1) != 1 || !f.flush()) {
        const QString error = f.errorString();
        f.close();
        f.remove();
        return {false, error};
    }
    return {};
}

DiskReserveResult removeDiskReserve(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (info.isDir())
        return {false, QStringLiteral("a folder has the reserve file's name")};
    QFile f(path);
    if (!f.remove())
        return {false, f.errorString()};
    return {};
}

} // namespace sirmon
