// The disk reserve: a 100,000,001-byte file the program keeps beside itself
// while the drive is short of space, so that a later write fails on its own
// file rather than in the middle of a database write.
#pragma once
#include <QString>
#include <QtGlobal>

namespace sirmon {

inline constexpr qint64 DiskReserveThreshold = 100'000'000;
inline constexpr qint64 DiskReserveLength = DiskReserveThreshold + 1;

// ProgramDir + "vistu.tmp".
QString diskReservePath();

// A reserve is wanted below the threshold, on the full free space. An unknown
// free space (negative) wants none.
inline bool diskReserveWanted(qint64 freeBytes)
{
    return freeBytes >= 0 && freeBytes < DiskReserveThreshold;
}

struct DiskReserveResult
{
    bool ok = true;
    QString error;
};

// Creates `path` with DiskReserveLength bytes of allocated blocks; a file
// that could not get them all is removed again.
DiskReserveResult createDiskReserve(const QString &path);
// Removes `path` when it is a file; a missing one is no failure.
DiskReserveResult removeDiskReserve(const QString &path);

} // namespace sirmon
