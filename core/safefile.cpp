/*
 * Reads regular files up to a size bound, and replaces files by writing a hidden temporary file in
 * the same folder, syncing it and renaming it over the old name. Reads check the path's type
 * before opening and confirm afterwards that the same file was opened. ReplacingFile holds the
 * folder's descriptor from open through commit. open must succeed before device, commit or
 * commitKeepingOpen are used, and cancel or the destructor removes an unplaced temporary file.
 * replaceFileSafely runs open, one write and commit in that order.
 */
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
    // With Refuse, lstat reports a link as a link, so callers that require S_ISREG reject it.
    return (links == LinkPolicy::Refuse ? ::lstat(native.constData(), st) : ::stat(native.constData(), st)) == 0;
}

// Closes the descriptor when it leaves scope, so every early return below releases it.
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
    // An empty path gives false without asking the system.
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
    // In full mode the reported size already decides; in head mode a larger file is read up to the
    // bound instead.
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
    // The buffer is one byte past the reported length, so the read that returns 0 needs no growth.
    // With maxBytes 100 and a 100-byte file, limit and buffer are 101, and 100 bytes pass. Had the
    // file grown to 150, reading stops at 101 and fails below.
    data.resize(qsizetype(std::min<qint64>(opened.st_size + 1, limit)));
    qint64 got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= limit)
                break;
            // The buffer grows by doubling plus 4096, never past limit.
            data.resize(qsizetype(std::min<qint64>(limit, got * 2 + 4096)));
        }
        const ssize_t n = ::read(f.fd, data.data() + got, size_t(data.size() - got));
        // A read interrupted by a signal is retried.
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
    // This can only happen in full mode; in head mode got never exceeds maxBytes.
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

namespace {

// The folder a descriptor holds, as the system names it now (links resolved).
QString folderOf(int fd)
{
    char buf[4097];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    // An unreadable link gives an empty name, which open treats as outside the root.
    return n > 0 ? QFile::decodeName(QByteArray(buf, qsizetype(n))) : QString();
}

bool isInside(const QString &folder, const QString &root)
{
    // The added '/' keeps "/data" from taking in "/database", while "/data/x" and "/data" itself
    // pass.
    return folder == root || folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// A regular file or a link at `name` may be replaced; anything else is left alone.
bool replaceable(int dirFd, const QByteArray &name, const QString &path, QString *error)
{
    struct stat st{};
    // A name that does not exist yet counts as replaceable; only an existing entry of another kind
    // stops the write.
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)
        && !S_ISLNK(st.st_mode)) {
        *error = QStringLiteral("%1 is %2").arg(path, kindText(st.st_mode));
        return false;
    }
    return true;
}

} // namespace

struct ReplacingFile::State
{
    // Temp creation, the checks and the rename all act in this same folder, even if the path to it
    // changes.
    Fd dir;
    QByteArray name;
    QByteArray temp;
    QFile file;
    bool placed = false;   // renamed into place and still open for writing
};

ReplacingFile::ReplacingFile() = default;

ReplacingFile::~ReplacingFile()
{
    cancel();
}

