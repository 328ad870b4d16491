// Shared test fixtures: a private temporary folder per test process.
#pragma once
#include <QByteArray>
#include <QString>

namespace testenv {

// Folder created once per test process and removed at its end; Firebird's lock
// and temporary files are kept here so that no machine state matters.
QString processTempDir();

// A fresh, empty folder below processTempDir().
QString freshDir(const QString &hint = QStringLiteral("t"));

// Folder of the source tree (for the schema script and shared data).
QString sourceDir();

// The whole file, or nothing when it cannot be read.
QByteArray fileBytes(const QString &path);

// While it lives, the calling thread meets file permission bits as any user
// does, also as root: the capabilities that override them are dropped from
// the thread's effective set and given back at its end. Tests of unreadable
// files and read-only folders run as root through it (as CI does).
class PermissionBitsApply
{
public:
    PermissionBitsApply();
    ~PermissionBitsApply();
    PermissionBitsApply(const PermissionBitsApply &) = delete;
    PermissionBitsApply &operator=(const PermissionBitsApply &) = delete;
    // False when root's override could not be dropped.
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
    bool dropped_ = false;
    unsigned saved_[2] = {0, 0};
};

} // namespace testenv
