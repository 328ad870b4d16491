#include "core/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sirmon {

namespace {

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

QString kindText(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

bool statPath(const QByteArray &native, LinkPolicy links, struct stat *st)
{
    return (links == LinkPolicy::Refuse ? ::lstat(native.constData(), st) : ::stat(native.constData(), st)) == 0;
}

struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool isRegularFile(const QString &path, LinkPolicy links)
{
    struct stat st{};
    return !path.isEmpty() && statPath(QFile::encodeName(path), links, &st) && S_ISREG(st.st_mode);
}

namespace {

bool readBounded(const QString &path, qint64 maxBytes, bool headOnly, QByteArray *bytes, QString *error,
                 LinkPolicy links)
{
    bytes->clear();
    const QByteArray native = QFile::encodeName(path);
    struct stat before{};
    if (path.isEmpty() || !statPath(native, links, &before)) {
        *error = path.isEmpty() ? QStringLiteral("no file name") : errnoText(errno);
        return false;
    }
    // Looked at before opening: opening a FIFO or a device can block or act.
    if (!S_ISREG(before.st_mode)) {
        *error = QStringLiteral("%1 is %2").arg(path, kindText(before.st_mode));
        return false;
    }
    if (!headOnly && before.st_size > maxBytes) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    Fd f;
    f.fd = ::open(native.constData(),
                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0));
    if (f.fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    // The name may have been swapped between the look and the open.
    struct stat opened{};
    if (::fstat(f.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev
        || opened.st_ino != before.st_ino) {
        *error = QStringLiteral("%1 changed while it was opened").arg(path);
        return false;
    }
    // One byte past the bound shows a file that grew while it was read.
    const qint64 limit = headOnly ? maxBytes : maxBytes + 1;
    QByteArray data;
    data.resize(qsizetype(std::min<qint64>(opened.st_size + 1, limit)));
    qint64 got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= limit)
                break;
            data.resize(qsizetype(std::min<qint64>(limit, got * 2 + 4096)));
        }
        const ssize_t n = ::read(f.fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errnoText(errno);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    data.resize(qsizetype(got));
    *bytes = std::move(data);
    return true;
}

} // namespace

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error, LinkPolicy links)
{
    return readBounded(path, maxBytes, false, bytes, error, links);
}

bool readRegularFileHead(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error, LinkPolicy links)
{
    return readBounded(path, maxBytes, true, bytes, error, links);
}

bool replaceFileSafely(const QString &path, const QByteArray &bytes, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    if (::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("%1 is %2").arg(path, kindText(st.st_mode));
        return false;
    }
    const QFileInfo info(path);
    Fd f;
    QByteArray temp;
    for (int attempt = 0; attempt < 20 && f.fd < 0; ++attempt) {
        temp = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
                                 + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                 QLatin1Char('0')));
        f.fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (f.fd < 0 && errno != EEXIST)
            break;
    }
    if (f.fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = errnoText(n < 0 ? errno : ENOSPC);
            ::unlink(temp.constData());
            return false;
        }
        done += n;
    }
    const bool synced = ::fsync(f.fd) == 0;
    const int fd = std::exchange(f.fd, -1);
    if (!synced || ::close(fd) != 0) {
        *error = errnoText(errno);
        if (!synced)
            ::close(fd);
        ::unlink(temp.constData());
        return false;
    }
    // rename() replaces a symlink itself, never the file it points to.
    if (::rename(temp.constData(), native.constData()) != 0) {
        *error = errnoText(errno);
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

} // namespace sirmon
