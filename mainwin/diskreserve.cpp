/*
 * Creates and removes the disk-reserve file beside the program, reporting any failure as a result
 * with error text rather than as an exception.
 */
#include "mainwin/diskreserve.h"
#include "core/globals.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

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
    // Real blocks, not a hole: the reserve must take the space it stands for.
    const int rc = posix_fallocate(f.handle(), 0, DiskReserveLength);
    // posix_fallocate returns its error number instead of setting errno, so the text comes from
    // rc; the file that could not get its blocks is removed.
    if (rc != 0) {
        f.close();
        f.remove();
        return {false, QString::fromLocal8Bit(std::strerror(rc))};
    }
    return {};
}

DiskReserveResult removeDiskReserve(const QString &path)
{
    const QFileInfo info(path);
    // A dangling symbolic link does not exist by this test but still holds the name, so it is
    // removed as well.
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
