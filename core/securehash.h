// SHA-1 (FIPS 180-1) for patient headers, with its own block engine.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace sirmon {

class SecureHash
{
public:
    using Digest = std::array<quint32, 5>;

    // Shows or hides the busy cursor around a hash. Window-free code has no
    // cursor, so the default does nothing; the program installs the widget one.
    using CursorHook = std::function<void(bool busy)>;
    static CursorHook setCursorHook(CursorHook hook);

    void init();
    void processBlock();
    // SHA-1 of `len` bytes at `data`; a negative length counts as none.
    Digest hashBuffer(const void *data, qint32 len);
    Digest hashBuffer(QByteArrayView bytes);
    // Hashes the Windows-1250 bytes of `s`, the form patient texts are hashed in.
    Digest hashString(const QString &s);
    static std::array<quint8, 20> digestBytes(const Digest &words);
    static QString digestHex(const Digest &words);

private:
    void update(const quint8 *data, qint64 len);
    Digest finish();

    std::array<quint32, 5> m_state{};
    std::array<quint32, 4> m_roundConstants{};
    std::array<quint32, 80> m_schedule{};
    std::array<quint8, 64> m_block{};
    int m_blockLen = 0;
    quint64 m_totalLen = 0;
};

} // namespace sirmon