bool ReplacingFile::open(const QString &path, QString *error, const QString &within)
{
    // An unfinished earlier file is dropped first, and m_path is set before the checks so every
    // error can name it.
    cancel();
    m_path = path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        *error = QStringLiteral("%1 names no file").arg(path);
        return false;
    }
    auto st = std::make_unique<State>();
    st->dir.fd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (st->dir.fd < 0) {
        *error = QStringLiteral("%1: %2").arg(info.absolutePath(), errnoText(errno));
        return false;
    }
    if (!within.isEmpty()) {
        // canonicalFilePath is empty for a root that does not exist, and that refuses the write.
        const QString root = QFileInfo(within).canonicalFilePath();
        const QString folder = folderOf(st->dir.fd);
        if (root.isEmpty() || folder.isEmpty() || !isInside(folder, root)) {
            *error = QStringLiteral("%1 lies outside %2").arg(path, within);
            return false;
        }
    }
    st->name = QFile::encodeName(name);
    if (!replaceable(st->dir.fd, st->name, path, error))
        return false;
    // A file replaced keeps who may read it: a private archive or answer the
    // caller made 0600 must not become readable by all through its new copy.
    // A link's target is never asked; the new file gets the usual 0644.
    struct stat old{};
    const bool keepMode = ::fstatat(st->dir.fd, st->name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0
                          && S_ISREG(old.st_mode);
    const mode_t mode = keepMode ? (old.st_mode & 0777) : 0644;
    int fd = -1;
    // The temporary name is ".name.XXXXXXXX.tmp" with eight random hex digits. O_EXCL turns a
    // clash into EEXIST and a new try, up to 20 times, while any other error stops at once.
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        st->temp = QFile::encodeName(QLatin1Char('.') + name
                                     + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                     QLatin1Char('0')));
        // A kept mode is limited to the owner's bits at creation; the other bits stay off until
        // fchmod restores them.
        fd = ::openat(st->dir.fd, st->temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      keepMode ? (mode & 0700) : mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, errnoText(errno));
        return false;
    }
    // Exactly the old bits, whatever the umask took away at creation.
    if (keepMode && ::fchmod(fd, mode) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, errnoText(errno));
        ::close(fd);
        ::unlinkat(st->dir.fd, st->temp.constData(), 0);
        return false;
    }
    // On success the QFile owns the descriptor and closes it; on failure the descriptor is closed
    // and the temporary removed here.
    if (!st->file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *error = st->file.errorString();
        ::close(fd);
        ::unlinkat(st->dir.fd, st->temp.constData(), 0);
        return false;
    }
    m_state = std::move(st);
    return true;
}

QFileDevice &ReplacingFile::device()
{
    // Valid only after a successful open, since m_state is null otherwise.
    return m_state->file;
}

bool ReplacingFile::commit(QString *error)
{
    return place(error, false);
}

bool ReplacingFile::commitKeepingOpen(QString *error)
{
    return place(error, true);
}

bool ReplacingFile::place(QString *error, bool keepOpen)
{
    // A second commit after commitKeepingOpen is refused as not open.
    if (!m_state || m_state->placed) {
        *error = QStringLiteral("%1 is not open").arg(m_path);
        return false;
    }
    State &st = *m_state;
    const bool written = st.file.flush() && st.file.error() == QFileDevice::NoError;
    // fsync runs only when the flush worked, and its errno is saved before anything else can
    // change it.
    const int syncError = written && ::fsync(st.file.handle()) != 0 ? errno : 0;
    if (!written || syncError) {
        *error = QStringLiteral("%1: %2").arg(m_path, written ? errnoText(syncError) : st.file.errorString());
        cancel();
        return false;
    }
    if (!keepOpen)
        st.file.close();
    // Looked at again: what was put in its place meanwhile is left alone too.
    // rename() replaces a symlink itself, never the file it points to.
    if (!replaceable(st.dir.fd, st.name, m_path, error)) {
        cancel();
        return false;
    }
    // Both names lie in the held folder, so the old entry is replaced in one step.
    if (::renameat(st.dir.fd, st.temp.constData(), st.dir.fd, st.name.constData()) != 0) {
        *error = QStringLiteral("%1: %2").arg(m_path, errnoText(errno));
        cancel();
        return false;
    }
    if (keepOpen)
        st.placed = true;   // the open handle now writes the file at its place
    else
        m_state.reset();
    return true;
}

void ReplacingFile::cancel()
{
    if (!m_state)
        return;
    m_state->file.close();
    // A placed file is now the real file and must not be unlinked.
    if (!m_state->placed)
        ::unlinkat(m_state->dir.fd, m_state->temp.constData(), 0);
    m_state.reset();
}

bool replaceFileSafely(const QString &path, const QByteArray &bytes, QString *error, const QString &within)
{
    error->clear();
    ReplacingFile f;
    if (!f.open(path, error, within))
        return false;
    // After a short write, f's destructor cancels and removes the temporary.
    if (f.device().write(bytes) != bytes.size()) {
        *error = QStringLiteral("%1: %2").arg(path, f.device().errorString());
        return false;
    }
    return f.commit(error);
}

} // namespace sirmon
