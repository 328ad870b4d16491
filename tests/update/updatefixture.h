// What the program update tests share: a throwaway Ed25519 key pair, signed
// program files, and small stand-in programs that print their version.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <openssl/evp.h>
#include <sys/stat.h>

namespace testenv {

class UpdateKeyPair
{
public:
    UpdateKeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~UpdateKeyPair() { EVP_PKEY_free(key_); }
    UpdateKeyPair(const UpdateKeyPair &) = delete;
    UpdateKeyPair &operator=(const UpdateKeyPair &) = delete;

    // The public key as [Main] UpdateKey holds it: 64 hex digits.
    QString publicHex() const
    {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &len);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(len)).toHex());
    }

    // The 64-byte signature of `data`, as "Sirmon.exe.sig" holds it.
    QByteArray sign(const QByteArray &data) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char *>(sig), int(len));
    }

private:
    EVP_PKEY *key_;
};

// A program that prints `text` and names `version` in its version mark, as a
// build does: a shell script, padded so that a download of it comes in more
// than one piece.
inline QByteArray versionProgram(const QByteArray &text, const QByteArray &version)
{
    return "#!/bin/sh\necho " + text + "\nexit 0\n# @(#)Sirmon version " + version + "\n#" + QByteArray(200000, 'p')
           + "\n";
}

inline bool writeProgram(const QString &path, const QByteArray &bytes, int mode = 0755)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// What the program at `path` prints; empty when it does not run.
inline QByteArray runProgram(const QString &path)
{
    QProcess p;
    p.start(path, {});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().trimmed();
}

inline int fileMode(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace testenv
