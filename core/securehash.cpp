/*
 * Computes SHA-1 over a buffer or a Windows-1250 encoded string with a self-contained block
 * engine. Each hash runs init(), then update() fills the 64-byte m_block and calls processBlock()
 * whenever it is full, and finish() pads, processes the last one or two blocks and resets the
 * state through init(). A process-wide cursor hook, set through setCursorHook(), is called around
 * every hashBuffer() call by a scoped guard, so the busy cursor is cleared on every exit.
 */
#include "core/securehash.h"
#include "core/codepage.h"

#include <cstring>

namespace sirmon {
namespace {

// A function-local static, built on first use, so the hook exists before any caller sets it; it
// starts empty, so the guard then calls nothing.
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

// n must lie in 1..31, since a shift by 32 is undefined; the engine passes only 1, 5 and 30.
inline quint32 rol(quint32 v, int n) { return (v << n) | (v >> (32 - n)); }

} // namespace

SecureHash::CursorHook SecureHash::setCursorHook(CursorHook hook)
{
    CursorHook old = std::move(cursorHook());
    cursorHook() = std::move(hook);
    return old;
}

void SecureHash::init()
{
    m_state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    m_roundConstants = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    m_schedule.fill(0);
    m_block.fill(0);
    m_blockLen = 0;
    m_totalLen = 0;
}

void SecureHash::processBlock()
{
    for (int t = 0; t < 16; ++t)
        m_schedule[t] = quint32(m_block[4 * t]) << 24 | quint32(m_block[4 * t + 1]) << 16
                | quint32(m_block[4 * t + 2]) << 8 | quint32(m_block[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        m_schedule[t] = rol(m_schedule[t - 3] ^ m_schedule[t - 8] ^ m_schedule[t - 14] ^ m_schedule[t - 16], 1);
    quint32 a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        quint32 f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        // The round constant changes every 20 rounds, t / 20 selecting 0..3, in step with the
        // function choice above.
        const quint32 tmp = rol(a, 5) + f + e + m_schedule[t] + m_roundConstants[t / 20];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = tmp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_blockLen = 0;
}

void SecureHash::update(const quint8 *data, qint64 len)
{
    m_totalLen += quint64(len);
    while (len > 0) {
        // Copies only what fits the current block: with 10 bytes waiting and 100 given, 54
        // complete the block, then 46 start the next.
        const int n = int(std::min<qint64>(len, 64 - m_blockLen));
        std::memcpy(m_block.data() + m_blockLen, data, size_t(n));
        m_blockLen += n;
        data += n;
        len -= n;
        if (m_blockLen == 64)
            processBlock();
    }
}

SecureHash::Digest SecureHash::finish()
{
    const quint64 bits = m_totalLen * 8;
    m_block[m_blockLen++] = 0x80;
    // The 8-byte length needs bytes 56..63, so if the 0x80 marker leaves more than 56 bytes used,
    // e.g. 57 after a 56-byte tail, this block is zero-filled and processed and the length goes
    // into a fresh one.
    if (m_blockLen > 56) {
        std::memset(m_block.data() + m_blockLen, 0, size_t(64 - m_blockLen));
        processBlock();
    }
    std::memset(m_block.data() + m_blockLen, 0, size_t(56 - m_blockLen));
    for (int i = 0; i < 8; ++i)
        m_block[56 + i] = quint8(bits >> (56 - 8 * i));
    processBlock();
    const Digest result = m_state;
    init(); // nothing of this message survives into the next one
    return result;
}

SecureHash::Digest SecureHash::hashBuffer(const void *data, qint32 len)
{
    BusyCursor busy;
    init();
    if (data && len > 0)
        update(static_cast<const quint8 *>(data), len);
    return finish();
}

SecureHash::Digest SecureHash::hashBuffer(QByteArrayView bytes)
{
    BusyCursor busy;
    init();
    update(reinterpret_cast<const quint8 *>(bytes.data()), bytes.size());
    return finish();
}

SecureHash::Digest SecureHash::hashString(const QString &s)
{
    return hashBuffer(encodeText(s, CodePage::Windows1250));
}

std::array<quint8, 20> SecureHash::digestBytes(const Digest &words)
{
    std::array<quint8, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = quint8(words[i] >> (24 - 8 * j));
    return out;
}

QString SecureHash::digestHex(const Digest &words)
{
    const auto bytes = digestBytes(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), 20).toHex());
}

} // namespace sirmon
