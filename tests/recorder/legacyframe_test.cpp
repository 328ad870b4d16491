// The older family's frames and reply packets against hand-computed bytes.
#include "recorder/legacyframe.h"

#include <gtest/gtest.h>

using namespace sirmon;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

QByteArray counting(int n, int first = 0)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(first + i));
    return b;
}

} // namespace

TEST(LegacyCodec, FramesAreTheRecordersBytes)
{
    struct Row {
        const char *what;
        QByteArray frame;
        QByteArray want;
    };
    // legacyBlockFrame returns an optional; this address is within range, so the value is
    // dereferenced directly.
    const QByteArray block233 = *legacyBlockFrame(0x6000, counting(16));
    const Row rows[] = {
        {"select user 1", legacyFrame(227, hex("02")), hex("AA55E301021A")},
        {"select user 2", legacyFrame(227, hex("03")), hex("AA55E3010319")},
        {"erase", legacyFrame(228, {}), hex("AA55E4001C")},
        {"identify", legacyFrame(234, {}), hex("AA55EA0016")},
        {"read memory", legacyFrame(235, hex("00")), hex("AA55EB010014")},
        {"analysis", legacyFrame(236, {}), hex("AA55EC0014")},
        {"block at $6000", block233, hex("AA55E9130000600001020304050607")
                                         + hex("08090A0B0C0D0E0F2C")},
        {"verify 8192 x 01", legacyFrame(230, legacyVerifyData(QByteArray(8192, 1))), hex("AA55E60200E038")},
        {"data-file opening, 1000 bytes", legacyDataFileOpening(1000), hex("2A1C0100000003E8F8")},
        {"data-file last line", legacyDataFileFrame(0x14, 3, counting(8, 0x21) + QByteArray(8, 0)),
         hex("2A1C1403") + counting(8, 0x21) + QByteArray(8, 0) + hex("A9")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.frame.toHex(' ').toStdString(), r.want.toHex(' ').toStdString()) << r.what;

    // An accept frame with a 32-byte payload is 37 bytes long, which means 5 framing bytes; the
    // first four and the last byte are checked here.
    const QByteArray accept = legacyFrame(231, QByteArray(32, 0));
    ASSERT_EQ(accept.size(), 37);
    EXPECT_EQ(accept.left(4), hex("AA55E720"));
    EXPECT_EQ(quint8(accept.back()), 0xF9);
}

TEST(LegacyCodec, AddressesBeyondSixteenBitsAreRefusedNotTruncated)
{
    // 0xFFF0 is the highest address tested that still fits 16 bits. Any address from 0x10000 up
    // gives no frame at all rather than one with its top bits cut off.
    EXPECT_TRUE(legacyBlockFrame(0xFFF0, QByteArray(16, 0)).has_value());
    EXPECT_FALSE(legacyBlockFrame(0x10000, QByteArray(16, 0)).has_value());
    EXPECT_FALSE(legacyBlockFrame(0x16000, QByteArray(16, 0)).has_value());
    // A 256-byte payload gives an empty frame rather than a shortened one.
    EXPECT_TRUE(legacyFrame(227, QByteArray(256, 0)).isEmpty());
}

TEST(LegacyCodec, RepliesUnpackAsTheRecorderPacksThem)
{
    struct Row {
        const char *bytes;
        int type;
        std::array<quint8, 8> d;
    };
    const Row rows[] = {
        {"030E0000000000000000000000000000", 0, {0xE3, 0, 0, 0, 0, 0, 0, 0}},
        {"03FE0000000000000000000000000000", 0, {0xE3, 0, 0, 0, 0, 0, 0, 0}},
        {"0A0E0F090000020005000F0F0F0F0000", 0, {0xEA, 0x9F, 0, 2, 5, 0xFF, 0xFF, 0}},
        {"81000200030004000500060007000800", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Row &r : rows) {
        QByteArray b = hex(r.bytes);
        // Each row's text already gives 16 bytes, which is the length the unpacker reads from the
        // pointer.
        b.resize(16);
        const LegacyReply rep = unpackLegacyReply(reinterpret_cast<const quint8 *>(b.constData()));
        EXPECT_EQ(rep.type, r.type) << r.bytes;
        EXPECT_EQ(rep.d, r.d) << r.bytes;
    }

    // The numbers under which the language files hold these messages.
    const std::pair<quint8, int> results[] = {{0x9F, 0}, {0x90, 4}, {0x91, 6}, {0x92, 5}, {0x93, 7}, {0x00, 8}};
    // Each reply code must map to the message number the language files use, listed in the table
    // above.
    for (auto [code, message] : results)
        EXPECT_EQ(int(legacyResultMessage(code)), message) << int(code);
}
