/*
 * Decides whether the update server offers this installation a newer build, and installs it.
 * findUpdateOffer reads a serial list and a version file through the caller's fetch callback.
 * installProgramUpdate downloads the program into a private ".new" file, checks its Ed25519
 * signature and the version the file carries, keeps the running program as ".bak", then renames
 * the new file over it. Each failure after the download deletes ".new" and returns an outcome;
 * InstallSeams lets a caller watch the steps and replace the rename.
 */
#include "update/programupdate.h"
#include "core/debuglog.h"
#include "core/texttables.h"
#include "core/versioninfo.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sirmon {

namespace {

// An Ed25519 signature is 64 bytes and its public key 32, the size the 64 hex digits of
// parseUpdateKey decode to.
constexpr int SignatureBytes = 64;
constexpr int KeyBytes = 32;

void logUpdate(const QString &text) { writeDebugLog(QStringLiteral("program update: ") + text); }

QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Opens the path only to fsync it, returning false if either call fails; with O_DIRECTORY this
// makes a rename inside that folder durable.
bool fsyncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A copy for the ".bak" name where the file system refuses hard links.
bool copyFileSynced(const QString &from, const QString &to)
{
    // O_EXCL makes an existing target fail rather than be overwritten, and mode 0600 keeps the
    // copy private until it takes the source's permission bits. An empty read before the end
    // counts as failure, and any failure removes the partial copy.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QFile out;
    bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    while (ok && !in.atEnd()) {
        const QByteArray piece = in.read(1 << 20);
        ok = !piece.isEmpty() && out.write(piece) == piece.size();
    }
    ok = ok && out.flush() && ::fsync(fd) == 0;
    out.close();
    struct stat st{};
    if (ok && ::stat(QFile::encodeName(from).constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
    if (!ok)
        QFile::remove(to);
    return ok;
}

} // namespace

// Latin-1 maps each byte to one character. CRLF is replaced first so it gives one break, not two.
// Example: "a\r\nb\r" becomes "a\nb\n", splits to a, b and an empty string, and only that last
// empty entry is dropped.
QStringList updateTextLines(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A line matches when, trimmed and cut at its first ';', it equals the serial in decimal: " 1234 ;
// note" matches 1234, "01234" does not.
bool serialListed(const QStringList &lines, qint32 serial)
{
    const QString wanted = QString::number(serial);
    for (QString line : lines) {
        line = line.trimmed();
        const qsizetype semicolon = line.indexOf(QLatin1Char(';'));
        if (semicolon >= 0)
            line = line.left(semicolon).trimmed();
        if (line == wanted)
            return true;
    }
    return false;
}

// Takes the first line whose key before '=' is Version in any case; eq > 0 skips lines that begin
// with '='. An empty result is never offered, as it is not greater than any text.
QString offeredVersion(const QStringList &lines)
{
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

bool versionOffered(const QString &offered, const QString &current)
{
    const qsizetype a = offered.lastIndexOf(QLatin1Char('.'));
    const qsizetype b = current.lastIndexOf(QLatin1Char('.'));
    // Cut before the last '.': a text without one is compared whole, so the
    // cut texts equal only when the two are equal and then none is greater.
    const QString headA = a < 0 ? offered : offered.left(a);
    const QString headB = b < 0 ? current : current.left(b);
    // The character comparison alone takes "2.1.0.9" for newer than
    // "2.1.0.38": an older build is never offered, its numbers must agree.
    return headA == headB && offered > current && versionNumbersGreater(offered, current);
}

// Fields are compared left to right, and a missing field counts like an all-zero one. Examples:
// "10" beats "9" by length, "1.02" beats "1.1.0" at the second field, and "1.0" against "1" is
// equal, so false.
bool versionNumbersGreater(const QString &version, const QString &than)
{
    const QStringList a = version.split(QLatin1Char('.'));
    const QStringList b = than.split(QLatin1Char('.'));
    // Each field a number of digits alone: anything else is no version a
    // build could be ordered by.
    const auto digitsOnly = [](const QStringList &fields) {
        for (const QString &f : fields) {
            if (f.isEmpty())
                return false;
            for (const QChar c : f)
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return false;
        }
        return true;
    };
    if (!digitsOnly(a) || !digitsOnly(b))
        return false;
    // Compared as numbers of any length: leading zeros dropped, then the
    // longer number is the greater, and numbers of one length compare as text.
    const auto number = [](const QStringList &fields, qsizetype i) {
        if (i >= fields.size())
            return QString();
        QString f = fields[i];
        while (f.startsWith(QLatin1Char('0')))
            f.remove(0, 1);
        return f;
    };
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = number(a, i), y = number(b, i);
        if (x.size() != y.size())
            return x.size() > y.size();
        if (x != y)
            return x > y;
    }
    return false;
}

// Info2.iNi must arrive even when forAll is set, since forAll only waives the serial check. Both
// files are read into memory under the small-file limits.
std::optional<QString> findUpdateOffer(const UpdateFetch &fetch, const UpdateLimits &limits, qint32 serial,
                                       bool forAll, const QString &current)
{
    HttpLimits small;
    small.idleMs = limits.idleMs;
    small.totalMs = limits.smallFileTotalMs;
    small.maxBytes = limits.smallFileMaxBytes;
    const auto lines = [&](const QString &name) -> std::optional<QStringList> {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        if (!fetch(name, buffer, small, {}))
            return std::nullopt;
        return updateTextLines(buffer.data());
    };
    const std::optional<QStringList> serials = lines(QStringLiteral("/Info2.iNi"));
    if (!serials)
        return std::nullopt;
    if (!serialListed(*serials, serial) && !forAll)
        return std::nullopt;
    const std::optional<QStringList> info = lines(QStringLiteral("/Info.iNi"));
    if (!info)
        return std::nullopt;
    const QString offered = offeredVersion(*info);
    if (!versionOffered(offered, current)) {
        logUpdate(QStringLiteral("offered \"%1\", running \"%2\": nothing to do").arg(offered, current));
        return std::nullopt;
    }
    return offered;
}

// Accepts exactly 64 hex digits after trimming, which decode to the 32 key bytes.
std::optional<QByteArray> parseUpdateKey(const QString &hex)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString t = hex.trimmed();
    if (!hex64.match(t).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(t.toLatin1());
}

// Results in this order: unreadable key text gives KeyNotSet, a signature not 64 bytes long gives
// SignatureMissing, a key OpenSSL rejects gives KeyNotSet, and any failure of the context, init or
// verify gives Mismatch. For an empty file the null data pointer is replaced by an empty literal.
SignatureCheck verifyProgramSignature(const QString &keyHex, const QByteArray &signature, const uchar *data,
                                      qint64 size)
{
    const std::optional<QByteArray> key = parseUpdateKey(keyHex);
    if (!key)
        return SignatureCheck::KeyNotSet;
    if (signature.size() != SignatureBytes)
        return SignatureCheck::SignatureMissing;
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(key->constData()), KeyBytes);
    if (!pkey)
        return SignatureCheck::KeyNotSet;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 takes no digest and checks the whole message in one call.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1
              && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                  size_t(signature.size()), data ? data : reinterpret_cast<const uchar *>(""),
                                  size_t(size)) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok ? SignatureCheck::Valid : SignatureCheck::Mismatch;
}

QString signatureRefusalText(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::KeyNotSet:
        return UpdateRefusalTable[UpdateRefusal::KeyNotSet];
    case SignatureCheck::SignatureMissing:
        return UpdateRefusalTable[UpdateRefusal::SignatureMissing];
    case SignatureCheck::Mismatch:
        return UpdateRefusalTable[UpdateRefusal::SignatureMismatch];
    case SignatureCheck::Valid:
        break;
    }
    return {};
}

