/*
 * Gives each test process its own temporary folder with numbered subfolders, the source tree's
 * path and whole-file reads, plus a guard that makes root meet permission bits.
 * PermissionBitsApply reads the thread's capabilities with raw capget/capset calls and clears the
 * two override bits from the effective set. Only if that succeeded does its destructor restore the
 * saved effective words.
 */
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testenv {

QString processTempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sirmon-test-XXXXXX"));
    return dir.path();
}

QString freshDir(const QString &hint)
{
    static std::atomic<int> counter{0};
    // The counter is atomic and pre-incremented, so names never repeat within the process: the
    // first freshDir("db") gives .../db1.
    const QString path = processTempDir() + QLatin1Char('/') + hint + QString::number(++counter);
    QDir().mkpath(path);
    return path;
}

QString sourceDir()
{
    return QStringLiteral(SIRMON_SOURCE_DIR);
}

namespace {

// The two capabilities by which root reads, writes and searches past the
// permission bits.
constexpr unsigned OverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool capabilities(__user_cap_data_struct data[2], bool set)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

PermissionBitsApply::PermissionBitsApply()
{
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false)) {
        ok_ = ::geteuid() != 0;
        return;
    }
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    if (!(data[0].effective & OverrideBits))
        return;
    // Both capability numbers are below 32, so only the first effective word changes.
    data[0].effective &= ~OverrideBits;
    dropped_ = capabilities(data, true);
    ok_ = dropped_;
}

PermissionBitsApply::~PermissionBitsApply()
{
    if (!dropped_)
        return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false))
        return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    capabilities(data, true);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace testenv
