/*
 * Builds the older family's command frames, data-file frames and verify sums, unpacks its 16-byte
 * reply packets and maps burn codes to messages. Checksums are one-byte two's complements of byte
 * sums, made by negSum over byteSum.
 */
#include "recorder/legacyframe.h"

namespace sirmon {

namespace {
quint8 negSum(quint32 sum)
{
    // Two's complement of the low byte: a sum of 0x134 gives 0x100 - 0x34 = 0xCC, so the summed
    // bytes plus this byte total 0 mod 256.
    return quint8((0x100 - (sum & 0xFF)) & 0xFF);
}
quint32 byteSum(const QByteArray &bytes)
{
    quint32 s = 0;
    for (char c : bytes)
        s += quint8(c);
    return s;
}
} // namespace

QByteArray legacyFrame(quint8 cmd, const QByteArray &data)
{
    if (data.size() > 255)
        return {};
    QByteArray f;
    f.reserve(5 + data.size());
    f.append(char(0xAA)).append(char(0x55)).append(char(cmd)).append(char(data.size())).append(data);
    // The AA 55 header is not summed: Identify (234 = 0xEA) with no data sums to 0xEA and gives AA
    // 55 EA 00 16.
    f.append(char(negSum(cmd + quint32(data.size()) + byteSum(data))));
    return f;
}

std::optional<QByteArray> legacyBlockFrame(quint32 address, const QByteArray &block)
{
    if (address > 0xFFFF || block.size() > LegacyBlockSize)
        return std::nullopt;
    QByteArray data;
    data.append(char(0)).append(char(address & 0xFF)).append(char(address >> 8)).append(block);
    return legacyFrame(LegacyCmd::WriteBlock, data);
}

QByteArray legacyVerifyData(const QByteArray &bytes)
{
    // A low 16-bit sum of 0 gives 0x10000, which truncates to 0.
    const quint16 v = quint16(0x10000 - (byteSum(bytes) & 0xFFFF));
    QByteArray d;
    d.append(char(v & 0xFF)).append(char(v >> 8));
    return d;
}

QByteArray legacyDataFileFrame(quint8 flags, quint8 index, const QByteArray &data)
{
    QByteArray f;
    f.reserve(5 + data.size());
    f.append(char(0x2A)).append(char(LegacyCmd::DataFile)).append(char(flags)).append(char(index)).append(data);
    // mid(1) leaves out the leading 2A.
    f.append(char(negSum(byteSum(f.mid(1)))));
    return f;
}

QByteArray legacyDataFileOpening(quint32 size)
{
    QByteArray d;
    for (int shift = 24; shift >= 0; shift -= 8)
        d.append(char((size >> shift) & 0xFF));
    return legacyDataFileFrame(1, 0, d);
}

quint8 legacyDataFileSizeFlag(int lines)
{
    switch (lines) {
    case 1: return 0x10;
    case 2: return 0x20;
    case 4: return 0x30;
    case 8: return 0x40;
    default: return 0;
    }
}

LegacyReply unpackLegacyReply(const quint8 *b)
{
    LegacyReply r;
    // Keeps bits 6 and 7 of b[0] only, so the type is 0, 4, 8 or 12.
    r.type = (b[0] >> 4) & 0x0C;
    for (int k = 0; k < 8; ++k)
        r.d[size_t(k)] = quint8(((b[2 * k + 1] << 4) | (b[2 * k] & 0x0F)) & 0xFF);
    return r;
}

MessageId legacyResultMessage(quint8 code)
{
    switch (code) {
    case 0x9F: return MessageId::None;
    case 0x90: return MessageId::BadBurnCommand;
    case 0x91: return MessageId::ForbiddenMemoryPage;
    case 0x92: return MessageId::IncomingMemoryChecksum;
    case 0x93: return MessageId::FlashChecksum;
    default: return MessageId::FlashProgrammingFailed;
    }
}

QString legacyHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace sirmon