// An empty result means accepted. The file's own version must match the offered text exactly and
// must still pass versionOffered against the running version.
QString versionRefusalText(const QString &carried, const UpdateVersions &versions)
{
    if (carried.isEmpty())
        return UpdateRefusalTable[UpdateRefusal::NoVersion];
    if (carried != versions.offered)
        return UpdateRefusalTable[UpdateRefusal::OtherVersion].arg(carried, versions.offered);
    // Checked again by its numbers, whatever made the offer.
    if (!versionOffered(carried, versions.current) || !versionNumbersGreater(carried, versions.current))
        return UpdateRefusalTable[UpdateRefusal::NotNewer].arg(carried, versions.current);
    return {};
}

InstallResult installProgramUpdate(const QString &programPath, const UpdateVersions &versions,
                                   const QString &updateKeyHex, const UpdateFetch &fetch, const UpdateLimits &limits,
                                   const InstallSeams &seams)
{
    const auto step = [&](InstallStep s) {
        if (seams.step)
            seams.step(s);
    };
    const auto refused = [](SignatureCheck check) {
        logUpdate(QStringLiteral("refused: ") + signatureRefusalText(check));
        return InstallResult{InstallOutcome::Refused, signatureRefusalText(check)};
    };
    // Without a key nothing could be installed: no download either.
    if (!parseUpdateKey(updateKeyHex))
        return refused(SignatureCheck::KeyNotSet);

    const QString newPath = programPath + QStringLiteral(".new");
    const QString bakPath = programPath + QStringLiteral(".bak");
    const QByteArray newName = QFile::encodeName(newPath);
    // Leftovers from an earlier attempt go first, because the O_EXCL create and the link to .bak
    // below both fail on an existing name.
    QFile::remove(bakPath);
    QFile::remove(newPath);

    // Download into a file of our own that nobody else can read or run yet.
    const int fd = ::open(newName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        logUpdate(QStringLiteral("cannot create %1: %2").arg(newPath, sysError()));
        return {InstallOutcome::DownloadFailed, {}};
    }
    bool downloaded = false;
    {
        QFile out;
        // The handle outlives the QFile, so it can be fsynced here and closed below.
        out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        HttpLimits programLimits;
        programLimits.idleMs = limits.idleMs;
        programLimits.maxBytes = limits.programMaxBytes;
        programLimits.totalMs = limits.programTotalMs;
        bool started = false;
        // Downloading is reported on the first progress call only; a fetch that never calls back
        // reports no Downloading step.
        downloaded = fetch(QStringLiteral("/Sirmon.exe"), out, programLimits, [&](qint64) {
            if (!started) {
                started = true;
                step(InstallStep::Downloading);
            }
        });
        downloaded = downloaded && out.flush() && ::fsync(fd) == 0;
    }
    ::close(fd);
    if (!downloaded) {
        logUpdate(QStringLiteral("the program file could not be downloaded"));
        QFile::remove(newPath);
        return {InstallOutcome::DownloadFailed, {}};
    }

    QBuffer signature;
    signature.open(QIODevice::ReadWrite);
    HttpLimits small;
    small.idleMs = limits.idleMs;
    small.totalMs = limits.smallFileTotalMs;
    small.maxBytes = limits.smallFileMaxBytes;
    // The signature is fetched only after the program, into memory under the small-file limits; a
    // failed fetch is refused as SignatureMissing.
    if (!fetch(QStringLiteral("/Sirmon.exe.sig"), signature, small, {})) {
        QFile::remove(newPath);
        return refused(SignatureCheck::SignatureMissing);
    }
    // Starts as Mismatch, so a file that cannot be opened or mapped is refused as a mismatch.
    SignatureCheck check = SignatureCheck::Mismatch;
    QString carried;
    {
        QFile body(newPath);
        if (body.open(QIODevice::ReadOnly)) {
            const qint64 size = body.size();
            // An empty file is not mapped and is verified with size 0.
            const uchar *mapped = size > 0 ? body.map(0, size) : nullptr;
            if (mapped || size == 0)
                check = verifyProgramSignature(updateKeyHex, signature.data(), mapped, size);
            if (check == SignatureCheck::Valid)
                carried = programFileVersion(mapped, size);
            if (mapped)
                body.unmap(const_cast<uchar *>(mapped));
        }
    }
    if (check != SignatureCheck::Valid) {
        QFile::remove(newPath);
        return refused(check);
    }
    // The signature covers the file, not the folder's version text: the
    // version the file itself names must be the offered, newer one.
    if (const QString why = versionRefusalText(carried, versions); !why.isEmpty()) {
        QFile::remove(newPath);
        logUpdate(QStringLiteral("refused: ") + why);
        return {InstallOutcome::Refused, why};
    }
    step(InstallStep::Verified);

    const QByteArray program = QFile::encodeName(programPath);
    const QByteArray bak = QFile::encodeName(bakPath);
    // The new file takes the running program's permission bits, or 0755 when the program cannot be
    // stat'ed.
    struct stat st{};
    if (::stat(program.constData(), &st) == 0)
        ::chmod(newName.constData(), st.st_mode & 07777);
    else
        ::chmod(newName.constData(), 0755);

    // A hard link keeps the old program as .bak without copying it. Only errors meaning the file
    // system refuses links fall back to a copy; any other error, such as a missing program, ends
    // in BackupFailed.
    if (::link(program.constData(), bak.constData()) != 0) {
        const int why = errno;
        const bool linksRefused = why == EPERM || why == EXDEV || why == EMLINK || why == ENOTSUP
                                  || why == EOPNOTSUPP || why == ENOSYS;
        if (!linksRefused || !copyFileSynced(programPath, bakPath)) {
            // Restored because the copy may have changed errno, so the log names the link's own
            // error.
            errno = why;
            logUpdate(QStringLiteral("cannot keep %1 as %2: %3").arg(programPath, bakPath, sysError()));
            QFile::remove(newPath);
            return {InstallOutcome::BackupFailed, {}};
        }
    }
    step(InstallStep::Linked);

    // When set, seams.rename is called instead of rename, and its boolean decides success.
    const bool renamed = seams.rename ? seams.rename(newPath, programPath)
                                      : ::rename(newName.constData(), program.constData()) == 0;
    if (!renamed) {
        logUpdate(QStringLiteral("cannot rename %1 to %2: %3").arg(newPath, programPath, sysError()));
        QFile::remove(newPath);
        return {InstallOutcome::RenameFailed, {}};
    }
    step(InstallStep::Renamed);
    // Syncs the folder so the new name survives a crash; the result is not checked.
    fsyncPath(QFileInfo(programPath).absolutePath(), O_RDONLY | O_DIRECTORY);
    logUpdate(QStringLiteral("installed ") + programPath);
    return {InstallOutcome::Installed, {}};
}

} // namespace sirmon
