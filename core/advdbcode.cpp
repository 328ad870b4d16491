/*
 * Stores and checks the administrator code as text of the form "salt:hex digest".
 * makeAdvancedCodeEntry hashes the salt followed by the trimmed code with SHA-256, and
 * newAdvancedCodeSalt supplies 16 random bytes as hex. advancedCodeMatches splits an entry at its
 * first colon, hashes the trimmed code again with that salt, and compares the result with the
 * stored digest byte by byte.
 */
#include "core/advdbcode.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace sirmon {

namespace {

QByteArray digestOf(const QString &salt, const QString &code)
{
    return QCryptographicHash::hash((salt + code).toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

QString makeAdvancedCodeEntry(const QString &code, const QString &salt)
{
    return salt + QLatin1Char(':') + QString::fromLatin1(digestOf(salt, code.trimmed()).toHex());
}

QString newAdvancedCodeSalt()
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return QString::fromLatin1(salt.toHex());
}

bool advancedCodeMatches(const QString &entry, const QString &code)
{
    const QString trimmed = code.trimmed();
    // A code of the wrong length after trimming is refused before any hashing.
    if (trimmed.size() != AdvancedCodeLength)
        return false;
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    // Refused when there is no colon or the colon comes first, so an entry with an empty salt
    // matches no code.
    if (colon <= 0)
        return false;
    const QByteArray stored = QByteArray::fromHex(entry.mid(colon + 1).trimmed().toLatin1());
    // Only 32 decoded bytes, the size of a SHA-256 digest, go on to the comparison.
    if (stored.size() != 32)
        return false;
    const QByteArray given = digestOf(entry.left(colon), trimmed);
    // Every byte compared, so the time taken tells nothing of where they differ.
    unsigned char diff = 0;
    for (int i = 0; i < 32; ++i)
        diff |= static_cast<unsigned char>(stored[i] ^ given[i]);
    return diff == 0;
}

} // namespace sirmon
