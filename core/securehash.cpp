#include "core/securehash.h"
#include "core/codepage.h"

#include <cstring>

namespace sirmon {
namespace {

SecureHash::CursorHook &cursorHook()
{
    static SecureHash::CursorHook hook;
    return hook;
}

// Shows the busy cursor for its lifetime, so every way out restores it.
class BusyCursor
{
public:
    BusyCursor() { if (cursorHook()) cursorHook()(true); }
    ~BusyCursor() { if (cursorHook()) cursorHook()(false); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

inline quint32 rol(quint32 v, int n) { return (v << n) | (v >> (32 - n)); }

} // namespace

SecureHash::CursorHook SecureHash::setCursorHook(CursorHook hook)
{
    CursorHook old = std::move(cursorHook());
    cursorHook() = std::move(hook);
    return old;
}

void SecureHash::Init()
{
    h_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    k_ = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    w_.fill(0);
    block_.fill(0);
    blockLen_ = 0;
    totalLen_ = 0;
}

void SecureHash::ProcessBlock()
{
    for (int t = 0; t < 16; ++t)
        w_[t] = quint32(block_[4 * t]) << 24 | quint32(block_[4 * t + 1]) << 16
                | quint32(block_[4 * t + 2]) << 8 | quint32(block_[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w_[t] = rol(w_[t - 3] ^ w_[t - 8] ^ w_[t - 14] ^ w_[t - 16], 1);
    quint32 a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
        quint32 f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        const quint32 tmp = rol(a, 5) + f + e + w_[t] + k_[t / 20];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = tmp;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    blockLen_ = 0;
}

void SecureHash::update(const quint8 *data, qint64 len)
{
    totalLen_ += quint64(len);
    while (len > 0) {
        const int n = int(std::min<qint64>(len, 64 - blockLen_));
        std::memcpy(block_.data() + blockLen_, data, size_t(n));
        blockLen_ += n;
        data += n;
        len -= n;
        if (blockLen_ == 64)
            ProcessBlock();
    }
}

SecureHash::Digest SecureHash::finish()
{
    const quint64 bits = totalLen_ * 8;
    block_[blockLen_++] = 0x80;
    if (blockLen_ > 56) {
        std::memset(block_.data() + blockLen_, 0, size_t(64 - blockLen_));
        ProcessBlock();
    }
    std::memset(block_.data() + blockLen_, 0, size_t(56 - blockLen_));
    for (int i = 0; i < 8; ++i)
        block_[56 + i] = quint8(bits >> (56 - 8 * i));
    ProcessBlock();
    const Digest result = h_;
    Init(); // nothing of this message survives into the next one
    return result;
}

SecureHash::Digest SecureHash::HashBuffer(const void *data, qint32 len)
{
    BusyCursor busy;
    Init();
    if (data && len > 0)
        update(static_cast<const quint8 *>(data), len);
    return finish();
}

SecureHash::Digest SecureHash::HashBuffer(QByteArrayView bytes)
{
    BusyCursor busy;
    Init();
    update(reinterpret_cast<const quint8 *>(bytes.data()), bytes.size());
    return finish();
}

SecureHash::Digest SecureHash::HashString(const QString &s)
{
    return HashBuffer(encodeText(s, CodePage::Windows1250));
}

std::array<quint8, 20> SecureHash::DigestBytes(const Digest &words)
{
    std::array<quint8, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = quint8(words[i] >> (24 - 8 * j));
    return out;
}

QString SecureHash::DigestHex(const Digest &words)
{
    const auto bytes = DigestBytes(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), 20).toHex());
}

} // namespace sirmon
